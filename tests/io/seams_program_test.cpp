// The seams of the whole program: registered as src/main.cpp registers the
// areas, no entry this build implements is left at its default; every service
// the sources define is registered, and any one left unfilled is named; the
// table of entries that wait for a subsystem names only entries still at
// their defaults, and the same entries as the architecture document's waiting
// rows; a registration left out is caught; a second install is refused; no
// hook global or hook setter lives outside the services, and no routine one
// area hands another to call back lives outside the tables the check covers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "anim/anim.h"
#include "callback_scan.h"
#include "core/graphics_service.h"
#include "core/seams.h"
#include "debug/debug_link.h"
#include "draw/draw.h"
#include "files/files.h"
#include "gfx/gfx.h"
#include "io/io.h"
#include "physics/physics.h"
#include "net/net.h"
#include "sound/sound.h"
#include "support/build_files.h"
#include "requests/requests.h"
#include "rollback/rollback.h"
#include "runner/startup.h"
#include "core/input_service.h"
#include "world/world.h"

namespace callback_scan {
void PrintTo(const Filled& f, std::ostream* os) { *os << f.name << " (" << f.declaredIn << " -> " << f.filledIn << ")"; }
} // namespace callback_scan

namespace {

namespace fs = std::filesystem;

fs::path SourceFolder()
{
    return fs::path(test_support::BuildFile(HV_ARCHITECTURE_DOC)).parent_path().parent_path() / "src";
}

// The lines of the sources under src that hold `word`, each with its file.
std::vector<std::pair<std::string, std::string>> SourceLinesWith(const char* word)
{
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& entry : fs::recursive_directory_iterator(SourceFolder())) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            if (line.find(word) != std::string::npos)
                lines.emplace_back(fs::relative(entry.path(), SourceFolder()).string(), line);
    }
    return lines;
}

class ProgramSeams : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Back to what this executable's environment installed.
        Seams_ResetAll();
        World_Install();
        Runner_Register();
        GFX_Register();
        IO_Register();
    }
    static void RegisterAll(bool withInput)
    {
        Seams_ResetAll();
        World_Install();
        Runner_Register();
        Files_Register();
        GFX_Register(&Draw_GraphicsRows());
        if (withInput) IO_Register();
        Requests_Register();
        Draw_Register();
        Anim_Register();
        Physics_Register();
        Net_Register();
        Rollback_Register();
        Sound_Register();
        Debug_Register();
    }
};

TEST_F(ProgramSeams, EveryImplementedSeamIsInstalled)
{
    RegisterAll(true);
    EXPECT_EQ(Seams_Check(), "");
}

// The tables the seam check covers as the sources define them, by the name
// they register under: each service (HV_SERVICE_DEFINE(Type, "name", ...)) and
// the platform's callbacks, which core registers for the platform
// (Seams_Register(SeamService{"PlatformCallbacks", ...})). Each with its type.
std::map<std::string, std::string> SeamTablesInTheSources()
{
    std::map<std::string, std::string> tables;
    const std::regex define(R"re(HV_SERVICE_DEFINE\((\w+),\s*"(\w+)")re");
    for (const auto& [file, line] : SourceLinesWith("HV_SERVICE_DEFINE("))
        for (std::sregex_iterator m(line.begin(), line.end(), define), end; m != end; ++m) tables[(*m)[2]] = (*m)[1];
    const std::regex registered(R"re(Seams_Register\(SeamService\{"(\w+)")re");
    for (const auto& [file, line] : SourceLinesWith("Seams_Register(SeamService{\""))
        for (std::sregex_iterator m(line.begin(), line.end(), registered), end; m != end; ++m)
            tables[(*m)[1]] = (*m)[1];
    return tables;
}

// Every service the sources define, and the platform's callbacks, are
// registered here, and leaving any one of them unfilled (its registration's
// install undone) makes the check name it.
TEST_F(ProgramSeams, EveryServiceIsCheckedAndOneLeftUnfilledIsNamed)
{
    std::set<std::string> defined;
    for (const auto& [name, type] : SeamTablesInTheSources()) defined.insert(name);
    ASSERT_TRUE(defined.count("PlatformCallbacks"));
    size_t count = 0;
    const SeamService* services = Seams_Services(&count);
    std::set<std::string> registered;
    for (size_t i = 0; i < count; ++i) registered.insert(services[i].name);
    EXPECT_EQ(registered, defined);

    for (size_t i = 0; i < count; ++i) {
        const SeamService& service = services[i];
        bool allAwaiting = true;
        for (size_t e = 0; e < service.entryCount; ++e)
            allAwaiting = allAwaiting && Seams_IsAwaiting(service.name, service.entries[e].name);
        if (allAwaiting) continue;
        RegisterAll(true);
        service.reset();
        const std::string missing = Seams_Check();
        EXPECT_NE(missing.find(std::string(service.name) + "."), std::string::npos) << service.name << " unfilled";
    }
}

