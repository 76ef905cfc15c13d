/*
 * Breaks UTF-8 strings into lines, measures them and draws them as glyph quads or sprite frames,
 * from one shared state of font index, alignments and a reused line buffer. The multi-line calls
 * resolve the font, let GR_Text_BreakLines refill the shared TextLines, work out the block's start
 * and step, and hand the non-empty lines to a run function through Font_DrawPasses. The run
 * functions walk zero-terminated code points and move a pen, taking images from a texture page or,
 * for sprite fonts, through the sprite-font hook. Since the line buffer is shared, a later
 * measuring or drawing call overwrites the lines of the one before.
 */
#include "draw/text.h"

#include <algorithm>
#include <cmath>

#include "core/utf8.h"
#include "draw/draw_state.h"
#include "draw/font.h"
#include "draw/sdf_text.h"
#include "draw/sprite_font.h"
#include "draw/text_block.h"
#include "gfx/texture_page.h"
#include "gfx/textured_quad.h"
#include "platform/console.h"
#include "world/colour.h"

namespace txi {

// Stands for no wrapping: GR_Text_BreakLines turns a negative width into this value, so a caller
// passing exactly 10000000 gets unwrapped text too.
constexpr int32_t kNoWrap = 10000000;

// A font of -1 draws with the default font. halign 1 centres a line on x and 2 ends it there;
// valign 1 centres the block on y and 2 ends it there; 0 starts at the point.
struct TextState {
    int32_t font = -1;
    int32_t halign = 0, valign = 0;
    TextLines lines; // reused by every multi-line operation
};

// Built on first use and kept until the program ends, so the vectors in lines keep their capacity
// between calls.
TextState& TextStateRef()
{
    static TextState s;
    return s;
}

// Fills out with the code points and a closing 0. A null text gives the 0 alone, so out is not
// empty afterwards and its size less one is the text's length. UTF8_DecodeChar moves p itself,
// hence the loop without a step.
void Decode(const char* text, std::vector<uint32_t>& out)
{
    out.clear();
    if (text == nullptr) {
        out.push_back(0);
        return;
    }
    for (const char* p = text; *p;) out.push_back(UTF8_DecodeChar(p));
    out.push_back(0);
}

// Puts alpha in the top byte over the low 24 bits of colour. The clamp comes before the cast so
// that an alpha outside 0 to 1 stays within the byte; the fraction is cut, so 0.5 gives 127.
uint32_t WithAlpha(uint32_t colour, float alpha)
{
    const float a = std::clamp(alpha * 255.0f, 0.0f, 255.0f);
    return (colour & 0xFFFFFFu) | uint32_t(a) << 24;
}

// Where a font's glyph images lie: the page and the images' origin on it.
struct GlyphPage {
    // Stays null when the font has neither a page entry nor a texture that loads; the run
    // functions then draw nothing.
    TexturePage* page = nullptr;
    float ex = 0, ey = 0;
};

GlyphPage PageOf(const Font& f)
{
    GlyphPage g;
    if (const TexturePageEntry* e = f.Entry()) {
        g.page = Texture_FetchPage(e->texture);
        g.ex = float(e->x), g.ey = float(e->y);
    } else if (f.texture >= 0 && Texture_EnsureLoaded(f.texture, false, false, false, true)) {
        g.page = Texture_FetchPage(f.texture);
    }
    return g;
}

// The glyph's image one texel larger on every side, inset by i texels.
void GlyphUV(const GlyphPage& p, const FontGlyph& g, float i, float uv[4])
{
    // A glyph at x 10 with width 8 and i 0 spans texels 9 to 19: its 8 columns and one on either
    // side. A positive i moves the edges further out, to 8.5 and 19.5 for 0.5, so the quad has to
    // grow by the same i. The page must not be null here.
    const float gx = float(g.x) - 1, gy = float(g.y) - 1;
    uv[0] = (p.ex + gx - i) * p.page->inverseWidth;
    uv[1] = (p.ey + gy - i) * p.page->inverseHeight;
    uv[2] = (p.ex + gx + float(g.width) + 2 + i) * p.page->inverseWidth;
    uv[3] = (p.ey + gy + float(g.height) + 2 + i) * p.page->inverseHeight;
}

// Taken off a glyph's offsets when its quad is placed; 0 leaves fonts without a distance field
// where their offsets say.
float Spread(const Font& f) { return f.sdf ? float(f.sdfSpread) : 0.0f; }

// Colours along the line for the gradient forms: d and d + advance of L.
void Gradient(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha, float d, float adv, float L,
              uint32_t out[4])
{
    // With L 100, d 20 and adv 10 the glyph's left edge takes 0.2 and its right edge 0.3 of the
    // way from c1 to c2 on top and from c4 to c3 below. A line of width 0 uses the left colours
    // instead of dividing by zero.
    const double a = L != 0 ? d / L : 0, b = L != 0 ? (d + adv) / L : 0;
    out[0] = WithAlpha(Colour_Merge(c1, c2, a), alpha);
    out[1] = WithAlpha(Colour_Merge(c1, c2, b), alpha);
    out[2] = WithAlpha(Colour_Merge(c4, c3, b), alpha);
    out[3] = WithAlpha(Colour_Merge(c4, c3, a), alpha);
}

// A sprite font's line: each frame but the spaces' drawn at the pen plus the
// glyph's offsets (placed by the sprite's origin); the pen moves by the
// scaled advance plus the letter spacing. No kerning, no word spacing.
void SpriteRun(const Font& f, float x, float y, const uint32_t* text, uint32_t colour, float alpha,
               float letterSpacing)
{
    const float sx = f.scaleX, sy = f.scaleY;
    float pen = x;
    for (const uint32_t* c = text; *c; ++c) {
        const FontGlyph* g = f.GlyphForDrawing(*c);
        // A character without a glyph is passed over: neither an advance nor the letter spacing
        // moves the pen.
        if (!g) continue;
        if (*c != 32)
            SpriteFont_DrawGlyph(f.spriteIndex, g->width, pen + float(g->xOffset) * sx, y + float(g->yOffset) * sy, sx,
                                 sy, 0, colour, alpha);
        pen += float(g->advance) * sx + letterSpacing;
    }
}

// Vertical start and step of multi-line text.
struct Block {
    float x, y;
    int32_t step;
};

} // namespace txi
using namespace txi;

