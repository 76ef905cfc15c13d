// Rollback sessions over the test game: the frame step, the listener's states,
// and a sync test that re-simulates every frame from the real game state.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/random.h"
#include "core/event_context.h"
#include "core/rollback_service.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "rollback/managed_mode.h"
#include "rollback/rollback_builtins.h"
#include "rollback/rollback_fixture.h"
#include "rollback/rollback_session.h"
#include "rollback/state_checksum.h"
#include "rollback/sync_test_backend.h"
#include "runner/frame_step.h"
#include "runner/runner_test_support.h"
#include "runner/sprite_service.h"
#include "world/sprites.h"
#include "world/collision_tree.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"

using namespace rbtest;

namespace
{

class RollbackSessionTest : public RollbackTest
{
  protected:
    // Calls a builtin with numbers (or a bool after the first when given); answers its report.
    static std::string Call(void (*f)(RValue&, CInstance*, CInstance*, int, RValue*), std::vector<double> numbers,
                     RValue* result = nullptr, int boolAt = -1)
    {
        std::vector<RValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i) {
            if (static_cast<int>(i) == boolAt) RValue_InitBool(&args[i], numbers[i] != 0);
            else RValue_InitReal(&args[i], numbers[i]);
        }
        RValue scratch{};
        RValue_InitUndefined(&scratch);
        return ReportOf(
            [&] { f(result ? *result : scratch, nullptr, nullptr, static_cast<int>(args.size()), args.data()); });
    }
    void TearDown() override
    {
        if (Rollback_Front().session) {
            Rollback_EndGame();
            Rollback_FrameStep(nullptr);
        }
        RollbackTest::TearDown();
    }
    // Frames of the session; answers each frame's saved checksum (sync test).
    std::vector<uint32_t> Run(int32_t frames)
    {
        std::vector<uint32_t> sums;
        for (int32_t n = 0; n < frames; ++n) {
            Run_Step();
            auto* sync = dynamic_cast<SyncTestBackend*>(Rollback_Front().session->backend.get());
            if (sync) sums.push_back(sync->Ring().LastSavedFrame().checksum);
        }
        return sums;
    }
};

TEST_F(RollbackSessionTest, ASyncTestOfTheGameRollsBackEveryFrameAndFindsEveryStateEqual)
{
    const int32_t firstId = Instance_NextId();
    Make(OBJ_MOVER, 10, 20);
    Make(OBJ_MOVER, 30, 40);
    Make(OBJ_PLAIN, 0, 0);
    g_stepping = true;
    EXPECT_EQ(RollbackService_Get().currentFrame(), -1);
    ASSERT_TRUE(Rollback_CreateSession(kSessionSyncTest, 2));
    testing::internal::CaptureStderr();
    std::srand(5); // the random input of player 2 comes from the process's rand()
    const std::vector<uint32_t> first = Run(60);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    auto* sync = dynamic_cast<SyncTestBackend*>(Rollback_Front().session->backend.get());
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->MismatchCount(), 0);
    EXPECT_EQ(Rollback_Front().currentFrame, 60);
    EXPECT_EQ(RollbackService_Get().currentFrame(), 60);
    EXPECT_GE(RollbackService_Get().referenceFrame(), 58);
    // Each mover stepped once per committed frame, whatever the re-simulations.
    int32_t movers = 0;
    for (CInstance* i = Room_Current()->active.head; i; i = i->room_list_next) {
        if (i->objectIndex != OBJ_MOVER) continue;
        ++movers;
        EXPECT_EQ(Member(i, "ticks")->val, 60.0);
    }
    EXPECT_EQ(movers, 2);
    // Tokens were made and destroyed on the way.
    EXPECT_GT(Room_Current()->active.count, 3);

    // The same session from a fresh start gives the same checksums.
    TearDown();
    SetUp();
    g_stepping = true;
    Instance_SetNextId(firstId);
    Make(OBJ_MOVER, 10, 20);
    Make(OBJ_MOVER, 30, 40);
    Make(OBJ_PLAIN, 0, 0);
    ASSERT_TRUE(Rollback_CreateSession(kSessionSyncTest, 2));
    std::srand(5);
    EXPECT_EQ(Run(60), first);
}

