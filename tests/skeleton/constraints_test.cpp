// Constraints: IK of one and two bones (mix, bend, compress, stretch,
// uniform, softness), transform constraints in their four forms with offsets
// and mixes, path constraints in every position, spacing and rotate mode, and
// the order a skeleton applies them in. Expected poses are worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "skeleton/skeleton_kit.h"
#include "skeleton_fixture.h"

namespace {

// Radians in one degree: multiply to go from degrees to radians, divide to come back.
constexpr double kDeg = M_PI / 180;

// Members are destroyed in reverse order, so the skeleton goes before the loaded data it was
// created from. Keep skeleton declared last.
struct Posed {
    FixtureSkeleton loaded;
    FixturePose skeleton;
    spBone* Bone(const char* name) { return spSkeleton_findBone(skeleton.get(), name); }
};

// Loads the JSON, creates a skeleton and updates it once, which also applies its constraints. A
// failed load is reported here, but this function returns a value and so can't use ASSERT; the
// caller has to check that skeleton is set before touching a bone.
Posed Pose(const std::string& json)
{
    Posed posed;
    posed.loaded = LoadFixtureSkeleton(json.c_str());
    EXPECT_TRUE(posed.loaded.data) << (posed.loaded.json && posed.loaded.json->error ? posed.loaded.json->error : "");
    if (!posed.loaded.data) return posed;
    posed.skeleton.reset(spSkeleton_create(posed.loaded.data.get()));
    spSkeleton_updateWorldTransform(posed.skeleton.get());
    return posed;
}

// An angle difference brought into [-180, 180].
double Wrapped(double degrees) { return degrees - 360 * std::round(degrees / 360); }

// The angle of the bone's world x axis, the matrix column (a, c), in degrees from -180 to 180.
// Compare through Wrapped where an expected angle may lie a whole turn away.
double WorldRotation(const spBone* bone) { return std::atan2(bone->c, bone->a) / kDeg; }
// The length of the world x axis, which is the bone's world x scale with its parents' scale
// included.
double XLength(const spBone* bone) { return std::hypot(bone->a, bone->c); }

// ---- IK ------------------------------------------------------------------------------------------

// "arm" at (10, 0) of length 10 under the root (turned by rootRotation), with
// a "hand" 10 along it, and a target bone; one IK constraint on the arm.
std::string OneBone(const char* target, const char* constraint, float rootRotation = 0)
{
    // Both pieces are pasted in as raw JSON. The target text is a list of keys without a comma at
    // either end, while the constraint text follows the target's name and so must start with a
    // comma or be empty.
    return std::string(R"({"bones": [{"name": "root", "rotation": )") + std::to_string(rootRotation) +
           R"(}, {"name": "arm", "parent": "root", "x": 10, "length": 10},
        {"name": "hand", "parent": "arm", "x": 10}, {"name": "target", "parent": "root", )" + target + R"(}],
        "ik": [{"name": "ik", "bones": ["arm"], "target": "target")" + constraint + "}]}";
}

