// Tilemap collision tests; see the header.
#include "world/tilemap_collision.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/error.h"
#include "core/maths.h"
#include "core/operators.h"
#include "core/profiler_service.h"
#include "world/background.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/sprites.h"

namespace {

// What every test reads of its map, found once.
struct TileMapView {
    const uint32_t* cells;
    const CBackground* set;
    const CSprite* sprite;     // the tile set's collision sprite
    double ox, oy;             // the map's origin in the room
    int32_t tw, th;            // tile size (both above 0)
    int32_t columns, rows;
    uint32_t mask;             // the map's mask AND the global mask
    int32_t frame;             // the animation frame, inside the tile set's frames
    int32_t perRow;            // tiles per row of the tile set image (0: no mask lookup)
};

enum class TileMapStart { Ok, Miss, NoTileset };

bool TileSpriteHasMasks(const CSprite* s)
{
    return s && s->GetFrameMask(0) != nullptr;
}

// The common start: the element, its layer and cells, the tile set and its sprite.
TileMapStart TileMapOpen(int32_t id, TileMapView& v)
{
    CLayer* layer = nullptr;
    CLayerElement* e = CLayerManager::GetElementFromID(GetLayerTargetRoom(), id, &layer);
    if (!e || e->kind != LAYER_ELEMENT_TILEMAP || !layer) return TileMapStart::Miss;
    auto* map = static_cast<CTilemapElement*>(e);
    v.cells = CTilemapElement_Cells(map);
    if (!v.cells) return TileMapStart::Miss;
    v.set = Background_Get(map->tileset);
    if (!v.set) return TileMapStart::NoTileset;
    v.sprite = Sprite_FromIndex(v.set->collisionSprite);
    // Tiles collide only through their image's masks: a tile set sprite
    // without any is no collision shape. A tile of no size would divide by
    // zero: such a map meets nothing.
    if (!TileSpriteHasMasks(v.sprite) || v.set->tileWidth <= 0 || v.set->tileHeight <= 0) return TileMapStart::Miss;
    v.ox = static_cast<double>(map->x) + layer->x;
    v.oy = static_cast<double>(map->y) + layer->y;
    if (!std::isfinite(v.ox) || !std::isfinite(v.oy)) return TileMapStart::Miss;
    v.tw = v.set->tileWidth;
    v.th = v.set->tileHeight;
    v.columns = map->width;
    v.rows = map->height;
    v.mask = map->mask & g_TileGlobalMask;
    const int32_t frames = v.set->framesPerTile;
    const double f = std::isfinite(map->frame) ? std::trunc(static_cast<double>(map->frame)) : 0.0;
    v.frame = frames > 0 ? Maths_WrapFramePosition(f, frames) : 0;
    v.perRow = v.sprite->width / v.tw;
    return TileMapStart::Ok;
}

// The start with its report: a missing tile set is the test's script error.
bool TileMapOpenOrReport(int32_t id, TileMapView& v, const char* test)
{
    const TileMapStart s = TileMapOpen(id, v);
    if (s == TileMapStart::NoTileset) Runtime_ReportError("%s() - could not find tileset for this map", test);
    return s == TileMapStart::Ok;
}

// The tile shown in a cell (0: empty); the index is bounded by the tile set.
uint32_t TileShown(const TileMapView& v, uint32_t word)
{
    const uint32_t index = word & v.mask & TILE_INDEX_MASK;
    if (index == 0 || index >= static_cast<uint32_t>(v.set->tileCount)) return 0;
    return Background_TileId(v.set, static_cast<int32_t>(index), v.frame);
}

uint32_t TileCellWord(const TileMapView& v, int32_t column, int32_t row)
{
    return v.cells[static_cast<int64_t>(row) * v.columns + column] & v.mask;
}

// The quad of a cell's shown tile in the tile set image; false when the image
// has no place for it (the sprite is narrower than a tile).
bool TileQuadOf(const TileMapView& v, uint32_t shown, uint32_t word, TileQuad* quad, int32_t* imageRow,
                int32_t* imageColumn)
{
    if (v.perRow <= 0) return false;
    // An image below the tile set image has no mask (and its row no int32).
    const uint32_t row = shown / static_cast<uint32_t>(v.perRow);
    if (static_cast<int64_t>(row) * v.th >= v.sprite->height) return false;
    *imageColumn = static_cast<int32_t>(shown % static_cast<uint32_t>(v.perRow));
    *imageRow = static_cast<int32_t>(row);
    Tile_SourceQuad(quad, *imageRow, *imageColumn, v.tw, v.th, word);
    return true;
}

// The mask bit of the tile image at a fraction (fx, fy) of its cell, mapped
// through the quad; round chooses the point test's rounding, else the pixel
// under the mapped position is read.
bool TileMaskBit(const TileMapView& v, const TileQuad& q, int32_t imageRow, int32_t imageColumn, double fx, double fy,
                 bool round)
{
    double u = q.x[0] + (q.x[1] - q.x[0]) * fx + (q.x[3] - q.x[0]) * fy;
    double w = q.y[0] + (q.y[1] - q.y[0]) * fx + (q.y[3] - q.y[0]) * fy;
    u = round ? std::floor(u + 0.5) : std::floor(u);
    w = round ? std::floor(w + 0.5) : std::floor(w);
    const double left = static_cast<double>(imageColumn) * v.tw, top = static_cast<double>(imageRow) * v.th;
    u = std::clamp(u, left, left + v.tw - 1);
    w = std::clamp(w, top, top + v.th - 1);
    // The tile set image's frame 0 mask (the common start made sure of it).
    const CSprite* s = v.sprite;
    const int32_t px = static_cast<int32_t>(u), py = static_cast<int32_t>(w);
    if (s->MeetsNothing() || px < 0 || py < 0 || px >= s->width || py >= s->height) return false;
    if (px < s->bbox[0] || px > s->bbox[2] || py < s->bbox[1] || py > s->bbox[3]) return false;
    return s->PointInMask(px, py, s->GetFrameMask(0));
}

// A cell's box in the room.
struct TileCellBox {
    double left, top, right, bottom;
};
TileCellBox TileCellOf(const TileMapView& v, int32_t column, int32_t row)
{
    const double l = v.ox + static_cast<double>(column) * v.tw, t = v.oy + static_cast<double>(row) * v.th;
    return TileCellBox{l, t, l + v.tw, t + v.th};
}

// The cells a box touches: the first truncated, the last compared as a
// number, both kept inside the map; false when none.
bool TileCellRange(double lo, double hi, double origin, int32_t size, int32_t count, int32_t* first, double* last)
{
    const double f = (lo - origin) / size;
    const double l = (hi - origin) / size;
    if (std::isnan(f) || std::isnan(l) || !(l >= 0.0) || !(f < count)) return false;
    *first = f > 0.0 ? static_cast<int32_t>(f) : 0;
    *last = std::min(l, static_cast<double>(count - 1));
    return *first <= *last;
}

bool TileAnyNaN(float a, float b, float c, float d) { return std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d); }

