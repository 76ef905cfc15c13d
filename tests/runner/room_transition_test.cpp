// Room transitions: the event order of the first room and of a switch,
// persistent instances carried between rooms with their layers, revisiting a
// persistent room, the restart in one tick, a room change asked for during
// the first room's start, games that cannot start a room, what a header that
// asks for quiet operation leaves out, and the render-state stack.
#include "room_fixture.h"
#include "runner/area_chunks.h"
#include "runner/harness.h"
#include "runner/profiler.h"
#include "runner_test_support.h"
#include "core/debugger_service.h"
#include "core/graphics_service.h"
#include "core/method.h"
#include "core/object.h"
#include "core/variable.h"
#include "builtins/window_service.h"
#include "platform/command_line.h"

using namespace roomtest;
using Lines = std::vector<std::string>;

namespace
{

class RoomTransitionTest : public RoomGameTest
{
};

const Lines kFirstRoom = {PreCreate(OBJ_A, A1),        "pcc 100001",          Create(OBJ_A, A1),
                          "cc 100001",                 PreCreate(OBJ_P, P1),  Create(OBJ_P, P1),
                          Other(2, OBJ_A, A1),         Other(2, OBJ_P, P1),   RoomCode(ROOM_FIRST),
                          Other(4, OBJ_A, A1),         Other(4, OBJ_P, P1)};

} // namespace

TEST_F(RoomTransitionTest, TheFirstRoomThenASwitchInEventOrder)
{
    Start();
    // Game Start lies between the instances' creation and the room's creation code.
    EXPECT_EQ(TakeTrace(), kFirstRoom);
    EXPECT_EQ(g_CurrentRoomIndex, ROOM_FIRST);
    EXPECT_TRUE(g_RoomStarted);
    EXPECT_EQ(g_NewRoomRequest, -1);

    Command_GotoRoom(ROOM_SECOND);
    EXPECT_FALSE(Run_EndOfFrame());
    // The carried instance gets no creation events; it is linked first, so it hears Room Start first.
    const Lines expected = {Other(5, OBJ_A, A1), Other(5, OBJ_P, P1), CleanUp(OBJ_A, A1),
                            PreCreate(OBJ_A, A2), Create(OBJ_A, A2),  RoomCode(ROOM_SECOND),
                            Other(4, OBJ_P, P1), Other(4, OBJ_A, A2)};
    EXPECT_EQ(TakeTrace(), expected);
    EXPECT_EQ(g_CurrentRoomIndex, ROOM_SECOND);
    EXPECT_EQ(Instance_FindById(A1), nullptr);
    CInstance* p = Instance_FindById(P1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->room_list, &Room_Current()->active);
    EXPECT_EQ(Room_Current()->active.count, 2);
    EXPECT_FALSE(p->instanceFlags & INSTANCE_FLAG_CARRIED);
    EXPECT_EQ(Room_Live(ROOM_FIRST), nullptr); // a non-persistent room is freed at its end
}

TEST_F(RoomTransitionTest, APersistentInstanceKeepsItsLayerByName)
{
    Start();
    CRoom* first = Room_Current();
    CInstance* p = Instance_FindById(P1);
    ASSERT_NE(p, nullptr);
    CLayerManager::RemoveInstance(first, p); // off the dynamic layer of its depth
    CLayerManager::AddInstanceToLayer(first, CLayerManager::AddLayer(first, 50, "Actors"), p);
    // The second room has such a layer (by name, without case); the third has none.
    CLayerManager::AddLayer(Room_Data(ROOM_SECOND), 10, "actors");

    Command_GotoRoom(ROOM_SECOND);
    Run_EndOfFrame();
    const CLayer* layer = CLayerManager::GetLayerFromID(Room_Current(), p->layer_id);
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->name, "actors");
    EXPECT_EQ(p->depth, 10);
    EXPECT_TRUE(p->instanceFlags & INSTANCE_FLAG_ON_LAYER);

    Command_GotoRoom(ROOM_THIRD);
    Run_EndOfFrame();
    layer = CLayerManager::GetLayerFromID(Room_Current(), p->layer_id);
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->name, "actors"); // made at the instance's depth
    EXPECT_EQ(layer->depth, 10);
    // Placed instances went on dynamic layers at their depths.
    const CLayer* dynamic = CLayerManager::GetLayerFromID(Room_Current(), Instance_FindById(A3)->layer_id);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_TRUE(dynamic->dynamic);
}

