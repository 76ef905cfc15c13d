/*
 * Draws text in a frame, either from a layer's text element or directly from given settings, then
 * puts the font, colour and alpha back. An element's origin, scale, angle and position are folded
 * into the world matrix, so the block itself is laid out and drawn at (0, 0). Wrapped text that
 * still overflows its frame is confined by the stencil: opening a clip marks the frame, the text
 * draws against that mark, and closing the last level restores the saved states.
 */
#include "draw/text_element.h"

#include "core/matrix.h"
#include "draw/draw_state.h"
#include "draw/font.h"
#include "draw/text.h"
#include "draw/text_block.h"
#include "gfx/draw_helpers.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/textured_quad.h"
#include "gfx/vertex_batch.h"
#include "world/layer.h"

namespace txe {

// Fills a slot that holds no saved state; closing the clip skips slots with this value.
constexpr uint32_t kNotSaved = 0xCAFEBABEu;
// Direct3D 11 numbering of comparisons and stencil operations.
constexpr uint32_t kCmpEqual = 3, kCmpLessEqual = 4, kCmpGreater = 5;
constexpr uint32_t kOpZero = 2, kOpReplace = 3, kOpIncr = 7;

// The states a clip changes, saved when the first level opens.
constexpr int32_t kSaved[9] = {RS_STENCILENABLE, RS_STENCILREF,       RS_STENCILFUNC, RS_STENCILPASS, RS_COLORWRITEENABLE,
                               RS_ZWRITEENABLE,  RS_ALPHATESTENABLE, RS_ALPHAREF,     RS_ALPHAFUNC};

struct ClipState {
    int32_t levels = 0;
    // Same order as kSaved; slots 4 to 8 are also read by number, so both must change together.
    uint32_t saved[9] = {kNotSaved, kNotSaved, kNotSaved, kNotSaved, kNotSaved,
                         kNotSaved, kNotSaved, kNotSaved, kNotSaved};
    // Alpha test was off when the first level opened; only then does AlphaTest change it, leaving
    // a test already in use alone.
    bool alphaWasOff = false;
};

ClipState& Clip()
{
    static ClipState s;
    return s;
}

void Set(int32_t state, uint32_t value) { g_RenderStateManager.SetRenderState(state, value); }

void FrameQuad(float w, float h)
{
    // Must match VF_POSITION_COLOUR: three floats, then a 32-bit colour.
    struct V {
        float x, y, z;
        uint32_t c;
    };
    const float z = Draw_CurrentDepth();
    if (auto* v = static_cast<V*>(GR_VertexBatch_Reserve(PR_TRIANGLESTRIP, GR_WhiteTexture(), VF_POSITION_COLOUR, 4))) {
        v[0] = V{0, 0, z, 0xFFFFFFFFu};
        v[1] = V{w + 1, 0, z, 0xFFFFFFFFu};
        v[2] = V{0, h + 1, z, 0xFFFFFFFFu};
        v[3] = V{w + 1, h + 1, z, 0xFFFFFFFFu};
    }
    // Submits the quad under the stencil states just set, before the caller changes them.
    GR_VertexBatch_Flush();
}

void LevelStates(uint32_t level, uint32_t func, uint32_t pass)
{
    Set(RS_STENCILREF, level);
    Set(RS_STENCILFUNC, func);
    Set(RS_STENCILPASS, pass);
    // With colour and depth writes off, the quad touches only the stencil.
    Set(RS_COLORWRITEENABLE, 0);
    Set(RS_ZWRITEENABLE, 0);
}

void AlphaTest(bool on)
{
    const ClipState& c = Clip();
    if (!c.alphaWasOff) return;
    Set(RS_ALPHATESTENABLE, on ? 1 : 0);
    Set(RS_ALPHAREF, on ? 0 : c.saved[7]);
    Set(RS_ALPHAFUNC, on ? kCmpGreater : c.saved[8]);
}

// Opens a clip level over the frame; the text then draws inside it only.
void OpenClip(float w, float h)
{
    ClipState& c = Clip();
    // Only the outermost level saves; a nested one would record the clip's own states as those to
    // restore.
    if (c.levels == 0) {
        for (int i = 0; i < 9; ++i) c.saved[i] = g_RenderStateManager.GetRenderState(kSaved[i]);
        c.alphaWasOff = c.saved[6] == 0;
        Set(RS_STENCILENABLE, 1);
    }
    const uint32_t level = uint32_t(++c.levels);
    // The reference is compared with the stored value, so at level 1 a pixel holding 0 passes (1 >
    // 0) and becomes 1.
    LevelStates(level, kCmpGreater, kOpReplace);
    AlphaTest(true);
    FrameQuad(w, h);
    Set(RS_STENCILPASS, kOpIncr);
    // Each passing text pixel is incremented, so at level 1 less-or-equal keeps overlapping glyphs
    // visible where the first has already raised 1 to 2.
    Set(RS_STENCILFUNC, level == 1 ? kCmpLessEqual : kCmpEqual);
    Set(RS_COLORWRITEENABLE, level == 1 ? c.saved[4] : 0);
    Set(RS_ZWRITEENABLE, level == 1 ? c.saved[5] : 0);
    AlphaTest(false);
}

// Clears the level's mark over the frame and closes it.
void CloseClip(float w, float h)
{
    ClipState& c = Clip();
    AlphaTest(true);
    LevelStates(uint32_t(c.levels), kCmpEqual, kOpZero);
    FrameQuad(w, h);
    if (--c.levels > 0) {
        LevelStates(uint32_t(c.levels), kCmpEqual, kOpIncr);
        return;
    }
    for (int i = 0; i < 9; ++i)
        if (c.saved[i] != kNotSaved) Set(kSaved[i], c.saved[i]);
}

} // namespace txe
using namespace txe;

