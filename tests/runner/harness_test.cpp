// The headless harness: start-up of a small game, N frames on the manual
// clock, time sources driven by those frames, a game end, a missing game.
#include <gtest/gtest.h>

#include <stdexcept>
#include <unistd.h>
#include <string>
#include <vector>

#include "builtins/sandbox.h"
#include "builtins/window_service.h"
#include "core/gc.h"
#include "core/graphics_service.h"
#include "core/run_flags.h"
#include "datafile/header.h"
#include "datafile/options.h"
#include "datafile/rooms.h"
#include "platform/frame_pacer.h"
#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/event_context.h"
#include "core/value.h"
#include "platform/backend_headless.h"
#include "platform/clock.h"
#include "runner/frame_tick.h"
#include "runner/game_state.h"
#include "runner/harness.h"
#include "runner/program_entry.h"
#include "runner/startup.h"
#include "runner/time_source.h"
#include "runner_test_support.h"

namespace {

int g_fired = 0;
int g_endAfter = 0; // the firing that asks for the game end (0: never)

void CountingCallback(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_InitUndefined(&result);
    if (++g_fired == g_endAfter) g_NewRoomRequest = -100;
}

class HarnessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fired = 0;
        g_endAfter = 0;
        runner_test::WriteFile(m_dir / "game.win", runner_test::MinimalGameBytes());
    }
    void TearDown() override
    {
        Harness_Stop();
        g_GameExitCode = 0;
    }

    // A callback registered after start-up (start-up rebuilds the builtin table).
    static RValue Callback()
    {
        const int index = Code_Function_Count();
        Code_Function_Add("test_harness_callback", &CountingCallback, -1);
        RValue v;
        v.flags = 0;
        RValue_InitReal(&v, index);
        return v;
    }

    runner_test::TempFolder m_dir;
    runner_test::ConsoleCapture m_console;
};

TEST_F(HarnessTest, RunsNFramesOnTheManualClock)
{
    const std::string extra = "-debugoutput " + (m_dir / "d.txt");
    ASSERT_TRUE(Harness_Start((m_dir / "game.win").c_str(), extra.c_str()));
    EXPECT_TRUE(m_console.Has("Entering main loop."));
    EXPECT_TRUE(m_console.Has("Math..")); // the header registered the builtin families
    EXPECT_GT(Code_Function_Count(), 0);
    EXPECT_STREQ(g_GameGlobals.captionScore->Text(), "Score: '");
    EXPECT_STREQ(g_GameGlobals.captionHealth->Text(), "Health: ");

    const RValue callback = Callback();
    const int32_t everyFiveFrames = TimeSource_CallLater(5, kTimeSourceUnitsFrames, callback, true);
    ASSERT_GE(everyFiveFrames, 0);

    EXPECT_EQ(Harness_RunFrames(10), 10);
    EXPECT_EQ(Timing_Microseconds(), 10 * 16666); // one frame period per tick
    EXPECT_EQ(g_FrameTiming.tickCounter, 10u);
    EXPECT_EQ(g_fired, 2);
    EXPECT_TRUE(g_Running);
}

TEST_F(HarnessTest, AGameEndRequestedInAFrameStopsTheRun)
{
    ASSERT_TRUE(Harness_Start((m_dir / "game.win").c_str()));
    const RValue callback = Callback();
    // Game time: 40 ms under the game's own source, fired by the frame step.
    ASSERT_GE(TimeSource_Create(1, 0.04, kTimeSourceUnitsSeconds, callback, nullptr, 0, -1, kTimeSourceExpiryAfter),
              0);
    TimeSource_Start(TimeSource_Builtin(1).ChildAt(0)->Id());
    g_endAfter = 2;

    // 16,666 µs frames: 40 ms is reached on frames 3 and 5 (the remainder
    // carries over); the second firing ends the game.
    EXPECT_EQ(Harness_RunFrames(100), 5);
    EXPECT_FALSE(g_Running);
    EXPECT_EQ(g_FrameTiming.tickCounter, 4u); // the ending tick is not counted
}

TEST_F(HarnessTest, AQuitMessageEndsTheRunAfterThatTurn)
{
    ASSERT_TRUE(Harness_Start((m_dir / "game.win").c_str()));
    EXPECT_EQ(Harness_RunFrames(2), 2);
    Harness_Backend().PostQuit();
    EXPECT_EQ(Harness_RunFrames(5), 1); // the turn's drain meets the quit
    EXPECT_FALSE(g_Running);
    EXPECT_TRUE(g_QuitReceived);
}