// ---- state ----

void GR_Text_SetFont(int32_t index)
{
    // A bad index is stored as -1, not as given, so GR_Text_GetFont reports -1 afterwards.
    if (Font_IndexValid(index)) {
        TextStateRef().font = index;
    } else {
        Font_Default();
        TextStateRef().font = -1;
    }
}
int32_t GR_Text_GetFont() { return TextStateRef().font; }
// Values other than 1 and 2 become 0, so the drawing code has just three cases to handle.
void GR_Text_SetHAlign(int32_t value) { TextStateRef().halign = value == 1 || value == 2 ? value : 0; }
void GR_Text_SetVAlign(int32_t value) { TextStateRef().valign = value == 1 || value == 2 ? value : 0; }
int32_t GR_Text_GetHAlign() { return TextStateRef().halign; }
int32_t GR_Text_GetVAlign() { return TextStateRef().valign; }

Font* GR_Text_EnsureFont()
{
    // Looked up by index at each call instead of keeping a pointer, so an index that no longer
    // finds a font falls back to the default.
    Font* f = Font_FromIndex(TextStateRef().font);
    return f ? f : Font_Default();
}

void GR_Text_Reset()
{
    TextState& s = TextStateRef();
    s.font = -1;
    s.halign = s.valign = 0;
    Draw_ResetForGameEnd(); // the start draw colour, alpha 1
}

void Draw_SetFontDirect(int32_t font) { GR_Text_SetFont(font); }
void Draw_SetHAlignDirect(int32_t align) { GR_Text_SetHAlign(align); }
void Draw_SetVAlignDirect(int32_t align) { GR_Text_SetVAlign(align); }

// ---- lines ----

