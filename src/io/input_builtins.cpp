/*
 * Answers script calls about keys, mouse buttons, pointer devices and virtual keys by reading or
 * changing the shared input state. Most handlers are templates whose parameter picks a table
 * reader, an axis or a direction, so one body serves several builtins and the two register
 * functions bind each variant to its script name. Synthesized keys take a second path:
 * F_KeyboardKey sends the key to the desktop or the game's own queue and marks it, and
 * IO_ReleaseSimulatedKeys later walks those marks to let the keys go. Direct key checks and the
 * Num Lock state ask the desktop first and fall back to what the window saw.
 */
#include "io/input_builtins.h"

#include <cmath>
#include <cstdint>

#include "builtins/argpad.h"
#include "builtins/platform_builtins.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "io/input_state.h"
#include "io/pointer_map.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/desktop_keys.h"
#include "platform/input_event.h"
#include "runner/startup.h"

namespace {

// ---- keyboard and mouse -----------------------------------------------------------------------

template <bool (*Table)(int32_t)>
bool KeyRule(int32_t key)
{
    // Codes 0 and 1 are questions about the whole table, not keys. With only key 65 held, key 1
    // answers true and key 0 answers false.
    if (key == 0 || key == 1) {
        bool any = false;
        for (int32_t k = 0; k < kInputKeys && !any; ++k) any = Table(k);
        return key == 0 ? !any : any;
    }
    return Table(key);
}

template <bool (*Table)(int32_t, int32_t)>
bool ButtonRule(int32_t button, int32_t device)
{
    // The "any" question is -1 here, not 1 as for keys, because 1 is a real button. With only
    // button 3 down on the device, -1 stops at the third probe with true and 0 gives false.
    if (button == 0 || button == -1) {
        bool any = false;
        for (int32_t b = 1; b <= kInputMouseButtons && !any; ++b) any = Table(b, device);
        return button == 0 ? !any : any;
    }
    return Table(button, device);
}

// Scripts get a real 0 or 1 from the checks, not a boolean value; keyboard_virtual_status is the
// one that assigns a boolean.
void SetFlag(RValue& result, bool on) { RValue_AssignReal(&result, on ? 1 : 0); }

// The reader is a template argument rather than a runtime one because a builtin has a fixed
// signature with no room for it; each variant becomes a function of its own.
template <bool (*Table)(int32_t)>
void F_KeyboardCheck(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    SetFlag(result, KeyRule<Table>(Arg_GetInt32(a.get(), 0)));
}

void* MainWindow() { return Platform_Backend().NativeWindow(); }

// Whether the synthesized keys, the direct state and the Num Lock are the
// desktop's: all of them or none, so that a key pressed is a key seen.
bool OnDesktop() { return Platform_DesktopKeysAvailable(MainWindow()); }

// The key state of the desktop, or (none there) what the window saw plus the
// keys pressed into the game's own queue.
struct DirectKeys {
    // The array must stay declared before fromDesktop: members are initialised in declaration
    // order, and the initialiser of fromDesktop fills the array. The other way round, the zeroing
    // would come last and wipe the snapshot.
    uint8_t desktop[kInputKeys] = {};
    bool fromDesktop = OnDesktop() && Platform_DesktopKeyStates(MainWindow(), desktop);
    bool Down(int32_t key) const
    {
        if (!fromDesktop) return IO_SystemKeyDown(key);
        // A script can pass any number, so the code is bounded before it indexes the snapshot;
        // outside the table the key reads as up.
        return key >= 0 && key < kInputKeys && desktop[key] != 0;
    }
};

void F_KeyboardCheckDirect(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t key = Arg_GetInt32(a.get(), 0);
    // One snapshot serves the whole call. On a desktop the any-key scan of 247 codes then costs a
    // single query, and all codes are seen at the same moment.
    const DirectKeys keys;
    bool down = false;
    if (key == 1) {
        // The scan begins at 8 because the lowest virtual-key codes belong to the mouse buttons,
        // which must not count as a key. Unlike in KeyRule, code 0 has no "no key" meaning here
        // and is looked up as it is.
        for (int32_t k = 8; k <= 254 && !down; ++k) down = keys.Down(k);
    } else {
        down = keys.Down(key);
    }
    SetFlag(result, down);
}

template <bool (*Test)(int32_t, int32_t)>
void F_MouseCheck(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // Device 0 is the mouse, so this gives the same answer as device_mouse_check_button and its
    // kin with device 0.
    SetFlag(result, Test(Arg_GetInt32(a.get(), 0), 0));
}

template <bool (*Wheel)(int32_t)>
void F_MouseWheel(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetFlag(result, Wheel(0));
}

void F_KeyboardGetMap(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignReal(&result, IO_GetKeyMap(Arg_GetInt32(a.get(), 0)));
}

void F_KeyboardSetMap(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    IO_SetKeyMap(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1));
}

