// Timelines: Bezier curves (per value, and the older shared-fraction forms),
// rotation keys of both forms, one-axis and shear keys, colours of every
// form, draw order, deform (weighted and unweighted, with offsets, through a
// linked mesh), IK, transform and path constraint keys, event keys with their
// audio fields, and the four blends. Expected values are worked out here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "skeleton/skeleton_kit.h"
#include "skeleton_fixture.h"

namespace {

// The reference Bezier: x(s) solved by bisection, then y(s).
double Bezier(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3, double x)
{
    // The Bernstein form of a cubic, used for both coordinates: a and d are the end points, b and
    // c the handles.
    auto cubic = [](double a, double b, double c, double d, double s) {
        const double u = 1 - s;
        return u * u * u * a + 3 * u * u * s * b + 3 * u * s * s * c + s * s * s * d;
    };
    // Halving the range works because x(s) does not fall when the handles' x lies between the
    // ends, as in the curves used here. Eighty halvings go past what a double can resolve.
    double low = 0, high = 1;
    for (int i = 0; i < 80; ++i) {
        const double middle = (low + high) / 2;
        (cubic(x0, x1, x2, x3, middle) < x ? low : high) = middle;
    }
    return cubic(y0, y1, y2, y3, (low + high) / 2);
}

// A loaded document and one skeleton made from it. The members are destroyed in reverse, so the
// skeleton goes before the data it points into. Pointers taken from the lookups stay good across
// calls of At, which changes the pose in place.
struct Animated {
    FixtureSkeleton loaded;
    FixturePose skeleton;
    spAnimation* Animation(const char* name) { return spSkeletonData_findAnimation(loaded.data.get(), name); }
    spBone* Bone(const char* name) { return spSkeleton_findBone(skeleton.get(), name); }
    spSlot* Slot(const char* name) { return spSkeleton_findSlot(skeleton.get(), name); }
    // The setup pose, then the animation at time (first blend, alpha 1).
    void At(const char* animation, float time)
    {
        // Starting from the setup pose keeps one sample from leaking into the next. World
        // transforms are not updated here; a test that reads world values has to do that itself.
        spSkeleton_setToSetupPose(skeleton.get());
        spAnimation_apply(Animation(animation), skeleton.get(), time, 0, 1);
    }
};

Animated Load(const std::string& json)
{
    Animated animated;
    animated.loaded = LoadFixtureSkeleton(json.c_str());
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed load the skeleton stays null, and the caller's ASSERT_TRUE(a.skeleton) ends
    // the test.
    EXPECT_TRUE(animated.loaded.data) << (animated.loaded.json && animated.loaded.json->error ? animated.loaded.json->error : "");
    if (animated.loaded.data) animated.skeleton.reset(spSkeleton_create(animated.loaded.data.get()));
    return animated;
}

// Bones root and b (b set up at (1, 2), turned 10, sheared 5 on y); the
// animations given.
std::string Bones(const std::string& animations)
{
    // The argument is the inside of the "animations" object, one or more named members without
    // outer braces; the two braces appended at the end close that object and the document.
    return R"({"bones": [{"name": "root"}, {"name": "b", "parent": "root", "x": 1, "y": 2, "rotation": 10, "shearY": 5}],
        "animations": {)" + animations + "}}";
}

