/*
 * Gives scripts access to time sources: each handler reads its script arguments, passes plain ids
 * and values to the TimeSource_ operations and turns the answer into a script value. Create and
 * reconfigure share ReadConfiguration, while the one-argument state changes and getters are
 * stamped out from two templates. No state is kept here; whether an id exists is decided by the
 * operation that receives it. The tempo conversions stand apart and only compute.
 * Function_Time_Init makes the handlers known by name, and has to run before a script can call
 * them.
 */
#include "runner/time_source_builtins.h"

#include <cmath>
#include <limits>

#include "builtins/argpad.h"
#include "builtins/array_builtins.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "platform/console.h"
#include "runner/time_source.h"

namespace {

// Yields only the id; whether a source with that id exists is left to the operation called next.
int32_t SourceArg(const RValue* args, int index) { return Arg_GetRefIndex(args, index, REFKIND_TIME_SOURCE); }

// Whatever the result held is released first, because the tag initialiser writes over the value.
void SetHandle(RValue& result, int32_t id)
{
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, REFKIND_TIME_SOURCE, id);
}

// The configuration arguments shared by create and reconfigure (4 to 7).
struct Configuration {
    double period;
    int32_t units;
    // Both pointers are borrowed from the builtin's arguments, so a Configuration is good only
    // until that builtin returns.
    const RValue* callback;
    const RValue* args = nullptr;
    int32_t argc = 0; // -1: arguments given in something that is not an array
    int64_t repetitions = 1;
    int32_t expiryType = kTimeSourceExpiryAfter;
};

// Needs at least four arguments, since slots 1 to 3 are read unconditionally; both callers check
// the count first. Slot 0 is the parent for create and the source itself for reconfigure, so it is
// left to them.
Configuration ReadConfiguration(int argc, RValue* args)
{
    Configuration c;
    c.period = Arg_GetReal(args, 1);
    c.units = Arg_GetInt32(args, 2);
    c.callback = &args[3];
    if (argc >= 5) {
        const RValue* a = &args[4];
        // An empty array is usable and gives a count of 0, [5, 6] gives 2, and a string gives -1.
        // A record that claims a length but has no items counts as unusable too, as its items
        // would be read through null.
        const bool usable = RValue_Kind(a) == RV_ARRAY && a->arr && !(a->arr->items == nullptr && a->arr->length > 0);
        if (usable) {
            c.args = a->arr->items;
            c.argc = a->arr->length;
        } else {
            c.argc = -1;
        }
    }
    // Left out, the last two settings keep the defaults of the struct: one repetition, and expiry
    // after the period.
    if (argc >= 6) c.repetitions = Arg_GetInt64(args, 5);
    if (argc >= 7) c.expiryType = Arg_GetInt32(args, 6);
    return c;
}

void F_TimeSourceCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The name is registered with -1 as its argument count, so the range is enforced here, before
    // any slot is read.
    if (argc < 4 || argc > 7) {
        // The answer is stored before the report, because an error report need not return.
        RValue_AssignReal(&result, -1);
        Runtime_ReportError("time_source_create: 4-7 arguments are required");
        return;
    }
    const int32_t parent = SourceArg(args, 0);
    const Configuration c = ReadConfiguration(argc, args);
    SetHandle(result, TimeSource_Create(parent, c.period, c.units, *c.callback, c.args, c.argc, c.repetitions,
                                        c.expiryType));
}

// Keeps the source's id, so handles that scripts already hold go on naming it. The result is left
// untouched.
void F_TimeSourceReconfigure(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 4 || argc > 7) {
        Runtime_ReportError("time_source_reconfigure: 4-7 arguments are required");
        return;
    }
    const int32_t id = SourceArg(args, 0);
    const Configuration c = ReadConfiguration(argc, args);
    TimeSource_Reconfigure(id, c.period, c.units, *c.callback, c.args, c.argc, c.repetitions, c.expiryType);
}

void F_TimeSourceDestroy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t id = SourceArg(a.get(), 0);
    // Read from the original arguments, and only when a second one was passed; without it the flag
    // is false.
    const bool tree = argc >= 2 && Arg_GetBool(args, 1);
    TimeSource_Destroy(id, tree);
}

// The operation is a template argument, so each registered name gets its own handler with the
// plain builtin signature.
template <void (*Op)(int32_t)>
void F_StateChange(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    Op(SourceArg(a.get(), 0));
}

// Getters answer undefined wherever the operation answers -1.
template <typename T, T (*Get)(int32_t)>
void F_Getter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const T v = Get(SourceArg(a.get(), 0));
    // Returning without a write leaves the result as the caller prepared it. The test is on the
    // value alone, so an operation using this wrapper must not use -1 for a real answer.
    if (v == T(-1)) return;
    RValue_AssignReal(&result, static_cast<double>(v));
}

