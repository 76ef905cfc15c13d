/*
 * Binds the small script builtins for alarms, garbage collection and game speed, and pulls in the
 * registrations of several neighbouring modules. Function_Misc_Register runs those modules first
 * and then adds the F_ routines defined here. The collector's time budget is kept twice, in
 * s_collector for reading back and in the collector for use, so every change has to reach both.
 * The automatic flag has no copy here and is read from the collector itself.
 */
#include "builtins/misc_builtins.h"

#include <cmath>

#include "builtins/argpad.h"
#include "builtins/array_builtins.h"
#include "builtins/callback.h"
#include "builtins/clipboard.h"
#include "builtins/date.h"
#include "builtins/debug_builtins.h"
#include "builtins/extension_builtins.h"
#include "builtins/gif.h"
#include "builtins/variable_builtins.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "world/instance.h"
#include "core/object.h"
#include "core/script_call.h"
#include "core/value.h"
#include "platform/frame_pacer.h"

namespace {

// In microseconds. It is both the start value of the setting and what Collector_ResetSettings
// hands to the collector.
constexpr int64_t kDefaultTargetFrameTime = 100;
// Sizes the per-generation counts of gc_get_stats and bounds the generation numbers accepted
// there.
constexpr int32_t kGenerations = 5;

// Only the budget is held, because the collector is asked directly for its automatic flag.
struct CollectorSettings {
    int64_t targetFrameTime = kDefaultTargetFrameTime;
};
CollectorSettings s_collector;

// Self as an instance of a game object, or null (no self, or a struct).
CInstance* SelfInstance(CInstance* self)
{
    // Null is checked before the kind is read. The alarm builtins take a null answer as having no
    // alarms to work on, so a call from a struct raises no error.
    if (!self) return nullptr;
    return static_cast<VVObjectBase*>(self)->OBJECT_KIND == OBJKIND_INSTANCE ? self : nullptr;
}

// ---- alarms -----------------------------------------------------------------------------------

void F_AlarmGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t index = Arg_GetInt32(a.get(), 0);
    CInstance* inst = SelfInstance(self);
    // Without an instance the script gets -1.
    RValue_AssignReal(&result, inst ? inst->GetAlarm(index) : -1);
}

void F_AlarmSet(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const int32_t index = Arg_GetInt32(a.get(), 0);
    const int32_t value = Arg_GetInt32(a.get(), 1);
    if (CInstance* inst = SelfInstance(self)) inst->SetAlarm(index, value);
}

// ---- collector --------------------------------------------------------------------------------

void F_GcCollect(RValue&, CInstance*, CInstance*, int, RValue*) { GC_RequestCollect(); }

void F_GcEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    GC_SetAutomatic(Arg_GetBool(a.get(), 0));
}

void F_GcIsEnabled(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignReal(&result, GC_IsAutomatic() ? 1 : 0);
}

void F_GcTargetFrameTime(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int64_t us = Arg_GetInt64(a.get(), 0);
    // The clamped value is stored, so after a call with -5 both the collector and
    // gc_get_target_frame_time see 0.
    s_collector.targetFrameTime = us < 0 ? 0 : us;
    GC_SetTimeBudget(s_collector.targetFrameTime);
}

void F_GcGetTargetFrameTime(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignInt64(&result, s_collector.targetFrameTime);
}