TEST(SkeletonIk, OneBonePointsAtTheTarget)
{
    struct Case {
        const char* what;
        std::string json;
        double rotation, scaleX, scaleY; // the arm's world rotation and scales
    };
    // The scales are the distance from arm to target over the arm's length of 10. With the target
    // at x 13 the distance is 3, giving 0.3; at x 40 it is 30, giving 3. Half the mix goes half
    // way from 1 to 3, which is 2. Uniform gives the y axis the same factor. Compress alone leaves
    // a target that is too far away at scale 1.
    const Case cases[] = {
        {"straight up", OneBone(R"("x": 10, "y": 10)", ""), 90, 1, 1},
        {"half the mix", OneBone(R"("x": 10, "y": 10)", R"(, "mix": 0.5)"), 45, 1, 1},
        {"no mix", OneBone(R"("x": 10, "y": 10)", R"(, "mix": 0)"), 0, 1, 1},
        {"compress: nearer than its length", OneBone(R"("x": 13)", R"(, "compress": true)"), 0, 0.3, 1},
        {"stretch: farther", OneBone(R"("x": 40)", R"(, "stretch": true)"), 0, 3, 1},
        {"stretch uniform", OneBone(R"("x": 40)", R"(, "stretch": true, "uniform": true)"), 0, 3, 3},
        {"stretch by half the mix", OneBone(R"("x": 40)", R"(, "stretch": true, "mix": 0.5)"), 0, 2, 1},
        {"compress only compresses", OneBone(R"("x": 40)", R"(, "compress": true)"), 0, 1, 1},
        // The root turned 90: the arm at (0, 10) turns toward (-10, 10).
        {"in a turned parent", OneBone(R"("x": 10, "y": 10)", "", 90), 180, 1, 1},
    };
    for (const Case& c : cases) {
        Posed posed = Pose(c.json);
        ASSERT_TRUE(posed.skeleton) << c.what;
        const spBone* arm = posed.Bone("arm");
        EXPECT_NEAR(WorldRotation(arm), c.rotation, 1e-3) << c.what;
        EXPECT_NEAR(XLength(arm), c.scaleX, 1e-4) << c.what;
        EXPECT_NEAR(std::hypot(arm->b, arm->d), c.scaleY, 1e-4) << c.what;
        // The hand hangs on the arm as the constraint left it.
        const spBone* hand = posed.Bone("hand");
        // The arm's a and c carry its scale as well as its direction, so a stretched arm also
        // pushes the hand out: at scale 3 it lands at 10 + 3 * 10 = 40, on the target.
        EXPECT_NEAR(hand->worldX, arm->worldX + arm->a * 10, 1e-4) << c.what;
        EXPECT_NEAR(hand->worldY, arm->worldY + arm->c * 10, 1e-4) << c.what;
    }
}

// "upper" at the origin and "lower" 20 along it, both 20 long; the target
// bone where given; a two-bone IK.
std::string TwoBones(float tx, float ty, const char* constraint)
{
    // The root has no transform of its own, so tx and ty are also the target's world position.
    return std::string(R"({"bones": [{"name": "root"}, {"name": "upper", "parent": "root", "length": 20},
        {"name": "lower", "parent": "upper", "x": 20, "length": 20}, {"name": "target", "parent": "root", "x": )") +
           std::to_string(tx) + R"(, "y": )" + std::to_string(ty) + R"(}],
        "ik": [{"name": "ik", "bones": ["upper", "lower"], "target": "target")" + constraint + "}]}";
}

// The reference solve: law of cosines for segments of 20 and 20 reaching d.
void SolveTwo(double tx, double ty, double bend, double& upper, double& lower)
{
    const double d = std::hypot(tx, ty);
    // From d * d = 20 * 20 + 20 * 20 + 2 * 20 * 20 * cos(elbow). For the target (20, 20), d * d is
    // 800 and the cosine 0, a right angle. Past a reach of 40 the value would exceed 1 and acos
    // would give NaN; the clamp makes it 1, a straight arm.
    const double cosine = std::clamp((d * d - 800) / 800, -1.0, 1.0);
    const double elbow = std::acos(cosine) * bend;
    // The direction to the target less the direction in which the bent arm's tip lies when the
    // upper bone is unturned. For (20, 20) with bend 1 that is 45 - 45 = 0; with bend -1 the tip
    // lies at -45, so the upper bone turns 90.
    upper = (std::atan2(ty, tx) - std::atan2(20 * std::sin(elbow), 20 + 20 * std::cos(elbow))) / kDeg;
    // This is measured from the upper bone, not from the world, to match the lower bone's local
    // rotation.
    lower = elbow / kDeg;
}

