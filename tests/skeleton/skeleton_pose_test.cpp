/*
 * Checks a skeleton posed straight from its data, without animation: the setup pose, world
 * vertices of regions and meshes, bone space conversions, skins, and hit tests on bounding boxes.
 * The fixture class loads the data and builds a skeleton from it, and the tests then change
 * position, scale, skin or attachments. World results are read after
 * spSkeleton_updateWorldTransform, so changes to the pose come before that call. The y direction
 * is a process-wide switch shared by the tests, which is why the teardown sets it back. The last
 * test needs no skeleton and works on a polygon built by hand.
 */
#include <gtest/gtest.h>

#include "skeleton/skeleton.h"
#include "skeleton/skeleton_bounds.h"
#include "skeleton_fixture.h"

namespace {

// Lets a unique_ptr release the bounds through the library's own dispose, also when a failed
// ASSERT leaves the test early.
struct BoundsDelete {
    void operator()(spSkeletonBounds* bounds) const { spSkeletonBounds_dispose(bounds); }
};

class SkeletonPose : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture = LoadFixtureSkeleton();
        ASSERT_TRUE(fixture.data);
        // The ASSERT above has to come first: a void SetUp that fails there returns before the
        // skeleton is built from null data.
        skeleton.reset(spSkeleton_create(fixture.data.get()));
        ASSERT_TRUE(skeleton);
    }
    // Some tests leave the switch at 1; without the reset, the tests that expect y up would see
    // mirrored results, depending on run order.
    void TearDown() override { spBone_setYDown(0); }

    spSlot* Slot(const char* name) { return spSkeleton_findSlot(skeleton.get(), name); }

    // Declared before the skeleton so that it is destroyed after it: the skeleton points into this
    // data.
    FixtureSkeleton fixture;
    FixturePose skeleton;
};

TEST_F(SkeletonPose, SetupPoseShowsTheDefaultSkinsAttachments)
{
    EXPECT_EQ(skeleton->skin, nullptr);
    ASSERT_TRUE(Slot("body")->attachment);
    EXPECT_STREQ(Slot("body")->attachment->name, "head");
    EXPECT_FLOAT_EQ(Slot("body")->color.g, 128.0f / 255);
    ASSERT_TRUE(Slot("body")->darkColor);
    EXPECT_FLOAT_EQ(Slot("body")->darkColor->r, 16.0f / 255);
    EXPECT_EQ(skeleton->drawOrder[2], Slot("body"));
    EXPECT_EQ(skeleton->root, skeleton->bones[0]);
    EXPECT_EQ(spSkeleton_findBone(skeleton.get(), "arm")->parent, skeleton->root);
}

// The arm (x 10, turned 90) carries the 16 x 8 region, corners bottom-left,
// top-left, top-right, bottom-right; worked out by hand for both y modes.
TEST_F(SkeletonPose, RegionWorldVerticesByHand)
{
    struct Case {
        int yDown;
        float x, y;
        float expected[8];
    };
    // The region is centred on the arm, and a quarter turn maps local (x, y) to (10 - y, x):
    // bottom-left (-8, -4) gives (14, -8). With y down the vertical part flips about the
    // skeleton's position: 100 + 14 = 114 and 50 + 8 = 58.
    const Case cases[] = {
        {0, 0, 0, {14, -8, 6, -8, 6, 8, 14, 8}},
        {1, 100, 50, {114, 58, 106, 58, 106, 42, 114, 42}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yDown);
        // Mode and position are set before the update because the vertices below come from the
        // bones' world transforms.
        spBone_setYDown(c.yDown);
        skeleton->x = c.x;
        skeleton->y = c.y;
        spSkeleton_updateWorldTransform(skeleton.get());
        spSlot* body = Slot("body");
        float vertices[8];
        spRegionAttachment_computeWorldVertices(reinterpret_cast<spRegionAttachment*>(body->attachment), body->bone, vertices, 0, 2);
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(vertices[i], c.expected[i], 1e-4) << i;
    }
}

