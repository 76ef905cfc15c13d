/*
 * Turns sprite frames and whole texture pages into textured, coloured quads whose vertices go
 * straight into memory reserved from the vertex batch. A draw finds its page, packs alpha and
 * colour into one word per corner, works out four corner positions and hands them to QuadWrite;
 * the two tiling routines reserve and fill batch memory themselves. One shared record holds the
 * current alpha, the corner-tagging switch and the last alpha byte made for white, so alpha and
 * tagging must be set before the draws they should affect. An answer of true means the page was
 * found, not that vertices were written: a part lying wholly in a trimmed border, or a refused
 * reservation, also answers true.
 */
#include "gfx/textured_quad.h"

#include <algorithm>
#include <cmath>

#include "gfx/draw_helpers.h"
#include "gfx/frame.h"
#include "gfx/texture.h"
#include "gfx/texture_page.h"
#include "gfx/vertex_batch.h"
#include "world/camera.h"

namespace {

// The most tiles one tiled frame draws (a tile per pixel of a 2048 x 2048
// view); a scale that asks for more draws nothing.
constexpr int64_t kTiledMaxTiles = int64_t(1) << 22;

// Tiling fills the visible bounds of a two-dimensional view only.
bool ActiveCameraIsNot2D()
{
    const CCamera* camera = CCameraManager::GetActiveCamera();
    // No active camera counts as two-dimensional, so tiling still goes ahead then.
    return camera && !camera->Is2D();
}

// Field order and size are the memory layout that VF_TEXTURE_COLOUR_POSITION vertices are written
// in. Reserved batch memory is cast to this type and filled directly, so adding or reordering a
// field would shift every vertex after the first.
struct QuadVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(QuadVertex) == 24, "the 24-byte layout");

// The defaults agree with each other: whiteAlpha 1.0 goes with whiteByte 255. Those two must
// change together, or white quads would carry the byte of another alpha.
struct QuadDrawStateRecord {
    float alpha = 1.0f;
    bool cornerTagging = false;
    // White corners are kept for the alpha they were last made for, and made
    // again only when the alpha moves by more than 0.0001.
    float whiteAlpha = 1.0f;
    uint32_t whiteByte = 255;
};
QuadDrawStateRecord& QuadDrawState()
{
    // Built on the first call, so other static initialisers can use it whatever the order in which
    // files are initialised.
    static QuadDrawStateRecord state;
    return state;
}

uint32_t QuadAlphaByte(float alpha, bool rounded)
{
    float a = alpha * 255.0f;
    if (rounded) a += 0.5f;
    // Written as a negated test so that a NaN alpha also gives 0; converting NaN or a negative
    // float to an unsigned integer is undefined. For alpha 0.5 the product is 127.5, which gives
    // 127 truncated and 128 rounded.
    if (!(a > 0.0f)) return 0;
    return a >= 255.0f ? 255u : uint32_t(a);
}

void QuadTag(uint32_t c[4])
{
    if (!QuadDrawState().cornerTagging) return;
    static const uint32_t kTags[4] = {0x0, 0x1, 0x10000, 0x10001};
    // Bits 0 and 16, the lowest bits of red and blue, are replaced by the corner number, which
    // changes either channel by at most one step. White at the first corner goes from 0xFFFFFF to
    // 0xFEFFFE, while the fourth corner keeps both bits set. Green and the alpha byte are
    // untouched.
    for (int i = 0; i < 4; ++i) c[i] = (c[i] & ~0x10001u) | kTags[i];
}

// Corner offsets (dx, dy) from (x, y), rotated unless the angle is below the threshold.
void QuadPlace(float x, float y, float angle, float threshold, const float dx[4], const float dy[4], float px[4],
               float py[4])
{
    // Below the threshold the offsets are added as they are, which skips the sine and cosine and
    // keeps unrotated quads exactly axis-aligned.
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i) px[i] = x + dx[i], py[i] = y + dy[i];
        return;
    }
    const float s = std::sin(angle), c = std::cos(angle);
    for (int i = 0; i < 4; ++i) {
        // At a quarter turn (c = 0, s = 1) the offset (10, 0) lands at (x, y - 10), which is
        // upwards with y growing downwards. Both lines must read the original dx and dy, so the
        // results go to separate arrays.
        px[i] = x + c * dx[i] + s * dy[i];
        py[i] = y - s * dx[i] + c * dy[i];
    }
}

