/*
 * Implements the script builtins for the application surface, the GUI layer, pause state, system
 * facts, URLs and cloud requests, and binds them by name. The GUI settings, surface state, window
 * matrix and pause flags live here as file-wide state, and the functions after the anonymous
 * namespace let the rest of the program read or change them. Two init functions add the builtins
 * and a third binds the variables. The cloud save builtins check their arguments and hand back a
 * request number, while Cloud_OnResult separately turns a finished request into a map for an
 * event.
 */
#include "builtins/platform_builtins.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "builtins/argpad.h"
#include "builtins/array_builtins.h"
#include "builtins/clipboard.h"
#include "builtins/ds_grid.h"
#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "builtins/hash.h"
#include "builtins/sandbox.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/input_service.h"
#include "core/error.h"
#include "core/value.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/system_info.h"
#include "builtins/runner_service.h"
#include "builtins/window_service.h"
#include "core/graphics_service.h"
#include "core/input_service.h"

namespace {

// Cloud_OnResult returns this beside the map it builds.
constexpr int32_t kCloudEventCode = 67;
// The id that stands for having no application surface. The constant does not fit a signed 32-bit
// integer, hence the cast.
constexpr int32_t kNoSurfaceId = static_cast<int32_t>(0xFEEEDEAD);

// GUI_Settings and ApplicationSurface_State hand out references to these two objects, so code
// elsewhere may change them between any two builtin calls.
GuiSettings s_gui;
ApplicationSurfaceState s_appSurface;
// Starts as the identity, so points pass through unchanged until GUI_SetWindowToGuiMatrix is
// called. Elements 12 and 13 hold the translation.
float s_guiMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A request sets pending, and Platform_UpdatePauseEvent turns it into paused. Scripts see only
// paused, so their answer changes at the update and not in the middle of a frame's code.
struct PauseState {
    bool pending = false;
    bool paused = false;
};
PauseState s_pause;

// The graphics adapter's facts in an os_get_info map: the software device
// has no adapter to describe.
void AdapterInfo(int32_t map)
{
    Function_MapPutText(map, "video_adapter_description", "");
    // The keys are present with 0 so that a script reading them finds a number.
    for (const char* key : {"video_adapter_vendorid", "video_adapter_deviceid", "video_adapter_subsysid",
                            "video_adapter_revision", "video_adapter_dedicatedvideomemory",
                            "video_adapter_dedicatedsystemmemory", "video_adapter_sharedsystemmemory"})
        Function_MapPutNumber(map, key, 0);
    // These three entries are pointer values and not numbers, so they go in through DS_MapPutValue
    // as null pointers.
    for (const char* key : {"video_d3d11_device", "video_d3d11_context", "video_d3d11_swapchain"}) {
        RValue k, v;
        k.flags = v.flags = 0;
        RValue_InitString(&k, key);
        RValue_InitPtr(&v, nullptr);
        DS_MapPutValue(map, &k, &v);
        // The key string is built anew in each round and is released here. The null pointer in v
        // holds nothing to release.
        RValue_FreeIfRef(&k);
    }
}

// ---- helpers ----------------------------------------------------------------------------------

void SetString(RValue& result, const char* text) { RValue_SetString(&result, text); }
void SetReal(RValue& result, double d) { RValue_AssignReal(&result, d); }

// A script-set number as an integer: truncated, clamped, NaN as 0.
int32_t ClampToInt(double d)
{
    // NaN is the one value that differs from itself. The range tests must come before the cast,
    // because converting an out-of-range double to an integer is undefined. A value of -2.9
    // becomes -2.
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// A scale usable as a divisor: 0 and non-finite scales count as 1.
double UsableScale(float scale) { return scale == 0.0f || !std::isfinite(scale) ? 1.0 : scale; }

void ApplyGuiProjection()
{
    // Before the graphics service is ready nothing is applied here, but s_gui keeps the new
    // settings.
    if (GraphicsService_Get().isReady()) GraphicsService_Get().applyGuiProjection();
}

void SetArray(RValue& result, const RValue* items, int32_t count)
{
    // The old value of result is released first, so items must not point into it. The caller keeps
    // its own items and remains responsible for them.
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitUndefined(&result);
    ArrayRecord* record = ArrayBuiltins_NewResult(result);
    Array_SetLength(record, count);
    for (int32_t i = 0; i < count; ++i) RValue_CopyConstruct(record->ItemAt(i), &items[i]);
}

bool IsNumber(const RValue* v)
{
    // Kinds are matched exactly, so a string holding digits does not count as a number.
    const uint32_t kind = RValue_Kind(v);
    return kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64;
}

// ---- application surface, GUI layer, display ---------------------------------------------------

void F_AppSurfaceEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const double on = Arg_GetReal(a.get(), 0);
    // Whenever the surface is on at the time of the call, its size is remembered, even if the call
    // leaves it on. While it is off, the size saved earlier stays as it was.
    if (s_appSurface.on) {
        s_appSurface.savedWidth = s_appSurface.width;
        s_appSurface.savedHeight = s_appSurface.height;
    }
    // Exactly 0.5 counts as off, and so does NaN, since the comparison fails for both.
    s_appSurface.on = on > 0.5;
}

void F_AppSurfaceIsEnabled(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, s_appSurface.on ? 1 : 0);
}