// Upward calls go through the services only: no global hook (g_...Hook) and
// no hook setter (..._Set...Hook) in the sources. The allowed list is empty
// and stays so: a new upward call becomes an entry of its subsystem's service.
TEST_F(ProgramSeams, NoHookLivesOutsideTheServices)
{
    const std::set<std::string> waiting = {};
    // The runtime's globals are g_ and a capital letter; a setter is any
    // Area_Set...Hook(s). The audio library's VVAL_Set...Hooks are its own
    // configuration, which its user calls downwards, not a seam between areas;
    // Platform_SetMouseHook switches the desktop mouse watch on or off and
    // takes no routine.
    const std::regex hook(R"(\b(g_[A-Z]\w*Hook|[A-Za-z0-9]+_Set\w*Hooks?)\b)");
    std::set<std::string> found;
    for (const auto& [file, line] : SourceLinesWith("Hook"))
        for (std::sregex_iterator m(line.begin(), line.end(), hook), end; m != end; ++m) {
            const std::string name = (*m)[1];
            if (waiting.count(name) || name.rfind("VVAL_", 0) == 0 || name == "Platform_SetMouseHook") continue;
            found.insert(file + ": " + name);
        }
    EXPECT_TRUE(found.empty()) << [&] {
        std::string list;
        for (const std::string& f : found) list += f + "\n";
        return list;
    }();
}

// Wider: no area hands another a routine to call back outside the seam
// check. Every setter that takes a function pointer, function-pointer global
// or static member, and function-pointer member of a global object that a
// file of another area fills must belong to a table the check covers (a
// service, or the platform's callbacks where the registry cannot sit below
// the platform). The kits' own configuration calls (VVAL_..., sp...) are
// their interface, which their user calls downwards.
TEST_F(ProgramSeams, NoRoutineFilledFromAnotherAreaLivesOutsideTheSeamCheck)
{
    std::set<std::string> covered;
    for (const auto& [name, type] : SeamTablesInTheSources()) covered.insert(type);
    const std::vector<callback_scan::Filled> found =
        callback_scan::FilledFromAnotherArea(callback_scan::ReadSources(SourceFolder()), covered);
    std::string list;
    for (const callback_scan::Filled& f : found)
        list += f.name + " (" + f.declaredIn + ") is filled in " + f.filledIn + "\n";
    EXPECT_TRUE(found.empty()) << "move each into its subsystem's service or the platform's callbacks:\n" << list;
}

// The scan on a small tree: what counts as a routine handed across areas.
TEST(CallbackScan, FindsSettersGlobalsAndMembersAnotherAreaFills)
{
    using callback_scan::CodeOnly;
    const std::vector<callback_scan::SourceFile> files = {
        {"anim/map_user.cpp", "anim", CodeOnly("void Use() { Map<int> map; map.SetDeleter(&Drop); }\n")},
        {"audio/vval.h", "audio", CodeOnly("int VVAL_SetLog(void (*log)(const char* line));\n")},
        {"core/hash.h", "core",
         CodeOnly("template <class K> class Map {\npublic:\n    using Deleter = void (*)(K* key);\n"
                  "    void SetDeleter(Deleter d) { m_d = d; }\n};\n")},
        {"platform/clock.cpp", "platform",
         CodeOnly("void Timing_SetPump(void (*pump)()) { s_pump = pump; }\nvoid Init() { Timing_SetPump(nullptr); }\n")},
        {"platform/clock.h", "platform",
         CodeOnly("using Walker = int (*)(int depth);\n"
                  "void Timing_SetPump(void (*pump)());\n"
                  "void Timing_SetWalker(Walker walker);\n"
                  "void Timing_SetMargin(int milliseconds);\n"
                  "struct Settings {\n    void (*onLine)(const char* text) = nullptr;\n    int level = 0;\n"
                  "    void Each(void (*visit)(int));\n};\n"
                  "extern Settings g_Settings;\n"
                  "extern void (*g_Tick)();\n"
                  "void PlatformCallbacks_SetPump(void (*pump)());\n"
                  "class Backend {\npublic:\n    void SetListener(Walker w);\n};\n"
                  "Backend& Platform_Backend();\n")},
        {"runner/startup.cpp", "runner",
         CodeOnly("void Runner_Register()\n{\n"
                  "    Timing_SetMargin(3);\n"
                  "    // Timing_SetWalker(&Walk);\n"
                  "    const char* text = \"Timing_SetWalker(&Walk); g_Tick = &Tick;\";\n"
                  "    Timing_SetPump(&Pump);\n"
                  "    g_Settings.level = 2;\n"
                  "    g_Settings.onLine = &Line;\n"
                  "    if (g_Settings.onLine == nullptr) return;\n"
                  "    g_Tick = &Tick;\n"
                  "    Platform_Backend().SetListener(&Listen);\n"
                  "    PlatformCallbacks_SetPump(&Pump);\n"
                  "    VVAL_SetLog(&Log);\n"
                  "}\n")},
    };
    const std::vector<callback_scan::Filled> found = callback_scan::FilledFromAnotherArea(files, {"PlatformCallbacks"});
    const std::vector<callback_scan::Filled> expected = {
        {"Timing_SetPump", "platform/clock.h", "runner/startup.cpp"},
        {"g_Settings.onLine", "platform/clock.h", "runner/startup.cpp"},
        {"g_Tick", "platform/clock.h", "runner/startup.cpp"},
        {"SetListener", "platform/clock.h", "runner/startup.cpp"},
    };
    EXPECT_EQ(found, expected);
}