TEST(SkeletonTimelines, BezierCurvesEaseEachValueTheirOwnWay)
{
    // An array with four numbers for each value holds two handles, with time in seconds and the
    // height in the value's own units: "move" gives four for x, then four for y. "fraction" gives
    // four for two values, so they are read as a shared curve running from 0 to 1, as are the
    // separate numbers of "number".
    Animated a = Load(Bones(R"(
        "rotate": {"bones": {"b": {"rotate": [{"value": 0, "curve": [0.5, 0, 0.75, 100]}, {"time": 1, "value": 100}]}}},
        "move": {"bones": {"b": {"translate": [{"x": 0, "y": 0, "curve": [0.25, 8, 0.5, 10, 0.3, 0, 0.6, 0]}, {"time": 2, "x": 10, "y": 20}]}}},
        "fraction": {"bones": {"b": {"translate": [{"x": 0, "curve": [0.25, 0, 0.75, 1]}, {"time": 2, "x": 10, "y": 20}]}}},
        "number": {"bones": {"b": {"translate": [{"x": 0, "curve": 0.1, "c2": 0.9, "c3": 0.2, "c4": 1}, {"time": 2, "x": 10, "y": 20}]}}},
        "stepped": {"bones": {"b": {"translate": [{"x": 3, "curve": "stepped"}, {"time": 2, "x": 10}]}}})"));
    ASSERT_TRUE(a.skeleton);
    for (float t : {0.1f, 0.3f, 0.5f, 0.8f, 1.0f}) {
        SCOPED_TRACE(t);
        a.At("rotate", t);
        // Keys are offsets from the setup pose, hence the 10 added here and the 1 and 2 added to x
        // and y below.
        EXPECT_NEAR(a.Bone("b")->rotation, 10 + Bezier(0, 0, 0.5, 0, 0.75, 100, 1, 100, t), 1e-4);
        // The translate animations last two seconds, so t, a fraction of the whole, is doubled to
        // give the time.
        a.At("move", 2 * t);
        EXPECT_NEAR(a.Bone("b")->x, 1 + Bezier(0, 0, 0.25, 8, 0.5, 10, 2, 10, 2 * t), 1e-4);
        EXPECT_NEAR(a.Bone("b")->y, 2 + Bezier(0, 0, 0.3, 0, 0.6, 0, 2, 20, 2 * t), 1e-4);
        // The older forms: one curve of fractions for both values.
        const double fraction = Bezier(0, 0, 0.25, 0, 0.75, 1, 1, 1, t);
        // The fraction is worked out at t but the animation is sampled at 2 * t: both are the same
        // share of the way between the keys.
        a.At("fraction", 2 * t);
        EXPECT_NEAR(a.Bone("b")->x, 1 + 10 * fraction, 1e-4);
        EXPECT_NEAR(a.Bone("b")->y, 2 + 20 * fraction, 1e-4);
        const double number = Bezier(0, 0, 0.1, 0.9, 0.2, 1, 1, 1, t);
        a.At("number", 2 * t);
        EXPECT_NEAR(a.Bone("b")->y, 2 + 20 * number, 1e-4);
        a.At("stepped", 2 * t);
        // A stepped key holds its value until the next one: 3 + 1 = 4 up to time 2, and 10 + 1 =
        // 11 exactly on it, which t = 1 reaches.
        EXPECT_FLOAT_EQ(a.Bone("b")->x, t < 1 ? 4 : 11);
    }
    // A curve of the wrong length is damage.
    FixtureSkeleton bad = LoadFixtureSkeleton(Bones(R"("bad": {"bones": {"b": {"translate": [{"curve": [1, 2, 3]}]}}})").c_str());
    // Three numbers fit neither the shared form (four) nor one curve for each axis (eight), so the
    // whole document is refused.
    EXPECT_FALSE(bad.data);
    EXPECT_NE(std::string(spKit_getLastError()).find("Bad curve"), std::string::npos) << spKit_getLastError();
}

TEST(SkeletonTimelines, RotationKeysOfTheOlderFormTurnTheShorterWay)
{
    Animated a = Load(Bones(R"(
        "current": {"bones": {"b": {"rotate": [{"value": 350}, {"time": 1, "value": 10}]}}},
        "older": {"bones": {"b": {"rotate": [{"angle": 350}, {"time": 1, "angle": 10}]}}})"));
    ASSERT_TRUE(a.skeleton);
    struct Case {
        const char* animation;
        float time, rotation; // the key value at time (setup 10 added)
    };
    // "value" keys are interpolated as written: from 350 to 10 the middle is 180, and a quarter of
    // the way is 350 - 85 = 265. "angle" keys take the short way, 20 forward: 350 + 10 = 360 and
    // 350 + 5 = 355. On the last key its own 10 applies, not 370; both point the same way.
    const Case cases[] = {{"current", 0.5f, 180}, {"current", 0.25f, 265}, {"older", 0.5f, 360}, {"older", 0.25f, 355}, {"older", 1, 10}};
    for (const Case& c : cases) {
        a.At(c.animation, c.time);
        EXPECT_NEAR(a.Bone("b")->rotation, 10 + c.rotation, 1e-3) << c.animation << " " << c.time;
    }
}

TEST(SkeletonTimelines, OneAxisAndShearKeys)
{
    Animated a = Load(Bones(R"(
        "axes": {"bones": {"b": {"translatex": [{"value": 4}], "translatey": [{"value": 0}, {"time": 1, "value": 6}],
                                 "scalex": [{"value": 2}], "scaley": [{"value": 1}, {"time": 1, "value": 3}],
                                 "shear": [{"x": 0, "y": 0}, {"time": 1, "x": 20, "y": 40}],
                                 "shearx": [{"time": 2, "value": 7}], "sheary": [{"time": 2, "value": 9}]}}})"));
    ASSERT_TRUE(a.skeleton);
    // Halfway between the keys: x is 1 + 4, y is 2 + 3, and scaleY is the middle of 1 and 3. Scale
    // keys multiply the setup scale, which is 1 here.
    a.At("axes", 0.5f);
    const spBone* b = a.Bone("b");
    EXPECT_FLOAT_EQ(b->x, 5);
    EXPECT_FLOAT_EQ(b->y, 5);
    EXPECT_FLOAT_EQ(b->scaleX, 2);
    EXPECT_FLOAT_EQ(b->scaleY, 2);
    // Both shear timelines key the same axes: the later one's first key is
    // at 2, so before it (first blend) it moves them toward the setup pose.
    EXPECT_FLOAT_EQ(b->shearX, 0);
    EXPECT_FLOAT_EQ(b->shearY, 5);
    a.At("axes", 3);
    // Past the last keys each timeline holds its final value. "shear" would leave 20 and 40, then
    // the one-axis timelines replace them: 0 + 7 on x and 5 + 9 on y.
    EXPECT_FLOAT_EQ(b->shearX, 7);
    EXPECT_FLOAT_EQ(b->shearY, 14);
    // The world transform shears: the y axis turns 14 beyond the quarter.
    spSkeleton_updateWorldTransform(a.skeleton.get());
    // Columns (a, c) and (b, d) are the world x and y axes. Their angles are 10 + 7 = 17 and 10 +
    // 90 + 14 = 114, so the rotation cancels in the difference of 97.
    EXPECT_NEAR(std::atan2(b->d, b->b) * 180 / M_PI - std::atan2(b->c, b->a) * 180 / M_PI, 90 + 14 - 7, 1e-3);
}

// A slot "s" with white light and a dark colour, one without ("plain").
std::string Slots(const std::string& animations)
{
    // "s" begins opaque white over black, while "plain" has 128 in all four channels, so a channel
    // that a timeline must leave alone is recognisable by its grey. As in Bones, the argument is
    // the inside of "animations".
    return R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "color": "ffffffff", "dark": "000000"},
        {"name": "plain", "bone": "root", "color": "80808080"}, {"name": "back", "bone": "root"}],
        "animations": {)" + animations + "}}";
}

