// scripts/input/__input_system_tick: the library's per-frame update, run by
// the controller's Begin Step. Steps whose parts come later (the pointer)
// keep their places as named steps.
#include <cmath>

#include "zedir/library.h"

namespace
{

// Step 10: devices made for newly connected slots, the others ticked, and
// those gone for five frames dropped and taken from their players.
void TickGamepadConnections(CInstance* self, CInstance* other, const hvl::Value& g, bool steamChanged)
{
    // The runtime is asked to enumerate at most once a second, and only where
    // the platform needs it (initialisation clears the flag on this one).
    if (hvl::TruthyOn(g, HVL_VAR("__allow_gamepad_enumerate")) &&
        hvl::Gt(hvl::Sub(hvl::GetOn(g, HVL_VAR("__current_time")), hvl::GetOn(g, HVL_VAR("__enumeration_time"))),
                1000)) {
        // The stamp is taken from the tick's own clock, in milliseconds. With a stamp of 4000, a
        // tick at 5000 gives 1000, which is not above the limit, so the next call falls on a later
        // tick.
        hvl::SetOn(g, HVL_VAR("__enumeration_time"), hvl::GetOn(g, HVL_VAR("__current_time")));
        HVL_CALL(gamepad_enumerate);
    }
    CInstance* global = hvl::AsInstance(g);
    const int32_t count = hvl::Length(hvl::GetOn(g, HVL_VAR("__gamepads")));
    for (int32_t slot = 0; slot < count; ++slot) {
        // var _connected = gamepad_is_connected(_g);
        const bool connected = hvl::Truthy(HVL_CALL(gamepad_is_connected, slot));
        // The native array holds the runtime's raw answer, the internal one whether the device
        // object is kept. They differ while a lost pad waits to be dropped, and in the tick that
        // makes a device, whose internal entry stays false until its first __tick.
        hvl::SetElement(global, HVL_VAR("__gamepad_connections_native"), slot, hvl::Bool(connected));
        hvl::SetElement(global, HVL_VAR("__gamepad_connections_internal"), slot, hvl::Bool(false));
        const hvl::Value gamepad = hvl::GetElement(global, HVL_VAR("__gamepads"), slot);
        if (hvl::Truthy(HVL_CALL(is_struct, gamepad))) {
            // A change of the Steam handles can put another controller behind a slot that stayed
            // connected, so these two are set again before the device is ticked.
            if (connected && steamChanged) {
                HVL_CALL_MEMBER(gamepad, __virtual_set);
                HVL_CALL_MEMBER(gamepad, __led_set);
            }
            // __tick gets the raw state and its answer decides: the device may stay although the
            // slot reads as disconnected, and only a false answer leads to the removal below.
            const bool kept = hvl::Truthy(HVL_CALL_MEMBER(gamepad, __tick, hvl::Bool(connected)));
            hvl::SetElement(global, HVL_VAR("__gamepad_connections_internal"), slot, hvl::Bool(kept));
            if (kept) continue;
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Gamepad "), slot, HVL_STR(" disconnected"));
            HVL_CALL(gamepad_set_vibration, hvl::GetOn(gamepad, HVL_VAR("__index")), 0, 0);
            // An undefined entry marks the slot as free, so a pad connected there later takes the
            // branch that makes a new device.
            hvl::SetElement(global, HVL_VAR("__gamepads"), slot, hvl::Undefined());
            // The slot's source outlives the device: it stays in __source_gamepad for the next
            // pad, and only the players' hold on it ends.
            const hvl::Value source = hvl::GetElement(global, HVL_VAR("__source_gamepad"), slot);
            // The search goes on after a match, because input_source_share can give one source to
            // several players.
            for (int32_t p = 0; p < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++p) {
                const hvl::Value player = zedir::PlayerAt(g, p);
                if (!hvl::Truthy(HVL_CALL_MEMBER(player, __source_contains, source))) continue;
                HVL_CALL_SCRIPT(__input_trace, HVL_STR("Player "), p, HVL_STR(" gamepad disconnected"));
                HVL_CALL_MEMBER(player, __source_remove, source);
            }
        } else if (connected) {
            // Reached only when the slot has no device struct, so these traces appear once for
            // each connection and not on each tick.
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Gamepad "), slot, HVL_STR(" connected"));
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("New gamepad = \""), HVL_CALL(gamepad_get_description, slot),
                            HVL_STR("\", GUID=\""), HVL_CALL(gamepad_get_guid, slot), HVL_STR("\", buttons = "),
                            HVL_CALL(gamepad_button_count, slot), HVL_STR(", axes = "),
                            HVL_CALL(gamepad_axis_count, slot), HVL_STR(", hats = "),
                            HVL_CALL(gamepad_hat_count, slot));
            hvl::SetElement(global, HVL_VAR("__gamepads"), slot, HVL_NEW(__input_class_gamepad, slot));
        }
    }
}