TEST_F(RoomTransitionTest, ADeactivatedPersistentInstanceIsNotCarried)
{
    Start();
    Instance_FindById(P1)->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
    TakeTrace();
    Command_GotoRoom(ROOM_SECOND);
    Run_EndOfFrame();
    EXPECT_EQ(Instance_FindById(P1), nullptr);
    EXPECT_EQ(Room_Current()->active.count, 1);
    // Persistent: no Clean Up when its room is freed either.
    for (const std::string& entry : TakeTrace())
        EXPECT_EQ(entry.find(",1,100002"), std::string::npos) << entry;
}

TEST_F(RoomTransitionTest, RevisitingAPersistentRoomMakesNothingAgain)
{
    Start(true);
    Command_GotoRoom(ROOM_SECOND);
    Run_EndOfFrame();
    CRoom* second = Room_Current();
    Command_GotoRoom(ROOM_THIRD);
    Run_EndOfFrame();
    EXPECT_EQ(Room_Live(ROOM_SECOND), second); // kept
    EXPECT_EQ(Instance_FindById(A2), nullptr); // asleep: out of the id table
    TakeTrace();

    Command_GotoRoom(ROOM_SECOND);
    Run_EndOfFrame();
    const Lines expected = {Other(5, OBJ_P, P1), Other(5, OBJ_A, A3), CleanUp(OBJ_A, A3),
                            Other(4, OBJ_P, P1), Other(4, OBJ_A, A2)};
    EXPECT_EQ(TakeTrace(), expected); // no creation events, no room creation code
    EXPECT_EQ(Room_Current(), second);
    ASSERT_NE(Instance_FindById(A2), nullptr);
    EXPECT_EQ(second->active.count, 2);
    ObjectInfo* a = ObjectInfo_Find(OBJ_A);
    EXPECT_EQ(a->instanceCount, 1);
}

TEST_F(RoomTransitionTest, RestartRunsGameEndThenTheFirstRoomInOneTick)
{
    Start();
    Command_GotoRoom(ROOM_SECOND);
    Run_EndOfFrame();
    TakeTrace();
    Command_RestartGame();
    EXPECT_FALSE(Run_EndOfFrame());
    Lines expected = {Other(5, OBJ_P, P1), Other(5, OBJ_A, A2), Other(3, OBJ_P, P1), Other(3, OBJ_A, A2),
                      CleanUp(OBJ_P, P1), CleanUp(OBJ_A, A2)};
    expected.insert(expected.end(), kFirstRoom.begin(), kFirstRoom.end());
    EXPECT_EQ(TakeTrace(), expected);
    EXPECT_EQ(g_CurrentRoomIndex, ROOM_FIRST);
    EXPECT_TRUE(g_Running);
    EXPECT_EQ(Room_Current()->active.count, 2); // the old persistent instance is gone
}

TEST_F(RoomTransitionTest, AGotoFromRoomStartIsAppliedAfterTheFirstStart)
{
    LoadGame(BuildGame());
    g_actions[Other(4, OBJ_A, A1)] = [](CInstance*) { Command_GotoRoom(ROOM_THIRD); };
    runner_test::ConsoleCapture console;
    ASSERT_TRUE(Run_FirstRoom());
    // Once the first room stands, the memory manager reports its usage.
    EXPECT_TRUE(console.Has("Total memory used = "));
    EXPECT_TRUE(console.Has("Peak memory used = "));
    EXPECT_EQ(g_CurrentRoomIndex, ROOM_THIRD);
    EXPECT_EQ(g_NewRoomRequest, -1);
    const Lines t = TakeTrace();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[t.size() - 3], Create(OBJ_A, A3));
    EXPECT_EQ(t.back(), Other(4, OBJ_A, A3));
}

