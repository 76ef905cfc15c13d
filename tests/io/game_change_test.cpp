// The hand-over block and the game change: a first run makes the block with
// its defaults, a child started by a game change inherits it through the
// environment, takes the window over, and the old process's wait ends on
// the hand-over, on the child's end, or never starts for a missing program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "io/game_change.h"
#include "builtins/audio_service.h"
#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "core/graphics_service.h"
#include "files/buffer_table.h"
#include "io/window.h"
#include "platform/backend.h"
#include "platform/backend_headless.h"
#include "platform/game_change.h"
#include "platform/shared_block.h"
#include "runner/game_header.h"
#include "runner/runner_test_support.h"
#include "support/build_files.h"

namespace {

// Each test starts with a fresh block of its own and a headless 300x200 window at 40,50, the
// geometry a child is later expected to report.
class GameChange : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable goes first, because the initialization would take a leftover value for a
        // handle to inherit and the test would no longer be a first run.
        unsetenv(kRunnerBlockVariable);
        SharedRunnerBlock_ResetForTests();
        SharedRunnerBlock_Init();
        // The backend is owned by the installed unique_ptr. The raw pointer kept here is for the
        // tests' own calls and must not be used after Backend_Shutdown.
        backend = static_cast<HeadlessBackend*>(&Backend_Install(std::make_unique<HeadlessBackend>(false)));
        backend->CreateMainWindow(300, 200, WindowOptions{});
        backend->SetWindowPosition(40, 50);
        Window_ResetRecord();
        // The style carries the visible bit on purpose: the child is expected to report ca0000,
        // the same style without it.
        Window_Record().currentStyle = 0x00CA0000u | WS_VISIBLE;
    }
    void TearDown() override
    {
        Backend_Shutdown();
        SharedRunnerBlock_ResetForTests();
        unsetenv(kRunnerBlockVariable);
    }
    // What the child reported, line by line.
    static std::vector<std::string> Report(const std::string& path)
    {
        // A report that was never written gives an empty list, so callers check the size before
        // they index it.
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    HeadlessBackend* backend = nullptr;
    runner_test::TempFolder dir;
    runner_test::ConsoleCapture console;
};

} // namespace

TEST_F(GameChange, AFirstRunMakesTheBlockWithItsDefaults)
{
    const SharedRunnerBlock& b = SharedRunnerBlock_Get();
    EXPECT_TRUE(SharedRunnerBlock_IsShared());
    EXPECT_TRUE(SharedRunnerBlock_FirstRun());
    // These are the block's own defaults, not the fixture's 300x200 window: creating a window does
    // not write its size into the block.
    EXPECT_EQ(b.clientWidth, 640);
    EXPECT_EQ(b.clientHeight, 480);
    EXPECT_EQ(b.windowHeight, 480);
    EXPECT_EQ(b.restoreWidth, -1);
    EXPECT_EQ(b.maxHeight, -1);
    EXPECT_EQ(b.windowActive, 1);
    EXPECT_EQ(b.handOverCounter, 0);
}

TEST_F(GameChange, TheChildInheritsTheBlockAndTakesTheWindowOver)
{
    // A working directory and a report path with spaces stay whole arguments.
    const std::string folder = dir / "next game";
    std::filesystem::create_directory(folder);
    const std::string report = dir / "child report.txt";
    // The counter is read before the start. Read afterwards, it could already include a quick
    // child's hand-over, and the wait would then look for one more that never comes.
    const int32_t before = SharedRunnerBlock_HandOverCount();
    // The quotes keep the report path one argument despite its space, so the child counts three:
    // its own name, the path and "second".
    const pid_t child = IO_StartNextGame(test_support::BuildFile(HV_HANDOVER_CHILD).c_str(), ("\"" + report + "\" second").c_str(), folder.c_str());
    ASSERT_GT(child, 0);
    EXPECT_EQ(std::getenv(kRunnerBlockVariable), nullptr) << "named only while the child starts";
    EXPECT_EQ(Platform_WaitForHandOver(child, before, 10000000), HandOverResult::HandedOver);
    int status = 0;
    // The hand-over can come before the child has finished its report. Waiting for its end makes
    // the file complete before it is read.
    waitpid(child, &status, 0);
    EXPECT_EQ(SharedRunnerBlock_HandOverCount(), before + 1);
    const std::vector<std::string> lines = Report(report);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "cwd=" + folder);
    EXPECT_EQ(lines[1], "argc=3");
    EXPECT_EQ(lines[2], "arg=" + report);
    EXPECT_EQ(lines[3], "arg=second");
    // In the child the block is shared but not a first run, and the variable is already gone, so a
    // program it starts itself would not inherit the name by accident.
    EXPECT_EQ(lines[4], "shared=1 firstRun=0 variable=gone");
    char expected[128];
    // The window's size, place and style reach the child through the block, along with the child's
    // own process id.
    std::snprintf(expected, sizeof expected, "client=300x200 at=40,50 style=ca0000 child=%u", unsigned(child));
    EXPECT_EQ(lines[5], expected);
    EXPECT_EQ(lines[6], "fullScreen=0");
}

