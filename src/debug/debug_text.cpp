/*
 * Prints text as textured quads cut from one font image, with the glyph shapes in alpha over white
 * so that the vertex colour tints them. One static state holds the texture, the line height and
 * the matrices and culling that DebugOverlay_Begin2D saves for DebugOverlay_End2D. DebugText_Init
 * has to run first for a font to exist, and text is drawn between Begin2D and End2D.
 * DebugText_Printf formats once and passes the string to DebugText_Draw five times;
 * DebugText_Width measures from the same glyph table without drawing.
 */
#include "debug/debug_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "debug/overlay_backend.h"
#include "gfx/display.h"
#include "gfx/draw_helpers.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "platform/support.h"

namespace {

// There is one slot for the saved matrices and culling, so Begin2D and End2D pairs cannot nest: a
// second Begin2D would overwrite what the first one saved.
struct DebugTextState {
    GRTexture* texture = nullptr;
    float lineHeight = 14.0f;
    // The 2D set-up's saved matrices and culling.
    float view[16] = {}, projection[16] = {};
    bool cullOff = false;
};

DebugTextState& T()
{
    static DebugTextState state;
    return state;
}

const DebugTextGlyph& GlyphOf(unsigned char c)
{
    // The fallback to the blank keeps the index inside the table for any byte: code 200 reads
    // entry 0, 'A' (65) reads entry 33.
    const int32_t code = (c >= kDebugTextFirst && c <= kDebugTextLast) ? c : ' ';
    return kDebugTextGlyphs[code - kDebugTextFirst];
}

int32_t Length(const char* text, int32_t maxChars)
{
    const size_t n = std::strlen(text);
    return maxChars < 0 ? Saturate_Int32(double(n)) : int32_t(std::min<size_t>(n, size_t(maxChars)));
}

// A position's integer part; one outside the 32-bit range (or not a number) is INT32_MIN.
int32_t IntegerPart(float v)
{
    // The test is negated so that NaN, which fails every comparison, also takes the early return;
    // casting such a value to int32_t would be undefined.
    if (!(v > -2147483649.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

} // namespace

void DebugText_Init()
{
    DebugTextState& t = T();
    if (!t.texture) {
        t.texture = GR_Texture_Create(kDebugTextImageW, kDebugTextImageH, 0, kCreatePersistent, 6);
        // The fill assumes exactly the requested size, because it indexes the pixels as 256 x 128
        // entries of four bytes.
        if (t.texture && t.texture->width == kDebugTextImageW && t.texture->height == kDebugTextImageH)
            for (int32_t i = 0; i < kDebugTextImageW * kDebugTextImageH; ++i) {
                uint8_t* p = t.texture->pixels.data() + size_t(i) * 4;
                p[0] = p[1] = p[2] = 255;
                p[3] = kDebugTextImage[i];
            }
    }
    t.lineHeight = float(kDebugTextGlyphs['@' - kDebugTextFirst].height) + 2.0f;
}

GRTexture* DebugText_Texture() { return T().texture; }
float DebugText_LineHeight() { return T().lineHeight; }

int32_t DebugText_Draw(float x, float y, float scaleX, float scaleY, uint32_t colour, const char* text,
                       int32_t maxChars)
{
    if (!text) return 0;
    const int32_t n = Length(text, maxChars);
    const int32_t x0 = IntegerPart(x), y0 = IntegerPart(y);
    // Starting on a whole pixel drops the fraction from the quads but not from the result: x =
    // 10.75 with one advance of 8 ends at 18, and 18 - 10.75 gives 7.
    float pen = float(x0);
    // In pieces that one reservation holds.
    const int32_t piece = std::max(GR_VertexBatch_MaxVertices() / 6, 1);
    for (int32_t first = 0; first < n; first += piece) {
        const int32_t count = std::min(piece, n - first);
        // Six vertices (two triangles) are reserved for each character before it is known which
        // ones draw. On null the loop still runs without writing, so the pen and the returned
        // width stay the same.
        auto* v = static_cast<GRVertexTextured*>(
            GR_VertexBatch_Reserve(PR_TRIANGLELIST, T().texture, VF_TEXTURE_COLOUR_POSITION, 6 * count));
        int32_t used = 0;
        for (int32_t i = first; i < first + count; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\t') {
                // Truncating after adding 63 rounds up for a pen at or right of 0: 65 gives 128 /
                // 64 = 2, so 128, while 64 gives 127 / 64 = 1 and stays at 64.
                pen = float(int64_t((double(pen) + 63) / 64) * 64);
                continue;
            }
            const DebugTextGlyph& g = GlyphOf(c);
            const float advance = float(g.width) * scaleX;
            if (c != ' ' && c >= kDebugTextFirst && c <= kDebugTextLast && v) {
                const float xa = pen, xb = pen + advance, ya = float(y0), yb = float(y0) + float(g.height) * scaleY;
                const float u0 = float(g.x) / kDebugTextImageW, v0 = float(g.y) / kDebugTextImageH;
                const float u1 = float(g.x + g.width) / kDebugTextImageW;
                const float v1 = float(g.y + g.height) / kDebugTextImageH;
                GRVertexTextured* q = v + used;
                q[0] = {u0, v0, colour, xa, ya, 0.7f};
                q[1] = {u1, v0, colour, xb, ya, 0.7f};
                q[2] = {u1, v1, colour, xb, yb, 0.7f};
                q[3] = {u1, v1, colour, xb, yb, 0.7f};
                q[4] = {u0, v1, colour, xa, yb, 0.7f};
                q[5] = {u0, v0, colour, xa, ya, 0.7f};
                used += 6;
            }
            pen += advance;
        }
        // Blanks and tabs filled nothing, so their share goes back: "a b" reserves 18 vertices,
        // uses 12 and returns 6.
        if (v && used < 6 * count) GR_VertexBatch_Unreserve(6 * count - used);
    }
    // The pen began at x's integer part; the width is measured from x itself.
    return IntegerPart(float(double(pen) - double(x)));
}

int32_t DebugText_Printf(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    if (!format) return 0;
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const float offsets[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    // The diagonal copies go first so that the text in its own colour is drawn after them.
    for (const auto& o : offsets) DebugText_Draw(x + o[0], y + o[1], 1, 1, outline, text, -1);
    return DebugText_Draw(x, y, 1, 1, colour, text, -1) + 2;
}

int32_t DebugText_Width(const char* text, int32_t maxChars)
{
    if (!text || maxChars <= 0) return 0;
    int64_t width = 0;
    // The limit is tested before the character is read, so text without a zero byte is fine when
    // maxChars stays within it.
    for (int32_t i = 0; i < maxChars && text[i]; ++i) width += GlyphOf(static_cast<unsigned char>(text[i])).width;
    return Saturate_Int32(double(width));
}

void DebugOverlay_Begin2D()
{
    DebugTextState& t = T();
    // Vertices already queued belong to the caller's state, so they are flushed before anything is
    // saved or changed.
    GR_VertexBatch_Flush();
    g_RenderStateManager.PushState();
    GR_Matrix_Get(MATRIX_VIEW, t.view);
    GR_Matrix_Get(MATRIX_PROJECTION, t.projection);
    t.cullOff = GR_SpriteCullOff();
    DebugOverlay_SetupRenderState();
    GR_SetTexture(0, t.texture);
}

void DebugOverlay_End2D()
{
    DebugTextState& t = T();
    // The queued text must be drawn while the font and the overlay state are still set, hence the
    // flush before the restore.
    GR_VertexBatch_Flush();
    GR_SetTexture(0, nullptr);
    GR_Matrix_Set(MATRIX_VIEW, t.view);
    GR_Matrix_Set(MATRIX_PROJECTION, t.projection);
    GR_SetSpriteCullOff(t.cullOff);
    g_RenderStateManager.PopState(true);
}