TEST(SkeletonIk, TwoBonesBendToReachTheTarget)
{
    // Easing begins 10 short of the full reach, at 30. The target is 10 beyond that, so the reach
    // becomes 30 + 10 * (1 - 1/e), about 36.32, and the arm stays slightly bent instead of
    // snapping straight.
    const double eased = 30 + 10 * (1 - std::exp(-1.0)); // softness 10, target at full reach (40)
    struct Case {
        const char* what;
        std::string json;
        double upper, lower; // local rotations
        double upperScale;
        double tipX, tipY;   // where the lower bone's tip ends
    };
    double u1, l1, u2, l2, u3, l3;
    SolveTwo(20, 20, 1, u1, l1);
    SolveTwo(20, 20, -1, u2, l2);
    SolveTwo(eased, 0, 1, u3, l3);
    // Adds the two segments along x. The second one's world angle is u3 + l3, because l3 is
    // relative to the upper bone.
    const double tipSoftX = 20 * std::cos(u3 * kDeg) + 20 * std::cos((u3 + l3) * kDeg);
    // For the stretch, 50 over the reach of 40 gives 1.25. The lower bone then starts at 25, and
    // its tip reaches 50 because it inherits the same scale. Under half the mix both rotations are
    // halved, and the tip is not predicted: NAN marks it as unchecked.
    const Case cases[] = {
        {"bend positive", TwoBones(20, 20, ""), u1, l1, 1, 20, 20},
        {"bend negative", TwoBones(20, 20, R"(, "bendPositive": false)"), u2, l2, 1, 20, 20},
        {"out of reach: straight toward it", TwoBones(50, 0, ""), 0, 0, 1, 40, 0},
        {"stretch to reach", TwoBones(50, 0, R"(, "stretch": true)"), 0, 0, 1.25, 50, 0},
        {"softness eases the reach", TwoBones(40, 0, R"(, "softness": 10)"), u3, l3, 1, tipSoftX, 0},
        {"half the mix", TwoBones(20, 20, R"(, "mix": 0.5)"), u1 / 2, l1 / 2, 1, NAN, NAN},
    };
    // Checks the reference solve itself on a case with a known answer before the kit is measured
    // against it.
    EXPECT_NEAR(u1, 0, 1e-9);
    EXPECT_NEAR(l1, 90, 1e-9);
    for (const Case& c : cases) {
        Posed posed = Pose(c.json);
        ASSERT_TRUE(posed.skeleton) << c.what;
        spBone* upper = posed.Bone("upper");
        spBone* lower = posed.Bone("lower");
        // The update leaves world matrices; this works the local values back out of them, so that
        // they can be compared with the local rotations in the table.
        spBone_updateAppliedTransform(upper);
        spBone_updateAppliedTransform(lower);
        // Wrapping the difference lets angles that are a whole turn apart count as equal.
        EXPECT_NEAR(Wrapped(upper->arotation - c.upper), 0, 1e-3) << c.what;
        EXPECT_NEAR(Wrapped(lower->arotation - c.lower), 0, 1e-3) << c.what;
        EXPECT_NEAR(upper->ascaleX, c.upperScale, 1e-4) << c.what;
        if (std::isnan(c.tipX)) continue;
        // The tip is 20 along the lower bone's world x axis from its origin, with the axis' scale
        // included.
        EXPECT_NEAR(lower->worldX + lower->a * 20, c.tipX, 1e-3) << c.what;
        EXPECT_NEAR(lower->worldY + lower->c * 20, c.tipY, 1e-3) << c.what;
    }
}

// ---- transform -----------------------------------------------------------------------------------

// The target: at (10, 5) turned 30 degrees, scaled (2, 1) (its y scale
// targetScaleY); the constrained bone "b" at the origin, turned 10.
// The mixes a case does not give are 0.
std::string Transform(const char* constraint, float targetScaleY = 1)
{
    // Each listed mix that the case doesn't name is added as 0, so that one effect is seen at a
    // time. The search includes the quotes and so matches whole keys. mixY and mixScaleY are not
    // filled in: a case that gives just mixX expects y to move by the same share.
    std::string keys = constraint;
    for (const char* mix : {"mixRotate", "mixX", "mixScaleX", "mixShearY"})
        if (keys.find(std::string("\"") + mix + "\"") == std::string::npos) keys += std::string(R"(, ")") + mix + R"(": 0)";
    return std::string(R"({"bones": [{"name": "root"}, {"name": "t", "parent": "root", "x": 10, "y": 5, "rotation": 30, "scaleX": 2, "scaleY": )") +
           std::to_string(targetScaleY) + R"(}, {"name": "b", "parent": "root", "rotation": 10}],
        "transform": [{"name": "c", "bones": ["b"], "target": "t")" + keys + "}]}";
}