TEST_F(GameChange, TheWaitEndsWhenTheChildDiesFirst)
{
    const std::string report = dir / "report.txt";
    const int32_t before = SharedRunnerBlock_HandOverCount();
    const pid_t child = Platform_StartGame(test_support::BuildFile(HV_HANDOVER_CHILD).c_str(), (report + " die").c_str(), dir.Path().c_str());
    ASSERT_GT(child, 0);
    // The child's death ends the wait early with a result of its own, and the hand-over counter
    // stays where it was.
    EXPECT_EQ(Platform_WaitForHandOver(child, before, 10000000), HandOverResult::ChildEnded);
    EXPECT_EQ(SharedRunnerBlock_HandOverCount(), before);
    // And a child that never ends is given up after the time-out.
    const pid_t sleeper = Platform_StartGame("/bin/sleep", "5", nullptr);
    ASSERT_GT(sleeper, 0);
    EXPECT_EQ(Platform_WaitForHandOver(sleeper, before, 50000), HandOverResult::TimedOut);
    // The time-out leaves the process alive, so the test kills it and then reaps it.
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
}

TEST_F(GameChange, AProgramThatCannotStartLeavesTheGameRunning)
{
    // A failed start gives -1 and must also remove the variable, or a later start would find a
    // stale handle in the environment.
    EXPECT_EQ(IO_StartNextGame((dir / "no such program").c_str(), "", nullptr), -1);
    EXPECT_TRUE(console.Has("CreateProcess() failed with error code: 0x2"));
    EXPECT_EQ(std::getenv(kRunnerBlockVariable), nullptr);
    EXPECT_EQ(Platform_StartGame(nullptr, "", nullptr), -1) << "no program text: nothing happens";
}

