// The physics_ family: its 99 names and counts in order, every builtin's
// message without a world, the ray cast and the overlap test, and the phy_
// variables.
#include <cmath>
#include <map>

#include "core/builtin_variable.h"
#include "core/object.h"
#include "physics/physics_test_fixture.h"

using namespace phys;

namespace {

class BuiltinsTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        // No world is made here. Tests that need one call MakeWorld themselves, as others check
        // what happens without it.
        LoadGame();
    }
    // A member of a struct value.
    static double Member(const RValue& s, const char* name)
    {
        const RValue* m = s.obj->FindMemberByName(name);
        // NAN equals nothing, itself included, so a missing member fails each comparison, where a
        // default of 0 could pass for a real hitpointY or normalY. The kind of s is not checked:
        // the caller must pass a struct.
        return m ? RValue_AsReal(m) : NAN;
    }
};

// Position matters: entry i is compared with the function id i places after physics_world_create,
// so a new builtin goes in at its registered place, not at the end. The counts also set how many
// arguments the test without a world passes.
constexpr std::pair<const char*, int> kFamily[] = {
    {"physics_world_create", 1}, {"physics_world_gravity", 2}, {"physics_world_update_speed", 1},
    {"physics_world_update_iterations", 1}, {"physics_world_draw_debug", 1}, {"physics_pause_enable", 1},
    {"physics_fixture_create", 0}, {"physics_fixture_set_kinematic", 1}, {"physics_fixture_set_awake", 2},
    {"physics_fixture_set_density", 2}, {"physics_fixture_set_restitution", 2}, {"physics_fixture_set_friction", 2},
    {"physics_fixture_set_collision_group", 2}, {"physics_fixture_set_sensor", 2},
    {"physics_fixture_set_linear_damping", 2}, {"physics_fixture_set_angular_damping", 2},
    {"physics_fixture_set_circle_shape", 2}, {"physics_fixture_set_box_shape", 3},
    {"physics_fixture_set_edge_shape", 5}, {"physics_fixture_set_polygon_shape", 1},
    {"physics_fixture_set_chain_shape", 2}, {"physics_fixture_add_point", 3}, {"physics_fixture_bind", 2},
    {"physics_fixture_bind_ext", 4}, {"physics_fixture_delete", 1}, {"physics_apply_force", 4},
    {"physics_apply_impulse", 4}, {"physics_apply_angular_impulse", 1}, {"physics_apply_local_force", 4},
    {"physics_apply_local_impulse", 4}, {"physics_apply_torque", 1}, {"physics_mass_properties", 4},
    {"physics_draw_debug", 0}, {"physics_test_overlap", 4}, {"physics_remove_fixture", 2},
    {"physics_get_friction", 1}, {"physics_get_density", 1}, {"physics_get_restitution", 1},
    {"physics_set_friction", 2}, {"physics_set_density", 2}, {"physics_set_restitution", 2},
    {"physics_joint_distance_create", 7}, {"physics_joint_rope_create", 8}, {"physics_joint_revolute_create", 11},
    {"physics_joint_prismatic_create", 13}, {"physics_joint_pulley_create", 12}, {"physics_joint_wheel_create", 12},
    {"physics_joint_gear_create", 5}, {"physics_joint_weld_create", 8}, {"physics_joint_friction_create", 7},
    {"physics_joint_enable_motor", 2}, {"physics_joint_get_value", 2}, {"physics_joint_set_value", 3},
    {"physics_joint_delete", 1}, {"physics_particle_create", 8}, {"physics_particle_delete", 1},
    {"physics_particle_delete_region_circle", 3}, {"physics_particle_delete_region_box", 4},
    {"physics_particle_delete_region_poly", 1}, {"physics_particle_set_flags", 2},
    {"physics_particle_set_category_flags", 2}, {"physics_particle_draw", 4}, {"physics_particle_draw_ext", 9},
    {"physics_particle_count", 0}, {"physics_particle_get_data", 2}, {"physics_particle_get_data_particle", 2},
    {"physics_particle_group_begin", 12}, {"physics_particle_group_circle", 2}, {"physics_particle_group_box", 3},
    {"physics_particle_group_polygon", 1}, {"physics_particle_group_add_point", 3}, {"physics_particle_group_end", 0},
    {"physics_particle_group_join", 2}, {"physics_particle_group_delete", 1}, {"physics_particle_group_count", 1},
    {"physics_particle_group_get_data", 3}, {"physics_particle_group_get_mass", 1},
    {"physics_particle_group_get_inertia", 1}, {"physics_particle_group_get_centre_x", 1},
    {"physics_particle_group_get_centre_y", 1}, {"physics_particle_group_get_vel_x", 1},
    {"physics_particle_group_get_vel_y", 1}, {"physics_particle_group_get_ang_vel", 1},
    {"physics_particle_group_get_x", 1}, {"physics_particle_group_get_y", 1}, {"physics_particle_group_get_angle", 1},
    {"physics_particle_set_group_flags", 2}, {"physics_particle_get_group_flags", 1},
    {"physics_particle_get_max_count", 0}, {"physics_particle_get_radius", 0}, {"physics_particle_get_density", 0},
    {"physics_particle_get_damping", 0}, {"physics_particle_get_gravity_scale", 0},
    {"physics_particle_set_max_count", 1}, {"physics_particle_set_radius", 1}, {"physics_particle_set_density", 1},
    {"physics_particle_set_damping", 1}, {"physics_particle_set_gravity_scale", 1}, {"physics_raycast", 5},
};

} // namespace

