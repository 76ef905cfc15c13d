// Joints through their builtins: ids, each kind's values read back through
// the selectors, the refusals made before Box2D is called, ropes under load
// and records that go with their bodies.
#include <cmath>

#include "physics/physics_test_fixture.h"

using namespace phys;

namespace {

// Gives each test two bodies 100 pixels apart, a at (100, 100) and b at (200, 100). The expected
// lengths and the common anchor (150, 100), halfway between them, follow from these positions, so
// moving a body changes the expected values.
class JointTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        LoadGame();
        MakeWorld();
        a = Make(100, 100, PLAIN);
        b = Make(200, 100, PLAIN);
        BindBox(a, 5, 5, 1);
        BindBox(b, 5, 5, 1);
    }
    // Puts the ids of a and b in front, so rest starts at the builtin's third argument. On success
    // num is the joint's id, and on refusal it is -1. Tests that need other bodies or another
    // order use Call directly.
    Result Create(const char* name, std::vector<double> rest)
    {
        std::vector<Value> args = {Num(a->id), Num(b->id)};
        for (double v : rest) args.push_back(Num(v));
        return Call(name, args);
    }
    // Drops the error text, so a test that expects a refusal to read has to use Call itself.
    double Get(double id, int32_t selector) { return Call("physics_joint_get_value", {Num(id), Num(selector)}).num; }
    // An empty result means the value was either stored or ignored because the joint has no such
    // setting. Only reading it back tells the two apart.
    std::string Set(double id, int32_t selector, double v)
    {
        return Call("physics_joint_set_value", {Num(id), Num(selector), Num(v)}).error;
    }
    // Set anew for each test by SetUp. Once a test has destroyed one of these instances, its
    // pointer must not be used again.
    CInstance* a = nullptr;
    CInstance* b = nullptr;
};

// One selector number with its value: the expected reading in the first test, the value to write
// in the negative-value test. The kind only labels a failure.
struct SelectorRow {
    const char* kind;
    int32_t selector;
    double want;
};

} // namespace

TEST_F(JointTest, EachKindReadsBackWhatItWasMadeWith)
{
    // Limits, torque and speed are given different numbers, so two swapped arguments show up as
    // wrong readings.
    const Result revolute = Create("physics_joint_revolute_create", {150, 100, -45, 45, 1, 10, 2, 1, 0});
    const Result distance = Create("physics_joint_distance_create", {100, 100, 200, 100, 0});
    // The reference angle goes in as 90 degrees and reads back as -pi/2, in radians and with the
    // sign turned, unlike the revolute limits, which read back in degrees.
    const Result weld = Create("physics_joint_weld_create", {150, 100, 90, 4, 0.5, 0});
    const Result prismatic = Create("physics_joint_prismatic_create", {150, 100, 1, 0, -10, 20, 1, 30, 3, 1, 0});
    const Result friction = Create("physics_joint_friction_create", {150, 100, 7, 8, 0});
    const Result wheel = Create("physics_joint_wheel_create", {150, 100, 0, 1, 1, 5, 6, 2, 0.7, 0});
    const Result rope = Create("physics_joint_rope_create", {100, 100, 200, 100, 150, 0});
    // The first two points are the ground anchors and the next two are relative to the bodies.
    // Body a at (100, 100) hangs 100 below (100, 0), and b likewise below (200, 0), so both
    // lengths read 100.
    const Result pulley = Create("physics_joint_pulley_create", {100, 0, 200, 0, 0, 0, 0, 0, 1, 0});
    for (const Result* r : {&revolute, &distance, &weld, &prismatic, &friction, &wheel, &rope, &pulley})
        EXPECT_EQ(r->error, "");
    EXPECT_EQ(revolute.num, 1); // ids from 1
    EXPECT_EQ(distance.num, 2);
    // A selector's meaning depends on the joint's kind: 15 is the length of a distance joint but
    // length A of a pulley. One the kind does not have reads 0, as 7 does on a distance joint and
    // 15 on a rope.
    const std::vector<std::pair<double, SelectorRow>> rows = {
        {revolute.num, {"revolute lower", 19, -45}},   {revolute.num, {"revolute upper", 20, 45}},
        {revolute.num, {"revolute limit on", 21, 1}},  {revolute.num, {"revolute max torque", 10, 10}},
        {revolute.num, {"revolute motor speed", 7, 2}}, {revolute.num, {"revolute anchor x", 0, 150}},
        {distance.num, {"distance length", 15, 100}},  {distance.num, {"distance motor speed", 7, 0}},
        {distance.num, {"distance frequency", 18, 0}}, {weld.num, {"weld reference angle", 8, -M_PI / 2}},
        {weld.num, {"weld frequency", 18, 4}},         {weld.num, {"weld ratio", 17, 0.5}},
        {prismatic.num, {"prismatic force", 14, 30}},   {prismatic.num, {"prismatic speed", 7, 3}},
        {friction.num, {"friction torque", 23, 8}},    {friction.num, {"friction force", 24, 7}},
        {wheel.num, {"wheel max torque", 10, 5}},      {wheel.num, {"wheel speed", 7, 6}},
        {rope.num, {"rope maximum", 22, 150}},         {rope.num, {"rope length selector", 15, 0}},
        {pulley.num, {"pulley length A", 15, 100}},    {pulley.num, {"pulley length B", 16, 100}},
    };
    // The tolerance allows for rounding on the way through Box2D's floats in metres and radians.
    for (const auto& [id, row] : rows) EXPECT_NEAR(Get(id, row.selector), row.want, 1e-3) << row.kind;

    // Setting: the distance length in metres as given (20 pixels at scale 0.1).
    EXPECT_EQ(Set(distance.num, 15, 2), "");
    // Reading converts to pixels while setting does not, so 2 comes back as 2 / 0.1 = 20. Writing
    // back a value just read would therefore change the length.
    EXPECT_NEAR(Get(distance.num, 15), 20, 1e-3);
    EXPECT_EQ(Set(distance.num, 18, 3), "");
    EXPECT_NEAR(Get(distance.num, 18), 3, 1e-6);
    // One limit can be moved alone as long as it stays on its side of the other: -90 still lies
    // below the upper limit of 45.
    EXPECT_EQ(Set(revolute.num, 19, -90), "");
    EXPECT_NEAR(Get(revolute.num, 19), -90, 1e-3);
    EXPECT_EQ(Set(revolute.num, 21, 0), "");
    EXPECT_EQ(Get(revolute.num, 21), 0);
}