bool GR_Text_IsWhitespace(uint32_t c)
{
    // 0 has to count as whitespace: the forward scan for a word's end in GR_Text_BreakLines has no
    // other bound than the closing 0.
    return c == 0 || (c >= 9 && c <= 13) || c == 32 || c == 133 || c == 5760 || c == 6158 ||
           (c >= 8192 && c <= 8198) || (c >= 8200 && c <= 8205) || c == 8232 || c == 8233 || c == 8287 ||
           c == 12288;
}

int32_t UTF32_Length(const uint32_t* text)
{
    int32_t n = 0;
    while (text && text[n]) ++n;
    return n;
}

// Cuts lines by writing 0 over the break or whitespace that ends them and recording where they
// start; the offsets in starts hold for this buffer alone. A break at the very end adds no further
// line: "a\n" gives one line, "\n\n" two empty ones. When wrapping, widths are sums of
// GlyphAdvance, without kerning.
void GR_Text_BreakLines(const Font& font, const char* text, int32_t width, TextLines& out)
{
    out.starts.clear();
    Decode(text, out.buffer);
    uint32_t* p = out.buffer.data();
    // The closing 0 is not counted in n, but p[n] is read and written below, so it has to be
    // there.
    const int64_t n = int64_t(out.buffer.size()) - 1;
    const int64_t w = width < 0 ? kNoWrap : width;
    const bool wrap = w != kNoWrap;
    const int64_t spaceAdvance = font.GlyphAdvance(32);
    // The character the last scan stopped at. It outlives the cut, which overwrites that character
    // with 0, because the pair test of the next round still needs it.
    uint32_t ch = p[0];
    int64_t start = 0, b = 0;
    const auto isBreak = [](uint32_t c) { return c == 13 || c == 10; };
    while (start < n) {
        int64_t sum = 0;
        if (!wrap) {
            while (b < n && !isBreak(p[b])) ch = p[++b];
        } else {
            while (b < n && sum < w && p[b] == 32) sum += spaceAdvance, ++b;
            while (b < n && sum < w && !isBreak(p[b])) {
                sum += font.GlyphAdvance(p[b]);
                ch = p[b + 1];
                ++b;
            }
        }
        // The second half of a CR LF or LF CR pair makes no line.
        if ((ch == 10 && p[b] == 13) || (ch == 13 && p[b] == 10)) {
            // In "a\r\nb" the first round cuts at the CR and leaves 13 in ch; the next finds the
            // LF at its start, steps over it, and the second line begins at b.
            start = b = b + 1;
            continue;
        }
        if (!wrap) {
            ch = p[b];
            p[b] = 0;
            out.starts.push_back(uint32_t(start));
            start = b = b + 1;
            continue;
        }
        // A sum above w means the last character crossed the limit, so it is given back; a sum
        // equal to w keeps it. With advances of 10 and width 25 the scan takes three characters
        // and returns one.
        if (sum > w) --b;
        // A break reached within the width ends the line as it stands, trailing spaces included;
        // the trimming further down is for the other line ends.
        if (isBreak(p[b])) {
            p[b] = 0;
            out.starts.push_back(uint32_t(start));
            start = b = b + 1;
            continue;
        }
        // Not even one character fits, so going on would make no progress. Breaking stops and the
        // rest of the text is dropped, while the lines found so far stay.
        if (b == start) {
            g_ErrorConsole.Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text ? text : "",
                                  width, "");
            break;
        }
        // With advances of 10 and width 50, "aaa bbb" stops at the second b and the search goes
        // back to the space at 3, giving "aaa" and "bbb". With width 30, "aaaaaa bb" has no space
        // to go back to, so b runs on to the space at 6 and the line is 60 wide.
        if (b < n && !GR_Text_IsWhitespace(p[b])) {
            // Inside a word: cut at the last space of the line, else keep the word whole.
            int64_t k = b - 1;
            while (k > start && p[k] != 32) --k;
            if (k > start) b = k;
            else
                while (!GR_Text_IsWhitespace(p[b])) ++b;
        }
        // Whitespace before the cut is dropped so that it does not count when the line is aligned.
        // The character at b is whitespace or the closing 0 by now, so the cut loses no visible
        // text.
        int64_t e = b;
        while (e > start && GR_Text_IsWhitespace(p[e - 1])) --e;
        p[e] = 0;
        p[b] = 0;
        out.starts.push_back(uint32_t(start));
        start = b = b + 1;
    }
}