TEST_F(BuiltinsTest, TheFamilyIsRegisteredInOrderWithItsCounts)
{
    ASSERT_EQ(std::size(kFamily), 99u);
    int first = -1;
    // Only the first name is looked up. The others are reached by adding to its id, which holds
    // only while the family is registered without a gap.
    ASSERT_TRUE(Code_FunctionIdByName(kFamily[0].first, &first));
    for (size_t i = 0; i < std::size(kFamily); ++i) {
        const BuiltinEntry* e = Code_Function_Entry(first + static_cast<int>(i));
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, kFamily[i].first);
        EXPECT_EQ(e->argc, kFamily[i].second) << kFamily[i].first;
    }
}

TEST_F(BuiltinsTest, EveryBuiltinSaysSoWithoutAWorld)
{
    const char* kNoWorld = "The current room does not have a physics world representation";
    const char* kNoBody = "The instance does not have an associated physics representation";
    const char* kNoBind = "Cannot bind a fixture if no physics world exists for the current room";
    const char* kNoJoint = "A joint does not exist";
    // Named particle messages use these names in place of the builtin's own.
    const std::map<std::string, std::string> kNamed = {
        {"physics_particle_draw", "physics_particles_draw"},
        {"physics_particle_draw_ext", "physics_particles_draw"},
        {"physics_particle_get_data", "physics_particle_data"},
        {"physics_particle_get_max_count", "physics_particle_max_count"},
        {"physics_particle_get_radius", "physics_particle_radius"},
        {"physics_particle_get_density", "physics_particle_density"},
        {"physics_particle_get_damping", "physics_particle_damping"},
        {"physics_particle_get_gravity_scale", "physics_particle_gravity_scale"},
    };
    // The exceptions to the two general rules in the loop below. An empty text means that the call
    // must succeed without a world, as most of the builtins that only describe a fixture do. The
    // entry for physics_world_create is never compared, since the loop skips that name.
    const std::map<std::string, std::string> kOwn = {
        {"physics_world_create", "(makes one)"},
        {"physics_pause_enable", "physics_pause_enable() The current room does not have a physics world representation"},
        {"physics_raycast", "physics_raycast() The current room does not have a physics world representation"},
        {"physics_fixture_create", ""}, {"physics_fixture_delete", ""},
        {"physics_fixture_set_kinematic", ""}, {"physics_fixture_set_awake", ""},
        {"physics_fixture_set_density", ""}, {"physics_fixture_set_restitution", ""},
        {"physics_fixture_set_friction", ""}, {"physics_fixture_set_collision_group", ""},
        {"physics_fixture_set_sensor", ""}, {"physics_fixture_set_linear_damping", ""},
        {"physics_fixture_set_angular_damping", ""}, {"physics_fixture_set_polygon_shape", ""},
        {"physics_fixture_set_chain_shape", ""},
        {"physics_fixture_bind", kNoBind}, {"physics_fixture_bind_ext", kNoBind}, {"physics_remove_fixture", kNoBind},
        {"physics_apply_force", kNoBody}, {"physics_apply_impulse", kNoBody}, {"physics_apply_angular_impulse", kNoBody},
        {"physics_apply_local_force", kNoBody}, {"physics_apply_local_impulse", kNoBody},
        {"physics_apply_torque", kNoBody}, {"physics_mass_properties", kNoBody}, {"physics_test_overlap", kNoBody},
        {"physics_get_friction", kNoBody}, {"physics_get_density", kNoBody}, {"physics_get_restitution", kNoBody},
        {"physics_set_friction", kNoBody}, {"physics_set_density", kNoBody}, {"physics_set_restitution", kNoBody},
        {"physics_joint_enable_motor", kNoJoint}, {"physics_joint_get_value", kNoJoint},
        {"physics_joint_set_value", kNoJoint},
    };
    // This instance gets no fixture and so has no body, which is what the kNoBody messages are
    // about.
    CInstance* self = Make(10, 10, PLAIN);
    for (const auto& [name, count] : kFamily) {
        const std::string n = name;
        // Making a world here would change the answer of every builtin after it. Its own refusal
        // is checked at the end, once the room is gone.
        if (n == "physics_world_create") continue;
        // A real fixture first, the calling instance for instance arguments, zeros elsewhere.
        std::vector<Value> args;
        // Made anew for each builtin, because one of them, physics_fixture_delete, uses it up.
        const double fixture = Call("physics_fixture_create", {}).num;
        // For physics_fixture_bind_ext this gives the fixture, self's id, 0, 0; for
        // physics_apply_force self's id twice, then 0, 0. Any name with "fixture" in it gets the
        // fixture first, physics_remove_fixture too, whose world check answers before that
        // matters.
        for (int i = 0; i < count; ++i) args.push_back(Num(i == 0 && n.find("fixture") != std::string::npos ? fixture : i < 2 ? self->id : 0));
        std::string want;
        // The order decides: a text of its own comes first, then the particle prefix, then the
        // plain message. physics_particle_draw_ext is expected to report as
        // "physics_particles_draw() " and the message, while physics_particle_count, not in
        // kNamed, reports under its own name.
        if (kOwn.count(n)) want = kOwn.at(n);
        else if (n.find("physics_particle") == 0) want = (kNamed.count(n) ? kNamed.at(n) : n) + "() " + kNoWorld;
        else want = kNoWorld;
        EXPECT_EQ(Call(name, args, self).error, want) << name;
    }
    // None of the 98 calls may have made a world as a side effect.
    EXPECT_EQ(Physics_WorldOf(m_room, false), nullptr);
    // With no room at all, the world builtins say that instead.
    Room_StandInReset();
    EXPECT_EQ(Call("physics_world_create", {Num(0.1)}).error, "No room is available to create a physics world for");
    EXPECT_EQ(Call("physics_world_gravity", {Num(0), Num(1)}).error, "No room is available to create a physics world for");
}

