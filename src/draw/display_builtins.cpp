/*
 * Connects the script-callable display and window functions to the window layer, the display
 * queries, the platform backend and the frame timing. A table row pairs a script name with a
 * routine and an argument count; the routine reads its arguments, calls one of those layers and,
 * if it is a getter, writes the answer to result. Simple getters and setters are stamped from
 * templates that take the underlying function as a template argument, so adding one usually means
 * adding a row. Setters defined here leave result untouched. The only state written directly is
 * g_FrameTiming, which the frame tick acts on later.
 */
#include "draw/display_builtins.h"

#include <cstring>
#include <vector>

#include "builtins/argpad.h"
#include "builtins/array_builtins.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/value.h"
#include "gfx/display.h"
#include "io/pointer_map.h"
#include "io/window_ops.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "io/input_state.h"
#include "runner/frame_tick.h"

namespace {

void WindowReal(RValue& result, double d) { RValue_AssignReal(&result, d); }

// Get is a template argument, not a runtime parameter, so each instantiation is a separate plain
// function that fits the table's routine pointer. Widening to double loses nothing, as a double
// holds every 32-bit integer exactly.
template <int32_t (*Get)()>
void F_WindowInt(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    WindowReal(result, Get());
}

// Answers the number 1 or 0, where F_WindowBool answers a value of boolean kind; swapping one for
// the other in a row changes the type scripts receive.
template <bool (*Get)()>
void F_WindowFlag(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    WindowReal(result, Get() ? 1 : 0);
}

template <bool (*Get)()>
void F_WindowBool(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignBool(&result, Get());
}

template <void (*Set)(bool)>
void F_WindowSetFlag(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    Set(Arg_GetBool(a.get(), 0));
}

template <void (*Set)(int32_t)>
void F_WindowSetInt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    Set(Arg_GetInt32(a.get(), 0));
}

// Both values reach Set in one call, in the script's argument order, so a position or size is
// never handed over half changed.
template <void (*Set)(int32_t, int32_t)>
void F_WindowSetPair(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    Set(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1));
}

// For actions with neither arguments nor an answer: whatever the script passes is ignored.
template <void (*Do)()>
void F_WindowDo(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Do();
}

void F_SetRectangle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    Window_SetRectangle(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1), Arg_GetInt32(a.get(), 2),
                        Arg_GetInt32(a.get(), 3));
}

void F_GetCaption(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_SetString(&result, Window_GetCaption()); }

void F_SetCaption(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    Window_SetCaption(Arg_GetString(a.get(), 0));
}

void F_GetColour(RValue& result, CInstance*, CInstance*, int, RValue*) { WindowReal(result, Window_GetColour()); }

void F_SetColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // The argument is read as a signed 32-bit integer and its bits are kept, so -1 arrives as
    // 0xFFFFFFFF.
    Window_SetColour(static_cast<uint32_t>(Arg_GetInt32(a.get(), 0)));
}

// Answers one flat array, eight numbers per rectangle, rather than an array of arrays; a script
// steps through it in strides of eight.
void F_GetVisibleRects(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    const double x1 = Arg_GetReal(a.get(), 0), y1 = Arg_GetReal(a.get(), 1);
    const double x2 = Arg_GetReal(a.get(), 2), y2 = Arg_GetReal(a.get(), 3);
    const int32_t count = IO_DisplayCount();
    // Room for eight doubles per display, matching the count passed as the limit below. A negative
    // display count is taken as zero here, since converting it to size_t would ask for a huge
    // buffer.
    std::vector<double> rects(size_t(count > 0 ? count : 0) * 8);
    const int32_t n = Display_GetVisibleRects(x1, y1, x2, y2, rects.data(), count);
    // The old value must be released before result is overwritten, or its reference would be lost.
    // Result is then a plain undefined value when the new array is made in it.
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitUndefined(&result);
    ArrayRecord* record = ArrayBuiltins_NewResult(result);
    // The length is set before the fill so that ItemAt has elements to address: two rectangles
    // give length 16 and indexes 0 to 15, and none gives an empty array.
    Array_SetLength(record, int64_t(n) * 8);
    for (int32_t i = 0; i < n * 8; ++i) RValue_InitReal(record->ItemAt(i), rects[size_t(i)]);
}