void F_AppSurfaceDrawEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    s_appSurface.autoDraw = Arg_GetReal(a.get(), 0) > 0.5;
}

void F_ApplicationGetPosition(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Zeroed beforehand, so the script gets zeros for anything the window service does not fill
    // in. The array keeps the order of drawRect's outputs.
    int32_t rect[4] = {0, 0, 0, 0};
    WindowService_Get().drawRect(&rect[0], &rect[1], &rect[2], &rect[3]);
    RValue items[4];
    for (int i = 0; i < 4; ++i) {
        items[i].flags = 0;
        RValue_InitReal(&items[i], rect[i]);
    }
    SetArray(result, items, 4);
}

void ResetGuiScaling()
{
    s_gui.xscale = s_gui.yscale = 1.0f;
    // A marker and not a position: it records that the script has given no offsets of its own.
    s_gui.xoffset = s_gui.yoffset = kGuiOffsetNotGiven;
}

void F_DisplaySetGuiSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    s_gui.width = Arg_GetInt32(a.get(), 0);
    s_gui.height = Arg_GetInt32(a.get(), 1);
    // A fixed size and maximised mode exclude each other, and scales left by an earlier maximise
    // call are dropped. The projection is applied last, once all the fields hold their new values.
    s_gui.maximise = false;
    ResetGuiScaling();
    ApplyGuiProjection();
    SetReal(result, 0);
}

// The defaults are set first and then overwritten by as many arguments as were passed, which is
// why args is read by argc and not through an ArgPad. A call with (2, 3) sets the scales to 2 and
// 3 and leaves the offsets marked as not given.
void F_DisplaySetGuiMaximise(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    s_gui.maximise = true;
    s_gui.width = s_gui.height = -1;
    ResetGuiScaling();
    // Exactly two arguments, both -1, ask for the defaults. Without this test they would be stored
    // as scales of -1.
    const bool bothMinusOne = argc == 2 && Arg_GetReal(args, 0) == -1 && Arg_GetReal(args, 1) == -1;
    if (!bothMinusOne) {
        if (argc > 0) s_gui.xscale = Arg_GetFloat(args, 0);
        if (argc > 1) s_gui.yscale = Arg_GetFloat(args, 1);
        if (argc > 2) s_gui.xoffset = Arg_GetFloat(args, 2);
        if (argc > 3) s_gui.yoffset = Arg_GetFloat(args, 3);
    }
    ApplyGuiProjection();
}

