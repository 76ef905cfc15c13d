#include "io/window.h"

#include <bitset>
#include <deque>

#include "builtins/platform_builtins.h"
#include "core/debugger_service.h"
#include "io/gamepad.h"
#include "io/window_ops.h"
#include "platform/backend.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/input_state.h"
#include "platform/messages.h"
#include "platform/shared_block.h"
#include "runner/frame_tick.h"
#include "runner/game_header.h"
#include "runner/game_options.h"
#include "core/graphics_service.h"

namespace {

WindowRecord s_windowRecord;

// Messages waiting for the next input poll (Window_DispatchMessage), and
// what the window side has been given since the last poll: a typed
// character, the keys pressed.
struct HeldMessages {
    std::deque<PlatformMessage> messages;
    bool typed = false; // a character
    std::bitset<256> keys;
} s_held;
// Beyond this many (a flood of key messages) the held ones go on regardless.
constexpr size_t kMaxHeldMessages = 256;

constexpr uint32_t VK_F4 = 0x73;
constexpr uint32_t VK_PROCESSKEY = 229;
constexpr uint32_t VK_OEM_ATTN = 242;

// The primary display (the first when none says it is).
DisplayInfo PrimaryDisplay()
{
    PlatformBackend& b = Platform_Backend();
    const int count = b.DisplayCount();
    for (int i = 0; i < count; ++i)
        if (b.Display(i).primary) return b.Display(i);
    return count > 0 ? b.Display(0) : DisplayInfo{};
}

// The first run's client size, shrunk to the screen (keeping the aspect ratio
// when the game asks), and its styles and centred position.
void PlaceFirstWindow(int32_t& width, int32_t& height, uint32_t& style)
{
    SharedRunnerBlock& block = SharedRunnerBlock_Get();
    const uint32_t info = g_GameHeader.infoFlags;
    const DisplayInfo screen = PrimaryDisplay();
    const bool keepAspect = (info & kInfoKeepAspect) != 0;
    if (screen.width > 0 && width > screen.width) {
        if (keepAspect) height = int32_t(int64_t(height) * screen.width / width);
        width = screen.width;
    }
    // The window manager's frame is not known before the window exists: the
    // client area alone is fitted.
    if (screen.height > 0 && height > screen.height) {
        if (keepAspect && height > 0) width = int32_t(int64_t(width) * screen.height / height);
        height = screen.height;
    }
    if (width < 1) width = 1;
    if (height < 1) height = 1;

    block.clientWidth = block.windowWidth = width;
    block.clientHeight = block.windowHeight = height;
    block.windowedStyle = (info & kInfoSizeable) ? WS_OVERLAPPEDWINDOW : (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    block.borderlessStyle = WS_POPUP | WS_SYSMENU;
    const bool borderless = (info & kInfoBorderless) != 0 || g_CommandLine.wallpaper;
    block.normalStyle = borderless ? block.borderlessStyle : block.windowedStyle;
    style = block.normalStyle;
    if ((info & kInfoFullScreen) != 0) {
        style = WS_POPUP;
        block.restoreWidth = width;
        block.restoreHeight = height;
    }
    block.windowX = screen.x + (screen.width - width) / 2;
    block.windowY = screen.y + (screen.height - height) / 2;
}

// One key of a key message: the system's view of it, then the frame's input
// state (no modifier bits: the input state does not use them).
void Platform_KeyDown(int32_t key, bool repeat)
{
    Platform_SetSystemKey(key, true);
    IO_OnKeyDown(key, 0, repeat);
}

void Platform_KeyUp(int32_t key)
{
    Platform_SetSystemKey(key, false);
    IO_OnKeyUp(key, 0);
}

// Ctrl and Alt also report their left or right code (by the extended bit).
void Keys(const PlatformMessage& m, bool down)
{
    const int32_t key = static_cast<int32_t>(m.wParam & 0xFF);
    if (m.wParam > 0xFF) return;
    const bool extended = Message_IsExtended(m.lParam);
    auto report = [&](int32_t code) {
        if (down) Platform_KeyDown(code, Message_IsRepeat(m.lParam));
        else Platform_KeyUp(code);
    };
    if (key == VK_CONTROL) {
        report(VK_CONTROL);
        report(extended ? VK_RCONTROL : VK_LCONTROL);
    } else if (key == VK_MENU) {
        report(VK_MENU);
        report(extended ? VK_RMENU : VK_LMENU);
    } else {
        // Shift reports only 16; its sides come from the system's view at the poll.
        if (key == VK_SHIFT)
            Platform_SetSystemKey(Message_ScanCode(m.lParam) == kScanRightShift ? VK_RSHIFT : VK_LSHIFT, down);
        report(key);
    }
}

int32_t ButtonOf(const PlatformMessage& m)
{
    switch (m.message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: return 1;
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: return 2;
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: return 3;
    default: return ((m.wParam >> 16) & 0xFFFF) == 1 ? 4 : 5;
    }
}

// What a message does to the keys and buttons: a key or button going down
// (not a key's repeat) or up, and which; false for anything else.
struct KeyOrButton {
    bool key = false, down = false, repeat = false;
    int32_t code = 0; // the key (0..255) or the button (1..5)
};
bool KeyOrButtonOf(const PlatformMessage& m, KeyOrButton& out)
{
    out = KeyOrButton{};
    if (m.toWindow) {
        switch (m.message) {
        case WM_KEYDOWN: case WM_SYSKEYDOWN: case WM_KEYUP: case WM_SYSKEYUP:
            if (m.wParam > 0xFF) return false;
            out.key = true;
            out.down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
            out.repeat = out.down && Message_IsRepeat(m.lParam);
            out.code = static_cast<int32_t>(m.wParam);
            return true;
        case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN: case WM_XBUTTONDOWN:
        case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP: case WM_XBUTTONUP:
            out.down = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN ||
                       m.message == WM_XBUTTONDOWN;
            out.code = ButtonOf(m);
            return true;
        default: return false;
        }
    }
    switch (m.message) {
    case kThreadKeyDown: case kThreadKeyUp:
        if (m.wParam > 0xFF) return false;
        out.key = true;
        out.down = m.message == kThreadKeyDown;
        out.repeat = out.down && (m.lParam & 1) != 0;
        out.code = static_cast<int32_t>(m.wParam);
        return true;
    case kThreadPointerDown: case kThreadPointerUp:
        if (m.wParam < 1 || m.wParam > 5) return false;
        out.down = m.message == kThreadPointerDown;
        out.code = static_cast<int32_t>(m.wParam);
        return true;
    default: return false;
    }
}

// Whether the message must wait for the poll: a key press after a
// character was typed since the last poll (the frame keeps one last key and
// character; a modifier and its key still share a frame), a press of a key
// that the frame being played has pressed (a doubled letter: the frame's
// keyboard_clear, which first takes the pending messages, would wipe the
// second press with the first), or the release of a key pressed since the
// last poll. Buttons never wait: a press and release in one frame is a tap
// (the frame's release alone), which the input library's pointer reads as
// a click.
bool WaitsForPoll(const KeyOrButton& k)
{
    if (!k.key) return false;
    if (!k.down) return s_held.keys.test(size_t(k.code));
    return !k.repeat && (s_held.typed || IO_KeyPressed(k.code));
}

void Dispatch(const PlatformMessage& m)
{
    KeyOrButton k;
    if (KeyOrButtonOf(m, k) && k.down) {
        if (k.key && !k.repeat) s_held.keys.set(size_t(k.code));
    } else if (m.message == WM_CHAR) {
        s_held.typed = true;
    }
    if (m.toWindow) Platform_WndProc(m);
    else Platform_HandleThreadMessage(m);
}

void ScheduleResize(int32_t width, int32_t height)
{
    s_windowRecord.windowChanged = true;
    GraphicsService_Get().setPendingWindowSize(width, height);
    g_FrameTiming.resizeCountdown = kWindowResizeFrames;
}

void CloseRequested()
{
    g_ReleaseConsole.Output("###game_end###254\n");
    Platform_Backend().PostQuit();
}

} // namespace

WindowRecord& Window_Record() { return s_windowRecord; }
void Window_ResetRecord() { s_windowRecord = WindowRecord{}; }

bool Platform_CreateWindow(int32_t width, int32_t height)
{
    s_windowRecord = WindowRecord{};
    PlatformBackend& b = Platform_Backend();
    SharedRunnerBlock& block = SharedRunnerBlock_Get();
    const DisplayInfo screen = PrimaryDisplay();
    s_windowRecord.screenWidth = screen.width;
    s_windowRecord.screenHeight = screen.height;

    WindowOptions options;
    options.openGL = false; // frames are shown through the window's surface
    options.resizable = (g_GameHeader.infoFlags & kInfoSizeable) != 0;
    uint32_t style;
    if (SharedRunnerBlock_FirstRun()) {
        PlaceFirstWindow(width, height, style);
        options.fullscreen = (g_GameHeader.infoFlags & kInfoFullScreen) != 0;
    } else {
        // Handed over by a game change: the old window's place, size and style.
        width = block.clientWidth > 0 ? block.clientWidth : 1;
        height = block.clientHeight > 0 ? block.clientHeight : 1;
        style = block.style;
        options.fullscreen = block.fullScreen != 0;
    }
    options.borderless = (style & WS_CAPTION) != WS_CAPTION;
    g_pStartupConsole->Output("AdjustWindowRectEx\n");
    g_pStartupConsole->Output("RegisterClassEx\n");
    g_pStartupConsole->Output("CreateWindowEx\n");
    if (!b.CreateMainWindow(width, height, options)) {
        g_ReleaseConsole.Output("Failed to create mainwindow\n");
        return false;
    }
    if (!options.fullscreen) b.SetWindowPosition(block.windowX, block.windowY);
    s_windowRecord.created = true;
    s_windowRecord.currentStyle = style & ~WS_VISIBLE;
    s_windowRecord.initialWidth = width;
    s_windowRecord.initialHeight = height;
    if (SharedRunnerBlock_FirstRun()) block.windowHandle = reinterpret_cast<uintptr_t>(b.NativeWindow());

    const char* caption = g_GameHeader.displayName ? g_GameHeader.displayName : g_GameHeader.projectName;
    Window_SetCaption(caption);
    s_windowRecord.cursorShown = (g_GameHeader.infoFlags & kInfoShowCursor) != 0 && Options_Flag(OPTION_SHOW_CURSOR);
    Window_ApplyCursor();
    Window_ApplySizeLimits();
    return true;
}

void Platform_WndProc(const PlatformMessage& m)
{
    SharedRunnerBlock& block = SharedRunnerBlock_Get();
    switch (m.message) {
    case WM_DESTROY: Platform_Backend().PostQuit(); break;
    case WM_SIZE:
        if (!s_windowRecord.inSizeMove) Platform_HandleThreadMessage(PlatformMessage{kThreadSize, m.wParam, 0, false});
        break;
    case WM_ACTIVATE: Platform_HandleThreadMessage(m); break;
    case WM_SETFOCUS: block.windowActive = 1; break;
    case WM_KILLFOCUS:
        block.windowActive = 0;
        Platform_OnFocusLost();
        // Keys released while another window had the focus never come back up.
        Platform_ClearSystemKeys();
        break;
    case WM_CLOSE: CloseRequested(); break;
    case WM_ACTIVATEAPP:
        Platform_HandleThreadMessage(m);
        block.windowActive = m.wParam != 0;
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        const uint32_t key = static_cast<uint32_t>(m.wParam);
        if (m.message == WM_SYSKEYDOWN && key == VK_F4) break; // Alt+F4 closes through the system
        if (key == VK_PROCESSKEY || key == VK_OEM_ATTN) break;
        Keys(m, true);
        // Alt+Enter switches full screen when the game allows it.
        if (m.message == WM_SYSKEYDOWN && key == VK_RETURN && !Message_IsRepeat(m.lParam) &&
            Options_Flag(OPTION_ALT_ENTER_FULLSCREEN))
            Window_SetFullscreen(!Window_IsFullscreen());
        break;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: Keys(m, false); break;
    case WM_CHAR:
    case WM_MOUSEMOVE:
    case WM_DEVICECHANGE:
    case WM_MOUSEWHEEL: Platform_HandleThreadMessage(m); break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
        ++s_windowRecord.captureCount;
        IO_OnMouseDown(ButtonOf(m), Message_PointX(m.lParam), Message_PointY(m.lParam));
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_XBUTTONUP:
        if (s_windowRecord.captureCount > 0) --s_windowRecord.captureCount;
        IO_OnMouseUp(ButtonOf(m), Message_PointX(m.lParam), Message_PointY(m.lParam));
        break;
    case WM_SIZING: s_windowRecord.inSizeMove = true; break;
    case WM_EXITSIZEMOVE:
        if (s_windowRecord.inSizeMove) {
            s_windowRecord.inSizeMove = false;
            Platform_HandleThreadMessage(PlatformMessage{kThreadEndSizeMove, 0, 0, false});
        }
        break;
    case WM_POINTERDOWN:
        Platform_OnPointerDown(static_cast<int32_t>(m.wParam & 0xFFFF), Message_PointX(m.lParam), Message_PointY(m.lParam));
        break;
    case WM_POINTERUPDATE:
        Platform_OnPointerUpdate(static_cast<int32_t>(m.wParam & 0xFFFF), Message_PointX(m.lParam),
                           Message_PointY(m.lParam));
        break;
    case WM_POINTERUP:
        Platform_OnPointerUp(static_cast<int32_t>(m.wParam & 0xFFFF), Message_PointX(m.lParam), Message_PointY(m.lParam));
        break;
    default: break;
    }
}

void Platform_HandleThreadMessage(const PlatformMessage& m)
{
    switch (m.message) {
    case WM_ACTIVATE:
        // Deactivated in favour of another program's window.
        if ((m.wParam & 0xFFFF) == 0 && m.lParam == 0) Platform_RequestPauseEvent();
        break;
    case WM_CLOSE: CloseRequested(); break;
    case WM_ACTIVATEAPP:
        IO_ClearKeyboard();
        IO_ClearMouseDevice(0);
        break;
    case WM_CHAR:
        DebuggerService_Get().overlayOnChar(static_cast<uint32_t>(m.wParam));
        IO_OnChar(static_cast<uint32_t>(m.wParam));
        break;
    case WM_MOUSEMOVE: Platform_OnMouseMove(Message_PointX(m.lParam), Message_PointY(m.lParam)); break;
    case WM_MOUSEWHEEL: Platform_OnWheel(static_cast<int16_t>((m.wParam >> 16) & 0xFFFF)); break;
    case WM_DEVICECHANGE: Gamepad_DeviceChanged(); break; // the pads themselves are read every poll
    case kThreadKeyDown:
        IO_OnKeyDown(static_cast<int32_t>(m.wParam), static_cast<int32_t>(m.lParam & ~1LL), (m.lParam & 1) != 0);
        break;
    case kThreadKeyUp: IO_OnKeyUp(static_cast<int32_t>(m.wParam), static_cast<int32_t>(m.lParam)); break;
    case kThreadPointerDown:
        IO_OnMouseDown(static_cast<int32_t>(m.wParam), static_cast<int32_t>(m.lParam & 0xFFFF),
                       static_cast<int32_t>(m.lParam >> 16));
        break;
    case kThreadPointerUp:
        IO_OnMouseUp(static_cast<int32_t>(m.wParam), static_cast<int32_t>(m.lParam & 0xFFFF),
                     static_cast<int32_t>(m.lParam >> 16));
        break;
    case kThreadSize: {
        if (SharedRunnerBlock_Get().fullScreen) break;
        if (m.wParam != SIZE_RESTORED && m.wParam != SIZE_MAXIMIZED) break;
        if (g_FrameTiming.resizeCountdown != 0) break;
        const int32_t w = Window_GetClientWidth(), h = Window_GetClientHeight();
        if (w > 0 && h > 0) ScheduleResize(w, h);
        break;
    }
    case kThreadEndSizeMove: {
        const int32_t w = Window_GetClientWidth(), h = Window_GetClientHeight();
        ScheduleResize(w > 1 ? w : 1, h > 1 ? h : 1);
        break;
    }
    default: break;
    }
}

void Window_DispatchMessage(const PlatformMessage& m)
{
    KeyOrButton k;
    const bool waits = !s_held.messages.empty() || (KeyOrButtonOf(m, k) && WaitsForPoll(k));
    if (waits && s_held.messages.size() < kMaxHeldMessages) {
        s_held.messages.push_back(m);
        return;
    }
    Dispatch(m);
}

void Window_ReleaseHeldMessages(bool discard)
{
    s_held.typed = false;
    s_held.keys.reset();
    if (discard) s_held.messages.clear();
    while (!s_held.messages.empty()) {
        KeyOrButton k;
        if (KeyOrButtonOf(s_held.messages.front(), k) && WaitsForPoll(k)) break;
        const PlatformMessage m = s_held.messages.front();
        s_held.messages.pop_front();
        Dispatch(m);
    }
}

size_t Window_HeldMessageCount() { return s_held.messages.size(); }

bool Window_IsActive() { return SharedRunnerBlock_Get().windowActive != 0; }

void Window_PostQuit() { Platform_Backend().PostQuit(); }

void Window_BringToFront() { Platform_Backend().Raise(); }
