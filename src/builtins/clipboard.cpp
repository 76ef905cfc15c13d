/*
 * Connects script functions for the clipboard and native pointers to the platform backend and the
 * graphics service. Nothing is cached here: a call asks the backend or service afresh.
 * Clipboard_RegisterBuiltins makes the functions known to scripts by name.
 */
#include "builtins/clipboard.h"

#include <string>

#include "builtins/argpad.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/graphics_service.h"
#include "core/value.h"
#include "platform/backend.h"

namespace {

void F_ClipboardGetText(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const std::string text = Platform_Backend().GetClipboardText();
    RValue_SetString(&result, text.c_str());
}

void F_ClipboardHasText(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Fetches the whole text just to test it, so an empty text counts as having none.
    RValue_AssignReal(&result, Platform_Backend().GetClipboardText().empty() ? 0 : 1);
}

void F_ClipboardSetText(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // An empty text empties the clipboard.
    Platform_Backend().SetClipboardText(Arg_GetString(a.get(), 0));
}

void F_WindowHandle(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Releases what the result held before the pointer is written over it.
    RValue_FreeIfRef(&result);
    RValue_InitPtr(&result, Platform_Backend().NativeWindow());
}

void F_WindowDevice(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_FreeIfRef(&result);
    RValue_InitPtr(&result, GraphicsService_Get().device());
}

} // namespace

bool Window_HasFocus()
{
    PlatformBackend& backend = Platform_Backend();
    // Focus is asked for only once a window is known to exist.
    return backend.HasWindow() && backend.HasFocus();
}

void Clipboard_RegisterBuiltins()
{
    Code_Function_Add("window_handle", F_WindowHandle, 0);
    Code_Function_Add("window_device", F_WindowDevice, 0);
    Code_Function_Add("clipboard_has_text", F_ClipboardHasText, 0);
    Code_Function_Add("clipboard_get_text", F_ClipboardGetText, 0);
    Code_Function_Add("clipboard_set_text", F_ClipboardSetText, 1);
}