// ---- measuring ----

int32_t Font_TextWidth(const Font& font, const uint32_t* text, float spacing)
{
    // The running width is cut to a whole number after each addition: with advance 5 and scaleX
    // 1.5, three characters give 7, 14 and 21, not 22.5. Kerning is not counted. A character
    // without a glyph adds no advance, though its spacing still counts.
    int32_t w = 0;
    for (const uint32_t* c = text; *c; ++c) {
        if (c != text) w = int32_t(float(w) + spacing);
        const FontGlyph* g = font.FindGlyph(*c);
        w = int32_t(float(w) + (g ? float(g->advance) * font.scaleX : 0.0f));
    }
    return w;
}

float Font_RunWidth(const Font& font, const uint32_t* text, int32_t count, float spacing)
{
    // Keeps fractions, unlike Font_TextWidth, and stops at count or at a 0, whichever comes first,
    // so part of a buffer can be measured before it is cut. Spacing falls between characters, none
    // after the last.
    float w = 0;
    for (int32_t i = 0; i < count && text[i]; ++i) {
        if (i > 0) w += spacing;
        const FontGlyph* g = font.FindGlyph(text[i]);
        if (g) w += float(g->advance) * font.scaleX;
    }
    return w;
}

// Gives the widest line after breaking, and 0 for a null or empty text, which makes no lines.
int32_t GR_Text_Width(const char* text, int32_t width)
{
    const Font& f = *GR_Text_EnsureFont();
    TextLines& lines = TextStateRef().lines;
    GR_Text_BreakLines(f, text, width, lines);
    int32_t w = 0;
    for (size_t i = 0; i < lines.starts.size(); ++i) w = std::max(w, Font_TextWidth(f, lines.Line(i), 0));
    return w;
}

int32_t GR_Text_Height(const char* text, int32_t separation, int32_t width)
{
    const Font& f = *GR_Text_EnsureFont();
    TextLines& lines = TextStateRef().lines;
    GR_Text_BreakLines(f, text, width, lines);
    const int32_t n = int32_t(lines.starts.size());
    if (n == 0) return 0;
    const int32_t step = separation < 0 ? f.LineHeight() : separation;
    // One line counts with its full height and the others with the step: line height 20,
    // separation 30 and three lines give 20 + 60 = 80.
    return f.LineHeight() + step * (n - 1);
}

// ---- one line ----

void Font_DrawRunSpaced(const Font& f, float x, float y, const uint32_t* text, uint32_t colour, float alpha,
                        float letterSpacing, float wordSpacing, bool sequenceMode)
{
    const float sx = f.scaleX, sy = f.scaleY;
    // Applied before the sprite branch so that both kinds of font get the shift.
    if (sequenceMode) y += float(f.lineHeight - f.ascender - f.ascenderOffset) * sy;
    if (f.IsSprite()) {
        // Each frame's top-left at the glyph's place, whatever the origin.
        float ox = 0, oy = 0;
        SpriteFont_GlyphOrigin(f.spriteIndex, &ox, &oy);
        // SpriteFont_DrawGlyph places a frame by its origin, so adding the scaled origin to the
        // start cancels that. wordSpacing has no effect on this path.
        return SpriteRun(f, x + ox * sx, y + oy * sy, text, colour, alpha, letterSpacing);
    }
    const GlyphPage page = PageOf(f);
    if (page.page == nullptr) return;
    uint32_t corners[4];
    Draw_ColourCorners(colour, alpha, corners);
    const float t = f.sdf ? float(f.sdfSpread) : 0.0f, i = f.texelInset;
    float pen = x;
    const FontGlyph* prev = nullptr;
    uint32_t prevCode = 0;
    for (const uint32_t* c = text; *c; ++c) {
        const FontGlyph* g = f.GlyphForDrawing(*c);
        if (g) {
            // Kerning is looked up on the second glyph of a pair, by the code of the one before
            // it.
            if (prev && g->pairCount)
                if (const KerningPair* k = f.FindKerning(prevCode, *g)) pen += float(k->amount) * sx;
            // A glyph without an image skips the quad but still moves the pen.
            if (g->width > 0 && g->height > 0 && g->x >= 0) {
                // The quad takes in the one-texel border of GlyphUV, hence the - 1 here and the +
                // 2 below. With pen 100, xOffset 2, width 8, scale 1 and both t and i at 0, it
                // runs from 101 to 111 and the glyph itself from 102 to 110.
                const float left = (float(g->xOffset) - t) * sx + pen - 1, top = (float(g->yOffset) - t) * sy + y - 1;
                const float l = left - i, r = left + i + (float(g->width) + 2) * sx;
                const float tp = top - i, bt = top + i + (float(g->height) + 2) * sy;
                float uv[4];
                GlyphUV(page, *g, i, uv);
                GR_DrawQuadCorners(page.page->texture, l, tp, r, tp, r, bt, l, bt, uv[0], uv[1], uv[2], uv[3], corners[0],
                                   corners[1], corners[2], corners[3]);
            }
            pen += float(g->advance) * sx;
        }
        // A missing glyph leaves prev null, so the character after it is not kerned, yet letter
        // spacing is still added for it.
        prev = g, prevCode = *c;
        pen += letterSpacing;
        // Widens spaces; GR_Text_DrawBlock stretches justified lines this way.
        if (*c == 32) pen += wordSpacing;
    }
}