TEST_F(RollbackSessionTest, AChangeOutsideTheSimulationIsReportedWithBothStatesAndTheComparison)
{
    CInstance* mover = Make(OBJ_MOVER, 10, 20);
    g_stepping = true;
    ASSERT_TRUE(Rollback_CreateSession(kSessionSyncTest, 1));
    Run(4);
    mover->x += 100; // between frames: the re-simulated frame starts without it
    std::string console;
    testing::internal::CaptureStderr();
    {
        runner_test::ConsoleCapture capture;
        Run(1);
        console = capture.Text();
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    auto* sync = dynamic_cast<SyncTestBackend*>(Rollback_Front().session->backend.get());
    EXPECT_EQ(sync->MismatchCount(), 1);
    EXPECT_NE(errors.find("Checksum for frame 5 does not match saved ("), std::string::npos) << errors;
    EXPECT_NE(console.find("** state summary **"), std::string::npos) << console;
    EXPECT_NE(console.find("--------------------------"), std::string::npos);
    EXPECT_NE(console.find("diff in"), std::string::npos) << console;
    Run(2);
    EXPECT_EQ(sync->MismatchCount(), 1); // the session goes on, matching again
}

TEST_F(RollbackSessionTest, TheGameEndResetsTheFrontAtTheNextStepAndGivesTheFrameBack)
{
    ASSERT_TRUE(Rollback_CreateSession(kSessionSinglePlayer, 1));
    EXPECT_FALSE(Rollback_CreateSession(kSessionSinglePlayer, 2));
    EXPECT_FALSE(Rollback_CreateSession(kSessionSyncTest, 5));
    Run(3);
    EXPECT_TRUE(Rollback_Front().running);
    EXPECT_EQ(Rollback_Front().currentFrame, 3);
    // A time-sync wait the ended game was given does not hold the next one.
    Rollback_Front().waitDeadline = Timing_Microseconds() + 60000000;
    Rollback_EndGame();
    Run_Step();
    EXPECT_EQ(Rollback_Front().session, nullptr);
    EXPECT_EQ(Rollback_Front().sessionType, kSessionNone);
    EXPECT_EQ(RollbackService_Get().currentFrame(), -1);
    EXPECT_FALSE(Random_SeedReadOnly);
    ASSERT_TRUE(Rollback_CreateSession(kSessionSinglePlayer, 1));
    Run(1);
    EXPECT_TRUE(Rollback_Front().running);
    EXPECT_EQ(Rollback_Front().currentFrame, 1);
}

TEST_F(RollbackSessionTest, DrawingRandomNumbersLeavesTheSimulatedSequenceAlone)
{
    ASSERT_TRUE(Rollback_CreateSession(kSessionSinglePlayer, 1));
    Run(2);
    RandomState simulated = Rollback_Front().rollbackRandom;
    // Draws outside the simulation (as the drawing's) touch only the outer state.
    Random_Next();
    Random_Next();
    EXPECT_EQ(std::memcmp(&simulated, &Rollback_Front().rollbackRandom, sizeof simulated), 0);
}

TEST_F(RollbackSessionTest, CreateGameMakesSessionsForOneToFourPlayersAndRefusesTheRest)
{
    struct Case {
        std::vector<double> args;
        int32_t type;
        const char* report;
    };
    const Case cases[] = {
        {{1}, kSessionSyncTest, ""},
        {{2}, kSessionSyncTest, ""},
        {{4, 1}, kSessionSyncTest, ""},
        {{1, 0}, kSessionSinglePlayer, ""},
        {{0}, kSessionNone, "rollback_create_game, number of players set to 0 but must be in the range 1 to 4."},
        {{5}, kSessionNone, "rollback_create_game, number of players set to 5 but must be in the range 1 to 4."},
        {{2, 0}, kSessionMultiplayer, "Multiplayer rollback is only supported in the tarniqu target."},
    };
    // The command line's host is taken before the player count is checked.
    g_CommandLine.parameters = {"zindle", "api_env=early.test"};
    for (const Case& c : cases) {
        Rollback_Front().apiHost.clear();
        Rollback_Front().inputDefs.clear();
        const std::string report = Call(F_RollbackCreateGame, c.args, nullptr, 1);
        EXPECT_NE(report.find(c.report), std::string::npos) << report;
        EXPECT_EQ(report.empty(), *c.report == 0) << report;
        EXPECT_EQ(Rollback_Front().apiHost, "early.test") << c.args[0];
        // The default inputs are in place before a refused multiplayer game
        // returns; a player count out of range is refused before them.
        EXPECT_EQ(Rollback_Front().inputDefs.empty(), c.args[0] < 1 || c.args[0] > 4) << c.args[0];
        EXPECT_EQ(Rollback_Front().sessionType, c.type) << c.args[0];
        EXPECT_EQ(Rollback_Front().session != nullptr, c.type < kSessionMultiplayer) << c.args[0];
        EXPECT_TRUE(Rollback_Front().gameCreated);
        EXPECT_TRUE(Random_SeedReadOnly);
        // Once created, definitions are refused.
        EXPECT_NE(Call(F_RollbackUseManualStart, {}).find("rollback_use_manual_start must be called before "
                                                          "rollback_create_game and rollback_join_game."),
                  std::string::npos);
        Rollback_EndGame();
        Rollback_FrameStep(nullptr);
        EXPECT_FALSE(Rollback_Front().gameCreated);
        Random_SeedReadOnly = false;
    }
    g_CommandLine.parameters.clear();
}

// Creating, joining, leaving and a game ended by the session each switch the
// runtime's managed collision mode (managed instances left out of the trees)
// with the game.
TEST_F(RollbackSessionTest, TheManagedCollisionModeFollowsTheGame)
{
    const auto managedMode = [] { return (g_CollisionTreeExclusionMask & INSTANCE_FLAG_MANAGED) != 0; };
    Call(F_RollbackCreateGame, {1});
    EXPECT_TRUE(managedMode());
    Call(F_RollbackLeaveGame, {});
    EXPECT_FALSE(managedMode());
    RValue answer{};
    F_RollbackJoinGame(answer, nullptr, nullptr, 0, nullptr);
    EXPECT_TRUE(managedMode());
    SessionEvent ended;
    ended.code = 1012;
    Rollback_Front().listener.OnEvent(ended);
    EXPECT_FALSE(managedMode());
    Rollback_FrameStep(nullptr);
    Random_SeedReadOnly = false;
}

// The third argument is read as a text once the session's type is known and
// before the default inputs: a kind no text is read from (null) is the usual
// argument error.
TEST_F(RollbackSessionTest, CreateGameReadsItsThirdArgumentAsAText)
{
    RValue args[3];
    RValue_InitReal(&args[0], 2);
    RValue_InitBool(&args[1], true);
    args[2].flags = 0;
    args[2].kind = RV_NULL;
    args[2].v64 = 0;
    Rollback_Front().inputDefs.clear();
    RValue scratch{};
    std::string report = ReportOf([&] { F_RollbackCreateGame(scratch, nullptr, nullptr, 3, args); });
    EXPECT_NE(report.find("argument 3 incorrect type"), std::string::npos) << report;
    EXPECT_NE(report.find("expecting a String"), std::string::npos) << report;
    EXPECT_EQ(Rollback_Front().session, nullptr);
    EXPECT_EQ(Rollback_Front().sessionType, kSessionSyncTest);
    EXPECT_TRUE(Rollback_Front().inputDefs.empty());
    Rollback_Front().gameCreated = false;
    Rollback_Front().sessionType = kSessionNone;
    Random_SeedReadOnly = false;

    RValue_InitReal(&args[2], 7);
    {
        runner_test::ConsoleCapture quiet;
        EXPECT_EQ(ReportOf([&] { F_RollbackCreateGame(scratch, nullptr, nullptr, 3, args); }), "");
    }
    Rollback_EndGame();
    Rollback_FrameStep(nullptr);
    Random_SeedReadOnly = false;
    RValue_InitString(&args[2], "lobby");
    {
        runner_test::ConsoleCapture quiet;
        report = ReportOf([&] { F_RollbackCreateGame(scratch, nullptr, nullptr, 3, args); });
    }
    RValue_FreeIfRef(&args[2]);
    EXPECT_EQ(report, "");
    EXPECT_NE(Rollback_Front().session, nullptr);
}

// A session forwards each operation to its backend; without one every
// operation answers 1, the confirmed frame -1. Making a backend replaces the one before.
TEST_F(RollbackSessionTest, ASessionWithoutABackendAnswersOneAndAMadeOneReplacesTheLast)
{
    RollbackSession session;
    int32_t handle = 0, flags = 0;
    uint8_t bytes[4] = {};
    const int32_t answers[] = {
        session.Poll(),
        session.RegisterPlayer(RollbackPlayerDesc{0, 1}, handle),
        session.SubmitLocalInput(0, bytes, 2),
        session.GetFrameInputs(bytes, 4, flags),
        session.EndFrame(),
        session.SetInputFrameDelay(2),
        session.SetRandomInput(true),
        session.SyncOnFrame(0),
        session.StartGame(),
        session.SetPlayerPrefsOf(bytes, 4, 0),
        session.SetPlayerPrefs(bytes, 4),
        session.SetExtraLatency(10),
    };
    for (int32_t answer : answers) EXPECT_EQ(answer, kRollbackNoBackend);
    EXPECT_EQ(session.GetConfirmedFrame(), -1);
    session.CreateSyncTest(Rollback_Front().listener, "holvane", 2, 2, false, false);
    ASSERT_NE(dynamic_cast<SyncTestBackend*>(session.backend.get()), nullptr);
    EXPECT_EQ(session.RegisterPlayer(RollbackPlayerDesc{0, 1}, handle), kRollbackOk);
    session.CreateSinglePlayer(Rollback_Front().listener, false, false);
    EXPECT_EQ(dynamic_cast<SyncTestBackend*>(session.backend.get()), nullptr);
    EXPECT_EQ(session.SyncOnFrame(0), kRollbackOk);
}

// The twenty builtins, in their table's order, with their registered counts.
TEST_F(RollbackSessionTest, TheBuiltinsAreRegisteredInOrderWithTheirArgumentCounts)
{
    const std::pair<const char*, int> rows[] = {
        {"rollback_define_input", 1},          {"rollback_define_mock_input", 1},
        {"rollback_define_player", 1},         {"rollback_define_input_frame_delay", 1},
        {"rollback_define_extra_network_latency", 1}, {"rollback_use_manual_start", 0},
        {"rollback_use_late_join", 0},         {"rollback_use_player_prefs", 1},
        {"rollback_use_random_input", 1},      {"rollback_display_events", 1},
        {"rollback_create_game", 1},           {"rollback_join_game", 1},
        {"rollback_start_game", 1},            {"rollback_leave_game", 1},
        {"rollback_sync_on_frame", 1},         {"rollback_get_input", 1},
        {"rollback_get_info", 1},              {"rollback_set_player_prefs", 1},
        {"rollback_get_player_prefs", 1},      {"rollback_chat", 2},
    };
    int previous = -1;
    for (const auto& [name, count] : rows) {
        int id = -1;
        ASSERT_TRUE(Code_FunctionIdByName(name, &id)) << name;
        const char* found = nullptr;
        BuiltinRoutine routine = nullptr;
        int argc = -2;
        Code_Function_GetEntry(id, &found, &routine, &argc);
        EXPECT_EQ(argc, count) << name;
        EXPECT_EQ(id, previous < 0 ? id : previous + 1) << name;
        previous = id;
    }
}

TEST_F(RollbackSessionTest, JoiningFromAnUnmanagedInstancePrintsOnlyItsOwnWarning)
{
    CInstance* unmanaged = Make(OBJ_PLAIN);
    ASSERT_FALSE(unmanaged->instanceFlags & INSTANCE_FLAG_MANAGED);
    RValue answer{};
    std::string console;
    {
        runner_test::ConsoleCapture capture;
        F_RollbackJoinGame(answer, unmanaged, unmanaged, 0, nullptr);
        console = capture.Text();
    }
    EXPECT_EQ(console, "Warning: You can only join multiplayer games in the tarniqu target.\n");
    EXPECT_FALSE(answer.val != 0);
    EXPECT_TRUE(Rollback_Front().gameCreated);
    Rollback_Front().gameCreated = false;
    RValue one[1];
    RValue_InitReal(&one[0], 1);
    {
        runner_test::ConsoleCapture capture;
        F_RollbackCreateGame(answer, unmanaged, unmanaged, 1, one);
        console = capture.Text();
    }
    EXPECT_EQ(console.rfind("Warning: Function rollback_create_game is called from an unmanaged instance.\n", 0), 0u)
        << console;
    Random_SeedReadOnly = false;
}

TEST_F(RollbackSessionTest, TheListenerRefusesDamagedStatesAndRaggedIdListsWithoutHarm)
{
    Make(OBJ_MOVER, 10, 20);
    ASSERT_TRUE(Rollback_CreateSession(kSessionSyncTest, 1));
    Run(2);
    HVSessionListener& listener = Rollback_Front().listener;
    std::vector<uint8_t> state, extra;
    ASSERT_TRUE(listener.SaveState(state, extra));
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    runner_test::ConsoleCapture quiet;
    for (int32_t round = 0; round < 300; ++round) {
        std::vector<uint8_t> damaged = state;
        damaged.resize(next() % (state.size() + 8));
        for (int32_t flips = 1 + next() % 4; flips > 0 && !damaged.empty(); --flips)
            damaged[next() % damaged.size()] ^= static_cast<uint8_t>(1 + next() % 255);
        std::vector<uint8_t> ids = extra;
        ids.resize(next() % (extra.size() + 6));
        ReportOf([&] {
            listener.LoadState(damaged.data(), static_cast<int32_t>(damaged.size()), ids.empty() ? nullptr : ids.data(),
                               static_cast<int32_t>(ids.size()));
        });
    }
    // The room still holds a loadable game.
    EXPECT_TRUE(listener.LoadState(state.data(), static_cast<int32_t>(state.size()), extra.data(),
                                   static_cast<int32_t>(extra.size())));
}

// The id list the listener keeps beside a state is its count and then the
// ids, so an empty room's list ({0}) is still a list: a managed instance made
// after such a frame goes at its restore with only its Clean Up, as one made
// after any other frame does. The session records the section's size and count.
TEST_F(RollbackSessionTest, AnEmptyRoomsIdListIsAListAndTheSessionRecordsTheSection)
{
    ASSERT_TRUE(Rollback_CreateSession(kSessionSyncTest, 1));
    Run(1);
    HVSessionListener& listener = Rollback_Front().listener;
    const RollbackSession& session = *Rollback_Front().session;
    std::vector<uint8_t> state, extra;
    ASSERT_TRUE(listener.SaveState(state, extra));
    EXPECT_EQ(extra, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(session.stateInstanceCount, 0);
    EXPECT_EQ(session.stateInstanceBytes, 4);

    CInstance* later = Make(OBJ_MOVER, 5, 5);
    const int32_t id = later->id;
    g_events.clear();
    // As the ring hands it back: an empty block would be none.
    EXPECT_TRUE(listener.LoadState(state.data(), static_cast<int32_t>(state.size()),
                                   extra.empty() ? nullptr : extra.data(), static_cast<int32_t>(extra.size())));
    EXPECT_EQ(g_events, std::vector<std::string>{"C" + std::to_string(id)});

    Room_Current()->RemoveDeadInstances(false);
    CInstance* kept = Make(OBJ_MOVER, 1, 2);
    ASSERT_TRUE(listener.SaveState(state, extra));
    ASSERT_EQ(extra.size(), 8u);
    int32_t words[2];
    std::memcpy(words, extra.data(), sizeof words);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[1], kept->id);
    EXPECT_EQ(session.stateInstanceCount, 1);
    EXPECT_EQ(session.stateInstanceBytes,
              static_cast<int32_t>(state.size()) - 12 - static_cast<int32_t>(Rollback_Front().lastFrameInputs.size()) -
                  72);
    EXPECT_GE(session.stateInstanceBytes, 4 + 194);
}

// What a networked backend would ask of the listener: states compressed and
// inflated again, and whether the players' records and avatars are ready.
TEST_F(RollbackSessionTest, StatesCompressAndInflateAgainAndALocalSessionIsReady)
{
    SpriteService sprites = SpriteService_Defaults();
    sprites.makeDefaultAvatar = [] {
        const int32_t index = Sprite_AddEmpty();
        CSprite* sprite = Sprite_FromIndex(index);
        sprite->width = sprite->height = 64;
        return index;
    };
    SpriteService_ReplaceForTest(sprites);
    Make(OBJ_MOVER, 10, 20);
    ASSERT_TRUE(Rollback_CreateSession(kSessionSyncTest, 2));
    HVSessionListener& listener = Rollback_Front().listener;
    EXPECT_TRUE(listener.IsReady());
    Run(2);
    std::vector<uint8_t> state, extra, packed, back;
    ASSERT_TRUE(listener.SaveState(state, extra));
    ASSERT_TRUE(listener.CompressState(state.data(), static_cast<int32_t>(state.size()), packed));
    EXPECT_NE(packed, state);
    ASSERT_TRUE(listener.DecompressState(packed.data(), static_cast<int32_t>(packed.size()), back));
    EXPECT_EQ(back, state);
    EXPECT_FALSE(listener.DecompressState(state.data(), static_cast<int32_t>(state.size()), back));
    EXPECT_FALSE(listener.CompressState(nullptr, 0, packed));

    // Before the game runs, a player without a record, or whose avatar is
    // missing or measures 1 x 1, is not ready.
    RollbackFront& front = Rollback_Front();
    front.running = false;
    EXPECT_TRUE(listener.IsReady());
    CSprite* avatar = Sprite_FromIndex(front.playerInfos.at(1).avatarSprite);
    avatar->width = avatar->height = 1;
    EXPECT_FALSE(listener.IsReady());
    avatar->width = avatar->height = 64;
    front.playerInfos.at(1).avatarSprite = -1;
    EXPECT_FALSE(listener.IsReady());
    front.running = true;
    EXPECT_TRUE(listener.IsReady());
    front.running = false;
    front.playerInfos.erase(1);
    EXPECT_FALSE(listener.IsReady());
    front.running = true;
    SpriteService_Reset();
}

TEST_F(RollbackSessionTest, StartLeaveAndSyncOnFrameBuiltins)
{
    RValue answer{};
    RValue_InitUndefined(&answer);
    Call(F_RollbackSyncOnFrame, {}, &answer);
    EXPECT_FALSE(answer.val != 0);
    EXPECT_EQ(Call(F_RollbackUseManualStart, {}), "");
    Call(F_RollbackJoinGame, {}, &answer);
    EXPECT_FALSE(answer.val != 0);
    EXPECT_EQ(Rollback_Front().session, nullptr);
    Rollback_Front().gameCreated = false;
    Call(F_RollbackCreateGame, {2});
    Run(2);
    EXPECT_FALSE(Rollback_Front().running); // manual start
    Call(F_RollbackStartGame, {});
    Run(2);
    EXPECT_TRUE(Rollback_Front().running);
    Call(F_RollbackSyncOnFrame, {}, &answer);
    EXPECT_TRUE(answer.val != 0);
    Call(F_RollbackLeaveGame, {});
    EXPECT_FALSE(Rollback_IsGameManaged());
    Run_Step();
    EXPECT_EQ(Rollback_Front().session, nullptr);
    Rollback_Front().manualStart = false;
}

} // namespace
