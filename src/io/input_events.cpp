#include "io/input_events.h"

#include "builtins/platform_builtins.h"
#include "core/debugger_service.h"
#include "io/gestures.h"
#include "io/pointer_map.h"
#include "io/input_state.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/event_lists.h"
#include "runner/event_passes.h"
#include "runner/object_table.h"
#include "runner/profiler.h"
#include "world/instance.h"
#include "world/room.h"
#include "core/input_service.h"
#include "runner/game_state.h"

namespace {

constexpr int32_t kMouseEnter = 10, kMouseLeave = 11;
constexpr int32_t kWheelUp = 60, kWheelDown = 61;
constexpr int32_t kLastGestureKind = 12;
constexpr int32_t kGlobalGesture = 64;

void Send(int32_t type, int32_t subtype)
{
    EventPass_Run(type, subtype, EventPass_TakeStamp(), INSTANCE_FLAGS_GONE);
}

// The mouse point of the frame: device 0 in the room and in the window.
struct MousePoint {
    int32_t roomX, roomY, windowX, windowY;
};

MousePoint TakeMousePoint()
{
    double x = 0, y = 0;
    IO_DeviceMouseRoom(0, &x, &y);
    return MousePoint{static_cast<int32_t>(x), static_cast<int32_t>(y), Input_GetDeviceX(0), Input_GetDeviceY(0)};
}

struct AtPoint {
    const MousePoint* point;
    int32_t subtype;
};

void SendIfUnder(CInstance* inst, void* context)
{
    const AtPoint& a = *static_cast<const AtPoint*>(context);
    if (IO_InstanceUnderPointer(inst, a.point->roomX, a.point->roomY, a.point->windowX, a.point->windowY))
        PerformEventSafe(inst, inst, EVENT_MOUSE, a.subtype);
}

void Mouse_SendEventAtPoint(const MousePoint& point, int32_t subtype)
{
    AtPoint a{&point, subtype};
    EventPass_Visit(EVENT_MOUSE, subtype, EventPass_TakeStamp(), INSTANCE_FLAGS_GONE, &SendIfUnder, &a);
}

// Whether the pointer is over the instance now. Only instances made before
// the evaluation's stamp are visited, and each takes that stamp, so an
// instance whose object has both events is evaluated once.
struct Evaluation {
    MousePoint point;
    int64_t stamp;
};

void Evaluate(CInstance* inst, void* context)
{
    const Evaluation& e = *static_cast<const Evaluation*>(context);
    const MousePoint& p = e.point;
    inst->creation_stamp = e.stamp;
    const bool inside = IO_InstanceUnderPointer(inst, p.roomX, p.roomY, p.windowX, p.windowY);
    const uint16_t c = inside ? 1 : 2;
    inst->mouse_over_state = static_cast<uint16_t>(((inst->mouse_over_state & 3) ^ c) * 4 + c);
}

void SendOnChange(CInstance* inst, void* context)
{
    const int32_t subtype = *static_cast<const int32_t*>(context);
    const uint16_t mask = subtype == kMouseEnter ? 0x5 : 0xA; // just came under / just left
    if ((inst->mouse_over_state & mask) == mask) PerformEventSafe(inst, inst, EVENT_MOUSE, subtype);
}

void Mouse_EnterLeaveEvents(const MousePoint& point)
{
    Evaluation e{point, EventPass_TakeStamp()};
    for (const int32_t subtype : {kMouseEnter, kMouseLeave})
        EventPass_Visit(EVENT_MOUSE, subtype, e.stamp - 1, INSTANCE_FLAGS_GONE, &Evaluate, &e);
    for (int32_t subtype : {kMouseEnter, kMouseLeave})
        EventPass_Visit(EVENT_MOUSE, subtype, EventPass_TakeStamp(), INSTANCE_FLAGS_GONE, &SendOnChange, &subtype);
}

} // namespace

void Input_SendKeyboardEvent(int32_t subtype) { Send(EVENT_KEYBOARD, subtype); }
void Input_SendKeyPressEvent(int32_t subtype) { Send(EVENT_KEYPRESS, subtype); }
void Input_SendKeyReleaseEvent(int32_t subtype) { Send(EVENT_KEYRELEASE, subtype); }
void Input_SendMouseEvent(int32_t subtype) { Send(EVENT_MOUSE, subtype); }
void Input_SendJoystickEvent(int32_t subtype) { Send(EVENT_MOUSE, subtype); }

