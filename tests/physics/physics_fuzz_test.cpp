// Random sequences of the fixture, body, joint, world and particle builtins
// with random arguments (non-finite and huge ones among them), with steps and
// destroyed instances in between: nothing may reach one of Box2D's assertions.
#include <cmath>
#include <limits>
#include <random>

#include "physics/physics_test_fixture.h"

using namespace phys;

namespace {

class PhysicsFuzz : public PhysicsTest {};

// Names are drawn evenly from this table through the rng, so adding or removing one changes the
// modulus and with it the whole sequence that the fixed seed gives.
const char* const kCalls[] = {
    "physics_fixture_create", "physics_fixture_set_kinematic", "physics_fixture_set_awake",
    "physics_fixture_set_density", "physics_fixture_set_restitution", "physics_fixture_set_friction",
    "physics_fixture_set_collision_group", "physics_fixture_set_sensor", "physics_fixture_set_linear_damping",
    "physics_fixture_set_angular_damping", "physics_fixture_set_circle_shape", "physics_fixture_set_box_shape",
    "physics_fixture_set_edge_shape", "physics_fixture_set_polygon_shape", "physics_fixture_set_chain_shape",
    "physics_fixture_add_point", "physics_fixture_bind", "physics_fixture_bind_ext", "physics_fixture_delete",
    "physics_apply_force", "physics_apply_impulse", "physics_apply_angular_impulse", "physics_apply_local_force",
    "physics_apply_local_impulse", "physics_apply_torque", "physics_mass_properties", "physics_test_overlap",
    "physics_remove_fixture", "physics_set_friction", "physics_set_density", "physics_set_restitution",
    "physics_joint_distance_create", "physics_joint_rope_create", "physics_joint_revolute_create",
    "physics_joint_prismatic_create", "physics_joint_pulley_create", "physics_joint_wheel_create",
    "physics_joint_gear_create", "physics_joint_weld_create", "physics_joint_friction_create",
    "physics_joint_enable_motor", "physics_joint_get_value", "physics_joint_set_value", "physics_joint_delete",
    "physics_world_gravity", "physics_world_update_speed", "physics_world_update_iterations",
    "physics_particle_create", "physics_particle_group_begin", "physics_particle_group_box",
    "physics_particle_group_end", "physics_raycast", "physics_draw_debug", "physics_world_draw_debug",
    "physics_pause_enable", "physics_get_friction", "physics_get_density", "physics_get_restitution",
    "physics_particle_delete", "physics_particle_delete_region_circle", "physics_particle_delete_region_box",
    "physics_particle_set_flags", "physics_particle_set_category_flags", "physics_particle_draw",
    "physics_particle_draw_ext", "physics_particle_count", "physics_particle_group_circle",
    "physics_particle_group_polygon", "physics_particle_group_add_point", "physics_particle_group_join",
    "physics_particle_group_delete", "physics_particle_group_count", "physics_particle_group_get_mass",
    "physics_particle_group_get_inertia", "physics_particle_group_get_ang_vel", "physics_particle_set_group_flags",
    "physics_particle_set_max_count", "physics_particle_set_radius", "physics_particle_set_density",
    "physics_particle_set_damping", "physics_particle_set_gravity_scale",
};

} // namespace

TEST_F(PhysicsFuzz, TenThousandRandomCallsNeitherCrashNorAbort)
{
    LoadGame();
    MakeWorld();
    // A constant seed makes a failing run repeat, so the call that broke can be found again. An
    // extra draw anywhere in the loop shifts everything after it.
    std::mt19937 rng(20261214);
    std::vector<CInstance*> live;
    // The finite extremes strain the conversions: 1e300 lies outside float, 4e9 outside int32_t,
    // 1e20 overflows a float once squared, and 1e-30 squared vanishes to 0.
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY, 1e300, -1e300, 1e20,
                               -1, 0, 0.5, 1, 2, 1e-30, 33, 100000, 4e9};
    // One draw in six gives a special, one in six a whole number from 0 to 5, and the rest spread
    // over -scale to scale. With scale 200, a draw of 1500 gives (1500 - 1000) * 200 / 1000 = 100.
    auto number = [&](int32_t scale) -> double {
        switch (rng() % 6) {
        case 0: return specials[rng() % std::size(specials)];
        case 1: return static_cast<double>(static_cast<int32_t>(rng() % 6)); // small ids and flags
        default: return (static_cast<double>(rng() % 2001) - 1000.0) * scale / 1000.0;
        }
    };
    int32_t errors = 0;
    for (int32_t call = 0; call < 10000; ++call) {
        // Below six instances a new one is made on every pass. Above that, creation at one in 50
        // outruns removal at one in 100, so the population grows slowly.
        if (live.size() < 6 || rng() % 50 == 0) {
            const int32_t objects[] = {BOX, GROUND, SENSOR, PLAIN, BALL, CHILD};
            live.push_back(Make(float(rng() % 640), float(rng() % 480), objects[rng() % 6], float(rng() % 360)));
        }
        if (rng() % 100 == 0 && !live.empty()) {
            const size_t k = rng() % live.size();
            if (rng() % 2) Instance_MarkForDeletion(live[k]);
            else Instance_Free(live[k]);
            // The entry must go together with the instance: ids are read through these pointers
            // below and one of them becomes self, so a freed instance left here would be read.
            live.erase(live.begin() + static_cast<long>(k));
        }
        // Passes 0, 40, 80 and so on run a frame, 250 in all, so up to 40 calls pile up between
        // two steps.
        if (call % 40 == 0) {
            // A frame stays short: at most two sub-steps, each moving at most
            // 20,000 particles (the count a script may ask for is tested apart).
            m_world->updateSpeed = std::clamp(m_world->updateSpeed, -10, 120);
            PhysicsParticles& particles = m_world->particles;
            // The random calls include the one that sets the maximum, so the cap is put back
            // before each frame, for values of 0 or less as well.
            if (particles.maxCount <= 0 || particles.maxCount > 20000) particles.maxCount = 20000;
            // Lowering the maximum does not by itself remove particles made since the last frame,
            // so those from index 20000 up are marked one by one.
            for (int32_t i = 20000; i < particles.Count(); ++i) particles.MarkZombie(i);
            // Must come after the limits above, which bound the work this step does.
            Step(60, false);
        }
        const char* name = kCalls[rng() % std::size(kCalls)];
        std::vector<Value> args;
        // The count, 0 to 13, ignores what the builtin takes, so calls with too few and too many
        // arguments both occur.
        const int32_t count = static_cast<int32_t>(rng() % 14);
        for (int32_t i = 0; i < count; ++i) {
            // Instances for the first two arguments of joints and targets, often.
            if (i < 2 && !live.empty() && rng() % 3 != 0) args.push_back(Num(live[rng() % live.size()]->id));
            else args.push_back(Num(number(i < 6 ? 200 : 10)));
        }
        // Chosen apart from the ids in the arguments, so self may or may not be one of the
        // instances named there.
        CInstance* self = live.empty() ? nullptr : live[rng() % live.size()];
        Result r = Call(name, args, self);
        errors += !r.error.empty();
        // A result may hold a reference, which is released on each pass so that the run does not
        // gather them.
        RValue_FreeIfRef(&r.value);
    }
    // Many calls were refused, and the world is whole: every body is linked both ways.
    EXPECT_GT(errors, 1000);
    EXPECT_GE(LinkedBodies(), 0);
    // The last frame in the loop ran at pass 9960, before that pass's call, so the calls of passes
    // 9960 to 9999 meet their first step here.
    for (int i = 0; i < 30; ++i) Step();
}