// ---- the shape tests against one cell (the drawing subsystem's mask tests) ----

// Pixel-centre span of [lo, hi]: floor(lo) + 0.5, floor(lo) + 1.5, ... while
// below ceil(hi); false when empty. The callers clip [lo, hi] to one cell.
bool TileSpan(double lo, double hi, double* first, int64_t* count)
{
    if (std::isnan(lo) || std::isnan(hi)) return false;
    const double f = std::floor(lo), c = std::ceil(hi);
    if (!(c > f)) return false;
    *first = f + 0.5;
    *count = static_cast<int64_t>(c - f);
    return true;
}

// A room point mapped into the tile set image through the cell's quad (the
// cell the world quad, the tile's corners the image quad), and the pixel
// test there on the tile set sprite's frame-0 mask.
struct TileMapping {
    const CSprite* sprite;
    const uint8_t* mask; // null: every mapped sample is solid
    double x0, y0, tw, th;
    TileQuad q;
    double minX, maxX, minY, maxY;

    TileMapping(const TileMapView& v, const TileCellBox& c, const TileQuad& quad)
        : sprite(v.sprite), mask(v.sprite->GetFrameMask(0)), x0(c.left), y0(c.top), tw(v.tw), th(v.th), q(quad)
    {
        minX = std::min({double(q.x[0]), double(q.x[1]), double(q.x[2])});
        maxX = std::max({double(q.x[0]), double(q.x[1]), double(q.x[2])});
        minY = std::min({double(q.y[0]), double(q.y[1]), double(q.y[2])});
        maxY = std::max({double(q.y[0]), double(q.y[1]), double(q.y[2])});
    }
    void Map(double X, double Y, double* tx, double* ty) const
    {
        *tx = q.x[0] + (X - x0) * (q.x[1] - q.x[0]) / tw + (Y - y0) * (q.x[3] - q.x[0]) / th;
        *ty = q.y[0] + (X - x0) * (q.y[1] - q.y[0]) / tw + (Y - y0) * (q.y[3] - q.y[0]) / th;
    }
    bool Pixel(double tx, double ty) const
    {
        return !mask || sprite->PointInMask(static_cast<int32_t>(tx), static_cast<int32_t>(ty), mask);
    }
    // An area sample: within the quad's half-open ranges, then the pixel.
    bool Area(double X, double Y) const
    {
        double tx, ty;
        Map(X, Y, &tx, &ty);
        return tx >= minX && tx < maxX && ty >= minY && ty < maxY && Pixel(tx, ty);
    }
    // A line sample: within the quad's closed ranges, a coordinate on the
    // far edge pulled back onto the last pixel.
    bool Point(double X, double Y) const
    {
        double tx, ty;
        Map(X, Y, &tx, &ty);
        if (!(tx >= minX && tx <= maxX && ty >= minY && ty <= maxY)) return false;
        tx = std::trunc(tx) == std::trunc(maxX) ? std::trunc(maxX - 1) : std::trunc(tx);
        ty = std::trunc(ty) == std::trunc(maxY) ? std::trunc(maxY - 1) : std::trunc(ty);
        return Pixel(tx, ty);
    }
};