TEST_F(BuiltinsTest, RayCastsFindTheNearestHitOrEveryHitInVisitingOrder)
{
    MakeWorld();
    CInstance* near = Make(60, 0, PLAIN);
    CInstance* far = Make(85, 0, PLAIN);
    // Half sizes: near covers x 50 to 90 less 20, that is 50 to 70, and far 80 to 90. Along y = 0
    // the ray from 0 to 100 enters them at fractions 0.5 and 0.8.
    BindBox(near, 10, 10, 0);
    BindBox(far, 5, 5, 0);
    Result r = Call("physics_raycast", {Num(0), Num(0), Num(100), Num(0), Num(-3)});
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.kind, RV_ARRAY);
    // Without the sixth argument only the nearest hit comes back, still wrapped in an array.
    ASSERT_EQ(r.value.arr->length, 1);
    const RValue& hit = r.value.arr->items[0];
    EXPECT_NEAR(Member(hit, "fraction"), 0.5, 1e-6);
    EXPECT_NEAR(Member(hit, "hitpointX"), 50, 1e-4);
    EXPECT_EQ(Member(hit, "hitpointY"), 0);
    // The normal points out of the face that was hit, back towards the ray's start.
    EXPECT_NEAR(Member(hit, "normalX"), -1, 1e-6);
    EXPECT_EQ(Member(hit, "normalY"), 0);
    EXPECT_EQ(Member(hit, "instance"), near->id);
    // The array is released before r is assigned again, as the next call's result overwrites the
    // only handle to it.
    RValue_FreeIfRef(&r.value);
    // Every hit, in the order the targets were visited (not by fraction).
    r = Call("physics_raycast", {Num(0), Num(0), Num(100), Num(0),
                                 callbyname::Arr({Num(far->id), Num(near->id)}), callbyname::Bool(true)});
    ASSERT_EQ(r.kind, RV_ARRAY);
    ASSERT_EQ(r.value.arr->length, 2);
    // far comes first because it is first in the target array, although its fraction of 0.8 is the
    // larger one. Sorting the hits would break this.
    EXPECT_EQ(Member(r.value.arr->items[0], "instance"), far->id);
    EXPECT_EQ(Member(r.value.arr->items[1], "instance"), near->id);
    RValue_FreeIfRef(&r.value);
    // Undefined flags read as their defaults; no hit leaves undefined.
    r = Call("physics_raycast", {Num(0), Num(0), Num(100), Num(0), Num(-3), Value(), Value()});
    EXPECT_EQ(r.kind, RV_ARRAY);
    RValue_FreeIfRef(&r.value);
    // At y = 50 the ray passes both boxes, which reach no further than y = 10. The result is
    // undefined, not an empty array, so scripts can't take its length without a check.
    r = Call("physics_raycast", {Num(0), Num(50), Num(100), Num(50), Num(-3)});
    EXPECT_EQ(r.kind, RV_UNDEFINED);
    // The builtin refuses four arguments itself, with a message of its own.
    EXPECT_EQ(Call("physics_raycast", {Num(0), Num(0), Num(1), Num(1)}).error,
              "physics_raycast() :: must have at least 5 parameters");
}

