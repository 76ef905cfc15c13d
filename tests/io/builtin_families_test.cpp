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
    // Problems are gathered as text instead of stopping at the first one, so one run shows the
    // whole list. An empty string means that none was found, and the tests hand the string to
    // ExitWith as the verdict.
    std::string wrong;
    // The id at which the coming part has to start. The walk relies on the parts being listed in
    // id order: Game.. starts at 0 and holds 100 rows in all, so Math.. has to start at 100.
    int32_t next = 0;
    for (const BuiltinFamilyPart& p : Runner_BuiltinFamilyParts()) {
        // An unnamed part is labelled by its family alone, a named one by both, as in "Graphic..
        // debug overlay". The pattern of the second test matches these labels, so a change of
        // wording here has to be made there too.
        const std::string part = std::string(p.family) + (p.part ? std::string(" ") + p.part : "");
        // Only a named part has to have rows; an unnamed one may be empty, as in HighScore..,
        // which has none. The count is tested besides the flag, so a part that is marked as filled
        // but holds no rows is reported as well.
        if (p.part && (!p.filled || p.count == 0)) wrong += part + ": no area registered its rows\n";
        // A start above the expected id leaves rows that belong to no family, and a start below it
        // makes two parts claim the same rows.
        if (p.first != next) wrong += part + ": starts at " + std::to_string(p.first) + ", not " + std::to_string(next) + "\n";
        // A part with no rows skips this loop. The entry is used without a null check, so the ids
        // of a part have to lie inside the table.
        for (int32_t id = p.first; id < p.first + p.count; ++id)
            if (!Code_Function_Entry(id)->routine)
                wrong += part + " row " + std::to_string(id) + " " + Code_Function_Entry(id)->name + ": no routine\n";
        // Taken from the part's real start, not from the expected one, so a single gap gives one
        // message and the parts behind it are judged by where this one truly ends.
        next = p.first + p.count;
    }
    // The walk has left the end of the last family part in next, so this loop covers the remaining
    // ids without reading a row twice. There is no family to name here, so the message starts with
    // the row.
    for (int32_t id = next; id < Code_Function_Count(); ++id)
        if (!Code_Function_Entry(id)->routine)
            wrong += std::string("row ") + std::to_string(id) + " " + Code_Function_Entry(id)->name + ": no routine\n";
    return wrong;
}

// The rows from a family's part on, as "name argc" lines.
std::string RowsFrom(int32_t first, int32_t count)
{
    // The rows are joined into one string, so a single comparison with an expected list checks
    // names, argument counts and order together.
    std::string rows;
    // The argument count is written as stored, negative ones too, which is how the expected lists
    // spell "instance_destroy -1". Nothing here clips the range to the table, so the caller has to
    // pass one that fits.
    for (int32_t id = first; id < first + count; ++id)
        rows += std::string(Code_Function_Entry(id)->name) + " " + std::to_string(Code_Function_Entry(id)->argc) + "\n";
    return rows;
}

// The result points into the given vector, so the vector has to outlive it and stay unchanged
// while the pointer is in use.
const BuiltinFamilyPart* FindPart(const std::vector<BuiltinFamilyPart>& parts, const std::string& family,
                                  const char* part)
{
    // A null part asks for the family's unnamed part. When a name is given, unnamed parts are
    // ruled out before p.part is made into a string, which must not be done with a null pointer.
    // The first match in list order wins.
    for (const BuiltinFamilyPart& p : parts)
        if (family == p.family && (part ? p.part && std::string(part) == p.part : !p.part)) return &p;
    // Callers have to test for null before they read the start or the count; OrderProblems reports
    // a missing part as a problem.
    return nullptr;
}