// The samples of a shape's box clipped to the cell (columns outer) that
// `inside` keeps and the mapped tile pixel makes solid.
template <typename Inside>
bool TileAreaMeets(const TileMapping& m, const TileCellBox& c, double l, double t, double r, double b, Inside&& inside)
{
    double X0, Y0;
    int64_t nx, ny;
    if (!TileSpan(std::max(l, c.left), std::min(r, c.right), &X0, &nx) ||
        !TileSpan(std::max(t, c.top), std::min(b, c.bottom), &Y0, &ny))
        return false;
    for (int64_t i = 0; i < nx; ++i) {
        const double X = X0 + static_cast<double>(i);
        if (!inside.Column(X)) continue;
        for (int64_t j = 0; j < ny; ++j) {
            const double Y = Y0 + static_cast<double>(j);
            if (inside.Sample(X, Y) && m.Area(X, Y)) return true;
        }
    }
    return false;
}

struct TileAnySample {
    bool Column(double) const { return true; }
    bool Sample(double, double) const { return true; }
};

// The ellipse of a rectangle: ((X - cx) / rx)^2 + ((Y - cy) / ry)^2 <= 1.
struct TileEllipseSample {
    double cx, cy, rx, ry;
    TileEllipseSample(double x1, double y1, double x2, double y2)
        : cx((x1 + x2) / 2), cy((y1 + y2) / 2), rx((x2 - x1) / 2), ry((y2 - y1) / 2)
    {
    }
    bool Column(double) const { return true; }
    bool Sample(double X, double Y) const
    {
        const double u = (X - cx) / rx, w = (Y - cy) / ry;
        return u * u + w * w <= 1.0;
    }
};

