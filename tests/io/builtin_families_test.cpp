// The builtin families as the program registers them: at registration's end
// every family's named parts are filled by their areas and every row has its
// routine; each family keeps its first id and its size; the families that
// several areas share hold their rows in the fixed order.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/builtin.h"
#include "debug/dbg_builtins.h"
#include "debug/debug_link.h"
#include "draw/graphics_builtins.h"
#include "runner/startup.h"
#include "support/resource_family.h"

#include "program_registration.h"

namespace {

// Every family row by family and part, with what is wrong at registration's
// end: a named part no area filled, a row without a routine; then the rows
// registered after the families (the world's own, the compiled code's).
std::string FamilyProblems()
{
    std::string wrong;
    int32_t next = 0;
    for (const BuiltinFamilyPart& p : Runner_BuiltinFamilyParts()) {
        const std::string part = std::string(p.family) + (p.part ? std::string(" ") + p.part : "");
        if (p.part && (!p.filled || p.count == 0)) wrong += part + ": no area registered its rows\n";
        if (p.first != next) wrong += part + ": starts at " + std::to_string(p.first) + ", not " + std::to_string(next) + "\n";
        for (int32_t id = p.first; id < p.first + p.count; ++id)
            if (!Code_Function_Entry(id)->routine)
                wrong += part + " row " + std::to_string(id) + " " + Code_Function_Entry(id)->name + ": no routine\n";
        next = p.first + p.count;
    }
    for (int32_t id = next; id < Code_Function_Count(); ++id)
        if (!Code_Function_Entry(id)->routine)
            wrong += std::string("row ") + std::to_string(id) + " " + Code_Function_Entry(id)->name + ": no routine\n";
    return wrong;
}

// The rows from a family's part on, as "name argc" lines.
std::string RowsFrom(int32_t first, int32_t count)
{
    std::string rows;
    for (int32_t id = first; id < first + count; ++id)
        rows += std::string(Code_Function_Entry(id)->name) + " " + std::to_string(Code_Function_Entry(id)->argc) + "\n";
    return rows;
}

const BuiltinFamilyPart* FindPart(const std::vector<BuiltinFamilyPart>& parts, const std::string& family,
                                  const char* part)
{
    for (const BuiltinFamilyPart& p : parts)
        if (family == p.family && (part ? p.part && std::string(part) == p.part : !p.part)) return &p;
    return nullptr;
}

TEST(BuiltinFamilies, AtRegistrationsEndEveryRowHasItsRoutine)
{
    EXPECT_EXIT(
        {
            RegisterAsTheProgramDoes();
            ExitWith(FamilyProblems());
        },
        ::testing::ExitedWithCode(0), "");
}

// The check names what it is there for: an area left out leaves its parts
// empty, and a row registered without a routine is listed.
TEST(BuiltinFamilies, AnEmptyPartAndARowWithoutARoutineAreNamed)
{
    EXPECT_EXIT(
        {
            Runner_AddToBuiltinFamily("Multiplayer..", +[] { Code_Function_Add("test_row_without_routine", nullptr, 0); });
            RegisterAsTheProgramDoes(&Debug_Register);
            ExitWith(FamilyProblems());
        },
        ::testing::ExitedWithCode(1),
        "Graphic.. debug overlay: no area registered its rows\n.*Multiplayer.. row [0-9]+ "
        "test_row_without_routine: no routine\n");
}

// Each family's first id and size: the order of the families and of their
// parts is fixed, so the builtins keep their ids.
std::string IdProblems()
{
    struct Span {
        const char* family;
        int32_t first, count;
    };
    const Span want[] = {
        {"HighScore..", 0, 0},    {"Game..", 0, 100},        {"Math..", 100, 178},     {"Graphic..", 278, 432},
        {"File..", 710, 75},      {"Resource..", 785, 219},  {"Interaction..", 1004, 68}, {"3D..", 1072, 49},
        {"Particle..", 1121, 78}, {"Misc..", 1199, 180},     {"Time..", 1379, 21},     {"DS..", 1400, 132},
        {"Sound..", 1532, 117},   {"Physics..", 1649, 99},   {"Gamepad..", 1748, 30},  {"Buffers..", 1778, 41},
        {"Networking..", 1819, 17}, {"Shaders..", 1836, 18}, {"Vuvo..", 1854, 786},   {"Multiplayer..", 2640, 22},
    };
    std::string wrong;
    for (const Span& w : want) {
        int32_t first = -1, count = 0;
        for (const BuiltinFamilyPart& p : Runner_BuiltinFamilyParts())
            if (std::string(p.family) == w.family) {
                if (first < 0) first = p.first;
                count += p.count;
            }
        if (first != w.first || count != w.count)
            wrong += std::string(w.family) + ": " + std::to_string(first) + " +" + std::to_string(count) + ", not " +
                     std::to_string(w.first) + " +" + std::to_string(w.count) + "\n";
    }
    return wrong;
}

TEST(BuiltinFamilies, EachFamilyKeepsItsIds)
{
    EXPECT_EXIT(
        {
            RegisterAsTheProgramDoes();
            ExitWith(IdProblems());
        },
        ::testing::ExitedWithCode(0), "");
}

// "Game.." in its order: the runner's rows, the window area's room and game
// rows, the runner's geometry rows, then ds_grid_to_mp_grid.
constexpr const char* kGameFamily[] = {
    "move_random 2", "place_free 2", "place_empty 2", "place_meeting 3", "place_snapped 2", "move_snap 2",
    "move_towards_point 3", "move_contact_solid 2", "move_contact_all 2", "move_outside_solid 2",
    "move_outside_all 2", "move_and_collide 5", "move_bounce_solid 1", "move_bounce_all 1", "move_wrap 3",
    "motion_set 2", "motion_add 2", "distance_to_point 2", "distance_to_object 1", "path_start 4", "path_end 0",
    "mp_linear_step 4", "mp_linear_path 5", "mp_linear_step_object 4", "mp_linear_path_object 5",
    "mp_potential_settings 4", "mp_potential_step 4", "mp_potential_path 6", "mp_potential_step_object 4",
    "mp_potential_path_object 6", "mp_grid_create 6", "mp_grid_destroy 1", "mp_grid_clear_all 1",
    "mp_grid_clear_cell 3", "mp_grid_clear_rectangle 5", "mp_grid_add_cell 3", "mp_grid_get_cell 3",
    "mp_grid_add_rectangle 5", "mp_grid_add_instances 3", "mp_grid_path 7", "mp_grid_draw 1", "mp_grid_to_ds_grid 1",
    "collision_point 5", "collision_point_list 7", "collision_rectangle 7", "collision_rectangle_list 9",
    "collision_circle 6", "collision_circle_list 8", "collision_ellipse 7", "collision_ellipse_list 9",
    "collision_line 7", "collision_line_list 9", "instance_find 2", "instance_exists 1", "instance_number 1",
    "instance_position 3", "instance_position_list 4", "instance_nearest 3", "instance_furthest 3",
    "instance_place 3", "instance_place_list 5", "instance_create_depth 4", "instance_create_layer 4",
    "instance_copy 1", "instance_change 2", "instance_destroy -1", "position_empty 2", "position_meeting 3",
    "position_destroy 2", "position_change 4", "instance_id_get 1", "instance_deactivate_all 1",
    "instance_deactivate_object 1", "instance_deactivate_region 6", "instance_activate_all 0",
    "instance_activate_object 1", "instance_activate_region 5", "room_goto 1", "room_goto_previous 0",
    "room_goto_next 0", "room_previous 1", "room_next 1", "room_restart 0", "game_end -1", "game_restart 0",
    "game_load 1", "game_save 1", "game_save_buffer 1", "game_load_buffer 1", "game_change 2", "sleep 1",
    "scheduler_resolution_set 1", "scheduler_resolution_get 0", "point_in_rectangle 6", "point_in_triangle 8",
    "point_in_circle 5", "rectangle_in_rectangle 8", "rectangle_in_triangle 10", "rectangle_in_circle 7",
    "ds_grid_to_mp_grid -1",
};

// The families several areas share: "Resource.." holds its 192 rows in order
// (the draw, graphics and animation areas' parts between the runner's); in
// "Graphic.." the debug overlay's rows follow the drawing part; in "Vuvo.."
// the video player's rows follow the platform block and the layer builtins
// close the family; the network builtins are "Networking.."'s, and
// "Multiplayer.." holds rollback, then the live wallpaper's.
std::string OrderProblems()
{
    const std::vector<BuiltinFamilyPart> parts = Runner_BuiltinFamilyParts();
    std::string wrong;
    std::istringstream in(testsupport::kResourceFamily);
    std::string resource, name, count;
    while (in >> name >> count) resource += name + " " + std::to_string(std::stoi(count)) + "\n";
    const BuiltinFamilyPart* sprites = FindPart(parts, "Resource..", "sprites");
    if (!sprites || RowsFrom(sprites->first, 192) != resource) wrong += "Resource.. rows out of order\n";

    const BuiltinFamilyPart* game = FindPart(parts, "Game..", "rooms and game");
    std::string gameWant;
    for (const char* row : kGameFamily) gameWant += std::string(row) + "\n";
    if (!game || game->count != 16 || RowsFrom(0, 100) != gameWant) wrong += "Game.. rows out of order\n";

    const BuiltinFamilyPart* drawing = FindPart(parts, "Graphic..", "drawing");
    const BuiltinFamilyPart* overlay = FindPart(parts, "Graphic..", "debug overlay");
    int32_t names = 0;
    const char* const* dbg = DbgBuiltins_Names(&names);
    std::string want, got;
    for (int32_t i = 0; i < names; ++i) want += std::string(dbg[i]) + "\n";
    if (!drawing || !overlay || drawing->count != int32_t(Graphics_BuiltinRows().size()) ||
        overlay->first != drawing->first + drawing->count || names != 24 || overlay->count != names)
        wrong += "Graphic.. debug overlay part not after the drawing part\n";
    else
        for (int32_t id = overlay->first; id < overlay->first + overlay->count; ++id)
            got += std::string(Code_Function_Entry(id)->name) + "\n";
    if (got != want) wrong += "Graphic.. debug overlay rows out of order\n";

    const BuiltinFamilyPart* video = FindPart(parts, "Vuvo..", "video");
    if (!video || video->count != 14 || std::string(Code_Function_Entry(video->first - 1)->name) != "sha1_file" ||
        std::string(Code_Function_Entry(video->first)->name) != "video_open")
        wrong += "Vuvo.. video rows not after the platform block\n";

    // The family each builtin lies in, by its id.
    const auto familyOf = [&parts](const char* builtin) -> std::string {
        for (int32_t id = 0; id < Code_Function_Count(); ++id) {
            if (std::string(Code_Function_Entry(id)->name) != builtin) continue;
            for (const BuiltinFamilyPart& p : parts)
                if (id >= p.first && id < p.first + p.count) return p.family;
        }
        return "";
    };
    const struct {
        const char* builtin;
        const char* family;
    } homes[] = {{"network_create_socket", "Networking.."}, {"network_destroy", "Networking.."},
                 {"layer_get_id", "Vuvo.."},               {"tilemap_get", "Vuvo.."},
                 {"rollback_define_player", "Multiplayer.."}, {"wallpaper_set_config", "Multiplayer.."}};
    for (const auto& h : homes)
        if (familyOf(h.builtin) != h.family) wrong += std::string(h.builtin) + " not in " + h.family + "\n";
    return wrong;
}

TEST(BuiltinFamilies, SharedFamiliesHoldTheirRowsInOrder)
{
    EXPECT_EXIT(
        {
            RegisterAsTheProgramDoes();
            ExitWith(OrderProblems());
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
