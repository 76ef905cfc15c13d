// The sprite record's masks and precise tests against a slow reference
// sampler written from the definitions: pixel centres and half-open local
// ranges by default, integer samples in the compatibility mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/operators.h"
#include "world/sprites.h"

namespace {

constexpr float kPi = 3.1415927f;

// A sprite with a random box inside its frame and random mask bits (or none).
std::unique_ptr<CSprite> RandomSprite(std::mt19937& rng, bool masked)
{
    auto I = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto s = std::make_unique<CSprite>();
    s->width = I(1, 24), s->height = I(1, 24), s->frameCount = I(1, 3);
    s->xOrigin = I(-4, s->width + 4), s->yOrigin = I(-4, s->height + 4);
    const int l = I(0, s->width / 3), t = I(0, s->height / 3);
    s->bbox[0] = float(l), s->bbox[2] = float(I(std::max(l, s->width * 2 / 3), s->width - 1));
    s->bbox[1] = float(t), s->bbox[3] = float(I(std::max(t, s->height * 2 / 3), s->height - 1));
    if (masked) {
        std::vector<uint32_t> pixels(size_t(s->width * s->height) * size_t(s->frameCount));
        for (auto& p : pixels) p = I(0, 2) ? 0xFF000000u : 0;
        std::vector<const uint32_t*> frames;
        for (int f = 0; f < s->frameCount; ++f) frames.push_back(pixels.data() + size_t(f) * s->width * s->height);
        s->BuildMasksFromPixels(frames.data(), true, 0, 0);
    }
    return s;
}

// The pixel test of the definitions: inside the box, bit of the mask set.
bool RefPixel(const CSprite& s, int32_t frame, float lx, float ly)
{
    const uint8_t* mask = s.GetFrameMask(frame);
    if (!mask) return true;
    const int32_t px = int32_t(lx), py = int32_t(ly);
    if (!(float(px) >= s.bbox[0] && float(px) <= s.bbox[2] && float(py) >= s.bbox[1] && float(py) <= s.bbox[3]))
        return false;
    const int32_t rowBytes = (int32_t(s.bbox[2] - s.bbox[0] + 1) + 7) / 8;
    const int32_t d = px - int32_t(s.bbox[0]);
    return (mask[(py - int32_t(s.bbox[1])) * rowBytes + d / 8] >> (7 - d % 8)) & 1;
}

// The local point of a room sample (multiplications by 1 / scale).
void RefLocal(const CSprite& s, const SpritePose& p, bool rotated, float X, float Y, float* lx, float* ly)
{
    const float dx = X - p.x, dy = Y - p.y;
    if (!rotated) {
        *lx = dx * (1.0f / p.xscale) + float(s.xOrigin);
        *ly = dy * (1.0f / p.yscale) + float(s.yOrigin);
        return;
    }
    const float a = -p.angle * kPi / 180.0f, sn = std::sin(a), c = std::cos(a);
    *lx = (dy * sn + dx * c) * (1.0f / p.xscale) + float(s.xOrigin);
    *ly = (dy * c - dx * sn) * (1.0f / p.yscale) + float(s.yOrigin);
}

bool RefRotated(float angle) { return angle < -Math_Epsilon || angle > Math_Epsilon; }

bool RefDefault(const CSprite& s1, const SpritePose& p1, const CSprite& s2, const SpritePose& p2)
{
    if (p1.xscale == 0 || p1.yscale == 0 || p2.xscale == 0 || p2.yscale == 0) return false;
    const float l = std::max(p1.box.left, p2.box.left), r = std::min(p1.box.right, p2.box.right);
    const float t = std::max(p1.box.top, p2.box.top), b = std::min(p1.box.bottom, p2.box.bottom);
    for (float X = std::floor(l) + 0.5f; X < std::ceil(r); X += 1)
        for (float Y = std::floor(t) + 0.5f; Y < std::ceil(b); Y += 1) {
            bool all = true;
            for (int k = 0; k < 2 && all; ++k) {
                const CSprite& s = k ? s2 : s1;
                const SpritePose& p = k ? p2 : p1;
                float lx, ly;
                RefLocal(s, p, RefRotated(p.angle), X, Y, &lx, &ly);
                all = lx >= s.bbox[0] && lx < s.bbox[2] + 1 && ly >= s.bbox[1] && ly < s.bbox[3] + 1 &&
                      RefPixel(s, p.frame, lx, ly);
            }
            if (all) return true;
        }
    return false;
}

bool RefCompat(const CSprite& s1, const SpritePose& p1, const CSprite& s2, const SpritePose& p2)
{
    if (p1.xscale == 0 || p1.yscale == 0 || p2.xscale == 0 || p2.yscale == 0) return false;
    const int i0 = int(std::max(p1.box.left, p2.box.left)), i1 = int(std::min(p1.box.right, p2.box.right));
    const int j0 = int(std::max(p1.box.top, p2.box.top)), j1 = int(std::min(p1.box.bottom, p2.box.bottom));
    auto unit = [](float v) { return v >= float(1 - Math_Epsilon) && v <= float(1 + Math_Epsilon); };
    const bool unscaled = unit(p1.xscale) && unit(p1.yscale) && unit(p2.xscale) && unit(p2.yscale);
    const bool rotated = RefRotated(p1.angle) || RefRotated(p2.angle);
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) {
            bool all = true;
            for (int k = 0; k < 2 && all; ++k) {
                const CSprite& s = k ? s2 : s1;
                SpritePose p = k ? p2 : p1;
                if (unscaled && !rotated) {
                    const int px = i - int(std::nearbyint(p.x)) + s.xOrigin, py = j - int(std::nearbyint(p.y)) + s.yOrigin;
                    all = RefPixel(s, p.frame, float(px), float(py));
                    continue;
                }
                if (p.xscale < 0) p.x -= 1;
                if (p.yscale < 0) p.y -= 1;
                float lx, ly;
                RefLocal(s, p, rotated, float(i), float(j), &lx, &ly);
                if (rotated && !(lx >= 0 && lx < float(s.width) && ly >= 0 && ly < float(s.height))) all = false;
                else all = RefPixel(s, p.frame, lx, ly);
            }
            if (all) return true;
        }
    return false;
}

