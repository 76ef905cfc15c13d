/*
 * Carries out the operations on the main window and answers questions about the displays. Calls
 * reach the window through the platform backend, while lasting settings go to the shared runner
 * block, so they are kept even when no window exists. Size changes mostly do not act at once: they
 * leave a pending size with the graphics service and start the resize countdown in g_FrameTiming.
 * Caption, colour and cursor kind live in s_ops. The display functions work on 64-bit rectangles
 * built from the backend's display list.
 */
#include "io/window_ops.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "io/window.h"
#include "platform/backend.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "io/input_state.h"
#include "platform/shared_block.h"
#include "runner/frame_tick.h"
#include "core/graphics_service.h"

namespace {

// The settings kept in this file alone. The defaults here are also what Window_ResetOperations
// goes back to, so a new field needs a proper initial value.
struct Operations {
    std::string caption;
    uint32_t colour = 0xFF000000u; // 0xAABBGGRR
    int32_t cursorKind = kCursorDefault;
};
Operations s_ops;

bool HaveWindow() { return Platform_Backend().HasWindow(); }

// Writes both outputs in either case, 0 by 0 without a window, so callers may pass uninitialised
// variables. The return value tells a missing window from a window whose client area really is
// empty.
bool ClientSize(int32_t& width, int32_t& height)
{
    int w = 0, h = 0;
    if (!HaveWindow()) {
        g_DebugConsole.Output("GetClientRect failed (%d)\n", 0);
        width = height = 0;
        return false;
    }
    Platform_Backend().GetClientSize(w, h);
    width = w;
    height = h;
    return true;
}

void StartResizeCountdown()
{
    int32_t& countdown = g_FrameTiming.resizeCountdown;
    // A countdown of 1 is about to end and is left to do so; one longer than kWindowResizeFrames
    // is not cut short. Anything else, 0 included, starts again at the full length, so a run of
    // size changes keeps pushing the end back.
    if (countdown != 1 && countdown <= kWindowResizeFrames) countdown = kWindowResizeFrames;
}

// The window's cursor table: index by cursor kind, -1 for a kind that changes nothing.
int32_t CursorIndex(int32_t kind)
{
    // Several kinds share a picture: -12 and -21 both give index 10, the hand, and -13 to -18 all
    // give 11. Kinds without a case, such as -20 or a positive number, give -1.
    switch (kind) {
    case 0: case -2: return 0;
    case -1: case -5: return 1;
    case -3: return 2;
    case -4: return 3;
    case -6: return 4;
    case -7: return 5;
    case -8: return 6;
    case -9: return 7;
    case -10: return 8;
    case -11: return 9;
    case -12: case -21: return 10;
    case -13: case -14: case -15: case -16: case -17: case -18: return 11;
    case -19: return 12;
    case -22: return 14;
    default: return -1;
    }
}

// The order is tied to the numbers CursorIndex returns: kind -3 gives index 2, which is Cross.
// Index 1 must stay None, because Window_SetCursor uses it directly for a locked mouse.
constexpr CursorKind kCursorTable[16] = {
    CursorKind::Arrow,    CursorKind::None,   CursorKind::Cross,  CursorKind::IBeam,       CursorKind::SizeNESW,
    CursorKind::SizeNS,   CursorKind::SizeNWSE, CursorKind::SizeWE, CursorKind::UpArrow,   CursorKind::Wait,
    CursorKind::Hand,     CursorKind::No,     CursorKind::AppStarting, CursorKind::Help,   CursorKind::SizeAll,
    CursorKind::None,
};

// Edges are 64-bit so that a 32-bit position plus a 32-bit size cannot overflow. Right and bottom
// are exclusive: a display at 0 that is 1920 wide has right = 1920.
struct Rect {
    int64_t left, top, right, bottom;
};

Rect DisplayRect(int index)
{
    const DisplayInfo d = Platform_Backend().Display(index);
    return Rect{d.x, d.y, int64_t(d.x) + d.width, int64_t(d.y) + d.height};
}

// False when running as a wallpaper; the window is then neither moved nor centred.
bool Live() { return !g_CommandLine.wallpaper; }

} // namespace

// ---- size and position ----------------------------------------------------------------------------

int32_t Window_GetClientWidth()
{
    int32_t w, h;
    ClientSize(w, h);
    return w;
}

int32_t Window_GetClientHeight()
{
    int32_t w, h;
    ClientSize(w, h);
    return h;
}

