// Every instance, collision and motion builtin called the ways scripts get
// wrong: no arguments, numbers that are not finite, wrong kinds, and a self
// that is missing, destroyed or deactivated. Each may report
// an error; none may crash, hang or read past its arguments (the sanitizer
// run checks the last).
#include <gtest/gtest.h>

#include <cmath>

#include "query_fixture.h"

namespace query_test
{
namespace
{

const char* const kAbusedBuiltins[] = {
    "instance_create_depth", "instance_create_layer", "instance_copy", "instance_change", "instance_destroy",
    "instance_exists", "instance_number", "instance_find", "instance_nearest", "instance_furthest",
    "instance_id_get", "instance_deactivate_all", "instance_deactivate_object", "instance_deactivate_region",
    "instance_activate_all", "instance_activate_object", "instance_activate_region", "collision_point",
    "collision_point_list", "collision_rectangle", "collision_rectangle_list", "collision_circle",
    "collision_circle_list", "collision_ellipse", "collision_ellipse_list", "collision_line", "collision_line_list",
    "instance_place", "instance_place_list", "instance_position", "instance_position_list", "place_free",
    "place_empty", "place_meeting", "place_snapped", "position_empty", "position_meeting", "position_destroy",
    "position_change", "distance_to_point", "distance_to_object", "point_in_rectangle", "point_in_circle",
    "point_in_triangle", "rectangle_in_rectangle", "rectangle_in_circle", "rectangle_in_triangle", "motion_set",
    "motion_add", "move_towards_point", "move_bounce_all", "move_bounce_solid", "move_contact_all",
    "move_contact_solid", "move_outside_all", "move_outside_solid", "move_random", "move_snap", "move_wrap",
    "move_and_collide", "path_start", "path_end", "mp_linear_step", "mp_linear_step_object", "mp_linear_path",
    "mp_linear_path_object", "mp_potential_settings", "mp_potential_step", "mp_potential_step_object",
    "mp_potential_path", "mp_potential_path_object", "mp_grid_create", "mp_grid_destroy", "mp_grid_clear_all",
    "mp_grid_clear_cell", "mp_grid_clear_rectangle", "mp_grid_add_cell", "mp_grid_get_cell",
    "mp_grid_add_rectangle", "mp_grid_add_instances", "mp_grid_path", "mp_grid_draw", "mp_grid_to_ds_grid",
};

class QueryBuiltinsAbuseTest : public QueryTest
{
};

TEST_F(QueryBuiltinsAbuseTest, WrongArgumentsAndSelvesNeverCrash)
{
    CInstance* wall = Make(100, 100, QOBJ_WALL);
    CInstance* live = Make(50, 50, QOBJ_BALL);
    CInstance* destroyed = Make(60, 60, QOBJ_BALL);
    CInstance* asleep = Make(70, 70, QOBJ_BALL);
    Instance_MarkForDeletion(destroyed);
    asleep->Deactivate();
    const float nan = std::nanf("");
    const double values[] = {nan, INFINITY, -INFINITY, -1, -2, -3, -4, 1e30, double(wall->id), double(destroyed->id)};
    g_bSuppressErrors = true; // the reports return: each builtin goes on past them
    int calls = 0;
    for (const char* name : kAbusedBuiltins) {
        for (CInstance* self : {live, destroyed, asleep, static_cast<CInstance*>(nullptr)}) {
            {
                ScriptArgs none;
                CallResult r;
                CallInto(r, self, name, none);
                ++calls;
            }
            for (const double v : values) {
                ScriptArgs args;
                for (int i = 0; i < 10; ++i) args.Num(i == 2 ? 1 : v); // argument 2 a small count or list
                CallResult r;
                CallInto(r, self, name, args);
                ++calls;
            }
            ScriptArgs texts;
            for (int i = 0; i < 10; ++i) texts.Str("x");
            CallResult r;
            CallInto(r, self, name, texts);
        }
    }
    g_bSuppressErrors = false;
    EXPECT_GT(calls, 3000);
    // The instances the calls left are still consistent: the live ball can be found again.
    EXPECT_TRUE(Instance_FindById(live->id) == live || (live->instanceFlags & INSTANCE_FLAG_DESTROYED));
}

} // namespace
} // namespace query_test