// One routine serves both axes, and Width selects which size and scale it reads.
template <bool Width>
void F_DisplayGetGui(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    int32_t size = Width ? s_gui.width : s_gui.height;
    // A size of -1 means that none was set. The back buffer then gives the size if the layer is
    // maximised or there is no application surface, otherwise the surface does.
    if (size == -1) {
        if (s_gui.maximise || s_appSurface.id == kNoSurfaceId) {
            int32_t w = 0, h = 0;
            GraphicsService_Get().backBufferSize(&w, &h);
            size = Width ? w : h;
        } else {
            size = Width ? s_appSurface.width : s_appSurface.height;
        }
    }
    // The size is answered in GUI units: 1920 pixels at a scale of 2 give 960. Fractions are cut,
    // so 1366 at 1.5 gives 910.
    SetReal(result, ClampToInt(size / UsableScale(Width ? s_gui.xscale : s_gui.yscale)));
}

template <bool X>
void F_DisplayGetDpi(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, X ? Display_GetDpiX() : Display_GetDpiY());
}

// ---- focus and pause ----------------------------------------------------------------------------

void F_PlatformReturnZero(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, 0); }
void F_ReturnOne(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, 1); }

void F_WindowHasFocus(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Window_HasFocus() ? 1 : 0); }
void F_OsIsPaused(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, s_pause.paused ? 1 : 0); }

// ---- operating system, URLs and services --------------------------------------------------------

void F_OsGetConfig(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const char* name = RunnerService_Get().configName();
    // A missing name and an empty one both read as "Default".
    SetString(result, name && *name ? name : "Default");
}

template <bool Language>
void F_OsGetLocale(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetString(result, (Language ? Platform_GetLanguage() : Platform_GetRegion()).c_str());
}

void F_OsGetInfo(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Held until the function returns, so the map is created and filled under one lock.
    DsLock lock;
    const int32_t map = DS_MapBuild(0, nullptr);
    AdapterInfo(map);
    std::string udid = Platform_GetMachineId();
    // Cuts an overlong machine id to 2047 characters.
    if (udid.size() > 2047) udid.resize(2047);
    Function_MapPutText(map, "udid", udid.c_str());
    Function_MapPutNumber(map, "is64bit", 1);
    // The previous value of result is released before the map reference is written over it.
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, DS_TAG_MAP, map);
}

void F_OsIsNetworkConnected(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // An omitted argument counts as mode 1. Modes 0 to 3 are all accepted and lead to the same
    // check, so the mode does not change the answer.
    const int32_t mode = argc > 0 ? Arg_GetInt32(args, 0) : 1;
    if (mode < 0 || mode > 3) {
        // The answer is set before the error is reported, so result already holds false by then.
        RValue_AssignBool(&result, 0);
        Runtime_ReportError("os_is_network_connected called with unsupported attempt_connection parameter (%d)\n",
                            mode);
        return;
    }
    RValue_AssignBool(&result, Network_IsConnected());
}

// Builtins that read their arguments (so a wrong kind still reports) and do nothing more.
template <int Count, bool Text, bool ZeroResult>
void F_ReadOnly(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<Count> a(argc, args);
    for (int i = 0; i < Count; ++i) {
        if (Text) (void)Arg_GetString(a.get(), i);
        else (void)Arg_GetBool(a.get(), i);
    }
    // Where ZeroResult is false, result is left as the caller passed it.
    if (ZeroResult) SetReal(result, 0);
}

void F_GetTimer(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // A double holds whole microseconds exactly up to 2^53, which is about 285 years.
    SetReal(result, static_cast<double>(Timing_Microseconds()));
}

// Compares no more than the prefix's length. A text shorter than the prefix does not match,
// because its terminator already differs.
bool StartsWithNoCase(const char* text, const char* prefix) { return strncasecmp(text, prefix, std::strlen(prefix)) == 0; }