// Whether (x, y) lies in the ellipse of centre (cx, cy) and radii (rx, ry);
// a radius of 0 divides to an infinity or NaN, so such an ellipse holds nothing.
bool TileInEllipse(double x, double y, double cx, double cy, double rx, double ry)
{
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

// Does a whole-pixel position inside both the cell and the ellipse's box lie
// within the ellipse.
bool TileEllipseMeetsCell(const TileCellBox& c, double x1, double y1, double x2, double y2)
{
    const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    const double xl = std::ceil(std::max(c.left, x1)), xr = std::floor(std::min(c.right, x2));
    const double yt = std::ceil(std::max(c.top, y1)), yb = std::floor(std::min(c.bottom, y2));
    if (!(xl <= xr && yt <= yb)) return false;
    for (double x = xl; x <= xr; x += 1.0)
        for (double y = yt; y <= yb; y += 1.0)
            if (TileInEllipse(x, y, cx, cy, rx, ry)) return true;
    return false;
}

// The steps of 1 from first while at most last: within one cell, so at most
// its size and two more (coordinates too large for a step of 1 to change
// them still end).
int64_t TileSteps(double first, double last, double size)
{
    if (!(last >= first)) return 0;
    return static_cast<int64_t>(std::min(std::floor(last - first), size + 2.0)) + 1;
}

// A line against a cell without its mask: a point when it has no length
// ([left, right) x [top, bottom)); else stepped by 1 along its longer axis
// from the truncated start, a hit at the first step inside the cell (closed).
// The caller ordered x1 <= x2.
bool TileLineMeetsCell(const TileCellBox& c, double x1, double y1, double x2, double y2)
{
    if (x1 == x2 && y1 == y2) return x1 >= c.left && x1 < c.right && y1 >= c.top && y1 < c.bottom;
    auto in = [&](double x, double y) { return x >= c.left && x <= c.right && y >= c.top && y <= c.bottom; };
    if (std::fabs(x2 - x1) >= std::fabs(y2 - y1)) {
        const double first = std::trunc(std::max(c.left, x1));
        const int64_t n = TileSteps(first, std::trunc(std::min(c.right, x2)), c.right - c.left);
        for (int64_t k = 0; k < n; ++k) {
            const double x = first + static_cast<double>(k);
            if (in(x, y1 + (x - x1) * (y2 - y1) / (x2 - x1))) return true;
        }
        return false;
    }
    if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
    const double first = std::trunc(std::max(c.top, y1));
    const int64_t n = TileSteps(first, std::trunc(std::min(c.bottom, y2)), c.bottom - c.top);
    for (int64_t k = 0; k < n; ++k) {
        const double y = first + static_cast<double>(k);
        if (in(x1 + (y - y1) * (x2 - x1) / (y2 - y1), y)) return true;
    }
    return false;
}

// A line (clipped by the caller to the cell's columns, x1 <= x2) against a
// cell's tile mask: its point when it has no length; else samples stepped by
// 1, columns from the truncated start (the line's y carried by its slope) or,
// for a steep line, rows from the start as it is.
bool TileLineMeetsMask(const TileMapping& m, const TileCellBox& c, double x1, double y1, double x2, double y2)
{
    if (x1 == x2 && y1 == y2) return m.Point(x1, y1);
    if (std::fabs(x2 - x1) >= std::fabs(y2 - y1)) {
        const double first = std::trunc(std::max(c.left, x1));
        const int64_t n = TileSteps(first, std::trunc(std::min(c.right, x2)), c.right - c.left);
        const double slope = (y2 - y1) / (x2 - x1);
        double y = y1 + (first - x1) * slope;
        for (int64_t k = 0; k < n; ++k, y += slope)
            if (m.Point(first + static_cast<double>(k), y)) return true;
        return false;
    }
    if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
    const double first = std::max(c.top, y1);
    const int64_t n = TileSteps(first, std::min(c.bottom, y2), c.bottom - c.top);
    for (int64_t k = 0; k < n; ++k) {
        const double y = first + static_cast<double>(k);
        if (m.Point(x1 + (y - y1) * (x2 - x1) / (y2 - y1), y)) return true;
    }
    return false;
}

// The placed instance's own shape at a room sample: its local point (turned
// and divided as the two-sprite test does it) within its half-open box
// ranges, clipped to its image for a precise sprite, and its mask's pixel.
// Unturned, the local x is tested per column and, without a mask, the local
// y not at all.
struct TileInstanceSample {
    const CSprite* s;
    const uint8_t* mask;
    float x, y, ix, iy, c, sn, ox, oy, loX, hiX, loY, hiY;
    bool rotated;

    TileInstanceSample(const CInstance* inst, const CSprite* sprite)
        : s(sprite), mask(sprite->GetFrameMask(FrameOf(inst->image_index))), x(inst->x), y(inst->y),
          ix(1.0f / inst->image_xscale), iy(1.0f / inst->image_yscale), ox(float(sprite->xOrigin)),
          oy(float(sprite->yOrigin)), rotated(!(inst->image_angle >= -Math_Epsilon && inst->image_angle <= Math_Epsilon))
    {
        const float a = -inst->image_angle * 3.1415927f / 180.0f;
        c = std::cos(a), sn = std::sin(a);
        loX = sprite->bbox[0], hiX = sprite->bbox[2] + 1, loY = sprite->bbox[1], hiY = sprite->bbox[3] + 1;
        if (sprite->collisionKind == 1) {
            loX = std::max(loX, 0.0f), hiX = std::min(hiX, float(sprite->width));
            loY = std::max(loY, 0.0f), hiY = std::min(hiY, float(sprite->height));
        }
    }
    // The image index truncated (one beyond the int range is frame 0).
    static int32_t FrameOf(float index)
    {
        const float f = std::trunc(index);
        return std::fabs(f) < 2147483520.0f ? static_cast<int32_t>(f) : 0;
    }
    bool Column(double X) const
    {
        if (rotated) return true;
        const float lx = (float(X) - x) * ix + ox;
        return lx >= loX && lx < hiX;
    }
    bool Sample(double X, double Y) const
    {
        const float fx = float(X), fy = float(Y);
        float lx, ly;
        if (rotated) {
            lx = ((fy - y) * sn + (fx - x) * c) * ix + ox;
            ly = ((fy - y) * c - (fx - x) * sn) * iy + oy;
            if (!(lx >= loX && lx < hiX && ly >= loY && ly < hiY)) return false;
        } else {
            lx = (fx - x) * ix + ox;
            ly = (fy - y) * iy + oy;
            if (mask && !(ly >= loY && ly < hiY)) return false;
        }
        return !mask || s->PointInMask(static_cast<int32_t>(lx), static_cast<int32_t>(ly), mask);
    }
};

// Visits the non-empty cells of a range (columns outer, rows inner) until the
// visitor answers true.
template <typename Visit>
bool TileForEachShown(const TileMapView& v, int32_t c0, double cLast, int32_t r0, double rLast, Visit&& visit)
{
    for (int32_t col = c0; col <= cLast; ++col)
        for (int32_t row = r0; row <= rLast; ++row) {
            const uint32_t word = TileCellWord(v, col, row);
            const uint32_t shown = TileShown(v, word);
            if (shown != 0 && visit(TileCellOf(v, col, row), word, shown)) return true;
        }
    return false;
}

// ---- the box tests' walk ----

enum class TileShape { Rect, Ellipse, Line };

bool TileBoxTest(TileShape shape, float fx1, float fy1, float fx2, float fy2, int32_t id, bool precise,
                 const char* test)
{
    if (TileAnyNaN(fx1, fy1, fx2, fy2)) return false;
    TileMapView v;
    if (!TileMapOpenOrReport(id, v, test)) return false;
    double x1 = fx1, y1 = fy1, x2 = fx2, y2 = fy2;
    if (shape == TileShape::Line && x2 < x1) std::swap(x1, x2), std::swap(y1, y2);
    const double minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const double minY = std::min(y1, y2), maxY = std::max(y1, y2);
    int32_t c0, r0;
    double cLast, rLast;
    if (!TileCellRange(minX, maxX, v.ox, v.tw, v.columns, &c0, &cLast) ||
        !TileCellRange(minY, maxY, v.oy, v.th, v.rows, &r0, &rLast))
        return false;
    const bool usePrecise = precise && v.sprite->collisionKind == 1;
    const ProfilerScope profile(PROFILE_SECTION, usePrecise ? PROFILE_SECTION_PRECISE_COLLISION : -1);
    return TileForEachShown(v, c0, cLast, r0, rLast, [&](const TileCellBox& c, uint32_t word, uint32_t shown) {
        if (!usePrecise) {
            if (shape == TileShape::Rect) return true;
            return shape == TileShape::Ellipse ? TileEllipseMeetsCell(c, minX, minY, maxX, maxY)
                                               : TileLineMeetsCell(c, x1, y1, x2, y2);
        }
        if (c.right <= minX || c.left > maxX || c.bottom <= minY || c.top > maxY) return false;
        TileQuad q;
        int32_t imageRow, imageColumn;
        if (!TileQuadOf(v, shown, word, &q, &imageRow, &imageColumn)) return false;
        const TileMapping m(v, c, q);
        if (shape == TileShape::Rect) return TileAreaMeets(m, c, minX, minY, maxX, maxY, TileAnySample{});
        if (shape == TileShape::Ellipse)
            return TileAreaMeets(m, c, minX, minY, maxX, maxY, TileEllipseSample(minX, minY, maxX, maxY));
        double sx = x1, sy = y1, ey = y2;
        if (x1 != x2) {
            if (x1 < c.left) sx = c.left, sy = (c.left - x1) * (y2 - y1) / (x2 - x1) + y1;
            if (x2 > c.right) ey = (c.right - x2) * (y2 - sy) / (x2 - sx) + y2;
            // A cell wholly above or below the clipped piece is skipped.
            if (c.bottom <= sy && c.bottom <= ey) return false;
            if (c.top > sy && c.top > ey) return false;
        }
        return TileLineMeetsMask(m, c, sx, sy, std::min(c.right, x2), ey);
    });
}

} // namespace