TEST_F(GameChange, ThisExecutableStartsInTheFolderWithTheTextAppended)
{
    // The text is appended without a separator: "games" + "sub" is "gamessub".
    std::filesystem::create_directory(dir / "games");
    std::filesystem::create_directory(dir / "gamessub");
    const std::string saved = std::filesystem::current_path();
    std::filesystem::current_path(dir / "games");
    // An empty program name starts this test executable itself. The filter matches no test, so the
    // copy runs nothing and exits with 0 instead of starting further copies.
    const pid_t child = Platform_StartGame("", "--gtest_filter=None.None", "sub");
    // The working directory belongs to the whole process, so it is put back before the first
    // assertion that could leave the test.
    std::filesystem::current_path(saved);
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(console.Has("Setting workingdir to " + (dir / "gamessub")));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(GameChange, AnInheritedHandleIsReadAsHexadecimal)
{
    // The child's side in this process: descriptor 416 named "1A0".
    ASSERT_EQ(dup2(SharedRunnerBlock_Descriptor(), 416), 416);
    SharedRunnerBlock_Get().clientWidth = 1234;
    // Read as hexadecimal, 1A0 is 1*256 + 10*16 + 0 = 416, the descriptor duplicated above. A
    // decimal reading would stop after the 1.
    setenv(kRunnerBlockVariable, "1A0", 1);
    SharedRunnerBlock_Init();
    EXPECT_FALSE(SharedRunnerBlock_FirstRun());
    EXPECT_EQ(SharedRunnerBlock_Descriptor(), 416);
    EXPECT_EQ(SharedRunnerBlock_Get().clientWidth, 1234) << "the same memory";
    EXPECT_EQ(std::getenv(kRunnerBlockVariable), nullptr);
}

// The next game's window is the one handed over: its client size, not the
// size the new game's header asks for, is what the graphics start from.
TEST_F(GameChange, TheNextGamesWindowSizeIsTheInheritedClientSize)
{
    ASSERT_EQ(dup2(SharedRunnerBlock_Descriptor(), 417), 417);
    SharedRunnerBlock_Get().clientWidth = 1234;
    SharedRunnerBlock_Get().clientHeight = 567;
    // 1A1 is 256 + 160 + 1 = 417, the duplicate made at the top of this test.
    setenv(kRunnerBlockVariable, "1A1", 1);
    SharedRunnerBlock_Init();
    ASSERT_FALSE(SharedRunnerBlock_FirstRun());
    const GameHeader saved = g_GameHeader;
    // The header asks for 800x480, which differs from the inherited 1234x567 in both directions,
    // so the checks below tell which source was used.
    g_GameHeader.windowWidth = 800;
    g_GameHeader.windowHeight = 480;
    EXPECT_TRUE(Platform_CreateWindow(Game_WindowWidth(), Game_WindowHeight()));
    EXPECT_EQ(Game_WindowWidth(), 1234);
    EXPECT_EQ(Game_WindowHeight(), 567);
    g_GameHeader = saved;
}

TEST_F(GameChange, AnUnusableInheritedHandleEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Three kinds of bad handle: 3FF is a well-formed number, 1023, with no block behind it, zz
    // has no hexadecimal digit, and twelve F digits do not fit a descriptor's int.
    for (const char* text : {"3FF", "zz", "FFFFFFFFFFFF"}) {
        // The statement runs in a child process, so neither the variable it sets nor the exit
        // touches this one.
        EXPECT_EXIT(
            {
                setenv(kRunnerBlockVariable, text, 1);
                SharedRunnerBlock_Init();
            },
            ::testing::ExitedWithCode(1), "")
            << text;
    }
}

namespace {

// What the display reset saw each time it ran: whether a new process existed
// and the full-screen byte.
struct ResetSeen {
    uint32_t childId;
    uint8_t fullScreen;
};
// The replaced display reset captures nothing, so it leaves its records in this global, which
// SetUp empties for each test.
std::vector<ResetSeen> g_resets;

class GameChangeFromFullScreen : public GameChange {
protected:
    void SetUp() override
    {
        // The base goes first, since the full-screen bytes below are written into the block it
        // creates.
        GameChange::SetUp();
        g_resets.clear();
        saved = GraphicsService_Get();
        GraphicsService g = saved;
        g.resetDisplay = [] {
            const SharedRunnerBlock& b = SharedRunnerBlock_Get();
            g_resets.push_back({b.childThreadId, b.fullScreen});
        };
        GraphicsService_ReplaceForTest(g);
        SharedRunnerBlock& block = SharedRunnerBlock_Get();
        block.fullScreen = 1;
        block.exclusiveFullScreen = 1;
        block.borderlessStyle = WS_POPUP | WS_SYSMENU;
    }
    void TearDown() override
    {
        // The saved service table goes back before the backend and the block are torn down, so the
        // recording reset does not outlive the test.
        GraphicsService_ReplaceForTest(saved);
        GameChange::TearDown();
    }
    GraphicsService saved{};
};

} // namespace

TEST_F(GameChangeFromFullScreen, ExclusiveModeIsLeftBeforeTheNewProcessExists)
{
    const std::string report = dir / "report.txt";
    const int32_t before = SharedRunnerBlock_HandOverCount();
    const pid_t child = IO_StartNextGame(test_support::BuildFile(HV_HANDOVER_CHILD).c_str(), report.c_str(), dir.Path().c_str());
    ASSERT_GT(child, 0);
    EXPECT_EQ(Platform_WaitForHandOver(child, before, 10000000), HandOverResult::HandedOver);
    waitpid(child, nullptr, 0);
    // The warning is the last thing said, as it is, without a line break of its own.
    EXPECT_TRUE(console.Text().ends_with("WARNING: game_change() called while in full-screen mode! This will not "
                                         "transition cleanly due to mode switching. Use of windowed/borderless "
                                         "full-screen is suggested instead."))
        << console.Text();
    ASSERT_EQ(g_resets.size(), 1u);
    // A child id still at 0 shows that no process had been started when the display was reset.
    EXPECT_EQ(g_resets[0].childId, 0u) << "the display left exclusive mode before the start";
    EXPECT_EQ(g_resets[0].fullScreen, 0);
    EXPECT_EQ(Window_Record().currentStyle, uint32_t(WS_POPUP | WS_SYSMENU));
    int x = -1, y = -1, w = 0, h = 0;
    backend->GetWindowPosition(x, y);
    backend->GetClientSize(w, h);
    // The window has left its 300x200 at 40,50 and covers the headless display's whole 1920x1080
    // in the borderless style, ready to be taken over.
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 0, 1920, 1080}));
    const std::vector<std::string> lines = Report(report);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "fullScreen=1") << "the new process starts in full screen";
    // The byte was 0 during the reset, yet the child reports 1 and it is 1 here, so it is set
    // again once exclusive mode has been left.
    EXPECT_EQ(SharedRunnerBlock_Get().fullScreen, 1);
}

