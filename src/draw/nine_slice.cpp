// Nine-slice drawing; see the header.
#include "draw/nine_slice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/maths.h"
#include "gfx/texture_page.h"
#include "gfx/textured_quad.h"
#include "world/sprites.h"

namespace {

constexpr float kNineSliceDegrees = 3.1415927f / 180.0f;

// One quad: target rectangle (from the target's top-left, unsigned) and
// its texture rectangle (u0 > u1 for a mirrored tile).
struct NineSliceQuad {
    float x0, y0, x1, y1, u0, v0, u1, v1;
};

// One column (or row) of the grid: target and source ranges.
struct NineSliceSpan {
    float t0, t1, s0, s1;
};

// The three columns of an axis: target size W, frame size n, slices a, b.
void NineSliceAxis(float W, float n, float a, float b, NineSliceSpan out[3])
{
    a = std::clamp(a, 0.0f, n), b = std::clamp(b, 0.0f, n);
    if (a > W) {
        out[0] = {0, W, 0, W};
        out[1] = out[2] = {W, W, 0, 0};
    } else if (W < a + b) {
        out[0] = {0, a, 0, a};
        out[1] = {a, a, 0, 0};
        out[2] = {a, W, n - b, n - b + (W - a)};
    } else {
        out[0] = {0, a, 0, a};
        out[1] = {a, W - b, a, n - b}; // an empty source (the slices cover the frame) draws nothing
        out[2] = {W - b, W, n - b, n};
    }
}

// The part of a mapping t0..t1 <- s0..s1 (s1 < s0 when mirrored) whose
// source lies in lo..hi; false when nothing is left.
bool NineSliceCut(float& t0, float& t1, float& s0, float& s1, float lo, float hi)
{
    const float a = std::max(std::min(s0, s1), lo), b = std::min(std::max(s0, s1), hi);
    if (!(a < b)) return false;
    auto at = [&](float s) { return t0 + (s - s0) * (t1 - t0) / (s1 - s0); };
    const float ta = at(a), tb = at(b);
    if (s0 < s1) t0 = ta, t1 = tb, s0 = a, s1 = b;
    else t0 = tb, t1 = ta, s0 = b, s1 = a;
    return t0 < t1;
}

// Adds the quad of a source rectangle mapped onto a target rectangle, cut
// to the entry's stored image, in page units.
template <typename Sink>
void NineSliceAddQuad(const TexturePageEntry& e, const TexturePage& p, NineSliceSpan h, NineSliceSpan v, Sink&& sink)
{
    if (!NineSliceCut(h.t0, h.t1, h.s0, h.s1, float(e.xOffset), float(e.xOffset + e.cropWidth))) return;
    if (!NineSliceCut(v.t0, v.t1, v.s0, v.s1, float(e.yOffset), float(e.yOffset + e.cropHeight))) return;
    const float sx = float(e.width) / float(e.cropWidth), sy = float(e.height) / float(e.cropHeight);
    auto u = [&](float s) { return (float(e.x) + (s - float(e.xOffset)) * sx) * p.inverseWidth; };
    auto w = [&](float s) { return (float(e.y) + (s - float(e.yOffset)) * sy) * p.inverseHeight; };
    sink(NineSliceQuad{h.t0, v.t0, h.t1, v.t1, u(h.s0), w(v.s0), u(h.s1), w(v.s1)});
}

// Every quad of the grid for the target size (unsigned).
template <typename Sink>
void NineSliceBuild(const CSprite* s, const TexturePageEntry& e, const TexturePage& p, float W, float H, Sink&& sink)
{
    const SpriteNineSlice& n = s->nineSlice;
    NineSliceSpan cols[3], rows[3];
    NineSliceAxis(W, float(s->width), float(n.left), float(n.right), cols);
    NineSliceAxis(H, float(s->height), float(n.top), float(n.bottom), rows);
    // Edge and centre modes by cell (row-major); corners stretch.
    const int32_t modes[9] = {0, n.tileModes[1], 0, n.tileModes[0], n.tileModes[4], n.tileModes[2],
                              0, n.tileModes[3], 0};
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c) {
            const NineSliceSpan h = cols[c], v = rows[r];
            const int32_t mode = modes[r * 3 + c];
            const float tw = h.t1 - h.t0, th = v.t1 - v.t0, sw = h.s1 - h.s0, sh = v.s1 - v.s0;
            if (mode == 4 || !(tw > 0) || !(th > 0) || !(sw > 0) || !(sh > 0)) continue;
            if (mode == 0) {
                NineSliceAddQuad(e, p, h, v, sink);
                continue;
            }
            // Tiles of the source size from the cell's top-left, cut at its end;
            // a mode outside 0 to 4 draws one tile, as once does.
            const bool tiled = mode == 1 || mode == 2;
            const double across = tiled ? std::ceil(double(tw) / sw) : 1, down = tiled ? std::ceil(double(th) / sh) : 1;
            const int32_t nx = int32_t(std::min<double>(across, kNineSliceMaxTiles));
            const int32_t ny = int32_t(std::min<double>(down, std::max(1, kNineSliceMaxTiles / nx)));
            for (int32_t j = 0; j < ny; ++j)
                for (int32_t i = 0; i < nx; ++i) {
                    NineSliceSpan th2{h.t0 + float(i) * sw, std::min(h.t0 + float(i + 1) * sw, h.t1), h.s0, 0};
                    NineSliceSpan tv2{v.t0 + float(j) * sh, std::min(v.t0 + float(j + 1) * sh, v.t1), v.s0, 0};
                    th2.s1 = th2.s0 + (th2.t1 - th2.t0);
                    tv2.s1 = tv2.s0 + (tv2.t1 - tv2.t0);
                    if (mode == 2 && (i & 1)) std::swap(th2.s0, th2.s1);
                    if (mode == 2 && (j & 1)) std::swap(tv2.s0, tv2.s1);
                    NineSliceAddQuad(e, p, th2, tv2, sink);
                }
        }
}