void F_GcGetStats(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The old value in result is released before the new struct takes its place. From then on
    // stats is just a shortcut to the struct that result refers to.
    RValue_FreeIfRef(&result);
    RValue_NewStruct(&result);
    InitStructObject(result.obj);
    VVObjectBase* stats = result.obj;

    const int32_t last = GC_LastCollected();
    double touched = 0, freed = 0, time = 0;
    // The range test guards the generation lookup. Until a collection has completed, the three
    // figures stay 0, while generation_collected still reports last as it is.
    if (last >= 0 && last < kGenerations && GC_CollectionCompleted()) {
        const GCGenerationStats g = GC_GetGenerationStats(last);
        touched = g.touched;
        freed = g.freed;
        time = static_cast<double>(g.timeMicroseconds);
    }
    stats->AddReal("objects_touched", touched);
    stats->AddReal("objects_collected", freed);
    stats->AddReal("traversal_time", time);
    stats->AddReal("collection_time", static_cast<double>(GC_ThreadLastBatchTime()));
    stats->AddReal("gc_frame", GC_StepCounter());
    stats->AddReal("generation_collected", last);
    stats->AddReal("num_generations", kGenerations);

    int32_t live[kGenerations] = {};
    const ObjectTableEntry* entries = ObjectTable_Entries();
    const int32_t capacity = ObjectTable_Capacity();
    for (int32_t i = 0; i < capacity; ++i) {
        const VVObjectBase* o = ObjectTable_EntryObject(entries[i]);
        // Table entries without an object are skipped, and so is a generation of 5 or more, as
        // live has slots 0 to 4 only.
        if (o && o->generation < kGenerations) ++live[o->generation];
    }
    HeldValue counts;
    ArrayRecord* record = ArrayBuiltins_NewResult(*counts.get());
    // The length is set before the loop so that ItemAt(g) finds a slot for each of the five
    // counts.
    Array_SetLength(record, kGenerations);
    for (int32_t g = 0; g < kGenerations; ++g) RValue_InitReal(record->ItemAt(g), live[g]);
    stats->AddRValue("num_objects_in_generation", counts.get());
}

// ---- game speed -------------------------------------------------------------------------------

void F_GameGetSpeed(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t type = Arg_GetInt32(a.get(), 0);
    const double fps = FramePacer::GetTargetFPS();
    double speed = 0;
    // Type 0 answers frames per second, any other type microseconds per frame: 60 fps gives 60 or
    // about 16666.67. A target of 0 answers 0 instead of dividing by it.
    if (fps > 0) speed = type == 0 ? fps : 1000000.0 / fps;
    RValue_AssignReal(&result, speed);
}

void F_GameSetSpeed(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const double value = Arg_GetReal(a.get(), 0);
    const int32_t type = Arg_GetInt32(a.get(), 1);
    // NaN fails this comparison and is caught by the finite test further down.
    if (value < 0) {
        Runtime_ReportError("game_set_speed() - game time can't run backwards");
        return;
    }
    double rate;
    // Zero is handled before the type is looked at, which keeps it out of the division and accepts
    // it with any type. For type 1 the value is a frame length, so 20000 becomes 50 fps. An
    // unknown type leaves the speed unchanged.
    if (value == 0) rate = 0;
    else if (type == 0) rate = value;
    else if (type == 1) rate = 1000000.0 / value;
    else return;
    // NaN or an endless rate would make the pacer's frame length undefined.
    if (!std::isfinite(rate)) return;
    FramePacer::SetTargetFPS(rate);
}

} // namespace

bool Collector_AutomaticEnabled() { return GC_IsAutomatic(); }
int64_t Collector_TargetFrameTime() { return s_collector.targetFrameTime; }

void Collector_ResetSettings()
{
    // The stored budget and the collector's own must change together, otherwise
    // gc_get_target_frame_time would report a budget that is not in force.
    s_collector = CollectorSettings{};
    GC_SetAutomatic(true);
    GC_SetTimeBudget(kDefaultTargetFrameTime);
}

void Function_Misc_Register()
{
    Var_RegisterBuiltins();
    Date_RegisterBuiltins();
    GifBuiltins_Register();
    DebugBuiltins_Register();
    ExtensionBuiltins_Register();
    Clipboard_RegisterBuiltins();

    // The last argument is the registered argument count of the builtin.
    Code_Function_Add("gc_collect", F_GcCollect, 0);
    Code_Function_Add("gc_is_enabled", F_GcIsEnabled, 0);
    Code_Function_Add("gc_get_stats", F_GcGetStats, 0);
    Code_Function_Add("debug_get_callstack", F_DebugGetCallstack, 0);
    Code_Function_Add("alarm_get", F_AlarmGet, 1);
    Code_Function_Add("gc_enable", F_GcEnable, 1);
    Code_Function_Add("gc_target_frame_time", F_GcTargetFrameTime, 1);
    Code_Function_Add("gc_get_target_frame_time", F_GcGetTargetFrameTime, 1);
    Code_Function_Add("alarm_set", F_AlarmSet, 2);
    Code_Function_Add("game_set_speed", F_GameSetSpeed, 2);
    Code_Function_Add("game_get_speed", F_GameGetSpeed, 2);
}
