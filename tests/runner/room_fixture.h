// Shared set-up of the room tests: a game of three rooms and two objects
// whose handlers write "(type,subtype,object,id)" entries to a trace, built
// with the data-file writer and loaded through both passes.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/run_flags.h"
#include "runner/game_state.h"
#include "core/compiled.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "world/instance.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"
#include "core/script_table.h"
#include "datafile/code.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/rooms.h"
#include "loader_fixture.h"
#include "platform/main_thread.h"
#include "runner/event.h"
#include "runner/game_header.h"
#include "runner/game_prepare.h"
#include "runner/program_entry.h"
#include "runner/room_commands.h"
#include "runner/room_transition.h"

namespace roomtest {

enum : int32_t { OBJ_A = 0, OBJ_P = 1 };         // OBJ_P is persistent
enum : int32_t { ROOM_FIRST = 0, ROOM_SECOND = 1, ROOM_THIRD = 2 };
// Placed instance ids.
enum : int32_t { A1 = 100001, P1 = 100002, A2 = 100003, A3 = 100004 };

inline std::vector<std::string> g_trace;
// Actions run after an entry is traced, by its text ("7,4,0,100001").
inline std::map<std::string, std::function<void(CInstance*)>> g_actions;
inline int g_endCodeRuns = 0;

inline void Trace(const std::string& entry, CInstance* self)
{
    g_trace.push_back(entry);
    auto found = g_actions.find(entry);
    if (found != g_actions.end()) {
        auto action = found->second; // the action may replace itself
        action(self);
    }
}

inline std::string Entry(int32_t type, int32_t subtype, int32_t object, int32_t id)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", type, subtype, object, id);
    return text;
}

inline int32_t Code(const char* name)
{
    return hvl::CodeIndexOf(name);
}

// Every event the objects answer, traced by the one handler.
inline std::vector<DataFile::EventDesc> TracedEvents()
{
    const int32_t code = Code("hvl_Object_rt_event");
    std::vector<DataFile::EventDesc> events;
    for (auto [type, subtype] : std::vector<std::pair<uint32_t, int32_t>>{{EVENT_CREATE, 0},
                                                                          {EVENT_ALARM, 0},
                                                                          {EVENT_STEP, EVENT_STEP_BEGIN},
                                                                          {EVENT_STEP, EVENT_STEP_NORMAL},
                                                                          {EVENT_STEP, EVENT_STEP_END},
                                                                          {EVENT_OTHER, EVENT_OTHER_GAME_START},
                                                                          {EVENT_OTHER, EVENT_OTHER_GAME_END},
                                                                          {EVENT_OTHER, EVENT_OTHER_ROOM_START},
                                                                          {EVENT_OTHER, EVENT_OTHER_ROOM_END},
                                                                          {EVENT_CLEANUP, 0},
                                                                          {EVENT_PRECREATE, 0}})
        events.push_back({type, subtype, code});
    return events;
}

// Three rooms in the order (0, 1, 2): the first places A1 (with creation and
// pre-creation code) and P1 and has creation code; the second places A2 and
// has creation code; the third places A3.
inline DataFile::Image BuildGame(bool secondPersistent = false)
{
    using namespace DataFile;
    Writer w;
    Gen8Desc header;
    header.roomOrder = {ROOM_FIRST, ROOM_SECOND, ROOM_THIRD};
    AddGen8(w, header);
    ObjectDesc a;
    a.name = "rt_a";
    a.events = TracedEvents();
    ObjectDesc p = a;
    p.name = "rt_p";
    p.persistent = true;
    AddObjt(w, {a, p});
    RoomInstanceDesc a1{};
    a1.object = OBJ_A;
    a1.id = A1;
    a1.creationCode = Code("hvl_RoomCC_rt_instance_0");
    a1.preCreationCode = Code("hvl_RoomCC_rt_instance_0_PreCreate");
    RoomInstanceDesc p1{};
    p1.object = OBJ_P;
    p1.id = P1;
    RoomInstanceDesc a2{};
    a2.object = OBJ_A;
    a2.id = A2;
    RoomInstanceDesc a3{};
    a3.object = OBJ_A;
    a3.id = A3;
    RoomDesc first;
    first.name = "rm_first";
    first.instances = {a1, p1};
    first.creationCode = Code("hvl_RoomCC_rt_room");
    RoomDesc second;
    second.name = "rm_second";
    second.instances = {a2};
    second.creationCode = Code("hvl_RoomCC_rt_room");
    second.persistent = secondPersistent;
    RoomDesc third;
    third.name = "rm_third";
    third.instances = {a3};
    AddRoom(w, {first, second, third});
    AddHven(w, {Code("hvl_Script_rt_end_code")});
    return w.Build();
}

// Loads a game and prepares it as start-up does up to the first room.
class RoomGameTest : public LoaderTest
{
  protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        StartCompiledRuntime();
        g_trace.clear();
        g_actions.clear();
        g_endCodeRuns = 0;
    }
    void TearDown() override
    {
        g_actions.clear();
        Run_FreeGameState();
        g_Running = false;
        g_NewRoomRequest = -1;
        g_bSuppressErrors = g_bErrorPending = g_bErrorOccurred = false;
        g_CommandLineHeadless = false;
        Game_State().transitionKind = 0;
        LoaderTest::TearDown();
        g_pCompiledCode = nullptr;
        GC_CollectAll();
    }
    // Loads the game and takes the header's room order, as the game preparation does.
    void LoadGame(const DataFile::Image& image)
    {
        ASSERT_TRUE(Load(image)) << Error();
        g_NewRoomRequest = -1;
        RoomTransition_Install();
        Room_SetOrder(g_GameHeader.roomOrder.data(), static_cast<int32_t>(g_GameHeader.roomOrder.size()));
        g_Running = true;
    }
    void Start(bool secondPersistent = false)
    {
        LoadGame(BuildGame(secondPersistent));
        ASSERT_TRUE(Run_FirstRoom());
    }
    std::vector<std::string> TakeTrace()
    {
        std::vector<std::string> t;
        t.swap(g_trace);
        return t;
    }
};

// Shorthands for entries of the trace.
inline std::string E(int32_t type, int32_t subtype, int32_t object, int32_t id)
{
    return Entry(type, subtype, object, id);
}
inline std::string PreCreate(int32_t object, int32_t id) { return E(EVENT_PRECREATE, 0, object, id); }
inline std::string Create(int32_t object, int32_t id) { return E(EVENT_CREATE, 0, object, id); }
inline std::string Other(int32_t subtype, int32_t object, int32_t id) { return E(EVENT_OTHER, subtype, object, id); }
inline std::string CleanUp(int32_t object, int32_t id) { return E(EVENT_CLEANUP, 0, object, id); }
inline std::string RoomCode(int32_t room) { return "room cc " + std::to_string(room) + " -1,-2"; }

} // namespace roomtest