TEST_F(JointTest, NegativeSpringValuesAreStoredAndUnusedValuesIgnored)
{
    // Frequencies, damping ratios and lengths below 0 are taken as given, at creation and later.
    const Result weld = Create("physics_joint_weld_create", {150, 100, 0, -4, -0.5, 0});
    const Result wheel = Create("physics_joint_wheel_create", {150, 100, 0, 1, 1, 5, 6, -2, -0.7, 0});
    const Result rope = Create("physics_joint_rope_create", {100, 100, 200, 100, -150, 0});
    const Result distance = Create("physics_joint_distance_create", {100, 100, 200, 100, 0});
    // A refused creation would give -1, so an id above 0 shows that the joint was made with its
    // negative values.
    for (const Result* r : {&weld, &wheel, &rope, &distance}) {
        EXPECT_EQ(r->error, "");
        EXPECT_GT(r->num, 0);
    }
    EXPECT_NEAR(Get(weld.num, 18), -4, 1e-6);
    EXPECT_NEAR(Get(weld.num, 17), -0.5, 1e-6);
    // Here the third column is the value to write. Of these, the frequency and the ratio are read
    // back below, while for the length it is enough that the call is accepted.
    const SelectorRow sets[] = {{"distance frequency", 18, -3}, {"distance ratio", 17, -1}, {"distance length", 15, -2}};
    for (const SelectorRow& row : sets) EXPECT_EQ(Set(distance.num, row.selector, row.want), "") << row.kind;
    EXPECT_NEAR(Get(distance.num, 18), -3, 1e-6);
    EXPECT_NEAR(Get(distance.num, 17), -1, 1e-6);
    EXPECT_EQ(Set(rope.num, 22, -5), "");
    // A value that is not a number is refused only where the selector sets something.
    EXPECT_EQ(Set(distance.num, 7, NAN), "");
    // Selector 99 sets nothing on a distance joint, so the value is not looked at and even
    // infinity passes without an error.
    EXPECT_EQ(Set(distance.num, 99, INFINITY), "");
    EXPECT_EQ(Set(distance.num, 15, NAN), "physics_joint_set_value: argument is not a finite number");
    // Selector 22 is the rope's maximum length. A weld has none, so the same NAN that is refused
    // for a distance joint's length is ignored here.
    EXPECT_EQ(Set(weld.num, 22, NAN), "");
}

