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