TEST(SkeletonTimelines, ColoursOfEveryForm)
{
    Animated a = Load(Slots(R"(
        "rgb": {"slots": {"plain": {"rgb": [{"color": "ff0000"}, {"time": 1, "color": "0000ff"}]}}},
        "alpha": {"slots": {"plain": {"alpha": [{"value": 1}, {"time": 1, "value": 0}]}}},
        "two": {"slots": {"s": {"rgba2": [{"light": "ff000080", "dark": "00ff00"}, {"time": 1, "light": "00ff00ff", "dark": "0000ff"}]}}},
        "tworgb": {"slots": {"s": {"rgb2": [{"light": "336699", "dark": "ccbbaa"}]}, "plain": {"rgb2": [{"light": "ffffff", "dark": "ffffff"}]}}})"));
    ASSERT_TRUE(a.skeleton);
    // Compares the four channels with a small tolerance; the label tells which form failed, since
    // the lambda's own lines are shared by all of them.
    auto expect = [](const spColor& c, float r, float g, float b, float al, const char* what) {
        EXPECT_NEAR(c.r, r, 1e-4) << what;
        EXPECT_NEAR(c.g, g, 1e-4) << what;
        EXPECT_NEAR(c.b, b, 1e-4) << what;
        EXPECT_NEAR(c.a, al, 1e-4) << what;
    };
    const float grey = 128.0f / 255;
    a.At("rgb", 0.25f);
    // A quarter of the way from red to blue: red 1 - 0.25, blue 0.25. The alpha is still the setup
    // pose's 128/255.
    expect(a.Slot("plain")->color, 0.75f, 0, 0.25f, grey, "rgb leaves alpha");
    a.At("alpha", 0.25f);
    expect(a.Slot("plain")->color, grey, grey, grey, 0.75f, "alpha alone");
    a.At("two", 0.5f);
    // The light alpha goes from hex 80 (128/255) to ff (1), and halfway is their mean.
    expect(a.Slot("s")->color, 0.5f, 0.5f, 0, (grey + 1) / 2, "rgba2 light");
    ASSERT_TRUE(a.Slot("s")->darkColor);
    // Dark colours are keyed without alpha, so it stays at 1.
    expect(*a.Slot("s")->darkColor, 0, 0.5f, 0.5f, 1, "rgba2 dark");
    a.At("tworgb", 0);
    // Hex 33, 66 and 99 are 51, 102 and 153, which divided by 255 give 0.2, 0.4 and 0.6.
    expect(a.Slot("s")->color, 0.2f, 0.4f, 0.6f, 1, "rgb2 light");
    expect(*a.Slot("s")->darkColor, 0.8f, 0xbb / 255.0f, 0xaa / 255.0f, 1, "rgb2 dark");
    // A slot without a dark colour takes only the light one.
    expect(a.Slot("plain")->color, 1, 1, 1, grey, "rgb2 on a slot without dark");
    EXPECT_EQ(a.Slot("plain")->darkColor, nullptr);
}

TEST(SkeletonTimelines, DrawOrderKeysMoveSlotsByTheirOffsets)
{
    Animated a = Load(Slots(R"(
        "order": {"drawOrder": [{"time": 0, "offsets": [{"slot": "s", "offset": 2}]}, {"time": 1}, {"time": 2, "offsets": [{"slot": "back", "offset": -2}]}]})"));
    ASSERT_TRUE(a.skeleton);
    // Lists the slots' names in drawing order, separated by spaces, so that a failure prints both
    // orders in full.
    auto order = [&] {
        std::string names;
        for (int i = 0; i < a.skeleton->slotsCount; ++i) names += std::string(i ? " " : "") + a.skeleton->drawOrder[i]->data->name;
        return names;
    };
    EXPECT_EQ(order(), "s plain back");
    a.At("order", 0.5f);
    // "s" moves from place 0 to place 2, and the slots without an offset fill the free places in
    // their setup order.
    EXPECT_EQ(order(), "plain back s");
    a.At("order", 1.5f);
    // A key without offsets restores the setup order instead of keeping the previous key's.
    EXPECT_EQ(order(), "s plain back");
    a.At("order", 2);
    // "back" goes from place 2 to 2 - 2 = 0 and pushes the others along.
    EXPECT_EQ(order(), "back s plain");
    // Offsets that collide or leave the list are damage.
    for (const char* bad : {R"([{"slot": "s", "offset": 3}])", R"([{"slot": "s", "offset": 1}, {"slot": "plain", "offset": 0}])", R"([{"slot": "plain", "offset": 0}, {"slot": "s", "offset": 0}])"}) {
        // With three slots, offset 3 puts "s" at place 3, past the end. In the second case "s" (0
        // + 1) and "plain" (1 + 0) both claim place 1. The third moves nothing but lists "plain"
        // ahead of "s", against the slot order that offsets must follow.
        const std::string json = Slots(std::string(R"("order": {"drawOrder": [{"offsets": )") + bad + "}]}");
        FixtureSkeleton refused = LoadFixtureSkeleton(json.c_str());
        EXPECT_FALSE(refused.data) << bad;
        EXPECT_NE(std::string(spKit_getLastError()).find("Bad draw order"), std::string::npos) << spKit_getLastError();
    }
}

// A triangle mesh "m" on the root (unweighted), one weighted to bone "w" at
// (10, 0), and a linked mesh of the first that follows its deform keys.
const char* const kDeformJson = R"({"bones": [{"name": "root"}, {"name": "w", "parent": "root", "x": 10}],
    "slots": [{"name": "s", "bone": "root", "attachment": "m"}, {"name": "t", "bone": "root", "attachment": "k"}],
    "skins": [{"name": "default", "attachments": {
        "s": {"m": {"type": "mesh", "path": "head", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2], "vertices": [0, 0, 10, 0, 0, 10], "hull": 3},
              "copy": {"type": "linkedmesh", "path": "head", "parent": "m"}},
        "t": {"k": {"type": "mesh", "path": "head", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2], "vertices": [1, 1, 0, 0, 1, 1, 1, 5, 0, 1, 1, 1, 0, 5, 1], "hull": 3}}}}],
    "animations": {"bend": {"attachments": {"default": {
        "s": {"m": {"deform": [{"time": 0, "curve": [0.5, 0, 0.5, 1]}, {"time": 1, "offset": 2, "vertices": [4, 0, 0, 2]}]}},
        "t": {"k": {"deform": [{"time": 0}, {"time": 1, "offset": 4, "vertices": [0, 3]}]}}}}}}})";

