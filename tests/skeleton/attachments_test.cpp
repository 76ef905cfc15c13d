// Attachments: rotated atlas regions (both atlas forms), a trimmed and turned
// region under a mesh, weighted vertices with their deform, linked meshes,
// points and paths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "skeleton/skeleton_kit.h"
#include "skeleton_fixture.h"

namespace {

// A 64 x 32 page: "flat" unturned, "turned" stored a quarter turn round in
// the older form, "half" and "three" in the current form, "trim" turned and
// trimmed from a 20 x 10 image.
constexpr char kTurnedAtlas[] = R"(
turned.png
size: 64,32
flat
  bounds: 0,0,16,8
turned
  rotate: true
  xy: 8, 4
  size: 16, 8
  orig: 16, 8
  offset: 0, 0
half
  bounds: 8,4,16,8
  rotate: 180
three
  bounds: 8,4,16,8
  rotate: 270
trim
  bounds: 8,4,16,8
  offsets: 2,1,20,10
  rotate: 90
)";

struct Loaded {
    FixtureAtlas atlas;
    FixtureJson json;
    FixtureData data;
};

Loaded Load(const char* atlasText, const std::string& json, bool expectLoaded = true)
{
    Loaded loaded;
    loaded.atlas.reset(spAtlas_create(atlasText, static_cast<int>(std::strlen(atlasText)), "", nullptr));
    EXPECT_TRUE(loaded.atlas) << spKit_getLastError();
    loaded.json.reset(spSkeletonJson_create(loaded.atlas.get()));
    loaded.data.reset(spSkeletonJson_readSkeletonData(loaded.json.get(), json.c_str()));
    if (expectLoaded) {
        EXPECT_TRUE(loaded.data) << (loaded.json->error ? loaded.json->error : "");
    }
    return loaded;
}

void ExpectFloats(const float* got, const std::vector<float>& want, const std::string& what)
{
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << what << " [" << i << "]";
}

TEST(SkeletonAttachments, RotatedRegionsTurnTheirTextureCoordinatesBack)
{
    FixtureAtlas atlas(spAtlas_create(kTurnedAtlas, static_cast<int>(sizeof kTurnedAtlas - 1), "", nullptr));
    ASSERT_TRUE(atlas) << spKit_getLastError();
    const spAtlasRegion* turned = spAtlas_findRegion(atlas.get(), "turned");
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->degrees, 90);
    EXPECT_EQ(turned->rotate, 1);
    EXPECT_EQ(turned->width, 16);
    // Stored 8 wide and 16 high at (8, 4).
    ExpectFloats(&turned->u, {8.0f / 64, 4.0f / 32, 16.0f / 64, 20.0f / 32}, "turned page rectangle");
    const std::string json = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
        "skins": [{"name": "default", "attachments": {"s": {
            "flat": {"width": 16, "height": 8}, "turned": {"width": 16, "height": 8},
            "half": {"width": 16, "height": 8}, "three": {"width": 16, "height": 8}}}}]})";
    Loaded loaded = Load(kTurnedAtlas, json);
    ASSERT_TRUE(loaded.data);
    // Corners bottom-left, top-left, top-right, bottom-right of the image:
    // where each sits on the page.
    struct Case {
        const char* name;
        std::vector<float> uvs;
    };
    const float u1 = 8.0f / 64, v1 = 4.0f / 32, u2q = 16.0f / 64, v2q = 20.0f / 32, u2 = 24.0f / 64, v2 = 12.0f / 32;
    const Case cases[] = {
        {"flat", {0, 0.25f, 0, 0, 0.25f, 0, 0.25f, 0.25f}},
        {"turned", {u2q, v2q, u1, v2q, u1, v1, u2q, v1}},
        {"half", {u2, v1, u2, v2, u1, v2, u1, v1}},
        {"three", {u1, v1, u2q, v1, u2q, v2q, u1, v2q}},
    };
    for (const Case& c : cases) {
        const auto* region = reinterpret_cast<spRegionAttachment*>(spSkin_getAttachment(loaded.data->defaultSkin, 0, c.name));
        ASSERT_TRUE(region) << c.name;
        ExpectFloats(region->uvs, c.uvs, c.name);
    }
}

