#include "runner/event_dispatch.h"

#include "runner/event_dispatch.h"
#include "world/room.h"
#include "world/room_list.h"
#include "core/error.h"
#include "core/event_context.h"
#include "world/instance.h"
#include "core/script_table.h"
#include "core/value.h"
#include "runner/event.h"
#include "runner/object_table.h"
#include "world/timeline.h"

namespace
{

int32_t s_depth = 0;

// Saves the current event and the depth on entry; restores both on every exit.
class EventScope
{
  public:
    EventScope()
        : m_type(g_CurrentEventType), m_subtype(g_CurrentEventSubtype), m_object(g_CurrentObjectIndex)
    {
        ++s_depth;
    }
    ~EventScope()
    {
        g_CurrentEventType = m_type;
        g_CurrentEventSubtype = m_subtype;
        g_CurrentObjectIndex = m_object;
        --s_depth;
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

  private:
    int32_t m_type, m_subtype, m_object;
};

bool RoomChangePending()
{
    return g_NewRoomRequest != -1;
}

// Types that still run while a room change is pending (for persistent self or room).
bool RunsDuringRoomChange(int32_t type)
{
    return type == EVENT_CREATE || type == EVENT_DESTROY || type == EVENT_ALARM || type == EVENT_OTHER ||
           type == EVENT_PRECREATE;
}

} // namespace

void PerformEventOnObject(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type,
                          int32_t subtype)
{
    CObject* object = Object_FindByIndex(objectIndex);
    if (!object) return;
    const CEvent* event = object->FindEvent(type, subtype);
    if (!event) return;
    EventScope scope;
    if (s_depth > PERFORM_EVENT_MAX_DEPTH) {
        Runtime_ReportError(
            "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
        return;
    }
    g_CurrentEventType = type;
    g_CurrentEventSubtype = subtype;
    g_CurrentObjectIndex = event->owner;
    event->Run(self, other);
}

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype)
{
    // Self may be any collected object here (a method's bound struct): read
    // the kind through the base before treating it as an instance.
    const auto* base = reinterpret_cast<const VVObjectBase*>(self);
    if (!base || base->OBJECT_KIND != OBJKIND_INSTANCE) {
        // Reading a struct as an instance would go past its end: report and stop.
        Runtime_ReportError("Attempt to dispatch event on non-instance object");
        return;
    }
    const CRoom* room = Room_Current();
    if (!room) return;
    if (type == EVENT_CLEANUP) {
        if (g_bErrorPending) return;
    } else if (RoomChangePending()) {
        const bool persistent = (self->instanceFlags & INSTANCE_FLAG_PERSISTENT) || room->persistent;
        if (!persistent || !RunsDuringRoomChange(type)) return;
    }
    PerformEventOnObject(self, other, objectIndex, type, subtype);
}

void PerformEventSafe(CInstance* self, CInstance* other, int32_t type, int32_t subtype)
{
    if (!self) return;
    try {
        PerformEvent(self, other, self->objectIndex, type, subtype);
    } catch (const VVHVLException& e) {
        VM_ReportUnhandledException(e);
    }
}

void PerformEventAll(int32_t type, int32_t subtype)
{
    if (RoomChangePending() || !Room_Current()) return;
    for (CInstance* i = Instance_ActiveHead(); i;) {
        CInstance* next = i->room_list_next; // read first: the handler may remove i
        if (!(i->instanceFlags & INSTANCE_FLAGS_GONE)) PerformEvent(i, i, i->objectIndex, type, subtype);
        i = next;
    }
}

namespace
{

// Saves the current event on entry and restores it on every exit; unlike
// EventScope it leaves the nesting depth alone.
class CurrentEventScope
{
  public:
    CurrentEventScope()
        : m_type(g_CurrentEventType), m_subtype(g_CurrentEventSubtype), m_object(g_CurrentObjectIndex)
    {
    }
    ~CurrentEventScope()
    {
        g_CurrentEventType = m_type;
        g_CurrentEventSubtype = m_subtype;
        g_CurrentObjectIndex = m_object;
    }
    CurrentEventScope(const CurrentEventScope&) = delete;
    CurrentEventScope& operator=(const CurrentEventScope&) = delete;

  private:
    int32_t m_type, m_subtype, m_object;
};

} // namespace

void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timelineIndex, int32_t momentIndex)
{
    if (RoomChangePending()) return;
    const CTimeLine* timeline = TimeLine_Data(timelineIndex);
    if (!timeline) return;
    const MomentCode code = timeline->MomentEvent(momentIndex);
    if (code == 0) return;
    // The moment's code may delete the timeline (timeline_delete, timeline_moment_clear):
    // everything needed is read before it runs, and nothing of it is touched after.
    const int32_t time = timeline->MomentTime(momentIndex);
    CurrentEventScope scope;
    g_CurrentEventType = EVENT_TIMELINE_MOMENT;
    g_CurrentEventSubtype = time;
    g_CurrentObjectIndex = timelineIndex;
    if (!MomentCode_IsScript(code)) {
        MomentCode_Event(code)->Run(self, other);
        return;
    }
    // A stored id below the script base is a script index.
    int32_t id = MomentCode_Script(code);
    if (id < FUNCTION_ID_SCRIPT_BASE) id += FUNCTION_ID_SCRIPT_BASE;
    // Only scripts: an index below 0 must not reach the builtins' ids.
    if (id < FUNCTION_ID_SCRIPT_BASE) return;
    RValue result;
    result.v64 = 0;
    result.flags = 0;
    result.kind = RV_UNDEFINED;
    struct FreeResult {
        RValue& r;
        ~FreeResult() { RValue_FreeIfRef(&r); }
    } freeResult{result};
    Script_RunById(id, self, other, 0, result, nullptr);
}

int32_t PerformEvent_Depth()
{
    return s_depth;
}