void F_TimeSourceGetChildren(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t id = SourceArg(a.get(), 0);
    // The lookup is done here because the children are read straight from the source; an unknown
    // id prints to the debug console and leaves the result unwritten.
    CTimeSource* s = TimeSource_Find(id);
    if (!s) {
        g_DebugConsole.Output("Error: Index %d does not correspond to an existing time source\n", id);
        return;
    }
    ArrayRecord* ids = ArrayBuiltins_NewResult(result);
    // The length is set first so that the items written below exist. They receive plain numbers,
    // not tagged references, in the order the source holds its children.
    Array_SetLength(ids, s->ChildCount());
    for (int32_t i = 0; i < s->ChildCount(); ++i) RValue_InitReal(&ids->items[i], s->ChildAt(i)->Id());
}

void F_TimeSourceExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const RValue* v = &a.get()[0];
    bool exists = false;
    // Only kinds that can carry an id are looked up; a string, an array or undefined answers false
    // without being converted.
    switch (RValue_Kind(v)) {
    case RV_REF:
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
        // Lenient: a reference of another kind answers false, not an error.
        exists = TimeSource_Exists(Arg_GetRefIndex(a.get(), 0, REFKIND_TIME_SOURCE, true));
        break;
    default:
        break;
    }
    RValue_AssignBool(&result, exists);
}

// 60 / x, or +infinity when x is not above 0.
double SixtyOver(double x) { return x > 0 ? 60.0 / x : std::numeric_limits<double>::infinity(); }

// Both conversions use the same formula because 60 / x is its own inverse: 0.5 seconds gives 120
// beats per minute, and 120 gives 0.5 seconds back.
void F_TimeSecondsToBpm(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignReal(&result, SixtyOver(Arg_GetReal(a.get(), 0)));
}

void F_TimeBpmToSeconds(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignReal(&result, SixtyOver(Arg_GetReal(a.get(), 0)));
}

void F_CallLater(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    const double period = Arg_GetReal(a.get(), 0);
    const int32_t units = Arg_GetInt32(a.get(), 1);
    // The fourth argument is optional and lies beyond the three padded slots, so it is read from
    // the original list after a count check.
    const bool loop = argc >= 4 && Arg_GetBool(args, 3);
    const int32_t id = TimeSource_CallLater(period, units, a.get()[2], loop);
    // A refused call answers the plain number -1, so a script can compare it directly; a success
    // answers a tagged reference.
    if (id < 0) RValue_AssignReal(&result, -1);
    else SetHandle(result, id);
}

void F_CallCancel(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    TimeSource_CallCancel(SourceArg(a.get(), 0));
}

} // namespace

void Function_Time_Init()
{
    // A count of -1 marks the handlers that take a varying number of arguments and look at argc
    // themselves.
    Code_Function_Add("time_source_create", F_TimeSourceCreate, -1);
    Code_Function_Add("time_source_destroy", F_TimeSourceDestroy, -1);
    Code_Function_Add("time_source_start", F_StateChange<TimeSource_Start>, 1);
    Code_Function_Add("time_source_stop", F_StateChange<TimeSource_Stop>, 1);
    Code_Function_Add("time_source_pause", F_StateChange<TimeSource_Pause>, 1);
    Code_Function_Add("time_source_resume", F_StateChange<TimeSource_Resume>, 1);
    Code_Function_Add("time_source_reset", F_StateChange<TimeSource_Reset>, 1);
    Code_Function_Add("time_source_reconfigure", F_TimeSourceReconfigure, -1);
    Code_Function_Add("time_source_get_period", F_Getter<double, TimeSource_GetPeriod>, 1);
    Code_Function_Add("time_source_get_reps_completed", F_Getter<int64_t, TimeSource_GetRepsCompleted>, 1);
    Code_Function_Add("time_source_get_reps_remaining", F_Getter<int64_t, TimeSource_GetRepsRemaining>, 1);
    Code_Function_Add("time_source_get_units", F_Getter<int32_t, TimeSource_GetUnits>, 1);
    Code_Function_Add("time_source_get_time_remaining", F_Getter<double, TimeSource_GetTimeRemaining>, 1);
    Code_Function_Add("time_source_get_state", F_Getter<int32_t, TimeSource_GetState>, 1);
    Code_Function_Add("time_source_get_parent", F_Getter<int32_t, TimeSource_GetParent>, 1);
    Code_Function_Add("time_source_get_children", F_TimeSourceGetChildren, 1);
    Code_Function_Add("time_source_exists", F_TimeSourceExists, 1);
    Code_Function_Add("time_seconds_to_bpm", F_TimeSecondsToBpm, 1);
    Code_Function_Add("time_bpm_to_seconds", F_TimeBpmToSeconds, 1);
    Code_Function_Add("call_later", F_CallLater, -1);
    Code_Function_Add("call_cancel", F_CallCancel, 1);
}