TEST(SkeletonTimelines, DeformKeysMoveVerticesOfTheirAttachment)
{
    Animated a = Load(kDeformJson);
    ASSERT_TRUE(a.skeleton);
    spSkeleton_updateWorldTransform(a.skeleton.get());
    const double eased = Bezier(0, 0, 0.5, 0, 0.5, 1, 1, 1, 0.25);
    a.At("bend", 0.25f);
    // At sets local poses and deform offsets; the world transforms have to follow before vertices
    // are computed from them.
    spSkeleton_updateWorldTransform(a.skeleton.get());
    float world[6];
    spSlot* s = a.Slot("s");
    spVertexAttachment_computeWorldVertices(reinterpret_cast<spVertexAttachment*>(s->attachment), s, 0, 6, world, 0, 2);
    // Offsets from the third float on: the second vertex moves (4, 0), the third (0, 2).
    const double unweighted[6] = {0, 0, 10 + 4 * eased, 0, 0, 10 + 2 * eased};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(world[i], unweighted[i], 1e-4) << i;
    // Weighted: the third influence's y moves 3 (linear), in w's space.
    spSlot* t = a.Slot("t");
    spVertexAttachment_computeWorldVertices(reinterpret_cast<spVertexAttachment*>(t->attachment), t, 0, 6, world, 0, 2);
    // The mesh's points (0, 0), (5, 0) and (0, 5) are bound to "w" with weight 1, so its x of 10
    // is added. Deform offsets count two floats for each influence, without bone or weight; offset
    // 4 is therefore the third influence.
    const double weighted[6] = {10, 0, 15, 0, 10, 5 + 3 * 0.25};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(world[i], weighted[i], 1e-4) << i;
    // The linked mesh follows its parent's keys.
    spSkeleton_setAttachment(a.skeleton.get(), "s", "copy");
    // Applied directly instead of through At, whose reset to the setup pose would put "m" back in
    // the slot in place of "copy".
    spAnimation_apply(a.Animation("bend"), a.skeleton.get(), 1, 0, 1);
    spVertexAttachment_computeWorldVertices(reinterpret_cast<spVertexAttachment*>(s->attachment), s, 0, 6, world, 0, 2);
    // At time 1 the offsets apply in full: 10 + 4 = 14 for the second vertex's x, and 10 + 2 = 12
    // for the third's y.
    EXPECT_NEAR(world[2], 14, 1e-4);
    EXPECT_NEAR(world[5], 12, 1e-4);
    // Keys for vertices past the attachment's are damage.
    const std::string bad = FixtureReplaced(kDeformJson, R"("offset": 4, "vertices": [0, 3])", R"("offset": 6, "vertices": [0, 3, 1])");
    // Three influences make six floats, 0 to 5. Three more values from offset 6 would end at 9.
    FixtureSkeleton refused = LoadFixtureSkeleton(bad.c_str());
    EXPECT_FALSE(refused.data);
    EXPECT_NE(std::string(spKit_getLastError()).find("Deform vertices out of range"), std::string::npos) << spKit_getLastError();
}