TEST(BuiltinFamilies, AtRegistrationsEndEveryRowHasItsRoutine)
{
    // The block runs in a child process, so the tables it fills end with it and the other tests do
    // not see them. The verdict is the exit code: the empty pattern accepts whatever the child
    // prints.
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
    // Two problems are planted: the row is added to its family before the registration runs, and
    // the debug area is named as the one to leave out. The pattern expects the messages in the
    // order of the walk, Graphic.. before Multiplayer.., and leaves the row's id open. The row
    // goes into an unnamed part, so its label is the family alone.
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
    // The count is the size of the whole family, summed over its parts, not the size of one part.
    struct Span {
        const char* family;
        int32_t first, count;
    };
    // Each start is the start before it plus the count before it: 278 + 432 = 710 for File.., and
    // so on until 2640 + 22 = 2662, where the families end. A row added to one family therefore
    // changes its count here and the start of each family behind it. HighScore.. is empty, so
    // Game.. starts at 0 as well.
    const Span want[] = {
        {"HighScore..", 0, 0},    {"Game..", 0, 100},        {"Math..", 100, 178},     {"Graphic..", 278, 432},
        {"File..", 710, 75},      {"Resource..", 785, 192},  {"Interaction..", 977, 68}, {"3D..", 1045, 49},
        {"Particle..", 1094, 78}, {"Misc..", 1172, 180},     {"Time..", 1352, 21},     {"DS..", 1373, 132},
        {"Sound..", 1505, 117},   {"Physics..", 1622, 99},   {"Gamepad..", 1721, 30},  {"Buffers..", 1751, 41},
        {"Networking..", 1792, 17}, {"Shaders..", 1809, 18}, {"Vuvo..", 1827, 813},   {"Multiplayer..", 2640, 22},
    };
    std::string wrong;
    for (const Span& w : want) {
        // The -1 marks a family that was not met among the parts. It makes a missing family fail
        // even where no rows are wanted: without its part, HighScore.. would be reported as "-1
        // +0, not 0 +0".
        int32_t first = -1, count = 0;
        for (const BuiltinFamilyPart& p : Runner_BuiltinFamilyParts())
            if (std::string(p.family) == w.family) {
                // The first part met gives the family's start, and the later ones only add to the
                // count. A gap between two parts would not show in this sum; FamilyProblems is the
                // check that the parts join up.
                if (first < 0) first = p.first;
                count += p.count;
            }
        // One extra row in File.. would give "File..: 710 +76, not 710 +75", followed by a message
        // for each later family, whose start is then one too high. The first line reported is the
        // place to look.
        if (first != w.first || count != w.count)
            wrong += std::string(w.family) + ": " + std::to_string(first) + " +" + std::to_string(count) + ", not " +
                     std::to_string(w.first) + " +" + std::to_string(w.count) + "\n";
    }
    return wrong;
}