// Step 11: the virtual buttons put in order when marked (destroyed ones
// dropped, then by descending priority), each new touch offered to them in
// that order, and every button updated.
//     if (_global.__virtual_order_dirty) { (remove the destroyed); _global.__virtual_order_dirty = false;
//         array_sort(_global.__virtual_array, function(_a, _b) { return sign(_b.__priority - _a.__priority); }); }
//     if (is_struct(_global.__touch_player)) {
//         var _t = 0; repeat(INPUT_MAX_TOUCHPOINTS) { if (device_mouse_check_button_pressed(_t, mb_left)) {
//             var _i = 0; repeat(array_length(_global.__virtual_array)) {
//                 if (_global.__virtual_array[_i].__capture_touchpoint(_t)) break; ++_i; } } ++_t; }
//         (every button's __tick(), in array order)
//     }
// The order is an insertion sort in place: priorities are numbers or minus
// infinity (the setter refuses the rest), the order they give is total, and
// an array already in order, the usual case, costs one pass and nothing made.
void TickVirtualButtons(CInstance* self, CInstance* other, const hvl::Value& g)
{
    CInstance* const global = hvl::AsInstance(g);
    if (hvl::TruthyOn(g, HVL_VAR("__virtual_order_dirty"))) {
        // The step count is the length before removal. Each step either deletes at i or moves i
        // on, so every button is looked at once: with A, destroyed B, C, the second step deletes B
        // and the third finds C at index 1.
        const int32_t steps = hvl::Length(global, HVL_VAR("__virtual_array"));
        for (int32_t i = 0, step = 0; step < steps; ++step) {
            if (hvl::TruthyOn(hvl::GetElement(global, HVL_VAR("__virtual_array"), i), HVL_VAR("__destroyed")))
                HVL_CALL(array_delete, hvl::GetOn(g, HVL_VAR("__virtual_array")), i, 1);
            else
                ++i;
        }
        hvl::SetOn(g, HVL_VAR("__virtual_order_dirty"), false);
        const int32_t count = hvl::Length(global, HVL_VAR("__virtual_array"));
        // Larger priorities move to the front. With 1, 3, 2 the first pass shifts 1 and gives 3,
        // 1, 2; the second shifts 1 again, stops at 3 and gives 3, 2, 1.
        for (int32_t i = 1; i < count; ++i) {
            const hvl::Value button = hvl::GetElement(global, HVL_VAR("__virtual_array"), i);
            const double priority = hvl::Num(hvl::GetOn(button, HVL_VAR("__priority")));
            int32_t j = i;
            for (; j > 0; --j) {
                const hvl::Value before = hvl::GetElement(global, HVL_VAR("__virtual_array"), j - 1);
                // Equal priorities stop the shift, so buttons of the same priority keep their
                // relative order, and with it their turn at a new touch.
                if (!(hvl::Num(hvl::GetOn(before, HVL_VAR("__priority"))) < priority)) break;
                hvl::SetElement(global, HVL_VAR("__virtual_array"), j, before);
            }
            if (j != i) hvl::SetElement(global, HVL_VAR("__virtual_array"), j, button);
        }
    }
    // Without a touch player the buttons are neither offered touches nor ticked, but the cleaning
    // and sorting above have been done.
    if (!hvl::Truthy(HVL_CALL(is_struct, hvl::GetOn(g, HVL_VAR("__touch_player"))))) return;
    for (int32_t t = 0; t < static_cast<int32_t>(zedir::INPUT_MAX_TOUCHPOINTS); ++t) {
        if (!hvl::Truthy(HVL_CALL(device_mouse_check_button_pressed, t, hvl::mb_left))) continue;
        const int32_t count = hvl::Length(global, HVL_VAR("__virtual_array"));
        // The break ends the offers for this touch only; the next touchpoint starts again from the
        // button with the highest priority.
        for (int32_t i = 0; i < count; ++i)
            if (hvl::Truthy(HVL_CALL_MEMBER(hvl::GetElement(global, HVL_VAR("__virtual_array"), i),
                                            __capture_touchpoint, t)))
                break;
    }
    const int32_t count = hvl::Length(global, HVL_VAR("__virtual_array"));
    // Two bounds hold the loop: the starting count leaves buttons appended by a __tick for the
    // next frame, and the present length keeps the index inside the array should a __tick shorten
    // it.
    for (int32_t i = 0; i < count && i < hvl::Length(global, HVL_VAR("__virtual_array")); ++i)
        HVL_CALL_MEMBER(hvl::GetElement(global, HVL_VAR("__virtual_array"), i), __tick);
}

