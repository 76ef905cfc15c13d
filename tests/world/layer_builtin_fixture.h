// Shared set-up of the layer builtin tests: a current room with named layers
// (depths 0, 100 and 200), a tile set of 16 x 16 tiles and 100 tiles, the
// builtins registered, the debug console captured, and a call-by-name helper
// whose arguments are numbers, texts or tagged references.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/support.h"
#include "platform/console.h"
#include "world/background.h"
#include "world/camera.h"
#include "world/layer.h"
#include "world/layer_builtins.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"
#include "support/builtin_routine.h"

namespace layertest
{

// A tagged reference argument.
struct Ref {
    // The tag is one of the REFKIND_ values and says what the index refers to, so a test can pass
    // an index that exists under the wrong kind and expect a type error.
    uint32_t tag;
    int32_t index;
};
using Arg = std::variant<double, std::string, Ref>;

// Text is appended here by the console callback. Call empties it before each builtin runs, so
// output from set-up or from direct calls does not leak into an Outcome.
inline std::string g_console;
inline void CaptureConsole(const char* text) { g_console += text; }

// A builtin's result and what it reported.
struct Outcome {
    // The Outcome owns this value and releases it in its destructor. A pointer read out of it,
    // such as a string's text or an array item, must not be used after the Outcome is gone.
    RValue value{};
    std::string error;
    std::string console;
    Outcome() { RValue_InitUndefined(&value); }
    // A copy would hold the same reference as the original, and both destructors would release it.
    Outcome(const Outcome&) = delete;
    Outcome(Outcome&& o) noexcept : error(std::move(o.error)), console(std::move(o.console))
    {
        // The value is taken over as it stands and the source is set to undefined, so that only
        // one of the two destructors releases the reference.
        value = o.value;
        RValue_InitUndefined(&o.value);
    }
    ~Outcome() { RValue_FreeIfRef(&value); }
    double Number() const { return RValue_AsReal(&value); }
    uint32_t Kind() const { return RValue_Kind(&value); }
    // INT32_MIN marks a result that is no reference at all, which keeps it apart from a reference
    // whose index is -1, the answer layer_get_id gives for an unknown name.
    int32_t RefIndex() const { return RValue_Kind(&value) == RV_REF ? RValue_RefIndex(&value) : INT32_MIN; }
};

// Runs a builtin as a script call would: the name becomes an id, the arguments become RValues, and
// the result, the error text and the console output come back together.
inline Outcome Call(const char* name, const std::vector<Arg>& args)
{
    Outcome o;
    int id = -1;
    if (!Code_FunctionIdByName(name, &id)) {
        ADD_FAILURE() << "no builtin " << name;
        return o;
    }
    // The vector gets its full size here and must not grow afterwards, because ptrs holds
    // addresses of its items.
    std::vector<RValue> values(args.size());
    std::vector<RValue*> ptrs;
    for (size_t i = 0; i < args.size(); ++i) {
        values[i].flags = 0;
        if (auto* d = std::get_if<double>(&args[i])) RValue_InitReal(&values[i], *d);
        else if (auto* s = std::get_if<std::string>(&args[i])) RValue_InitString(&values[i], s->c_str());
        else {
            const Ref r = std::get<Ref>(args[i]);
            RValue_InitRefTag(&values[i], r.tag, r.index);
        }
        ptrs.push_back(&values[i]);
    }
    // Cleared after the arguments are built and right before the call, so the captured text
    // belongs to this call alone.
    g_console.clear();
    try {
        VM_CallBuiltin(nullptr, nullptr, o.value, static_cast<int>(ptrs.size()), id, ptrs.data());
    } catch (const VVHVLException& e) {
        o.error = e.Message();
    }
    o.console = g_console;
    // This comes after the catch so that string arguments are released whether or not the builtin
    // raised an error.
    for (RValue& v : values) RValue_FreeIfRef(&v);
    return o;
}

// The registered argument count of a builtin, -9 when it is not registered.
inline int RegisteredArgc(const char* builtin)
{
    int id = -1;
    if (!Code_FunctionIdByName(builtin, &id)) return -9;
    const char* name;
    BuiltinRoutine routine;
    int argc = -2;
    Code_Function_GetEntry(id, &name, &routine, &argc);
    return argc;
}

// Each test starts with a fresh room that is both live and current, and TearDown puts the globals
// back so that the next test does not inherit them.
class LayerBuiltinTest : public coretest::InstanceFixture
{
  protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        ObjectInfo_Define(0, -1, "obj_a");
        testsupport::RegisterOnce("layer_get_id", &Layers_RegisterBuiltins);
        testsupport::RegisterOnce("layer_text_get_id", &Layers_RegisterTextBuiltins);
        Layers_InitPools();
        room = new CRoom();
        Room_ReserveLive(1);
        Room_SetLive(0, room);
        Room_SetCurrent(room);
        g_CurrentRoomIndex = 0;
        g_LayerTargetRoom = -1;
        // The names are capitalised while most tests ask for them in lower case, so those lookups
        // also rely on case being ignored.
        ground = CLayerManager::AddLayer(room, 0, "Ground");
        middle = CLayerManager::AddLayer(room, 100, "Middle");
        top = CLayerManager::AddLayer(room, 200, "Top");
        auto* set = new CBackground();
        set->tileWidth = set->tileHeight = 16;
        set->tileCount = 100;
        Background_Resize(2);
        Background_Set(0, set, "ts_test");
        g_ConsoleSettings.outputCallback = CaptureConsole;
        // The old setting is kept because the flag is global and has to be restored in TearDown.
        savedStdoutOff = g_ConsoleSettings.stdoutOff;
        g_ConsoleSettings.stdoutOff = true;
    }
    void TearDown() override
    {
        g_ConsoleSettings.outputCallback = nullptr;
        g_ConsoleSettings.stdoutOff = savedStdoutOff;
        g_LayerTargetRoom = -1;
        g_TileGlobalMask = TILE_DEFAULT_MASK;
        // The current room is cleared before the rooms are freed, so that the global does not keep
        // pointing at a freed room.
        Room_SetCurrent(nullptr);
        Room_FreeAll();
        Background_FreeAll();
        CCameraManager::FreeAll();
        DepthChange_Clear();
        g_CurrentRoomIndex = -1;
        InstanceFixture::TearDown();
    }

    bool savedStdoutOff = false;
    CRoom* room = nullptr;
    CLayer *ground = nullptr, *middle = nullptr, *top = nullptr;
};

} // namespace layertest