TEST_F(RoomTransitionTest, AGameWithoutAStartableRoomEndsBeforeItsFirstRoom)
{
    runner_test::ConsoleCapture console;
    struct Row {
        const char* what;
        std::vector<int32_t> order;
        int32_t request;
    } rows[] = {{"no room order", {}, -1},
                {"a first room that does not exist", {7}, -1},
                {"an end asked for during start-up", {0}, -100}};
    for (const Row& r : rows) {
        LoadGame(BuildGame());
        Room_SetOrder(r.order.data(), static_cast<int32_t>(r.order.size()));
        g_NewRoomRequest = r.request;
        console.Clear();
        EXPECT_TRUE(Run_FirstRoom()) << r.what;
        EXPECT_FALSE(g_Running) << r.what;
        EXPECT_TRUE(console.Has("Game ended before loading first room\n")) << r.what;
        EXPECT_EQ(Room_Current(), nullptr) << r.what;
        EXPECT_TRUE(g_trace.empty()) << r.what;
    }
}

static int s_textResets = 0, s_cursorResets = 0;

TEST_F(RoomTransitionTest, GameEndEndsTheRoomAndFreesEveryRoom)
{
    // The renderer's game-end reset takes the text drawing state with it.
    const GraphicsService savedGraphics = GraphicsService_Get();
    const bool graphicsInstalled = GraphicsService_IsInstalled();
    GraphicsService graphics = savedGraphics;
    graphics.resetRenderStates = [] { ++s_textResets; };
    GraphicsService_ReplaceForTest(graphics);
    const WindowService savedWindow = WindowService_Get();
    WindowService window = savedWindow;
    window.resetCursor = [] { ++s_cursorResets; };
    WindowService_ReplaceForTest(window);
    s_textResets = 0;
    s_cursorResets = 0;
    Start(true);
    Command_GotoRoom(ROOM_SECOND);
    Run_EndOfFrame();
    TakeTrace();
    Run_GameEnd();
    const Lines expected = {Other(5, OBJ_P, P1), Other(5, OBJ_A, A2), Other(3, OBJ_P, P1),
                            Other(3, OBJ_A, A2), CleanUp(OBJ_P, P1),  CleanUp(OBJ_A, A2)};
    EXPECT_EQ(TakeTrace(), expected);
    EXPECT_EQ(Room_Current(), nullptr);
    EXPECT_EQ(Room_Live(ROOM_SECOND), nullptr);
    EXPECT_EQ(s_textResets, 1); // the game's text drawing state goes with it
    EXPECT_EQ(s_cursorResets, 1) << "and the cursor it chose";
    EXPECT_EQ(Room_Carry().count, 1); // until the shut-down frees it
    Run_FreePersistentCarry();
    EXPECT_EQ(Room_Carry().count, 0);
    EXPECT_EQ(Instance_FindById(P1), nullptr);
    if (graphicsInstalled) GraphicsService_ReplaceForTest(savedGraphics);
    else GraphicsService_Reset();
    WindowService_ReplaceForTest(savedWindow);
}