// Step 13: one status report rebuilt (-1 newly disconnected, 0 disconnected,
// 1 newly connected, 2 connected), the changes of this tick listed.
template <class IsConnected>
void UpdateStatus(CInstance* self, CInstance* other, const hvl::Value& report, const VariableSlot& statusArray,
                  int32_t count, IsConnected isConnected)
{
    bool changed = false;
    const hvl::Value connections = hvl::GetOn(report, HVL_VAR("__new_connections"));
    const hvl::Value disconnections = hvl::GetOn(report, HVL_VAR("__new_disconnections"));
    // Both lists are emptied in place and refilled through the same handles, so they describe this
    // tick alone.
    HVL_CALL(array_resize, connections, 0);
    HVL_CALL(array_resize, disconnections, 0);
    CInstance* holder = hvl::AsInstance(report);
    for (int32_t i = 0; i < count; ++i) {
        const hvl::Value old = hvl::GetElement(holder, statusArray, i);
        // An old value outside the four known ones is neither on nor off; it then settles to 2 or
        // 0 without being listed as a change.
        const bool wasOff = hvl::Eq(old, -1) || hvl::Eq(old, 0), wasOn = hvl::Eq(old, 1) || hvl::Eq(old, 2);
        if (isConnected(i)) {
            // The values 1 and -1 last one tick. An entry at 0 that is connected for two ticks and
            // then gone for two reads 1, 2, -1, 0.
            hvl::SetElement(holder, statusArray, i, wasOff ? 1 : 2);
            if (wasOff) HVL_CALL(array_push, connections, i);
            changed |= wasOff;
        } else {
            hvl::SetElement(holder, statusArray, i, wasOn ? -1 : 0);
            if (wasOn) HVL_CALL(array_push, disconnections, i);
            changed |= wasOn;
        }
    }
    // Only the steps to 1 and to -1 count as changes; settling from 1 to 2 or from -1 to 0 leaves
    // this false.
    hvl::SetOn(report, HVL_VAR("__any_changed"), changed);
}