TEST_F(JointTest, RefusalsComeBeforeBox2DIsCalled)
{
    // rest holds the arguments after the two body ids. With self set, a is passed for both bodies.
    // The message is compared whole, including the builtin's name at its start.
    struct Refusal {
        const char* what;
        const char* name;
        std::vector<double> rest;
        bool self;
        const char* message;
    };
    // Each row breaks one rule and keeps its other arguments acceptable, so the message expected
    // does not depend on the order in which the checks run.
    const std::vector<Refusal> rows = {
        {"a body joined to itself", "physics_joint_distance_create", {0, 0, 10, 10, 0}, true,
         "physics_joint_distance_create: a joint needs two different bodies"},
        {"limits the wrong way round", "physics_joint_revolute_create", {150, 100, 45, -45, 1, 0, 0, 0, 0}, false,
         "physics_joint_revolute_create: the lower limit lies above the upper limit"},
        {"negative torque", "physics_joint_revolute_create", {150, 100, 0, 0, 0, -1, 0, 0, 0}, false,
         "physics_joint_revolute_create: the maximum motor torque must not be below 0"},
        {"prismatic without an axis", "physics_joint_prismatic_create", {150, 100, 0, 0, 0, 1, 0, 0, 0, 0, 0}, false,
         "physics_joint_prismatic_create: the axis must have a length"},
        {"negative friction", "physics_joint_friction_create", {150, 100, -1, 0, 0}, false,
         "physics_joint_friction_create: the maximum force must not be below 0"},
        {"pulley ratio 0", "physics_joint_pulley_create", {100, 0, 200, 0, 0, 0, 0, 0, 0, 0}, false,
         "physics_joint_pulley_create: the ratio must be above 0 and each anchor away from its ground anchor"},
        {"non-finite anchor", "physics_joint_weld_create", {NAN, 100, 0, 0, 0, 0}, false,
         "physics_joint_weld_create: argument is not a finite number"},
    };
    for (const Refusal& r : rows) {
        std::vector<Value> args = {Num(a->id), Num(r.self ? a->id : b->id)};
        for (double v : r.rest) args.push_back(Num(v));
        const Result out = Call(r.name, args);
        EXPECT_EQ(out.error, r.message) << r.what;
        EXPECT_EQ(out.num, -1) << r.what;
    }
    // Checked after the whole table and before the first valid joint of this test, so a refusal
    // that left a record or a Box2D joint behind would show here.
    EXPECT_EQ(PhysicsJoint_Count(), 0);
    EXPECT_EQ(a->physicsObject->body->GetJointList(), nullptr);

    const Result revolute = Create("physics_joint_revolute_create", {150, 100, -10, 10, 1, 0, 0, 0, 0});
    // The new lower limit is compared with the upper limit the joint already has: 20 lies above
    // 10.
    EXPECT_EQ(Set(revolute.num, 19, 20), "physics_joint_set_value: the lower limit must not lie above the upper limit");
    EXPECT_EQ(Set(revolute.num, 10, -3), "physics_joint_set_value: the maximum motor torque must be a finite number of at least 0");
    EXPECT_EQ(Set(revolute.num, 7, INFINITY), "physics_joint_set_value: argument is not a finite number");
    // An unknown joint id and an unknown instance id each have their own message, without the
    // builtin's name in front.
    EXPECT_EQ(Call("physics_joint_get_value", {Num(999), Num(0)}).error, "A joint does not exist");
    EXPECT_EQ(Call("physics_joint_distance_create", {Num(424242), Num(b->id), Num(0), Num(0), Num(0), Num(0), Num(0)}).error,
              "Unable to find instance: 424242");
}