SpritePose RandomPose(std::mt19937& rng)
{
    auto R = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto I = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    SpritePose p{};
    p.frame = I(-4, 4);
    p.x = I(0, 2) ? R(-6, 6) : float(I(-6, 6));
    p.y = I(0, 2) ? R(-6, 6) : float(I(-6, 6));
    p.xscale = I(0, 2) ? R(0.3f, 2.5f) * (I(0, 3) ? 1.0f : -1.0f) : 1.0f;
    p.yscale = I(0, 2) ? R(0.3f, 2.5f) * (I(0, 3) ? 1.0f : -1.0f) : 1.0f;
    p.angle = I(0, 1) ? R(-360, 360) : 0.0f;
    // Mostly a box that holds the whole placed sprite; sometimes one that cuts it.
    const float l = p.x - R(0, 30), t = p.y - R(0, 30);
    p.box = I(0, 3) ? SpriteBox{p.x - 40, p.y - 40, p.x + 40, p.y + 40} : SpriteBox{l, t, l + R(0, 60), t + R(0, 60)};
    return p;
}

TEST(SpriteCollisionTest, PreciseTestsAgreeWithTheReferenceSamplerInBothModes)
{
    std::mt19937 rng(4242);
    int hits[2] = {}, misses[2] = {};
    for (int n = 0; n < 5000; ++n) {
        const auto a = RandomSprite(rng, n % 4 != 0), b = RandomSprite(rng, n % 5 != 0);
        const SpritePose pa = RandomPose(rng), pb = RandomPose(rng);
        const bool def = a->PreciseCollision(pa, b.get(), pb), compat = a->PreciseCollisionCompat(pa, b.get(), pb);
        ASSERT_EQ(def, RefDefault(*a, pa, *b, pb)) << "default, pose " << n;
        ASSERT_EQ(compat, RefCompat(*a, pa, *b, pb)) << "compatibility, pose " << n;
        (def ? hits : misses)[0]++;
        (compat ? hits : misses)[1]++;
    }
    for (int m = 0; m < 2; ++m) {
        EXPECT_GT(hits[m], 600) << m;
        EXPECT_GT(misses[m], 600) << m;
    }
}

// Rectangles: pixel centres inside the rectangle and the box by default,
// integer samples mapped through the division form in the compatibility mode.
bool RefRectangle(const CSprite& s, const SpritePose& p, float l, float t, float r, float b)
{
    if (!s.GetFrameMask(p.frame)) return true;
    for (float X = std::floor(std::max(p.box.left, l)) + 0.5f; X < std::ceil(std::min(p.box.right, r)); X += 1)
        for (float Y = std::floor(std::max(p.box.top, t)) + 0.5f; Y < std::ceil(std::min(p.box.bottom, b)); Y += 1) {
            if (X < l || X > r || Y < t || Y > b) continue;
            float lx, ly;
            RefLocal(s, p, RefRotated(p.angle), X, Y, &lx, &ly);
            if (lx >= s.bbox[0] && lx < s.bbox[2] + 1 && ly >= s.bbox[1] && ly < s.bbox[3] + 1 &&
                RefPixel(s, p.frame, lx, ly))
                return true;
        }
    return false;
}

bool RefRectangleCompat(const CSprite& s, const SpritePose& p, float l, float t, float r, float b)
{
    if (!s.GetFrameMask(p.frame)) return true;
    const bool plain = p.xscale == 1 && p.yscale == 1 && std::fabs(p.angle) < 0.0001f;
    const float a = -p.angle * kPi / 180.0f, sn = std::sin(a), c = std::cos(a);
    for (int i = int(std::max(p.box.left, l)); i <= int(std::min(p.box.right, r)); ++i)
        for (int j = int(std::max(p.box.top, t)); j <= int(std::min(p.box.bottom, b)); ++j) {
            const float dx = float(i) - (p.x - 0.5f), dy = float(j) - (p.y - 0.5f);
            float lx, ly;
            if (plain) {
                lx = std::trunc(dx + float(s.xOrigin)), ly = std::trunc(dy + float(s.yOrigin));
            } else {
                lx = std::floor((dy * sn + dx * c) / p.xscale + float(s.xOrigin));
                ly = std::floor((dy * c - dx * sn) / p.yscale + float(s.yOrigin));
            }
            if (RefPixel(s, p.frame, lx, ly)) return true;
        }
    return false;
}