// Step 7's reading of one coordinate space: the pointer's position there, and
// the space's centre (used under capture).
void PointerIn(CInstance* self, CInstance* other, int32_t space, const RValue& pointer, double& x, double& y)
{
    // Space 0 is the room, 1 the GUI and the default the device. The pointer arrays use the same
    // numbers as their indices, so the order has to match CentreOf and TickPointer.
    switch (space) {
    case 0:
        x = hvl::Num(HVL_CALL(device_mouse_x, pointer));
        y = hvl::Num(HVL_CALL(device_mouse_y, pointer));
        return;
    case 1:
        x = hvl::Num(HVL_CALL(device_mouse_x_to_gui, pointer));
        y = hvl::Num(HVL_CALL(device_mouse_y_to_gui, pointer));
        return;
    default:
        // The device-space position: the desktop pointer relative to the window's client area.
        x = hvl::Num(hvl::Sub(HVL_CALL(display_mouse_get_x), HVL_CALL(window_get_x)));
        y = hvl::Num(hvl::Sub(HVL_CALL(display_mouse_get_y), HVL_CALL(window_get_y)));
    }
}
// Gives the centre in the same units as PointerIn for the same space, since TickPointer subtracts
// one from the other. The window size w and h matters only for the device space.
void CentreOf(CInstance* self, CInstance* other, int32_t space, double w, double h, double& cx, double& cy)
{
    if (space == 0) {
        // Room coordinates follow the camera of view 0 when that view is shown: a view at x 100
        // that is 640 wide has its centre at 420. Otherwise the middle of the room is used.
        if (hvl::Truthy(hvl::Get(self, HVL_VAR("view_enabled"))) &&
            hvl::Truthy(hvl::GetElement(self, HVL_VAR("view_visible"), 0))) {
            const hvl::Value camera = hvl::GetElement(self, HVL_VAR("view_camera"), 0);
            cx = hvl::Num(HVL_CALL(camera_get_view_x, camera)) + hvl::Num(HVL_CALL(camera_get_view_width, camera)) / 2;
            cy = hvl::Num(HVL_CALL(camera_get_view_y, camera)) + hvl::Num(HVL_CALL(camera_get_view_height, camera)) / 2;
        } else {
            cx = hvl::Num(hvl::Get(self, HVL_VAR("room_width"))) / 2;
            cy = hvl::Num(hvl::Get(self, HVL_VAR("room_height"))) / 2;
        }
    } else if (space == 1) {
        cx = hvl::Num(HVL_CALL(display_get_gui_width)) / 2;
        cy = hvl::Num(HVL_CALL(display_get_gui_height)) / 2;
    } else {
        cx = w / 2;
        cy = h / 2;
    }
}

