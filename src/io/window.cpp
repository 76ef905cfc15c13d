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
#include "io/input_state.h"
#include "platform/input_event.h"
#include "platform/shared_block.h"
#include "platform/wallpaper_host.h"
#include "runner/frame_tick.h"
#include "runner/game_header.h"
#include "runner/game_options.h"
#include "core/graphics_service.h"

namespace {

WindowRecord s_windowRecord;

// Events waiting for the next input poll (Window_DispatchEvent), and what
// the window side has been given since the last poll: a typed character,
// the keys pressed.
struct HeldEvents {
    std::deque<InputEvent> events;
    bool typed = false; // a character
    std::bitset<256> keys;
} s_held;
// Beyond this many (a flood of key events) the held ones go on regardless.
constexpr size_t kMaxHeldEvents = 256;

// Keys no key state takes: an input method's processing key and the OEM attention key.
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
// when the game asks), and its styles and centred position. A live
// wallpaper takes the size of the area its -monitor choice names, and
// starts at that area's corner.
void PlaceFirstWindow(int32_t& width, int32_t& height, uint32_t& style)
{
    SharedRunnerBlock& block = SharedRunnerBlock_Get();
    const uint32_t info = g_GameHeader.infoFlags;
    const DisplayInfo screen = PrimaryDisplay();
    const bool keepAspect = (info & kInfoKeepAspect) != 0;
    const bool wallpaper = g_CommandLine.wallpaper;
    // The wallpaper's area (the primary screen otherwise), which the window is centred on.
    DisplayInfo area = screen;
    if (wallpaper) {
        const MonitorRect chosen =
            Platform_WallpaperChooseArea(Platform_WallpaperMonitors(), g_CommandLine.monitorChoice, g_CommandLine.monitorIndex);
        Platform_SetWallpaperOrigin(chosen.left, chosen.top);
        if (!chosen.Empty()) {
            area = DisplayInfo{chosen.left, chosen.top, chosen.Width(), chosen.Height()};
            width = chosen.Width();
            height = chosen.Height();
            // The game's window size from now on: the graphics start from it.
            g_GameHeader.windowWidth = width;
            g_GameHeader.windowHeight = height;
        }
    } else if (screen.width > 0 && width > screen.width) {
        if (keepAspect) height = int32_t(int64_t(height) * screen.width / width);
        width = screen.width;
    }
    // The window manager's frame is not known before the window exists: the
    // client area alone is fitted. A wallpaper's area is a monitor's (or all
    // of them): fitting it to the primary screen would leave a taller one
    // partly bare.
    if (!wallpaper && screen.height > 0 && height > screen.height) {
        if (keepAspect && height > 0) width = int32_t(int64_t(width) * screen.height / height);
        height = screen.height;
    }
    if (width < 1) width = 1;
    if (height < 1) height = 1;

    block.clientWidth = block.windowWidth = width;
    block.clientHeight = block.windowHeight = height;
    block.windowedStyle = (info & kInfoSizeable) ? WS_OVERLAPPEDWINDOW : (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    block.borderlessStyle = WS_POPUP | WS_SYSMENU;
    const bool borderless = (info & kInfoBorderless) != 0 || wallpaper;
    block.normalStyle = borderless ? block.borderlessStyle : block.windowedStyle;
    style = block.normalStyle;
    if ((info & kInfoFullScreen) != 0 || wallpaper) {
        style = WS_POPUP;
        block.restoreWidth = width;
        block.restoreHeight = height;
    }
    // Centred on the wallpaper's own area: on the primary screen a span
    // wider than it would start off the desktop's left edge.
    block.windowX = area.x + (area.width - width) / 2;
    block.windowY = area.y + (area.height - height) / 2;
}

// One key of a key event: the system's view of it, then the frame's input
// state (the modifier bits go along; the input state does not use them).
void Platform_KeyDown(int32_t key, int32_t modifiers, bool repeat)
{
    IO_SetSystemKey(key, true);
    IO_OnKeyDown(key, modifiers, repeat);
}

void Platform_KeyUp(int32_t key, int32_t modifiers)
{
    IO_SetSystemKey(key, false);
    IO_OnKeyUp(key, modifiers);
}

// Ctrl and Alt also report their left or right code (by the scan code).
void Keys(const InputEvent& e)
{
    const int32_t key = static_cast<int32_t>(e.code);
    auto report = [&](int32_t code) {
        if (e.down) Platform_KeyDown(code, e.modifiers, e.repeat);
        else Platform_KeyUp(code, e.modifiers);
    };
    if (key == VK_CONTROL) {
        report(VK_CONTROL);
        report(e.scanCode == kScanRightCtrl ? VK_RCONTROL : VK_LCONTROL);
    } else if (key == VK_MENU) {
        report(VK_MENU);
        report(e.scanCode == kScanRightAlt ? VK_RMENU : VK_LMENU);
    } else {
        // Shift reports only 16; its sides come from the system's view at the poll.
        if (key == VK_SHIFT) IO_SetSystemKey(e.scanCode == kScanRightShift ? VK_RSHIFT : VK_LSHIFT, e.down);
        report(key);
    }
}

// A key event: Alt+F4 is the system's (its close arrives as a close event)
// and changes no key; Alt+Enter switches full screen when the game allows it.
void OnKey(const InputEvent& e)
{
    if (e.code > 0xFF) return;
    const bool alt = (e.modifiers & kModAlt) != 0;
    if (e.down && ((alt && e.code == VK_F4) || e.code == VK_PROCESSKEY || e.code == VK_OEM_ATTN)) return;
    Keys(e);
    if (e.down && alt && e.code == VK_RETURN && !e.repeat && Options_Flag(OPTION_ALT_ENTER_FULLSCREEN))
        Window_SetFullscreen(!Window_IsFullscreen());
}

// A typed character: the window side keeps UTF-16 units (the input file's
// text cells), so a character beyond the first plane is its two surrogates.
void OnText(uint32_t character)
{
    auto unit = [](uint32_t u) {
        DebuggerService_Get().overlayOnChar(u);
        IO_OnChar(u);
    };
    if (character >= 0x10000) { // beyond Unicode (broken UTF-8) too, as the units always were
        unit(0xD800 + ((character - 0x10000) >> 10));
        unit(0xDC00 + ((character - 0x10000) & 0x3FF));
    } else {
        unit(character);
    }
}

// What an event does to the keys and buttons: a key or button going down
// (not a key's repeat) or up, and which; false for anything else.
struct KeyOrButton {
    bool key = false, down = false, repeat = false;
    int32_t code = 0; // the key (0..255) or the button
};
bool KeyOrButtonOf(const InputEvent& e, KeyOrButton& out)
{
    out = KeyOrButton{};
    if (e.kind == InputEventKind::Key) {
        if (e.code > 0xFF) return false;
        out.key = true;
        out.down = e.down;
        out.repeat = e.down && e.repeat;
        out.code = static_cast<int32_t>(e.code);
        return true;
    }
    if (e.kind == InputEventKind::Button) {
        out.down = e.down;
        out.code = static_cast<int32_t>(e.code);
        return true;
    }
    return false;
}

// Whether the event must wait for the poll: a key press after a
// character was typed since the last poll (the frame keeps one last key and
// character; a modifier and its key still share a frame), a press of a key
// that the frame being played has pressed (a doubled letter: the frame's
// keyboard_clear, which first takes the pending events, would wipe the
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

void Dispatch(const InputEvent& e)
{
    KeyOrButton k;
    if (KeyOrButtonOf(e, k) && k.down) {
        if (k.key && !k.repeat) s_held.keys.set(size_t(k.code));
    } else if (e.kind == InputEventKind::Text) {
        s_held.typed = true;
    }
    Platform_WndProc(e);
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

// The window's side of taking or losing the keyboard focus (its thread
// handler's side, the pause event and the clears, comes first). In full
// screen that is not a borderless window the window is restored when it takes
// the focus and minimised when it loses it. Taking or losing the focus while
// the block says full screen but the swap chain holds no exclusive full
// screen (it was lost meanwhile) resets the display through the countdown.
// A lost focus frees every pressed or moved touch pointer and forgets the
// keys the system held.
void OnFocus(bool gained)
{
    SharedRunnerBlock& block = SharedRunnerBlock_Get();
    if (block.fullScreen && !block.borderlessFullScreen) {
        if (gained) Platform_Backend().Restore();
        else Platform_Backend().Minimise();
    }
    block.windowActive = gained ? 1 : 0;
    if (block.fullScreen && !block.borderlessFullScreen && !block.exclusiveFullScreen) {
        g_DebugConsole.Output("Trying to reset display as we're not in fullscreen\n");
        g_FrameTiming.resizeCountdown = kWindowResizeFrames;
    }
    if (gained) return;
    IO_OnFocusLost();
    IO_ClearSystemKeys();
}

// A size change schedules one resize, not in full screen, while a resize
// counts down or while the swap chain's own resize is under way; a client
// area 0 wide or high pends no size (-1 x -1: the reset keeps the display's).
// The end of a drag of the border schedules one for at least 1 x 1.
void OnSize(bool dragEnded)
{
    const int32_t w = Window_GetClientWidth(), h = Window_GetClientHeight();
    if (dragEnded) {
        ScheduleResize(w > 1 ? w : 1, h > 1 ? h : 1);
        return;
    }
    if (SharedRunnerBlock_Get().fullScreen || g_FrameTiming.resizeCountdown != 0) return;
    if (GraphicsService_Get().swapChainResizing()) return;
    if (w == 0 || h == 0) ScheduleResize(-1, -1);
    else ScheduleResize(w, h);
}

// The window's side of a size event: while the user drags the border no
// size change schedules anything; the drag's end does, once.
void OnWindowSize(const InputEvent& e)
{
    switch (static_cast<WindowPhase>(e.phase)) {
    case WindowPhase::Restored:
    case WindowPhase::Maximised:
        if (!s_windowRecord.inSizeMove) Platform_HandleThreadMessage(e);
        break;
    case WindowPhase::Minimised: break;
    case WindowPhase::ResizeStart: s_windowRecord.inSizeMove = true; break;
    case WindowPhase::ResizeEnd:
        if (!s_windowRecord.inSizeMove) break;
        s_windowRecord.inSizeMove = false;
        Platform_HandleThreadMessage(e);
        break;
    }
}

// The desktop's pointer (the live-wallpaper mode's mouse hook) as the
// window's mouse: the screen point less the wallpaper's origin. The hook
// takes no capture: the desktop's pointer is seen wherever it goes.
void OnDesktopPointer(const InputEvent& e)
{
    int32_t originX = 0, originY = 0;
    Platform_GetWallpaperOrigin(originX, originY);
    const int32_t x = e.x - originX;
    const int32_t y = e.y - originY;
    if (e.code == 0) IO_OnMouseMove(x, y);
    else if (e.down) IO_OnMouseDown(static_cast<int32_t>(e.code), x, y);
    else IO_OnMouseUp(static_cast<int32_t>(e.code), x, y);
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

    // A live wallpaper looks at the desktop first: its monitors and the layer
    // that hosts it. Every window is made hidden: the first present shows
    // it (a wallpaper's shows once it is a desktop window).
    const bool wallpaper = g_CommandLine.wallpaper;
    if (wallpaper) Platform_WallpaperReadDesktop();

    WindowOptions options;
    options.openGL = false; // frames are shown through the window's surface
    options.resizable = (g_GameHeader.infoFlags & kInfoSizeable) != 0;
    options.hidden = true;
    uint32_t style;
    if (SharedRunnerBlock_FirstRun()) {
        PlaceFirstWindow(width, height, style);
        // A wallpaper covers its area itself: no full-screen mode.
        options.fullscreen = (g_GameHeader.infoFlags & kInfoFullScreen) != 0 && !wallpaper;
    } else {
        // Handed over by a game change: the old window's place, size and style;
        // the graphics start from its client size.
        width = block.clientWidth > 0 ? block.clientWidth : 1;
        height = block.clientHeight > 0 ? block.clientHeight : 1;
        g_GameHeader.windowWidth = width;
        g_GameHeader.windowHeight = height;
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
    if (wallpaper) Platform_PlaceWallpaperWindow(b.NativeWindow());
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

void Platform_WndProc(const InputEvent& e)
{
    switch (e.kind) {
    case InputEventKind::Key: OnKey(e); break;
    case InputEventKind::Button:
        // A live wallpaper takes no capture: the desktop's pointer is its own.
        if (e.down) {
            if (!g_CommandLine.wallpaper) ++s_windowRecord.captureCount;
            IO_OnMouseDown(static_cast<int32_t>(e.code), e.x, e.y);
        } else {
            if (!g_CommandLine.wallpaper && s_windowRecord.captureCount > 0) --s_windowRecord.captureCount;
            IO_OnMouseUp(static_cast<int32_t>(e.code), e.x, e.y);
        }
        break;
    case InputEventKind::Touch:
        switch (static_cast<TouchPhase>(e.phase)) {
        case TouchPhase::Down: IO_OnPointerDown(static_cast<int32_t>(e.code & 0xFFFF), e.x, e.y); break;
        case TouchPhase::Move: IO_OnPointerUpdate(static_cast<int32_t>(e.code & 0xFFFF), e.x, e.y); break;
        case TouchPhase::Up: IO_OnPointerUp(static_cast<int32_t>(e.code & 0xFFFF), e.x, e.y); break;
        }
        break;
    case InputEventKind::Focus:
        Platform_HandleThreadMessage(e);
        OnFocus(e.down);
        break;
    case InputEventKind::WindowSize: OnWindowSize(e); break;
    case InputEventKind::Text:
    case InputEventKind::Motion:
    case InputEventKind::Wheel:
    case InputEventKind::Gamepad:
    case InputEventKind::Close: Platform_HandleThreadMessage(e); break;
    case InputEventKind::Composition: Window_SetFullscreen(false); break; // the candidates need the desktop
    case InputEventKind::DesktopPointer: OnDesktopPointer(e); break;
    case InputEventKind::None:
    case InputEventKind::Quit: break; // the pump ends at a quit
    }
}

void Platform_HandleThreadMessage(const InputEvent& e)
{
    switch (e.kind) {
    case InputEventKind::Focus:
        // Lost to another program's window: the pause event for the next
        // frame. Either way the keys and device 0's buttons start clear (a
        // key released while another window had the focus never comes up).
        if (!e.down) Platform_RequestPauseEvent();
        IO_ClearKeyboard();
        IO_ClearMouseDevice(0);
        break;
    case InputEventKind::Close: CloseRequested(); break;
    case InputEventKind::Text: OnText(e.code); break;
    case InputEventKind::Motion: IO_OnMouseMove(e.x, e.y); break;
    case InputEventKind::Wheel: IO_OnWheel(e.delta); break;
    case InputEventKind::Gamepad: Gamepad_DeviceChanged(); break; // the pads themselves are read every poll
    case InputEventKind::WindowSize: {
        const auto phase = static_cast<WindowPhase>(e.phase);
        if (phase == WindowPhase::Restored || phase == WindowPhase::Maximised) OnSize(false);
        else if (phase == WindowPhase::ResizeEnd) OnSize(true);
        break;
    }
    case InputEventKind::Key:
    case InputEventKind::Button:
    case InputEventKind::Touch:
    case InputEventKind::Composition:
    case InputEventKind::DesktopPointer:
    case InputEventKind::None:
    case InputEventKind::Quit: break; // the window procedure's own, or nothing
    }
}

void Window_DispatchEvent(const InputEvent& e)
{
    KeyOrButton k;
    const bool waits = !s_held.events.empty() || (KeyOrButtonOf(e, k) && WaitsForPoll(k));
    if (waits && s_held.events.size() < kMaxHeldEvents) {
        s_held.events.push_back(e);
        return;
    }
    Dispatch(e);
}

void Window_ReleaseHeldEvents(bool discard)
{
    s_held.typed = false;
    s_held.keys.reset();
    if (discard) s_held.events.clear();
    while (!s_held.events.empty()) {
        KeyOrButton k;
        if (KeyOrButtonOf(s_held.events.front(), k) && WaitsForPoll(k)) break;
        const InputEvent e = s_held.events.front();
        s_held.events.pop_front();
        Dispatch(e);
    }
}

bool Window_IsActive() { return SharedRunnerBlock_Get().windowActive != 0; }

void Window_PostQuit() { Platform_Backend().PostQuit(); }

void Window_BringToFront() { Platform_Backend().Raise(); }
