/*
 * Lets scripts start events themselves. Most of these builtins read their arguments, make sure
 * self is an instance and call the dispatcher, which restores the current event afterwards; the
 * asynchronous one ignores self and hands over a map. Those that use PerformEventSafe have script
 * exceptions reported there, while the PerformEvent ones let them pass to the calling script.
 */
#include "runner/event_builtins.h"

#include "builtins/argpad.h"
#include "builtins/ds_registry.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/event_context.h"
#include "world/instance.h"
#include "core/object.h"
#include "core/value.h"
#include "runner/async_events.h"
#include "runner/event_dispatch.h"

namespace {

// Must stay equal to EVENT_OTHER and EVENT_OTHER_USER0 in runner/event.h.
constexpr int32_t kEventOther = 7;
constexpr int32_t kFirstUserEvent = 10;

CInstance* SelfInstance(CInstance* self)
{
    if (!self) return nullptr;
    return static_cast<VVObjectBase*>(self)->OBJECT_KIND == OBJKIND_INSTANCE ? self : nullptr;
}

// The instance an event builtin dispatches on: a struct as self reports, as
// the dispatch does; no self at all runs nothing.
CInstance* DispatchSelf(CInstance* self)
{
    CInstance* inst = SelfInstance(self);
    if (self && !inst) Runtime_ReportError("Attempt to dispatch event on non-instance object");
    return inst;
}

void F_EventInherited(RValue&, CInstance* self, CInstance* other, int, RValue*)
{
    // Starts from the object that owns the running handler, not from self's object. If A inherits
    // from B and B from C, a handler of B running on an A instance goes on to C; starting from A
    // would run B's handler again without end.
    const ObjectInfo* running = ObjectInfo_Find(g_CurrentObjectIndex);
    CInstance* inst = SelfInstance(self);
    if (!running || !inst) {
        Runtime_ReportError("Attempt to dispatch event on non-instance object");
        return;
    }
    // An object without a parent has nothing to inherit, which is no error.
    if (running->parentIndex >= 0)
        PerformEvent(inst, other, running->parentIndex, g_CurrentEventType, g_CurrentEventSubtype);
}

void F_EventPerform(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const int32_t type = Arg_GetInt32(a.get(), 0);
    const int32_t number = Arg_GetInt32(a.get(), 1);
    if (CInstance* inst = DispatchSelf(self)) PerformEventSafe(inst, other, type, number);
}

void F_EventPerformObject(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    const int32_t object = Arg_GetInt32(a.get(), 0);
    const int32_t type = Arg_GetInt32(a.get(), 1);
    const int32_t number = Arg_GetInt32(a.get(), 2);
    // The handler comes from the named object's table, yet it runs on self, whose own object may
    // be another.
    if (CInstance* inst = DispatchSelf(self)) PerformEvent(inst, other, object, type, number);
}

void F_EventUser(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // Added in 64 bits, so an argument near INT32_MAX is dropped and does not wrap. Argument 2
    // gives subtype 12.
    const int64_t number = int64_t{kFirstUserEvent} + Arg_GetInt32(a.get(), 0);
    if (number > INT32_MAX) return;
    if (CInstance* inst = DispatchSelf(self)) PerformEventSafe(inst, other, kEventOther, static_cast<int32_t>(number));
}

void F_EventPerformAsync(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const int32_t type = Arg_GetInt32(a.get(), 0);
    // Scripts pass the type first and the map second; the call below takes them the other way
    // round.
    const int32_t map = Arg_GetRefIndex(a.get(), 1, DS_TAG_MAP);
    CreateAsyncEventContext(map, type);
}

} // namespace

void EventBuiltins_Register()
{
    Code_Function_Add("event_inherited", F_EventInherited, 0);
    Code_Function_Add("event_user", F_EventUser, 1);
    Code_Function_Add("event_perform", F_EventPerform, 2);
    Code_Function_Add("event_perform_async", F_EventPerformAsync, 2);
    Code_Function_Add("event_perform_object", F_EventPerformObject, 3);
}
