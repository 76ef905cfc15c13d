// The frame step on a test-built game in a stand-in room: the order of the
// Update phases' events, alarms, motion, instances created or destroyed
// during a pass, a room change cutting the frame short, asynchronous events
// with async_load, and a steady frame that allocates nothing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "world/sprites.h"
#include "world/sprite_fixture.h"
#include "runner/game_state.h"
#include "world/camera.h"
#include "world/room.h"
#include "world/room_list.h"
#include "core/compiled.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/run_flags.h"
#include "core/ibuffer.h"
#include "world/instance.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "core/memory.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "loader_fixture.h"
#include "runner_test_support.h"
#include "platform/frame_pacer.h"
#include "platform/main_thread.h"
#include "runner/async_events.h"
#include "runner/event.h"
#include "runner/event_lists.h"
#include "runner/frame_step.h"
#include "runner/program_entry.h"
#include "core/debugger_service.h"
#include "core/graphics_service.h"
#include "world/drawing_service.h"
#include "world/drawing_service.h"
#include "core/input_service.h"
#include "world/particle_service.h"

using namespace DataFile;

namespace
{

struct StepSeen {
    int32_t id, type, subtype;
    float x, xprevious;
    int32_t asyncLoad;
    double mapValue; // the async map's "v", or -1
    bool operator==(const StepSeen&) const = default;
};
std::vector<StepSeen> g_stepSeen;
std::function<void(CInstance*)> g_action; // run by the action handlers

// The value under `name` in map `index`: its number, or the length of its text; -1 when missing.
double MapEntry(int32_t index, const char* name)
{
    if (index < 0) return -1;
    CDS_Map* map = DS_GetMap(index);
    if (!map) return -1;
    RValue key{};
    RValue_SetString(&key, name);
    const DSMapNode* node = map->Find(&key);
    RValue_FreeIfRef(&key);
    if (!node) return -1;
    if (RValue_Kind(&node->value) == RV_STRING) return node->value.str ? node->value.str->Length() : 0;
    return node->value.val;
}
double MapValue(int32_t index)
{
    return MapEntry(index, "v");
}

void StepNote(CInstance* self)
{
    const int32_t load = Game_State().asyncLoad;
    g_stepSeen.push_back({self->id, g_CurrentEventType, g_CurrentEventSubtype, self->x, self->xprevious, load,
                      MapValue(load)});
}

HVL_FUNCTION(fs_note)
{
    HVL_FRAME("fs_note", 0);
    StepNote(self);
    return result;
}
HVL_REGISTER(fs_note, "hvl_Object_fs_a_Step_0");
HVL_REGISTER(fs_note, "hvl_Object_fs_a_BeginStep_0");
HVL_REGISTER(fs_note, "hvl_Object_fs_a_EndStep_0");
HVL_REGISTER(fs_note, "hvl_Object_fs_a_Alarm_0");
HVL_REGISTER(fs_note, "hvl_Object_fs_plain_Step_0");
HVL_REGISTER(fs_note, "hvl_Object_fs_plain_Other_7");
HVL_REGISTER(fs_note, "hvl_Object_fs_act_EndStep_0");
HVL_REGISTER(fs_note, "hvl_Object_fs_async_Other_65");
HVL_REGISTER(fs_note, "hvl_Object_fs_async_Other_77");
HVL_REGISTER(fs_note, "hvl_Object_fs_edge_Other_0");
HVL_REGISTER(fs_note, "hvl_Object_fs_edge_Other_1");
HVL_REGISTER(fs_note, "hvl_Object_fs_view_Other_40");
HVL_REGISTER(fs_note, "hvl_Object_fs_view_Other_41");
HVL_REGISTER(fs_note, "hvl_Object_fs_view_Other_42");
HVL_REGISTER(fs_note, "hvl_Object_fs_view_Other_50");
HVL_REGISTER(fs_note, "hvl_Object_fs_view_Other_51");

HVL_FUNCTION(fs_act)
{
    HVL_FRAME("fs_act", 0);
    StepNote(self);
    if (g_action) g_action(self);
    return result;
}
HVL_REGISTER(fs_act, "hvl_Object_fs_act_BeginStep_0");
HVL_REGISTER(fs_act, "hvl_Object_fs_act_Step_0");
HVL_REGISTER(fs_act, "hvl_Object_fs_act_Alarm_0");
HVL_REGISTER(fs_act, "hvl_Object_fs_async_Other_75");
HVL_REGISTER(fs_act, "hvl_Object_fs_async_Other_62");

int32_t StepCode(const char* name)
{
    return hvl::CodeIndexOf(name);
}

enum : int32_t { OBJ_A = 0, OBJ_PLAIN = 1, OBJ_ACT = 2, OBJ_ASYNC = 3, OBJ_EDGE = 4, OBJ_VIEW = 5 };
constexpr int32_t BEGIN = EVENT_STEP_BEGIN, STEP = EVENT_STEP_NORMAL, END = EVENT_STEP_END;

class FrameStepTest : public LoaderTest
{
  protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        StartCompiledRuntime();

