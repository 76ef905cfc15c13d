/*
 * Exposes the window, display and mouse operations to scripts under their builtin names. Small
 * templates turn a plain C++ function into a builtin: the arguments go through ArgPad, are
 * converted by the Arg_ readers and passed on, and a single number goes back as a real. Operations
 * whose types fit no template have a wrapper of their own. Window_RegisterBuiltins ties the names
 * to the wrappers and their argument counts; no state is kept here.
 */
#include "io/window_builtins.h"

#include <vector>

#include "builtins/argpad.h"
#include "builtins/array_builtins.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/value.h"
#include "io/pointer_map.h"
#include "io/window_ops.h"
#include "platform/input_state.h"
#include "world/input_service.h"

namespace {

// Numbers, colours and flags alike reach the script as reals. A 32-bit integer, signed or not,
// converts to a double without loss.
void Real(RValue& result, double d) { RValue_AssignReal(&result, d); }

// The operation is a template argument, so each instance is a plain function with the common
// builtin signature and needs no stored pointer. The match is exact: only a function that returns
// int32_t fits, which is why the colour and the frequency have wrappers of their own.
template <int32_t (*Get)()>
void F_GetInt(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, Get());
}

template <bool (*Get)()>
void F_GetFlag(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, Get() ? 1 : 0);
}

// Setters leave the result untouched. The ArgPad size is the number of arguments read below it and
// must stay equal to the count given at registration.
template <void (*Set)(bool)>
void F_SetFlag(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    Set(Arg_GetBool(a.get(), 0));
}

template <void (*Set)(int32_t)>
void F_SetInt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    Set(Arg_GetInt32(a.get(), 0));
}

template <void (*Set)(int32_t, int32_t)>
void F_SetPair(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    Set(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1));
}

template <void (*Do)()>
void F_Do(RValue&, CInstance*, CInstance*, int, RValue*)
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

// Window_GetColour returns uint32_t, so F_GetInt cannot take it.
void F_GetColour(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, Window_GetColour()); }

void F_SetColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // The argument is read as a signed number and reinterpreted; the top byte does not matter, as
    // Window_SetColour forces it to 0xFF.
    Window_SetColour(static_cast<uint32_t>(Arg_GetInt32(a.get(), 0)));
}

// Answers one flat array with 8 reals per display, in the layout of Display_GetVisibleRects. The
// values are gathered in a plain buffer first and copied into the script array afterwards.
void F_GetVisibleRects(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    const double x1 = Arg_GetReal(a.get(), 0), y1 = Arg_GetReal(a.get(), 1);
    const double x2 = Arg_GetReal(a.get(), 2), y2 = Arg_GetReal(a.get(), 3);
    const int32_t count = Display_Count();
    // A negative count converted to size_t would ask for a huge buffer, so it counts as 0. Two
    // displays give 16 doubles.
    std::vector<double> rects(size_t(count > 0 ? count : 0) * 8);
    const int32_t n = Display_GetVisibleRects(x1, y1, x2, y2, rects.data(), count);
    // The old result is released only after the arguments were read into locals; from here on
    // nothing depends on them. The result is then made undefined before the new array is put in
    // it.
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitUndefined(&result);
    ArrayRecord* record = ArrayBuiltins_NewResult(result);
    // With n = 2 the array has 16 items, and item 8 is the first one of the second display.
    Array_SetLength(record, int64_t(n) * 8);
    for (int32_t i = 0; i < n * 8; ++i) RValue_InitReal(record->ItemAt(i), rects[size_t(i)]);
}

// One body serves both axes: X picks the coordinate at compile time. Device 0's position is
// converted for the given view, and 0 is answered when the conversion reports failure.
template <bool X>
void F_ViewMouse(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    int32_t x = 0, y = 0;
    if (Window_ToViewCoords(Arg_GetInt32(a.get(), 0), Input_GetDeviceX(0), Input_GetDeviceY(0), &x, &y))
        Real(result, X ? x : y);
    else
        Real(result, 0);
}

// Unlike F_ViewMouse this takes no view number and reads device 0's room position directly.
template <bool X>
void F_ViewsMouse(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, X ? IO_DeviceMouseRoomX(0) : IO_DeviceMouseRoomY(0));
}