TEST(SkeletonTransform, EveryFormMovesTheBoneTowardOrByTheTarget)
{
    // The target's world x axis is (2 * c30, 2 * s30), so an offset of 3 along it moves the point
    // by 6 in that direction.
    const double c30 = std::cos(30 * kDeg), s30 = std::sin(30 * kDeg);
    struct Case {
        const char* what;
        std::string json;
        // The y axis has its own angle because shear turns it apart from the x axis. Without shear
        // it is the rotation plus 90; the shear case expects 10 + 90 + 20 = 120.
        double rotation, x, y, scaleX, scaleY, yAxis; // b's world values; yAxis: its y axis' angle
    };
    // Absolute forms go from b's value toward the target's: half the rotation is 10 + (30 - 10) /
    // 2 = 20, and half of y scale 3 is 1 + (3 - 1) / 2 = 2. Relative forms add to b's own: 10 + 30
    // = 40, while x scale is multiplied by 1 + (2 - 1) / 2 = 1.5. A local offset isn't turned or
    // scaled by the target, so x is 10 + 1 = 11. The mirrored target subtracts its offset: 30 - 15
    // = 15.
    const Case cases[] = {
        {"rotation", Transform(R"(, "mixRotate": 1)"), 30, 0, 0, 1, 1, 120},
        {"half the rotation", Transform(R"(, "mixRotate": 0.5)"), 20, 0, 0, 1, 1, 110},
        {"rotation and offset", Transform(R"(, "mixRotate": 1, "rotation": 15)"), 45, 0, 0, 1, 1, 135},
        {"mirrored target mirrors the offset", Transform(R"(, "mixRotate": 1, "rotation": 15)", -1), 15, 0, 0, 1, 1, 105},
        {"position of the offset point", Transform(R"(, "mixX": 1, "x": 3)"), 10, 10 + 6 * c30, 5 + 6 * s30, 1, 1, 100},
        {"half of x, all of y", Transform(R"(, "mixX": 0.5, "mixY": 1)"), 10, 5, 5, 1, 1, 100},
        {"x scale and offset", Transform(R"(, "mixScaleX": 1, "scaleX": 0.5)"), 10, 0, 0, 2.5, 1, 100},
        {"y scale by half", Transform(R"(, "mixScaleY": 0.5)", 3), 10, 0, 0, 1, 2, 100},
        {"shear offset", Transform(R"(, "mixShearY": 1, "shearY": 20)"), 10, 0, 0, 1, 1, 120},
        {"relative rotation adds", Transform(R"(, "relative": true, "mixRotate": 1)"), 40, 0, 0, 1, 1, 130},
        {"relative position adds", Transform(R"(, "relative": true, "mixX": 0.5)"), 10, 5, 2.5, 1, 1, 100},
        {"relative scale multiplies", Transform(R"(, "relative": true, "mixScaleX": 0.5)"), 10, 0, 0, 1.5, 1, 100},
        {"local rotation toward", Transform(R"(, "local": true, "mixRotate": 0.5, "rotation": 10)"), 25, 0, 0, 1, 1, 115},
        {"local position and scale", Transform(R"(, "local": true, "mixX": 1, "x": 1, "mixScaleX": 0.5)"), 10, 11, 5, 1.5, 1, 100},
        {"local relative", Transform(R"(, "local": true, "relative": true, "mixRotate": 1, "mixX": 1, "mixScaleX": 1)"), 40, 10, 5, 2, 1, 130},
    };
    for (const Case& c : cases) {
        Posed posed = Pose(c.json);
        ASSERT_TRUE(posed.skeleton) << c.what;
        // b hangs on a root without a transform, so its local and world values agree and the local
        // cases can be checked in world terms too.
        const spBone* b = posed.Bone("b");
        EXPECT_NEAR(WorldRotation(b), c.rotation, 1e-3) << c.what;
        EXPECT_NEAR(b->worldX, c.x, 1e-4) << c.what;
        EXPECT_NEAR(b->worldY, c.y, 1e-4) << c.what;
        EXPECT_NEAR(XLength(b), c.scaleX, 1e-4) << c.what;
        EXPECT_NEAR(std::hypot(b->b, b->d), c.scaleY, 1e-4) << c.what;
        EXPECT_NEAR(std::atan2(b->d, b->b) / kDeg, c.yAxis, 1e-3) << c.what;
    }
}

