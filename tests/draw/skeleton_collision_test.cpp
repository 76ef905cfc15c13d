// Skeleton collision through the world: an instance whose sprite or mask has
// skeleton collision takes its box from the skeleton's bounding polygons and
// ends its precise tests in them (a triangle worked out by hand); the
// ellipse and mask tests against a slow per-pixel reference.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "draw/skeleton_fixture.h"
#include "draw/skeleton_instance.h"
#include "draw/skeleton_sprite.h"
#include "skeleton/skeleton_kit.h"
#include "world/collision_shape.h"
#include "world/instance.h"
#include "world/sprites.h"

namespace {

// The fixture with its bounding box made a triangle: at (100, 50) in the
// setup pose its corners are (108, 48), (108, 52) and (112, 52), so the
// hypotenuse is y = x - 60 and the inside lies below it.
std::string SkeletonTriangleJson(const char* vertices = "\"vertexCount\": 3, \"vertices\": [-2, -2, 2, -2, -2, 2]")
{
    std::string json = SkeletonFixture_Json();
    const std::string from = "\"vertexCount\": 4, \"vertices\": [-2, -2, 2, -2, 2, 2, -2, 2]";
    const size_t at = json.find(from);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) json.replace(at, from.size(), vertices);
    return json;
}

// A solid w x h sprite of the given collision kind, origin at its top-left.
std::unique_ptr<CSprite> SkeletonSolidSprite(int32_t w, int32_t h, int32_t kind)
{
    auto s = std::make_unique<CSprite>();
    s->width = w, s->height = h, s->frameCount = 1, s->collisionKind = kind;
    s->bbox[0] = 0, s->bbox[1] = 0, s->bbox[2] = float(w - 1), s->bbox[3] = float(h - 1);
    std::vector<uint32_t> pixels(size_t(w * h), 0xFF000000u);
    const uint32_t* frames[1] = {pixels.data()};
    s->BuildMasksFromPixels(frames, true, 0, 0);
    return s;
}

class SkeletonCollisionTest : public ::testing::Test {
protected:
    enum : int32_t { kSkeleton = 0, kSolid = 1, kBox = 2 };
    void SetUp() override
    {
        spBone_setYDown(1);
        Sprite_FreeAll();
        auto skeleton = std::make_unique<CSprite>();
        ASSERT_NE(SkeletonFixture_Load(*skeleton, -1, SkeletonTriangleJson()), nullptr);
        skeleton->collisionKind = 3;
        Sprite_SetSlot(kSkeleton, std::move(skeleton), "spr_skeleton");
        Sprite_SetSlot(kSolid, SkeletonSolidSprite(3, 3, 1), "spr_solid");
        Sprite_SetSlot(kBox, SkeletonSolidSprite(3, 3, 0), "spr_box");
    }
    void TearDown() override
    {
        // Skeletons go before the data they point into.
        for (auto& inst : instances) inst->skeleton.reset(), inst->maskSkeleton.reset();
        instances.clear();
        Sprite_FreeAll();
        g_CollisionCompatMode = false;
    }
    CInstance& Make(float x, float y, int32_t sprite, int32_t mask = -1)
    {
        instances.push_back(std::make_unique<CInstance>(x, y, 100100 + int32_t(instances.size()), -1, false));
        CInstance& inst = *instances.back();
        inst.sprite_index = sprite, inst.mask_index = mask;
        inst.instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
        return inst;
    }
    static std::vector<float> Box(const CInstance& i)
    {
        return {i.bbox_left, i.bbox_top, i.bbox_right, i.bbox_bottom};
    }
    std::vector<std::unique_ptr<CInstance>> instances;
};

