// The display reset: window mode, position and size, then the swap chain,
// the frame target and the drawing area. The window's styles are the
// platform's (windowed or full-screen desktop); positions are of the client
// area, which the platform window keeps without a frame of its own to add.
#include <algorithm>

#include "gfx/display.h"
#include "gfx/frame.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "platform/backend.h"
#include "platform/console.h"

namespace {

void SetWindowStyle(bool fullscreen)
{
    PlatformBackend& b = Platform_Backend();
    if (b.HasWindow()) b.SetFullscreen(fullscreen);
}

// Does nothing without a platform window, so a headless reset still updates the stored sizes and
// swap chain.
void PlaceWindow(int32_t x, int32_t y, int32_t width, int32_t height)
{
    PlatformBackend& b = Platform_Backend();
    if (!b.HasWindow()) return;
    b.SetWindowPosition(x, y);
    b.SetClientSize(width, height);
}

// Centres a client area of the display size on the monitor.
void CentreOnMonitor()
{
    int32_t m[4];
    Display_GetMonitorRect(m);
    // The added 1 rounds an odd gap up: 801 on a 1920 wide monitor leaves 1119, giving an offset
    // of 560. A full-size area gives 0, so it covers the monitor exactly.
    const int32_t left = m[0] + (m[2] - g_Display.displayWidth + 1) / 2;
    const int32_t top = m[1] + (m[3] - g_Display.displayHeight + 1) / 2;
    PlaceWindow(left, top, g_Display.displayWidth, g_Display.displayHeight);
}

} // namespace

bool GR_D3D_ResetWindow()
{
    GR_DisplayState& d = g_Display;
    SharedRunnerBlock& block = SharedRunnerBlock_Get();
    const bool fullscreen = block.fullScreen != 0;
    bool styleChange;
    // The start-up size is used once, by the first windowed reset, and only if no request is
    // pending. Full-screen resets leave it waiting.
    if (!fullscreen && d.startupWidth != -1) {
        if (d.pendingWidth == -1) {
            d.pendingWidth = d.startupWidth;
            d.pendingHeight = d.startupHeight;
        }
        d.startupWidth = d.startupHeight = -1;
        styleChange = true;
    } else {
        styleChange = block.exclusiveFullScreen != 0;
    }
    // With both full-screen flags set, the present size and position stay, and a pending request
    // is neither applied nor cleared.
    const bool keep = fullscreen && styleChange;
    const bool pending = d.pendingWidth != -1 && d.pendingHeight != -1;

    // 1, 2: the target size.
    d.vsyncTimingFailed = false;
    int32_t targetW = d.displayWidth, targetH = d.displayHeight;
    if (pending && !keep) {
        targetW = d.pendingWidth;
        targetH = d.pendingHeight;
    }
    // With no pending size the target is the display size itself, so this is true and the window
    // is not centred, except in borderless full-screen.
    const bool unchanged = (targetW == d.displayWidth && targetH == d.displayHeight) || keep;
    if (unchanged) d.keepPosition = true;

    // 3: styles.
    if (!fullscreen) {
        if (styleChange) SetWindowStyle(false);
        if (!pending && !unchanged) {
            block.clientWidth = d.windowedWidth;
            block.clientHeight = d.windowedHeight;
        }
    } else if (!keep) {
        SetWindowStyle(true);
        int32_t m[4];
        Display_GetMonitorRect(m);
        // Full-screen takes the monitor's size for display, client area and desktop alike,
        // whatever size was requested.
        d.displayWidth = block.clientWidth = d.desktopWidth = m[2];
        d.displayHeight = block.clientHeight = d.desktopHeight = m[3];
        if (block.borderlessFullScreen) d.keepPosition = false;
    }
    // 4.
    if (pending && !keep && !fullscreen) {
        d.displayWidth = d.pendingWidth;
        d.displayHeight = d.pendingHeight;
    }
    if (!fullscreen) {
        // 5.
        if (pending) {
            // Must come before the copy below, which reads the windowed size back: a request for
            // 800x600 over 640x480 would otherwise be overwritten by the old windowed size.
            d.windowedWidth = d.pendingWidth;
            d.windowedHeight = d.pendingHeight;
        }
        if (!unchanged) {
            block.clientWidth = d.displayWidth = d.windowedWidth;
            block.clientHeight = d.displayHeight = d.windowedHeight;
        }
        GR_D3D_SetupSwapChain(d.window, d.displayWidth, d.displayHeight, d.flags);
        if (d.keepPosition) {
            int32_t x = 0, y = 0;
            if (Platform_Backend().HasWindow()) Platform_Backend().GetWindowPosition(x, y);
            PlaceWindow(x, y, block.clientWidth, block.clientHeight);
        } else {
            g_DebugConsole.Output("Resizing window...");
            CentreOnMonitor();
        }
    } else {
        // 6.
        if (pending && !keep) {
            // A size requested in full-screen is only remembered for windowed mode: asking for
            // 800x600 on a 1920x1080 monitor still displays 1920x1080.
            d.windowedWidth = d.pendingWidth;
            d.windowedHeight = d.pendingHeight;
        }
        if (!d.keepPosition) {
            g_DebugConsole.Output("Resizing fullscreen window...");
            CentreOnMonitor();
        }
        GR_D3D_SetupSwapChain(d.window, d.displayWidth, d.displayHeight, d.flags);
    }
    // 7.
    d.keepPosition = false;
    // The clear below has to follow this call, so that it acts on the new frame target.
    GR_RecreateFrameTarget();
    GR_SetDisplaySize(d.displayWidth, d.displayHeight);
    GR_Clear(0, 1.0f, 0, 7);
    if (!keep) d.pendingWidth = d.pendingHeight = -1;
    return true;
}

// Resizes the window ahead of the full reset. The request stays pending, so GR_D3D_ResetWindow can
// still rebuild the swap chain and frame target for it.
void Window_ApplyPendingSize()
{
    const GR_DisplayState& d = g_Display;
    if (SharedRunnerBlock_Get().fullScreen || SharedRunnerBlock_Get().exclusiveFullScreen) return;
    if (d.pendingWidth < 1 || d.pendingHeight < 1) return;
    PlatformBackend& b = Platform_Backend();
    if (!b.HasWindow()) return;
    int32_t x = 0, y = 0;
    b.GetWindowPosition(x, y);
    PlaceWindow(x, y, d.pendingWidth, d.pendingHeight);
    // The window's size message would bring the block's client size along.
    SharedRunnerBlock_Get().clientWidth = d.pendingWidth;
    SharedRunnerBlock_Get().clientHeight = d.pendingHeight;
    GR_SetDisplaySize(d.pendingWidth, d.pendingHeight);
}

void GFX_RequestWindowSize(int32_t width, int32_t height)
{
    // Only -1 for both cancels a request; otherwise each side is raised to at least 1, so (-1,
    // 600) becomes 1x600. Nothing is resized until the pending size is read.
    const bool none = width == -1 && height == -1;
    g_Display.pendingWidth = none ? -1 : std::max(width, 1);
    g_Display.pendingHeight = none ? -1 : std::max(height, 1);
    g_Display.keepPosition = true;
}