// ---- path ----------------------------------------------------------------------------------------

// A path slot on the root showing the given path attachment, bones b1..b3
// (lengths l1, l2, l3) chained from the root, one path constraint.
std::string Path(const std::string& attachment, const char* constraint, float l2 = 10)
{
    // l2 alters the length of b2 and nothing else: b3 stays 10 along it. This gives proportional
    // spacing unequal lengths to share out. As in the other builders, a constraint text that isn't
    // empty starts with a comma.
    return std::string(R"({"bones": [{"name": "root"}, {"name": "b1", "parent": "root", "length": 10},
        {"name": "b2", "parent": "b1", "x": 10, "length": )") +
           std::to_string(l2) + R"(}, {"name": "b3", "parent": "b2", "x": 10, "length": 10}],
        "slots": [{"name": "rail", "bone": "root", "attachment": "p"}],
        "skins": [{"name": "default", "attachments": {"rail": {"p": )" + attachment + R"(}}}],
        "path": [{"name": "c", "bones": ["b1", "b2", "b3"], "target": "rail")" + constraint + "}]}";
}

// A straight open path from (0, 0) to (40, 0), handles a third of the way,
// so the curve's parameter runs evenly along it.
const char* const kLine = R"({"type": "path", "lengths": [40, 40], "vertexCount": 6,
    "vertices": [-10, 0, 0, 0, 13.333333, 0, 26.666667, 0, 40, 0, 50, 0]})";
// An L: (0, 0) to (20, 0) to (20, 20), each side straight.
const char* const kCorner = R"({"type": "path", "lengths": [20, 40, 40], "vertexCount": 9,
    "vertices": [0, 0, 0, 0, 6.666667, 0, 13.333333, 0, 20, 0, 20, 6.666667, 20, 13.333333, 20, 20, 20, 20]})";
// A closed square of side 20 round (0, 0), (20, 0), (20, 20), (0, 20).
const char* const kSquare = R"({"type": "path", "closed": true, "lengths": [20, 40, 60, 80], "vertexCount": 12,
    "vertices": [0, 6.666667, 0, 0, 6.666667, 0, 13.333333, 0, 20, 0, 20, 6.666667, 20, 13.333333, 20, 20, 13.333333, 20,
                 6.666667, 20, 0, 20, 0, 13.333333]})";