TEST(SkeletonTimelines, ConstraintKeysSetTheirValues)
{
    const std::string json = R"({"bones": [{"name": "root"}, {"name": "a", "parent": "root", "length": 5}, {"name": "t", "parent": "root", "x": 3}],
        "slots": [{"name": "rail", "bone": "root"}],
        "ik": [{"name": "ik", "bones": ["a"], "target": "t", "mix": 0.5}],
        "transform": [{"name": "tc", "bones": ["a"], "target": "t", "mixRotate": 0, "mixX": 0, "mixScaleX": 0, "mixShearY": 0}],
        "path": [{"name": "pc", "bones": ["a"], "target": "rail", "positionMode": "fixed", "spacingMode": "fixed", "position": 1, "spacing": 2, "mixRotate": 0, "mixX": 0}],
        "animations": {"keys": {
            "ik": {"ik": [{"mix": 1, "softness": 0, "bendPositive": false, "compress": true}, {"time": 1, "mix": 0, "softness": 8, "stretch": true}]},
            "transform": {"tc": [{"mixRotate": 0, "mixX": 1, "mixScaleX": 0.5}, {"time": 1, "mixRotate": 1, "mixX": 0, "mixY": 0.5, "mixScaleX": 0.5, "mixScaleY": 1, "mixShearY": 1}]},
            "path": {"pc": {"position": [{"value": 0}, {"time": 1, "value": 10}], "spacing": [{"value": 4}],
                            "mix": [{"mixRotate": 1, "mixX": 0}, {"time": 1, "mixRotate": 0, "mixX": 1, "mixY": 0.5}]}}}}})";
    // The constraints' own mixes differ from the keyed ones, so the test can tell a key's value
    // from the setup value. Neither the constraints nor the world transforms are solved here: the
    // test reads the fields that the timelines write.
    Animated a = Load(json);
    ASSERT_TRUE(a.skeleton);
    spIkConstraint* ik = a.skeleton->ikConstraints[0];
    spTransformConstraint* tc = a.skeleton->transformConstraints[0];
    spPathConstraint* pc = a.skeleton->pathConstraints[0];
    EXPECT_FLOAT_EQ(ik->mix, 0.5f);
    a.At("keys", 0.25f);
    // A quarter of the way between the keys: the mix goes 1 to 0, giving 0.75, and the softness 0
    // to 8, giving 2.
    EXPECT_FLOAT_EQ(ik->mix, 0.75f);
    EXPECT_FLOAT_EQ(ik->softness, 2);
    // Bend, compress and stretch hold the key before the time.
    EXPECT_EQ(ik->bendDirection, -1);
    EXPECT_EQ(ik->compress, 1);
    EXPECT_EQ(ik->stretch, 0);
    const float mixes[6] = {tc->mixRotate, tc->mixX, tc->mixY, tc->mixScaleX, tc->mixScaleY, tc->mixShearY};
    // A key without mixY takes its mixX, and one without mixScaleY its mixScaleX. So mixY runs
    // from 1 to 0.5, giving 0.875, and mixScaleY from 0.5 to 1, giving 0.625. mixShearY is 1 when
    // left out.
    const float want[6] = {0.25f, 0.75f, 0.875f, 0.5f, 0.625f, 1};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(mixes[i], want[i]) << i;
    EXPECT_FLOAT_EQ(pc->position, 2.5f);
    EXPECT_FLOAT_EQ(pc->spacing, 4);
    EXPECT_FLOAT_EQ(pc->mixRotate, 0.75f);
    EXPECT_FLOAT_EQ(pc->mixX, 0.25f);
    // The first path key gives no mixY, so it takes mixX, 0; a quarter of the way to 0.5 is 0.125.
    EXPECT_FLOAT_EQ(pc->mixY, 0.125f);
    a.At("keys", 1);
    // The second key does not mention the bend, and the default is positive: nothing carries over
    // from the key before.
    EXPECT_EQ(ik->bendDirection, 1);
    EXPECT_EQ(ik->stretch, 1);
    // The setup pose puts the constraints' own values back.
    spSkeleton_setToSetupPose(a.skeleton.get());
    EXPECT_FLOAT_EQ(ik->mix, 0.5f);
    EXPECT_FLOAT_EQ(pc->position, 1);
}