int32_t Window_GetX()
{
    int x = 0, y = 0;
    if (HaveWindow()) Platform_Backend().GetWindowPosition(x, y);
    return x;
}

int32_t Window_GetY()
{
    int x = 0, y = 0;
    if (HaveWindow()) Platform_Backend().GetWindowPosition(x, y);
    return y;
}

// Ignored in full screen and in wallpaper mode. Otherwise the position is recorded in the shared
// block even when there is no window to move.
void Window_SetPosition(int32_t x, int32_t y)
{
    if (Window_IsFullscreen() || !Live()) return;
    // The backend places the client area itself: no frame to allow for.
    if (HaveWindow()) Platform_Backend().SetWindowPosition(x, y);
    SharedRunnerBlock_Get().windowX = x;
    SharedRunnerBlock_Get().windowY = y;
}

void Window_SetSize(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return;
    // Handed over before the checks below, so an older pending size is replaced even when the
    // window already has the wanted size.
    GraphicsService_Get().setPendingWindowSize(width, height);
    int32_t w = 0, h = 0;
    if (ClientSize(w, h) && w == width && h == height) return;
    if (Window_IsFullscreen()) {
        // Applied on leaving full screen.
        SharedRunnerBlock_Get().restoreWidth = width;
        SharedRunnerBlock_Get().restoreHeight = height;
        return;
    }
    // The window stays as it is for now; the countdown, the changed mark and the pending size
    // together lead to the resize.
    StartResizeCountdown();
    Window_Record().windowChanged = true;
    GraphicsService_Get().applyPendingWindowSize();
}

void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Window_SetPosition(x, y);
    Window_SetSize(width, height);
    Window_Record().windowChanged = true;
}

void Window_Center()
{
    if (Window_IsFullscreen() || !Live()) return;
    const WindowRecord& r = Window_Record();
    int32_t w = 0, h = 0;
    ClientSize(w, h);
    // On a screen 1920 wide, a client width of 800 gives x = (1920 - 800) / 2 = 560. A window
    // larger than the screen gets a negative position.
    Window_SetPosition((r.screenWidth - w) / 2, (r.screenHeight - h) / 2);
}

int32_t Window_GetInitialWidth() { return Window_Record().initialWidth; }
int32_t Window_GetInitialHeight() { return Window_Record().initialHeight; }

// ---- full screen, border, limits --------------------------------------------------------------------

bool Window_IsFullscreen() { return SharedRunnerBlock_Get().fullScreen != 0; }

// Entering saves the client size in the block and leaving hands it back as the pending size. What
// follows depends on the borderless setting: the normal way marks the window as changed and leaves
// the switch to the countdown, the borderless way tells the backend at once.
void Window_SetFullscreen(bool on)
{
    SharedRunnerBlock& block = SharedRunnerBlock_Get();
    // Without this, a second call with true would save the full-screen size over the windowed size
    // to come back to.
    if (on == (block.fullScreen != 0)) return;
    if (on) {
        // The size to come back to.
        int32_t w = 0, h = 0;
        if (ClientSize(w, h) && w > 0 && h > 0) {
            block.restoreWidth = w;
            block.restoreHeight = h;
        }
    }
    block.fullScreen = on;
    // Back in the window: the display reset brings the size it had before.
    if (!on && block.restoreWidth > 0 && block.restoreHeight > 0)
        GraphicsService_Get().setPendingWindowSize(block.restoreWidth, block.restoreHeight);
    if (!block.borderlessFullScreen) {
        // The graphics layer switches the swap chain at the end of the countdown.
        g_FrameTiming.resizeCountdown = kWindowResizeFrames;
        Window_Record().windowChanged = true;
        return;
    }
    // A borderless window over the display, at once; leaving it always brings
    // the border back. The window's own style stays the current one.
    if (HaveWindow()) {
        Platform_Backend().SetBordered(!on);
        Platform_Backend().SetFullscreen(on);
    }
    g_FrameTiming.resizeCountdown = kWindowResizeFrames;
}

void Window_EnableBorderlessFullscreen(bool on) { SharedRunnerBlock_Get().borderlessFullScreen = on; }
bool Window_GetBorderlessFullscreen() { return SharedRunnerBlock_Get().borderlessFullScreen != 0; }

bool Window_GetShowBorder()
{
    const SharedRunnerBlock& block = SharedRunnerBlock_Get();
    return Window_Record().currentStyle != block.borderlessStyle;
}