        ObjectDesc a;
        a.name = "fs_a";
        a.events = {{EVENT_ALARM, 0, StepCode("hvl_Object_fs_a_Alarm_0")},
                    {EVENT_STEP, STEP, StepCode("hvl_Object_fs_a_Step_0")},
                    {EVENT_STEP, BEGIN, StepCode("hvl_Object_fs_a_BeginStep_0")},
                    {EVENT_STEP, END, StepCode("hvl_Object_fs_a_EndStep_0")}};
        ObjectDesc plain;
        plain.name = "fs_plain";
        plain.events = {{EVENT_STEP, STEP, StepCode("hvl_Object_fs_plain_Step_0")},
                        {EVENT_OTHER, EVENT_OTHER_ANIMATION_END, StepCode("hvl_Object_fs_plain_Other_7")}};
        ObjectDesc act;
        act.name = "fs_act";
        act.events = {{EVENT_ALARM, 0, StepCode("hvl_Object_fs_act_Alarm_0")},
                      {EVENT_STEP, STEP, StepCode("hvl_Object_fs_act_Step_0")},
                      {EVENT_STEP, BEGIN, StepCode("hvl_Object_fs_act_BeginStep_0")},
                      {EVENT_STEP, END, StepCode("hvl_Object_fs_act_EndStep_0")}};
        ObjectDesc async;
        async.name = "fs_async";
        async.events = {{EVENT_OTHER, 62, StepCode("hvl_Object_fs_async_Other_62")},
                        {EVENT_OTHER, 65, StepCode("hvl_Object_fs_async_Other_65")},
                        {EVENT_OTHER, 75, StepCode("hvl_Object_fs_async_Other_75")},
                        {EVENT_OTHER, 77, StepCode("hvl_Object_fs_async_Other_77")}};
        ObjectDesc edge;
        edge.name = "fs_edge";
        edge.events = {{EVENT_OTHER, EVENT_OTHER_OUTSIDE, StepCode("hvl_Object_fs_edge_Other_0")},
                       {EVENT_OTHER, EVENT_OTHER_BOUNDARY, StepCode("hvl_Object_fs_edge_Other_1")}};
        ObjectDesc view;
        view.name = "fs_view";
        for (int32_t subtype : {40, 41, 42, 50, 51}) {
            const std::string name = "hvl_Object_fs_view_Other_" + std::to_string(subtype);
            view.events.push_back({EVENT_OTHER, subtype, StepCode(name.c_str())});
        }
        Writer w;
        AddGen8(w, Gen8Desc{});
        AddObjt(w, {a, plain, act, async, edge, view});
        ASSERT_TRUE(Load(w.Build())) << Error();
        ObjectLists_Build();
        Room_StandInEnter(640, 480);
        g_NewRoomRequest = -1;
        g_GameGlobals.drawEventEnabled = true;
        Game_State().asyncLoad = -1;
        Run_ResetStepClock();
        g_stepSeen.clear();
        g_action = nullptr;
    }
    void TearDown() override
    {
        g_action = nullptr;
        Async_FreeAll();
        Instance_Reset();
        ObjectLists_Free();
        Room_StandInReset();
        g_NewRoomRequest = -1;
        StopCompiledRuntime();
    }
    static StepSeen S(const CInstance* i, int32_t type, int32_t subtype, float x, float xprevious)
    {
        return {i->id, type, subtype, x, xprevious, -1, -1};
    }
    static CInstance* Make(int32_t object, float x)
    {
        CInstance* inst = Instance_Create(x, 0, object);
        inst->xprevious = x;
        inst->image_speed = 0;
        return inst;
    }
};

} // namespace

TEST_F(FrameStepTest, PhasesRunInOrderWithAlarmsAndMotion)
{
    CInstance* a = Make(OBJ_A, 10);
    a->SetHSpeed(2);
    a->SetAlarm(0, 2);
    CInstance* p = Make(OBJ_PLAIN, 0);
    p->image_speed = 1; // no sprite: every frame wraps and ends the animation
    p->SetAlarm(0, 1);  // no alarm event: never counts

    Run_Step();
    const std::vector<StepSeen> first = {S(p, EVENT_OTHER, EVENT_OTHER_ANIMATION_END, 0, 0), S(a, EVENT_STEP, BEGIN, 10, 10),
                                     S(a, EVENT_STEP, STEP, 10, 10), S(p, EVENT_STEP, STEP, 0, 0),
                                     S(a, EVENT_STEP, END, 12, 10)};
    EXPECT_EQ(g_stepSeen, first);

    g_stepSeen.clear();
    Run_Step();
    const std::vector<StepSeen> second = {S(p, EVENT_OTHER, EVENT_OTHER_ANIMATION_END, 0, 0),
                                      S(a, EVENT_STEP, BEGIN, 12, 12), S(a, EVENT_ALARM, 0, 12, 12),
                                      S(a, EVENT_STEP, STEP, 12, 12), S(p, EVENT_STEP, STEP, 0, 0),
                                      S(a, EVENT_STEP, END, 14, 12)};
    EXPECT_EQ(g_stepSeen, second);
    EXPECT_EQ(a->GetAlarm(0), 0);

    g_stepSeen.clear();
    Run_Step(); // 0 becomes -1 without an event
    EXPECT_EQ(a->GetAlarm(0), -1);
    EXPECT_EQ(p->GetAlarm(0), 1);
    for (const StepSeen& s : g_stepSeen) EXPECT_NE(s.type, EVENT_ALARM);
    Run_Step();
    EXPECT_EQ(a->GetAlarm(0), -1);
    EXPECT_FLOAT_EQ(a->x, 18);
    EXPECT_FLOAT_EQ(a->xprevious, 16);

    // A room with a physics world: the world moves things, not hspeed.
    Room_Current()->hasPhysicsWorld = true;
    Run_Step();
    EXPECT_FLOAT_EQ(a->x, 18);
}

