// The input library's test game and its run (see zedir_game.h).
#include "zedir_game.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/gc.h"
#include "core/script_table.h"
#include "datafile/code.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/rooms.h"
#include "platform/messages.h"
#include "runner/event.h"
#include "zedir/zedir.h"

HVL_DECLARE_SCRIPT(__input_global);

// zedir_probe Step: for each probed verb, record input_check, input_check_pressed and input_check_released.
HVL_EVENT(zedir_probe, Step, 0)
{
    zedirtest::Frame frame;
    frame.clock = hvl::Num(hvl::GetOn(hvl::Call(hvl_Script___input_global, self, other), HVL_VAR("__frame")));
    for (const std::string& verb : zedirtest::g_probed) {
        const hvl::Value name = hvl::String(verb.c_str());
        std::string flags = "---";
        if (hvl::Truthy(hvl::Call(hvl_Script_input_check, self, other, name))) flags[0] = 'H';
        if (hvl::Truthy(hvl::Call(hvl_Script_input_check_pressed, self, other, name))) flags[1] = 'P';
        if (hvl::Truthy(hvl::Call(hvl_Script_input_check_released, self, other, name))) flags[2] = 'R';
        frame.verbs[verb] = flags;
    }
    zedirtest::g_frames.push_back(frame);
    if (auto action = std::move(zedirtest::g_probeAction)) {
        zedirtest::g_probeAction = nullptr;
        action(self);
    }
    return result;
}

namespace zedirtest
{

DataFile::Image BuildGame(bool controllerPlaced)
{
    using namespace DataFile;
    auto code = [](const char* name) { return hvl::CodeIndexOf(name); };
    Writer w;
    Gen8Desc header;
    header.roomOrder = {0};
    header.windowWidth = 320;
    header.windowHeight = 240;
    AddGen8(w, header);
    // Every script of the binary, and every global-initialisation unit.
    AddCompiledCode(
        w, hvl::Descriptor()->functionCount, [](int32_t i) { return hvl::Descriptor()->functions[i].name; },
        hvl::IsConstructor);
    ObjectDesc controller;
    controller.name = "input_controller_object";
    controller.persistent = true;
    controller.events = {{EVENT_CREATE, 0, code("hvl_Object_input_controller_object_Create_0")},
                         {EVENT_STEP, EVENT_STEP_BEGIN, code("hvl_Object_input_controller_object_Step_1")},
                         {EVENT_OTHER, 3, code("hvl_Object_input_controller_object_Other_3")}};
    ObjectDesc probe;
    probe.name = "zedir_probe";
    probe.events = {{EVENT_STEP, EVENT_STEP_NORMAL, code("hvl_Object_zedir_probe_Step_0")}};
    AddObjt(w, {controller, probe});
    RoomDesc room;
    room.name = "rm_zedir";
    room.width = 320;
    room.height = 240;
    RoomInstanceDesc p{};
    p.object = OBJ_PROBE;
    p.id = kProbe;
    room.instances = {p};
    if (controllerPlaced) {
        RoomInstanceDesc c{};
        c.object = OBJ_CONTROLLER;
        c.id = kProbe + 1;
        room.instances.push_back(c);
    }
    AddRoom(w, {room});
    return w.Build();
}

CInstance* GlobalSelf()
{
    return reinterpret_cast<CInstance*>(GC_GlobalObject());
}

hvl::Value Global()
{
    return hvl::Call(hvl_Script___input_global, GlobalSelf(), GlobalSelf());
}

hvl::Value Member(const char* name)
{
    RValue* cell = Global().obj->FindMemberByName(name);
    return cell ? hvl::Value(*cell) : hvl::Value();
}

GameRun::GameRun()
{
    g_frames.clear();
    g_probeAction = nullptr;
    setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
}

GameRun::~GameRun()
{
    Stop();
    unsetenv("XDG_DATA_HOME");
}

bool GameRun::Start(bool controllerPlaced)
{
    if (!BuildGame(controllerPlaced).Save(dir / "zedir.win")) return false;
    started = true;
    return Harness_Start((dir / "zedir.win").c_str());
}

void GameRun::Stop()
{
    if (!started) return;
    Harness_Stop();
    started = false;
}

hvl::Value Builtin(const char* name, std::initializer_list<double> args)
{
    auto* global = reinterpret_cast<CInstance*>(GC_GlobalObject());
    std::vector<hvl::Value> values(args.begin(), args.end());
    std::vector<RValue*> argv;
    for (hvl::Value& v : values)
        argv.push_back(&v);
    return hvl::CallBuiltinNamedV(global, global, name, static_cast<int>(argv.size()), argv.data());
}

int32_t Controllers()
{
    return hvl::Int(Builtin("instance_number", {OBJ_CONTROLLER}));
}

void GameRun::Key(uint32_t vk, bool down)
{
    Backend().Inject(Message_Key(down, vk, false, false));
}

void GameRun::Button(int button, bool down)
{
    Backend().Inject(Message_MouseButton(down, button, 10, 10));
}

} // namespace zedirtest