void Tile_SourceQuad(TileQuad* q, int32_t row, int32_t column, int32_t width, int32_t height, uint32_t value)
{
    const float x0 = static_cast<float>(column) * width, y0 = static_cast<float>(row) * height;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    float px[4] = {x0, x0 + w, x0 + w, x0}, py[4] = {y0, y0, y0 + h, y0 + h};
    if (value & (TILE_MIRROR | TILE_FLIP | TILE_ROTATE)) {
        if (value & TILE_MIRROR) {
            std::swap(px[0], px[1]), std::swap(py[0], py[1]);
            std::swap(px[3], px[2]), std::swap(py[3], py[2]);
        }
        if (value & TILE_FLIP) {
            std::swap(px[0], px[3]), std::swap(py[0], py[3]);
            std::swap(px[1], px[2]), std::swap(py[1], py[2]);
        }
    }
    // Bit 30 (a quarter turn) shows corner (k - 1) mod 4 at corner k; bit 31 means nothing.
    const uint32_t n = (value & TILE_ROTATE) ? 1 : 0;
    for (int k = 0; k < 4; ++k) {
        const int from = (k - static_cast<int>(n) + 4) & 3;
        q->x[k] = px[from];
        q->y[k] = py[from];
    }
}

bool Tilemap_PointPlace(float x, float y, int32_t id)
{
    if (std::isnan(x) || std::isnan(y)) return false;
    TileMapView v;
    if (!TileMapOpenOrReport(id, v, "Tilemap_PointPlace")) return false;
    const double cf = (x - v.ox) / v.tw, rf = (y - v.oy) / v.th;
    if (!(cf >= 0.0 && rf >= 0.0 && cf < v.columns && rf < v.rows)) return false;
    const auto column = static_cast<int32_t>(cf), row = static_cast<int32_t>(rf);
    const uint32_t word = TileCellWord(v, column, row);
    const uint32_t shown = TileShown(v, word);
    if (shown == 0) return false;
    if (v.sprite->collisionKind != 1) return true;
    TileQuad q;
    int32_t imageRow, imageColumn;
    if (!TileQuadOf(v, shown, word, &q, &imageRow, &imageColumn)) return false;
    const double fx = (x - (static_cast<double>(column) * v.tw + v.ox)) / v.tw;
    const double fy = (y - (static_cast<double>(row) * v.th + v.oy)) / v.th;
    return TileMaskBit(v, q, imageRow, imageColumn, fx, fy, true);
}