// An instance's animation advances by image_speed times its sprite's playback
// speed: frames a game frame, or frames a second over the frame rate; a speed
// of 0 holds the frame the game sets.
TEST_F(FrameStepTest, TheAnimationFollowsTheSpritesPlaybackSpeed)
{
    CSprite* sprite = TestSprite_Define(0, 8, 8, 0, 0, 4);
    CInstance* p = Make(OBJ_PLAIN, 0);
    p->SetSpriteIndex(0);
    struct Case {
        float speed;
        int32_t type;
        float imageSpeed;
        double fps;
        float index; // after one step from frame 2
    };
    const Case cases[] = {
        {1, SPRITE_SPEED_PER_GAME_FRAME, 1, 60, 3},   {0, SPRITE_SPEED_PER_GAME_FRAME, 1, 60, 2},
        {2, SPRITE_SPEED_PER_GAME_FRAME, 0.5, 60, 3}, {30, SPRITE_SPEED_PER_SECOND, 1, 60, 2.5},
        {30, SPRITE_SPEED_PER_SECOND, 2, 30, 0},      {0, SPRITE_SPEED_PER_SECOND, 1, 60, 2},
    };
    const double target = FramePacer::GetTargetFPS();
    for (const Case& c : cases) {
        sprite->playbackSpeed = c.speed;
        sprite->playbackSpeedType = c.type;
        FramePacer::SetTargetFPS(c.fps);
        p->image_index = 2;
        p->image_speed = c.imageSpeed;
        Run_StepAnimation(p);
        EXPECT_FLOAT_EQ(p->image_index, c.index) << c.speed << " " << c.type << " " << c.fps;
    }
    FramePacer::SetTargetFPS(target);
}

TEST_F(FrameStepTest, AFrameOverrideReplacesTheWholeStep)
{
    CInstance* a = Make(OBJ_A, 0);
    a->SetHSpeed(1);
    int calls = 0;
    Run_SetFrameOverride([](void* c) { ++*static_cast<int*>(c); }, &calls);
    EXPECT_EQ(Run_GetFrameOverrideContext(), &calls);
    Run_Step();
    Run_SetFrameOverride(nullptr, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(g_stepSeen.empty());
    EXPECT_FLOAT_EQ(a->x, 0);
    Run_Step();
    EXPECT_FLOAT_EQ(a->x, 1);
}

TEST_F(FrameStepTest, FrictionAndGravity)
{
    struct Row {
        float speed, friction, gravity, gravityDirection;
        float hspeed, vspeed; // after one step
    } rows[] = {
        {3, 1, 0, 270, 2, 0},      // slowed
        {0.5f, 1, 0, 270, 0, 0},   // stopped, never reversed
        {0, 0, 1, 270, 0, 1},      // falls (screen y down)
        {0, 0, 2, 0, 2, 0},        // pulled right
    };
    for (const Row& r : rows) {
        CInstance* i = Make(OBJ_PLAIN, 100);
        i->SetSpeed(r.speed); // direction 0: to the right
        i->friction = r.friction;
        i->gravity = r.gravity;
        i->gravity_direction = r.gravityDirection;
        Run_Step();
        EXPECT_NEAR(i->hspeed, r.hspeed, 1e-5) << r.speed << " " << r.friction << " " << r.gravity;
        EXPECT_NEAR(i->vspeed, r.vspeed, 1e-5) << r.speed << " " << r.friction << " " << r.gravity;
        EXPECT_NEAR(i->x, 100 + r.hspeed, 1e-4);
        Instance_Free(i);
    }
}

TEST_F(FrameStepTest, InstancesCreatedOrDestroyedDuringAPass)
{
    CInstance* act = Make(OBJ_ACT, 0);
    CInstance* spawned = nullptr;
    const int32_t actId = act->id;
    g_action = [&](CInstance* self) {
        if (g_CurrentEventType != EVENT_STEP || g_CurrentEventSubtype != STEP) return;
        spawned = Make(OBJ_A, 50); // made during Step: no Step from this pass
        Instance_MarkForDeletion(self);    // destroyed during Step: no End Step
    };
    Run_Step();
    ASSERT_NE(spawned, nullptr);
    const std::vector<StepSeen> expected = {{actId, EVENT_STEP, BEGIN, 0, 0, -1, -1},
                                        {actId, EVENT_STEP, STEP, 0, 0, -1, -1},
                                        S(spawned, EVENT_STEP, END, 50, 50)};
    EXPECT_EQ(g_stepSeen, expected);
    // Freed in the draw phase of the same frame.
    EXPECT_EQ(Instance_ActiveCount(), 1);
    EXPECT_EQ(Instance_ActiveHead(), spawned);

    // An alarm handler's new instance does not count down in the same pass.
    g_stepSeen.clear();
    CInstance* alarmed = Make(OBJ_ACT, 0);
    alarmed->SetAlarm(0, 1);
    CInstance* child = nullptr;
    g_action = [&](CInstance*) {
        if (g_CurrentEventType == EVENT_ALARM && !child) {
            child = Make(OBJ_ACT, 0);
            child->SetAlarm(0, 5);
        }
    };
    Run_Step();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetAlarm(0), 5);
    EXPECT_EQ(alarmed->GetAlarm(0), 0);
}

