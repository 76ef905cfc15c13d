#include "game_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/gc.h"
#include "core/script_table.h"
#include "datafile/code.h"
#include "datafile/header.h"
#include "datafile/rooms.h"
#include "files/files.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "io/io.h"
#include "requests/requests.h"
#include "runner/compiled_code.h"
#include "runner/harness.h"
#include "runner/startup.h"
#include "world/world.h"

namespace gametest {

namespace {

class GameEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The executable links scripts of several tests' games.
        Loader_RequireResolvedSlots(false);
        setenv("XDG_DATA_HOME", s_data.Path().c_str(), 1);
        World_Install();
        Runner_Register();
        Files_Register();
        GFX_Register();
        IO_Register();
        Requests_Register();
        Game_Register();
    }

    static inline runner_test::TempFolder s_data;
};

::testing::Environment* const g_gameEnvironment = ::testing::AddGlobalTestEnvironment(new GameEnvironment);

// The global parts of the Vault's script files, in the order the game runs them.
const char* const kGlobalParts[] = {
    "hvl_GlobalScript___scr_vault_macros", "hvl_GlobalScript___scr_vault_init",
    "hvl_GlobalScript_scr_vault_config",   "hvl_GlobalScript___scr_vault_header",
    "hvl_GlobalScript___scr_vault_3rdparty_cipher", "hvl_GlobalScript___scr_vault_util",
    "hvl_GlobalScript___scr_vault_value",  "hvl_GlobalScript_scr_vault",
    "hvl_GlobalScript_scr_vault_manager",
};

DataFile::Image BuildGame()
{
    using namespace DataFile;
    const CompiledCodeDescriptor* d = hvl::Descriptor();
    Writer w;
    Gen8Desc header;
    header.roomOrder = {0};
    header.windowWidth = 320;
    header.windowHeight = 240;
    AddGen8(w, header);
    std::vector<std::optional<ScriptDesc>> scripts;
    for (int32_t i = 0; i < d->functionCount; ++i) {
        if (std::strncmp(d->functions[i].name, "hvl_Script_", 11) != 0) continue;
        scripts.push_back(ScriptDesc{d->functions[i].name, static_cast<uint32_t>(i), hvl::IsConstructor(i)});
    }
    AddScpt(w, scripts);
    std::vector<int32_t> globals;
    for (const char* name : kGlobalParts) globals.push_back(hvl::CodeIndexOf(name));
    AddGlob(w, globals);
    RoomDesc room;
    room.name = "rm_vault";
    room.width = 320;
    room.height = 240;
    AddRoom(w, {room});
    return w.Build();
}

} // namespace

std::string SaveArea() { return GameEnvironment::s_data.Path() + "/Game/"; }

bool StartGame(const std::string& folder)
{
    const std::string file = folder + "/vault.win";
    if (!BuildGame().Save(file)) return false;
    if (!Harness_Start(file.c_str())) return false;
    return Harness_RunFrames(1) == 1;
}

CInstance* Global() { return reinterpret_cast<CInstance*>(GC_GlobalObject()); }

void VaultGame::SetUp()
{
    std::error_code ec;
    std::filesystem::remove_all(SaveArea(), ec);
    std::filesystem::create_directories(SaveArea(), ec);
    m_started = StartGame(m_game.Path());
    ASSERT_TRUE(m_started) << m_console.Text();
}

void VaultGame::TearDown()
{
    if (m_started) Harness_Stop();
    m_started = false;
}

void VaultGame::Restart()
{
    Harness_Stop();
    m_started = StartGame(m_game.Path());
    ASSERT_TRUE(m_started) << m_console.Text();
}

std::string VaultGame::Text(const RValue& v)
{
    const char* text = RValue_GetText(&v);
    return text ? text : "";
}

} // namespace gametest
