// The room and game commands: which request wins within a frame, the
// refused and failed requests with their messages, stepping through the room
// order, transition_kind, the `room` setter, and the end code running once.
#include "runner/game_state.h"
#include "room_fixture.h"
#include "runner_test_support.h"

using namespace roomtest;

namespace
{

class RoomCommandsTest : public RoomGameTest
{
  protected:
    void SetUp() override
    {
        RoomGameTest::SetUp();
        Start();
    }
};

} // namespace

TEST_F(RoomCommandsTest, TheLastRequestOfAFrameWinsUnlessTheGameEnds)
{
    runner_test::ConsoleCapture console;
    Command_GotoRoom(ROOM_SECOND);
    Command_RestartGame();
    EXPECT_EQ(g_NewRoomRequest, -200);
    Command_GotoRoom(ROOM_SECOND);
    EXPECT_EQ(g_NewRoomRequest, ROOM_SECOND); // the reverse order switches room

    Command_EndGame();
    EXPECT_EQ(g_NewRoomRequest, -100);
    Command_GotoRoom(ROOM_THIRD);
    EXPECT_EQ(g_NewRoomRequest, -100);
    EXPECT_TRUE(console.Has("Unable to change room when exiting the game\n"));
    EXPECT_TRUE(Run_EndOfFrame()); // the game still ends
    EXPECT_FALSE(g_Running);
}

TEST_F(RoomCommandsTest, BadRequestsAreErrorsThatEndTheGame)
{
    struct Row {
        int32_t current;
        std::function<void()> command;
        const char* message;
    } rows[] = {
        {ROOM_FIRST, [] { Command_GotoRoom(7); }, "Unexisting room number: 7"},
        {ROOM_FIRST, [] { Command_GotoRoom(-3); }, "Unexisting room number: -3"},
        {ROOM_THIRD, [] { Command_GotoNextRoom(); }, "Moving to next room after the last room."},
        {ROOM_FIRST, [] { Command_GotoPreviousRoom(); }, "Moving to previous room before the first room."},
    };
    for (const Row& r : rows) {
        g_CurrentRoomIndex = r.current;
        g_NewRoomRequest = -1;
        const std::string message = ReportOf(r.command);
        EXPECT_NE(message.find(r.message), std::string::npos) << r.message << " / " << message;
        // With errors suppressed the reporter returns and the game ends.
        g_NewRoomRequest = -1;
        g_bSuppressErrors = true;
        r.command();
        EXPECT_EQ(g_NewRoomRequest, -400) << r.message;
        EXPECT_TRUE(g_bErrorPending) << r.message;
        g_bSuppressErrors = g_bErrorPending = false;
    }
}

TEST_F(RoomCommandsTest, StepsFollowTheRoomOrder)
{
    struct Row {
        int32_t current;
        void (*command)(int32_t);
        int32_t request;
    } rows[] = {{ROOM_FIRST, Command_GotoNextRoom, ROOM_SECOND},
                {ROOM_SECOND, Command_GotoNextRoom, ROOM_THIRD},
                {ROOM_THIRD, Command_GotoPreviousRoom, ROOM_SECOND},
                {ROOM_SECOND, Command_RestartRoom, ROOM_SECOND}};
    for (const Row& r : rows) {
        g_CurrentRoomIndex = r.current;
        g_NewRoomRequest = -1;
        Game_State().transitionKind = 5;
        r.command(3);
        EXPECT_EQ(g_NewRoomRequest, r.request) << r.current;
        EXPECT_EQ(Game_State().transitionKind, 0) << r.current;
    }
}

TEST_F(RoomCommandsTest, TheRoomSetterGoesThroughTheCommand)
{
    Room_RequestChange(ROOM_THIRD, 0);
    EXPECT_EQ(g_NewRoomRequest, ROOM_THIRD);
    g_bSuppressErrors = true;
    Room_RequestChange(9, 0);
    EXPECT_EQ(g_NewRoomRequest, -400);
}

TEST_F(RoomCommandsTest, TheEndCodeRunsOnceWithTheGlobalObject)
{
    CInstance* global = reinterpret_cast<CInstance*>(GC_GlobalObject());
    g_actions["end code"] = [global](CInstance* self) {
        EXPECT_EQ(self, global);
        EXPECT_TRUE(g_GameEnding);
    };
    Command_EndGame();
    Command_EndGame();
    EXPECT_EQ(g_endCodeRuns, 1);
    EXPECT_FALSE(g_GameEnding);
    EXPECT_EQ(g_NewRoomRequest, -100);

    // End code that asks for the end again does not run a second time.
    RoomCommands_Reset();
    g_endCodeRuns = 0;
    int32_t depth = 0;
    g_actions["end code"] = [&depth](CInstance*) {
        if (++depth < 3) Command_EndGame();
    };
    Command_EndGame();
    EXPECT_EQ(g_endCodeRuns, 1);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(g_NewRoomRequest, -100);

    // A restart asked for by the debugger holds the end back.
    RoomCommands_Reset();
    g_NewRoomRequest = -1;
    g_DebuggerRestartPending = true;
    Command_EndGame();
    EXPECT_EQ(g_endCodeRuns, 1);
    EXPECT_EQ(g_NewRoomRequest, -1);
    g_DebuggerRestartPending = false;
}