void GR_DrawTextBlock(const char* text, int32_t font, uint32_t colour, float alpha, float frameWidth,
                      float frameHeight, uint32_t alignment, bool wrap, float charSpacing, float lineSpacing,
                      float paragraphSpacing, bool sequenceMode, const FontEffects* effects)
{
    const int32_t oldFont = GR_Text_GetFont();
    const uint32_t oldColour = Draw_GetColour();
    const float oldAlpha = Draw_GetAlpha();
    GR_Text_SetFont(font);
    const Font& f = *GR_Text_EnsureFont();
    static TextBlock block; // reused: a steady frame of text elements allocates nothing
    GR_Text_LayoutBlock(f, text, block, frameWidth, frameHeight, alignment, wrap, charSpacing, lineSpacing,
                        paragraphSpacing);
    // Two units of overflow are tolerated: in a frame 100 wide, a widest line of 102 draws
    // unclipped and 103 clips. Unwrapped text may run past its frame.
    const bool clip = wrap && (block.widest > frameWidth + 2 || block.height > frameHeight + 2);
    if (clip) OpenClip(frameWidth, frameHeight);
    GR_Text_DrawBlock(f, 0, 0, block, charSpacing, colour, alpha, sequenceMode, effects);
    // Text still in the batch must be drawn while the clip is in force.
    GR_VertexBatch_Flush();
    if (clip) CloseClip(frameWidth, frameHeight);
    GR_Text_SetFont(oldFont);
    Draw_SetColour(int32_t(oldColour & 0xFFFFFF));
    Draw_SetAlpha(oldAlpha);
}

void GR_DrawTextElement(const float[4], CLayer*, CLayerElement* element)
{
    const auto* e = static_cast<const CTextElement*>(element);
    if (e->text == nullptr) return;
    // Only the parts that change something, origin first and position last.
    float m[16], t[16], out[16];
    Matrix_Identity(m);
    bool any = false;
    // Appends a part after those already in m; the product goes through out so m is not
    // overwritten while being read.
    const auto apply = [&](const float* part) {
        Matrix_Multiply(out, m, part);
        for (int i = 0; i < 16; ++i) m[i] = out[i];
        any = true;
    };
    if (e->xorigin != 0 || e->yorigin != 0) {
        Matrix_Identity(t);
        t[12] = -e->xorigin, t[13] = -e->yorigin;
        apply(t);
    }
    if (e->xscale != 1 || e->yscale != 1) {
        Matrix_Identity(t);
        t[0] = e->xscale, t[5] = e->yscale;
        apply(t);
    }
    if (e->angle != 0) {
        Matrix_BuildRotationZ(t, e->angle);
        apply(t);
    }
    if (e->x != 0 || e->y != 0) {
        Matrix_Identity(t);
        t[12] = e->x, t[13] = e->y;
        apply(t);
    }
    // Filled and restored only when any is set.
    float world[16];
    if (any) {
        // Vertices batched earlier belong to the old world matrix, so they go out first.
        GR_VertexBatch_Flush();
        GR_Matrix_Get(MATRIX_WORLD, world);
        Matrix_Multiply(out, m, world);
        GR_Matrix_Set(MATRIX_WORLD, out);
    }
    // Frame sizes lose their fraction: 99.9 becomes 99.
    GR_DrawTextBlock(e->text, e->font, e->blend, e->alpha, float(int32_t(e->frameWidth)), float(int32_t(e->frameHeight)),
                     uint32_t(e->alignment), e->wrap, e->charSpacing, e->lineSpacing, 0, false);
    if (any) {
        GR_VertexBatch_Flush();
        GR_Matrix_Set(MATRIX_WORLD, world);
    }
}