// url_open's work on one URL value, reporting under the builtin's name.
void OpenUrlValue(RValue& result, const RValue* url)
{
    // Set first, so every early return below answers 0.
    SetReal(result, 0);
    if (RValue_Kind(url) != RV_STRING) {
        Runtime_ReportError("Illegal argument type");
        return;
    }
    const char* text = RValue_GetText(url);
    const char* colon = std::strchr(text, ':');
    // No colon means no protocol, and a colon right after the first character looks like a drive
    // letter, as in "C:\a.txt". Both are treated as a file name and looked up through the sandbox.
    if (!colon || colon == text + 1) {
        char path[kSandboxMaxPath];
        if (!Sandbox_FindFile(text, path)) {
            Runtime_ReportError("Protocol missing from URL. Should start with http, https, mailto etc or reference a "
                                "saved or included file.");
            return;
        }
        char fileUrl[1024];
        // "file:/" and the absolute path, whose own leading "/" is the one after "file:".
        const int n = std::snprintf(fileUrl, sizeof fileUrl, "file:/%s", path[0] == '/' ? path + 1 : path);
        // snprintf answers the length it needed, so 1024 or more means that the text was cut. A
        // shortened path would name a different file, so nothing is opened and 0 is answered.
        if (n < 0 || n >= static_cast<int>(sizeof fileUrl)) return;
        SetReal(result, Platform_OpenURL(fileUrl));
        return;
    }
    // Scripts may not pass these protocols themselves, in any mix of upper and lower case. The
    // file URL built above is not affected, because that branch has already returned.
    if (StartsWithNoCase(text, "file:/") || StartsWithNoCase(text, "javascript:")) {
        Runtime_ReportError("Requested URI protocol is not supported.");
        return;
    }
    SetReal(result, Platform_OpenURL(text));
}

void F_UrlOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // This test comes before anything is written, so a refused call leaves result untouched.
    if (Sandbox_RefusedInWallpaper("url_open")) return;
    if (argc != 1) {
        Runtime_ReportError("Illegal argument count");
        return;
    }
    OpenUrlValue(result, &args[0]);
}

template <int Count>
void F_UrlOpenMore(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Count only selects the name passed to the wallpaper check. Both longer forms open the URL in
    // the first argument and do not look at the others.
    if (Sandbox_RefusedInWallpaper(Count == 2 ? "url_open_ext" : "url_open_full")) return;
    ArgPad<1> a(argc, args);
    OpenUrlValue(result, a.get());
}

void F_UrlGetDomain(RValue& result, CInstance*, CInstance*, int, RValue*) { SetString(result, "localhost"); }

// The cloud builtins' checks: exactly two arguments, at least one a string.
bool CloudArgumentsValid(int argc, RValue* args)
{
    if (argc != 2) {
        Runtime_ReportError("Illegal argument count");
        return false;
    }
    // This fails only if neither argument is a string. With one string the call goes on, and the
    // other argument is left to Arg_GetString in the caller.
    if (RValue_Kind(&args[0]) != RV_STRING && RValue_Kind(&args[1]) != RV_STRING) {
        Runtime_ReportError("Illegal argument type");
        return false;
    }
    return true;
}

// The platform's cloud-save hook: no cloud service here.
void Cloud_NotSupported(const void*, size_t, const char*) {}

void F_CloudFileSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Stays the answer when the arguments are wrong or the file cannot be read.
    SetReal(result, 0);
    if (!CloudArgumentsValid(argc, args)) return;
    const std::string file = Arg_GetString(args, 0);
    const std::string description = Arg_GetString(args, 1);
    SandboxBlock bytes;
    size_t size = 0;
    if (!Sandbox_ReadFile(file.c_str(), bytes, &size)) {
        g_DebugConsole.Output("ERROR!!! :: Failed to open file: %s\n", file.c_str());
        return;
    }
    // Reached only after the file has been read, so a script that gets 0 knows no request was made
    // for it. The same steps follow in cloud_string_save, with the text itself as the data.
    const int32_t id = RunnerService_Get().asyncRequestCounter();
    Cloud_NotSupported(bytes.get(), size, description.c_str());
    SetReal(result, id);
}