TEST_F(SkeletonPose, ScaleAndStrideOfWorldVertices)
{
    // The corners of the y-up case above are doubled in x and flipped in y: (14, -8) becomes (28,
    // 8).
    skeleton->scaleX = 2;
    skeleton->scaleY = -1;
    spSkeleton_updateWorldTransform(skeleton.get());
    spSlot* body = Slot("body");
    // Stride 4: two floats between the corners stay untouched.
    float vertices[16];
    // No expected corner value is -1, so a write into the gaps would show.
    for (float& v : vertices) v = -1;
    spRegionAttachment_computeWorldVertices(reinterpret_cast<spRegionAttachment*>(body->attachment), body->bone, vertices, 0, 4);
    const float expected[16] = {28, 8, -1, -1, 12, 8, -1, -1, 12, -8, -1, -1, 28, -8, -1, -1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(vertices[i], expected[i], 1e-4) << i;
}

TEST_F(SkeletonPose, MeshWorldVertices)
{
    skeleton->x = 3;
    spSkeleton_updateWorldTransform(skeleton.get());
    spSlot* mesh = Slot("mesh");
    auto* attachment = reinterpret_cast<spVertexAttachment*>(mesh->attachment);
    float vertices[6];
    // The length counts floats, not vertices: three corners make 6, just what the array holds.
    spVertexAttachment_computeWorldVertices(attachment, mesh, 0, attachment->worldVerticesLength, vertices, 0, 2);
    const float expected[6] = {3, 0, 23, 0, 3, 10};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(vertices[i], expected[i]) << i;
}

TEST_F(SkeletonPose, BonesWorldQueriesAndWorldToLocal)
{
    spBone_setYDown(1);
    skeleton->x = 100;
    skeleton->y = 50;
    spSkeleton_updateWorldTransform(skeleton.get());
    spBone* arm = spSkeleton_findBone(skeleton.get(), "arm");
    // The arm sits 10 along x from the root, so 100 + 10 = 110, with y unchanged at 50.
    EXPECT_FLOAT_EQ(arm->worldX, 110);
    EXPECT_FLOAT_EQ(arm->worldY, 50);
    // The local turn of 90 reads as -90 in the world because y points down; the applied local
    // rotation checked below keeps its sign.
    EXPECT_NEAR(spBone_getWorldRotationX(arm), -90, 1e-4);
    EXPECT_NEAR(spBone_getWorldScaleX(arm), 1, 1e-6);
    EXPECT_FLOAT_EQ(arm->arotation, 90);
    // A point 5 up on screen from the arm is 5 along its local x.
    float lx = 0, ly = 0;
    spBone_worldToLocal(arm, 110, 45, &lx, &ly);
    EXPECT_NEAR(lx, 5, 1e-4);
    EXPECT_NEAR(ly, 0, 1e-4);
    float wx = 0, wy = 0;
    spBone_localToWorld(arm, lx, ly, &wx, &wy);
    EXPECT_NEAR(wx, 110, 1e-4);
    EXPECT_NEAR(wy, 45, 1e-4);
    // The root's parent space: the arm's local position from its world one.
    spBone_worldToLocal(skeleton->root, 110, 50, &lx, &ly);
    // 110 - 100 = 10 and 50 - 50 = 0, with the skeleton's position taken off.
    EXPECT_NEAR(lx, 10, 1e-4);
    EXPECT_NEAR(ly, 0, 1e-4);
}

TEST_F(SkeletonPose, SkinsChangeWhatSlotsShow)
{
    spSkin* alt = spSkeletonData_findSkin(fixture.data.get(), "alt");
    spSkeleton_setSkin(skeleton.get(), alt);
    // From no skin: setup attachment names looked up in the new skin.
    ASSERT_TRUE(Slot("body")->attachment);
    EXPECT_STREQ(Slot("body")->attachment->name, "hat");
    // The lookup key and the attachment's own name differ: the skin files "hat" under the key
    // "head" of slot 2, which is how one setup name finds another picture.
    EXPECT_EQ(spSkeleton_getAttachmentForSlotIndex(skeleton.get(), 2, "head"), Slot("body")->attachment);
    // The default skin still answers what the skin lacks.
    EXPECT_EQ(spSkeleton_getAttachmentForSlotName(skeleton.get(), "hit", "box"), spSkin_getAttachment(fixture.data->defaultSkin, 0, "box"));
    // A failed lookup returns 0 and must leave the current skin in place, as the next line checks.
    EXPECT_EQ(spSkeleton_setSkinByName(skeleton.get(), "missing"), 0);
    EXPECT_EQ(skeleton->skin, alt);
    EXPECT_EQ(spSkeleton_setSkinByName(skeleton.get(), "default"), 1);
    // From another skin: slots showing the old skin's attachment take the new one's.
    EXPECT_STREQ(Slot("body")->attachment->name, "head");
    spSlot_setAttachment(Slot("body"), nullptr);
    EXPECT_EQ(Slot("body")->attachment, nullptr);
    // The slot was emptied just above, so this also shows that an attachment can be put back by
    // name; an unknown attachment or slot gives 0.
    EXPECT_EQ(spSkeleton_setAttachment(skeleton.get(), "body", "head"), 1);
    EXPECT_EQ(spSkeleton_setAttachment(skeleton.get(), "body", "nothing"), 0);
    EXPECT_EQ(spSkeleton_setAttachment(skeleton.get(), "nobody", nullptr), 0);
    Slot("body")->color.r = 0;
    spSkeleton_setSlotsToSetupPose(skeleton.get());
    EXPECT_FLOAT_EQ(Slot("body")->color.r, 1);
}

TEST_F(SkeletonPose, CombinedSkinsAndSharedAttachments)
{
    // This skin belongs to the test, not to the skeleton data, so it is disposed by hand below.
    spSkin* combined = spSkin_create("combined");
    spSkin_addSkin(combined, fixture.data->defaultSkin);
    spSkin_addSkin(combined, spSkeletonData_findSkin(fixture.data.get(), "alt"));
    // The later skin replaces the same key; the others stay.
    EXPECT_STREQ(spSkin_getAttachment(combined, 2, "head")->name, "hat");
    EXPECT_TRUE(spSkin_getAttachment(combined, 0, "box"));
    EXPECT_EQ(combined->bonesCount, 1);
    int entries = 0;
    // Entries form a linked list. The key "head", present in both source skins, counts once.
    for (spSkinEntry* entry = spSkin_getAttachments(combined); entry; entry = entry->next) ++entries;
    EXPECT_EQ(entries, 5); // box, clip, head, point, tri
    spSkeleton_setSkin(skeleton.get(), combined);
    // The skeleton has to let go of the skin before it is disposed, or its skin pointer would
    // dangle.
    spSkeleton_setSkin(skeleton.get(), nullptr);
    // The skin's hold goes with it; the data's skins keep theirs.
    spSkin_dispose(combined);
    // "head" was held by the combined skin until "hat" took its key; the one count left is the
    // default skin's.
    EXPECT_EQ(spSkin_getAttachment(fixture.data->defaultSkin, 2, "head")->refCount, 1);
}

TEST_F(SkeletonPose, BoundsOfTheBoundingBoxes)
{
    std::unique_ptr<spSkeletonBounds, BoundsDelete> bounds(spSkeletonBounds_create());
    // Minimum above maximum marks an empty box before the first update.
    EXPECT_GT(bounds->minX, bounds->maxX);
    skeleton->x = 5;
    spSkeleton_updateWorldTransform(skeleton.get());
    spSkeletonBounds_update(bounds.get(), skeleton.get(), 1);
    ASSERT_EQ(bounds->count, 1);
    EXPECT_STREQ(bounds->boundingBoxes[0]->super.super.name, "box");
    // Counted in floats: four corners of two.
    EXPECT_EQ(bounds->polygons[0]->count, 8);
    // The box is 20 by 10 from the origin, so moving the skeleton by 5 gives x 5 to 25 and y 0 to
    // 10.
    EXPECT_FLOAT_EQ(bounds->minX, 5);
    EXPECT_FLOAT_EQ(bounds->minY, 0);
    EXPECT_FLOAT_EQ(bounds->maxX, 25);
    EXPECT_FLOAT_EQ(bounds->maxY, 10);
    EXPECT_EQ(spSkeletonBounds_getPolygon(bounds.get(), bounds->boundingBoxes[0]), bounds->polygons[0]);
    struct PointCase {
        float x, y;
        bool inside;
    };
    // The polygon is itself an upright rectangle, so the exact test and the test on the
    // surrounding box must agree at these points.
    for (const PointCase& c : {PointCase{10, 5, true}, PointCase{24.9f, 9.9f, true}, PointCase{4, 5, false}, PointCase{10, 11, false}, PointCase{26, 5, false}}) {
        EXPECT_EQ(spSkeletonBounds_containsPoint(bounds.get(), c.x, c.y) != nullptr, c.inside) << c.x << "," << c.y;
        EXPECT_EQ(spSkeletonBounds_aabbContainsPoint(bounds.get(), c.x, c.y) != 0, c.inside) << c.x << "," << c.y;
    }
    struct SegmentCase {
        float x1, y1, x2, y2;
        bool crosses;
    };
    // The polygon test looks for crossed edges, not overlap. The diagonal falls 0.4 for each unit
    // of x, so it passes x 25 at y 2, on the right side; the last segment runs parallel to that
    // side, 5 away.
    const SegmentCase segments[] = {
        {0, 5, 10, 5, true},   // enters through the left side
        {10, 2, 12, 8, false}, // wholly inside: no edge crossed
        {0, -5, 30, -1, false},
        {0, 12, 30, 0, true}, // the diagonal through the top and right
        {30, 0, 30, 10, false},
    };
    for (const SegmentCase& s : segments)
        EXPECT_EQ(spSkeletonBounds_intersectsSegment(bounds.get(), s.x1, s.y1, s.x2, s.y2) != nullptr, s.crosses) << s.x1 << "," << s.y1 << " " << s.x2 << "," << s.y2;
    EXPECT_TRUE(spSkeletonBounds_aabbIntersectsSegment(bounds.get(), 0, 5, 10, 5));
    EXPECT_FALSE(spSkeletonBounds_aabbIntersectsSegment(bounds.get(), 0, -5, 30, -1));
    EXPECT_TRUE(spSkeletonBounds_aabbIntersectsSkeleton(bounds.get(), bounds.get()));
    // Without the attachment shown there are no polygons and the box is empty.
    spSlot_setAttachment(Slot("hit"), nullptr);
    // Bounds are a snapshot: hiding the attachment shows up after another update.
    spSkeletonBounds_update(bounds.get(), skeleton.get(), 1);
    EXPECT_EQ(bounds->count, 0);
    EXPECT_GT(bounds->minX, bounds->maxX);
}

TEST(SkeletonPolygon, EvenOddRuleOnAConcaveOutline)
{
    // A "U": the notch between the arms is outside.
    float vertices[] = {0, 0, 30, 0, 30, 30, 20, 30, 20, 10, 10, 10, 10, 30, 0, 30};
    // The polygon borrows the stack array, so it is not disposed. Sixteen floats are eight
    // corners.
    spPolygon polygon = {vertices, 16, 16};
    // At y 20 the upright edges are at x 0, 10, 20 and 30. Left of x 5 lies one edge, left of 25
    // three, both odd and inside; left of 15 lie two, even and outside.
    EXPECT_TRUE(spPolygon_containsPoint(&polygon, 5, 20));
    EXPECT_TRUE(spPolygon_containsPoint(&polygon, 25, 20));
    EXPECT_FALSE(spPolygon_containsPoint(&polygon, 15, 20));
    EXPECT_TRUE(spPolygon_containsPoint(&polygon, 15, 5));
    // Going down from y 20 to 5 at x 15 crosses the notch's floor at y 10. The second segment
    // stays within the notch, between x 12 and 18 and above y 12.
    EXPECT_TRUE(spPolygon_intersectsSegment(&polygon, 15, 20, 15, 5));
    EXPECT_FALSE(spPolygon_intersectsSegment(&polygon, 12, 12, 18, 25));
}

} // namespace