TEST(SkeletonAttachments, MeshUvsFollowTheTrimAndTheTurn)
{
    // Region uvs span the whole 20 x 10 image; the page holds its 16 x 8
    // middle (2 from the left, 1 from the bottom), turned a quarter.
    const std::string json = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
        "skins": [{"name": "default", "attachments": {"s": {"m": {"type": "mesh", "path": "trim",
            "uvs": [0.1, 0.9, 0.5, 0.5, 0.9, 0.1], "triangles": [0, 1, 2], "vertices": [0, 0, 1, 0, 0, 1], "hull": 3}}}}]})";
    Loaded loaded = Load(kTurnedAtlas, json);
    ASSERT_TRUE(loaded.data);
    const auto* mesh = reinterpret_cast<spMeshAttachment*>(spSkin_getAttachment(loaded.data->defaultSkin, 0, "m"));
    ASSERT_TRUE(mesh);
    // (0.1, 0.9) is the trimmed image's bottom-left corner, stored at the
    // page rectangle's bottom-right; (0.5, 0.5) its middle; (0.9, 0.1) its
    // top-right, stored at the top-left.
    const float u1 = 8.0f / 64, v1 = 4.0f / 32, u2 = 16.0f / 64, v2 = 20.0f / 32;
    ExpectFloats(mesh->uvs, {u2, v2, (u1 + u2) / 2, (v1 + v2) / 2, u1, v1}, "trimmed, turned mesh");
}

// Bones: A at (10, 0) turned a quarter, B at (0, 10); a mesh whose first
// vertex hangs on A, the second on A (a quarter) and B (three quarters), the
// third on B; and an unweighted box on the root.
const char* const kWeightedJson = R"({"bones": [{"name": "root"}, {"name": "A", "parent": "root", "x": 10, "rotation": 90},
    {"name": "B", "parent": "root", "y": 10}],
  "slots": [{"name": "s", "bone": "root", "attachment": "m"}, {"name": "box", "bone": "root", "attachment": "b"}],
  "skins": [{"name": "default", "attachments": {
    "s": {"m": {"type": "mesh", "path": "flat", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2],
                "vertices": [1, 1, 2, 0, 1,  2, 1, 0, 4, 0.25, 2, 3, 0, 0.75,  1, 2, 0, 0, 1], "hull": 3}},
    "box": {"b": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 4, 0, 0, 4]}}}}]})";

TEST(SkeletonAttachments, WeightedVerticesSumTheirBonesAndTakeTheirDeform)
{
    Loaded loaded = Load(kTurnedAtlas, kWeightedJson);
    ASSERT_TRUE(loaded.data);
    FixturePose skeleton(spSkeleton_create(loaded.data.get()));
    spSkeleton_updateWorldTransform(skeleton.get());
    spSlot* slot = skeleton->slots[0];
    auto* mesh = reinterpret_cast<spVertexAttachment*>(slot->attachment);
    ASSERT_EQ(mesh->worldVerticesLength, 6);
    float world[6] = {};
    spVertexAttachment_computeWorldVertices(mesh, slot, 0, 6, world, 0, 2);
    // A's (2, 0) is (10, 2); A's (0, 4) is (6, 0) and B's (3, 0) is (3, 10):
    // 0.25 (6, 0) + 0.75 (3, 10); B's origin is (0, 10).
    ExpectFloats(world, {10, 2, 3.75f, 7.5f, 0, 10}, "weighted");
    // A deform offsets each influence in its bone's space.
    ASSERT_EQ(spVertexAttachment_getDeformLength(mesh), 8);
    ASSERT_TRUE(spSlot_ensureDeform(slot, 8));
    const float offsets[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    for (int i = 0; i < 8; ++i) slot->deform[i] = offsets[i];
    slot->deformCount = 8;
    // The last two vertices only, four floats apart.
    float part[8];
    for (float& v : part) v = -1;
    spVertexAttachment_computeWorldVertices(mesh, slot, 2, 4, part, 0, 4);
    ExpectFloats(part, {5.25f, 7.5f, -1, -1, 0, 10, -1, -1}, "weighted, deformed, from the second vertex");
    spVertexAttachment_computeWorldVertices(mesh, slot, 0, 2, world, 0, 2);
    ExpectFloats(world, {10, 3}, "first vertex deformed");
    // Another attachment on the slot drops the deform.
    spSlot_setAttachment(slot, skeleton->slots[1]->attachment);
    EXPECT_EQ(slot->deformCount, 0);
}

TEST(SkeletonAttachments, LinkedMeshesShareTheirParentsGeometry)
{
    const std::string json = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "attachment": "base"}],
        "skins": [{"name": "default", "attachments": {"s": {
            "base": {"type": "mesh", "path": "flat", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2], "vertices": [0, 0, 8, 0, 0, 8], "hull": 3}}}},
          {"name": "alt", "attachments": {"s": {
            "copy": {"type": "linkedmesh", "path": "turned", "parent": "base", "skin": "default", "color": "ff000080"},
            "own": {"type": "linkedmesh", "path": "flat", "parent": "copy", "skin": "alt", "timelines": false},
            "older": {"type": "linkedmesh", "path": "flat", "parent": "base", "deform": false}}}}]})";
    Loaded loaded = Load(kTurnedAtlas, json);
    ASSERT_TRUE(loaded.data);
    const spSkin* alt = loaded.data->skins[1];
    auto* base = reinterpret_cast<spMeshAttachment*>(spSkin_getAttachment(loaded.data->defaultSkin, 0, "base"));
    auto* copy = reinterpret_cast<spMeshAttachment*>(spSkin_getAttachment(alt, 0, "copy"));
    auto* own = reinterpret_cast<spMeshAttachment*>(spSkin_getAttachment(alt, 0, "own"));
    auto* older = reinterpret_cast<spMeshAttachment*>(spSkin_getAttachment(alt, 0, "older"));
    ASSERT_TRUE(base && copy && own && older);
    EXPECT_EQ(copy->super.super.type, SP_ATTACHMENT_MESH);
    EXPECT_EQ(copy->parentMesh, base);
    EXPECT_EQ(own->parentMesh, base) << "a link to a linked mesh shares the geometry's owner";
    EXPECT_EQ(copy->super.vertices, base->super.vertices);
    EXPECT_EQ(copy->triangles, base->triangles);
    EXPECT_EQ(copy->trianglesCount, 3);
    EXPECT_EQ(base->super.super.refCount, 4); // its skin and three links
    // Its own colour and region: the turned region's page coordinates.
    EXPECT_FLOAT_EQ(copy->color.a, 128.0f / 255);
    ExpectFloats(copy->uvs, {8.0f / 64, 20.0f / 32, 8.0f / 64, 4.0f / 32, 16.0f / 64, 20.0f / 32}, "copy uvs");
    // Deform keys: the parent's unless the link keeps its own.
    EXPECT_EQ(copy->super.timelineAttachment, &base->super);
    EXPECT_EQ(own->super.timelineAttachment, &own->super);
    EXPECT_EQ(older->super.timelineAttachment, &older->super);
    // A link to a mesh that is not there is refused.
    Loaded broken = Load(kTurnedAtlas, FixtureReplaced(json, R"("parent": "base", "skin": "default")", R"("parent": "nothing", "skin": "default")"), false);
    EXPECT_FALSE(broken.data);
    EXPECT_NE(std::string(spKit_getLastError()).find("Parent mesh not found: nothing"), std::string::npos) << spKit_getLastError();
}