void F_KeyboardUnsetMap(RValue&, CInstance*, CInstance*, int, RValue*) { IO_ResetKeyMap(); }

void F_KeyboardClear(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t key = Arg_GetInt32(a.get(), 0);
    // Waiting messages are taken in before the clear, so that a press still queued is wiped too
    // instead of turning up right after it.
    Timing_PumpMessages();
    IO_ClearKey(key);
}

void F_MouseClear(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t button = Arg_GetInt32(a.get(), 0);
    Timing_PumpMessages();
    if (button == -1)
        for (int32_t b = 1; b <= kInputMouseButtons; ++b) IO_ClearMouseButton(b, 0);
    else
        IO_ClearMouseButton(button, 0);
}

void F_IoClear(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Timing_PumpMessages();
    IO_Clear();
}

// Locked and the key not held at this moment.
bool NumLockOn()
{
    // A negative value means that the desktop gave no answer, and the window's own record of the
    // lock decides. A lock that is on still answers false while the key itself is down.
    const int locked = OnDesktop() ? Platform_DesktopNumLock(MainWindow()) : -1;
    return (locked < 0 ? IO_NumLockOn() : locked == 1) && !DirectKeys().Down(VK_NUMLOCK);
}

void F_KeyboardGetNumlock(RValue& result, CInstance*, CInstance*, int, RValue*) { SetFlag(result, NumLockOn()); }

// A key to the desktop session; without one, into the game's own queue (said
// once a run on the debug console).
void SendKey(uint32_t vk, bool down)
{
    // A key goes to one destination only: where there is a desktop, nothing is posted to the
    // game's own queue.
    if (OnDesktop()) {
        Platform_DesktopSendKey(MainWindow(), vk, down);
        return;
    }
    InputState& state = Input_State();
    if (!state.ownKeyQueueNoted) {
        state.ownKeyQueueNoted = true;
        g_DebugConsole.Output("Synthesized keys stay in the game's own queue: no X11 desktop that takes them\n");
    }
    Platform_Backend().PostEvent(InputEvent_Key(down, vk));
}

void F_KeyboardSetNumlock(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const bool on = Arg_GetBool(a.get(), 0);
    // What follows flips the lock rather than setting it, so a state that already matches has to
    // return here; otherwise asking for "on" twice would switch it off again.
    if (on == NumLockOn()) return;
    if (Platform_DesktopToggleNumLock(MainWindow())) return;
    // The press needs its release: a Num Lock key left down would make NumLockOn answer false.
    SendKey(VK_NUMLOCK, true);
    SendKey(VK_NUMLOCK, false);
    // Where no desktop answers, NumLockOn reads this record, so it has to take the requested state
    // for the next call to compare against.
    IO_SetNumLockOn(on);
}