struct NineSliceCache final : SpriteAttachment {
    SpriteNineSlice settings;
    float width = 0, height = 0;
    int32_t frame = -1, entry = -1;
    std::vector<NineSliceQuad> quads;
};

bool NineSliceSame(const SpriteNineSlice& a, const SpriteNineSlice& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom &&
           std::equal(a.tileModes, a.tileModes + 5, b.tileModes);
}

// Places quads: mirrored by the target's signs, less the origin, turned, at (x, y).
struct NineSlicePlacer {
    GRTexture* texture;
    float x, y, sx, sy, ox, oy, c, s;
    bool turned;
    uint32_t colours[4];
    bool keepWinding = false; // mirrored by one axis: corners in the opposite order
    void operator()(const NineSliceQuad& q) const
    {
        const float lx[4] = {q.x0, q.x1, q.x1, q.x0}, ly[4] = {q.y0, q.y0, q.y1, q.y1};
        float px[4], py[4];
        for (int k = 0; k < 4; ++k) {
            const float dx = sx * lx[k] - ox, dy = sy * ly[k] - oy;
            px[k] = turned ? x + c * dx + s * dy : x + dx;
            py[k] = turned ? y - s * dx + c * dy : y + dy;
        }
        if (keepWinding && sx * sy < 0) {
            // The same quad with its left and right corners exchanged (and
            // their texture coordinates), so its triangles wind as unmirrored.
            GR_DrawQuadCorners(texture, px[1], py[1], px[0], py[0], px[3], py[3], px[2], py[2], q.u1, q.v0, q.u0, q.v1,
                               colours[1], colours[0], colours[3], colours[2]);
            return;
        }
        GR_DrawQuadCorners(texture, px[0], py[0], px[1], py[1], px[2], py[2], px[3], py[3], q.u0, q.v0, q.u1, q.v1,
                           colours[0], colours[1], colours[2], colours[3]);
    }
};

} // namespace

void NineSlice_Draw(const CSprite* s, int32_t frame, float x, float y, float targetWidth, float targetHeight,
                    float angle, uint32_t colour, float alpha, bool stretched)
{
    if (!s || s->kind != 0 || s->frameCount <= 0 || s->width <= 0 || s->height <= 0) return;
    if (!std::isfinite(targetWidth) || !std::isfinite(targetHeight)) return;
    frame = Maths_WrapFrame(frame, s->frameCount);
    const int32_t entryIndex = s->GetFrameTPE(frame);
    const TexturePageEntry* e = TPE_Get(entryIndex);
    if (!e || e->cropWidth <= 0 || e->cropHeight <= 0) return;
    TexturePage* page = Texture_FetchPage(e->texture);
    if (!page || !page->texture) return;
    const float W = std::fabs(targetWidth), H = std::fabs(targetHeight);
    NineSlicePlacer place{page->texture, x, y, targetWidth < 0 ? -1.0f : 1.0f, targetHeight < 0 ? -1.0f : 1.0f, 0, 0,
                          1, 0, false, {}};
    if (!stretched) {
        place.ox = targetWidth / float(s->width) * float(s->xOrigin);
        place.oy = targetHeight / float(s->height) * float(s->yOrigin);
    }
    if (angle != 0) {
        place.turned = true;
        place.c = std::cos(angle * kNineSliceDegrees);
        place.s = std::sin(angle * kNineSliceDegrees);
    }
    // One colour word for every vertex: corners are never tagged here.
    const bool tagging = GR_GetCornerTagging();
    GR_SetCornerTagging(false);
    Draw_ColourCorners(colour, alpha, place.colours);
    GR_SetCornerTagging(tagging);
    const SpriteNineSlice& n = s->nineSlice;
    if (std::all_of(n.tileModes, n.tileModes + 5, [](int32_t m) { return m == 0; })) {
        place.keepWinding = true;
        NineSliceBuild(s, *e, *page, W, H, place);
        return;
    }
    auto* cache = dynamic_cast<NineSliceCache*>(s->nineSliceCache.get());
    if (!cache) {
        s->nineSliceCache = std::make_unique<NineSliceCache>();
        cache = static_cast<NineSliceCache*>(s->nineSliceCache.get());
    }
    if (cache->width != W || cache->height != H || cache->frame != frame || cache->entry != entryIndex ||
        !NineSliceSame(cache->settings, n)) {
        cache->width = W, cache->height = H, cache->frame = frame, cache->entry = entryIndex, cache->settings = n;
        cache->quads.clear();
        NineSliceBuild(s, *e, *page, W, H, [cache](const NineSliceQuad& q) { cache->quads.push_back(q); });
    }
    for (const NineSliceQuad& q : cache->quads) place(q);
}

int32_t NineSlice_CachedQuads(const CSprite* s)
{
    const auto* cache = s ? dynamic_cast<const NineSliceCache*>(s->nineSliceCache.get()) : nullptr;
    return cache ? int32_t(cache->quads.size()) : 0;
}