// The border state is a choice between the two styles in the shared block, compared with the
// record's current style.
void Window_SetShowBorder(bool on)
{
    SharedRunnerBlock& block = SharedRunnerBlock_Get();
    WindowRecord& r = Window_Record();
    const uint32_t style = on ? block.windowedStyle : block.borderlessStyle;
    if (style == r.currentStyle) return;
    r.currentStyle = style;
    block.normalStyle = style;
    // In full screen only the styles are recorded; the backend is left alone.
    if (Window_IsFullscreen()) return;
    g_FrameTiming.resizeCountdown = kWindowResizeFrames;
    if (HaveWindow()) Platform_Backend().SetBordered(on);
}

void Window_Minimise()
{
    if (HaveWindow()) Platform_Backend().Minimise();
}

void Window_Restore()
{
    if (HaveWindow()) Platform_Backend().Restore();
}

void Window_SetMinWidth(int32_t n)
{
    // The limit is stored first, since Window_ApplySizeLimits reads all four from the block and
    // passes them on together.
    SharedRunnerBlock_Get().minWidth = n;
    Window_ApplySizeLimits();
}

void Window_SetMaxWidth(int32_t n)
{
    SharedRunnerBlock_Get().maxWidth = n;
    Window_ApplySizeLimits();
}

void Window_SetMinHeight(int32_t n)
{
    SharedRunnerBlock_Get().minHeight = n;
    Window_ApplySizeLimits();
}

void Window_SetMaxHeight(int32_t n)
{
    SharedRunnerBlock_Get().maxHeight = n;
    Window_ApplySizeLimits();
}

void Window_ApplySizeLimits()
{
    if (!HaveWindow()) return;
    const SharedRunnerBlock& b = SharedRunnerBlock_Get();
    Platform_Backend().SetSizeLimits(b.minWidth, b.minHeight, b.maxWidth, b.maxHeight);
}

// ---- caption and colour -------------------------------------------------------------------------------

const char* Window_GetCaption() { return s_ops.caption.c_str(); }

void Window_SetCaption(const char* text)
{
    // A null text becomes an empty caption, as a std::string must not be assigned from null.
    s_ops.caption = text ? text : "";
    if (HaveWindow()) Platform_Backend().SetCaption(s_ops.caption);
}

// The stored alpha is masked off: setting 0x0000FF stores 0xFF0000FF and answers 0x0000FF again.
uint32_t Window_GetColour() { return s_ops.colour & 0xFFFFFFu; }
void Window_SetColour(uint32_t colour) { s_ops.colour = colour | 0xFF000000u; }

// ---- cursor and mouse ------------------------------------------------------------------------------------

int32_t Window_GetCursor() { return s_ops.cursorKind; }

void Window_SetCursor(int32_t kind)
{
    s_ops.cursorKind = kind;
    // A locked mouse shows no cursor whatever the kind. As the kind was stored above, unlocking
    // can bring the right cursor back.
    const int32_t index = Input_State().frame.mouseLocked ? 1 : CursorIndex(kind);
    if (index < 0) return; // the kind is kept, but one the table lacks changes no cursor
    if (HaveWindow()) Platform_Backend().SetCursor(Window_Record().cursorShown ? kCursorTable[index] : CursorKind::None);
}

void Window_ApplyCursor() { Window_SetCursor(s_ops.cursorKind); }

int32_t Window_GetMouseX() { return Input_GetDeviceX(0); }
int32_t Window_GetMouseY() { return Input_GetDeviceY(0); }

void Window_SetMousePosition(int32_t x, int32_t y)
{
    if (!SharedRunnerBlock_Get().windowActive || !HaveWindow()) return;
    Platform_Backend().SetMousePosition(x, y);
}

bool Window_GetMouseLocked() { return Input_State().frame.mouseLocked; }

// Calling with the present state does nothing, so lockSkip is restarted only by a real change, in
// either direction.
void Window_SetMouseLocked(bool on)
{
    InputFrameSide& f = Input_State().frame;
    if (on == f.mouseLocked) return;
    f.lockSkip = 10;
    f.mouseLocked = on;
    // Must come after mouseLocked is written, because Window_SetCursor reads the lock to choose
    // the cursor.
    Window_ApplyCursor();
}

int32_t Window_GetMouseDeltaX() { return Input_State().frame.mouseDeltaX; }
int32_t Window_GetMouseDeltaY() { return Input_State().frame.mouseDeltaY; }

// ---- displays ---------------------------------------------------------------------------------------------

int32_t IO_DisplayCount() { return Platform_Backend().DisplayCount(); }