template <bool Down>
void F_KeyboardKey(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t key = Arg_GetInt32(a.get(), 0);
    // The same range is walked by IO_ReleaseSimulatedKeys, so each mark set below can be found
    // again at the end. Widening one range means widening the other.
    if (key < 1 || key > 254) return;
    SendKey(static_cast<uint32_t>(key), Down);
    // A press sets the mark and a release clears it, so a key the script has already released gets
    // no second key-up at the end of the run.
    IO_SetSimulatedKey(key, Down);
}

template <bool Shown>
void F_KeyboardVirtual(RValue&, CInstance*, CInstance*, int, RValue*)
{
    IO_SetVirtualKeyboardShown(Shown);
}

void F_KeyboardVirtualStatus(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignBool(&result, IO_VirtualKeyboardShown());
}

void F_ReturnZero(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_AssignReal(&result, 0); }
void F_Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

void F_DoubleClickEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Registered without arguments; a flag given anyway is honoured.
    IO_SetDoubleClickEnabled(argc > 0 ? Arg_GetBool(args, 0) : true);
}

void SetNumber(RValue& result, double d) { RValue_AssignReal(&result, d); }

// ---- devices and virtual keys -------------------------------------------------------------------

template <bool (*Test)(int32_t, int32_t)>
void F_DeviceMouseCheck(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The script passes the device first and the button second, while the tests take the button
    // first. Both are int32_t, so a swap would compile without a word.
    ArgPad<2> a(argc, args);
    const int32_t device = Arg_GetInt32(a.get(), 0);
    SetNumber(result, Test(Arg_GetInt32(a.get(), 1), device) ? 1 : 0);
}

template <bool X>
void F_DeviceMouseRoom(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t device = Arg_GetInt32(a.get(), 0);
    SetNumber(result, X ? IO_DeviceMouseRoomX(device) : IO_DeviceMouseRoomY(device));
}

template <bool X>
void F_DeviceMouseRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t device = Arg_GetInt32(a.get(), 0);
    SetNumber(result, X ? Input_GetDeviceX(device) : Input_GetDeviceY(device));
}

template <bool X>
void F_DeviceMouseToGui(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t device = Arg_GetInt32(a.get(), 0);
    // For a device outside the table the result is left as the caller prepared it; no number is
    // assigned.
    if (device < 0 || device >= kInputDevices) return;
    const float x = static_cast<float>(Input_GetDeviceX(device));
    const float y = static_cast<float>(Input_GetDeviceY(device));
    // Each transform needs the whole window point, hence both coordinates for one axis. The floor
    // rounds downward, so -0.5 gives -1, whereas the virtual key test cuts the same value to 0.
    SetNumber(result, std::floor(X ? GUI_TransformX(x, y) : GUI_TransformY(x, y)));
}

// Adds in 64 bits and clamps, since overflow of a signed 32-bit sum is undefined. 2147483640 + 100
// gives 2147483647 rather than a negative edge.
int32_t ClampedSum(int32_t a, int32_t b)
{
    const int64_t sum = int64_t{a} + b;
    return sum > INT32_MAX ? INT32_MAX : (sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum));
}

void F_VirtualKeyAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<5> a(argc, args);
    const int32_t x = Arg_GetInt32(a.get(), 0), y = Arg_GetInt32(a.get(), 1);
    const int32_t width = Arg_GetInt32(a.get(), 2), height = Arg_GetInt32(a.get(), 3);
    const int32_t key = Arg_GetInt32(a.get(), 4);
    const int32_t index = IO_FindFreeVirtualKey();
    if (index < 0) {
        SetNumber(result, -1);
        return;
    }
    // A freed slot may still hold its former key's values, so the fields are written afresh. The
    // slot member is left alone: it is the entry's own index, which deletion relies on.
    VirtualKey* k = VirtualKey_At(index);
    k->left = x;
    k->top = y;
    k->width = width;
    k->height = height;
    // Right and bottom lie just outside the key: x 10 and width 20 give 30, and the key covers 10
    // to 29. A width or height of zero or less leaves an area that cannot be hit.
    k->right = ClampedSum(x, width);
    k->bottom = ClampedSum(y, height);
    k->keyCode = key;
    k->reserved[0] = k->reserved[1] = 0;
    k->button = 0;
    // Assigned rather than added, so a shown bit left by an earlier key is dropped and the new key
    // starts hidden.
    k->flags = kVirtualKeyInUse;
    // Handles are the index plus one: slot 0 is handed out as 1, and KeyOfHandle takes the one off
    // again. A handle of 0 or the failure value -1 therefore falls outside the table.
    SetNumber(result, index + 1);
}

