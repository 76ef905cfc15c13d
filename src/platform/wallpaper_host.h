// The live wallpaper's place on the desktop (-wallpaper): the monitors the
// window may cover, the area it takes by -monitor, the desktop layer that
// hosts it, and the test of whether other windows cover it. On X11 the layer
// is the window manager's desktop layer: the window is marked a desktop
// window (below every other, on every desktop, in no task bar or pager);
// without a manager that offers the layer the window stays an ordinary one
// over its monitors. Without X11 (headless, Wayland) there is no host and the
// wallpaper is never covered. Apart from the SDL2 backend: the window
// system's headers define names that clash with ours.
//
// Invariants:
// - The monitor list, the host and the origin are read once per window
//   creation and kept for the run; main thread only.
// - Each "no host" case is said once per window creation on the debug console.
// - The occlusion test allocates nothing once its scratch lists have grown
//   (the window system's own replies aside).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct _XDisplay; // Xlib's Display

// A screen rectangle: left and top inside, right and bottom outside.
struct MonitorRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
};

// The displays attached to the desktop, in the window system's order, and
// the index of the primary one.
struct MonitorList {
    std::vector<MonitorRect> monitors;
    int32_t primary = 0;
};

// Step 2 of the window's creation in live-wallpaper mode: reads the monitors
// (the X server's, else the backend's displays) and looks for the desktop
// layer (Wallpaper_FindHost). Says once on the debug console when there is none.
void Platform_WallpaperReadDesktop();
// The monitors read last.
const MonitorList& Platform_WallpaperMonitors();
// Whether a window manager offers the desktop layer.
bool Platform_WallpaperHasHost();
// The X11 counterpart of finding the wallpaper host: a window manager
// announced on the root (_NET_SUPPORTING_WM_CHECK naming a window that names
// itself) that lists the desktop window type among what it supports
// (_NET_SUPPORTED). Answers the manager's check window, 0 when there is none
// (or no display).
unsigned long Wallpaper_FindHost(_XDisplay* display);

// The area the window covers by the -monitor choice (kMonitor* of
// command_line.h): the bounding box of every monitor for span; a numbered
// monitor when the number is in the list, else the primary one; the primary
// one otherwise. An empty list gives an empty area.
MonitorRect Platform_WallpaperChooseArea(const MonitorList& list, int choice, int index);
// The screen position of the chosen area (subtracted from desktop pointer
// positions before they reach the window).
void Platform_SetWallpaperOrigin(int32_t x, int32_t y);
void Platform_GetWallpaperOrigin(int32_t& x, int32_t& y);

// Makes the SDL2 window (created hidden) the desktop's wallpaper window: on
// X11 the desktop type and its states, then shown; elsewhere just shown.
void Platform_PlaceWallpaperWindow(void* sdlWindow);

// The occlusion test: true when other windows cover every visible part of
// the monitors the window lies on. Always false without X11.
bool Platform_WallpaperOccluded(void* sdlWindow);

// What is still visible of a few rectangles (one region per monitor part)
// as the covering windows' rectangles are taken away one at a time.
class VisibleArea {
public:
    // Starts again with no region.
    void Clear();
    // A region that starts fully visible (ignored when empty).
    void AddRegion(const MonitorRect& r);
    // Takes the rectangle away from every region; false once nothing is visible.
    bool Subtract(const MonitorRect& cover);
    bool AnyVisible() const { return !pieces_.empty(); }
    // Whether the rectangle lies over some still visible part.
    bool Touches(const MonitorRect& r) const;
    // Past this many pieces (very many windows in a staircase) the test gives
    // up and calls the area visible: the game keeps drawing.
    static constexpr size_t kMaxPieces = 4096;
    bool GaveUp() const { return gaveUp_; }

private:
    std::vector<MonitorRect> pieces_, next_;
    bool gaveUp_ = false;
};