// A whole game through the harness: the first room, frames with their phases
// and an alarm that counts down and fires, a switch with the persistent
// instance carried, a restart and the end with its end code and Game End.
TEST(RoomHarnessTest, AGameThroughTheHarnessInExactEventOrder)
{
    runner_test::TempFolder dir;
    runner_test::ConsoleCapture console;
    ASSERT_TRUE(BuildGame().Save(dir / "game.win"));
    g_trace.clear();
    g_actions.clear();
    g_actions[Create(OBJ_A, A1)] = [](CInstance* self) { self->SetAlarm(0, 2); };
    g_actions[E(EVENT_ALARM, 0, OBJ_A, A1)] = [](CInstance*) { Command_GotoRoom(ROOM_SECOND); };
    g_actions[E(EVENT_STEP, EVENT_STEP_NORMAL, OBJ_A, A2)] = [](CInstance*) { Command_RestartGame(); };
    int steps = 0;
    g_actions[E(EVENT_STEP, EVENT_STEP_NORMAL, OBJ_A, A1)] = [&steps](CInstance*) {
        if (++steps == 2) Command_EndGame();
    };

    ASSERT_TRUE(Harness_Start((dir / "game.win").c_str()));
    EXPECT_EQ(Harness_RunFrames(10), 4);
    EXPECT_FALSE(g_Running);
    Harness_Stop();
    g_actions.clear();

    auto frame = [](int32_t a, bool step, bool end) {
        Lines f = {E(3, 1, OBJ_A, a), E(3, 1, OBJ_P, P1)};
        if (step) f.insert(f.end(), {E(3, 0, OBJ_A, a), E(3, 0, OBJ_P, P1)});
        if (end) f.insert(f.end(), {E(3, 2, OBJ_A, a), E(3, 2, OBJ_P, P1)});
        return f;
    };
    Lines expected = kFirstRoom;
    auto add = [&expected](const Lines& more) { expected.insert(expected.end(), more.begin(), more.end()); };
    add(frame(A1, true, true)); // frame 1
    add(frame(A1, false, false)); // frame 2: the alarm fires and asks for the second room
    add({E(EVENT_ALARM, 0, OBJ_A, A1), Other(5, OBJ_A, A1), Other(5, OBJ_P, P1), CleanUp(OBJ_A, A1),
         PreCreate(OBJ_A, A2), Create(OBJ_A, A2), RoomCode(ROOM_SECOND), Other(4, OBJ_P, P1), Other(4, OBJ_A, A2)});
    add(frame(A2, false, false)); // frame 3: A2's Step restarts the game in the same tick
    add({E(3, 0, OBJ_A, A2), Other(5, OBJ_P, P1), Other(5, OBJ_A, A2), Other(3, OBJ_P, P1), Other(3, OBJ_A, A2),
         CleanUp(OBJ_P, P1), CleanUp(OBJ_A, A2)});
    add(kFirstRoom);
    add(frame(A1, false, false)); // frame 4: A1's Step ends the game
    add({E(3, 0, OBJ_A, A1), "end code"});
    // After the main loop: the game-end path.
    add({Other(5, OBJ_A, A1), Other(5, OBJ_P, P1), Other(3, OBJ_A, A1), Other(3, OBJ_P, P1), CleanUp(OBJ_P, P1),
         CleanUp(OBJ_A, A1)});
    EXPECT_EQ(g_trace, expected);
    g_trace.clear();
}

namespace
{
Lines s_debuggerLog;
Lines s_renderStack;
} // namespace

// The header's debug byte asks for quiet operation: room switches and
// restarts are no longer queued for the debugger's event log.
TEST_F(RoomTransitionTest, QuietOperationKeepsRoomSwitchesAndRestartsOutOfTheDebuggersLog)
{
    DebuggerService logging = DebuggerService_Get();
    logging.addMessage = [](int32_t kind, const char* text) {
        s_debuggerLog.push_back(std::to_string(kind) + " " + text);
    };
    const runner_test::ServiceReplacement<DebuggerService> replaced(g_DebuggerService, logging);
    Start();
    for (const uint8_t debug : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(debug));
        s_debuggerLog.clear();
        g_GameHeader.debug = debug;
        Command_GotoRoom(ROOM_SECOND);
        Run_EndOfFrame();
        Command_RestartGame();
        Run_EndOfFrame();
        const Lines expected = debug == 0 ? Lines{"2 Room switch from rm_first to rm_second", "2 Game restarted"}
                                          : Lines{};
        EXPECT_EQ(s_debuggerLog, expected);
    }
    g_GameHeader.debug = 0;
}