// Six vertices TL, TR, BR, BR, BL, TL.
void QuadWrite(GRTexture* texture, const float px[4], const float py[4], float u0, float v0, float u1, float v1,
               const uint32_t c[4])
{
    auto* v = static_cast<QuadVertex*>(GR_VertexBatch_Reserve(PR_TRIANGLELIST, texture, VF_TEXTURE_COLOUR_POSITION, 6));
    // A refused reservation drops the quad without a word to the caller, whose answer stays true.
    if (v == nullptr) return;
    const float z = Draw_CurrentDepth();
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    // Both triangles share the diagonal from the first corner to the third and run the same way
    // round, so they have the same winding. The four-element arrays must therefore be in the order
    // TL, TR, BR, BL.
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int k = kOrder[i];
        v[i] = QuadVertex{us[k], vs[k], c[k], px[k], py[k], z};
    }
}

// Turning a null entry into a null page lets callers cover both failures with one test, before
// they read the entry.
TexturePage* QuadPageOf(const TexturePageEntry* e) { return e ? Texture_FetchPage(e->texture) : nullptr; }

TexturePage* QuadPageOfId(int32_t id)
{
    // The page is fetched only after loading by id has succeeded; otherwise the caller gets null
    // and draws nothing.
    if (!Texture_EnsureLoaded(id, false, false, false, true)) return nullptr;
    return Texture_FetchPage(id);
}

// The part of a trimmed frame: cut to the stored image, x and y moved as the
// cut columns and rows would have been drawn. False for an empty part.
bool QuadCutPart(const TexturePageEntry* e, float& left, float& top, float& width, float& height, float& x, float& y,
                 float xscale, float yscale, float angle)
{
    // Left and top arrive in coordinates of the untrimmed frame and leave relative to the stored
    // image. All the arguments but the entry, the scales and the angle are changed in place, so
    // callers must use the new values afterwards.
    const float s = std::sin(angle), c = std::cos(angle);
    if (left < e->xOffset) {
        // Unrotated example: with xOffset 5, left 2, width 10 and xscale 2, three columns fall in
        // the border. The width drops to 7, x moves right by 6 and left becomes 0, so the
        // remaining pixels stay where they would have been.
        const float d = float(e->xOffset) - left;
        width -= d;
        x += d * c * xscale;
        y -= d * s * yscale;
        left = 0;
    } else {
        left -= float(e->xOffset);
    }
    if (top < e->yOffset) {
        const float d = float(e->yOffset) - top;
        height -= d;
        x += d * s * xscale;
        y += d * c * yscale;
        top = 0;
    } else {
        top -= float(e->yOffset);
    }
    // This must follow the shift above, because cropWidth counts from the stored image's own edge.
    // With cropWidth 8, left 6 and width 5, two columns remain; a left beyond the crop gives a
    // negative width and so an empty part.
    width = std::min(width, float(e->cropWidth) - left);
    height = std::min(height, float(e->cropHeight) - top);
    return width > 0 && height > 0;
}

} // namespace

// The alpha is kept as the byte every colour word carries.
void Draw_SetAlpha(float alpha)
{
    const float a = std::max(std::min(alpha, 1.0f), 0.0f);
    // Truncating to a whole step of 1/255 means a caller can read back a slightly smaller value
    // than it set: 0.5 becomes 127/255, about 0.498.
    QuadDrawState().alpha = float(uint32_t(a * 255.0f)) / 255.0f;
}
float Draw_GetAlpha() { return QuadDrawState().alpha; }
// Rounding recovers the stored byte even if multiplying 127/255 by 255 lands a hair below 127,
// where truncation would give 126.
uint32_t GR_GetAlphaByte() { return QuadAlphaByte(QuadDrawState().alpha, true); }
bool GR_GetCornerTagging() { return QuadDrawState().cornerTagging; }
// Tags are put in when corner words are packed, so quads already in the batch keep the words they
// have.
void GR_SetCornerTagging(bool on) { QuadDrawState().cornerTagging = on; }