TEST_F(BuiltinsTest, OverlapTestsPlaceSelfsShapesAtThePoint)
{
    MakeWorld();
    CInstance* self = Make(0, 0, PLAIN);
    CInstance* other = Make(100, 100, PLAIN);
    BindBox(self, 5, 5, 0);
    BindBox(other, 5, 5, 0);
    // other covers y 95 to 105. Placed at y = 108 self covers 103 to 113 and overlaps by 2; at 120
    // it starts at 115 and misses.
    EXPECT_EQ(Call("physics_test_overlap", {Num(100), Num(108), Num(0), Num(other->id)}, self).num, 1);
    EXPECT_EQ(Call("physics_test_overlap", {Num(100), Num(120), Num(0), Num(other->id)}, self).num, 0);
    // Unturned, self would start at 107 and miss. Turned by 45 degrees its corner reaches 5 x
    // 1.414 = 7.07 up from 112, to 104.93, just inside the other box.
    EXPECT_EQ(Call("physics_test_overlap", {Num(100), Num(112), Num(45), Num(PLAIN)}, self).num, 1); // turned
    // Around (3, 3) the placed shape covers -2 to 8 and meets self's real body at -5 to 5. That
    // body must still be at the origin, so the tests above may not have moved it.
    EXPECT_EQ(Call("physics_test_overlap", {Num(3), Num(3), Num(0), Num(-1)}, self).num, 1);         // itself
}