void F_CloudStringSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    if (!CloudArgumentsValid(argc, args)) return;
    const std::string text = Arg_GetString(args, 0);
    const std::string description = Arg_GetString(args, 1);
    const int32_t id = RunnerService_Get().asyncRequestCounter();
    Cloud_NotSupported(text.data(), text.size(), description.c_str());
    SetReal(result, id);
}

void F_CloudSynchronise(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Nothing is synchronised here. The script just receives a request number.
    SetReal(result, RunnerService_Get().asyncRequestCounter());
}

void F_AnalyticsEventExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    (void)Arg_GetString(a.get(), 0);
    // The first argument is the event name and the rest are pairs: 5 arguments give 2 pairs, 4
    // give 1 with the last one ignored. With no arguments, -1 / 2 truncates to 0 and the loop does
    // not run.
    for (int pair = 0; pair < (argc - 1) / 2; ++pair) {
        const RValue* key = &args[1 + 2 * pair];
        const RValue* value = &args[2 + 2 * pair];
        // Checking stops at the first bad pair, so one call reports at most one error. Valid pairs
        // are checked but not passed on.
        if (RValue_Kind(key) != RV_STRING || !IsNumber(value)) {
            Runtime_ReportError("malformed analytics parameter must be string, number pair");
            return;
        }
    }
}

void F_StubString(RValue& result, CInstance*, CInstance*, int, RValue*) { SetString(result, ""); }

void F_ReleaseMode(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // Here 0.5 itself counts as on, unlike in the application surface switches.
    const bool release = Arg_GetReal(a.get(), 0) >= 0.5;
    // The grid routines and the runner's own flag are switched together, so both follow the same
    // mode.
    DS_SwitchGridRoutines(release);
    RunnerService_Get().setReleaseMode(release);
}

void F_InputPlayback(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const std::string file = Arg_GetString(a.get(), 0);
    InputService_Get().playbackLoad(file.c_str());
}

void F_RecordInput(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    InputService_Get().recordStart(Arg_GetInt32(a.get(), 0));
}

void F_SaveInput(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const std::string file = Arg_GetString(a.get(), 0);
    InputService_Get().recordSave(file.c_str());
}

// ---- builtin variables ------------------------------------------------------------------------

template <int Value>
bool GetConstant(CInstance*, int32_t, RValue* out)
{
    // The value is fixed at compile time through the template argument, so one getter serves
    // several variables.
    RValue_InitReal(out, Value);
    return true;
}

bool GetOsVersion(CInstance*, int32_t, RValue* out)
{
    RValue_InitReal(out, Platform_GetOSVersion());
    return true;
}

// The display's back buffer (without a device: the window's client area).
template <bool Width>
bool GetBrowserSize(CInstance*, int32_t, RValue* out)
{
    // Start at 0 in case the graphics service writes no size.
    int32_t w = 0, h = 0;
    GraphicsService_Get().backBufferSize(&w, &h);
    RValue_InitReal(out, Width ? w : h);
    return true;
}

} // namespace



// Both accessors return the live object and not a copy. Writing to the GUI settings this way does
// not reapply the projection, which the display_set_gui_ builtins do themselves.
GuiSettings& GUI_Settings() { return s_gui; }
ApplicationSurfaceState& ApplicationSurface_State() { return s_appSurface; }

// An array parameter is really a pointer, so the byte count is taken from s_guiMatrix. The caller
// must pass 16 floats.
void GUI_SetWindowToGuiMatrix(const float matrix[16]) { std::memcpy(s_guiMatrix, matrix, sizeof s_guiMatrix); }
// Treats the point as a row vector with z = 0 and does not divide by w, so the matrix has to be
// affine. With a scale of 2 in element 0, 10 in element 12 and no skew, x = 5 becomes 20.
float GUI_TransformX(float x, float y) { return x * s_guiMatrix[0] + y * s_guiMatrix[4] + s_guiMatrix[12]; }
float GUI_TransformY(float x, float y) { return x * s_guiMatrix[1] + y * s_guiMatrix[5] + s_guiMatrix[13]; }