TEST(BuiltinFamilies, EachFamilyKeepsItsIds)
{
    // A fresh child registers everything anew, so the row that the test above plants in
    // Multiplayer.. cannot change the counts seen here.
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

// The layer builtins' 224 rows in their registration order: layers (with
// the element and instance rows among them), backgrounds, sprites, instances
// by layer, tilemaps and tile cells (with the tile set and tile drawing
// rows), tiles, instance elements, the sequence elements (the animation
// area's part) and the texts.
constexpr const char* kLayerFamily[] = {
    "layer_get_id 1", "layer_get_id_at_depth 1", "layer_get_depth 1", "layer_create 2", "layer_destroy 1",
    "layer_destroy_instances 1", "layer_add_instance 2", "layer_has_instance 2", "layer_set_visible 2",
    "layer_get_visible 1", "layer_exists 1", "layer_x 2", "layer_y 2", "layer_get_x 1", "layer_get_y 1",
    "layer_hspeed 2", "layer_vspeed 2", "layer_get_hspeed 1", "layer_get_vspeed 1", "layer_script_begin 2",
    "layer_script_end 2", "layer_shader 2", "layer_get_script_begin 1", "layer_get_script_end 1",
    "layer_get_shader 1", "layer_set_target_room 1", "layer_get_target_room 0", "layer_reset_target_room 0",
    "layer_get_all 0", "layer_get_all_elements 1", "layer_get_name 1", "layer_depth 2",
    "layer_get_element_layer 1", "layer_get_element_type 1", "layer_element_move 2", "layer_force_draw_depth 2",
    "layer_is_draw_depth_forced 0", "layer_get_forced_depth 0", "layer_background_get_id 1",
    "layer_background_exists 2", "layer_background_create 2", "layer_background_destroy 1",
    "layer_background_visible 2", "layer_background_htiled 2", "layer_background_vtiled 2",
    "layer_background_xscale 2", "layer_background_yscale 2", "layer_background_stretch 2",
    "layer_background_blend 2", "layer_background_alpha 2", "layer_background_index 2", "layer_background_speed 2",
    "layer_background_sprite 2", "layer_background_change 2", "layer_background_get_visible 1",
    "layer_background_get_sprite 1", "layer_background_get_htiled 1", "layer_background_get_vtiled 1",
    "layer_background_get_xscale 1", "layer_background_get_yscale 1", "layer_background_get_stretch 1",
    "layer_background_get_blend 1", "layer_background_get_alpha 1", "layer_background_get_index 1",
    "layer_background_get_speed 1", "layer_sprite_get_id 2", "layer_sprite_exists 2", "layer_sprite_create 4",
    "layer_sprite_destroy 1", "layer_sprite_change 2", "layer_sprite_index 2", "layer_sprite_speed 2",
    "layer_sprite_xscale 2", "layer_sprite_yscale 2", "layer_sprite_angle 2", "layer_sprite_blend 2",
    "layer_sprite_alpha 2", "layer_sprite_x 2", "layer_sprite_y 2", "layer_sprite_get_sprite 1",
    "layer_sprite_get_index 1", "layer_sprite_get_speed 1", "layer_sprite_get_xscale 1",
    "layer_sprite_get_yscale 1", "layer_sprite_get_angle 1", "layer_sprite_get_blend 1",
    "layer_sprite_get_alpha 1", "layer_sprite_get_x 1", "layer_sprite_get_y 1", "instance_activate_layer 1",
    "instance_deactivate_layer 1", "layer_tilemap_get_id 1", "layer_tilemap_exists 2", "layer_tilemap_create 6",
    "layer_tilemap_destroy 1", "tilemap_tileset 2", "tilemap_x 2", "tilemap_y 2", "tilemap_set 4",
    "tilemap_set_at_pixel 4", "tileset_get_texture 1", "tileset_get_uvs 1", "tileset_get_name 1",
    "tileset_get_info 1", "tilemap_get_tileset 1", "tilemap_get_tile_width 1", "tilemap_get_tile_height 1",
    "tilemap_get_width 1", "tilemap_get_height 1", "tilemap_set_width 2", "tilemap_set_height 2",
    "tilemap_get_x 1", "tilemap_get_y 1", "tilemap_get 3", "tilemap_get_at_pixel 3",
    "tilemap_get_cell_x_at_pixel 3", "tilemap_get_cell_y_at_pixel 3", "tilemap_clear 2", "draw_tilemap 3",
    "draw_tile 5", "tilemap_set_global_mask 1", "tilemap_get_global_mask 0", "tilemap_set_mask 2",
    "tilemap_get_mask 1", "tilemap_get_frame 1", "tile_set_empty 1", "tile_set_index 2", "tile_set_flip 2",
    "tile_set_mirror 2", "tile_set_rotate 2", "tile_get_empty 1", "tile_get_index 1", "tile_get_flip 1",
    "tile_get_mirror 1", "tile_get_rotate 1", "layer_tile_exists 2", "layer_tile_create 8", "layer_tile_destroy 1",
    "layer_tile_change 2", "layer_tile_xscale 2", "layer_tile_yscale 2", "layer_tile_blend 2",
    "layer_tile_alpha 2", "layer_tile_x 2", "layer_tile_y 2", "layer_tile_region 5", "layer_tile_visible 2",
    "layer_tile_get_sprite 1", "layer_tile_get_xscale 1", "layer_tile_get_yscale 1", "layer_tile_get_blend 1",
    "layer_tile_get_alpha 1", "layer_tile_get_x 1", "layer_tile_get_y 1", "layer_tile_get_region 1",
    "layer_tile_get_visible 1", "layer_instance_get_instance 1", "layer_sequence_create 4",
    "layer_sequence_destroy 1", "layer_sequence_exists 2", "layer_sequence_x 2", "layer_sequence_y 2",
    "layer_sequence_angle 2", "layer_sequence_xscale 2", "layer_sequence_yscale 2", "layer_sequence_headpos 2",
    "layer_sequence_headdir 2", "layer_sequence_pause 1", "layer_sequence_play 1", "layer_sequence_speedscale 2",
    "layer_sequence_get_x 1", "layer_sequence_get_y 1", "layer_sequence_get_angle 1",
    "layer_sequence_get_xscale 1", "layer_sequence_get_yscale 1", "layer_sequence_get_headpos 1",
    "layer_sequence_get_headdir 1", "layer_sequence_get_sequence 1", "layer_sequence_get_instance 1",
    "layer_sequence_is_paused 1", "layer_sequence_is_finished 1", "layer_sequence_get_speedscale 1",
    "layer_sequence_get_length 1", "sequence_instance_exists 1", "layer_text_get_id 2", "layer_text_exists 2",
    "layer_text_create 5", "layer_text_destroy 1", "layer_text_x 2", "layer_text_y 2", "layer_text_angle 2",
    "layer_text_xscale 2", "layer_text_yscale 2", "layer_text_blend 2", "layer_text_alpha 2", "layer_text_font 2",
    "layer_text_xorigin 2", "layer_text_yorigin 2", "layer_text_text 2", "layer_text_halign 2",
    "layer_text_valign 2", "layer_text_charspacing 2", "layer_text_linespacing 2", "layer_text_framew 2",
    "layer_text_frameh 2", "layer_text_wrap 2", "layer_text_get_x 1", "layer_text_get_y 1",
    "layer_text_get_xscale 1", "layer_text_get_yscale 1", "layer_text_get_angle 1", "layer_text_get_blend 1",
    "layer_text_get_alpha 1", "layer_text_get_font 1", "layer_text_get_xorigin 1", "layer_text_get_yorigin 1",
    "layer_text_get_text 1", "layer_text_get_halign 1", "layer_text_get_valign 1", "layer_text_get_charspacing 1",
    "layer_text_get_linespacing 1", "layer_text_get_framew 1", "layer_text_get_frameh 1", "layer_text_get_wrap 1",
};

// The families several areas share: "Resource.." holds its 192 rows in order
// (the draw, graphics and animation areas' parts between the runner's); in
// "Graphic.." the debug overlay's rows follow the drawing part; in "Vuvo.."
// the video player's rows follow the platform block and the layer builtins
// (with the animation area's sequence elements before their texts) close the
// family; the network builtins are "Networking.."'s, and
// "Multiplayer.." holds rollback, then the live wallpaper's.
std::string OrderProblems()
{
    // One snapshot serves all the lookups below. The pointers from FindPart and the reference held
    // by familyOf lead into it, so it has to live until the function returns.
    const std::vector<BuiltinFamilyPart> parts = Runner_BuiltinFamilyParts();
    std::string wrong;
    // The expected text is a name and a number for each row. Reading it word by word and writing
    // it out again gives the form that RowsFrom produces, so its spacing and line breaks do not
    // matter.
    std::istringstream in(testsupport::kResourceFamily);
    std::string resource, name, count;
    while (in >> name >> count) resource += name + " " + std::to_string(std::stoi(count)) + "\n";
    // The comparison starts at "sprites", so that part has to open the family: 192 rows read from
    // a later start would run on into Interaction... A missing part is reported before its start
    // is read.
    const BuiltinFamilyPart* sprites = FindPart(parts, "Resource..", "sprites");
    if (!sprites || RowsFrom(sprites->first, 192) != resource) wrong += "Resource.. rows out of order\n";

    const BuiltinFamilyPart* game = FindPart(parts, "Game..", "rooms and game");
    std::string gameWant;
    for (const char* row : kGameFamily) gameWant += std::string(row) + "\n";
    // Game.. can be read from id 0 because the family before it is empty. The 16 rows of the named
    // part are room_goto to scheduler_resolution_get, ids 77 to 92; the six geometry rows and
    // ds_grid_to_mp_grid then fill the ids up to 99.
    if (!game || game->count != 16 || RowsFrom(0, 100) != gameWant) wrong += "Game.. rows out of order\n";

    const BuiltinFamilyPart* drawing = FindPart(parts, "Graphic..", "drawing");
    const BuiltinFamilyPart* overlay = FindPart(parts, "Graphic..", "debug overlay");
    int32_t names = 0;
    // The call returns the array and writes its length to names. It gives names without argument
    // counts, so the overlay's rows are compared by name alone and not through RowsFrom.
    const char* const* dbg = DbgBuiltins_Names(&names);
    std::string want, got;
    for (int32_t i = 0; i < names; ++i) want += std::string(dbg[i]) + "\n";
    // The overlay has to start right where the drawing part ends, and both counts have to agree
    // with the tables of their own areas. If one of these conditions fails, the rows are not
    // collected and got stays empty, so the message about their order follows as well.
    if (!drawing || !overlay || drawing->count != int32_t(Graphics_BuiltinRows().size()) ||
        overlay->first != drawing->first + drawing->count || names != 24 || overlay->count != names)
        wrong += "Graphic.. debug overlay part not after the drawing part\n";
    else
        for (int32_t id = overlay->first; id < overlay->first + overlay->count; ++id)
            got += std::string(Code_Function_Entry(id)->name) + "\n";
    if (got != want) wrong += "Graphic.. debug overlay rows out of order\n";

    std::string layerWant;
    for (const char* row : kLayerFamily) layerWant += std::string(row) + "\n";
    int32_t layerFirst = -1;
    // The layer rows are found by the name of their first row, not through a part, and the loop
    // ends at the first hit.
    for (int32_t id = 0; id < Code_Function_Count() && layerFirst < 0; ++id)
        if (std::string(Code_Function_Entry(id)->name) == "layer_get_id") layerFirst = id;
    // The range is tested before RowsFrom reads it, because the last of the 224 rows has to lie
    // inside the table. This fixes the order of the rows but not where in the table they start.
    if (layerFirst < 0 || layerFirst + 224 > Code_Function_Count() || RowsFrom(layerFirst, 224) != layerWant)
        wrong += "Vuvo.. layer rows out of order\n";

    const BuiltinFamilyPart* video = FindPart(parts, "Vuvo..", "video");
    // The row just before the part has to be sha1_file, the end of the platform block. Reading it
    // needs a start above 0, which holds while Vuvo.. begins at 1827.
    if (!video || video->count != 14 || std::string(Code_Function_Entry(video->first - 1)->name) != "sha1_file" ||
        std::string(Code_Function_Entry(video->first)->name) != "video_open")
        wrong += "Vuvo.. video rows not after the platform block\n";

    // The family each builtin lies in, by its id.
    const auto familyOf = [&parts](const char* builtin) -> std::string {
        // The name is turned into an id, and the id into the part whose range from first up to,
        // but not including, first + count holds it. An unknown name, or a row outside the
        // families, ends in an empty string, which equals none of the expected families. The
        // std::string return type makes the comparison below one of text, not of addresses.
        for (int32_t id = 0; id < Code_Function_Count(); ++id) {
            if (std::string(Code_Function_Entry(id)->name) != builtin) continue;
            for (const BuiltinFamilyPart& p : parts)
                if (id >= p.first && id < p.first + p.count) return p.family;
        }
        return "";
    };
    // These samples pin the family itself, which the order checks cannot: the search for
    // layer_get_id, for one, accepts it anywhere in the table.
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
    // When the exit code is not 0, gtest prints what the child wrote to its error output, so the
    // collected messages show which family is out of order.
    EXPECT_EXIT(
        {
            RegisterAsTheProgramDoes();
            ExitWith(OrderProblems());
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