bool Tilemap_CollisionRect(float x1, float y1, float x2, float y2, int32_t id, bool precise)
{
    return TileBoxTest(TileShape::Rect, x1, y1, x2, y2, id, precise, "Tilemap_CollisionRect");
}

bool Tilemap_CollisionEllipse(float x1, float y1, float x2, float y2, int32_t id, bool precise)
{
    return TileBoxTest(TileShape::Ellipse, x1, y1, x2, y2, id, precise, "Tilemap_CollisionRect");
}

bool Tilemap_CollisionLine(float x1, float y1, float x2, float y2, int32_t id, bool precise)
{
    return TileBoxTest(TileShape::Line, x1, y1, x2, y2, id, precise, "Tilemap_CollisionLine");
}

bool Tilemap_InstancePlace(CInstance* inst, float x, float y, int32_t id, bool precise)
{
    if (!inst || !std::isfinite(x) || !std::isfinite(y)) return false;
    const float savedX = inst->x, savedY = inst->y;
    const float savedBox[4] = {inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom};
    const uint32_t savedDirty = inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY;
    struct Restore {
        CInstance* inst;
        float x, y;
        const float* box;
        uint32_t dirty;
        ~Restore()
        {
            inst->x = x;
            inst->y = y;
            inst->bbox_left = box[0];
            inst->bbox_top = box[1];
            inst->bbox_right = box[2];
            inst->bbox_bottom = box[3];
            inst->instanceFlags = (inst->instanceFlags & ~INSTANCE_FLAG_BBOX_DIRTY) | dirty;
        }
    };
    TileMapStart start;
    TileMapView v;
    {
        // The error below may leave by an exception: the instance is put back first.
        const Restore restore{inst, savedX, savedY, savedBox, savedDirty};
        inst->x = x;
        inst->y = y;
        inst->ComputeBoundingBox(false);
        const CSprite* own = Sprite_FromIndex(inst->mask_index >= 0 ? inst->mask_index : inst->sprite_index);
        if (!TileSpriteHasMasks(own)) return false;
        start = TileMapOpen(id, v);
        if (start == TileMapStart::Ok) {
            const double bl = inst->bbox_left, bt = inst->bbox_top, br = inst->bbox_right, bb = inst->bbox_bottom;
            const double mapRight = v.ox + static_cast<double>(v.columns) * v.tw;
            const double mapBottom = v.oy + static_cast<double>(v.rows) * v.th;
            int32_t c0, r0;
            double cLast, rLast;
            if (!TileCellRange(std::max(bl, v.ox), std::min(br, mapRight), v.ox, v.tw, v.columns, &c0, &cLast) ||
                !TileCellRange(std::max(bt, v.oy), std::min(bb, mapBottom), v.oy, v.th, v.rows, &r0, &rLast))
                return false;
            const bool usePrecise = precise && (v.sprite->collisionKind == 1 || own->collisionKind == 1);
            const ProfilerScope profile(PROFILE_SECTION, usePrecise ? PROFILE_SECTION_PRECISE_COLLISION : -1);
            return TileForEachShown(v, c0, cLast, r0, rLast, [&](const TileCellBox& c, uint32_t word, uint32_t shown) {
                if (usePrecise) {
                    TileQuad q;
                    int32_t imageRow, imageColumn;
                    return TileQuadOf(v, shown, word, &q, &imageRow, &imageColumn) &&
                           TileAreaMeets(TileMapping(v, c, q), c, bl, bt, br, bb, TileInstanceSample(inst, own));
                }
                const double l = std::floor(std::max(bl, c.left) + 0.49999);
                const double r = std::floor(std::min(br, c.right) + 0.5);
                const double t = std::floor(std::max(bt, c.top) + 0.49999);
                const double b = std::floor(std::min(bb, c.bottom) + 0.5);
                return l != r && t != b;
            });
        }
    }
    if (start == TileMapStart::NoTileset)
        Runtime_ReportError("Tilemap_InstancePlace() - could not find tileset for this map");
    return false;
}

bool Tilemap_Collides(const TilemapShape& s, int32_t id)
{
    switch (s.kind) {
    case TILEMAP_SHAPE_POINT: return Tilemap_PointPlace(s.x1, s.y1, id);
    case TILEMAP_SHAPE_RECTANGLE: return Tilemap_CollisionRect(s.x1, s.y1, s.x2, s.y2, id, s.precise);
    case TILEMAP_SHAPE_ELLIPSE: return Tilemap_CollisionEllipse(s.x1, s.y1, s.x2, s.y2, id, s.precise);
    case TILEMAP_SHAPE_LINE: return Tilemap_CollisionLine(s.x1, s.y1, s.x2, s.y2, id, s.precise);
    case TILEMAP_SHAPE_INSTANCE: return Tilemap_InstancePlace(s.instance, s.x1, s.y1, id, s.precise);
    default: return false;
    }
}