// Step 7: the pointer in the three spaces with its deltas and moved flag,
// mouse capture's upkeep and motion, and the tap count. A reading that is not
// finite (a zero-sized view or GUI) leaves that space's position as it was, so
// no NaN reaches the pointer arrays.
void TickPointer(CInstance* self, CInstance* other, const hvl::Value& g)
{
    CInstance* const gi = hvl::AsInstance(g);
    // Deltas start at zero, so a tick without focus, or one whose reading is refused, reports no
    // motion while the last position stays.
    for (int32_t i = 0; i < 3; ++i) {
        hvl::SetElement(gi, HVL_VAR("__pointer_dx"), i, 0);
        hvl::SetElement(gi, HVL_VAR("__pointer_dy"), i, 0);
    }
    bool moved = false;
    auto capture_again = [&] {
        HVL_CALL_SCRIPT(input_mouse_capture_set, true, hvl::GetOn(g, HVL_VAR("__mouse_capture_sensitivity")));
    };
    // Capture is asked for again after a window change, or by a left click while it is blocked.
    // The input flag tested here was set in step 4 of the same tick.
    if (hvl::TruthyOn(g, HVL_VAR("__mouse_capture")) &&
        hvl::TruthyOn(g, HVL_VAR("__game_input_allowed"))) {
        if (hvl::Truthy(HVL_CALL_SCRIPT(__input_window_changed))) {
            hvl::SetOn(g, HVL_VAR("__mouse_capture_blocked"), true);
            capture_again();
        } else if (hvl::TruthyOn(g, HVL_VAR("__mouse_capture_blocked")) &&
                   hvl::Truthy(HVL_CALL(device_mouse_check_button_pressed, 0, hvl::mb_left))) {
            capture_again();
        }
    }
    const hvl::Value pointer = hvl::GetOn(g, HVL_VAR("__pointer_index"));
    // Writes position and delta together or not at all, so the two cannot disagree after a refused
    // reading.
    auto place = [&](int32_t i, double nx, double ny, double dx, double dy) {
        if (!std::isfinite(nx) || !std::isfinite(ny) || !std::isfinite(dx) || !std::isfinite(dy)) return;
        hvl::SetElement(gi, HVL_VAR("__pointer_dx"), i, dx);
        hvl::SetElement(gi, HVL_VAR("__pointer_dy"), i, dy);
        hvl::SetElement(gi, HVL_VAR("__pointer_x"), i, nx);
        hvl::SetElement(gi, HVL_VAR("__pointer_y"), i, ny);
    };
    // Both flags come from the focus steps, so this has to run after them. Without focus or under
    // an overlay the stored position stands still.
    if (!hvl::TruthyOn(g, HVL_VAR("__overlay_focus")) &&
        hvl::TruthyOn(g, HVL_VAR("__window_focus"))) {
        if (hvl::TruthyOn(g, HVL_VAR("__mouse_capture")) &&
            !hvl::TruthyOn(g, HVL_VAR("__mouse_capture_blocked"))) {
            const double w = hvl::Num(HVL_CALL(window_get_width)), h = hvl::Num(HVL_CALL(window_get_height));
            // The pointer's jump to the centre must not count as motion, so the frames after
            // capture starts are skipped. With a stamp of 200, frame 210 gives 10 and is still
            // skipped; frame 211 is the first one read.
            if (hvl::Gt(hvl::Sub(hvl::GetOn(g, HVL_VAR("__frame")), hvl::GetOn(g, HVL_VAR("__mouse_capture_frame"))),
                        10)) {
                double mx = 0, my = 0;
                PointerIn(self, other, 2, pointer, mx, my);
                // An offset below one pixel on both axes counts as rest. In a window 801 wide the
                // centre is 400.5, so a pointer resting at 400 is off by 0.5 and would otherwise
                // drift a little each tick.
                if (std::fabs(mx - w / 2) >= 1 || std::fabs(my - h / 2) >= 1) {
                    const double sensitivity = hvl::Num(hvl::GetOn(g, HVL_VAR("__mouse_capture_sensitivity")));
                    for (int32_t i = 0; i < 3; ++i) {
                        double cx = 0, cy = 0, nx = 0, ny = 0;
                        CentreOf(self, other, i, w, h, cx, cy);
                        PointerIn(self, other, i, pointer, nx, ny);
                        // The last tick put the pointer at the centre, so its offset from there is
                        // this tick's motion. With a centre of 160, a reading of 170 and a
                        // sensitivity of 0.5, dx is 5.
                        const double dx = (nx - cx) * sensitivity, dy = (ny - cy) * sensitivity;
                        // Compares squares, so 4 stands for the distance of 2 that the uncaptured
                        // branch uses. The motion is already scaled, so a low sensitivity also
                        // makes the moved flag harder to set.
                        if (i == 2 && dx * dx + dy * dy > 4) moved = true;
                        // Motion is added to the stored position and not clamped, so under capture
                        // the position can leave the window.
                        place(i, hvl::Num(hvl::GetElement(gi, HVL_VAR("__pointer_x"), i)) + dx,
                              hvl::Num(hvl::GetElement(gi, HVL_VAR("__pointer_y"), i)) + dy, dx, dy);
                    }
                }
            }
            // The pointer goes back to the centre after the readings, as doing it earlier would
            // wipe out the motion. It also happens during the skipped frames, so the first one
            // read starts from the centre.
            HVL_CALL(window_mouse_set, w / 2, h / 2);
        } else {
            for (int32_t i = 0; i < 3; ++i) {
                // The old position is read before place overwrites it, because the delta is the
                // difference between the two.
                const double ox = hvl::Num(hvl::GetElement(gi, HVL_VAR("__pointer_x"), i));
                const double oy = hvl::Num(hvl::GetElement(gi, HVL_VAR("__pointer_y"), i));
                double nx = 0, ny = 0;
                PointerIn(self, other, i, pointer, nx, ny);
                if (i == 2 && hvl::Num(HVL_CALL(point_distance, ox, oy, nx, ny)) > 2) moved = true;
                place(i, nx, ny, nx - ox, ny - oy);
            }
        }
    }
    hvl::SetOn(g, HVL_VAR("__pointer_moved"), moved);
    // Taps: a release with no counted press of its own is a click for this tick.
    hvl::SetOn(g, HVL_VAR("__tap_click"), false);
    if (hvl::Truthy(HVL_CALL(device_mouse_check_button_pressed, 0, hvl::mb_left))) hvl::IncOn(g, HVL_VAR("__tap_presses"));
    if (hvl::Truthy(HVL_CALL(device_mouse_check_button_released, 0, hvl::mb_left)))
        hvl::IncOn(g, HVL_VAR("__tap_releases"));
    // A press counted earlier makes the release 1 against 1: no click, and both counters restart.
    // A release alone is 1 against 0 and gives a click. With a press still held, 0 against 1, the
    // counters wait.
    if (hvl::Ge(hvl::GetOn(g, HVL_VAR("__tap_releases")), hvl::GetOn(g, HVL_VAR("__tap_presses")))) {
        hvl::SetOn(g, HVL_VAR("__tap_click"),
                   hvl::Gt(hvl::GetOn(g, HVL_VAR("__tap_releases")), hvl::GetOn(g, HVL_VAR("__tap_presses"))));
        hvl::SetOn(g, HVL_VAR("__tap_presses"), 0);
        hvl::SetOn(g, HVL_VAR("__tap_releases"), 0);
    }
}

} // namespace