void Draw_ColourCorners(uint32_t colour, float alpha, uint32_t out[4])
{
    const uint32_t rgb = colour & 0xFFFFFF;
    uint32_t byte;
    // The top byte is masked off first, so 0xFFFFFFFF counts as white too. The comparison is with
    // the alpha the byte was made from, not the last one asked for, so many tiny steps still add
    // up to a refresh once they pass 0.0001 in total.
    if (rgb == 0xFFFFFFu) {
        QuadDrawStateRecord& s = QuadDrawState();
        if (std::fabs(alpha - s.whiteAlpha) > 0.0001f) s.whiteByte = QuadAlphaByte(alpha, false), s.whiteAlpha = alpha;
        byte = s.whiteByte;
    } else {
        byte = QuadAlphaByte(alpha, false);
    }
    const uint32_t word = rgb | byte << 24;
    for (int i = 0; i < 4; ++i) out[i] = word;
    // Tagging comes last because it overwrites colour bits; the cached white byte is never
    // affected by it.
    QuadTag(out);
}

// The colour words are written as given, so the caller must already have put the alpha in the top
// byte and applied any corner tags.
void GR_DrawQuadCorners(GRTexture* texture, float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                        float y3, float u0, float v0, float u1, float v1, uint32_t c0, uint32_t c1, uint32_t c2,
                        uint32_t c3)
{
    const float px[4] = {x0, x1, x2, x3}, py[4] = {y0, y1, y2, y3};
    const uint32_t c[4] = {c0, c1, c2, c3};
    QuadWrite(texture, px, py, u0, v0, u1, v1, c);
}

bool GR_TPE_Draw(TexturePageEntry* e, float xorig, float yorig, float x, float y, float xscale, float yscale,
                 float angle, uint32_t colour, float alpha)
{
    TexturePage* p = QuadPageOf(e);
    if (p == nullptr) return false;
    uint32_t c[4];
    Draw_ColourCorners(colour, alpha, c);
    // An empty crop is changed to one pixel in the entry itself, not in a copy, so later users of
    // the entry see it too.
    if (e->cropWidth == 0) e->cropWidth = 1;
    if (e->cropHeight == 0) e->cropHeight = 1;
    // The origin is measured in the untrimmed frame, so the trimmed border is added back before
    // scaling. With xOffset 4, xorig 16, cropWidth 8 and xscale 2, left is -24 and right is -8. A
    // negative scale puts right before left, which mirrors the image.
    const float left = (float(e->xOffset) - xorig) * xscale, top = (float(e->yOffset) - yorig) * yscale;
    const float right = left + float(e->cropWidth) * xscale, bottom = top + float(e->cropHeight) * yscale;
    const float dx[4] = {left, right, right, left}, dy[4] = {top, top, bottom, bottom};
    float px[4], py[4];
    QuadPlace(x, y, angle, 0.001f, dx, dy, px, py);
    // The texture rectangle uses the size stored on the page, while the corners use the crop size,
    // so an image stored at another size is stretched to its crop size.
    QuadWrite(p->texture, px, py, float(e->x) * p->inverseWidth, float(e->y) * p->inverseHeight,
              float(e->x + e->width) * p->inverseWidth, float(e->y + e->height) * p->inverseHeight, c);
    return true;
}

bool GR_Texture_DrawWhole(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                          float angle, uint32_t colour, float alpha)
{
    TexturePage* p = QuadPageOfId(id);
    if (p == nullptr) return false;
    // One zero dimension is enough to replace both, and the 8 x 8 size stays in the page. The
    // inverses are set along with it so that 8 x 0.125 gives a texture coordinate of 1.
    if (p->width == 0 || p->height == 0) {
        p->width = p->height = 8;
        p->inverseWidth = p->inverseHeight = 0.125f;
    }
    uint32_t c[4];
    Draw_ColourCorners(colour, alpha, c);
    const float left = -xorig * xscale, right = (float(p->width) - xorig) * xscale;
    const float top = -yorig * yscale, bottom = (float(p->height) - yorig) * yscale;
    const float dx[4] = {left, right, right, left}, dy[4] = {top, top, bottom, bottom};
    float px[4], py[4];
    QuadPlace(x, y, angle, 0.001f, dx, dy, px, py);
    QuadWrite(p->texture, px, py, 0, 0, float(p->width) * p->inverseWidth, float(p->height) * p->inverseHeight, c);
    return true;
}

namespace {
// Shared by the page-part draws, which pass finished corner words and their own rotation
// threshold. Offsets start at (0, 0), so the part turns about its own top-left corner. The
// rectangle is in page pixels and is not cut to the page: with an inverse width of 1/256, left 64
// and width 32 give u from 0.25 to 0.375.
bool QuadTexturePart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                     float yscale, float angle, uint32_t c[4], float threshold)
{
    TexturePage* p = QuadPageOfId(id);
    if (p == nullptr) return false;
    const float w = width * xscale, h = height * yscale;
    const float dx[4] = {0, w, w, 0}, dy[4] = {0, 0, h, h};
    float px[4], py[4];
    QuadPlace(x, y, angle, threshold, dx, dy, px, py);
    QuadWrite(p->texture, px, py, left * p->inverseWidth, top * p->inverseHeight, (left + width) * p->inverseWidth,
              (top + height) * p->inverseHeight, c);
    return true;
}
} // namespace