// The plain line: the ascender shift, then the spaced line without spacing;
// sprite fonts' frames are placed by their origin.
void Font_DrawRun(const Font& f, float x, float y, const uint32_t* text, uint32_t colour, float alpha)
{
    if (f.IsSprite()) return SpriteRun(f, x, y, text, colour, alpha, 0);
    y -= float(f.ascenderOffset) * f.scaleY;
    Font_DrawRunSpaced(f, x, y, text, colour, alpha, 0, 0, false);
}

void Font_DrawRunColour(const Font& f, float x, float y, const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4, float alpha)
{
    const float sx = f.scaleX, sy = f.scaleY;
    // The gradient's length is the unkerned width. d grows by the same advances and leaves kerning
    // out, so the colours reach the far end with the last glyph, within the rounding of L.
    const float L = float(Font_TextWidth(f, text, 0));
    float d = 0;
    uint32_t col[4];
    if (f.IsSprite()) {
        // Whole frames by their top-left corner: the pen first goes back by the origin.
        float ox = 0, oy = 0;
        SpriteFont_GlyphOrigin(f.spriteIndex, &ox, &oy);
        // SpriteFont_DrawGlyphGeneral places a frame by its top-left, so taking off the scaled
        // origin puts it where the plain form, placing by the origin, would.
        const float pen0 = x - ox * sx, top = y - oy * sy;
        float pen = pen0;
        for (const uint32_t* c = text; *c; ++c) {
            const FontGlyph* g = f.GlyphForDrawing(*c);
            if (!g) continue;
            const float adv = float(g->advance) * sx;
            Gradient(c1, c2, c3, c4, alpha, d, adv, L, col);
            if (*c != 32)
                SpriteFont_DrawGlyphGeneral(f.spriteIndex, g->width, pen + float(g->xOffset) * sx,
                                            top + float(g->yOffset) * sy, sx, sy, 0, col, alpha);
            pen += adv, d += adv;
        }
        return;
    }
    const GlyphPage page = PageOf(f);
    if (page.page == nullptr) return;
    const float t = Spread(f);
    float pen = x;
    const FontGlyph* prev = nullptr;
    uint32_t prevCode = 0;
    for (const uint32_t* c = text; *c; ++c) {
        const FontGlyph* g = f.GlyphForDrawing(*c);
        if (!g) {
            // Forgetting prev keeps the glyphs on either side of a missing one from being kerned
            // together.
            prev = nullptr;
            continue;
        }
        if (prev && g->pairCount)
            if (const KerningPair* k = f.FindKerning(prevCode, *g)) pen += float(k->amount) * sx;
        const float adv = float(g->advance) * sx;
        if (g->width > 0 && g->height > 0 && g->x >= 0) {
            Gradient(c1, c2, c3, c4, alpha, d, adv, L, col);
            const float l = float(g->xOffset) - t - 1 + pen, tp = y - 1 - t + float(g->yOffset);
            const float r = l + (float(g->width) + 2) * sx, bt = tp + (float(g->height) + 2) * sy;
            float uv[4];
            GlyphUV(page, *g, 0, uv);
            GR_DrawQuadCorners(page.page->texture, l, tp, r, tp, r, bt, l, bt, uv[0], uv[1], uv[2], uv[3], col[0],
                               col[1], col[2], col[3]);
        }
        pen += adv, d += adv;
        prev = g;
        prevCode = *c;
    }
}