TEST_F(JointTest, GearsNeedRevoluteOrPrismaticJoints)
{
    // The third body is shared by both revolute joints below, one to a and one to b, so the gear
    // couples a and b through it.
    CInstance* c = Make(300, 100, PLAIN);
    BindBox(c, 5, 5, 1);
    const double d1 = Create("physics_joint_distance_create", {100, 100, 200, 100, 0}).num;
    const double d2 = Create("physics_joint_distance_create", {100, 100, 200, 100, 0}).num;
    // Two distance joints: -1 without a word.
    Result gear = Create("physics_joint_gear_create", {d1, d2, 1});
    // Unlike the other refusals, this one leaves the error empty, so a caller can tell only by the
    // -1.
    EXPECT_EQ(gear.error, "");
    EXPECT_EQ(gear.num, -1);
    // Called directly because c has to be the first body, where Create would put a.
    const double r1 = Call("physics_joint_revolute_create", {Num(c->id), Num(a->id), Num(100), Num(100), Num(0), Num(0),
                                                             Num(0), Num(0), Num(0), Num(0), Num(0)}).num;
    // One revolute and one distance: refused with a message (Box2D would assert).
    gear = Create("physics_joint_gear_create", {r1, d1, 1});
    EXPECT_EQ(gear.error, "physics_joint_gear_create: both joints must be revolute or prismatic");
    const double r2 = Call("physics_joint_revolute_create", {Num(c->id), Num(b->id), Num(200), Num(100), Num(0), Num(0),
                                                             Num(0), Num(0), Num(0), Num(0), Num(0)}).num;
    gear = Create("physics_joint_gear_create", {r1, r2, 2});
    // These must hold before going on, since looking up the id of a gear that was never made would
    // also find nothing and the check below would prove little.
    ASSERT_EQ(gear.error, "");
    ASSERT_GT(gear.num, 0);
    // A joint under a gear takes the gear with it.
    ASSERT_EQ(Call("physics_joint_delete", {Num(r1)}).error, "");
    // A Box2D gear joint keeps pointers to its two joints, so it has to be destroyed before either
    // of them, and its record must go as well.
    EXPECT_EQ(PhysicsJoint_Find(static_cast<int32_t>(gear.num)), nullptr);
    // Steps the world so that a gear still left in it would be solved with a joint that is gone.
    for (int i = 0; i < 10; ++i) Step();
}

TEST_F(JointTest, IdsAreNeverReusedAndRecordsGoWithTheirInstance)
{
    const double first = Create("physics_joint_distance_create", {100, 100, 200, 100, 0}).num;
    EXPECT_EQ(first, 1);
    Call("physics_joint_delete", {Num(first)});
    const double second = Create("physics_joint_distance_create", {100, 100, 200, 100, 0}).num;
    // Joint 1 is gone by now, yet the new one gets 2, so a script still holding 1 cannot reach a
    // joint it did not make.
    EXPECT_EQ(second, 2);
    Instance_MarkForDeletion(a);
    // Marking alone is not enough for this test: the step carries out the removal, and with a's
    // body go the joints attached to it.
    Step();
    EXPECT_EQ(Call("physics_joint_get_value", {Num(second), Num(0)}).error, "A joint does not exist");
    // b outlives the joint, so its own list must have been cleared too.
    EXPECT_EQ(b->physicsObject->body->GetJointList(), nullptr);
}

TEST_F(JointTest, ARopeKeepsItsMaximumLengthUnderLoad)
{
    // b hangs from a static anchor by a 50-pixel rope and is pulled down hard.
    CInstance* anchor = Make(100, 0, PLAIN);
    // The final 0 makes this body static, where the 1 used for the weight makes a body that moves.
    BindBox(anchor, 5, 5, 0);
    CInstance* weight = Make(100, 30, PLAIN);
    BindBox(weight, 5, 5, 1);
    // Joins the two centres, 30 pixels apart, with a maximum of 50. The rope starts with 20 pixels
    // of slack, so the weight first falls and is then caught.
    const Result rope = Call("physics_joint_rope_create", {Num(anchor->id), Num(weight->id), Num(100), Num(0), Num(100),
                                                           Num(30), Num(50), Num(0)});
    ASSERT_EQ(rope.error, "");
    for (int i = 0; i < 120; ++i) {
        // Applied again before every step, because Box2D by default clears forces once a step is
        // done. The point follows the weight as it moves.
        Call("physics_apply_force", {Num(weight->x), Num(weight->y), Num(0), Num(200)}, weight);
        Step();
    }
    // y grows downwards, so the difference is the hanging length. One pixel of tolerance leaves
    // room for the solver, while without the rope the pull would carry the weight far past 50.
    EXPECT_NEAR(weight->y - anchor->y, 50, 1.0);
    EXPECT_NEAR(Call("physics_joint_get_value", {Num(rope.num), Num(22)}).num, 50, 1e-3);
}