TEST_F(SkeletonCollisionTest, TheBoxComesFromThePolygonsAndPreciseTestsEndInThem)
{
    CInstance& k = Make(100, 50, kSkeleton);
    ASSERT_TRUE(k.ComputeBoundingBox(false));
    EXPECT_EQ(Box(k), (std::vector<float>{108, 48, 112, 52}));
    EXPECT_TRUE(k.instanceFlags & INSTANCE_FLAG_PRECISE);
    EXPECT_TRUE(k.UsesSkeletonCollision());
    struct Case {
        const char* what;
        std::function<bool(bool)> test;
        bool precise, loose;
    } cases[] = {
        {"point below the hypotenuse", [&](bool p) { return k.CollisionPoint(109, 51, p); }, true, true},
        {"point above it", [&](bool p) { return k.CollisionPoint(111, 49, p); }, false, true},
        {"point outside the box", [&](bool p) { return k.CollisionPoint(106, 50, p); }, false, false},
        {"rectangle above the hypotenuse", [&](bool p) { return k.CollisionRectangle(110.5f, 48.2f, 111.8f, 49.5f, p); },
         false, true},
        {"rectangle over it all", [&](bool p) { return k.CollisionRectangle(107, 47, 113, 53, p); }, true, true},
        {"line across the triangle", [&](bool p) { return k.CollisionLine(109, 53, 109, 47, p); }, true, true},
        {"line beside the hypotenuse", [&](bool p) { return k.CollisionLine(110.5f, 48, 112, 49.5f, p); }, false,
         true},
        {"ellipse above the hypotenuse", [&](bool p) { return k.CollisionEllipse(110, 47, 114, 51, p); }, false, true},
        {"ellipse over the corner", [&](bool p) { return k.CollisionEllipse(106, 49, 110, 53, p); }, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.test(true), c.precise) << c.what;
        EXPECT_EQ(c.test(false), c.loose) << c.what << " (not precise)";
    }
    // Moved without marking the box: the skeleton's pose changed, so the box follows.
    k.x = 200;
    EXPECT_TRUE(k.CollisionPoint(209, 51, true));
    EXPECT_EQ(Box(k), (std::vector<float>{208, 48, 212, 52}));
}

TEST_F(SkeletonCollisionTest, InstancesMeetTheSkeletonThroughBoxesMasksAndSkeletons)
{
    CInstance& k = Make(100, 50, kSkeleton);
    struct Case {
        const char* what;
        int32_t sprite;
        float x, y;
        bool hit;
    } cases[] = {
        {"a solid mask over the inside", kSolid, 109, 49, true},
        {"a solid mask above the hypotenuse", kSolid, 111, 46, false},
        {"a box sprite there (boxes decide)", kBox, 111, 46, true},
        {"a box sprite beside the box", kBox, 113, 46, false},
        {"a skeleton whose edge crosses the hypotenuse", kSkeleton, 103, 50, true},
        {"a skeleton beside the box", kSkeleton, 104.5f, 46, false},
    };
    for (const Case& c : cases) {
        CInstance& other = Make(c.x, c.y, c.sprite);
        EXPECT_EQ(k.CollidesWith(&other, true), c.hit) << c.what;
        EXPECT_EQ(other.CollidesWith(&k, true), c.hit) << c.what << " (roles exchanged)";
    }
}

TEST_F(SkeletonCollisionTest, AMaskSkeletonStandsAtFrameZeroAndFollowsTheMask)
{
    CInstance& k = Make(100, 50, kBox, kSkeleton);
    ASSERT_TRUE(k.ComputeBoundingBox(false));
    ASSERT_NE(k.maskSkeleton, nullptr);
    EXPECT_EQ(k.skeleton, nullptr);
    EXPECT_EQ(Box(k), (std::vector<float>{108, 48, 112, 52}));
    k.image_index = 15; // "spin" half way would turn the arm: the mask skeleton ignores it
    k.instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    ASSERT_TRUE(k.ComputeBoundingBox(false));
    EXPECT_EQ(Box(k), (std::vector<float>{108, 48, 112, 52}));
    EXPECT_TRUE(k.CollisionPoint(109, 51, true));
    EXPECT_FALSE(k.CollisionPoint(111, 49, true));

    CInstance& copy = Make(0, 0, kBox);
    copy.Copy(&k, false);
    ASSERT_NE(copy.maskSkeleton, nullptr);
    EXPECT_NE(copy.maskSkeleton.get(), k.maskSkeleton.get());

    // Without the mask the box sprite's rectangle is the box again.
    k.mask_index = -1;
    EXPECT_EQ(k.GetMaskSkeleton(), nullptr);
    EXPECT_TRUE(k.instanceFlags & INSTANCE_FLAG_BBOX_DIRTY);
    ASSERT_TRUE(k.ComputeBoundingBox(false));
    EXPECT_EQ(Box(k), (std::vector<float>{100, 50, 103, 53}));
    EXPECT_FALSE(k.UsesSkeletonCollision());
}