void Font_DrawRunTransformed(const Font& f, float x, float y, const uint32_t* text, float xs, float ys, float angle,
                             uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha, bool gradient)
{
    // The gradient form takes the turned path even at angle 0, where s 0 and c 1 give an upright
    // quad. The upright branch below is therefore reached with the plain colours set before the
    // loop.
    const bool rotated = gradient || std::fabs(angle) >= 0.001f;
    // The angle is in degrees. Along the text is (c, -s) and down from it is (s, c), so with y
    // growing downwards, 90 makes the text run up the screen with its lower side to the right.
    const float r = angle * 0.017453292f, s = rotated ? std::sin(r) : 0.0f, c = rotated ? std::cos(r) : 1.0f;
    // Measured in the font's own scale, as d is below, so xs does not change the colour fractions.
    const float L = gradient ? float(Font_TextWidth(f, text, 0)) : 0.0f;
    uint32_t col[4];
    if (!gradient) Draw_ColourCorners(c1, alpha, col);
    if (f.IsSprite()) {
        float px = x, py = y, d = 0;
        if (gradient) {
            // Whole frames by their top-left corner: the pen first goes back
            // by the turned, scaled origin.
            float ox = 0, oy = 0;
            SpriteFont_GlyphOrigin(f.spriteIndex, &ox, &oy);
            px -= ox * xs * c + oy * ys * s, py -= -ox * xs * s + oy * ys * c;
        }
        for (const uint32_t* ch = text; *ch; ++ch) {
            const FontGlyph* g = f.GlyphForDrawing(*ch);
            if (!g) continue;
            const float adv = float(g->advance) * xs;
            if (gradient) Gradient(c1, c2, c3, c4, alpha, d, float(g->advance) * f.scaleX, L, col);
            if (*ch != 32) {
                const float ox = float(g->xOffset) * xs, oy = float(g->yOffset) * ys;
                // The scaled offset is turned with the text, so the frame keeps its place relative
                // to the turned line.
                const float gx = px + ox * c + oy * s, gy = py - ox * s + oy * c;
                if (gradient) SpriteFont_DrawGlyphGeneral(f.spriteIndex, g->width, gx, gy, xs, ys, angle, col, alpha);
                else SpriteFont_DrawGlyph(f.spriteIndex, g->width, gx, gy, xs, ys, angle, col[0], alpha);
            }
            px += adv * c, py -= adv * s;
            d += float(g->advance) * f.scaleX;
        }
        return;
    }
    const GlyphPage page = PageOf(f);
    if (page.page == nullptr) return;
    // The colour form draws each glyph's stored part from its turned top-left
    // corner, without the plain forms' texel inset.
    const float t = Spread(f), i = gradient ? 0.0f : f.texelInset;
    // The ascender shift, along the text's down direction.
    float px = x - float(f.ascenderOffset) * ys * s, py = y - float(f.ascenderOffset) * ys * c;
    float d = 0;
    const FontGlyph* prev = nullptr;
    uint32_t prevCode = 0;
    for (const uint32_t* ch = text; *ch; ++ch) {
        const FontGlyph* g = f.GlyphForDrawing(*ch);
        if (!g) {
            prev = nullptr;
            continue;
        }
        if (prev && g->pairCount)
            if (const KerningPair* k = f.FindKerning(prevCode, *g)) {
                // Kerning shifts the pen along the text's direction, so both axes change once the
                // text is turned.
                px += float(k->amount) * xs * c;
                py -= float(k->amount) * xs * s;
            }
        if (g->width > 0 && g->height > 0 && g->x >= 0) {
            float uv[4];
            GlyphUV(page, *g, i, uv);
            if (gradient) Gradient(c1, c2, c3, c4, alpha, d, float(g->advance) * f.scaleX, L, col);
            if (!rotated) {
                // The border and the spread scale with the glyph while i does not; the right and
                // bottom edges add 2 * i because l and tp have already gone back by i.
                const float l = (float(g->xOffset) - 1 - t) * xs + px - i;
                const float tp = py - (t + 1) * ys + float(g->yOffset) * ys - i;
                const float rr = l + 2 * i + (float(g->width) + 2) * xs, bt = tp + 2 * i + (float(g->height) + 2) * ys;
                GR_DrawQuadCorners(page.page->texture, l, tp, rr, tp, rr, bt, l, bt, uv[0], uv[1], uv[2], uv[3], col[0],
                                   col[1], col[2], col[3]);
            } else {
                // (x0, y0) is the turned top-left corner, w runs along the top edge and h down the
                // left one; their sum leads to the opposite corner. At 90 degrees with width 8 and
                // xs 1, w is (0, -10), so the top edge goes straight up.
                const float ax = (float(g->xOffset) - (t + 1)) * xs, ay = (float(g->yOffset) - (t + 1)) * ys;
                const float x0 = px + ax * c + ay * s, y0 = py - ax * s + ay * c;
                const float wx = (float(g->width) + 2) * xs * c, wy = -(float(g->width) + 2) * xs * s;
                const float hx = (float(g->height) + 2) * ys * s, hy = (float(g->height) + 2) * ys * c;
                GR_DrawQuadCorners(page.page->texture, x0 - i, y0 - i, x0 + wx - i, y0 + wy - i, x0 + wx + hx + i,
                                   y0 + wy + hy + i, x0 + hx + i, y0 + hy + i, uv[0], uv[1], uv[2], uv[3], col[0],
                                   col[1], col[2], col[3]);
            }
        }
        px += float(g->advance) * xs * c;
        py -= float(g->advance) * xs * s;
        d += float(g->advance) * f.scaleX;
        prev = g;
        prevCode = *ch;
    }
}