int32_t Display_GetVisibleRects(double x1, double y1, double x2, double y2, double* out, int32_t capacity)
{
    const int32_t count = IO_DisplayCount();
    // Writing stops at capacity, but the return value is the full number of displays and can be
    // larger than what was written.
    for (int32_t i = 0; i < count && i < capacity; ++i) {
        const Rect r = DisplayRect(i);
        double* e = out + size_t(i) * 8;
        const double left = double(r.left), top = double(r.top), right = double(r.right), bottom = double(r.bottom);
        e[0] = e[1] = e[2] = e[3] = 0.0;
        // The comparisons are strict, so a rectangle that only touches an edge of the display
        // keeps the four zeros.
        if (x2 > left && x1 < right && y2 > top && y1 < bottom) {
            e[0] = std::max(x1, left);
            e[1] = std::max(y1, top);
            e[2] = std::min(right, x2);
            e[3] = std::min(bottom, y2);
        }
        e[4] = left;
        e[5] = top;
        e[6] = right;
        e[7] = bottom;
    }
    return count;
}

// One pass tracks two candidates: the display with the largest overlap and, among those without
// overlap, the nearest. The second counts only if there is no first and the caller asked for it.
int32_t Display_Find(int32_t x, int32_t y, int32_t width, int32_t height, bool nearest)
{
    const Rect w{x, y, int64_t(x) + width, int64_t(y) + height};
    int32_t best = -1, closest = -1;
    int64_t bestArea = 0;
    double closestDistance = 0;
    const int32_t count = IO_DisplayCount();
    for (int32_t i = 0; i < count; ++i) {
        const Rect d = DisplayRect(i);
        // The overlap on each axis is the smaller far edge minus the larger near edge. A window
        // from 1800 to 2600 on a display from 0 to 1920 gives 1920 - 1800 = 120; 0 or less means
        // none.
        const int64_t ox = std::min(w.right, d.right) - std::max(w.left, d.left);
        const int64_t oy = std::min(w.bottom, d.bottom) - std::max(w.top, d.top);
        if (ox > 0 && oy > 0) {
            // Strictly larger, so the first display wins when two overlap equally.
            if (ox * oy > bestArea) {
                bestArea = ox * oy;
                best = i;
            }
            continue;
        }
        // The gap between the nearest points of the two rectangles.
        const double gx = double(std::max<int64_t>({0, d.left - w.right, w.left - d.right}));
        const double gy = double(std::max<int64_t>({0, d.top - w.bottom, w.top - d.bottom}));
        const double distance = std::sqrt(gx * gx + gy * gy);
        if (closest < 0 || distance < closestDistance) {
            closest = i;
            closestDistance = distance;
        }
    }
    if (best >= 0) return best;
    return nearest ? closest : -1;
}

// Uses the client size from the shared block, not the window's own. A window that overlaps a
// display even slightly is left where it is.
void Window_KeepOnScreen()
{
    const SharedRunnerBlock& block = SharedRunnerBlock_Get();
    const int32_t x = Window_GetX(), y = Window_GetY();
    const int32_t w = block.clientWidth, h = block.clientHeight;
    if (Display_Find(x, y, w, h, false) >= 0) return;
    const int32_t n = Display_Find(x, y, w, h, true);
    if (n < 0) return;
    const Rect d = DisplayRect(n);
    int64_t nx = x, ny = y;
    // Each axis is corrected only if the window lies beyond the display on it. With a display from
    // 0 to 1920, a window 800 wide at x = 2000 moves to 1920 - 800 = 1120, against the right edge.
    if (int64_t(x) + w < d.left) nx = d.left;
    else if (x > d.right) nx = d.right - w;
    if (int64_t(y) + h < d.top) ny = d.top;
    else if (y > d.bottom) ny = d.bottom - h;
    Window_SetPosition(int32_t(nx), int32_t(ny));
    Window_SetSize(w, h);
    Window_Record().windowChanged = true;
}

float Display_GetFrequency()
{
    // The primary display's current mode, wherever the window stands: the
    // display a query without a device name reads.
    PlatformBackend& b = Platform_Backend();
    const int32_t count = b.DisplayCount();
    if (count <= 0) return 0.0f;
    // The first display stands in if none is marked as primary.
    int32_t index = 0;
    for (int32_t i = 0; i < count; ++i)
        if (b.Display(i).primary) {
            index = i;
            break;
        }
    const int rate = b.Display(index).refreshRate;
    return rate > 0 ? float(rate) : 0.0f;
}

void Window_ResetOperations() { s_ops = Operations{}; }