bool GR_Texture_DrawExt(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                        float yscale, float angle, uint32_t colour, float alpha)
{
    uint32_t c[4];
    Draw_ColourCorners(colour, alpha, c);
    return QuadTexturePart(id, left, top, width, height, x, y, xscale, yscale, angle, c, 0.001f);
}

bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                            float alpha)
{
    // The top bytes of the four colours are discarded in favour of one common alpha. It is
    // truncated here but rounded in GR_TPE_DrawGeneral, so alpha 0.5 gives 127 here and 128 there.
    const uint32_t a = QuadAlphaByte(alpha, false) << 24;
    uint32_t c[4] = {(c1 & 0xFFFFFF) | a, (c2 & 0xFFFFFF) | a, (c3 & 0xFFFFFF) | a, (c4 & 0xFFFFFF) | a};
    QuadTag(c);
    return QuadTexturePart(id, left, top, width, height, x, y, xscale, yscale, angle, c, 0.0001f);
}

bool GR_TPE_DrawPart(TexturePageEntry* e, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    TexturePage* p = QuadPageOf(e);
    if (p == nullptr) return false;
    // A part wholly inside the trimmed border has no pixels to show, which counts as success
    // rather than a missing page.
    if (!QuadCutPart(e, left, top, width, height, x, y, xscale, yscale, angle)) return true;
    uint32_t c[4];
    Draw_ColourCorners(colour, alpha, c);
    // Converts crop pixels to page pixels for the texture rectangle. An image 100 wide but stored
    // 50 wide gives rx 0.5, so a left of 20 starts 10 pixels into its place on the page.
    const float rx = float(e->width) / float(std::max<int16_t>(e->cropWidth, 1));
    const float ry = float(e->height) / float(std::max<int16_t>(e->cropHeight, 1));
    const float w = width * xscale, h = height * yscale;
    const float dx[4] = {0, w, w, 0}, dy[4] = {0, 0, h, h};
    float px[4], py[4];
    QuadPlace(x, y, angle, 0.001f, dx, dy, px, py);
    const float u0 = (float(e->x) + left * rx) * p->inverseWidth, v0 = (float(e->y) + top * ry) * p->inverseHeight;
    QuadWrite(p->texture, px, py, u0, v0, u0 + width * rx * p->inverseWidth, v0 + height * ry * p->inverseHeight, c);
    return true;
}

bool GR_TPE_DrawGeneral(TexturePageEntry* e, float left, float top, float width, float height, float x, float y,
                        float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha)
{
    TexturePage* p = QuadPageOf(e);
    if (p == nullptr) return false;
    if (!QuadCutPart(e, left, top, width, height, x, y, xscale, yscale, angle)) return true;
    const uint32_t a = QuadAlphaByte(alpha, true) << 24;
    uint32_t c[4] = {(c1 & 0xFFFFFF) | a, (c2 & 0xFFFFFF) | a, (c3 & 0xFFFFFF) | a, (c4 & 0xFFFFFF) | a};
    QuadTag(c);
    const float w = width * xscale, h = height * yscale;
    const float dx[4] = {0, w, w, 0}, dy[4] = {0, 0, h, h};
    float px[4], py[4];
    // The threshold is ten times finer than in GR_TPE_DrawPart, so an angle of 0.0005 radians
    // turns the quad here but not there.
    QuadPlace(x, y, angle, 0.0001f, dx, dy, px, py);
    GR_DrawQuadCorners(p->texture, px[0], py[0], px[1], py[1], px[2], py[2], px[3], py[3],
                       (float(e->x) + left) * p->inverseWidth, (float(e->y) + top) * p->inverseHeight,
                       (float(e->x) + left + width) * p->inverseWidth, (float(e->y) + top + height) * p->inverseHeight,
                       c[0], c[1], c[2], c[3]);
    return true;
}