TEST_F(HarnessTest, AMissingGameDoesNotStart)
{
    EXPECT_FALSE(Harness_Start((m_dir / "none.win").c_str()));
    EXPECT_EQ(g_GameExitCode, 1);
    EXPECT_TRUE(m_console.Has("Unable to find game!!: " + (m_dir / "none.win")));
    EXPECT_EQ(Harness_RunFrames(3), 0);
}

// The game's own files are looked for beside its data file, wherever the
// program runs, and each run takes the folder of its own data file.
TEST_F(HarnessTest, TheDataFilesFolderIsTheGameFolderOfItsRun)
{
    ASSERT_TRUE(Harness_Start((m_dir / "game.win").c_str()));
    EXPECT_EQ(std::string(Sandbox_GameFolder()), m_dir.Path() + "/");
    EXPECT_TRUE(m_console.Has("####!!!!$$$$$$ pwd - " + m_dir.Path() + "/\n"));
    Harness_Stop();

    runner_test::TempFolder other;
    runner_test::WriteFile(other / "game.win", runner_test::MinimalGameBytes());
    ASSERT_TRUE(Harness_Start((other / "game.win").c_str()));
    EXPECT_EQ(std::string(Sandbox_GameFolder()), other.Path() + "/");
}

// The game's preparation sets the pacer to the header's game speed, a speed
// of 0 included (no target: the frames are not paced); a header too old to
// give one leaves 60 frames a second.
TEST_F(HarnessTest, ThePreparedGameRunsAtTheHeadersGameSpeed)
{
    const struct {
        uint8_t version;
        float speed;
        double target;
    } rows[] = {{17, 30, 30}, {17, 0, 0}, {13, 30, 60}};
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.version));
        DataFile::Writer w;
        DataFile::Gen8Desc header;
        header.version = row.version;
        header.gameSpeed = row.speed;
        header.roomOrder = {0};
        DataFile::AddGen8(w, header);
        DataFile::AddRoom(w, {DataFile::RoomDesc{}});
        ASSERT_TRUE(w.Build().Save(m_dir / "speed.win"));
        ASSERT_TRUE(Harness_Start((m_dir / "speed.win").c_str()));
        EXPECT_EQ(FramePacer::GetTargetFPS(), row.target);
        Harness_Stop();
    }
}

// A game starts from its own record: what the last game left in score,
// lives, cursor_sprite, the transition kind and the drawn-frame counter does
// not carry into the next one.
TEST_F(HarnessTest, AStartedGameBeginsWithAFreshGameRecord)
{
    ASSERT_TRUE(Harness_Start((m_dir / "game.win").c_str()));
    GameState& g = Game_State();
    g.score = 250;
    g.lives = 3;
    g.cursorSprite = 7;
    g.transitionKind = 2;
    Harness_RunFrames(2);
    EXPECT_GT(g_GameGlobals.drawnFrames, 0);
    Harness_Stop();
    ASSERT_TRUE(Harness_Start((m_dir / "game.win").c_str()));
    EXPECT_EQ(g.score, 0);
    EXPECT_EQ(g.lives, -1);
    EXPECT_EQ(g.cursorSprite, -1);
    EXPECT_EQ(g.transitionKind, 0);
    EXPECT_EQ(g_GameGlobals.drawnFrames, 0);
}

// The game's names come from its header: game_project_name and
// game_display_name read them, and cache_directory is the project's folder.
TEST_F(HarnessTest, TheGamesNamesAndCacheDirectoryComeFromItsHeader)
{
    DataFile::Writer w;
    DataFile::Gen8Desc header;
    header.projectName = "hv_names_test";
    header.displayName = "Names Test";
    header.roomOrder = {0};
    DataFile::AddGen8(w, header);
    DataFile::AddRoom(w, {DataFile::RoomDesc{}});
    ASSERT_TRUE(w.Build().Save(m_dir / "names.win"));
    ASSERT_TRUE(Harness_Start((m_dir / "names.win").c_str()));
    const auto read = [](const char* name) {
        RValue v{};
        EXPECT_TRUE(Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find(name), ARRAY_INDEX_NONE, &v));
        std::string text = RValue_Kind(&v) == RV_STRING ? RValue_GetText(&v) : "<not text>";
        RValue_Free(&v);
        return text;
    };
    EXPECT_EQ(read("game_project_name"), "hv_names_test");
    EXPECT_EQ(read("game_display_name"), "Names Test");
    const std::string cache = read("cache_directory");
    EXPECT_NE(cache.find("hv_names_test"), std::string::npos) << cache;
    if (cache.find("hv_names_test") != std::string::npos) rmdir(cache.c_str());
}