TEST_F(FrameStepTest, RoomChangeInBeginStepCutsTheFrame)
{
    CInstance* act = Make(OBJ_ACT, 5);
    act->SetHSpeed(1);
    act->SetAlarm(0, 1);
    CInstance* dead = Make(OBJ_PLAIN, 0);
    Instance_MarkForDeletion(dead);
    g_action = [](CInstance*) { g_NewRoomRequest = 2; };
    const int64_t drawn = g_GameGlobals.drawnFrames;
    Run_Step();
    ASSERT_EQ(g_stepSeen.size(), 1u);
    EXPECT_EQ(g_stepSeen[0].subtype, BEGIN);
    EXPECT_EQ(act->GetAlarm(0), 1);  // no alarm pass
    EXPECT_FLOAT_EQ(act->x, 5);      // no motion
    EXPECT_EQ(Instance_ActiveCount(), 2) << "no draw phase: the dead instance is still there";
    EXPECT_EQ(g_GameGlobals.drawnFrames, drawn);

    // With drawing disabled the frame still counts and the dead are freed.
    g_NewRoomRequest = -1;
    g_action = nullptr;
    g_GameGlobals.drawEventEnabled = false;
    Run_Step();
    EXPECT_EQ(Instance_ActiveCount(), 1);
    EXPECT_EQ(g_GameGlobals.drawnFrames, drawn + 1);
}

TEST_F(FrameStepTest, OutsideRoomOncePerExitAndIntersectBoundaryEveryStep)
{
    CInstance* e = Make(OBJ_EDGE, 630); // room 640 wide; no sprite: the position counts
    e->SetHSpeed(6);
    struct Row {
        float xAfter;
        bool outside, boundary;
    } rows[] = {
        {636, false, false}, {642, true, true}, {648, false, true}, // once per exit, boundary repeats
    };
    for (const Row& r : rows) {
        g_stepSeen.clear();
        Run_Step();
        EXPECT_FLOAT_EQ(e->x, r.xAfter);
        bool outside = false, boundary = false;
        for (const StepSeen& s : g_stepSeen) {
            outside |= s.subtype == EVENT_OTHER_OUTSIDE;
            boundary |= s.subtype == EVENT_OTHER_BOUNDARY;
        }
        EXPECT_EQ(outside, r.outside) << r.xAfter;
        EXPECT_EQ(boundary, r.boundary) << r.xAfter;
    }
    // Back in, then out again: Outside Room once more.
    e->SetHSpeed(-20);
    Run_Step(); // 628: inside, the flag clears
    e->SetHSpeed(20);
    g_stepSeen.clear();
    Run_Step(); // 648
    ASSERT_EQ(g_stepSeen.size(), 2u);
    EXPECT_EQ(g_stepSeen[0].subtype, EVENT_OTHER_OUTSIDE);
    EXPECT_EQ(g_stepSeen[1].subtype, EVENT_OTHER_BOUNDARY);
}