// function __input_system_tick() { ... }
HVL_SCRIPT(__input_system_tick)
{
    ZEDIR_STATIC_GLOBAL(g);
    // 1. clock
    hvl::IncOn(g, HVL_VAR("__frame"));
    // The old time has to be saved before the new one is stored. The clock is read once, so the
    // later steps that use __current_time agree on it.
    hvl::SetOn(g, HVL_VAR("__previous_current_time"), hvl::GetOn(g, HVL_VAR("__current_time")));
    hvl::SetOn(g, HVL_VAR("__current_time"), hvl::Get(self, HVL_VAR("current_time")));
    // 2.
    hvl::SetOn(g, HVL_VAR("__cleared"), false);
    // 3. window focus
    if (hvl::TruthyOn(g, HVL_VAR("__on_desktop"))) {
        if (hvl::Truthy(HVL_CALL(os_is_paused))) {
            hvl::SetOn(g, HVL_VAR("__window_focus"), false);
            HVL_CALL(io_clear);
            // __input_gamepad_stop_trigger_effects(all);
            HVL_CALL_SCRIPT(__input_gamepad_stop_trigger_effects, hvl::all);
        } else if (hvl::TruthyOn(g, HVL_VAR("__window_focus"))) {
            if (hvl::TruthyOn(g, HVL_VAR("__window_focus_block_mouse"))) {
                // The block is lifted on the first tick on which no mouse button is reported;
                // while one is held, the flag is raised again.
                hvl::SetOn(g, HVL_VAR("__window_focus_block_mouse"), false);
                if (hvl::Ne(HVL_CALL_SCRIPT(__input_mouse_button), 0))
                    hvl::SetOn(g, HVL_VAR("__window_focus_block_mouse"), true);
            }
        } else if (hvl::Ne(hvl::Get(self, HVL_VAR("keyboard_key")), 0) ||
                   hvl::Ne(hvl::Get(self, HVL_VAR("mouse_button")), 0) ||
                   (hvl::TruthyOn(g, HVL_VAR("__use_native_focus")) &&
                    hvl::Truthy(HVL_CALL(window_has_focus)))) {
            hvl::SetOn(g, HVL_VAR("__window_focus"), true);
            hvl::SetOn(g, HVL_VAR("__window_focus_frame"), hvl::GetOn(g, HVL_VAR("__frame")));
            // The click that brought the focus back may still be down, so the mouse stays blocked
            // until the branch above sees it released.
            hvl::SetOn(g, HVL_VAR("__window_focus_block_mouse"), true);
            // Restarts the ten-frame wait in TickPointer, so the way the pointer moved while the
            // window was away is not read as captured motion.
            if (hvl::TruthyOn(g, HVL_VAR("__mouse_capture")))
                hvl::SetOn(g, HVL_VAR("__mouse_capture_frame"), hvl::GetOn(g, HVL_VAR("__frame")));
            // __input_player_apply_trigger_effects(all);
            HVL_CALL_SCRIPT(__input_player_apply_trigger_effects, hvl::all);
        } else if (!hvl::TruthyOn(g, HVL_VAR("__use_native_focus")) &&
                   !hvl::Truthy(HVL_CALL(window_has_focus))) {
            // Native focus counts only once window_has_focus has been seen to answer false while
            // the focus is lost. Until then a key or mouse button is needed to regain it.
            hvl::SetOn(g, HVL_VAR("__use_native_focus"), true);
        }
    }
    // 4. game input
    const bool oldAllowed = hvl::TruthyOn(g, HVL_VAR("__game_input_allowed"));
    // Window focus sets the starting value and the overlay checks below can only lower it. The
    // value of the last tick was saved first, for the comparison in step 5.
    hvl::SetOn(g, HVL_VAR("__game_input_allowed"), hvl::GetOn(g, HVL_VAR("__window_focus")));
    hvl::SetOn(g, HVL_VAR("__overlay_focus"), false);
    // (a Steam call that raises is traced, never raised out of the tick)
    if (hvl::TruthyOn(g, HVL_VAR("__using_steamworks"))) {
        HVL_TRY
        {
            if (hvl::Truthy(hvl::CallBuiltinNamed(self, other, "steam_is_overlay_activated"))) {
                hvl::SetOn(g, HVL_VAR("__overlay_focus"), true);
                hvl::SetOn(g, HVL_VAR("__game_input_allowed"), false);
            }
        }
        HVL_CATCH(e)
        {
            static_cast<void>(e);
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Steamworks extension unavailable"));
        }
        HVL_END_TRY;
    }
    if (hvl::TruthyOn(g, HVL_VAR("__use_debug_overlay_status")) &&
        hvl::Truthy(hvl::CallBuiltinNamed(self, other, "is_debug_overlay_open"))) {
        // This overlay stops the pointer through __overlay_focus, but unlike the Steam overlay it
        // refuses game input only when the tester's __block_input is set.
        hvl::SetOn(g, HVL_VAR("__overlay_focus"), true);
        // Only a runtime with the tester has its state (and its blocking switch).
        if (hvl::TruthyOn(g, HVL_VAR("__allow_gamepad_tester"))) {
            const hvl::Value tester = hvl::GetOn(g, HVL_VAR("__gamepad_tester_data"));
            if (hvl::Truthy(HVL_CALL(is_struct, tester)) && hvl::TruthyOn(tester, HVL_VAR("__block_input")))
                hvl::SetOn(g, HVL_VAR("__game_input_allowed"), false);
        }
    }
    // 5. virtual keyboard
    const bool allowed = hvl::TruthyOn(g, HVL_VAR("__game_input_allowed"));
    // The virtual keyboard is touched only on a tick where the permission changes, not on each
    // tick.
    if (allowed != oldAllowed) {
        if (allowed)
            HVL_CALL(keyboard_virtual_hide);
        else
            HVL_CALL(keyboard_virtual_show, 0, 0, 0, false);
    }
    // 6. restart grace period
    if (hvl::Lt(hvl::Sub(hvl::GetOn(g, HVL_VAR("__current_time")), hvl::GetOn(g, HVL_VAR("__restart_time"))),
                1000))
        HVL_CALL_SCRIPT(__input_clear_all);
    // 7. pointer: deltas, capture, motion, taps
    TickPointer(self, other, g);
    // 8. stuck-key fix-ups
    if (hvl::TruthyOn(g, HVL_VAR("__keyboard_allowed")) &&
        hvl::Truthy(HVL_CALL(keyboard_check, hvl::vk_anykey))) {
        if (hvl::Truthy(HVL_CALL(keyboard_check, hvl::vk_alt)) &&
            hvl::Truthy(HVL_CALL(keyboard_check_pressed, hvl::vk_space))) {
            // Releases both keys when Space goes down while Alt is held, with left and right Alt
            // released by their own codes as well.
            HVL_CALL(keyboard_key_release, hvl::vk_alt);
            HVL_CALL(keyboard_key_release, hvl::vk_space);
            HVL_CALL(keyboard_key_release, hvl::vk_lalt);
            HVL_CALL(keyboard_key_release, hvl::vk_ralt);
        }
        // This key counts for the tick of its press only: if it still reads as held on a later
        // tick, it is released.
        if (hvl::Truthy(HVL_CALL(keyboard_check, hvl::key::ico_clear)) &&
            !hvl::Truthy(HVL_CALL(keyboard_check_pressed, hvl::key::ico_clear)))
            HVL_CALL(keyboard_key_release, hvl::key::ico_clear);
    }
    // 9. Steam Input (a Steam call that raises is traced, never raised out of the tick)
    bool steamChanged = false;
    if (hvl::TruthyOn(g, HVL_VAR("__using_steamworks"))) {
        // The handles are compared before the new list replaces the stored one, as afterwards no
        // difference would show. If the comparison raises, steamChanged stays false and the old
        // list is kept for the next tick.
        HVL_TRY
        {
            hvl::CallBuiltinNamed(self, other, "steam_input_run_frame");
            steamChanged = hvl::Truthy(HVL_CALL_SCRIPT(__input_steam_handles_changed));
            hvl::SetOn(g, HVL_VAR("__steam_handles"),
                       hvl::CallBuiltinNamed(self, other, "steam_input_get_connected_controllers"));
        }
        HVL_CATCH(e)
        {
            static_cast<void>(e);
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Steamworks extension unavailable"));
        }
        HVL_END_TRY;
    }
    // 10. gamepad connections
    if (hvl::TruthyOn(g, HVL_VAR("__gamepad_allowed")) && hvl::Gt(hvl::GetOn(g, HVL_VAR("__frame")), 10))
        TickGamepadConnections(self, other, g, steamChanged);
    // 11. virtual buttons
    TickVirtualButtons(self, other, g);
    // 12. players
    for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
        HVL_CALL_MEMBER(hvl::GetElement(hvl::AsInstance(g), HVL_VAR("__players"), i), __tick);
    // 13. status reports
    UpdateStatus(self, other, hvl::GetOn(g, HVL_VAR("__players_status")), HVL_VAR("__players"),
                 static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS), [&](int32_t p) {
                     // Reads what the players' own __tick left behind, so the report has to follow
                     // step 12.
                     return hvl::TruthyOn(zedir::PlayerAt(g, p), HVL_VAR("__connected"));
                 });
    const hvl::Value gamepadsStatus = hvl::GetOn(g, HVL_VAR("__gamepads_status"));
    const int32_t slots = hvl::Length(hvl::GetOn(g, HVL_VAR("__gamepad_connections_native")));
    // The report's array follows the number of slots before UpdateStatus indexes it by slot.
    if (hvl::Length(hvl::GetOn(gamepadsStatus, HVL_VAR("__gamepads"))) != slots)
        HVL_CALL(array_resize, hvl::GetOn(gamepadsStatus, HVL_VAR("__gamepads")), slots);
    UpdateStatus(self, other, gamepadsStatus, HVL_VAR("__gamepads"), slots, [&](int32_t slot) {
        return hvl::Truthy(HVL_CALL_SCRIPT(input_gamepad_is_connected, slot));
    });
    // 14. source mode
    const hvl::Value mode = hvl::GetOn(g, HVL_VAR("__source_mode"));
    // Only the join and hotswap modes have work to do here; in the other modes the sources stay as
    // the earlier steps left them.
    if (hvl::Eq(mode, zedir::kModeJoin)) {
        HVL_CALL_SCRIPT(__input_multiplayer_assignment_tick);
    } else if (hvl::Eq(mode, zedir::kModeHotswap)) {
        HVL_CALL_SCRIPT(__input_hotswap_tick);
    }
    // 15. if (__allow_gamepad_tester && __gamepad_tester_data.__enabled) __input_gamepad_tester_tick();
    if (hvl::TruthyOn(g, HVL_VAR("__allow_gamepad_tester")) &&
        hvl::TruthyOn(hvl::GetOn(g, HVL_VAR("__gamepad_tester_data")), HVL_VAR("__enabled")))
        HVL_CALL_SCRIPT(__input_gamepad_tester_tick);
    return result;
}

ZEDIR_UNIT(__input_system_tick);