TEST(SpriteCollisionTest, RectanglesAgreeWithTheReferenceSamplerInBothModes)
{
    std::mt19937 rng(77);
    auto R = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    int hits = 0, misses = 0;
    for (int n = 0; n < 4000; ++n) {
        const auto s = RandomSprite(rng, n % 6 != 0);
        SpritePose p = RandomPose(rng);
        const float l = R(-30, 20), t = R(-30, 20), r = l + R(0, 25), b = t + R(0, 25);
        const bool def = s->PreciseRectangle(p, l, t, r, b);
        ASSERT_EQ(def, RefRectangle(*s, p, l, t, r, b)) << "default, case " << n;
        // The compatibility callers round the position and the rectangle.
        p.x = std::nearbyint(p.x), p.y = std::nearbyint(p.y);
        const float rl = std::nearbyint(l), rt = std::nearbyint(t), rr = std::nearbyint(r), rb = std::nearbyint(b);
        ASSERT_EQ(s->PreciseRectangleCompat(p, rl, rt, rr, rb), RefRectangleCompat(*s, p, rl, rt, rr, rb))
            << "compatibility, case " << n;
        (def ? hits : misses)++;
    }
    EXPECT_GT(hits, 400);
    EXPECT_GT(misses, 400);
}

// Named cases of the two-sprite tests.
TEST(SpriteCollisionTest, TouchingZeroScalesAndEmptySprites)
{
    auto solid = std::make_unique<CSprite>();
    solid->width = solid->height = 16, solid->frameCount = 1;
    solid->bbox[2] = solid->bbox[3] = 15;
    const SpritePose left{0, {0, 0, 16, 16}, 0, 0, 1, 1, 0}, right{0, {16, 0, 32, 16}, 16, 0, 1, 1, 0};
    struct Case {
        const char* what;
        SpritePose a, b;
        bool def, compat;
    } cases[] = {
        {"boxes touch along an edge", left, right, false, true},
        {"overlap of one column", left, {0, {15, 0, 31, 16}, 15, 0, 1, 1, 0}, true, true},
        {"a zero scale", left, {0, {0, 0, 16, 16}, 0, 0, 0, 1, 0}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(solid->PreciseCollision(c.a, solid.get(), c.b), c.def) << c.what;
        EXPECT_EQ(solid->PreciseCollisionCompat(c.a, solid.get(), c.b), c.compat) << c.what;
    }
    // No frames: without a mask the default two-sprite test and the
    // rectangle, line and ellipse tests take the box as solid; the point
    // tests and the compatibility test meet nothing; with a mask every
    // shape test meets nothing.
    CSprite empty;
    empty.width = 16, empty.height = 16, empty.bbox[2] = empty.bbox[3] = 15;
    EXPECT_TRUE(empty.PreciseCollision(left, solid.get(), left));
    EXPECT_FALSE(solid->PreciseCollisionCompat(left, &empty, left));
    EXPECT_TRUE(empty.PreciseRectangle(left, 0, 0, 16, 16));
    EXPECT_TRUE(empty.PreciseRectangleCompat(left, 0, 0, 16, 16));
    EXPECT_TRUE(empty.PreciseLine(left, 0, 0, 16, 16));
    EXPECT_TRUE(empty.PreciseLineCompat(left, 0, 0, 16, 16));
    EXPECT_TRUE(empty.PreciseEllipse(left, 0, 0, 16, 16));
    EXPECT_FALSE(empty.PrecisePoint(0, 0, 0, 1, 1, 0, 4, 4));
    EXPECT_FALSE(empty.PrecisePointCompat(0, 0, 0, 4, 4, 1, 1, 0));
    static const uint8_t kSolid[2 * 16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    empty.storedMasks = kSolid, empty.storedMaskCount = 1;
    EXPECT_FALSE(empty.PreciseRectangle(left, 0, 0, 16, 16));
    EXPECT_FALSE(empty.PreciseLine(left, 0, 0, 16, 16));
    EXPECT_FALSE(empty.PreciseEllipse(left, 0, 0, 16, 16));
    EXPECT_FALSE(solid->PreciseCollision(left, nullptr, left));
}

// Masks of every shape from frame pixels, separate and shared.
TEST(SpriteCollisionTest, MaskShapesGiveTheirBits)
{
    CSprite s;
    s.width = 10, s.height = 9, s.frameCount = 2;
    s.bbox[0] = 1, s.bbox[1] = 2, s.bbox[2] = 8, s.bbox[3] = 7;
    std::vector<uint32_t> f0(90, 0), f1(90, 0);
    f0[3 * 10 + 2] = 0x80000000u; // frame 0: (2, 3), alpha 0x80
    f1[5 * 10 + 7] = 0x40000000u; // frame 1: (7, 5), alpha 0x40
    const uint32_t* frames[2] = {f0.data(), f1.data()};
    auto bit = [&](int frame, int x, int y) { return s.PointInMask(x, y, s.GetFrameMask(frame)); };
    auto count = [&](int frame) {
        int n = 0;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 10; ++x) n += bit(frame, x, y);
        return n;
    };
    EXPECT_EQ(s.MaskRowBytes(), 1);
    EXPECT_EQ(s.MaskRows(), 6);

    s.BuildMasksFromPixels(frames, true, 0, 0x3F000000u); // precise, tolerance 0x3F
    EXPECT_TRUE(bit(0, 2, 3));
    EXPECT_TRUE(bit(1, 7, 5));
    EXPECT_FALSE(bit(1, 2, 3));
    EXPECT_EQ(count(0) + count(1), 2);
    EXPECT_TRUE(bit(-1, 7, 5)) << "negative frames wrap";
    s.BuildMasksFromPixels(frames, true, 0, 0x40000000u); // 0x40 is not above the tolerance
    EXPECT_FALSE(bit(1, 7, 5));
    s.BuildMasksFromPixels(frames, false, 0, 0); // shared: frame j united with frame 0
    EXPECT_TRUE(bit(1, 2, 3));
    EXPECT_TRUE(bit(1, 7, 5));
    EXPECT_FALSE(bit(0, 7, 5));

    s.BuildMasksFromPixels(frames, true, 1, 0); // rectangle: no mask
    EXPECT_EQ(s.GetFrameMask(0), nullptr);
    s.BuildMasksFromPixels(frames, true, 4, 0); // any other shape: clear
    EXPECT_EQ(count(0), 0);
    for (int shape : {2, 3}) {
        s.BuildMasksFromPixels(frames, true, shape, 0);
        const float mx = 4.5f, hx = 4.0f, my = 4.5f, hy = 3.0f;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 10; ++x) {
                const float u = (float(x) - mx) / hx, v = (float(y) - my) / hy;
                const bool in = x >= 1 && x <= 8 && y >= 2 && y <= 7 &&
                                (shape == 2 ? u * u + v * v < 1 : std::fabs(u) + std::fabs(v) < 1);
                EXPECT_EQ(bit(1, x, y), in) << shape << " " << x << "," << y;
            }
        // A frame without a bitmap (its read-back failed) gets a clear mask.
        const uint32_t* missing[2] = {f0.data(), nullptr};
        s.BuildMasksFromPixels(missing, true, shape, 0);
        EXPECT_GT(count(0), 0) << shape;
        EXPECT_EQ(count(1), 0) << shape;
    }
}