// Views 0 (axis-aligned), 1 (a square turned 45 degrees: a diamond around
// (250, 50) reaching 70.7 from its centre) and 2 (visible without a camera:
// empty bounds). Boxes are 10 x 10 from their top left.
TEST_F(FrameStepTest, OutsideViewAndBoundaryViewFollowTheViewsCameras)
{
    CRoom* room = Room_Current();
    room->viewsEnabled = true;
    const float rects[3][5] = {{0, 0, 100, 100, 0}, {200, 0, 100, 100, 45}, {0, 0, 100, 100, 0}};
    for (int v = 0; v < 3; ++v) {
        CRoomView& view = room->views[v];
        view.visible = true;
        view.x = rects[v][0], view.y = rects[v][1], view.width = rects[v][2], view.height = rects[v][3];
        view.angle = rects[v][4];
    }
    for (CRoomView& view : room->views) view.cameraId = CCameraManager::CreateCameraFromView(&view)->GetID();
    Room_RefreshViewCameras(); // view 1's angle reaches its camera, as a view write does
    CCameraManager::DestroyCamera(room->views[2].cameraId);
    room->views[2].cameraId = -1;
    TestSprite_Define(0, 10, 10, 0, 0, 1);

    struct Row {
        float x, y;
        bool box;
        std::vector<int32_t> events; // in pass order
    } rows[] = {
        {50, 50, false, {41, 42}},        // inside view 0 only
        {150, 50, false, {40, 41, 42}},   // between the views
        {185, 5, false, {40, 41, 42}},    // inside view 1's bounds, outside its diamond
        {250, 50, false, {40, 42}},       // view 1's centre
        {10, 10, true, {41, 42}},         // well inside view 0
        {95, 10, true, {41, 42, 50}},     // across view 0's right edge
        {120, 10, true, {40, 41, 42}},    // outside both
        {300, 45, true, {40, 42}},        // inside the diamond near its tip
        {315, 45, true, {40, 42, 51}},    // across the diamond's tip
        {400, 45, true, {40, 41, 42}},    // past view 1's bounds
    };
    std::vector<CInstance*> made;
    for (const Row& r : rows) {
        CInstance* inst = Make(OBJ_VIEW, r.x);
        inst->SetPosition(r.x, r.y);
        if (r.box) inst->SetSpriteIndex(0);
        made.push_back(inst);
    }
    Run_Step();
    for (size_t i = 0; i < made.size(); ++i) {
        std::vector<int32_t> seen;
        for (const StepSeen& s : g_stepSeen)
            if (s.id == made[i]->id && s.type == EVENT_OTHER) seen.push_back(s.subtype);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, rows[i].events) << "row " << i;
    }

    // Moving a view moves its camera: view 0 shifted right by 100 now holds (150, 50).
    room->views[0].x = 100;
    Room_RefreshViewCameras();
    g_stepSeen.clear();
    Run_Step();
    std::vector<int32_t> seen;
    for (const StepSeen& s : g_stepSeen)
        if (s.id == made[1]->id && s.type == EVENT_OTHER) seen.push_back(s.subtype);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int32_t>{41, 42}));
    CCameraManager::FreeAll();
}

TEST_F(FrameStepTest, ViewsBeyondTheIntegerRangeSaturateTheirBounds)
{
    // Views a script or a room record placed far out: their bounds saturate
    // at the integer range (a NaN corner gives 0) instead of overflowing.
    CRoom* room = Room_Current();
    room->viewsEnabled = true;
    const float views[3][4] = {{3e9f, 3e9f, 100, 100}, {-3e9f, -3e9f, 6e9f, 6e9f}, {NAN, 0, 100, 100}};
    for (int v = 0; v < 3; ++v) {
        CRoomView& view = room->views[v];
        view.visible = true;
        view.x = views[v][0], view.y = views[v][1], view.width = views[v][2], view.height = views[v][3];
        view.angle = 0;
    }
    for (CRoomView& view : room->views) view.cameraId = CCameraManager::CreateCameraFromView(&view)->GetID();
    CInstance* near = Make(OBJ_VIEW, 10);
    near->SetPosition(10, 10);
    Run_Step();
    std::vector<int32_t> seen;
    for (const StepSeen& s : g_stepSeen)
        if (s.id == near->id && s.type == EVENT_OTHER) seen.push_back(s.subtype);
    std::sort(seen.begin(), seen.end());
    // Outside the far view 0 (bounds at INT32_MAX); inside view 1, whose
    // bounds run from INT32_MIN to INT32_MAX; outside view 2, whose NaN
    // corners give bounds of 0.
    EXPECT_EQ(seen, (std::vector<int32_t>{40, 42}));
    CCameraManager::FreeAll();
}

TEST_F(FrameStepTest, AsyncEventsAreDeliveredOnceBetweenStepAndEndStepWithAsyncLoad)
{
    CInstance* a = Make(OBJ_A, 0);
    CInstance* listener = Make(OBJ_ASYNC, 0);
    const DSMapTriple v[] = {{"v", 7, nullptr}};
    const int32_t map = DS_MapBuild(1, v);
    CreateAsyncEventContext(map, 75);
    CreateAsyncEventContext(DS_MapBuild(1, v), 65); // not an asynchronous code: no event
    CreateAsyncEventContext(DS_MapBuild(1, v), 77);
    EXPECT_EQ(Async_PendingCount(), 3);
    Run_Step();
    const std::vector<StepSeen> expected = {S(a, EVENT_STEP, BEGIN, 0, 0), S(a, EVENT_STEP, STEP, 0, 0),
                                        {listener->id, EVENT_OTHER, 75, 0, 0, map, 7},
                                        S(a, EVENT_STEP, END, 0, 0)};
    EXPECT_EQ(g_stepSeen, expected);
    EXPECT_EQ(Game_State().asyncLoad, -1);
    EXPECT_EQ(DS_GetMap(map), nullptr) << "the delivery frees the map";
    EXPECT_EQ(Async_PendingCount(), 0);

    g_stepSeen.clear();
    Run_Step();
    for (const StepSeen& s : g_stepSeen) EXPECT_NE(s.type, EVENT_OTHER) << "delivered once";
}