void GUI_TransformPoint(float x, float y, float* outX, float* outY)
{
    *outX = GUI_TransformX(x, y);
    *outY = GUI_TransformY(x, y);
}

// Only marks the request. os_is_paused changes at the next Platform_UpdatePauseEvent, and several
// requests before then count as one.
void Platform_RequestPauseEvent() { s_pause.pending = true; }

void Platform_UpdatePauseEvent()
{
    // A pause lasts from one update to the next: the first update after a request sets paused, and
    // the following one clears it. If a new request arrives in between, the pending branch wins
    // and paused stays set. The function therefore has to be called at a steady rate, once per
    // frame as its messages assume.
    if (s_pause.pending) {
        s_pause.paused = true;
        s_pause.pending = false;
        g_DebugConsole.Output("Pause event has been registered for this frame\n");
    } else if (s_pause.paused) {
        s_pause.paused = false;
        g_DebugConsole.Output("Pause event has been unregistered\n");
    }
}

// Must agree with the constant bound to os_type in Vuvo_Functions_RegisterVariables.
int32_t Platform_GetOSType() { return 0; }

int32_t Cloud_OnResult(const CloudResult& r, int32_t* map)
{
    // A null buffer or a negative size gives an empty string. Otherwise exactly size bytes are
    // taken, so the buffer needs no terminator.
    const std::string buffer(r.buffer ? r.buffer : "", r.buffer ? static_cast<size_t>(r.size > 0 ? r.size : 0) : 0);
    g_ReleaseConsole.Output("CloudFuncAsync. nDownloadBufferSize: %d. nDownloadOffset: %d. Buffer: %s.\n", r.size,
                            r.offset, buffer.c_str());
    // Kept within 0 and the buffer's length, as substr throws for a start beyond the end.
    const size_t offset = r.offset < 0 ? 0 : std::min(static_cast<size_t>(r.offset), buffer.size());
    // The bytes before the offset are the description and the rest is the data: 10 bytes with
    // offset 4 split into 0 to 3 and 4 to 9.
    const std::string description = buffer.substr(0, offset);
    const std::string data = buffer.substr(offset);
    // The status decides which texts are filled in. Below 0 the data goes to errorString alone, at
    // 0 it goes to resultString with the description beside it, and above 0 only the description
    // is given. The count passed to DS_MapBuild must match the number of rows here.
    const DSMapTriple triples[] = {
        {"id", static_cast<double>(r.id), nullptr},
        {"errorString", 0, r.status < 0 ? data.c_str() : nullptr},
        {"resultString", 0, r.status == 0 ? data.c_str() : nullptr},
        {"status", static_cast<double>(r.status), nullptr},
        {"description", 0, r.status < 0 ? nullptr : description.c_str()},
    };
    *map = DS_MapBuild(5, triples);
    return kCloudEventCode;
}

void Vuvo_Functions_RegisterVariables()
{
    Variable_BuiltIn_Bind("os_type", GetConstant<0>, nullptr);
    Variable_BuiltIn_Bind("os_device", GetConstant<-1>, nullptr);
    Variable_BuiltIn_Bind("os_version", GetOsVersion, nullptr);
    Variable_BuiltIn_Bind("os_browser", GetConstant<-1>, nullptr);
    Variable_BuiltIn_Bind("browser_width", GetBrowserSize<true>, nullptr);
    Variable_BuiltIn_Bind("browser_height", GetBrowserSize<false>, nullptr);
    // The plus sign turns the lambda into a plain function pointer. The surface id is read on each
    // access, so scripts see the current surface even after it has been replaced.
    Variable_BuiltIn_Bind("application_surface", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Variable_OutRef(out, REFKIND_SURFACE, s_appSurface.id);
    }, nullptr);
}