void F_DisplayGetFrequency(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, Display_GetFrequency());
}

} // namespace

// The last argument of each entry is the script argument count, which equals the ArgPad size of
// the wrapper. Changing one without the other breaks the pair.
void Window_RegisterBuiltins()
{
    Code_Function_Add("window_get_width", F_GetInt<Window_GetClientWidth>, 0);
    Code_Function_Add("window_get_height", F_GetInt<Window_GetClientHeight>, 0);
    Code_Function_Add("window_get_x", F_GetInt<Window_GetX>, 0);
    Code_Function_Add("window_get_y", F_GetInt<Window_GetY>, 0);
    Code_Function_Add("window_set_position", F_SetPair<Window_SetPosition>, 2);
    Code_Function_Add("window_set_size", F_SetPair<Window_SetSize>, 2);
    Code_Function_Add("window_set_rectangle", F_SetRectangle, 4);
    Code_Function_Add("window_center", F_Do<Window_Center>, 0);
    Code_Function_Add("window_get_fullscreen", F_GetFlag<Window_IsFullscreen>, 0);
    Code_Function_Add("window_set_fullscreen", F_SetFlag<Window_SetFullscreen>, 1);
    Code_Function_Add("window_enable_borderless_fullscreen", F_SetFlag<Window_EnableBorderlessFullscreen>, 1);
    Code_Function_Add("window_get_borderless_fullscreen", F_GetFlag<Window_GetBorderlessFullscreen>, 0);
    Code_Function_Add("window_get_showborder", F_GetFlag<Window_GetShowBorder>, 0);
    Code_Function_Add("window_set_showborder", F_SetFlag<Window_SetShowBorder>, 1);
    // Both spellings lead to the same operation.
    Code_Function_Add("window_minimise", F_Do<Window_Minimise>, 0);
    Code_Function_Add("window_minimize", F_Do<Window_Minimise>, 0);
    Code_Function_Add("window_restore", F_Do<Window_Restore>, 0);
    Code_Function_Add("window_set_min_width", F_SetInt<Window_SetMinWidth>, 1);
    Code_Function_Add("window_set_max_width", F_SetInt<Window_SetMaxWidth>, 1);
    Code_Function_Add("window_set_min_height", F_SetInt<Window_SetMinHeight>, 1);
    Code_Function_Add("window_set_max_height", F_SetInt<Window_SetMaxHeight>, 1);
    Code_Function_Add("window_get_caption", F_GetCaption, 0);
    Code_Function_Add("window_set_caption", F_SetCaption, 1);
    Code_Function_Add("window_get_colour", F_GetColour, 0);
    Code_Function_Add("window_set_colour", F_SetColour, 1);
    Code_Function_Add("window_get_cursor", F_GetInt<Window_GetCursor>, 0);
    Code_Function_Add("window_set_cursor", F_SetInt<Window_SetCursor>, 1);
    Code_Function_Add("window_mouse_get_x", F_GetInt<Window_GetMouseX>, 0);
    Code_Function_Add("window_mouse_get_y", F_GetInt<Window_GetMouseY>, 0);
    Code_Function_Add("window_mouse_set", F_SetPair<Window_SetMousePosition>, 2);
    Code_Function_Add("window_mouse_get_delta_x", F_GetInt<Window_GetMouseDeltaX>, 0);
    Code_Function_Add("window_mouse_get_delta_y", F_GetInt<Window_GetMouseDeltaY>, 0);
    Code_Function_Add("window_mouse_get_locked", F_GetFlag<Window_GetMouseLocked>, 0);
    Code_Function_Add("window_mouse_set_locked", F_SetFlag<Window_SetMouseLocked>, 1);
    Code_Function_Add("window_get_visible_rects", F_GetVisibleRects, 4);
    Code_Function_Add("window_view_mouse_get_x", F_ViewMouse<true>, 1);
    Code_Function_Add("window_view_mouse_get_y", F_ViewMouse<false>, 1);
    Code_Function_Add("window_views_mouse_get_x", F_ViewsMouse<true>, 0);
    Code_Function_Add("window_views_mouse_get_y", F_ViewsMouse<false>, 0);
    Code_Function_Add("display_get_frequency", F_DisplayGetFrequency, 0);
}