TEST_F(FrameStepTest, AsyncProgressAndAFailingHandler)
{
    Make(OBJ_ASYNC, 0);
    // A request in progress reports its progress each frame while it has news.
    auto* req = new HTTP_REQ_CONTEXT("a/b/c", 0, [](HTTP_REQ_CONTEXT*, void*, int32_t*) { return 62; }, nullptr,
                                     nullptr);
    req->status = HTTP_REQ_CONTEXT::kInProgress;
    req->id = 42;
    req->payloadUsed = 10;
    req->contentLength = 100;
    Async_Post(req);
    std::vector<double> seenEntries;
    g_action = [&](CInstance*) {
        for (const char* k : {"id", "status", "url", "contentLength", "sizeDownloaded"})
            seenEntries.push_back(MapEntry(Game_State().asyncLoad, k));
    };
    Async_Tick();
    Async_Tick();
    ASSERT_EQ(g_stepSeen.size(), 2u);
    EXPECT_EQ(g_stepSeen[0].subtype, 62);
    EXPECT_EQ(seenEntries, (std::vector<double>{42, 1, 5, 100, 10, 42, 1, 5, 100, 10}));
    EXPECT_EQ(Game_State().asyncLoad, -1);
    EXPECT_EQ(DS_GetMap(g_stepSeen[0].asyncLoad), nullptr);
    EXPECT_EQ(Async_PendingCount(), 1) << "in progress: stays";
    Async_FreeAll();

    // A handler that raises: the exception leaves the tick, the node is gone,
    // async_load is back to -1 and the next record waits for the next frame.
    g_stepSeen.clear();
    g_action = [](CInstance*) { Runtime_ReportError("async boom"); };
    const DSMapTriple v[] = {{"v", 1, nullptr}};
    CreateAsyncEventContext(DS_MapBuild(1, v), 75);
    CreateAsyncEventContext(DS_MapBuild(1, v), 75);
    EXPECT_THROW(Async_Tick(), VVHVLException);
    EXPECT_EQ(Game_State().asyncLoad, -1);
    EXPECT_EQ(Async_PendingCount(), 1);
    g_action = nullptr;
    Async_Tick();
    EXPECT_EQ(g_stepSeen.size(), 2u);
    EXPECT_EQ(Async_PendingCount(), 0);
}

namespace
{

// A deferred call notes itself among the events: id -1, type -1, subtype its
// argument; its self must be the global object. The second of a frame's
// calls raises when told to.
bool g_deferredRaises = false;
void DeferredCall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    RValue_SetUndefined(&result);
    EXPECT_EQ(static_cast<VVObjectBase*>(self), GC_GlobalObject());
    EXPECT_EQ(static_cast<VVObjectBase*>(other), GC_GlobalObject());
    const double argument = argc == 1 ? RValue_AsReal(&args[0]) : -99;
    g_stepSeen.push_back({-1, -1, static_cast<int32_t>(argument), 0, 0, -1, -1});
    if (g_deferredRaises && g_stepSeen.size() == 2) Runtime_ReportError("deferred boom");
}

} // namespace

