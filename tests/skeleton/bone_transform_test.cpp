// Bones: shear in the world transform and back out of it, the transform
// modes, the placing of the pose (scale, y-down), and bones a skin requires.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "skeleton/skeleton_kit.h"
#include "skeleton_fixture.h"

namespace {

// A plain reference: the local matrix of rotation, scales and shears, in
// double, columns (a, c) and (b, d).
struct Mat {
    double a, b, c, d;
};
Mat Local(double rotation, double sx, double sy, double shx, double shy)
{
    const double k = M_PI / 180;
    return {std::cos((rotation + shx) * k) * sx, std::cos((rotation + 90 + shy) * k) * sy, std::sin((rotation + shx) * k) * sx, std::sin((rotation + 90 + shy) * k) * sy};
}
Mat Times(const Mat& p, const Mat& q) { return {p.a * q.a + p.b * q.c, p.a * q.b + p.b * q.d, p.c * q.a + p.d * q.c, p.c * q.b + p.d * q.d}; }

void ExpectWorld(const spBone* bone, const Mat& m, double x, double y, const std::string& what)
{
    EXPECT_NEAR(bone->a, m.a, 1e-4) << what;
    EXPECT_NEAR(bone->b, m.b, 1e-4) << what;
    EXPECT_NEAR(bone->c, m.c, 1e-4) << what;
    EXPECT_NEAR(bone->d, m.d, 1e-4) << what;
    EXPECT_NEAR(bone->worldX, x, 1e-4) << what;
    EXPECT_NEAR(bone->worldY, y, 1e-4) << what;
}

FixtureSkeleton LoadText(const std::string& json)
{
    FixtureSkeleton loaded = LoadFixtureSkeleton(json.c_str());
    EXPECT_TRUE(loaded.data) << (loaded.json && loaded.json->error ? loaded.json->error : "no reader");
    return loaded;
}

// A parent turned 90 degrees and scaled (2, 3), optionally mirrored along x,
// with a child of each transform mode 10 along the parent's x axis.
std::string ModesJson(float parentScaleX)
{
    std::string bones = R"({"name": "root"}, {"name": "p", "parent": "root", "rotation": 90, "scaleX": )" + std::to_string(parentScaleX) + R"(, "scaleY": 3})";
    for (const char* mode : {"normal", "onlyTranslation", "noRotationOrReflection", "noScale", "noScaleOrReflection"})
        bones += std::string(R"(, {"name": ")") + mode + R"(", "parent": "p", "x": 10, "transform": ")" + mode + R"("})";
    return R"({"bones": [)" + bones + "]}";
}

TEST(SkeletonBones, TransformModesKeepWhatTheyInherit)
{
    struct Case {
        float parentScaleX;
        const char* mode;
        Mat world; // worked out by hand from the parent's [0 -3; 2 0] (or [0 -3; -2 0] mirrored)
    };
    const Case cases[] = {
        {2, "normal", {0, -3, 2, 0}},
        {2, "onlyTranslation", {1, 0, 0, 1}},
        {2, "noRotationOrReflection", {2, 0, 0, 3}},
        {2, "noScale", {0, -1, 1, 0}},
        {2, "noScaleOrReflection", {0, -1, 1, 0}},
        // Mirrored parent (det < 0): its x axis points down.
        {-2, "normal", {0, -3, -2, 0}},
        {-2, "noRotationOrReflection", {2, 0, 0, 3}},
        {-2, "noScale", {0, -1, -1, 0}},
        {-2, "noScaleOrReflection", {0, 1, -1, 0}},
    };
    for (const Case& c : cases) {
        FixtureSkeleton loaded = LoadText(ModesJson(c.parentScaleX));
        ASSERT_TRUE(loaded.data);
        FixturePose skeleton(spSkeleton_create(loaded.data.get()));
        spSkeleton_updateWorldTransform(skeleton.get());
        const spBone* child = spSkeleton_findBone(skeleton.get(), c.mode);
        // The position always follows the parent's whole transform.
        ExpectWorld(child, c.world, 0, 10 * c.parentScaleX, std::string(c.mode) + " " + std::to_string(c.parentScaleX));
    }
}

TEST(SkeletonBones, ShearTurnsEachAxisAndTheAppliedValuesGiveItBack)
{
    const std::string json = R"({"bones": [{"name": "root", "rotation": 30, "scaleX": 2, "scaleY": 3, "shearX": 10, "shearY": 25},
        {"name": "child", "parent": "root", "x": 4, "y": 1, "rotation": -20, "scaleX": 0.5, "shearY": -15}]})";
    FixtureSkeleton loaded = LoadText(json);
    ASSERT_TRUE(loaded.data);
    EXPECT_FLOAT_EQ(loaded.data->bones[0]->shearX, 10);
    EXPECT_FLOAT_EQ(loaded.data->bones[1]->shearY, -15);
    FixturePose skeleton(spSkeleton_create(loaded.data.get()));
    spSkeleton_updateWorldTransform(skeleton.get());
    const Mat root = Local(30, 2, 3, 10, 25);
    const Mat child = Times(root, Local(-20, 0.5, 1, 0, -15));
    ExpectWorld(skeleton->bones[0], root, 0, 0, "root");
    ExpectWorld(skeleton->bones[1], child, root.a * 4 + root.b * 1, root.c * 4 + root.d * 1, "child");
    // The applied values recovered from the world transform (x shear folded
    // into the rotation) pose the same matrix again.
    spBone* bone = skeleton->bones[1];
    spBone_updateAppliedTransform(bone);
    EXPECT_NEAR(bone->ax, 4, 1e-4);
    EXPECT_NEAR(bone->ay, 1, 1e-4);
    EXPECT_NEAR(bone->ashearX, 0, 1e-6);
    EXPECT_NEAR(bone->arotation, -20, 1e-3);
    EXPECT_NEAR(bone->ascaleX, 0.5, 1e-4);
    EXPECT_NEAR(bone->ascaleY, 1, 1e-4);
    EXPECT_NEAR(bone->ashearY, -15, 1e-3);
    const Mat before = {bone->a, bone->b, bone->c, bone->d};
    spBone_updateWorldTransformWith(bone, bone->ax, bone->ay, bone->arotation, bone->ascaleX, bone->ascaleY, bone->ashearX, bone->ashearY);
    ExpectWorld(bone, before, bone->worldX, bone->worldY, "posed again");
    // A reflected, sheared local transform comes back as a negative y scale.
    spBone_updateWorldTransformWith(bone, 1, 2, 40, 1.5f, -2, 12, 33);
    const Mat reflected = {bone->a, bone->b, bone->c, bone->d};
    const float wx = bone->worldX, wy = bone->worldY;
    spBone_updateAppliedTransform(bone);
    EXPECT_LT(bone->ascaleY, 0);
    spBone_updateWorldTransformWith(bone, bone->ax, bone->ay, bone->arotation, bone->ascaleX, bone->ascaleY, bone->ashearX, bone->ashearY);
    ExpectWorld(bone, reflected, wx, wy, "reflected");
    // World to local and back through the sheared bone.
    float lx, ly, x, y;
    spBone_worldToLocal(skeleton->bones[0], 7, -3, &lx, &ly);
    spBone_localToWorld(skeleton->bones[0], lx, ly, &x, &y);
    EXPECT_NEAR(x, 7, 1e-4);
    EXPECT_NEAR(y, -3, 1e-4);
}

