/*
 * Checks how the kit cuts triangles against a clipping attachment, first with the fixture's convex
 * square and then with a concave L. SkeletonClip loads the data, poses the skeleton and starts the
 * clip before the test body runs, so its tests begin with clipping already on. Results are read
 * straight from the output arrays of spSkeletonClipping: vertex and index counts, summed area and
 * texture coordinates. The concave test builds a small skeleton of its own for each outline.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "skeleton/skeleton_clipping.h"
#include "skeleton_fixture.h"

namespace {

// Lets unique_ptr release the C object through the kit's own dispose function. unique_ptr calls it
// only for a non-null pointer, so a SetUp that stops before the clipping is made has nothing to
// dispose.
struct ClippingDelete {
    void operator()(spSkeletonClipping* clipping) const { spSkeletonClipping_dispose(clipping); }
};

class SkeletonClip : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture = LoadFixtureSkeleton();
        // A failed ASSERT leaves SetUp at once and gtest then skips the test body, which is why
        // the bodies use the members without null checks.
        ASSERT_TRUE(fixture.data);
        skeleton.reset(spSkeleton_create(fixture.data.get()));
        clipping.reset(spSkeletonClipping_create());
        ASSERT_TRUE(skeleton && clipping);
        // The clip polygon is placed through its bone's world transform, so the transforms must be
        // computed before clipStart.
        spSkeleton_updateWorldTransform(skeleton.get());
        spSlot* slot = spSkeleton_findSlot(skeleton.get(), "clip");
        // The fixture's clip is the square (0, 0)-(10, 10) on the root.
        ASSERT_EQ(spSkeletonClipping_clipStart(clipping.get(), slot, reinterpret_cast<spClippingAttachment*>(slot->attachment)), 4);
    }

    // Adds up half the cross product of two edges for each output triangle. fabs makes either
    // winding count as positive, but overlapping triangles would count twice. For (1, 1), (9, 1),
    // (1, 9) the product is 8 * 8 - 0 * 0 = 64, so the area is 32.
    float ClippedArea() const
    {
        const float* v = clipping->clippedVertices->items;
        const unsigned short* t = clipping->clippedTriangles->items;
        float area = 0;
        for (int i = 0; i + 2 < clipping->clippedTriangles->size; i += 3) {
            // Indices count vertices while items holds x, y pairs, so vertex n sits at 2n and 2n +
            // 1.
            const float ax = v[t[i] * 2], ay = v[t[i] * 2 + 1];
            const float bx = v[t[i + 1] * 2], by = v[t[i + 1] * 2 + 1];
            const float cx = v[t[i + 2] * 2], cy = v[t[i + 2] * 2 + 1];
            area += std::fabs((bx - ax) * (cy - ay) - (by - ay) * (cx - ax)) / 2;
        }
        return area;
    }

    // Members are destroyed in reverse order: the clipping, the skeleton, then the data the
    // skeleton was created from. Keep this one first.
    FixtureSkeleton fixture;
    FixturePose skeleton;
    std::unique_ptr<spSkeletonClipping, ClippingDelete> clipping;
};

TEST_F(SkeletonClip, TrianglesCutByTheConvexClip)
{
    unsigned short triangle[3] = {0, 1, 2};
    struct Case {
        float vertices[6];
        // Counted in points; the output arrays hold two floats for each.
        int clippedVertices;
        float area;
    };
    // Second case: the whole triangle is 20 * 10 / 2 = 100 and the part right of x = 10 is 10 * 5
    // / 2 = 25, leaving 75. Fourth case: 8 * 8 / 2 = 32, less 4 * 4 / 2 = 8 on the left and 2 * 2
    // / 2 = 2 on top, leaving 22.
    const Case cases[] = {
        {{1, 1, 9, 1, 1, 9}, 3, 32},     // inside: unchanged
        {{0, 0, 20, 0, 0, 10}, 4, 75},   // the hypotenuse leaves through the right side at (10, 5)
        {{20, 20, 30, 20, 20, 30}, 0, 0}, // outside: nothing
        {{-4, 4, 4, 4, 4, 12}, 5, 22},   // corners cut off left and top
    };
    float uvs[6] = {0, 0, 1, 0, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertices[0]);
        float vertices[6];
        for (int i = 0; i < 6; ++i) vertices[i] = c.vertices[i];
        // One clipping object serves the cases in turn, so the exact sizes below also show that a
        // call replaces the previous output instead of appending to it.
        spSkeletonClipping_clipTriangles(clipping.get(), vertices, 6, triangle, 3, uvs, 2);
        EXPECT_EQ(clipping->clippedVertices->size, c.clippedVertices * 2);
        EXPECT_EQ(clipping->clippedUVs->size, c.clippedVertices * 2);
        // A convex piece of n points splits into n - 2 triangles, so 5 points give 9 indices. Zero
        // points are handled apart because the formula would give -6.
        EXPECT_EQ(clipping->clippedTriangles->size, c.clippedVertices ? (c.clippedVertices - 2) * 3 : 0);
        EXPECT_NEAR(ClippedArea(), c.area, 1e-3);
    }
    // Texture coordinates of a cut corner follow the source triangle.
    float vertices[6] = {0, 0, 20, 0, 0, 10};
    spSkeletonClipping_clipTriangles(clipping.get(), vertices, 6, triangle, 3, uvs, 2);
    // Without this flag the loop would pass even if no output vertex lay at (10, 5). That point is
    // halfway between (20, 0) and (0, 10), so its coordinates are halfway between (1, 0) and (0,
    // 1).
    bool found = false;
    for (int i = 0; i < clipping->clippedVertices->size; i += 2) {
        if (std::fabs(clipping->clippedVertices->items[i] - 10) < 1e-4f && std::fabs(clipping->clippedVertices->items[i + 1] - 5) < 1e-4f) {
            found = true;
            EXPECT_NEAR(clipping->clippedUVs->items[i], 0.5f, 1e-5);
            EXPECT_NEAR(clipping->clippedUVs->items[i + 1], 0.5f, 1e-5);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(SkeletonClip, ClippingEndsAtTheEndSlot)
{
    // The fixture's clip names body as its end slot, so clipEnd with hit must leave it running.
    EXPECT_TRUE(spSkeletonClipping_isClipping(clipping.get()));
    spSlot* hit = spSkeleton_findSlot(skeleton.get(), "hit");
    spSkeletonClipping_clipEnd(clipping.get(), hit);
    EXPECT_TRUE(spSkeletonClipping_isClipping(clipping.get()));
    // A second start while clipping is refused.
    spSlot* slot = spSkeleton_findSlot(skeleton.get(), "clip");
    EXPECT_EQ(spSkeletonClipping_clipStart(clipping.get(), slot, reinterpret_cast<spClippingAttachment*>(slot->attachment)), 0);
    spSkeletonClipping_clipEnd(clipping.get(), spSkeleton_findSlot(skeleton.get(), "body"));
    EXPECT_FALSE(spSkeletonClipping_isClipping(clipping.get()));
    EXPECT_EQ(spSkeletonClipping_clipStart(clipping.get(), slot, reinterpret_cast<spClippingAttachment*>(slot->attachment)), 4);
    // Takes no slot, and so ends the clip without comparing it with the end slot.
    spSkeletonClipping_clipEnd2(clipping.get());
    EXPECT_FALSE(spSkeletonClipping_isClipping(clipping.get()));
    // Out-of-range indices are skipped, not read.
    unsigned short triangle[3] = {0, 1, 9};
    float vertices[6] = {1, 1, 9, 1, 1, 9};
    spSkeletonClipping_clipStart(clipping.get(), slot, reinterpret_cast<spClippingAttachment*>(slot->attachment));
    spSkeletonClipping_clipTriangles(clipping.get(), vertices, 6, triangle, 3, vertices, 2);
    EXPECT_EQ(clipping->clippedTriangles->size, 0);
}

} // namespace

namespace {

// An L-shaped clipping polygon (a 20 x 20 square less its top-right quarter)
// given in either turn, and a square of two triangles over all of it.
float ClipAreaOfSquare(const char* outline, int* parts)
{
    // vertexCount is fixed at 6, so an outline passed in must hold six x, y pairs.
    const std::string json = std::string(R"({"bones": [{"name": "root"}], "slots": [{"name": "clip", "bone": "root", "attachment": "l"}],
        "skins": [{"name": "default", "attachments": {"clip": {"l": {"type": "clipping", "vertexCount": 6, "vertices": )") + outline + "}}}}]}";
    FixtureSkeleton loaded = LoadFixtureSkeleton(json.c_str());
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function returning float. On failure the caller gets -1 and parts keeps its old value.
    EXPECT_TRUE(loaded.data) << spKit_getLastError();
    if (!loaded.data) return -1;
    FixturePose skeleton(spSkeleton_create(loaded.data.get()));
    spSkeleton_updateWorldTransform(skeleton.get());
    std::unique_ptr<spSkeletonClipping, ClippingDelete> clipping(spSkeletonClipping_create());
    spSlot* slot = skeleton->slots[0];
    EXPECT_EQ(spSkeletonClipping_clipStart(clipping.get(), slot, reinterpret_cast<spClippingAttachment*>(slot->attachment)), 6);
    *parts = clipping->convexSizes->size;
    float square[8] = {0, 0, 20, 0, 20, 20, 0, 20};
    float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    unsigned short triangles[6] = {0, 1, 2, 2, 3, 0};
    spSkeletonClipping_clipTriangles(clipping.get(), square, 8, triangles, 6, uvs, 2);
    float area = 0;
    const float* v = clipping->clippedVertices->items;
    const unsigned short* t = clipping->clippedTriangles->items;
    for (int i = 0; i + 2 < clipping->clippedTriangles->size; i += 3) {
        const float ax = v[t[i] * 2], ay = v[t[i] * 2 + 1], bx = v[t[i + 1] * 2], by = v[t[i + 1] * 2 + 1], cx = v[t[i + 2] * 2], cy = v[t[i + 2] * 2 + 1];
        // Without fabs a clockwise triangle lowers the sum, so the total checks the winding as
        // well as the size.
        area += ((bx - ax) * (cy - ay) - (by - ay) * (cx - ax)) / 2;
        // Nothing lands in the missing quarter, and texture coordinates keep
        // following the square (u = x / 20, v = y / 20).
        const float mx = (ax + bx + cx) / 3, my = (ay + by + cy) / 3;
        // A triangle's centroid lies inside it, so one beyond 10 on both axes means that output
        // reached the missing quarter.
        EXPECT_FALSE(mx > 10 && my > 10) << mx << ", " << my;
        for (int k = 0; k < 3; ++k) {
            const int at = t[i + k] * 2;
            EXPECT_NEAR(clipping->clippedUVs->items[at], v[at] / 20, 1e-5);
            EXPECT_NEAR(clipping->clippedUVs->items[at + 1], v[at + 1] / 20, 1e-5);
        }
    }
    return area;
}

// The outlines describe the same L, so neither turn nor starting point may change the result. The
// inner corner at (10, 10) makes it concave, and one cut from there leaves two convex parts.
TEST(SkeletonClipConcave, AConcavePolygonClipsExactly)
{
    struct Case {
        const char* what;
        const char* outline;
    };
    const Case cases[] = {
        {"counter-clockwise", "[0, 0, 20, 0, 20, 10, 10, 10, 10, 20, 0, 20]"},
        {"clockwise", "[0, 20, 10, 20, 10, 10, 20, 10, 20, 0, 0, 0]"},
        {"starting at the inner corner", "[10, 10, 10, 20, 0, 20, 0, 0, 20, 0, 20, 10]"},
    };
    for (const Case& c : cases) {
        int parts = 0;
        // The L's area: three quarters of 400, all of it counter-clockwise.
        EXPECT_NEAR(ClipAreaOfSquare(c.outline, &parts), 300, 1e-3) << c.what;
        EXPECT_EQ(parts, 2) << c.what;
    }
}

} // namespace
