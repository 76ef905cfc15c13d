// One game through the harness with every per-frame producer of events at
// once: an alarm, timeline moments, a call_later callback, a path that ends,
// an asynchronous event with async_load, and the phases around them, in the
// exact order a frame runs them; then the end of the game.
#include "runner/game_state.h"
#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "core/builtin.h"
#include "datafile/timelines.h"
#include "room_fixture.h"
#include "runner/async_events.h"
#include "runner/harness.h"
#include "runner/path.h"
#include "runner/time_source.h"
#include "runner_test_support.h"

using namespace roomtest;
using Lines = std::vector<std::string>;

namespace
{

constexpr int32_t OBJ_T = 0;
constexpr int32_t T1 = 100001;

void CallLaterCallback(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    RValue_InitReal(&result, 0);
    Trace("call_later", nullptr);
}

DataFile::Image BuildTraceGame()
{
    using namespace DataFile;
    Writer w;
    Gen8Desc header;
    header.roomOrder = {0};
    AddGen8(w, header);
    ObjectDesc t;
    t.name = "gt_t";
    t.events = TracedEvents();
    const int32_t code = Code("hvl_Object_rt_event");
    t.events.push_back({EVENT_OTHER, EVENT_OTHER_END_OF_PATH, code});
    t.events.push_back({EVENT_OTHER, EVENT_OTHER_ASYNC_HTTP, code});
    AddObjt(w, {t});
    TimelineDesc line;
    line.name = "tl_trace";
    line.moments = {{1, code}, {3, code}};
    AddTmln(w, {line});
    RoomInstanceDesc t1{};
    t1.object = OBJ_T;
    t1.id = T1;
    RoomDesc room;
    room.name = "rm_trace";
    room.instances = {t1};
    AddRoom(w, {room});
    return w.Build();
}

// The traced entry of an event of T1.
std::string T(int32_t type, int32_t subtype)
{
    return E(type, subtype, OBJ_T, T1);
}

} // namespace

TEST(GameTraceTest, AlarmsTimelinesCallLaterPathsAndAsyncEventsInFrameOrder)
{
    runner_test::TempFolder dir;
    runner_test::ConsoleCapture console;
    ASSERT_TRUE(BuildTraceGame().Save(dir / "game.win"));
    g_trace.clear();
    g_actions.clear();

    // Create: alarm 0 in two steps, timeline 0 from position 0, a call two
    // frames later, and a path of length 8 at speed 4 that ends in frame 2.
    g_actions[Create(OBJ_T, T1)] = [](CInstance* self) {
        self->SetAlarm(0, 2);
        self->SetTimelineIndex(0);
        self->SetTimelinePosition(0);
        self->SetTimelineSpeed(1);
        self->instanceFlags |= INSTANCE_FLAG_TIMELINE_RUNNING;
        RValue callback{};
        RValue_InitReal(&callback, Code_Function_Count());
        Code_Function_Add("trace_call_later", &CallLaterCallback, 0);
        TimeSource_CallLater(2, kTimeSourceUnitsFrames, callback, false);
        const int32_t path = Path_Add();
        Path_Data(path)->SetClosed(false); // a new path is closed
        Path_Data(path)->AddPoint(10, 20, 100);
        Path_Data(path)->AddPoint(18, 20, 100);
        self->StartPath(path, 4, 1, 0, false, 0);
    };
    // Frame 1's Step queues an asynchronous result; its event reads async_load.
    int steps = 0;
    g_actions[T(EVENT_STEP, EVENT_STEP_NORMAL)] = [&steps](CInstance*) {
        if (++steps == 1) {
            const DSMapTriple v[] = {{"v", 7, nullptr}};
            CreateAsyncEventContext(DS_MapBuild(1, v), EVENT_OTHER_ASYNC_HTTP);
        } else if (steps == 4) {
            Command_EndGame();
        }
    };
    g_actions[T(EVENT_OTHER, EVENT_OTHER_ASYNC_HTTP)] = [](CInstance* self) {
        const int32_t load = Game_State().asyncLoad;
        CDS_Map* map = load >= 0 ? DS_GetMap(load) : nullptr;
        RValue key{};
        RValue_SetString(&key, "v");
        const DSMapNode* node = map ? map->Find(&key) : nullptr;
        RValue_FreeIfRef(&key);
        Trace("async_load v=" + std::to_string(node ? static_cast<int>(node->value.val) : -1), self);
    };
    g_actions[T(EVENT_OTHER, EVENT_OTHER_END_OF_PATH)] = [](CInstance* self) {
        Trace("at " + std::to_string(static_cast<int>(self->x)) + "," + std::to_string(static_cast<int>(self->y)),
              self);
    };

    ASSERT_TRUE(Harness_Start((dir / "game.win").c_str()));
    EXPECT_EQ(Harness_RunFrames(10), 4);
    EXPECT_FALSE(g_Running);
    Harness_Stop();
    g_actions.clear();

    const int32_t moment = EVENT_TIMELINE_MOMENT;
    const Lines expected = {
        // The first room.
        PreCreate(OBJ_T, T1), Create(OBJ_T, T1), Other(EVENT_OTHER_GAME_START, OBJ_T, T1),
        Other(EVENT_OTHER_ROOM_START, OBJ_T, T1),
        // Frame 1: no moment at [0, 1); the path is half way; the async result arrives after Step.
        T(3, 1), T(3, 0), T(EVENT_OTHER, EVENT_OTHER_ASYNC_HTTP), "async_load v=7", T(3, 2),
        // Frame 2: moment 1, the call, the alarm, then the path's end on its last point.
        T(3, 1), T(moment, 1), "call_later", T(EVENT_ALARM, 0), T(3, 0), T(EVENT_OTHER, EVENT_OTHER_END_OF_PATH),
        "at 18,20", T(3, 2),
        // Frame 3: nothing but the phases; the async result was delivered once.
        T(3, 1), T(3, 0), T(3, 2),
        // Frame 4: moment 3; Step ends the game and cuts the frame.
        T(3, 1), T(moment, 3), T(3, 0),
        // The game-end path after the main loop.
        Other(EVENT_OTHER_ROOM_END, OBJ_T, T1), Other(EVENT_OTHER_GAME_END, OBJ_T, T1), CleanUp(OBJ_T, T1)};
    EXPECT_EQ(g_trace, expected);
    g_trace.clear();
}
