/*
 * Prepares the process once for all tests, then gives each test its own started game. The
 * GoogleTest environment sets the data folder and makes the registrations before the first test
 * runs. After that the fixture empties the save area, has the data file written to its temporary
 * folder, starts the harness on it and runs one frame. A restart repeats the last steps only.
 */
#include "game_support.h"

#include <cstdlib>
#include <filesystem>

#include "anim/anim.h"
#include "core/gc.h"
#include "draw/draw.h"
#include "game_data.h"
#include "runner/compiled_code.h"
#include "runner/harness.h"
#include "sound/sound.h"

namespace gametest {

namespace {

class GameEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The executable links scripts of several tests' games.
        Loader_RequireResolvedSlots(false);
        setenv("XDG_DATA_HOME", s_data.Path().c_str(), 1);
        RegisterProgramAreas();
        // The level's code draws, plays sequences and particles and sounds.
        Draw_Register();
        Anim_Register();
        Sound_Register();
    }

    static inline runner_test::TempFolder s_data;
};

::testing::Environment* const g_gameEnvironment = ::testing::AddGlobalTestEnvironment(new GameEnvironment);

} // namespace

std::string SaveArea() { return GameEnvironment::s_data.Path() + "/Game/"; }

bool StartGame(const std::string& folder)
{
    const std::string file = folder + "/vault.win";
    if (!BuildVaultGame().Save(file)) return false;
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
    // The save area is not emptied here, unlike in SetUp, so files written by the first run are
    // there for the second.
    Harness_Stop();
    m_started = StartGame(m_game.Path());
    ASSERT_TRUE(m_started) << m_console.Text();
}

std::string VaultGame::Text(const RValue& v)
{
    const char* text = RValue_GetText(&v);
    // A null text becomes "", because a std::string must not be built from a null pointer.
    return text ? text : "";
}

} // namespace gametest