// The window is made before the OPTN chunk is read: the game's preparation
// shows or hides the cursor by its show-cursor option.
std::vector<bool> g_cursorShown;
TEST_F(HarnessTest, ThePreparedGameShowsOrHidesTheCursorByItsOption)
{
    WindowService logging = WindowService_Get();
    logging.showCursor = [](bool shown) { g_cursorShown.push_back(shown); };
    const runner_test::ServiceReplacement<WindowService> replaced(g_WindowService, logging);
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        DataFile::Writer w;
        DataFile::Gen8Desc header;
        header.roomOrder = {0};
        DataFile::AddGen8(w, header);
        DataFile::OptnDesc options;
        if (!shown) options.flags &= ~(uint64_t(1) << 4);
        else options.flags |= uint64_t(1) << 4;
        DataFile::AddOptn(w, options);
        DataFile::AddRoom(w, {DataFile::RoomDesc{}});
        ASSERT_TRUE(w.Build().Save(m_dir / "cursor.win"));
        g_cursorShown.clear();
        ASSERT_TRUE(Harness_Start((m_dir / "cursor.win").c_str()));
        EXPECT_EQ(g_cursorShown, std::vector<bool>{shown});
        Harness_Stop();
    }
}

// A splash image is shown for five frames and then freed, except under
// -headless.
std::vector<int32_t> g_splash;
TEST_F(HarnessTest, TheSplashShowsFiveFramesExceptHeadless)
{
    GraphicsService splashing = GraphicsService_Get();
    splashing.splashAvailable = [] { return true; };
    splashing.splashDraw = [](int32_t frame) { g_splash.push_back(frame); };
    const runner_test::ServiceReplacement<GraphicsService> replaced(g_GraphicsService, splashing);
    g_splash.clear();
    ASSERT_TRUE(Harness_Start((m_dir / "game.win").c_str()));
    EXPECT_EQ(g_splash, (std::vector<int32_t>{0, 1, 2, 3, 4, -1}));
    Harness_Stop();
    g_splash.clear();
    const bool headless = g_CommandLineHeadless, noErrors = g_CommandLineNoErrors, collecting = GC_IsAutomatic();
    ASSERT_TRUE(Harness_Start((m_dir / "game.win").c_str(), "-headless"));
    EXPECT_TRUE(g_splash.empty());
    Harness_Stop();
    // The process-wide switches of -headless go back for the tests after this one.
    g_CommandLineHeadless = headless;
    g_CommandLineNoErrors = noErrors;
    GC_SetAutomatic(collecting);
}

std::vector<int> g_familyRuns;
template <int N>
void RecordFamilyRoutine()
{
    g_familyRuns.push_back(N);
}

// A family takes more routines than any area adds today, runs each once in
// the order added, a named part runs at its place in the family whenever it
// was filled, and a label or part nobody declared is refused loudly.
TEST_F(HarnessTest, ABuiltinFamilyRunsEveryRoutineAddedInOrder)
{
    void (*const routines[])() = {&RecordFamilyRoutine<0>, &RecordFamilyRoutine<1>, &RecordFamilyRoutine<2>,
                                  &RecordFamilyRoutine<3>, &RecordFamilyRoutine<4>, &RecordFamilyRoutine<5>};
    for (void (*routine)() : routines) Runner_AddToBuiltinFamily("Multiplayer..", routine);
    Runner_AddToBuiltinFamily("Multiplayer..", routines[2]); // again: no second run
    // "Vuvo.." comes before "Multiplayer.."; its open part after its video part.
    Runner_AddToBuiltinFamily("Vuvo..", &RecordFamilyRoutine<7>);
    Runner_AddToBuiltinFamily("Vuvo..", "video", &RecordFamilyRoutine<6>);
    EXPECT_THROW(Runner_AddToBuiltinFamily("Multiplayer", routines[0]), std::invalid_argument);
    EXPECT_THROW(Runner_AddToBuiltinFamily(nullptr, routines[0]), std::invalid_argument);
    EXPECT_THROW(Runner_AddToBuiltinFamily("Multiplayer..", nullptr), std::invalid_argument);
    EXPECT_THROW(Runner_AddToBuiltinFamily("Vuvo..", "no such part", routines[0]), std::invalid_argument);
    EXPECT_THROW(Runner_AddToBuiltinFamily("Multiplayer..", "video", routines[0]), std::invalid_argument);

    g_familyRuns.clear();
    ASSERT_TRUE(Harness_Start((m_dir / "game.win").c_str()));
    EXPECT_EQ(g_familyRuns, (std::vector<int>{6, 7, 0, 1, 2, 3, 4, 5}));
}

} // namespace