bool GR_TPE_DrawCorners(TexturePageEntry* e, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                        float y4, uint32_t colour, float alpha)
{
    TexturePage* p = QuadPageOf(e);
    if (p == nullptr) return false;
    uint32_t c[4];
    Draw_ColourCorners(colour, alpha, c);
    // The whole stored image is stretched over the caller's corners; the entry's offsets, crop and
    // frame size play no part, so any trimmed border must already be allowed for in the positions.
    GR_DrawQuadCorners(p->texture, x1, y1, x2, y2, x3, y3, x4, y4, float(e->x) * p->inverseWidth,
                       float(e->y) * p->inverseHeight, float(e->x + e->width) * p->inverseWidth,
                       float(e->y + e->height) * p->inverseHeight, c[0], c[1], c[2], c[3]);
    return true;
}

bool GR_Texture_DrawAt(int32_t id, float x, float y)
{
    // Looked up here just for its size; GR_Texture_DrawExt does the loading and can still answer
    // false.
    const TexturePage* p = Texture_GetEntry(id);
    if (p == nullptr) return false;
    return GR_Texture_DrawExt(id, 0, 0, float(p->width), float(p->height), x, y, 1, 1, 0, 0xFFFFFFFFu, Draw_GetAlpha());
}

bool GR_TPE_DrawAt(TexturePageEntry* e, float x, float y)
{
    return GR_TPE_Draw(e, 0, 0, x, y, 1, 1, 0, 0xFFFFFFFFu, Draw_GetAlpha());
}

bool GR_Texture_DrawTiled(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                          bool tileX, bool tileY, float left, float top, float width, float height, uint32_t colour,
                          float alpha)
{
    TexturePage* p = QuadPageOfId(id);
    if (p == nullptr) return false;
    // The step between tiles is cut to whole pixels, but each quad keeps its exact scaled size. A
    // page 33 wide at scale 0.5 steps by 16 and draws 16.5, so neighbours overlap by half a pixel.
    const int32_t tw = int32_t(float(p->width) * xscale), th = int32_t(float(p->height) * yscale);
    // A zero step would divide by zero in the remainder below and keep the loops from advancing.
    // Zero and negative scales end here as well.
    if (tw <= 0 || th <= 0) return false;
    uint32_t c[4];
    const uint32_t word = (colour & 0xFFFFFF) | QuadAlphaByte(alpha, true) << 24;
    for (uint32_t& w : c) w = word;
    QuadTag(c);
    auto first = [](float at, int32_t tile, float edge, bool tiled) {
        int32_t start = int32_t(std::lround(at));
        if (!tiled) return start;
        // The remainder keeps the sign of start, and a positive one is moved back a tile, leaving
        // start above -tile and at most 0. Whole tiles before the edge are then skipped: at 70
        // with tile 32 and edge 10, 6 becomes -26, then 6 again, since a tile starting at -26
        // would end before 10.
        start %= tile;
        if (start > 0) start -= tile;
        while (float(start + tile) < edge) start += tile;
        return start;
    };
    const int32_t x0 = first(x, tw, left, tileX), y0 = first(y, th, top, tileY);
    const float u1 = float(p->width) * p->inverseWidth, v1 = float(p->height) * p->inverseHeight;
    for (int32_t cx = x0; float(cx) < left + width; cx += tw) {
        for (int32_t cy = y0; float(cy) < top + height; cy += th) {
            // Each tile is its own four-vertex fan, so the corners are written once each, in the
            // same order as the colour words.
            auto* v = static_cast<QuadVertex*>(GR_VertexBatch_Reserve(PR_TRIANGLEFAN, p->texture, VF_TEXTURE_COLOUR_POSITION, 4));
            if (v == nullptr) return true;
            const float l = float(cx) - xorig * xscale, t = float(cy) - yorig * yscale;
            const float r = float(cx) + (float(p->width) - xorig) * xscale, b = float(cy) + (float(p->height) - yorig) * yscale;
            const float z = Draw_CurrentDepth();
            v[0] = QuadVertex{0, 0, c[0], l, t, z};
            v[1] = QuadVertex{u1, 0, c[1], r, t, z};
            v[2] = QuadVertex{u1, v1, c[2], r, b, z};
            v[3] = QuadVertex{0, v1, c[3], l, b, z};
            // An axis that is not tiled gets a single pass, even when there is room for more.
            if (!tileY) break;
        }
        if (!tileX) break;
    }
    return true;
}