TEST(SkeletonPath, BonesGoAlongThePathByEveryMode)
{
    struct Case {
        const char* what;
        std::string json;
        // Nine numbers per case: bone i has its values at i * 3, i * 3 + 1 and i * 3 + 2.
        std::vector<double> places; // x, y, world rotation per bone
    };
    // Places 10, 24 and 38 along the L fall at (10, 0), (20, 4) and (20, 18). In chain mode b1
    // looks at b2's place, about 21.8 degrees, rather than along the path.
    const double chainAngle = std::atan2(4, 10) / kDeg; // from (10, 0) toward (20, 4)
    // Length spacing steps by the bone's length plus any gap: 10 + 5 = 15. Percent takes shares of
    // the path: 0.25 * 40 = 10. Proportional divides 0.75 * 40 = 30 by bone length, so lengths 10,
    // 20 and 10 give steps of 7.5 and 15. On the square of perimeter 80, place 75 is on the last
    // side at (0, 5) heading down, and 85 wraps to 5. With mixX 0.5, b2 goes half way from its 10
    // to the path's 14, which is 12.
    const Case cases[] = {
        {"fixed position, length spacing", Path(kLine, R"(, "positionMode": "fixed")"), {0, 0, 0, 10, 0, 0, 20, 0, 0}},
        {"length spacing plus a gap", Path(kLine, R"(, "positionMode": "fixed", "spacing": 5)"), {0, 0, 0, 15, 0, 0, 30, 0, 0}},
        {"fixed spacing", Path(kLine, R"(, "positionMode": "fixed", "spacingMode": "fixed", "spacing": 8)"), {0, 0, 0, 8, 0, 0, 16, 0, 0}},
        {"percent spacing", Path(kLine, R"(, "spacingMode": "percent", "spacing": 0.25)"), {0, 0, 0, 10, 0, 0, 20, 0, 0}},
        {"proportional spacing", Path(kLine, R"(, "spacingMode": "proportional", "spacing": 0.75)", 20), {0, 0, 0, 7.5, 0, 0, 22.5, 0, 0}},
        {"percent position", Path(kLine, R"(, "position": 0.5)"), {20, 0, 0, 30, 0, 0, 40, 0, 0}},
        {"past the open end, straight on", Path(kLine, R"(, "positionMode": "fixed", "position": 35)"), {35, 0, 0, 45, 0, 0, 55, 0, 0}},
        {"before the start", Path(kLine, R"(, "positionMode": "fixed", "position": -5)"), {-5, 0, 0, 5, 0, 0, 15, 0, 0}},
        {"round the corner, tangent", Path(kCorner, R"(, "positionMode": "fixed", "position": 5, "spacingMode": "fixed", "spacing": 10)"), {5, 0, 0, 15, 0, 0, 20, 5, 90}},
        {"chain points at the next place", Path(kCorner, R"(, "positionMode": "fixed", "position": 10, "spacingMode": "fixed", "spacing": 14, "rotateMode": "chain")"),
         {10, 0, chainAngle, 20, 4, 90, 20, 18, 90}},
        {"tangent plus the offset", Path(kLine, R"(, "positionMode": "fixed", "rotation": 90)"), {0, 0, 90, 10, 0, 90, 20, 0, 90}},
        {"closed paths wrap round", Path(kSquare, R"(, "positionMode": "fixed", "position": 75, "spacingMode": "fixed", "spacing": 10)"), {0, 5, -90, 5, 0, 0, 15, 0, 0}},
        {"half the position mix", Path(kLine, R"(, "positionMode": "fixed", "position": 4, "mixX": 0.5, "mixY": 1, "mixRotate": 0)"), {2, 0, 0, 12, 0, 0, 22, 0, 0}},
    };
    for (const Case& c : cases) {
        Posed posed = Pose(c.json);
        ASSERT_TRUE(posed.skeleton) << c.what;
        for (int i = 0; i < 3; ++i) {
            // Bone 0 is the root, so b1 to b3 sit at 1 to 3.
            const spBone* bone = posed.skeleton->bones[i + 1];
            EXPECT_NEAR(bone->worldX, c.places[i * 3], 1e-3) << c.what << " b" << i + 1;
            EXPECT_NEAR(bone->worldY, c.places[i * 3 + 1], 1e-3) << c.what << " b" << i + 1;
            EXPECT_NEAR(Wrapped(WorldRotation(bone) - c.places[i * 3 + 2]), 0, 1e-3) << c.what << " b" << i + 1;
        }
    }
}