// ---- multi-line ----

namespace txi {

// The kinds differ in the height used for vertical alignment: Plain counts one line at its line
// height, Colour counts a full step for it too.
enum class BlockKind { Plain, Colour };

Block PlaceBlock(const Font& f, float x, float y, int32_t separation, size_t n, BlockKind kind)
{
    const int32_t lh = f.LineHeight();
    const int32_t step = separation < 0 ? lh : separation;
    const int32_t lines = int32_t(n);
    const int32_t va = TextStateRef().valign;
    if (kind == BlockKind::Plain) {
        // With line height 21, step 30 and three lines, Plain goes up by 10 + 30 = 40 to centre
        // and by 81 to end at y; Colour by 45 and 90. The divisions are whole, so halves are
        // dropped.
        if (va == 1) y -= float(lh / 2 + step * (lines - 1) / 2);
        else if (va == 2) y -= float(lh + step * (lines - 1));
    } else {
        if (va == 1) y -= float(step * lines / 2);
        else if (va == 2) y -= float(step * lines);
    }
    return {x, y, step};
}

float AlignX(const Font& f, const uint32_t* line)
{
    const int32_t ha = TextStateRef().halign;
    if (ha == 0) return 0;
    // The result is a shift to add to x, not a position. The width is halved as a whole number, so
    // 15 gives -7 when centred.
    const int32_t w = Font_TextWidth(f, line, 0);
    return ha == 1 ? float(-(w / 2)) : float(-w);
}

// draw must not call GR_Text_BreakLines on the shared list, directly or by measuring, as that list
// is still being read. The text is broken once and the same lines serve each pass.
template <typename DrawLine>
void DrawLines(float x, float y, const char* text, int32_t separation, int32_t width, BlockKind kind, DrawLine draw)
{
    const Font& f = *GR_Text_EnsureFont();
    TextLines& lines = TextStateRef().lines;
    GR_Text_BreakLines(f, text, width, lines);
    const Block b = PlaceBlock(f, x, y, separation, lines.starts.size(), kind);
    // The shadow offset is unscaled here.
    Font_DrawPasses(f, nullptr, [&](float ox, float oy) {
        for (size_t i = 0; i < lines.starts.size(); ++i) {
            const uint32_t* line = lines.Line(i);
            // An empty line draws nothing but keeps its place, because y is worked out from i.
            if (*line == 0) continue;
            draw(f, b.x + ox + AlignX(f, line), b.y + oy + float(b.step) * float(i), line);
        }
    });
}

template <typename DrawLine>
void DrawLinesTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                          float yscale, float angle, DrawLine draw)
{
    const Font& f = *GR_Text_EnsureFont();
    TextLines& lines = TextStateRef().lines;
    GR_Text_BreakLines(f, text, width, lines);
    const float r = angle * 3.1415927f / 180.0f, s = std::sin(r), c = std::cos(r);
    const float step = float(separation < 0 ? f.LineHeight() : separation);
    // The way from one line to the next, along the text's down direction: at angle 90 the next
    // line lies to the right.
    const float stepX = s * step * yscale, stepY = c * step * yscale;
    const float n = float(lines.starts.size());
    const int32_t va = TextStateRef().valign, ha = TextStateRef().halign;
    // Goes back by whole steps, as the Colour kind does, but keeps fractions: three lines are
    // centred by 1.5 steps.
    const float back = va == 1 ? -0.5f * n : (va == 2 ? -n : 0.0f);
    x += stepX * back, y += stepY * back;
    // The shadow offset is scaled and turned with the text.
    Font_DrawPasses(f, nullptr, [&](float shadowX, float shadowY) {
        const float ox = shadowX * xscale * f.scaleX, oy = shadowY * yscale * f.scaleY;
        float px = x + ox * c + oy * s, py = y - ox * s + oy * c;
        for (size_t i = 0; i < lines.starts.size(); ++i) {
            const uint32_t* line = lines.Line(i);
            if (*line != 0) {
                const float w = float(Font_TextWidth(f, line, 0));
                // w already holds the font's scaleX, so just xscale is applied; the shift then
                // follows the text's direction.
                const float shift = ha == 1 ? -w * xscale * 0.5f : (ha == 2 ? -w * xscale : 0.0f);
                draw(f, px + shift * c, py - shift * s, line);
            }
            // Done for empty lines too, so that they keep their space.
            px += stepX, py += stepY;
        }
    });
}

} // namespace txi
using namespace txi;