TEST(SkeletonTimelines, EventKeysCarryTheirAudioFields)
{
    const std::string json = R"({"bones": [{"name": "root"}],
        "events": {"step": {"int": 1, "audio": "sounds/step.ogg", "volume": 0.5, "balance": -0.25}, "quiet": {}},
        "animations": {"walk": {"events": [{"time": 0.5, "name": "step"}, {"time": 1, "name": "step", "volume": 0.9, "balance": 1}, {"time": 1, "name": "quiet"}]}}})";
    Animated a = Load(json);
    ASSERT_TRUE(a.skeleton);
    const spEventData* step = spSkeletonData_findEvent(a.loaded.data.get(), "step");
    EXPECT_STREQ(step->audioPath, "sounds/step.ogg");
    EXPECT_FLOAT_EQ(step->volume, 0.5f);
    EXPECT_FLOAT_EQ(step->balance, -0.25f);
    const spEventData* quiet = spSkeletonData_findEvent(a.loaded.data.get(), "quiet");
    EXPECT_EQ(quiet->audioPath, nullptr);
    EXPECT_FLOAT_EQ(quiet->volume, 1);
    const spAnimation* walk = a.Animation("walk");
    // All event keys of an animation share one timeline. The count is asserted first because the
    // cast below relies on that timeline being the event one.
    ASSERT_EQ(walk->timelinesCount, 1);
    const auto* keys = reinterpret_cast<const spEventTimeline*>(walk->timelines[0]);
    // A key takes the event's values unless it gives its own.
    EXPECT_FLOAT_EQ(keys->events[0]->volume, 0.5f);
    EXPECT_FLOAT_EQ(keys->events[0]->balance, -0.25f);
    EXPECT_FLOAT_EQ(keys->events[1]->volume, 0.9f);
    EXPECT_FLOAT_EQ(keys->events[1]->balance, 1);
    // Two keys may share a time; they keep the order in which they are listed, so this is "quiet".
    EXPECT_FLOAT_EQ(keys->events[2]->time, 1);
}

