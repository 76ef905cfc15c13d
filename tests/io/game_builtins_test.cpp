// The room and game builtins of the game family on a running game of three
// rooms: room requests, neighbours, restart, the end with its exit code,
// sleep and the timer resolution.
#include <gtest/gtest.h>

#include "builtins/call_by_name.h"
#include "core/builtin.h"
#include "core/event_context.h"
#include "io/game_builtins.h"
#include "io_game.h"
#include "runner/program_entry.h"
#include "runner/room_commands.h"
#include "runner/room_transition.h"
#include "world/room.h"
#include "world/room_list.h"

using namespace iotest;

namespace {

// A room reference argument.
double CallRoom(const char* name, int32_t room, bool* isRoom = nullptr)
{
    callbyname::Outcome out;
    RValue result{};
    RValue_InitUndefined(&result);
    std::vector<callbyname::Value> args{callbyname::Ref(0x1000003, room)};
    callbyname::CallInto(name, args, result, &out.raised, &out.error);
    EXPECT_FALSE(out.raised) << out.error;
    // The start value -2 is neither a room index nor the -1 that means no room, so a result of
    // another kind fails the comparison in the caller.
    double value = -2;
    // A reference keeps the room index in its low 32 bits. The signed cast turns 0xFFFFFFFF back
    // into -1, so "no room" reads the same whether it comes as a reference or as a number.
    if (RValue_Kind(&result) == RV_REF) value = static_cast<int32_t>(result.v64 & 0xFFFFFFFF);
    else if (RValue_Kind(&result) == RV_NUMBER) value = result.val;
    if (isRoom) *isRoom = RValue_Kind(&result) == RV_REF;
    // The value and its kind are read before this line, since the result may not be used once it
    // is freed.
    RValue_FreeIfRef(&result);
    return value;
}

} // namespace

TEST(GameBuiltins, TheFamilyIsRegistered)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    for (const char* name : {"room_goto", "room_goto_previous", "room_goto_next", "room_previous", "room_next",
                             "room_restart", "game_end", "game_restart", "game_load", "game_save",
                             "game_save_buffer", "game_load_buffer", "game_change", "sleep",
                             "scheduler_resolution_set", "scheduler_resolution_get", "window_set_size",
                             "gesture_tap_count", "keyboard_check"}) {
        // The lookup goes by name and calls nothing, so names such as game_end can be listed here
        // without ending the run.
        int id = -1;
        EXPECT_TRUE(Code_FunctionIdByName(name, &id)) << name;
    }
}

TEST(GameBuiltins, RoomNeighboursAndRequests)
{
    GameRun run;
    ASSERT_TRUE(run.Start("", 3));
    bool isRoom = false;
    EXPECT_EQ(CallRoom("room_next", 0, &isRoom), 1);
    EXPECT_TRUE(isRoom) << "a room reference";
    EXPECT_EQ(CallRoom("room_next", 2), -1) << "after the last room";
    EXPECT_EQ(CallRoom("room_previous", 0), -1) << "before the first room";
    EXPECT_EQ(CallRoom("room_previous", 2), 1);
    EXPECT_EQ(CallRoom("room_next", 9), -1) << "a room that does not exist";

    // The call leaves a request in g_NewRoomRequest, and the current room is checked after a frame
    // has run. Each later step starts from the room the last one reached: 2, back to 1, on to 2.
    CallRoom("room_goto", 2);
    EXPECT_EQ(g_NewRoomRequest, 2);
    run.Frames(1);
    EXPECT_EQ(g_CurrentRoomIndex, 2);
    Call("room_goto_previous");
    run.Frames(1);
    EXPECT_EQ(g_CurrentRoomIndex, 1);
    Direct_room_goto_next();
    run.Frames(1);
    EXPECT_EQ(g_CurrentRoomIndex, 2);
    Call("room_restart");
    EXPECT_EQ(g_NewRoomRequest, 2);
    run.Frames(1);
    Call("game_restart");
    // A restart is the special request -200 rather than a room index. After the frame the game is
    // in room 0 and still running.
    EXPECT_EQ(g_NewRoomRequest, -200);
    run.Frames(1);
    EXPECT_EQ(g_CurrentRoomIndex, 0);
    EXPECT_TRUE(g_Running);
}

TEST(GameBuiltins, GameEndSetsTheExitCode)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    // The exit code is a global that outlives a run, so it is cleared before the test and again at
    // its end.
    g_GameExitCode = 0;
    Call("game_end", {3});
    EXPECT_EQ(g_GameExitCode, 3);
    // The end is also a request, -100, and the frame below acts on it by clearing g_Running.
    EXPECT_EQ(g_NewRoomRequest, -100);
    EXPECT_TRUE(run.Console().Has("###game_end###3"));
    run.Frames(1);
    EXPECT_FALSE(g_Running);
    // Without an argument the code stays.
    Call("game_end");
    EXPECT_EQ(g_GameExitCode, 3);
    run.Stop();
    g_GameExitCode = 0;
}

TEST(GameBuiltins, SleepAndSchedulerResolution)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    Call("sleep", {-5});
    Call("sleep", {1});
    Call("scheduler_resolution_set", {2});
    EXPECT_EQ(Call("scheduler_resolution_get"), 2);
    // A resolution of 0 reads back as -1, not as 0.
    Call("scheduler_resolution_set", {0});
    EXPECT_EQ(Call("scheduler_resolution_get"), -1);
    CallWithText("game_save", "x.sav");
    EXPECT_TRUE(run.Console().Has("Saved games are not available"));
}
