// Tilemap collision tests: the tile quad of every orientation, the precise
// and box tests of rectangles, ellipses, lines and instances against a
// brute-force oracle that draws every tile pixel into the room (mirrored,
// flipped and turned independently of the quad), the point test's edges,
// and the refusals: missing pieces, indices past the tile set, tiles of no
// size, NaN and infinite coordinates.
#include "layer_builtin_fixture.h"
#include "tile_orientation_oracle.h"

#include <cmath>
#include <limits>
#include <random>

#include "world/instance.h"
#include "world/sprites.h"
#include "world/sprite_fixture.h"
#include "world/tilemap_collision.h"

using namespace layertest;

namespace
{

constexpr int32_t kSet = 1, kMaskSprite = 5, kInstSprite = 6;
constexpr int32_t kTile = 4, kCols = 6, kRows = 5;
// Tile-major animation table: tile 1 shows images 1, 2; tile 2 shows 2 then
// nothing; tile 3 shows 3; tile 4 an image far below the tile set image.
const uint32_t kFrames[] = {0, 0, 1, 2, 2, 0, 3, 3, 0xFFFFFFF0u, 0xFFFFFFF0u};

class TilemapCollisionTest : public LayerBuiltinTest
{
  protected:
    void SetUp() override
    {
        LayerBuiltinTest::SetUp();
        auto* set = new CBackground();
        set->tileWidth = set->tileHeight = kTile;
        set->tileCount = 5;
        set->framesPerTile = 2;
        set->tileTable = reinterpret_cast<const uint8_t*>(kFrames);
        set->collisionSprite = kMaskSprite;
        Background_Set(kSet, set, "ts_masks");
        MaskPattern(1);
        middle->x = 3.25f;
        middle->y = -1.5f;
        Outcome o = Call("layer_tilemap_create", {std::string("Middle"), 5.0, 8.0, double(kSet), double(kCols),
                                                  double(kRows)});
        id = o.RefIndex();
        map = static_cast<CTilemapElement*>(CLayerManager::GetElementFromID(room, id));
        ASSERT_NE(map, nullptr);
    }
    void TearDown() override
    {
        Sprite_FreeAll();
        LayerBuiltinTest::TearDown();
    }
    // The tile set image: four 4 x 4 images side by side, image 0 empty.
    void MaskPattern(uint32_t seed)
    {
        std::mt19937 rng(seed);
        TestSprite_Define(kMaskSprite, 4 * kTile, kTile, 0, 0, 1);
        std::vector<uint8_t> bits(2 * kTile, 0);
        for (int y = 0; y < kTile; ++y)
            for (int x = kTile; x < 4 * kTile; ++x)
                if (rng() % 2) bits[size_t(y) * 2 + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
        image = bits;
        TestSprite_SetCollision(kMaskSprite, 1, bits.data());
    }
    bool ImageBit(int x, int y) const { return (image[size_t(y) * 2 + size_t(x >> 3)] >> (7 - (x & 7))) & 1; }

    double OriginX() const { return double(map->x) + middle->x; }
    double OriginY() const { return double(map->y) + middle->y; }
    uint32_t Word(int c, int r) const { return map->cells[r * kCols + c] & map->mask & g_TileGlobalMask; }
    // The image a cell shows, 0 for none (indices past the set are empty).
    uint32_t OracleImage(int c, int r) const
    {
        const uint32_t index = Word(c, r) & TILE_INDEX_MASK;
        if (index == 0 || index >= 5) return 0;
        const int f = int(std::fmod(std::fmod(std::trunc(double(map->frame)), 2.0) + 2.0, 2.0));
        return kFrames[index * 2 + uint32_t(f)];
    }
    // Pixel (i, j) of a cell as shown: turned, then flipped and mirrored back to the image.
    bool OracleSolid(int c, int r, int i, int j) const
    {
        const uint32_t img = OracleImage(c, r);
        if (img == 0 || img >= 4) return false; // no mask outside the image
        int32_t a, b;
        TileOracle_ImagePixel(Word(c, r), kTile, i, j, &a, &b);
        return ImageBit(int(img) * kTile + a, b);
    }
    // Every cell word random: indices 0 to 6, any orientation, bits 19 to 27 as noise.
    void RandomCells(std::mt19937& rng)
    {
        for (int k = 0; k < kCols * kRows; ++k)
            map->cells[k] = uint32_t(rng() % 7) | (uint32_t(rng()) & 0xF0000000u) | (uint32_t(rng()) & 0x0FF80000u);
        map->frame = float(int(rng() % 5) - 1);
    }
    template <typename Fn>
    bool AnySolidPixel(Fn&& meets) const
    {
        for (int c = 0; c < kCols; ++c)
            for (int r = 0; r < kRows; ++r)
                for (int i = 0; i < kTile; ++i)
                    for (int j = 0; j < kTile; ++j) {
                        const double x = OriginX() + c * kTile + i, y = OriginY() + r * kTile + j;
                        if (OracleSolid(c, r, i, j) && meets(x, y)) return true;
                    }
        return false;
    }
    // The room's pixel centres (k + 0.5) of a shape's box clipped to each
    // shown cell, from floor(lo) + 0.5 while below ceil(hi), that fall inside
    // the cell (a cell the box does not reach is left out): whether one that
    // `keep` accepts lands on a solid pixel of the tile as shown.
    template <typename Fn>
    bool AnySampleOnASolidPixel(double l, double t, double r, double b, Fn&& keep) const
    {
        for (int c = 0; c < kCols; ++c)
            for (int rr = 0; rr < kRows; ++rr) {
                if (OracleImage(c, rr) == 0) continue;
                const double cl = OriginX() + c * kTile, ct = OriginY() + rr * kTile;
                // The box tests first rule out a cell the shape's box does not reach.
                if (cl + kTile <= l || cl > r || ct + kTile <= t || ct > b) continue;
                const double lo = std::max(l, cl), hi = std::min(r, cl + kTile);
                const double top = std::max(t, ct), bottom = std::min(b, ct + kTile);
                for (double X = std::floor(lo) + 0.5; X < std::ceil(hi); X += 1)
                    for (double Y = std::floor(top) + 0.5; Y < std::ceil(bottom); Y += 1) {
                        const double fx = X - cl, fy = Y - ct;
                        if (fx < 0 || fx >= kTile || fy < 0 || fy >= kTile) continue;
                        if (keep(X, Y) && OracleSolid(c, rr, int(fx), int(fy))) return true;
                    }
            }
        return false;
    }
    template <typename Fn>
    bool AnyFullCell(Fn&& meets) const
    {
        for (int c = 0; c < kCols; ++c)
            for (int r = 0; r < kRows; ++r)
                if (OracleImage(c, r) != 0 &&
                    meets(OriginX() + c * kTile, OriginY() + r * kTile, OriginX() + (c + 1) * kTile,
                          OriginY() + (r + 1) * kTile))
                    return true;
        return false;
    }

    int32_t id = -1;
    CTilemapElement* map = nullptr;
    std::vector<uint8_t> image;
};

bool OracleInEllipse(double x, double y, double x1, double y1, double x2, double y2)
{
    const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

} // namespace

TEST(TileQuad, CornersFollowMirrorFlipAndTurns)
{
    // Image cell (row 1, column 2) of 4 x 4 tiles: left-top (8, 4), right-bottom (12, 8).
    struct Row {
        uint32_t word;
        float x[4], y[4];
    } rows[] = {
        {0x5, {8, 12, 12, 8}, {4, 4, 8, 8}},
        {TILE_MIRROR, {12, 8, 8, 12}, {4, 4, 8, 8}},
        {TILE_FLIP, {8, 12, 12, 8}, {8, 8, 4, 4}},
        {TILE_MIRROR | TILE_FLIP, {12, 8, 8, 12}, {8, 8, 4, 4}},
        {0x40000000u, {8, 8, 12, 12}, {8, 4, 4, 8}},  // one turn: left-bottom shows at the left-top
        {0x80000000u, {8, 12, 12, 8}, {4, 4, 8, 8}},  // bit 31 alone turns nothing
        {0xC0000000u, {8, 8, 12, 12}, {8, 4, 4, 8}},  // with bit 30: one turn
        {TILE_MIRROR | 0x40000000u, {12, 12, 8, 8}, {8, 4, 4, 8}},
    };
    for (const Row& row : rows) {
        TileQuad q;
        Tile_SourceQuad(&q, 1, 2, 4, 4, row.word);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(q.x[k], row.x[k]) << std::hex << row.word << " corner " << k;
            EXPECT_EQ(q.y[k], row.y[k]) << std::hex << row.word << " corner " << k;
        }
    }
}

TEST_F(TilemapCollisionTest, ShapesAgreeWithThePixelOracleInEveryOrientation)
{
    // An origin whose pixel centres never fall on a tile pixel's edge.
    middle->y = -1.25f;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> px(OriginX() - 6, OriginX() + kCols * kTile + 6);
    std::uniform_real_distribution<double> py(OriginY() - 6, OriginY() + kRows * kTile + 6);
    std::uniform_real_distribution<double> size(0.2, 9);
    map->mask = 0xFFFFFFFFu;
    g_TileGlobalMask = 0xFFFFFFFFu; // bit 31 kept, to show it turns nothing
    int hits[4] = {}, misses[4] = {};
    for (int n = 0; n < 1500; ++n) {
        if (n % 50 == 0) RandomCells(rng);
        const bool precise = n % 2 == 0;
        const auto x1 = float(px(rng)), y1 = float(py(rng));
        const auto x2 = float(x1 + size(rng)), y2 = float(y1 + size(rng));
        const double l = x1, t = y1, r = x2, b = y2;
        // Rectangle: precise, the room's pixel centres of the rectangle's
        // pixel span on the tiles' pixels.
        bool want = precise ? AnySampleOnASolidPixel(l, t, r, b, [](double, double) { return true; })
                            : AnyFullCell([&](double cl, double ct, double cr, double cb) {
                                  return cl <= r && cr > l && ct <= b && cb > t;
                              });
        bool got = Tilemap_CollisionRect(x2, y1, x1, y2, id, precise); // corners in any order
        ASSERT_EQ(got, want) << "rect " << n;
        (got ? hits : misses)[precise]++;
        // Ellipse: those samples inside the ellipse; without precise, a whole
        // pixel of the cell and the ellipse's box inside the ellipse.
        want = precise ? AnySampleOnASolidPixel(l, t, r, b,
                                                [&](double X, double Y) { return OracleInEllipse(X, Y, l, t, r, b); })
                       : AnyFullCell([&](double cl, double ct, double cr, double cb) {
                             if (!(cl <= r && cr > l && ct <= b && cb > t)) return false;
                             for (double x = std::ceil(std::max(cl, l)); x <= std::min(cr, r); ++x)
                                 for (double y = std::ceil(std::max(ct, t)); y <= std::min(cb, b); ++y)
                                     if (OracleInEllipse(x, y, l, t, r, b)) return true;
                             return false;
                         });
        got = Tilemap_CollisionEllipse(x1, y1, x2, y2, id, precise);
        ASSERT_EQ(got, want) << "ellipse " << n;
        (got ? hits : misses)[2 + precise]++;
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_GT(hits[k], 40) << k;
        EXPECT_GT(misses[k], 40) << k;
    }
}

// Lines step by one along their longer axis: with the tile's mask from the
// truncated first column (or, steep, from the first row as it is), a far
// edge's sample pulled back onto the last pixel; without it, a hit at the
// first step inside the cell.
TEST_F(TilemapCollisionTest, LinesStepAlongTheirLongerAxis)
{
    // One cell (column 2, row 1) showing image 3, whose pixels (1, 2) and (1, 3) alone are solid.
    std::vector<uint8_t> bits(2 * kTile, 0);
    bits[2 * 2 + 1] = 0x80 >> 5;       // x 13 (image 3's column 1), row 2
    bits[3 * 2 + 1] = 0x80 >> 5;       // row 3
    TestSprite_SetCollision(kMaskSprite, 1, bits.data());
    std::fill(map->cells, map->cells + kCols * kRows, 0u);
    map->cells[1 * kCols + 2] = 3;
    const double cl = OriginX() + 2 * kTile, ct = OriginY() + kTile; // 16.25, 10.5
    struct Row {
        const char* what;
        double x1, y1, x2, y2;
        bool precise, hit;
    } rows[] = {
        {"across row 2: columns 16 to 20, column 18 on pixel 1", cl - 5, ct + 2.5, cl + 10, ct + 2.5, true, true},
        {"across row 1: nothing solid", cl - 5, ct + 1.5, cl + 10, ct + 1.5, true, false},
        {"down column 1: rows from the cell's top", cl + 1.5, ct - 3, cl + 1.5, ct + 7, true, true},
        {"down column 0", cl + 0.5, ct - 3, cl + 0.5, ct + 7, true, false},
        {"a point on pixel (1, 2)", cl + 1.5, ct + 2.5, cl + 1.5, ct + 2.5, true, true},
        {"a point on pixel (0, 2)", cl + 0.5, ct + 2.5, cl + 0.5, ct + 2.5, true, false},
        {"ending inside the cell before its first whole column", cl - 10, ct + 1, cl + 0.5, ct + 1, false, false},
        {"ending on the cell's first whole column", cl - 10, ct + 1, cl + 1, ct + 1, false, true},
        {"a point at the cell's left-top corner", cl, ct, cl, ct, false, true},
        {"steep, above the cell", cl + 1, ct - 9, cl + 1.2, ct - 1, false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Tilemap_CollisionLine(float(row.x1), float(row.y1), float(row.x2), float(row.y2), id, row.precise),
                  row.hit)
            << row.what;
        EXPECT_EQ(Tilemap_CollisionLine(float(row.x2), float(row.y2), float(row.x1), float(row.y1), id, row.precise),
                  row.hit)
            << row.what << " (reversed)";
    }
}

TEST_F(TilemapCollisionTest, PlacedInstancesAgreeWithTheOracleAndAreLeftAsTheyWere)
{
    middle->y = -1.25f;
    std::mt19937 rng(11);
    TestSprite_Define(kInstSprite, 5, 3, 2, 1, 1);
    const uint8_t bits[] = {0xA8, 0x70, 0xD8}; // rows of 5 pixels
    TestSprite_SetCollision(kInstSprite, 1, bits);
    const CSprite* own = Sprite_FromIndex(kInstSprite);
    CInstance* inst = Instance_Create(0, 0, -1);
    inst->sprite_index = kInstSprite;
    std::uniform_real_distribution<double> px(OriginX() - 6, OriginX() + kCols * kTile + 6);
    std::uniform_real_distribution<double> py(OriginY() - 6, OriginY() + kRows * kTile + 6);
    map->mask = 0xFFFFFFFFu;
    g_TileGlobalMask = 0xFFFFFFFFu;
    int hits = 0, misses = 0;
    for (int n = 0; n < 800; ++n) {
        if (n % 40 == 0) RandomCells(rng);
        inst->image_xscale = n % 3 ? 1.0f : -1.5f;
        inst->image_angle = n % 4 ? 0.0f : float(rng() % 360);
        inst->SetPosition(float(px(rng)), float(py(rng)));
        const auto tx = float(px(rng)), ty = float(py(rng));
        // The oracle places the instance itself, then puts it back: each
        // sample of its box's pixel span must lie in its frame (turned and
        // divided by the scale about its origin) on a solid pixel of its own.
        const float hx = inst->x, hy = inst->y;
        inst->x = tx, inst->y = ty;
        inst->ComputeBoundingBox(false);
        const float a = -inst->image_angle * 3.1415927f / 180.0f, c = std::cos(a), sn = std::sin(a);
        const bool turned = inst->image_angle != 0;
        const float ix = 1.0f / inst->image_xscale, iy = 1.0f / inst->image_yscale;
        const bool want = AnySampleOnASolidPixel(inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom,
                                                 [&](double X, double Y) {
            const float dx = float(X) - tx, dy = float(Y) - ty;
            const float lx = (turned ? dy * sn + dx * c : dx) * ix + 2, ly = (turned ? dy * c - dx * sn : dy) * iy + 1;
            if (!(lx >= 0 && lx < 5 && ly >= 0 && ly < 3)) return false;
            return own->PointInMask(int32_t(lx), int32_t(ly), own->GetFrameMask(0));
        });
        inst->x = hx, inst->y = hy;
        inst->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
        inst->ComputeBoundingBox(false);
        const float box[4] = {inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom};
        if (n % 2) inst->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY; // a stale box stays stale
        const uint32_t flags = inst->instanceFlags;

        const bool got = Tilemap_InstancePlace(inst, tx, ty, id, true);
        ASSERT_EQ(got, want) << n;
        (got ? hits : misses)++;
        EXPECT_EQ(inst->x, hx);
        EXPECT_EQ(inst->y, hy);
        EXPECT_EQ(inst->instanceFlags, flags);
        const float after[4] = {inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(after[k], box[k]) << n;
    }
    EXPECT_GT(hits, 40);
    EXPECT_GT(misses, 40);
}

TEST_F(TilemapCollisionTest, BoxPlacementNeedsAWholePixelOfOverlap)
{
    // One solid cell (column 2, row 1) with its top on a whole pixel; a 5 x 3
    // rectangle instance, origin (2, 1).
    middle->y = -2.0f;
    TestSprite_Define(kInstSprite, 5, 3, 2, 1, 1);
    const uint8_t solid[] = {0xF8, 0xF8, 0xF8};
    TestSprite_SetCollision(kInstSprite, 0, solid);
    map->cells[1 * kCols + 2] = 3;
    CInstance* inst = Instance_Create(0, 0, -1);
    inst->sprite_index = kInstSprite;
    const double cellLeft = OriginX() + 2 * kTile, cellTop = OriginY() + kTile;
    struct Row {
        const char* what;
        double x, y;
        bool hit;
    } rows[] = {
        {"box right on the cell's left edge", cellLeft - 3, cellTop + 1, false},
        {"one pixel inside from the left", cellLeft - 2, cellTop + 1, true},
        {"box left on the cell's right edge", cellLeft + kTile + 2, cellTop + 1, false},
        {"bottom on the cell's top", cellLeft + 1, cellTop - 2, false},
        {"left of the whole map", OriginX() - 20, cellTop, false},
        {"inside", cellLeft + 2, cellTop + 2, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Tilemap_InstancePlace(inst, float(row.x), float(row.y), id, false), row.hit) << row.what;
}

TEST_F(TilemapCollisionTest, PointEdgesFramesAndMirroredCorners)
{
    Sprite_FromIndex(kMaskSprite)->collisionKind = 0; // any non-empty cell
    for (int r = 0; r < kRows; ++r) map->cells[r * kCols] = map->cells[r * kCols + kCols - 1] = 1;
    const double right = OriginX() + kCols * kTile;
    EXPECT_TRUE(Tilemap_PointPlace(float(OriginX()), float(OriginY() + 1), id));  // left edge
    EXPECT_FALSE(Tilemap_PointPlace(float(right), float(OriginY() + 1), id));     // right edge: column = columns
    EXPECT_TRUE(Tilemap_PointPlace(float(right - 0.25), float(OriginY() + 1), id));
    EXPECT_FALSE(Tilemap_PointPlace(float(OriginX() - 0.25), float(OriginY() + 1), id));
    // Tile 2 shows nothing at frame 1, image 2 at frame 0 (and at frame -1: a positive modulo).
    map->cells[0] = 2;
    map->frame = 1;
    EXPECT_FALSE(Tilemap_PointPlace(float(OriginX() + 1), float(OriginY() + 1), id));
    map->frame = -1;
    EXPECT_FALSE(Tilemap_PointPlace(float(OriginX() + 1), float(OriginY() + 1), id));
    map->frame = 2;
    EXPECT_TRUE(Tilemap_PointPlace(float(OriginX() + 1), float(OriginY() + 1), id));

    // Mirrored, a point at the cell's left-top corner reads the tile's right-top pixel.
    Sprite_FromIndex(kMaskSprite)->collisionKind = 1;
    map->frame = 0;
    std::vector<uint8_t> bits(2 * kTile, 0);
    bits[0] = 0x01; // image 1's right-top pixel (x 7) only
    TestSprite_SetCollision(kMaskSprite, 1, bits.data());
    map->cells[0] = 1;
    EXPECT_FALSE(Tilemap_PointPlace(float(OriginX()), float(OriginY()), id));
    map->cells[0] = 1 | TILE_MIRROR;
    EXPECT_TRUE(Tilemap_PointPlace(float(OriginX()), float(OriginY()), id));
}

TEST_F(TilemapCollisionTest, RefusalsAndMissingPieces)
{
    std::fill(map->cells, map->cells + kCols * kRows, 1u);
    Sprite_FromIndex(kMaskSprite)->collisionKind = 0;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float cx = float(OriginX() + 5), cy = float(OriginY() + 5);
    EXPECT_TRUE(Tilemap_CollisionRect(cx, cy, cx + 1, cy + 1, id, false));
    // A rectangle that ends exactly on a cell edge still touches that cell.
    map->cells[0] = 0;
    map->cells[kCols] = 0;
    EXPECT_TRUE(Tilemap_CollisionRect(float(OriginX()), float(OriginY()), float(OriginX() + kTile),
                                      float(OriginY() + 1), id, false));
    // NaN or infinite coordinates meet nothing and convert nothing.
    EXPECT_FALSE(Tilemap_CollisionRect(nan, cy, cx, cy, id, false));
    EXPECT_TRUE(Tilemap_CollisionRect(-inf, -inf, inf, inf, id, false));
    EXPECT_FALSE(Tilemap_CollisionLine(cx, nan, cx, cy, id, true));
    EXPECT_FALSE(Tilemap_CollisionEllipse(cx, cy, nan, cy, id, false));
    // An ellipse of no height or width has no inside: a division by 0 matches nothing.
    // (On whole pixels, where the flat ellipse's axis would lie.)
    const float ix = std::round(cx), iy = std::round(cy);
    EXPECT_TRUE(Tilemap_CollisionEllipse(ix - 2, iy - 2, ix + 2, iy + 2, id, false));
    EXPECT_FALSE(Tilemap_CollisionEllipse(ix - 2, iy, ix + 2, iy, id, false));
    EXPECT_FALSE(Tilemap_CollisionEllipse(ix, iy - 2, ix, iy + 2, id, false));
    EXPECT_FALSE(Tilemap_PointPlace(nan, cy, id));
    EXPECT_FALSE(Tilemap_PointPlace(inf, cy, id));
    TestSprite_Define(kInstSprite, 5, 3, 2, 1, 1);
    CInstance* inst = Instance_Create(0, 0, -1);
    inst->sprite_index = kInstSprite;
    // Collision goes through masks: an instance sprite without any meets no
    // tile, and is put back as it was.
    inst->SetPosition(1, 2);
    EXPECT_FALSE(Tilemap_InstancePlace(inst, cx, cy, id, false));
    EXPECT_EQ(inst->x, 1.0f);
    const uint8_t solid[] = {0xF8, 0xF8, 0xF8};
    TestSprite_SetCollision(kInstSprite, 0, solid);
    EXPECT_FALSE(Tilemap_InstancePlace(inst, nan, cy, id, false));
    EXPECT_FALSE(Tilemap_InstancePlace(inst, cx, inf, id, true));
    EXPECT_TRUE(Tilemap_InstancePlace(inst, cx, cy, id, false));
    // An index past the tile set is an empty tile, whatever the scripts wrote.
    std::fill(map->cells, map->cells + kCols * kRows, 0x7FFFFu);
    EXPECT_FALSE(Tilemap_CollisionRect(-inf, -inf, inf, inf, id, false));
    EXPECT_FALSE(Tilemap_InstancePlace(inst, cx, cy, id, false));
    std::fill(map->cells, map->cells + kCols * kRows, 1u);
    // Tiles of no size meet nothing.
    Background_Get(kSet)->tileWidth = 0;
    EXPECT_FALSE(Tilemap_PointPlace(cx, cy, id));
    EXPECT_FALSE(Tilemap_CollisionRect(cx, cy, cx + 1, cy + 1, id, false));
    EXPECT_FALSE(Tilemap_InstancePlace(inst, cx, cy, id, false));
    Background_Get(kSet)->tileWidth = kTile;
    // No mask sprite, a mask sprite without masks, no such element, another
    // kind: false without a word.
    Background_Get(kSet)->collisionSprite = 99;
    EXPECT_FALSE(Tilemap_PointPlace(cx, cy, id));
    Background_Get(kSet)->collisionSprite = kInstSprite;
    TestSprite_SetCollision(kInstSprite, 0, nullptr);
    EXPECT_FALSE(Tilemap_PointPlace(cx, cy, id));
    EXPECT_FALSE(Tilemap_CollisionRect(-inf, -inf, inf, inf, id, false));
    EXPECT_FALSE(Tilemap_CollisionEllipse(cx, cy, cx + 8, cy + 8, id, false));
    EXPECT_FALSE(Tilemap_CollisionLine(cx, cy, cx + 8, cy + 8, id, false));
    TestSprite_SetCollision(kInstSprite, 0, solid);
    Background_Get(kSet)->collisionSprite = kMaskSprite;
    EXPECT_FALSE(Tilemap_PointPlace(cx, cy, 987654));
    const double sprite = Call("layer_sprite_create", {std::string("Middle"), 0.0, 0.0, 0.0}).Number();
    EXPECT_FALSE(Tilemap_CollisionRect(cx, cy, cx + 1, cy + 1, int32_t(sprite), false));
    // A missing tile set is the test's script error; the instance is put back first.
    map->tileset = 1234;
    const char* texts[] = {"Tilemap_PointPlace() - could not find tileset for this map",
                           "Tilemap_CollisionRect() - could not find tileset for this map",
                           "Tilemap_CollisionRect() - could not find tileset for this map",
                           "Tilemap_CollisionLine() - could not find tileset for this map",
                           "Tilemap_InstancePlace() - could not find tileset for this map"};
    for (int kind = TILEMAP_SHAPE_POINT; kind <= TILEMAP_SHAPE_INSTANCE; ++kind) {
        inst->SetPosition(1, 2);
        inst->ComputeBoundingBox(false);
        const float left = inst->bbox_left;
        std::string error;
        try {
            Tilemap_Collides(TilemapShape{kind, cx, cy, cx + 1, cy + 1, inst, false}, id);
        } catch (const VVHVLException& e) {
            error = e.Message();
        }
        EXPECT_NE(error.find(texts[kind]), std::string::npos) << kind << ": " << error;
        EXPECT_EQ(inst->x, 1.0f);
        EXPECT_EQ(inst->bbox_left, left);
    }
}