// "@@Dispose@@" finalisers are honoured from the start of the game until a
// game-end request.
TEST_F(RoomTransitionTest, FinalisersAreHonouredFromTheStartUntilTheGameEnds)
{
    LoadGame(BuildGame());
    g_Running = false;
    ASSERT_GE(Code_Variable_FindAlloc("@@Dispose@@"), 0);
    RValue s{};
    RValue_NewStruct(&s);
    RValue fn{};
    VM_MakeNativeMethod(&fn, [](RValue&, CInstance*, CInstance*, int, RValue*) {}, "dispose");
    s.obj->AddRValue("@@Dispose@@", &fn);
    RValue_FreeIfRef(&fn);
    EXPECT_EQ(s.obj->GetDisposeHook(), nullptr) << "before the game starts";
    Run_Start();
    EXPECT_NE(s.obj->GetDisposeHook(), nullptr) << "while the game runs";
    Command_EndGame();
    EXPECT_TRUE(Run_EndOfFrame());
    EXPECT_EQ(s.obj->GetDisposeHook(), nullptr) << "after a game-end request";
    RValue_FreeIfRef(&s);
}

// The profiler starts with the main loop unless the header asks for quiet
// operation; then not even -profiledump turns it on.
TEST_F(RoomTransitionTest, QuietOperationStartsNoProfiler)
{
    runner_test::TempFolder dir;
    const CommandLineSettings savedLine = g_CommandLine;
    g_CommandLine.profileDumpSet = true;
    g_CommandLine.profileDumpFile = dir / "profile.txt";
    LoadGame(BuildGame());
    for (const uint8_t debug : {uint8_t(1), uint8_t(0)}) {
        SCOPED_TRACE(int(debug));
        Profiler::Free();
        g_GameHeader.debug = debug;
        Run_Start(); // the running flag is set: the first room is not started again
        Profiler::FrameStart();
        EXPECT_EQ(Profiler::Profiling(), debug == 0);
        Profiler::FrameEnd();
    }
    Profiler::Free();
    g_GameHeader.debug = 0;
    g_CommandLine = savedLine;
}

// The area steps after the rooms run in order and print no line of their own.
TEST(RoomHarnessTest, AreaPrepareStepsRunWithoutALineOfTheirOwn)
{
    static int s_runs = 0;
    Game_AddPrepareStep("Test_Prepare() ", [] { ++s_runs; return true; }, "Failed to prepare the test step");
    s_runs = 0;
    runner_test::ConsoleCapture console;
    EXPECT_TRUE(Game_RunPrepareSteps());
    EXPECT_EQ(s_runs, 1);
    EXPECT_EQ(console.Text().find("_Prepare() "), std::string::npos) << console.Text();
}

// A prepared game pushes its render state once; the first room pops it and
// pushes again, so play runs one level above the bottom of the stack (also
// after a restart).
TEST(RoomHarnessTest, ThePreparedGamesRenderStateIsPushedAndTheFirstRoomPushesItAgain)
{
    GraphicsService logging = GraphicsService_Get();
    logging.pushRenderState = [] { s_renderStack.push_back("push"); };
    logging.popRenderState = [] { s_renderStack.push_back("pop"); };
    const runner_test::ServiceReplacement<GraphicsService> replaced(g_GraphicsService, logging);
    runner_test::TempFolder dir;
    runner_test::ConsoleCapture console;
    ASSERT_TRUE(BuildGame().Save(dir / "game.win"));
    s_renderStack.clear();
    g_trace.clear();
    g_actions.clear();
    ASSERT_TRUE(Harness_Start((dir / "game.win").c_str()));
    EXPECT_EQ(s_renderStack, (Lines{"push", "pop", "push"}));
    const std::string text = console.Text();
    EXPECT_LT(text.find("Finished PrepareGame() \n"), text.find("Done RenderStateManager\n"));
    s_renderStack.clear();
    Command_RestartGame();
    Harness_RunFrames(1);
    EXPECT_EQ(s_renderStack, (Lines{"pop", "push"}));
    Harness_Stop();
    g_trace.clear();
}