// The entry a script handle names; reports a handle outside the table.
VirtualKey* KeyOfHandle(RValue* args, int argc)
{
    ArgPad<1> a(argc, args);
    // Widened before the subtraction, because the lowest 32-bit handle minus one would overflow.
    const int64_t index = int64_t{Arg_GetInt32(a.get(), 0)} - 1;
    VirtualKey* key = index >= 0 && index < kVirtualKeyCount ? VirtualKey_At(static_cast<int32_t>(index)) : nullptr;
    if (!key) Runtime_ReportError("Illegal virtual key handle");
    return key;
}

void F_VirtualKeyDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (VirtualKey* key = KeyOfHandle(args, argc)) IO_DeleteVirtualKey(key->slot);
}

template <bool Show>
void F_VirtualKeyShow(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    VirtualKey* key = KeyOfHandle(args, argc);
    if (!key) return;
    // Only the shown bit changes. IO_UpdateVirtualKeys tests just the in-use bit, so a hidden key
    // still reacts to touches.
    if (Show) key->flags |= kVirtualKeyShown;
    else key->flags &= static_cast<uint16_t>(~kVirtualKeyShown);
}

// The keyboard and mouse rows of the interaction family, in their order.
void RegisterKeyboardAndMouse()
{
    // The last number is the declared argument count, and a handler need not read that many:
    // keyboard_virtual_show declares four and uses none.
    Code_Function_Add("keyboard_get_numlock", F_KeyboardGetNumlock, 0);
    Code_Function_Add("keyboard_set_numlock", F_KeyboardSetNumlock, 1);
    Code_Function_Add("keyboard_key_press", F_KeyboardKey<true>, 1);
    Code_Function_Add("keyboard_key_release", F_KeyboardKey<false>, 1);
    Code_Function_Add("keyboard_set_map", F_KeyboardSetMap, 2);
    Code_Function_Add("keyboard_get_map", F_KeyboardGetMap, 1);
    Code_Function_Add("keyboard_unset_map", F_KeyboardUnsetMap, 0);
    Code_Function_Add("keyboard_check", F_KeyboardCheck<IO_KeyDown>, 1);
    Code_Function_Add("keyboard_check_pressed", F_KeyboardCheck<IO_KeyPressed>, 1);
    Code_Function_Add("keyboard_check_released", F_KeyboardCheck<IO_KeyReleased>, 1);
    Code_Function_Add("keyboard_check_direct", F_KeyboardCheckDirect, 1);
    Code_Function_Add("mouse_check_button", F_MouseCheck<Mouse_CheckButton>, 1);
    Code_Function_Add("mouse_check_button_pressed", F_MouseCheck<Mouse_CheckButtonPressed>, 1);
    Code_Function_Add("mouse_check_button_released", F_MouseCheck<Mouse_CheckButtonReleased>, 1);
    Code_Function_Add("mouse_wheel_up", F_MouseWheel<IO_MouseWheelUp>, 0);
    Code_Function_Add("mouse_wheel_down", F_MouseWheel<IO_MouseWheelDown>, 0);
    Code_Function_Add("keyboard_virtual_show", F_KeyboardVirtual<true>, 4);
    Code_Function_Add("keyboard_virtual_hide", F_KeyboardVirtual<false>, 0);
    Code_Function_Add("keyboard_virtual_status", F_KeyboardVirtualStatus, 0);
    Code_Function_Add("keyboard_virtual_height", F_ReturnZero, 0);
    Code_Function_Add("keyboard_clear", F_KeyboardClear, 1);
    Code_Function_Add("mouse_clear", F_MouseClear, 1);
    Code_Function_Add("io_clear", F_IoClear, 0);
    Code_Function_Add("device_mouse_dbclick_enable", F_DoubleClickEnable, 0);
    Code_Function_Add("browser_input_capture", F_Nothing, 1);
}