TEST(SkeletonPath, AWeightedPathFollowsItsBones)
{
    // The line's six vertices weighted wholly to "mover", 10 up from the root.
    std::string weighted = R"({"type": "path", "lengths": [40, 40], "vertexCount": 6, "vertices": [)";
    const float xs[6] = {-10, 0, 13.333333f, 26.666667f, 40, 50};
    // A weighted vertex is written as its number of influences, then bone index, x, y and weight
    // for each. Here that is one influence on bone 4, with the line's x, y 0 and full weight.
    for (int i = 0; i < 6; ++i) weighted += std::string(i ? ", " : "") + "1, 4, " + std::to_string(xs[i]) + ", 0, 1";
    weighted += "]}";
    std::string json = Path(weighted, R"(, "positionMode": "fixed")");
    // The mover has to come right after b3 to get index 4, the one the vertices name. The searched
    // text must match what Path writes for b3 character for character.
    json = FixtureReplaced(json, R"({"name": "b3", "parent": "b2", "x": 10, "length": 10})", R"({"name": "b3", "parent": "b2", "x": 10, "length": 10}, {"name": "mover", "parent": "root", "y": 10})");
    Posed posed = Pose(json);
    ASSERT_TRUE(posed.skeleton);
    for (int i = 1; i <= 3; ++i) {
        // The x places are those of the plain line, 0, 10 and 20; the mover's height shows up in y
        // alone.
        EXPECT_NEAR(posed.skeleton->bones[i]->worldX, 10 * (i - 1), 1e-3) << i;
        EXPECT_NEAR(posed.skeleton->bones[i]->worldY, 10, 1e-3) << i;
    }
}

TEST(SkeletonPath, ChainScaleStretchesEachBoneToTheNext)
{
    Posed posed = Pose(Path(kLine, R"(, "positionMode": "fixed", "spacingMode": "fixed", "spacing": 15, "rotateMode": "chainScale")"));
    ASSERT_TRUE(posed.skeleton);
    // The places are 15 apart and the bones 10 long, so each x axis is 1.5 long in the world,
    // without the scales multiplying down the chain. b3 aims at place 45, which lies beyond the
    // end at 40 on the line's straight continuation.
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(XLength(posed.skeleton->bones[i]), 1.5, 1e-4) << i;
}

// An S curve from (0, 0) to (40, 20), handles (0, 20) and (40, 0).
struct SCurve {
    // The cubic Bezier formula with the terms of zero coordinates left out. At t = 0.5, x is 15 +
    // 5 = 20 and y is 7.5 + 2.5 = 10, the middle of the S.
    static void At(double t, double& x, double& y)
    {
        const double u = 1 - t;
        x = 3 * u * t * t * 40 + t * t * t * 40;
        y = 3 * u * u * t * 20 + t * t * t * 20;
    }
    // Arc length by fine sums: the running length at each of kSteps equal
    // steps of the parameter, and the parameter where the length is reached.
    static constexpr int kSteps = 100000;
    // Holds kSteps + 1 lengths that never decrease, starting with 0, so entry i belongs to the
    // parameter i / kSteps. ParameterAt's binary search needs that order.
    std::vector<double> running;
    SCurve()
    {
        running.push_back(0);
        double px = 0, py = 0;
        for (int i = 1; i <= kSteps; ++i) {
            double x, y;
            At(static_cast<double>(i) / kSteps, x, y);
            // Adds the straight distance from the previous point. With steps this small the sum of
            // chords stands in for the arc length.
            running.push_back(running.back() + std::hypot(x - px, y - py));
            px = x, py = y;
        }
    }
    double Total() const { return running.back(); }
    // Turns a length along the curve into the parameter that reaches it, by searching the table
    // and interpolating inside the step found. The length must not be more than Total(), or the
    // search ends past the last entry.
    double ParameterAt(double length) const
    {
        const size_t i = static_cast<size_t>(std::lower_bound(running.begin(), running.end(), length) - running.begin());
        // A length of 0 is met by the first entry, which has none before it to interpolate from.
        if (i == 0) return 0;
        // The search makes running[i - 1] less than length and running[i] at least length, so the
        // divisor is above zero.
        const double within = (length - running[i - 1]) / (running[i] - running[i - 1]);
        return (static_cast<double>(i - 1) + within) / kSteps;
    }
};