TEST(SkeletonBones, TheSkeletonPlacesThePoseAndYDownMirrorsIt)
{
    FixtureSkeleton loaded = LoadText(ModesJson(2));
    ASSERT_TRUE(loaded.data);
    FixturePose skeleton(spSkeleton_create(loaded.data.get()));
    skeleton->x = 100, skeleton->y = 50, skeleton->scaleX = 2, skeleton->scaleY = 0.5f;
    for (int yDown : {0, 1}) {
        spBone_setYDown(yDown);
        spSkeleton_updateWorldTransform(skeleton.get());
        // Every mode: world = S * (skeleton space), S = diag(2, +-0.5).
        const double sy = yDown ? -0.5 : 0.5;
        const spBone* noScale = spSkeleton_findBone(skeleton.get(), "noScale");
        ExpectWorld(noScale, {0, -2, sy, 0}, 100, 50 + sy * 20, "noScale y-down " + std::to_string(yDown));
        const spBone* only = spSkeleton_findBone(skeleton.get(), "onlyTranslation");
        ExpectWorld(only, {2, 0, 0, sy}, 100, 50 + sy * 20, "onlyTranslation y-down " + std::to_string(yDown));
    }
    spBone_setYDown(0);
}

TEST(SkeletonBones, BonesASkinRequiresTakePartOnlyWithIt)
{
    const std::string json = R"({"bones": [{"name": "root"}, {"name": "cape", "parent": "root", "skin": true}, {"name": "tip", "parent": "cape", "x": 5}],
        "slots": [{"name": "s", "bone": "tip", "attachment": "box"}],
        "skins": [{"name": "default", "attachments": {"s": {"box": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 1, 0, 0, 1]}}}},
                  {"name": "caped", "bones": ["cape"]}]})";
    FixtureSkeleton loaded = LoadText(json);
    ASSERT_TRUE(loaded.data);
    FixturePose skeleton(spSkeleton_create(loaded.data.get()));
    auto activeBones = [&] {
        std::string on;
        for (int i = 0; i < skeleton->bonesCount; ++i) on += skeleton->bones[i]->active ? '1' : '0';
        return on;
    };
    // Without the skin the cape and the bone below it are left out, and their
    // slot bounds nothing.
    EXPECT_EQ(activeBones(), "100");
    spSkeleton_updateWorldTransform(skeleton.get());
    spSkeletonBounds* bounds = spSkeletonBounds_create();
    spSkeletonBounds_update(bounds, skeleton.get(), 1);
    EXPECT_EQ(bounds->count, 0);
    spSkeleton_setSkinByName(skeleton.get(), "caped");
    EXPECT_EQ(activeBones(), "111");
    spSkeleton_updateWorldTransform(skeleton.get());
    EXPECT_FLOAT_EQ(spSkeleton_findBone(skeleton.get(), "tip")->worldX, 5);
    spSkeletonBounds_update(bounds, skeleton.get(), 1);
    EXPECT_EQ(bounds->count, 1);
    spSkeletonBounds_dispose(bounds);
}

} // namespace
