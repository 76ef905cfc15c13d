// The handlers of the room tests' game (see room_fixture.h).
#include "room_fixture.h"

namespace roomtest {

// The codes of the trace, shared by every handler.
HVL_FUNCTION(rt_event)
{
    HVL_FRAME("rt_event", 0);
    Trace(Entry(g_CurrentEventType, g_CurrentEventSubtype, self->objectIndex, self->id), self);
    return result;
}
HVL_FUNCTION(rt_creation_code)
{
    // For the placed instance A1 the entry reads "cc 100001"; the pre-creation handler writes
    // "pcc" instead, so a trace shows which ran first.
    HVL_FRAME("rt_creation_code", 0);
    Trace("cc " + std::to_string(self->id), self);
    return result;
}
HVL_FUNCTION(rt_pre_creation_code)
{
    HVL_FRAME("rt_pre_creation_code", 0);
    Trace("pcc " + std::to_string(self->id), self);
    return result;
}
HVL_FUNCTION(rt_room_code)
{
    HVL_FRAME("rt_room_code", 0);
    // The event pair is recorded too, because room code is expected to run outside any object
    // event: RoomCode(0) is "room cc 0 -1,-2".
    Trace("room cc " + std::to_string(g_CurrentRoomIndex) + " " + std::to_string(g_CurrentEventType) + "," +
              std::to_string(g_CurrentEventSubtype),
          self);
    return result;
}
HVL_FUNCTION(rt_end_code)
{
    HVL_FRAME("rt_end_code", 0);
    // Counted before Trace(), whose action may call Command_EndGame() again from inside this
    // handler.
    ++g_endCodeRuns;
    Trace("end code", self);
    return result;
}
// These strings must match the names passed to Code() when the tests build their rooms and events.
HVL_REGISTER(rt_event, "hvl_Object_rt_event");
HVL_REGISTER(rt_creation_code, "hvl_RoomCC_rt_instance_0");
HVL_REGISTER(rt_pre_creation_code, "hvl_RoomCC_rt_instance_0_PreCreate");
HVL_REGISTER(rt_room_code, "hvl_RoomCC_rt_room");
HVL_REGISTER(rt_end_code, "hvl_Script_rt_end_code");


} // namespace roomtest