// A deferred call (a debug overlay button) runs in the next asynchronous
// phase, between Step and End Step, with the global object as self and other
// and the number 0 as its argument; the queue holds its function for the
// collector until then. One that raises leaves the tick; the calls after it
// run at the next one.
TEST_F(FrameStepTest, DeferredCallsRunInTheAsynchronousPhase)
{
    struct Headless { // a headless run (another test's) turns full collections off
        bool saved = g_CommandLineHeadless;
        Headless() { g_CommandLineHeadless = false; }
        ~Headless() { g_CommandLineHeadless = saved; }
    } headless;
    CInstance* a = Make(OBJ_A, 0);
    RValue method{};
    VM_MakeNativeMethod(&method, &DeferredCall, "deferred");
    CWeakRef* watch = WeakRef_Create(method.obj);
    RValue held{};
    RValue_InitObject(&held, watch);
    GC_GlobalObject()->AddRValue("deferred_watch", &held);
    Async_QueueCall(method, nullptr);
    RValue_FreeIfRef(&method);
    GC_CollectAll();
    EXPECT_NE(watch->target, nullptr) << "the queue holds the function";
    EXPECT_EQ(Async_QueuedCalls(), 1);

    Run_Step();
    const std::vector<StepSeen> expected = {S(a, EVENT_STEP, BEGIN, 0, 0), S(a, EVENT_STEP, STEP, 0, 0),
                                            {-1, -1, 0, 0, 0, -1, -1}, S(a, EVENT_STEP, END, 0, 0)};
    EXPECT_EQ(g_stepSeen, expected);
    EXPECT_EQ(Async_QueuedCalls(), 0);
    GC_CollectAll();
    EXPECT_EQ(watch->target, nullptr) << "a call that ran is let go";

    g_stepSeen.clear();
    g_deferredRaises = true;
    RValue again{};
    VM_MakeNativeMethod(&again, &DeferredCall, "deferred");
    for (int i = 0; i < 3; ++i) Async_QueueCall(again, nullptr);
    RValue_FreeIfRef(&again);
    EXPECT_THROW(Async_Tick(), VVHVLException);
    EXPECT_EQ(g_stepSeen.size(), 2u);
    EXPECT_EQ(Async_QueuedCalls(), 1) << "the raising call is gone, the next one waits";
    g_deferredRaises = false;
    Async_Tick();
    EXPECT_EQ(g_stepSeen.size(), 3u);
    EXPECT_EQ(Async_QueuedCalls(), 0);
}

TEST_F(FrameStepTest, ASteadyFrameAllocatesNothing)
{
    for (int i = 0; i < 200; ++i) {
        CInstance* inst = Make(i % 2 ? OBJ_A : OBJ_PLAIN, static_cast<float>(i));
        inst->SetHSpeed(1);
        inst->SetAlarm(0, 1000);
    }
    for (int i = 0; i < 5; ++i) Run_Step(); // warm up
    g_stepSeen.clear();
    g_stepSeen.reserve(10000);
    // Lift the live bytes to the recorded peak: any allocation in the frames raises the peak.
    const MemoryManager::HeapTotals before = MemoryManager::GetHeapTotals();
    void* pad = before.peakBytes > before.bytesInUse ? MEM_ALLOC(before.peakBytes - before.bytesInUse) : nullptr;
    const MemoryManager::HeapTotals padded = MemoryManager::GetHeapTotals();
    for (int i = 0; i < 10; ++i) Run_Step();
    const MemoryManager::HeapTotals after = MemoryManager::GetHeapTotals();
    MEM_FREE(pad);
    EXPECT_EQ(after.peakBytes, padded.peakBytes);
    EXPECT_EQ(after.liveBlocks, padded.liveBlocks);
    EXPECT_EQ(after.bytesInUse, padded.bytesInUse);
    EXPECT_FALSE(g_stepSeen.empty());

    // The probe sees an allocation made in a frame.
    Make(OBJ_ACT, 0);
    g_action = [](CInstance*) { MEM_FREE(MEM_ALLOC(64)); };
    const MemoryManager::HeapTotals base = MemoryManager::GetHeapTotals();
    pad = base.peakBytes > base.bytesInUse ? MEM_ALLOC(base.peakBytes - base.bytesInUse) : nullptr;
    const int64_t peak = MemoryManager::GetHeapTotals().peakBytes;
    Run_Step();
    EXPECT_GT(MemoryManager::GetHeapTotals().peakBytes, peak);
    MEM_FREE(pad);
}