// The per-pixel reference of the ellipse and mask tests: every whole pixel of
// the scanned box, each test on its own.
bool ReferenceScan(spSkeletonBounds* b, float left, float top, float right, float bottom,
                   const std::function<bool(int32_t, int32_t)>& pixel)
{
    for (int32_t j = int32_t(std::trunc(top)); float(j) <= bottom; ++j)
        for (int32_t i = int32_t(std::trunc(left)); float(i) <= right; ++i)
            if (pixel(i, j) && spSkeletonBounds_containsPoint(b, float(i), float(j))) return true;
    return false;
}

TEST_F(SkeletonCollisionTest, EllipseAndMaskTestsMatchThePerPixelReference)
{
    // A concave polygon (an arrow head) 12 px across.
    auto sprite = std::make_unique<CSprite>();
    CSkeletonSprite* data = SkeletonFixture_Load(
        *sprite, -1, SkeletonTriangleJson("\"vertexCount\": 5, \"vertices\": [-6, -6, 6, -6, 6, 6, 0, -1, -6, 6]"));
    ASSERT_NE(data, nullptr);
    CSkeletonInstance k(data);
    std::mt19937 rng(55);
    auto F = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto I = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int ellipseHits = 0, maskHits = 0;
    for (int n = 0; n < 300; ++n) {
        const float x = F(90, 110), y = F(40, 60), sx = F(0.5f, 2) * (I(0, 3) ? 1 : -1), sy = F(0.5f, 2);
        const float angle = I(0, 2) ? F(0, 360) : 0;
        const float x1 = std::round(F(90, 130)), y1 = std::round(F(30, 70));
        const float x2 = x1 + std::round(F(1, 16)), y2 = y1 + std::round(F(1, 16));
        float box[4];
        if (!k.GetBoundingBox(box, 0, x, y, sx, sy, angle)) continue;
        const double ex = (x1 + x2) / 2.0, ey = (y1 + y2) / 2.0, rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0;
        const bool wantEllipse = ReferenceScan(
            k.bounds, std::max(x1, box[0]), std::max(y1, box[1]), std::min(x2, box[2]), std::min(y2, box[3]),
            [&](int32_t i, int32_t j) {
                const double u = (i - ex) / rx, v = (j - ey) / ry;
                return u * u + v * v <= 1;
            });
        EXPECT_EQ(k.CollideEllipse(0, x, y, sx, sy, angle, x1, y1, x2, y2), wantEllipse) << n;
        ellipseHits += wantEllipse;

        // A random mask (half its pixels solid) placed by a random pose.
        CSprite other;
        other.width = I(2, 12), other.height = I(2, 12), other.frameCount = 1;
        other.xOrigin = I(0, other.width), other.yOrigin = I(0, other.height);
        other.bbox[2] = float(other.width - 1), other.bbox[3] = float(other.height - 1);
        std::vector<uint32_t> pixels(size_t(other.width * other.height));
        for (auto& p : pixels) p = I(0, 1) ? 0xFF000000u : 0;
        const uint32_t* frames[1] = {pixels.data()};
        other.BuildMasksFromPixels(frames, true, 0, 0);
        // Placed about its box (the rectangle), so that its pixels land in the mask.
        SpritePose o{0, {x1, y1, x2, y2}, F(x1 - 4, x2), F(y1 - 4, y2), F(0.5f, 2), F(0.5f, 2),
                     I(0, 1) ? F(0, 360) : 0};
        const uint8_t* mask = other.GetFrameMask(0);
        const float t = o.angle * 0.017453292f, c = std::cos(t), s = std::sin(t);
        const bool wantMask = ReferenceScan(
            k.bounds, std::max(box[0], o.box.left), std::max(box[1], o.box.top), std::min(box[2], o.box.right),
            std::min(box[3], o.box.bottom), [&](int32_t i, int32_t j) {
                const float dx = float(i) - o.x, dy = float(j) - o.y;
                const float lx = (dx * c - dy * s) / o.xscale + float(other.xOrigin);
                const float ly = (dx * s + dy * c) / o.yscale + float(other.yOrigin);
                return other.PointInMask(int32_t(lx), int32_t(ly), mask);
            });
        EXPECT_EQ(k.CollideMask(0, x, y, sx, sy, angle, &other, o), wantMask) << n;
        maskHits += wantMask;
    }
    // The cases reach both answers of both tests.
    EXPECT_GT(ellipseHits, 20);
    EXPECT_GT(maskHits, 20);
    EXPECT_FALSE(k.CollideMask(0, 100, 50, 1, 1, 0, nullptr, SpritePose{}));
    k.Free();
}