void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width)
{
    const uint32_t colour = Draw_GetColour();
    const float alpha = Draw_GetAlpha();
    DrawLines(x, y, text, separation, width, BlockKind::Plain,
              [&](const Font& f, float lx, float ly, const uint32_t* line) { Font_DrawRun(f, lx, ly, line, colour, alpha); });
}

void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    DrawLines(x, y, text, separation, width, BlockKind::Colour,
              [&](const Font& f, float lx, float ly, const uint32_t* line) {
                  Font_DrawRunColour(f, lx, ly, line, c1, c2, c3, c4, alpha);
              });
}

void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                             float yscale, float angle)
{
    const uint32_t colour = Draw_GetColour();
    const float alpha = Draw_GetAlpha();
    DrawLinesTransformed(x, y, text, separation, width, xscale, yscale, angle,
                         [&](const Font& f, float lx, float ly, const uint32_t* line) {
                             // The run function works from unscaled glyph metrics, so the font's
                             // scale has to be multiplied in here. Of the four colours the plain
                             // form uses the first.
                             Font_DrawRunTransformed(f, lx, ly, line, xscale * f.scaleX, yscale * f.scaleY, angle,
                                                     colour, colour, colour, colour, alpha, false);
                         });
}

void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width,
                                   float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                   uint32_t c4, float alpha)
{
    DrawLinesTransformed(x, y, text, separation, width, xscale, yscale, angle,
                         [&](const Font& f, float lx, float ly, const uint32_t* line) {
                             // The gradient starts anew on each line, as its length is measured
                             // per line.
                             Font_DrawRunTransformed(f, lx, ly, line, xscale * f.scaleX, yscale * f.scaleY, angle, c1,
                                                     c2, c3, c4, alpha, true);
                         });
}