TEST_F(ProgramSeams, EveryAwaitingEntryIsRegisteredAndStillAtItsDefault)
{
    RegisterAll(true);
    size_t count = 0;
    const SeamAwaiting* awaiting = Seams_Awaiting(&count);
    for (size_t i = 0; i < count; ++i) {
        const SeamService* service = Seams_Find(awaiting[i].service);
        ASSERT_NE(service, nullptr) << awaiting[i].service;
        const SeamEntry* entry = nullptr;
        for (size_t e = 0; e < service->entryCount; ++e)
            if (std::string(service->entries[e].name) == awaiting[i].entry) entry = &service->entries[e];
        ASSERT_NE(entry, nullptr) << awaiting[i].service << "." << awaiting[i].entry;
        EXPECT_TRUE(Seams_AtDefault(*service, *entry))
            << awaiting[i].service << "." << awaiting[i].entry << " is installed: remove its row";
    }
}

// The document's rows of entries waiting for their subsystem name exactly the
// awaiting table's entries, and no line of the document says a subsystem is
// still to come or not built yet.
TEST_F(ProgramSeams, TheDocumentsWaitingRowsAreTheAwaitingTable)
{
    std::ifstream doc(test_support::BuildFile(HV_ARCHITECTURE_DOC));
    ASSERT_TRUE(doc) << HV_ARCHITECTURE_DOC;
    std::set<std::string> documented;
    const std::regex entry("`([A-Za-z]+\\.[A-Za-z]+)`");
    bool inRows = false, seenHeading = false;
    std::string line;
    for (int number = 1; std::getline(doc, line); ++number) {
        for (const char* stale : {"not built yet", "not yet built", "still to come"})
            EXPECT_EQ(line.find(stale), std::string::npos) << "line " << number << ": " << line;
        if (line.find("Entries waiting for their subsystem") != std::string::npos) seenHeading = inRows = true;
        else if (inRows && line.find("   | `") == 0)
            for (std::sregex_iterator m(line.begin(), line.end(), entry), end; m != end; ++m) documented.insert((*m)[1]);
        else if (inRows && !line.empty() && line[0] != ' ') inRows = false;
    }
    ASSERT_TRUE(seenHeading);
    std::set<std::string> awaiting;
    size_t count = 0;
    const SeamAwaiting* rows = Seams_Awaiting(&count);
    for (size_t i = 0; i < count; ++i) awaiting.insert(std::string(rows[i].service) + "." + rows[i].entry);
    EXPECT_EQ(documented, awaiting);
}

TEST_F(ProgramSeams, ALeftOutRegistrationIsNamed)
{
    RegisterAll(false);
    const std::string missing = Seams_Check();
    EXPECT_NE(missing.find("Input.update\n"), std::string::npos) << missing;
    EXPECT_NE(missing.find("Window.create\n"), std::string::npos) << missing;
    EXPECT_EQ(missing.find("Graphics."), std::string::npos) << missing;
}

TEST_F(ProgramSeams, ASecondInstallIsRefusedAndAResetBringsTheDefaultsBack)
{
    RegisterAll(true);
    const InputService installed = InputService_Get();
    EXPECT_FALSE(InputService_Install(InputService_Defaults()));
    EXPECT_EQ(InputService_Get().update, installed.update);
    InputService_Reset();
    EXPECT_EQ(InputService_Get().update, InputService_Defaults().update);
    EXPECT_TRUE(InputService_Install(installed));
}

} // namespace