// The deferred flush walks the room's two lists only after something may
// have put an instance in the wrong one; each way an activation changes
// marks it, and the flush leaves the lists in line with the flags.
TEST_F(FrameStepTest, TheFlushBringsTheListsInLineAfterEachKindOfActivationChange)
{
    CRoom* room = Room_Current();
    ASSERT_NE(room, nullptr);
    CInstance* asleep = Make(OBJ_PLAIN, 0);
    asleep->Deactivate();
    Run_FlushDeferred();
    ASSERT_EQ(asleep->room_list, &room->deactivated);
    std::vector<uint8_t> record(4096);
    IBuffer saved(record.data(), static_cast<int32_t>(record.size()), BUFFER_GROW, 1, false);
    asleep->SaveState(&saved); // a record that says deactivated
    asleep->Activate();
    Run_FlushDeferred();
    ASSERT_EQ(asleep->room_list, &room->active);

    struct Row {
        const char* what;
        std::function<CInstance*()> change;
        bool deactivated;
    };
    const std::vector<Row> rows = {
        {"deactivated", [] { CInstance* i = Make(OBJ_PLAIN, 1); i->Deactivate(); return i; }, true},
        {"kept aside, activated", [] {
             CInstance* i = Make(OBJ_PLAIN, 2);
             i->Deactivate();
             Run_FlushDeferred();
             i->Activate();
             return i;
         }, false},
        {"deactivated and activated again", [] {
             CInstance* i = Make(OBJ_PLAIN, 3);
             i->Deactivate();
             i->Activate();
             return i;
         }, false},
        {"flag set as the layer builtins do", [] {
             CInstance* i = Make(OBJ_PLAIN, 4);
             i->SetDeactivated(true);
             return i;
         }, true},
        {"a deactivated instance put on the active list", [room] {
             CInstance* i = Make(OBJ_PLAIN, 5);
             i->Deactivate();
             Run_FlushDeferred();
             InstanceList_Append(&room->active, i);
             return i;
         }, true},
        {"a record restored over an active one", [&] {
             saved.Seek(0, 0);
             asleep->LoadState(&saved, true);
             return asleep;
         }, true},
    };
    for (const Row& row : rows) {
        Run_FlushDeferred();
        EXPECT_FALSE(Instance_ListsUnsettled()) << row.what;
        CInstance* inst = row.change();
        EXPECT_TRUE(Instance_ListsUnsettled()) << row.what;
        Run_FlushDeferred();
        EXPECT_FALSE(Instance_ListsUnsettled()) << row.what;
        EXPECT_EQ(inst->room_list, row.deactivated ? &room->deactivated : &room->active) << row.what;
        EXPECT_EQ((inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) != 0, row.deactivated) << row.what;
    }
    // A whole frame without activation changes leaves nothing to walk.
    Run_Step();
    EXPECT_FALSE(Instance_ListsUnsettled());
    // Every instance is on the list its flag names.
    for (CInstance* i = room->active.head; i; i = i->room_list_next)
        EXPECT_FALSE(i->instanceFlags & INSTANCE_FLAG_DEACTIVATED) << i->id;
    for (CInstance* i = room->deactivated.head; i; i = i->room_list_next)
        EXPECT_TRUE(i->instanceFlags & INSTANCE_FLAG_DEACTIVATED) << i->id;
}

// The areas above the runner serve the frame through their services:
// what they install runs in the frame's order, and a reset brings the
// defaults back.
std::vector<std::string> g_served;
TEST_F(FrameStepTest, ServicesInstalledByAreasRunInTheFramesOrder)
{
    g_served.clear();
    InputService input = InputService_Defaults();
    input.update = [] { g_served.push_back("input"); };
    ASSERT_TRUE(InputService_Install(input));
    ParticleService particles = ParticleService_Defaults();
    particles.updateAll = [] { g_served.push_back("particles"); };
    ASSERT_TRUE(ParticleService_Install(particles));
    DrawingService drawing = DrawingService_Defaults();
    drawing.renderFrame = [] { g_served.push_back("draw"); };
    ASSERT_TRUE(DrawingService_Install(drawing));
    Run_Step();
    EXPECT_EQ(g_served, (std::vector<std::string>{"input", "particles", "draw"}));
    InputService_Reset();
    ParticleService_Reset();
    DrawingService_Reset();
    g_served.clear();
    Run_Step();
    EXPECT_TRUE(g_served.empty());
}

// The overlay's timing markers of a frame, in order, with the render states
// re-applied after the empty collector marker and before the input poll.
std::vector<std::string> g_marks;
TEST_F(FrameStepTest, TheOverlaysTimingMarkersFollowTheFramesSections)
{
    DebuggerService debugger = DebuggerService_Get();
    debugger.overlayBeginTiming = [](uint32_t, const char* name) { g_marks.push_back(std::string("<") + name); };
    debugger.overlayEndTiming = [] { g_marks.push_back(">"); };
    const runner_test::ServiceReplacement<DebuggerService> debuggerReplaced(g_DebuggerService, debugger);
    GraphicsService graphics = GraphicsService_Get();
    graphics.applyRenderStates = [] { g_marks.push_back("states"); };
    const runner_test::ServiceReplacement<GraphicsService> graphicsReplaced(g_GraphicsService, graphics);
    g_marks.clear();
    Run_Step();
    EXPECT_EQ(g_marks, (std::vector<std::string>{"<Garbage Collector", ">", "states", "<IO&Vuvo", ">", "<Update", ">",
                                                 "<Draw", ">", "<Garbage Collector", ">"}));
    // The pieces a rollback session drives carry their own markers; with a
    // room change pending the collector piece does nothing.
    g_marks.clear();
    Run_StepInput();
    Run_UpdateOnce();
    Run_StepDraw();
    g_NewRoomRequest = 2;
    Run_StepCollect();
    g_NewRoomRequest = -1;
    EXPECT_EQ(g_marks, (std::vector<std::string>{"<IO&Vuvo", ">", "<Update", ">", "<Draw", ">"}));
}

// Start-up's audio status reaches scripts as a System event in the first frame.
TEST_F(FrameStepTest, TheAudioStatusArrivesAsASystemEvent)
{
    Make(OBJ_ASYNC, 0);
    Runner_QueueAudioStatusEvent(false);
    Run_Step();
    ASSERT_EQ(g_stepSeen.size(), 1u);
    EXPECT_EQ(g_stepSeen[0].type, EVENT_OTHER);
    EXPECT_EQ(g_stepSeen[0].subtype, 75);
}