// The triangle again, its corner at (12, -2) weighted half to the root and
// half to the arm: the same box in the setup pose, and with the arm turned a
// quarter (up on screen) only the weighted corner moves half as far.
TEST(SkeletonWeightedBounds, CollisionSeesTheWeightedBox)
{
    spBone_setYDown(1);
    CSprite sprite;
    CSkeletonSprite* data = SkeletonFixture_Load(
        sprite, -1, SkeletonTriangleJson("\"vertexCount\": 3, \"vertices\": [1, 1, -2, -2, 1,  2, 0, 12, -2, 0.5, 1, 2, -2, 0.5,  1, 1, -2, 2, 1]"));
    ASSERT_NE(data, nullptr);
    CSkeletonInstance k(data);
    ASSERT_TRUE(k.skeleton);
    float box[4];
    ASSERT_TRUE(k.GetBoundingBox(box, 0, 100, 50, 1, 1, 0));
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{108, 48, 112, 52}));
    EXPECT_TRUE(k.CollidePoint(0, 100, 50, 1, 1, 0, 109, 51.5f));
    // The arm turned: (8, -2), (12, 2) and (12, 0) are (108, 52), (112, 52)
    // and (112, 50) on screen.
    // ("move" keys only the root; once "spin" has mixed out the arm keeps its turn.)
    k.SetAnimation("move", true, nullptr);
    k.Update(0, 100, 50, 1, 1, 0, nullptr, nullptr);
    spSkeleton_findBone(k.skeleton, "arm")->rotation = 90;
    k.dirty = true;
    ASSERT_TRUE(k.GetBoundingBox(box, 0, 100, 50, 1, 1, 0));
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{108, 50, 112, 52}));
    EXPECT_TRUE(k.CollidePoint(0, 100, 50, 1, 1, 0, 111, 51.5f));
    EXPECT_FALSE(k.CollidePoint(0, 100, 50, 1, 1, 0, 109, 49));
    k.Free();
    // The setup pose's visual bounds come from a weighted mesh too.
    CSprite meshSprite;
    const std::string mesh = SkeletonTriangleJson();
    const std::string from = R"("square": {"width": 8, "height": 8})";
    std::string weightedMesh = mesh;
    weightedMesh.replace(weightedMesh.find(from), from.size(),
                         R"("square": {"type": "mesh", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2], "hull": 3,
                                       "vertices": [1, 1, 0, 0, 1, 2, 0, 0, 6, 0.5, 1, 0, 6, 0.5, 1, 0, -3, 0, 1]})");
    CSkeletonSprite* meshData = SkeletonFixture_Load(meshSprite, -1, weightedMesh);
    ASSERT_NE(meshData, nullptr);
    float visual[4];
    ASSERT_TRUE(SkeletonInstance_SetupBounds(meshData, visual));
    // (10, 0), half (0, 6) and half (10, 6) = (5, 6), and (-3, 0): y flipped.
    EXPECT_EQ(std::vector<float>(visual, visual + 4), (std::vector<float>{-3, -6, 10, 0}));
    spBone_setYDown(0);
}

} // namespace