bool IO_InstanceUnderPointer(CInstance* inst, int32_t roomX, int32_t roomY, int32_t windowX, int32_t windowY)
{
    float px = static_cast<float>(roomX), py = static_cast<float>(roomY);
    if (inst->instanceFlags & INSTANCE_FLAG_GUI_GUI_LAYER) {
        const float wx = static_cast<float>(windowX), wy = static_cast<float>(windowY);
        px = GUI_TransformX(wx, wy);
        py = GUI_TransformY(wx, wy);
    }
    // The precise test: a precise mask, a turned box or a skeleton decides,
    // not the bounding box alone; without a sprite or mask there is no area.
    return inst->CollisionPoint(px, py, true);
}

void Keyboard_Events()
{
    // The debug overlay has the keyboard: the game gets no keyboard events (its builtins still read the keys).
    if (DebuggerService_Get().overlayWantsKeyboard()) return;
    // The keys through the readers keyboard_check and its kin use, so that an
    // event and a check in it never disagree.
    const InputFrameSide& f = Input_State().frame;
    bool held = f.anyKeyHeld || f.anyKeyPressed;
    bool pressed = f.anyKeyPressed;
    bool released = f.anyKeyReleased;
    for (int32_t k = 8; k < kInputKeys; ++k) {
        const bool keyPressed = IO_KeyPressed(k);
        if (IO_KeyDown(k) || keyPressed) {
            Input_SendKeyboardEvent(k);
            held = true;
            if (keyPressed) {
                Input_SendKeyPressEvent(k);
                pressed = true;
            }
        }
        if (IO_KeyReleased(k)) {
            Input_SendKeyReleaseEvent(k);
            released = true;
        }
    }
    Input_SendKeyboardEvent(held ? 1 : 0);
    Input_SendKeyPressEvent(pressed ? 1 : 0);
    Input_SendKeyReleaseEvent(released ? 1 : 0);
}

void Mouse_Events()
{
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_MOUSE);
    if (DebuggerService_Get().overlayWantsMouse()) return;
    Gesture_Update();
    const MousePoint point = TakeMousePoint();
    for (int32_t b = 1; b <= 3; ++b) {
        if (!IO_MouseButtonPressedTable(b, 0)) continue;
        Mouse_SendEventAtPoint(point, 3 + b);
        Input_SendMouseEvent(52 + b);
    }
    bool anyHeld = false;
    for (int32_t b = 1; b <= 3; ++b) {
        if (!IO_MouseButtonDownTable(b, 0) && !IO_MouseButtonPressedTable(b, 0)) continue;
        anyHeld = true;
        Mouse_SendEventAtPoint(point, b - 1);
        Input_SendMouseEvent(49 + b);
    }
    if (!anyHeld) Mouse_SendEventAtPoint(point, 3);
    for (int32_t b = 1; b <= 3; ++b) {
        if (!IO_MouseButtonReleasedTable(b, 0)) continue;
        Mouse_SendEventAtPoint(point, 6 + b);
        Input_SendMouseEvent(55 + b);
    }
    Mouse_EnterLeaveEvents(point);
    if (IO_MouseWheelUp(0)) Input_SendMouseEvent(kWheelUp);
    if (IO_MouseWheelDown(0)) Input_SendMouseEvent(kWheelDown);
}

int32_t Gesture_EventSubtype(int32_t kind, bool global)
{
    if (kind < 0 || kind > kLastGestureKind) return -1;
    return global ? kind + kGlobalGesture : kind;
}

void Gesture_DeliverEvents(const GestureEventRecord* records, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const GestureEventRecord& r = records[i];
        const int32_t local = Gesture_EventSubtype(r.kind, false);
        if (local < 0) continue;
        const int64_t stamp = EventPass_TakeStamp();
        Game_State().eventData = r.map;
        for (int32_t t = 0; t < r.targetCount; ++t) {
            if (r.targets[t] < 0) continue;
            CInstance* inst = Instance_FindById(r.targets[t]);
            if (!inst || (inst->instanceFlags & INSTANCE_FLAGS_GONE) || inst->creation_stamp > stamp) continue;
            const CObject* object = Object_FindByIndex(inst->objectIndex);
            if (!object || !object->HasEvent(EVENT_GESTURE, local)) continue;
            PerformEventSafe(inst, inst, EVENT_GESTURE, local);
        }
        // One stamp for the record: an instance made by a local handler gets
        // no global event of the same record.
        EventPass_Run(EVENT_GESTURE, Gesture_EventSubtype(r.kind, true), stamp, INSTANCE_FLAGS_GONE);
        Game_State().eventData = -1;
    }
}