// A box too wide for a mask's layout (a manual box of a script's choosing)
// gets no mask: the box alone decides, and nothing reads past a mask.
TEST(SpriteCollisionTest, ABoxTooLargeForAMaskGetsNone)
{
    CSprite s;
    s.width = 8, s.height = 2, s.frameCount = 1;
    s.bbox[2] = 2e8f, s.bbox[3] = 1;
    std::vector<uint32_t> pixels(16, 0xFF000000u);
    const uint32_t* frames[] = {pixels.data()};
    s.BuildMasksFromPixels(frames, true, 0, 0);
    EXPECT_EQ(s.GetFrameMask(0), nullptr);
    const uint8_t stream[] = {0xFF};
    const uint8_t* streams[] = {stream};
    const uint32_t sizes[] = {1};
    s.DecodeStoredMasks(streams, sizes, 1);
    EXPECT_EQ(s.GetFrameMask(0), nullptr);
    const SpritePose p{0, {0, 0, 2e8f, 2}, 0, 0, 1, 1, 0};
    EXPECT_TRUE(s.PreciseRectangle(p, 1.5e8f, 0, 1.5e8f + 4, 1));
}

TEST(SpriteCollisionTest, RunLengthMasksAndStoredMaskLookup)
{
    CSprite s;
    s.width = 256, s.height = 1, s.frameCount = 1;
    s.bbox[2] = 255;
    const uint8_t stream[] = {0xFF, 0x7F};
    const uint8_t* streams[] = {stream};
    const uint32_t sizes[] = {2};
    s.DecodeStoredMasks(streams, sizes, 1);
    const uint8_t* m = s.GetFrameMask(0);
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(m[i], i < 16 ? 0xFF : 0x00) << i;

    // Stored masks: frame k at rows * k * row bytes; shared masks use mask 0.
    CSprite d;
    d.width = 9, d.height = 2, d.frameCount = 3;
    d.bbox[2] = 8, d.bbox[3] = 1;
    const uint8_t stored[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    d.storedMasks = stored, d.storedMaskCount = 3, d.separateMasks = true;
    EXPECT_EQ(d.GetFrameMask(1), stored + 4);
    EXPECT_EQ(d.GetFrameMask(-1), stored + 8);
    EXPECT_EQ(d.GetFrameMask(7), stored + 4);
    d.separateMasks = false;
    EXPECT_EQ(d.GetFrameMask(2), stored);
}

TEST(SpriteCollisionTest, ScaledBoxesAndNineSliceBoxesStayFinite)
{
    CSprite s;
    s.width = s.height = 32, s.xOrigin = s.yOrigin = 16, s.frameCount = 1;
    s.bbox[2] = s.bbox[3] = 31;
    float b[4];
    s.GetScaledBBox(2, -1, false, b);
    EXPECT_EQ(std::vector<float>(b, b + 4), (std::vector<float>{-32, -16, 32, 16}));
    s.GetScaledBBox(2, -1, true, b);
    EXPECT_EQ(std::vector<float>(b + 2, b + 4), (std::vector<float>{31, 15}));
    // Slices that cover the whole frame leave an empty centre: no division by zero.
    s.nineSlice.enabled = true;
    s.nineSlice.left = s.nineSlice.right = s.nineSlice.top = s.nineSlice.bottom = 16;
    s.bbox[0] = 3, s.bbox[2] = 20;
    for (float scale : {0.5f, 1.0f, 3.0f}) {
        s.GetScaledBBox(scale, scale, false, b);
        for (float v : b) EXPECT_TRUE(std::isfinite(v)) << scale;
    }
}

TEST(SpriteCollisionTest, NewSpriteDefaultsFrameLookupAndRadius)
{
    CSprite s;
    EXPECT_EQ(s.frameCount, 0);
    EXPECT_EQ(s.width, 1);
    EXPECT_EQ(s.height, 1);
    EXPECT_EQ(s.xOrigin, 0);
    EXPECT_EQ(s.yOrigin, 0);
    EXPECT_EQ(s.playbackSpeed, 30.0f);
    EXPECT_EQ(s.collisionKind, 1);
    EXPECT_TRUE(s.transparent && s.preload && s.separateMasks);
    EXPECT_EQ(s.kind, 0);
    EXPECT_EQ(s.GetFrameTPE(0), -1) << "no frames";

    s.frameCount = 3;
    s.tpes = {10, 11, 12};
    struct Case {
        const char* what;
        int32_t kind;
        int32_t frameCount;
        int32_t frame;
        int32_t entry;
    } cases[] = {
        {"frame -1 of 3 is frame 2", 0, 3, -1, 12},
        {"frame 7 of 3 is frame 1", 0, 3, 7, 11},
        {"a vector sprite has no entries", 1, 3, 0, -1},
        {"the second vector form neither", 3, 3, 0, -1},
        {"a skeleton sprite's frames wrap over its pages", 2, 2147483647, 4, 11},
    };
    for (const Case& c : cases) {
        s.kind = c.kind;
        s.frameCount = c.frameCount;
        EXPECT_EQ(s.GetFrameTPE(c.frame), c.entry) << c.what;
    }

    // A size past 46,340 squares beyond 32 bits.
    s.width = 60000, s.height = 1, s.xOrigin = s.yOrigin = 0;
    s.ComputeRadius();
    EXPECT_EQ(s.radius, 60000);
    s.width = 8, s.height = 10, s.xOrigin = 2, s.yOrigin = 3;
    s.ComputeRadius();
    EXPECT_EQ(s.radius, 10) << "the far corner (6, 7) from the origin: ceil(9.22)";
}

// The word path of the two-sprite tests against the sample-by-sample path.

// A sprite of one row band with the box from column left on and only the
// pixel (col, 1) solid (no masks at all when col is -1: the box is solid).
std::unique_ptr<CSprite> DotSprite(int width, int left, int col)
{
    auto s = std::make_unique<CSprite>();
    s->width = width, s->height = 3, s->frameCount = 1;
    s->bbox[0] = float(left), s->bbox[1] = 0, s->bbox[2] = float(width - 1), s->bbox[3] = 2;
    if (col >= 0) {
        std::vector<uint32_t> px(size_t(width) * 3, 0);
        px[size_t(width + col)] = 0xFF000000u;
        const uint32_t* frames[] = {px.data()};
        s->BuildMasksFromPixels(frames, true, 0, 0);
    }
    return s;
}

// Solid pixels at a's column 130 and b's column 65 (a at 0, b at x): by
// default they meet when a's sample centre 130.5 falls in b's pixel, that is
// for x in (64.5, 65.5]; the compatibility mode rounds x (halves to even).
// Each box holds its placed sprite.
TEST(SpriteCollisionTest, WordPathCasesAcrossWordsShiftsAndFallbacks)
{
    struct Case {
        const char* what;
        int widthA, leftA, colA, widthB, leftB, colB;
        float x, y, xscale, angle;
        bool def, compat;
    } cases[] = {
        {"multi-word rows, unaligned shift", 200, 0, 130, 70, 0, 65, 65, 0, 1, 0, true, true},
        {"one column right", 200, 0, 130, 70, 0, 65, 66, 0, 1, 0, false, false},
        {"one column left", 200, 0, 130, 70, 0, 65, 64, 0, 1, 0, false, false},
        {"half a pixel right still meets", 200, 0, 130, 70, 0, 65, 65.5f, 0, 1, 0, true, false},
        {"half a pixel left misses", 200, 0, 130, 70, 0, 65, 64.5f, 0, 1, 0, false, false},
        {"a quarter left", 200, 0, 130, 70, 0, 65, 64.75f, 0, 1, 0, true, true},
        {"trimmed boxes (masks from columns 5 and 60)", 200, 5, 130, 70, 60, 65, 65, 0, 1, 0, true, true},
        {"last bit of a word meets the first", 130, 0, 63, 70, 0, 0, 63, 0, 1, 0, true, true},
        {"word edge, one row apart", 130, 0, 63, 70, 0, 0, 63, 1, 1, 0, false, false},
        {"maskless box over a dot", 200, 0, 130, 70, 0, -1, 100, 0, 1, 0, true, true},
        {"maskless box beside a dot", 200, 0, 130, 20, 0, -1, 109, 0, 1, 0, false, false},
        {"mirrored: a run stepping down", 200, 0, 130, 70, 0, 65, 196, 0, -1, 0, true, true},
        {"scaled: sampled", 200, 0, 130, 70, 0, 32, 65.5f, 0, 2, 0, true, true},
        {"turned half a turn and mirrored: sampled", 200, 0, 130, 70, 0, 65, 65, 3, -1, 180, true, false},
        {"far out, where a column step rounds", 200, 0, 130, 70, 0, 65, 65, 0, 1, 0, true, true},
    };
    for (const Case& c : cases) {
        const auto a = DotSprite(c.widthA, c.leftA, c.colA), b = DotSprite(c.widthB, c.leftB, c.colB);
        const bool far = std::strstr(c.what, "far out") != nullptr;
        const float x0 = far ? 3.0e7f : 0.0f, turned = c.angle != 0 ? -1.0f : 1.0f;
        const float w = float(c.widthB) * c.xscale * turned;
        const SpritePose pa{0, {x0, 0, x0 + float(c.widthA), 3}, x0, 0, 1, 1, 0};
        const SpritePose pb{0, {x0 + c.x + std::min(0.0f, w), c.y + std::min(0.0f, 3 * turned),
                                x0 + c.x + std::max(0.0f, w), c.y + std::max(0.0f, 3 * turned)},
                            x0 + c.x, c.y, c.xscale, 1, c.angle};
        for (bool byPixel : {false, true}) {
            const bool def = a->PreciseCollision(pa, b.get(), pb, byPixel);
            const bool compat = a->PreciseCollisionCompat(pa, b.get(), pb, byPixel);
            // Far out only the two paths' agreement is known.
            EXPECT_EQ(def, far ? a->PreciseCollision(pa, b.get(), pb, true) : c.def) << c.what << byPixel;
            EXPECT_EQ(compat, far ? a->PreciseCollisionCompat(pa, b.get(), pb, true) : c.compat) << c.what << byPixel;
        }
    }
    // Every bit of a's row against dots at word and byte edges of b's, b
    // upright or mirrored (its dot then at x - colB - 1), at the meeting
    // shift and one column either side: only the meeting shift meets.
    for (int colB : {0, 7, 8, 63, 64, 69}) {
        const auto b = DotSprite(70, 0, colB);
        for (int colA = 0; colA < 130; ++colA) {
            const auto a = DotSprite(130, 0, colA);
            for (bool mirrored : {false, true})
                for (int dx = -1; dx <= 1; ++dx) {
                    const float x = float((mirrored ? colA + colB + 1 : colA - colB) + dx);
                    const SpritePose pa{0, {0, 0, 130, 3}, 0, 0, 1, 1, 0};
                    const SpritePose pb{0, {mirrored ? x - 70 : x, 0, mirrored ? x : x + 70, 3}, x, 0, mirrored ? -1.0f : 1.0f,
                                        1, 0};
                    const auto what = ::testing::Message() << colA << " " << colB << " " << mirrored << " " << dx;
                    ASSERT_EQ(a->PreciseCollision(pa, b.get(), pb), dx == 0) << what;
                    ASSERT_EQ(a->PreciseCollisionCompat(pa, b.get(), pb), dx == 0) << what;
                }
        }
    }
}

TEST(SpriteCollisionTest, WordPathAgreesWithTheSamplesOverRandomPoses)
{
    std::mt19937 rng(4343);
    auto I = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto R = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    // Wide sprites (rows of several words), sparse masks, boxes inside the frame.
    auto sprite = [&] {
        auto s = std::make_unique<CSprite>();
        s->width = I(1, 150), s->height = I(1, 10), s->frameCount = I(1, 2);
        s->xOrigin = I(0, s->width / 4), s->yOrigin = I(0, s->height / 4);
        const int l = I(0, s->width / 4), t = I(0, s->height / 4);
        s->bbox[0] = float(l), s->bbox[2] = float(I(std::max(l, s->width * 2 / 3), s->width - 1));
        s->bbox[1] = float(t), s->bbox[3] = float(I(std::max(t, s->height * 2 / 3), s->height - 1));
        if (I(0, 5)) {
            const int density = I(0, 1) ? 1 : I(2, 50);
            std::vector<uint32_t> px(size_t(s->width * s->height * s->frameCount));
            for (auto& p : px) p = I(0, 99) < density ? 0xFF000000u : 0;
            std::vector<const uint32_t*> frames;
            for (int f = 0; f < s->frameCount; ++f) frames.push_back(px.data() + size_t(f * s->width * s->height));
            s->BuildMasksFromPixels(frames.data(), true, 0, 0);
        }
        return s;
    };
    const float scales[] = {1, 1, 1, 1, -1, 2, 0.5f};
    const float angles[] = {0, 0, 0, 0, 0, 0, 180, 33};
    int hits = 0, misses = 0;
    for (int n = 0; n < 2000; ++n) {
        const auto a = sprite(), b = sprite();
        const float far = n % 10 == 0 ? float(I(1, 3)) * 1.0e7f : 0.0f;
        // The box of the placed sprite (wide for a turned one), now and then cut.
        auto pose = [&](const CSprite& s, float x, float y) {
            SpritePose p{I(-2, 2), {}, x, y, scales[I(0, 6)], scales[I(0, 3) ? 0 : I(0, 6)], angles[I(0, 7)]};
            const float l = x + (s.bbox[0] - float(s.xOrigin)) * p.xscale, r = x + (s.bbox[2] + 1 - float(s.xOrigin)) * p.xscale;
            const float t = y + (s.bbox[1] - float(s.yOrigin)) * p.yscale, b = y + (s.bbox[3] + 1 - float(s.yOrigin)) * p.yscale;
            const float grow = p.angle != 0 ? float(s.width + s.height) * 2 : 2.0f;
            p.box = {std::min(l, r) - grow, std::min(t, b) - grow, std::max(l, r) + grow, std::max(t, b) + grow};
            if (I(0, 3) == 0) p.box.left += R(0, 10), p.box.right -= R(0, 10);
            return p;
        };
        const SpritePose pa = pose(*a, far + (I(0, 1) ? R(-3, 3) : 0), 0);
        const float x = I(0, 1) ? R(-float(b->width), float(a->width)) : float(I(-b->width, a->width));
        const SpritePose pb = pose(*b, far + x, float(I(-2, 2)));
        const bool def = a->PreciseCollision(pa, b.get(), pb);
        ASSERT_EQ(def, a->PreciseCollision(pa, b.get(), pb, true)) << "default, pose " << n;
        ASSERT_EQ(a->PreciseCollisionCompat(pa, b.get(), pb), a->PreciseCollisionCompat(pa, b.get(), pb, true))
            << "compatibility, pose " << n;
        (def ? hits : misses)++;
    }
    EXPECT_GT(hits, 200);
    EXPECT_GT(misses, 300);
}

// A one-frame sprite of up to maxWidth x maxHeight, its origin in the frame,
// a box of whole sides inside it, no mask.
std::unique_ptr<CSprite> FramedSprite(std::mt19937& rng, int maxWidth, int maxHeight)
{
    auto I = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto s = std::make_unique<CSprite>();
    s->width = I(1, maxWidth), s->height = I(1, maxHeight), s->frameCount = 1;
    s->xOrigin = I(0, s->width), s->yOrigin = I(0, s->height);
    const int l = I(0, s->width / 4), t = I(0, s->height / 4);
    s->bbox[0] = float(l), s->bbox[2] = float(I(std::max(l, s->width * 2 / 3), s->width - 1));
    s->bbox[1] = float(t), s->bbox[3] = float(I(std::max(t, s->height * 2 / 3), s->height - 1));
    return s;
}

// A mask for the sprite's box from pixels solid by the percentage.
void RandomMask(CSprite& s, std::mt19937& rng, int density)
{
    std::vector<uint32_t> px(size_t(s.width * s.height));
    for (auto& p : px)
        p = std::uniform_int_distribution<int>(0, 99)(rng) < density ? 0xFF000000u : 0;
    const uint32_t* frames[] = {px.data()};
    s.BuildMasksFromPixels(frames, true, 0, 0);
}

// Turned sprites through the lane path: half and whole turns and angles a
// hair off them (whose rows read whole mask runs when the local x keeps
// clear of whole numbers), quarter turns and any angle; unit and other
// scales; positions whole, half, a hair off whole and anywhere; sprites wide
// and tall enough for rows of several words; boxes of fractional or negative
// sides now and then. Against the per-sample path and the reference sampler,
// in both modes.
TEST(SpriteCollisionTest, TurnedSpritesAgreeWithTheSamplesOverRandomPoses)
{
    std::mt19937 rng(4444);
    auto I = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto R = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto sprite = [&] {
        auto s = FramedSprite(rng, 140, 40);
        // Now and then sides off whole pixels, or (without a mask) before the
        // frame: no loaded sprite has them; the reference's pixel rule reads
        // such boxes its own way. The masks are built for the final box.
        const int odd = I(0, 9);
        if (odd == 0) s->bbox[0] += 0.25f, s->bbox[3] -= 0.5f;
        if (I(0, 4)) {
            RandomMask(*s, rng, I(0, 2) ? I(1, 10) : I(20, 70));
        } else if (odd == 1) {
            s->bbox[0] = -1, s->bbox[1] = -2;
        }
        return s;
    };
    const float angles[] = {180, -180, 540, 0.001f, -0.001f, 179.999f, 180.002f, 360, 90, 270};
    const float scales[] = {1, 1, 1, -1, -1, 2, 0.5f};
    auto place = [&](float v) {
        switch (I(0, 3)) {
        case 0: return std::round(v);
        case 1: return std::round(v) + 0.5f;
        case 2: return std::round(v) + (I(0, 1) ? 1e-5f : -1e-5f);
        default: return v;
        }
    };
    int hits = 0, misses = 0;
    for (int n = 0; n < 1000; ++n) {
        const auto a = sprite(), b = sprite();
        auto pose = [&](const CSprite& s, float x, float y) {
            SpritePose p{0, {}, place(x), place(y), scales[I(0, 6)], scales[I(0, 2) ? I(0, 4) : I(0, 6)],
                         I(0, 4) ? angles[I(0, 9)] : R(-360, 360)};
            // Room for the frame turned about its origin at a scale of up to 2.
            const float reach = 2 * std::hypot(float(std::max(s.xOrigin, s.width - s.xOrigin)),
                                               float(std::max(s.yOrigin, s.height - s.yOrigin))) + 2;
            p.box = {p.x - reach, p.y - reach, p.x + reach, p.y + reach};
            if (I(0, 3) == 0) p.box.left += R(0, reach), p.box.bottom -= R(0, reach);
            return p;
        };
        const float shift = I(0, 4) ? 0.0f : float(I(1, 3)) * 3.0e5f;
        const SpritePose pa = pose(*a, shift + R(-5, 5), R(-5, 5));
        const SpritePose pb = pose(*b, shift + R(-float(b->width), float(a->width)), R(-20, 20));
        const bool def = a->PreciseCollision(pa, b.get(), pb);
        ASSERT_EQ(def, a->PreciseCollision(pa, b.get(), pb, true)) << "pose " << n;
        const bool compat = a->PreciseCollisionCompat(pa, b.get(), pb);
        ASSERT_EQ(compat, a->PreciseCollisionCompat(pa, b.get(), pb, true)) << "compatibility, pose " << n;
        auto plain = [](const CSprite& s) {
            for (const float v : s.bbox)
                if (v < 0 || v != std::floor(v)) return false;
            return true;
        };
        if (shift == 0 && plain(*a) && plain(*b)) {
            ASSERT_EQ(def, RefDefault(*a, pa, *b, pb)) << "pose " << n;
            ASSERT_EQ(compat, RefCompat(*a, pa, *b, pb)) << "compatibility, pose " << n;
        }
        (def ? hits : misses)++;
    }
    EXPECT_GT(hits, 150) << misses;
    EXPECT_GT(misses, 250) << hits;
}

// Any angle and scale, sprites wider than a pass of 64 columns, dense masks
// (the answer then hangs on the outermost samples) and poses a hair either
// side of touching: the span of each row, searched at its ends, must be
// the per-sample rule's to the sample. Against the per-sample path, and the
// reference sampler near the origin.
TEST(SpriteCollisionTest, AnyAngleAgreesWithTheSamplesWhereTheSpritesJustTouch)
{
    std::mt19937 rng(4545);
    auto I = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto R = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto sprite = [&] {
        auto s = FramedSprite(rng, 90, 40);
        if (I(0, 5)) RandomMask(*s, rng, I(0, 1) ? 100 : I(60, 99));
        return s;
    };
    const float scales[] = {1, 1, -1, 0.7f, 1.6f, -2.3f};
    int hits = 0, misses = 0;
    for (int n = 0; n < 300; ++n) {
        const auto a = sprite(), b = sprite();
        const float far = n % 8 == 0 ? 3.0e5f : 0.0f;
        auto pose = [&](const CSprite& s, float x, float y) {
            const float xscale = I(0, 2) ? scales[I(0, 5)] : R(0.3f, 2.5f);
            const float yscale = I(0, 2) ? scales[I(0, 5)] : -R(0.3f, 2.5f);
            SpritePose p{0, {}, x, y, xscale, yscale, R(-720, 720)};
            const float spread = std::max(std::fabs(xscale), std::fabs(yscale));
            const float reach = spread * std::hypot(float(std::max(s.xOrigin, s.width - s.xOrigin)),
                                                    float(std::max(s.yOrigin, s.height - s.yOrigin))) + 2;
            p.box = {p.x - reach, p.y - reach, p.x + reach, p.y + reach};
            if (I(0, 4) == 0) p.box.right -= R(0, reach);
            return p;
        };
        const SpritePose pa = pose(*a, far + R(-2, 2), R(-2, 2));
        // b along a random direction at about the distance where the sprites' masks touch.
        const float dir = R(0, 6.2831853f);
        const float dist = float(a->width + a->height + b->width + b->height) / 4 * R(0.6f, 1.3f);
        const SpritePose pb = pose(*b, pa.x + dist * std::cos(dir), pa.y + dist * std::sin(dir));
        const bool def = a->PreciseCollision(pa, b.get(), pb);
        ASSERT_EQ(def, a->PreciseCollision(pa, b.get(), pb, true)) << "pose " << n;
        const bool compat = a->PreciseCollisionCompat(pa, b.get(), pb);
        ASSERT_EQ(compat, a->PreciseCollisionCompat(pa, b.get(), pb, true)) << "compatibility, pose " << n;
        if (far == 0) {
            ASSERT_EQ(def, RefDefault(*a, pa, *b, pb)) << "pose " << n;
            ASSERT_EQ(compat, RefCompat(*a, pa, *b, pb)) << "compatibility, pose " << n;
        }
        (def ? hits : misses)++;
    }
    EXPECT_GT(hits, 80) << misses;
    EXPECT_GT(misses, 80) << hits;
}

TEST(SpriteCollisionTest, TableNamesCompareTheirTexts)
{
    Sprite_FreeAll();
    Sprite_SetSlot(2, std::make_unique<CSprite>(), "spr_a");
    EXPECT_EQ(Sprite_SlotCount(), 3);
    EXPECT_EQ(Sprite_FindByName("spr_a"), 2);
    EXPECT_EQ(Sprite_FindByName("spr_b"), -1);
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_STREQ(Sprite_GetName(1), "<undefined>");
    const int32_t added = Sprite_AddEmpty();
    EXPECT_EQ(added, 3);
    EXPECT_STREQ(Sprite_FromIndex(3)->name, "__newsprite3");
    EXPECT_TRUE(Sprite_Delete(2));
    EXPECT_EQ(Sprite_FindByName("spr_a"), -1);
    EXPECT_FALSE(Sprite_Delete(2));
    Sprite_FreeAll();
}

} // namespace