TEST_F(BuiltinsTest, PhyVariablesReadTheBodyAndRefuseWithoutOne)
{
    Variable_BuiltIn_Begin();
    CInstance* inst = Make(100, 100, PLAIN);
    // Shared by every get, which returns a reference to it: a value has to be used before the next
    // get overwrites it.
    RValue out{};
    auto get = [&](const char* name) -> const RValue& {
        // Cleared first, so that a getter that writes nothing shows as undefined and not as the
        // value read before.
        RValue_SetUndefined(&out);
        Variable_GetBuiltIn(inst, Variable_BuiltIn_Find(name), ARRAY_INDEX_NONE, &out);
        return out;
    };
    // Turns the exception into its text, with an empty string for success, so a refusal and a
    // success are checked by the same comparison.
    auto set = [&](const char* name, double v) {
        RValue value;
        RValue_InitReal(&value, v);
        try {
            Variable_SetBuiltIn(inst, Variable_BuiltIn_Find(name), ARRAY_INDEX_NONE, &value);
        } catch (const VVHVLException& e) {
            return std::string(e.Message());
        }
        return std::string();
    };
    EXPECT_EQ(RValue_Kind(&get("phy_rotation")), RV_UNDEFINED);
    EXPECT_EQ(set("phy_rotation", 1),
              "Can not set the physics property for object \"obj_pplain\", as physics have not been enabled for this "
              "object.");
    // Without a world the two setters refuse with different texts: this one speaks of the room,
    // phy_rotation of the object.
    EXPECT_EQ(set("phy_position_x", 1), "Can not set any physics properties as physics has not been in this room.");
    try {
        Variable_GetBuiltIn(inst, Variable_BuiltIn_Find("phy_col_normal_y"), -2, &out);
        // Reached only when the bad index did not throw.
        ADD_FAILURE();
    } catch (const VVHVLException& e) {
        EXPECT_EQ(std::string(e.Message()), "Invalid index passed to phy_col_normal_y -2");
    }
    MakeWorld();
    BindBox(inst, 5, 5, 1);
    EXPECT_FLOAT_EQ(get("phy_position_x").val, 100);
    // Each setter is read back through its getter, so the pair must convert units both ways and
    // agree.
    EXPECT_EQ(set("phy_position_x", 150), "");
    EXPECT_FLOAT_EQ(get("phy_position_x").val, 150);
    EXPECT_EQ(set("phy_rotation", 90), "");
    EXPECT_NEAR(get("phy_rotation").val, 90, 1e-4);
    EXPECT_EQ(set("phy_linear_velocity_y", 20), "");
    EXPECT_NEAR(get("phy_linear_velocity_y").val, 20, 1e-4);
    // NaN is refused with the variable's name in the message and must not reach the body.
    EXPECT_EQ(set("phy_linear_damping", NAN), "phy_linear_damping: argument is not a finite number");
    EXPECT_EQ(get("phy_dynamic").val, 1);
    EXPECT_NEAR(get("phy_mass").val, 1.0 * 1.0 * 1.0, 1e-4); // a 1 x 1 metre box of density 1
    EXPECT_EQ(get("phy_collision_points").val, 0);
    // Outside a Collision event there are no points: the count reads 0, but a coordinate is
    // undefined.
    EXPECT_EQ(RValue_Kind(&get("phy_collision_x")), RV_UNDEFINED);
}

TEST_F(BuiltinsTest, MakingTheWorldAgainKeepsItsBodies)
{
    MakeWorld(0.1f);
    CInstance* inst = Make(100, 100, PLAIN);
    BindBox(inst, 5, 5, 1);
    ASSERT_EQ(Call("physics_world_create", {Num(0.5)}).error, "");
    // The same object as before, not a copy, so pointers to the world such as m_world stay good
    // after the second call.
    EXPECT_EQ(Physics_WorldOf(m_room, false), m_world);
    EXPECT_EQ(m_world->scale, 0.5f);
    EXPECT_NE(inst->physicsObject, nullptr);
    // 100 pixels at 0.1 metres each made 10 metres. The new scale of 0.5 leaves that as it is,
    // where converting again would give 50.
    EXPECT_FLOAT_EQ(inst->physicsObject->body->GetPosition().x, 10); // metres as made
    EXPECT_EQ(Call("physics_world_create", {Num(0)}).error,
              "physics_world_create: the scale must be a finite number above 0");
}

// A room that asks for physics has its world with the room's gravity from its
// start: the builtin called before anything needed the world only adjusts it.
TEST_F(BuiltinsTest, MakingThePhysicsRoomsWorldKeepsTheRoomsGravity)
{
    // The flag and the gravity are set before any world exists, and MakeWorld is not called, so
    // the builtin below is the first to need one.
    m_room->hasPhysicsWorld = true;
    m_room->gravityX = 2;
    m_room->gravityY = 3;
    ASSERT_EQ(Call("physics_world_create", {Num(0.05)}).error, "");
    CPhysicsWorld* world = Physics_WorldOf(m_room, false);
    ASSERT_NE(world, nullptr);
    // Gravity is taken as it stands in the room: the scale of 0.05 is not applied to it.
    EXPECT_EQ(world->World().GetGravity(), b2Vec2(2, 3));
    EXPECT_EQ(world->scale, 0.05f);
    // A room without the flag: the world starts with gravity (0, 10).
    Physics_FreeWorld(m_room);
    ASSERT_EQ(Call("physics_world_create", {Num(0.05)}).error, "");
    EXPECT_EQ(Physics_WorldOf(m_room, false)->World().GetGravity(), b2Vec2(0, 10));
}