// X picks the coordinate to answer, so one body serves both the x row and the y row; the script's
// argument is the view.
template <bool X>
void F_ViewMouse(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    int32_t x = 0, y = 0;
    // Pointer device 0 is mapped into the chosen view, both axes at once. If the mapping fails the
    // answer is 0, the same number as a real coordinate of 0.
    if (Window_ToViewCoords(Arg_GetInt32(a.get(), 0), Input_GetDeviceX(0), Input_GetDeviceY(0), &x, &y))
        WindowReal(result, X ? x : y);
    else
        WindowReal(result, 0);
}

// Takes no view argument: the room position comes from the pointer mapping for device 0.
template <bool X>
void F_ViewsMouse(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    WindowReal(result, X ? IO_DeviceMouseRoomX(0) : IO_DeviceMouseRoomY(0));
}

void F_DisplayGetFrequency(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    WindowReal(result, Display_GetFrequency());
}

// The anti-aliasing level and vertical sync take effect at the display reset of the next frame tick.
void F_DisplayReset(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    // Only the low byte of the level is kept, so 4 stays 4 and 260 also becomes 4.
    GR_D3D_SetAALevel(uint8_t(Arg_GetInt32(a.get(), 0) & 0xFF));
    GR_D3D_SetVSync(Arg_GetBool(a.get(), 1));
    // Arming the countdown is what schedules the reset, so it belongs in this routine along with
    // the two settings.
    g_FrameTiming.resizeCountdown = 1;
}

// Asks the backend for the pointer's position on the screen, whereas window_mouse_get_x and
// window_mouse_get_y ask the window layer.
template <bool X>
void F_DisplayMouseGet(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    int x = 0, y = 0;
    Platform_Backend().GetScreenMousePosition(x, y);
    WindowReal(result, X ? x : y);
}

// Moves the pointer to a desktop position, only while the game's window has the focus.
void F_DisplayMouseSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    PlatformBackend& backend = Platform_Backend();
    // The window test comes first, so focus and position are not queried without a window. The
    // focus test keeps the game from pulling the pointer away while another window is in use.
    if (!backend.HasWindow() || !backend.HasFocus()) return;
    int wx = 0, wy = 0;
    backend.GetWindowPosition(wx, wy);
    // The backend takes a position relative to the window, so the window's origin is subtracted:
    // desktop x 500 with the window at 120 gives 380. The subtraction runs in 64 bits so that
    // extreme arguments cannot overflow it.
    backend.SetMousePosition(int(int64_t(Arg_GetInt32(a.get(), 0)) - wx), int(int64_t(Arg_GetInt32(a.get(), 1)) - wy));
}

void F_DisplaySetTimingMethod(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t m = Arg_GetInt32(a.get(), 0);
    // A method outside 0 to 2 is ignored and the present one stays, so after a call with 3
    // display_get_timing_method still answers the old value.
    if (m >= 0 && m <= 2) g_FrameTiming.timingMethod = m;
}

void F_DisplayGetTimingMethod(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    WindowReal(result, g_FrameTiming.timingMethod);
}

void F_DisplaySetSleepMargin(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // The margin is passed on as given; unlike the timing method, no range is applied at this
    // level.
    Timing_SetSleepMargin(Arg_GetInt32(a.get(), 0));
}

void F_DisplayGetSleepMargin(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    WindowReal(result, Timing_GetSleepMargin());
}

// F_WindowInt needs a function of exactly the type int32_t(), as template arguments allow no
// conversion of the return type; these two wrappers provide it.
int32_t DisplayWidth() { return Display_GetWidth(); }
int32_t DisplayHeight() { return Display_GetHeight(); }

} // namespace