TEST(SkeletonTimelines, TheFourBlends)
{
    // b.x is set up at 1; the key says +4 (x 5) from time 1 on.
    Animated a = Load(Bones(R"("move": {"bones": {"b": {"translate": [{"time": 1, "x": 4}]}}})"));
    ASSERT_TRUE(a.skeleton);
    const spAnimation* move = a.Animation("move");
    struct Case {
        spMixBlend blend;
        float current, time, x;
    };
    // Alpha is one half throughout. The blends differ in where mixing starts (the setup value 1 or
    // the current 9) and in what happens before the first key: setup snaps to 1, first moves
    // halfway to it, replace and add leave the current value.
    const Case cases[] = {
        {SP_MIX_BLEND_SETUP, 9, 1, 3},     // 1 + (5 - 1) / 2
        {SP_MIX_BLEND_FIRST, 9, 1, 7},     // 9 + (5 - 9) / 2
        {SP_MIX_BLEND_REPLACE, 9, 1, 7},
        {SP_MIX_BLEND_ADD, 9, 1, 11},      // 9 + 4 / 2
        {SP_MIX_BLEND_SETUP, 9, 0.5f, 1},  // before the first key
        {SP_MIX_BLEND_FIRST, 9, 0.5f, 5},  // 9 + (1 - 9) / 2
        {SP_MIX_BLEND_REPLACE, 9, 0.5f, 9},
        {SP_MIX_BLEND_ADD, 9, 0.5f, 9},
    };
    for (const Case& c : cases) {
        // Written directly rather than reached through At, since the value already in the bone is
        // what tells the blends apart.
        a.Bone("b")->x = c.current;
        spAnimation_applyBlend(move, a.skeleton.get(), c.time, 0, 0.5f, c.blend, SP_MIX_DIRECTION_IN);
        EXPECT_FLOAT_EQ(a.Bone("b")->x, c.x) << c.blend << " at " << c.time;
    }
}

} // namespace