// The device rows of the platform family, in their order.
void RegisterDevices()
{
    Code_Function_Add("device_mouse_check_button", F_DeviceMouseCheck<Mouse_CheckButton>, 2);
    Code_Function_Add("device_mouse_check_button_pressed", F_DeviceMouseCheck<Mouse_CheckButtonPressed>, 2);
    Code_Function_Add("device_mouse_check_button_released", F_DeviceMouseCheck<Mouse_CheckButtonReleased>, 2);
    Code_Function_Add("device_mouse_x", F_DeviceMouseRoom<true>, 1);
    Code_Function_Add("device_mouse_y", F_DeviceMouseRoom<false>, 1);
    Code_Function_Add("device_mouse_raw_x", F_DeviceMouseRaw<true>, 1);
    Code_Function_Add("device_mouse_raw_y", F_DeviceMouseRaw<false>, 1);
    Code_Function_Add("device_mouse_x_to_gui", F_DeviceMouseToGui<true>, 1);
    Code_Function_Add("device_mouse_y_to_gui", F_DeviceMouseToGui<false>, 1);
    // Tilt and keypad have no source here, so these rows answer a constant 0.
    Code_Function_Add("device_get_tilt_x", F_ReturnZero, 0);
    Code_Function_Add("device_get_tilt_y", F_ReturnZero, 0);
    Code_Function_Add("device_get_tilt_z", F_ReturnZero, 0);
    Code_Function_Add("device_is_keypad_open", F_ReturnZero, 0);
    Code_Function_Add("Vuvo_IsKeypadOpen", F_ReturnZero, 0);
    Code_Function_Add("virtual_key_add", F_VirtualKeyAdd, 5);
    Code_Function_Add("virtual_key_delete", F_VirtualKeyDelete, 1);
    Code_Function_Add("virtual_key_show", F_VirtualKeyShow<true>, 1);
    Code_Function_Add("virtual_key_hide", F_VirtualKeyShow<false>, 1);
}

} // namespace

// Without this a key pressed into the desktop session would stay down there after the game has
// ended. Each mark is cleared once its key-up is sent, so a second call sends nothing.
void IO_ReleaseSimulatedKeys()
{
    for (int32_t k = 1; k <= 254; ++k) {
        if (!IO_SimulatedKey(k)) continue;
        SendKey(static_cast<uint32_t>(k), false);
        IO_SetSimulatedKey(k, false);
    }
}

// Uses the same rule and reader as the keyboard_check builtin, so compiled scripts and builtin
// calls get the same answer.
bool Keyboard_CheckAnyKey(int32_t key) { return KeyRule<IO_KeyDown>(key); }
// This and the two tests below also serve as template arguments for the mouse and device builtins,
// so a change here reaches those as well.
bool Mouse_CheckButton(int32_t button, int32_t device) { return ButtonRule<IO_MouseButtonDownTable>(button, device); }
bool Mouse_CheckButtonPressed(int32_t button, int32_t device)
{
    return ButtonRule<IO_MouseButtonPressedTable>(button, device);
}
bool Mouse_CheckButtonReleased(int32_t button, int32_t device)
{
    return ButtonRule<IO_MouseButtonReleasedTable>(button, device);
}

void InputBuiltins_Register()
{
    Runner_AddToBuiltinFamily("Interaction..", "keyboard and mouse", &RegisterKeyboardAndMouse);
    Runner_AddToBuiltinFamily("Vuvo..", "devices", &RegisterDevices);
}