void Vuvo_Functions_Init()
{
    Code_Function_Add("application_surface_enable", F_AppSurfaceEnable, 1);
    Code_Function_Add("application_surface_is_enabled", F_AppSurfaceIsEnabled, 0);
    Code_Function_Add("application_surface_draw_enable", F_AppSurfaceDrawEnable, 1);
    Code_Function_Add("application_get_position", F_ApplicationGetPosition, 0);
    Code_Function_Add("display_set_gui_size", F_DisplaySetGuiSize, 2);
    Code_Function_Add("display_set_gui_maximise", F_DisplaySetGuiMaximise, 2);
    // The second spelling binds the same routine, so both names behave alike.
    Code_Function_Add("display_set_gui_maximize", F_DisplaySetGuiMaximise, 2);
    Code_Function_Add("display_get_gui_width", F_DisplayGetGui<true>, 0);
    Code_Function_Add("display_get_gui_height", F_DisplayGetGui<false>, 0);
    Code_Function_Add("display_get_dpi_x", F_DisplayGetDpi<true>, 0);
    Code_Function_Add("display_get_dpi_y", F_DisplayGetDpi<false>, 0);

}

void Vuvo_Functions_InitSystem()
{
    Code_Function_Add("window_has_focus", F_WindowHasFocus, 0);
    Code_Function_Add("os_is_paused", F_OsIsPaused, 0);

    Code_Function_Add("os_get_config", F_OsGetConfig, 0);
    Code_Function_Add("os_get_language", F_OsGetLocale<true>, 0);
    Code_Function_Add("os_get_region", F_OsGetLocale<false>, 0);
    Code_Function_Add("os_get_info", F_OsGetInfo, 0);
    Code_Function_Add("os_is_network_connected", F_OsIsNetworkConnected, 0);
    // The template arguments of F_ReadOnly are the number of arguments read, whether they are read
    // as text instead of booleans, and whether 0 is answered. The first number should match the
    // registered count.
    Code_Function_Add("os_powersave_enable", F_ReadOnly<1, false, false>, 1);
    Code_Function_Add("os_lock_orientation", F_ReadOnly<1, false, true>, 1);
    Code_Function_Add("os_set_orientation_lock", F_ReadOnly<2, false, true>, 2);
    // Both permission builtins answer 0 without reading their argument, so a wrong kind is not
    // reported by them.
    Code_Function_Add("os_request_permission", F_PlatformReturnZero, 1);
    Code_Function_Add("os_check_permission", F_PlatformReturnZero, 1);
    Code_Function_Add("get_timer", F_GetTimer, 0);
    Code_Function_Add("code_is_compiled", F_ReturnOne, 0);
    Code_Function_Add("url_open", F_UrlOpen, 1);
    Code_Function_Add("url_open_ext", F_UrlOpenMore<2>, 2);
    Code_Function_Add("url_open_full", F_UrlOpenMore<3>, 3);
    Code_Function_Add("url_get_domain", F_UrlGetDomain, 1);
    Code_Function_Add("shop_leave_rating", F_ReadOnly<4, true, false>, 4);
    Code_Function_Add("cloud_file_save", F_CloudFileSave, 2);
    Code_Function_Add("cloud_string_save", F_CloudStringSave, 2);
    Code_Function_Add("cloud_synchronise", F_CloudSynchronise, 0);
    Code_Function_Add("analytics_event", F_ReadOnly<1, true, false>, 1);
    // Registered with -1 and not a fixed count, as the number of pairs varies. The routine works
    // from argc itself.
    Code_Function_Add("analytics_event_ext", F_AnalyticsEventExt, -1);
    Code_Function_Add("extension_stubfunc_string", F_StubString, 0);
    Code_Function_Add("hvl_release_mode", F_ReleaseMode, 1);
    Code_Function_Add("kwp_input_playback", F_InputPlayback, 1);
    Code_Function_Add("kwp_record_input_playback", F_RecordInput, 1);
    Code_Function_Add("kwp_save_input_playback", F_SaveInput, 1);
    Function_Hash_Init();
}