bool GR_TPE_DrawTiled(TexturePageEntry* e, float xorig, float yorig, float x, float y, float xscale, float yscale,
                      bool tileX, bool tileY, uint32_t colour, float alpha)
{
    // Rejected before the scales are used as divisors through the periods.
    if (std::fabs(xscale) < 0.0001f || std::fabs(yscale) < 0.0001f) return false;
    TexturePage* p = QuadPageOf(e);
    if (p == nullptr) return false;
    if (ActiveCameraIsNot2D() || (!tileX && !tileY))
        return GR_TPE_Draw(e, xorig, yorig, x, y, xscale, yscale, 0, colour, alpha);
    const GR_VisibleBounds& vb = GR_GetVisibleBounds();
    // The period is the full frame, trimmed borders included, so the empty margins reappear
    // between tiles. Absolute values keep the steps going right and down for mirrored scales.
    const float periodX = float(e->frameWidth) * std::fabs(xscale), periodY = float(e->frameHeight) * std::fabs(yscale);
    if (periodX <= 0 || periodY <= 0) return false;
    const float viewW = vb.right - vb.left, viewH = vb.bottom - vb.top;
    // The remainder can have either sign, so one more period is taken off to start at or before
    // the view's edge. With the edge at 0 and period 32, x = 70 gives 6 - 32 = -26, and x = -70
    // gives -6 - 32 = -38.
    const float firstX = tileX ? std::fmod(x - vb.left, periodX) + vb.left - periodX : x;
    const float firstY = tileY ? std::fmod(y - vb.top, periodY) + vb.top - periodY : y;
    // Counted in doubles: a tiny scale gives more tiles than an integer holds.
    const double colCount = tileX ? std::floor((double(viewW) + periodX - 1) / periodX) + 2 : 1;
    // The two extra tiles make up for a start nearly two periods early. For a view of 100 and
    // period 32 the count is floor(131 / 32) + 2 = 6, which from -38 reaches 154.
    const double rowCount = tileY ? std::floor((double(viewH) + periodY - 1) / periodY) + 2 : 1;
    // The negated form also refuses NaN. It has to come before the conversions to integers, which
    // are undefined for values out of range; past this point each count is at most the tile limit.
    if (!(colCount >= 1 && rowCount >= 1 && colCount * rowCount <= double(kTiledMaxTiles))) return false;
    const int32_t cols = int32_t(colCount), rows = int32_t(rowCount);
    uint32_t c[4];
    Draw_ColourCorners(colour, alpha, c);
    const float u0 = float(e->x) * p->inverseWidth, v0 = float(e->y) * p->inverseHeight;
    const float u1 = float(e->x + e->width) * p->inverseWidth, v1 = float(e->y + e->height) * p->inverseHeight;
    const float w = float(e->cropWidth) * xscale, h = float(e->cropHeight) * yscale;
    // Runs of whole quads that fit one batch, so a large tiling spans several.
    const int64_t perRun = std::max<int64_t>(1, GR_VertexBatch_MaxVertices() / 6);
    int64_t total = int64_t(cols) * int64_t(rows), done = 0;
    while (done < total) {
        // The last run takes what is left. If a batch held 1000 vertices, a run would be 166
        // quads, and 400 tiles would go out as 166, 166 and 68.
        const int64_t n = std::min(perRun, total - done);
        auto* v = static_cast<QuadVertex*>(
            GR_VertexBatch_Reserve(PR_TRIANGLELIST, p->texture, VF_TEXTURE_COLOUR_POSITION, int32_t(n * 6)));
        // Runs filled before this one stay in the batch, so the tiling may be left partly drawn.
        if (v == nullptr) return true;
        for (int64_t k = 0; k < n; ++k, ++done) {
            // The position comes from the running total, not from k, so a new run carries on
            // mid-row. With 6 columns, tile 8 is column 2 of row 1.
            const int32_t j = int32_t(done % cols), i = int32_t(done / cols);
            const float l = firstX + float(e->xOffset) * std::fabs(xscale) + float(j) * periodX;
            const float t = firstY + float(e->yOffset) * std::fabs(yscale) + float(i) * periodY;
            const float px[4] = {l, l + w, l + w, l}, py[4] = {t, t, t + h, t + h};
            const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
            static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
            for (int q = 0; q < 6; ++q) {
                const int idx = kOrder[q];
                // The index restarts with k because each reservation hands back its own block of n
                // x 6 vertices.
                v[k * 6 + q] = QuadVertex{us[idx], vs[idx], c[idx], px[idx], py[idx], Draw_CurrentDepth()};
            }
        }
    }
    return true;
}