TEST_F(GameChangeFromFullScreen, AFailedStartGoesBackIntoExclusiveMode)
{
    EXPECT_EQ(IO_StartNextGame((dir / "no such program").c_str(), "", nullptr), -1);
    // The first reset leaves exclusive mode and the second, with the full-screen byte back at 1,
    // returns to it after the failed start. The old window style comes back too.
    ASSERT_EQ(g_resets.size(), 2u) << "out of exclusive mode and back";
    EXPECT_EQ(g_resets[1].fullScreen, 1);
    EXPECT_EQ(Window_Record().currentStyle, 0x00CA0000u | WS_VISIBLE);
    EXPECT_EQ(SharedRunnerBlock_Get().fullScreen, 1);
    // Borderless full screen hands over as it is.
    g_resets.clear();
    // fullScreen is still 1 here, as checked above, so it is the borderless byte that keeps the
    // display from being reset.
    SharedRunnerBlock_Get().borderlessFullScreen = 1;
    EXPECT_EQ(IO_StartNextGame((dir / "no such program").c_str(), "", nullptr), -1);
    EXPECT_TRUE(g_resets.empty());
}

namespace {

// In a child of the test: a game's buffers and a map, then the release; what
// the graphics shut-down saw and what is left go to stderr.
void ReleaseAndReport()
{
    // The service tables are copied and changed in a few entries. Nothing restores them, because
    // this function ends its process.
    AudioService audio = AudioService_Get();
    audio.quit = [] { std::fprintf(stderr, "audio: quit\n"); };
    audio.stopAll = [] { std::fprintf(stderr, "audio: stop\n"); };
    AudioService_ReplaceForTest(audio);
    GraphicsService g = GraphicsService_Get();
    // The live buffers are counted at the moment graphics shuts down: 2 shows that the buffers are
    // freed after it, not before.
    g.shutdown = [] { std::fprintf(stderr, "graphics: %d buffers\n", Buffer_CountLive(nullptr, nullptr)); };
    GraphicsService_ReplaceForTest(g);
    CreateBuffer(16, 0, 1);
    CreateBuffer(32, 1, 1);
    const DSMapTriple entry[] = {{"key", 1.0, nullptr}};
    DS_MapBuild(1, entry);
    IO_ReleaseForGameChange();
    std::fprintf(stderr, "after: %d buffers, %d maps\n", Buffer_CountLive(nullptr, nullptr),
                 DS_CountUsedMaps(nullptr, nullptr));
    std::fflush(stderr);
    // _Exit skips destructors and exit handlers, so nothing that runs at a normal exit can add to
    // the output or change the code.
    std::_Exit(0);
}

} // namespace

TEST(GameChangeRelease, TheAudioLibraryGoesFirstThenGraphicsThenBuffersBeforeTheCollector)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is one unbroken run of lines, so it checks the order as well: an "audio: stop"
    // between the quit and the graphics line would break the match.
    EXPECT_EXIT(ReleaseAndReport(), ::testing::ExitedWithCode(0),
                "audio: quit\ngraphics: 2 buffers\nafter: 0 buffers, 0 maps");
}