TEST(SkeletonAttachments, PointsAndPathsAreRead)
{
    const std::string json = R"({"bones": [{"name": "root"}, {"name": "b", "parent": "root", "x": 10, "rotation": 90, "scaleX": 2}],
        "slots": [{"name": "s", "bone": "b", "attachment": "p"}, {"name": "t", "bone": "root", "attachment": "path"}],
        "skins": [{"name": "default", "attachments": {
            "s": {"p": {"type": "point", "x": 3, "rotation": 45}},
            "t": {"path": {"type": "path", "closed": true, "constantSpeed": false, "lengths": [5, 12],
                           "vertexCount": 6, "vertices": [0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0]}}}}]})";
    Loaded loaded = Load(kTurnedAtlas, json);
    ASSERT_TRUE(loaded.data);
    FixturePose skeleton(spSkeleton_create(loaded.data.get()));
    spSkeleton_updateWorldTransform(skeleton.get());
    auto* point = reinterpret_cast<spPointAttachment*>(skeleton->slots[0]->attachment);
    ASSERT_TRUE(point);
    float x, y;
    spPointAttachment_computeWorldPosition(point, skeleton->slots[0]->bone, &x, &y);
    EXPECT_NEAR(x, 10, 1e-4);
    EXPECT_NEAR(y, 6, 1e-4);
    // The point's direction (45 degrees) as the bone's matrix [0 -1; 2 0] turns it.
    const double k = M_PI / 180;
    EXPECT_NEAR(spPointAttachment_computeWorldRotation(point, skeleton->slots[0]->bone), std::atan2(2 * std::cos(45 * k), -std::sin(45 * k)) / k, 1e-3);
    auto* path = reinterpret_cast<spPathAttachment*>(skeleton->slots[1]->attachment);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->super.super.type, SP_ATTACHMENT_PATH);
    EXPECT_EQ(path->closed, 1);
    EXPECT_EQ(path->constantSpeed, 0);
    ASSERT_EQ(path->lengthsLength, 2);
    EXPECT_FLOAT_EQ(path->lengths[1], 12);
    EXPECT_EQ(path->super.worldVerticesLength, 12);
}

} // namespace