namespace {

// The drawing part's first rows, in the family's order: the display and
// window rows (those this platform's window has no counterpart for answer 0
// or 1, or do nothing; their routines and those of display_get_orientation
// and draw_enable_drawevent are graphics_builtins').
constexpr BuiltinEntry kDisplayRows[] = {
    {"display_get_width", F_WindowInt<DisplayWidth>, 0},
    {"display_get_height", F_WindowInt<DisplayHeight>, 0},
    {"display_get_frequency", F_DisplayGetFrequency, 0},
    {"display_get_orientation", F_DisplayGetOrientation, 0},
    {"display_reset", F_DisplayReset, 2},
    {"display_mouse_get_x", F_DisplayMouseGet<true>, 0},
    {"display_mouse_get_y", F_DisplayMouseGet<false>, 0},
    {"display_mouse_set", F_DisplayMouseSet, 2},
    {"draw_enable_drawevent", F_DrawEnableDrawEvent, 1},
    {"display_set_windows_alternate_sync", F_DisplayZero, 1},
    {"display_set_ui_visibility", F_DisplayZero, 1},
    {"display_set_timing_method", F_DisplaySetTimingMethod, 1},
    {"display_get_timing_method", F_DisplayGetTimingMethod, 0},
    {"display_set_sleep_margin", F_DisplaySetSleepMargin, 1},
    {"display_get_sleep_margin", F_DisplayGetSleepMargin, 0},
    {"window_set_visible", F_DisplayNothing, 1},
    {"window_get_visible", F_DisplayOne, 0},
    {"window_set_fullscreen", F_WindowSetFlag<Window_SetFullscreen>, 1},
    {"window_get_fullscreen", F_WindowFlag<Window_IsFullscreen>, 0},
    {"window_set_showicons", F_DisplayNothing, 1},
    {"window_get_showicons", F_DisplayZero, 0},
    {"window_set_stayontop", F_DisplayNothing, 1},
    {"window_get_stayontop", F_DisplayZero, 0},
    {"window_set_sizeable", F_DisplayNothing, 1},
    {"window_get_sizeable", F_DisplayZero, 0},
    {"window_set_showborder", F_WindowSetFlag<Window_SetShowBorder>, 1},
    {"window_get_showborder", F_WindowFlag<Window_GetShowBorder>, 0},
    {"window_set_caption", F_SetCaption, 1},
    {"window_get_caption", F_GetCaption, 0},
    {"window_set_cursor", F_WindowSetInt<Window_SetCursor>, 1},
    {"window_get_cursor", F_WindowInt<Window_GetCursor>, 0},
    {"window_set_color", F_SetColour, 1},
    {"window_set_colour", F_SetColour, 1},
    {"window_get_color", F_GetColour, 0},
    {"window_get_colour", F_GetColour, 0},
    {"window_enable_borderless_fullscreen", F_WindowSetFlag<Window_EnableBorderlessFullscreen>, 1},
    {"window_get_borderless_fullscreen", F_WindowFlag<Window_GetBorderlessFullscreen>, 0},
    {"window_set_min_width", F_WindowSetInt<Window_SetMinWidth>, 1},
    {"window_set_max_width", F_WindowSetInt<Window_SetMaxWidth>, 1},
    {"window_set_min_height", F_WindowSetInt<Window_SetMinHeight>, 1},
    {"window_set_max_height", F_WindowSetInt<Window_SetMaxHeight>, 1},
    {"window_set_position", F_WindowSetPair<Window_SetPosition>, 2},
    {"window_set_size", F_WindowSetPair<Window_SetSize>, 2},
    {"window_set_rectangle", F_SetRectangle, 4},
    {"window_center", F_WindowDo<Window_Center>, 0},
    {"window_default", F_DisplayNothing, 0},
    {"window_get_x", F_WindowInt<Window_GetX>, 0},
    {"window_get_y", F_WindowInt<Window_GetY>, 0},
    {"window_get_width", F_WindowInt<Window_GetClientWidth>, 0},
    {"window_get_height", F_WindowInt<Window_GetClientHeight>, 0},
    {"window_get_visible_rects", F_GetVisibleRects, 4},
    {"window_minimise", F_WindowDo<Window_Minimise>, 0},
    {"window_minimize", F_WindowDo<Window_Minimise>, 0},
    {"window_restore", F_WindowDo<Window_Restore>, 0},
    {"window_mouse_get_x", F_WindowInt<Window_GetMouseX>, 0},
    {"window_mouse_get_y", F_WindowInt<Window_GetMouseY>, 0},
    {"window_mouse_set", F_WindowSetPair<Window_SetMousePosition>, 2},
    {"window_mouse_set_locked", F_WindowSetFlag<Window_SetMouseLocked>, 1},
    {"window_mouse_get_locked", F_WindowBool<Window_GetMouseLocked>, 0},
    {"window_mouse_get_delta_x", F_WindowInt<Window_GetMouseDeltaX>, 0},
    {"window_mouse_get_delta_y", F_WindowInt<Window_GetMouseDeltaY>, 0},
    {"window_view_mouse_get_x", F_ViewMouse<true>, 1},
    {"window_view_mouse_get_y", F_ViewMouse<false>, 1},
    {"window_view_mouse_set", F_DisplayNothing, 3},
    {"window_views_mouse_get_x", F_ViewsMouse<true>, 0},
    {"window_views_mouse_get_y", F_ViewsMouse<false>, 0},
    {"window_views_mouse_set", F_DisplayNothing, 2},
};


} // namespace

// The span points at a constexpr array with static storage, so it stays valid for the whole run
// and callers may keep it.
std::span<const BuiltinEntry> DisplayBuiltins_Rows() { return kDisplayRows; }