TEST(SkeletonPath, ConstantSpeedMeasuresTheCurveNotItsParameter)
{
    // The object is left open so that the loop can close it with or without the constantSpeed key.
    // Its stated length of 50 is deliberately not the curve's real one, which makes the two ways
    // of measuring give different places.
    const std::string curve = R"({"type": "path", "lengths": [50, 50], "vertexCount": 6, "vertices": [0, 0, 0, 0, 0, 20, 40, 0, 40, 20, 40, 20])";
    const SCurve reference;
    for (bool constantSpeed : {true, false}) {
        SCOPED_TRACE(constantSpeed);
        const std::string attachment = curve + (constantSpeed ? "}" : R"(, "constantSpeed": false})");
        Posed posed = Pose(Path(attachment, R"(, "positionMode": "fixed", "position": 10, "spacingMode": "fixed", "spacing": 12)"));
        ASSERT_TRUE(posed.skeleton);
        for (int i = 0; i < 3; ++i) {
            // The places are 10, 22 and 34. Without constant speed the last one is at t = 34 / 50
            // = 0.68.
            const double at = 10 + 12 * i;
            // Without constant speed the setup length (50) maps evenly onto the parameter.
            const double t = constantSpeed ? reference.ParameterAt(at) : at / 50;
            double x, y;
            SCurve::At(t, x, y);
            const spBone* bone = posed.skeleton->bones[i + 1];
            EXPECT_NEAR(bone->worldX, x, 1e-3) << i;
            EXPECT_NEAR(bone->worldY, y, 1e-3) << i;
        }
        // The farthest place is 34, so this confirms that the bones stay on the curve and that the
        // lookups above were within the table.
        EXPECT_GT(reference.Total(), 34);
    }
}

// ---- update order --------------------------------------------------------------------------------

TEST(SkeletonConstraints, OrderDecidesWhichConstraintSeesTheOther)
{
    // Two transform constraints on b: one copies t1's rotation (30), the
    // other adds t2's (20). The one applied last wins or adds.
    auto json = [](int copyOrder, int addOrder) {
        // mixRotate is left out and acts in full, while the zero mixes keep position, scale and
        // shear out of the result.
        return std::string(R"({"bones": [{"name": "root"}, {"name": "t1", "parent": "root", "rotation": 30}, {"name": "t2", "parent": "root", "rotation": 20},
            {"name": "b", "parent": "root"}, {"name": "child", "parent": "b", "x": 10}],
            "transform": [{"name": "copy", "order": )") + std::to_string(copyOrder) + R"(, "bones": ["b"], "target": "t1", "mixX": 0, "mixScaleX": 0, "mixShearY": 0},
                          {"name": "add", "order": )" + std::to_string(addOrder) + R"(, "bones": ["b"], "target": "t2", "relative": true, "mixX": 0, "mixScaleX": 0, "mixShearY": 0}]})";
    };
    struct Case {
        int copyOrder, addOrder;
        double rotation;
    };
    // Copying first gives 30 and then 30 + 20 = 50. Adding first gives 20, which the copy then
    // replaces with 30.
    for (const Case& c : {Case{0, 1, 50}, Case{1, 0, 30}}) {
        Posed posed = Pose(json(c.copyOrder, c.addOrder));
        ASSERT_TRUE(posed.skeleton);
        EXPECT_NEAR(WorldRotation(posed.Bone("b")), c.rotation, 1e-3) << c.copyOrder;
        // The child follows b as the constraints left it.
        const spBone* child = posed.Bone("child");
        EXPECT_NEAR(child->worldX, 10 * std::cos(c.rotation * kDeg), 1e-4);
        EXPECT_NEAR(child->worldY, 10 * std::sin(c.rotation * kDeg), 1e-4);
    }
    // The update list: bones before the constraints that read them, the
    // constrained bone's child again after them.
    Posed posed = Pose(json(0, 1));
    std::string order;
    for (int i = 0; i < posed.skeleton->updateCacheCount; ++i) {
        const spUpdateItem& item = posed.skeleton->updateCache[i];
        // Whatever isn't a bone is cast to a transform constraint, which holds because this
        // skeleton has no other kind of constraint.
        order += item.kind == SP_UPDATE_BONE ? static_cast<spBone*>(item.item)->data->name : static_cast<spTransformConstraint*>(item.item)->data->name;
        order += ' ';
    }
    // t2 is left until just before add, the constraint that reads it, and child is listed once,
    // after both constraints have moved b. The closing space comes from the loop, which puts one
    // after each name.
    EXPECT_EQ(order, "root t1 b copy t2 add child ");
}

} // namespace
