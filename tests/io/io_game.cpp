// The input test game's handlers and its run (see io_game.h).
#include "io_game.h"

#include <cstdlib>
#include <cstring>

#include "builtins/call_by_name.h"
#include "core/builtin_variable.h"
#include "core/compiled.h"
#include "core/event_context.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/rooms.h"
#include "platform/backend.h"
#include "runner/event.h"
#include "world/instance.h"
#include "world/sprites.h"
#include "world/sprite_fixture.h"

namespace iotest {

// The one text form of an event, such as "5,65,id". io_event uses it both as the trace line and as
// the key into g_actions, so tests must build their keys with the same order and commas.
std::string Entry(int32_t type, int32_t subtype, int32_t id)
{
    return std::to_string(type) + "," + std::to_string(subtype) + "," + std::to_string(id);
}

// One handler serves every event of all three objects and tells them apart by the current event
// type and subtype. Create only sets the instance up and returns before the trace, so tests see no
// entry for it.
HVL_FUNCTION(io_event)
{
    HVL_FRAME("io_event", 0);
    if (g_CurrentEventType == EVENT_CREATE) {
        // Several instances run Create, and the first one that finds the sprite missing defines
        // it. Its 32 by 32 pixels are the area in which the pointer can hit the mouse and gesture
        // instances; the keys object gets no sprite.
        if (!Sprite_Exists(kSprite)) TestSprite_Define(kSprite, 32, 32, 0, 0, 1);
        if (self->objectIndex != OBJ_KEYS) self->SetSpriteIndex(kSprite);
        return result;
    }
    const std::string entry = Entry(g_CurrentEventType, g_CurrentEventSubtype, self->id);
    // The entry is stored before its action runs, so the action already finds its own event at the
    // end of the trace.
    g_trace.push_back(entry);
    auto found = g_actions.find(entry);
    if (found != g_actions.end()) {
        // The action is copied out of the map first. It may replace or erase its own entry in
        // g_actions, which would otherwise destroy the function while it runs.
        auto action = found->second;
        action(self);
    }
    return result;
}
HVL_REGISTER(io_event, "hvl_Object_io_event");

DataFile::Image BuildInputGame(int32_t rooms)
{
    using namespace DataFile;
    const int32_t code = hvl::CodeIndexOf("hvl_Object_io_event");
    // Puts Create in front of each object's list, since the handler sets the sprite there, and
    // binds each listed event to the same code index. An event that is not listed has no handler
    // and never shows in the trace.
    auto events = [code](std::vector<std::pair<uint32_t, int32_t>> keys) {
        std::vector<EventDesc> out{{EVENT_CREATE, 0, code}};
        for (auto [type, subtype] : keys) out.push_back({type, subtype, code});
        return out;
    };
    Writer w;
    Gen8Desc header;
    for (int32_t i = 0; i < rooms; ++i) header.roomOrder.push_back(i);
    header.windowWidth = kWindowWidth;
    header.windowHeight = kWindowHeight;
    header.infoFlags = 2 | (1u << 5); // the cursor is shown
    AddGen8(w, header);
    ObjectDesc keys;
    keys.name = "io_keys";
    keys.events = events({{EVENT_KEYBOARD, 65}, {EVENT_KEYBOARD, 13}, {EVENT_KEYBOARD, 0}, {EVENT_KEYBOARD, 1},
                          {EVENT_KEYPRESS, 65}, {EVENT_KEYPRESS, 13}, {EVENT_KEYPRESS, 0}, {EVENT_KEYPRESS, 1},
                          {EVENT_KEYRELEASE, 65}, {EVENT_KEYRELEASE, 13}, {EVENT_KEYRELEASE, 0},
                          {EVENT_KEYRELEASE, 1}});
    ObjectDesc mouse;
    mouse.name = "io_mouse";
    mouse.events = events({{EVENT_MOUSE, 0}, {EVENT_MOUSE, 3}, {EVENT_MOUSE, 4}, {EVENT_MOUSE, 7},
                           {EVENT_MOUSE, 10}, {EVENT_MOUSE, 11}, {EVENT_MOUSE, 50}, {EVENT_MOUSE, 53},
                           {EVENT_MOUSE, 56}, {EVENT_MOUSE, 60}, {EVENT_MOUSE, 61},
                           // the legacy joysticks: 1 left, down and button 1; 2 button 3
                           {EVENT_MOUSE, 16}, {EVENT_MOUSE, 19}, {EVENT_MOUSE, 21}, {EVENT_MOUSE, 38}});
    ObjectDesc gesture;
    gesture.name = "io_gesture";
    gesture.events = events({{EVENT_GESTURE, 0}, {EVENT_GESTURE, 1}, {EVENT_GESTURE, 2}, {EVENT_GESTURE, 3},
                             {EVENT_GESTURE, 4}, {EVENT_GESTURE, 6}, {EVENT_GESTURE, 7}, {EVENT_GESTURE, 8},
                             {EVENT_GESTURE, 9}, {EVENT_GESTURE, 64}, {EVENT_GESTURE, 74}, {EVENT_GESTURE, 75},
                             {EVENT_GESTURE, 76}});
    // The order matters: instances name their object by index, so keys, mouse and gesture must
    // stand where OBJ_KEYS, OBJ_MOUSE and OBJ_GESTURE expect them.
    AddObjt(w, {keys, mouse, gesture});
    RoomDesc room;
    room.name = "rm_input";
    room.width = kWindowWidth;
    room.height = kWindowHeight;
    RoomInstanceDesc k1{};
    k1.object = OBJ_KEYS;
    k1.id = K1;
    RoomInstanceDesc m1{};
    m1.object = OBJ_MOUSE;
    m1.id = M1;
    RoomInstanceDesc m2{};
    m2.object = OBJ_MOUSE;
    m2.id = M2;
    // M2 stands away from the others, so a pointer at 12, 12 is over M1 and G1 but not over M2.
    m2.x = 200;
    m2.y = 150;
    RoomInstanceDesc g1{};
    g1.object = OBJ_GESTURE;
    g1.id = G1;
    room.instances = {k1, m1, m2, g1};
    std::vector<std::optional<RoomDesc>> all{room};
    // Starts at 1 because the input room is already in the list. With rooms = 3 the game has
    // rm_input, rm_more_1 and rm_more_2, matching the room order 0, 1, 2 above.
    for (int32_t i = 1; i < rooms; ++i) {
        RoomDesc empty;
        empty.name = "rm_more_" + std::to_string(i);
        all.push_back(empty);
    }
    AddRoom(w, all);
    return w.Build();
}

std::vector<std::string> TraceOf(int32_t type)
{
    std::vector<std::string> out;
    // The comma belongs to the prefix: without it, type 1 would also match entries of type 10 or
    // 13.
    const std::string prefix = std::to_string(type) + ",";
    for (const std::string& e : g_trace)
        if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
}

GameRun::GameRun()
{
    // The trace and the actions are shared by all runs of the process. A test must therefore copy
    // an earlier trace before it makes a new GameRun, and add its actions after making it.
    g_trace.clear();
    g_actions.clear();
    // The save area of the run lies in its own folder.
    setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
}

GameRun::~GameRun()
{
    // The game stops first, because its handlers look into g_actions as long as events run. The
    // trace is left alone and can still be read after the run.
    Stop();
    g_actions.clear();
    unsetenv("XDG_DATA_HOME");
}

bool GameRun::Start(const std::string& extraArguments, int32_t rooms)
{
    if (!BuildInputGame(rooms).Save(dir / "game.win")) return false;
    // Set before the start is tried, so that Stop also shuts the harness down after a start that
    // failed halfway. If the game file could not be written, nothing was started and the flag
    // stays false.
    started = true;
    return Harness_Start((dir / "game.win").c_str(), extraArguments.c_str());
}

void GameRun::Stop()
{
    // Makes Stop repeatable: a test may call it itself, and the destructor calls it again.
    if (!started) return;
    Harness_Stop();
    started = false;
}

DisplayGameRun::~DisplayGameRun()
{
    if (started) Harness_Stop();
}

// Returns an empty text when the game runs in its window, otherwise the reason it does not. What
// the machine lacks is only returned; a game that cannot be written or started is also reported as
// a test failure.
std::string DisplayGameRun::Start()
{
    if (test_support::UnderAddressSanitizer())
        return "not under the address sanitizer: the system's display libraries keep memory to the end";
    if (!xvfb.Start()) return "no Xvfb of the test's own";
    if (!BuildInputGame().Save(dir / "game.win")) {
        ADD_FAILURE() << "the game was not written";
        return "the game was not written";
    }
    started = true;
    const bool running = Harness_StartOnDisplay((dir / "game.win").c_str());
    // Checked before the start's result: without an SDL2 backend the test has no window to work
    // with, and that must not count as a failure of the game.
    if (std::strcmp(Platform_Backend().Name(), "sdl2") != 0) return "no SDL2 window";
    if (!running) {
        ADD_FAILURE() << "the game did not start in its window: " << console.Text();
        return "the game did not start";
    }
    return "";
}

namespace {

callbyname::Outcome Invoke(const char* name, std::vector<callbyname::Value> args)
{
    callbyname::Outcome out;
    RValue result{};
    RValue_InitUndefined(&result);
    if (!callbyname::CallInto(name, args, result, &out.raised, &out.error)) return out;
    out.kind = RValue_Kind(&result);
    // Text and number are taken before the result is released below. Any other kind leaves both as
    // they were, and the caller sees only the kind.
    if (out.kind == RV_STRING) out.text = RValue_GetText(&result);
    else if (out.kind == RV_NUMBER || out.kind == RV_INT32 || out.kind == RV_INT64 || out.kind == RV_BOOL)
        out.num = RValue_AsReal(&result);
    RValue_FreeIfRef(&result);
    EXPECT_FALSE(out.raised) << name << ": " << out.error;
    return out;
}

std::vector<callbyname::Value> Numbers(std::initializer_list<double> args)
{
    std::vector<callbyname::Value> v;
    for (double d : args) v.push_back(callbyname::Num(d));
    return v;
}

} // namespace

double Call(const char* name, std::initializer_list<double> args) { return Invoke(name, Numbers(args)).num; }
std::string CallText(const char* name, std::initializer_list<double> args) { return Invoke(name, Numbers(args)).text; }
double CallWithText(const char* name, const char* text) { return Invoke(name, {callbyname::Str(text)}).num; }

double MapNumber(int32_t map, const char* key)
{
    return Invoke("ds_map_find_value", {callbyname::Num(map), callbyname::Str(key)}).num;
}

double Variable(const char* name)
{
    RValue out{};
    RValue_InitUndefined(&out);
    Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find(name), 0, &out);
    // A text variable gives -1 here instead of being read as a number; VariableText does the
    // reverse and gives an empty text for anything but a string.
    const double d = RValue_Kind(&out) == RV_STRING ? -1 : RValue_AsReal(&out);
    RValue_FreeIfRef(&out);
    return d;
}

std::string VariableText(const char* name)
{
    RValue out{};
    RValue_InitUndefined(&out);
    Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find(name), 0, &out);
    // The std::string makes its own copy, which has to happen before the value is released on the
    // next line.
    std::string text = RValue_Kind(&out) == RV_STRING ? RValue_GetText(&out) : "";
    RValue_FreeIfRef(&out);
    return text;
}

} // namespace iotest
