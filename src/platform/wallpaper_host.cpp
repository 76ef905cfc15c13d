#include "platform/wallpaper_host.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/backend.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/window_manager.h"

#if defined(HV_HAVE_SDL2)
#include <SDL.h>
#if defined(HV_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#if defined(HV_HAVE_XRANDR)
#include <X11/extensions/Xrandr.h>
#endif
#define HV_WALLPAPER_X11 1
#endif
#endif

namespace {

struct HostState {
    MonitorList monitors;
    unsigned long host = 0; // the window manager's check window
    int32_t originX = 0, originY = 0;
    bool toldNoHost = false;
    VisibleArea visible; // the occlusion test's scratch
    std::vector<unsigned long> stack;
};
HostState s_host;

void SayNoHost(const char* why)
{
    if (s_host.toldNoHost) return;
    s_host.toldNoHost = true;
    g_DebugConsole.Output("Live wallpaper: %s\n", why);
}

// The backend's displays (SDL's display bounds, or the headless ones).
void MonitorsFromBackend(MonitorList& list)
{
    PlatformBackend& b = Platform_Backend();
    const int count = b.DisplayCount();
    for (int i = 0; i < count; ++i) {
        const DisplayInfo d = b.Display(i);
        if (d.width <= 0 || d.height <= 0) continue;
        if (d.primary) list.primary = int32_t(list.monitors.size());
        list.monitors.push_back(MonitorRect{d.x, d.y, d.x + d.width, d.y + d.height});
    }
}

#if defined(HV_WALLPAPER_X11)

// A connection of its own for the steps before the window exists (SDL's is
// not reachable without one); closed when done.
class OwnDisplay {
public:
    OwnDisplay() : display_(XOpenDisplay(nullptr)) {}
    ~OwnDisplay()
    {
        if (display_) XCloseDisplay(display_);
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    ::Display* get() const { return display_; }

private:
    ::Display* display_;
};

// Errors of requests on windows that another program may destroy at any
// moment are expected: while one of these lives they are counted, not fatal
// (Xlib's default handler ends the process).
class ErrorTrap {
public:
    explicit ErrorTrap(::Display* display) : display_(display)
    {
        XSync(display_, False);
        s_errors = 0;
        previous_ = XSetErrorHandler(&Count);
    }
    ~ErrorTrap()
    {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    static int Count(::Display*, XErrorEvent*)
    {
        ++s_errors;
        return 0;
    }
    static inline int s_errors = 0;
    ::Display* display_;
    XErrorHandler previous_;
};

// One property of a window as 32-bit items (longs on the client side); the
// reply is freed with the object.
class Property {
public:
    Property(::Display* display, Window window, const char* name, Atom type, long most = 1024)
    {
        const Atom atom = XInternAtom(display, name, True);
        if (atom == None) return;
        Atom got = None;
        int format = 0;
        unsigned long after = 0;
        if (XGetWindowProperty(display, window, atom, 0, most, False, type, &got, &format, &count_, &after,
                               &data_) != Success ||
            format != 32 || got != type)
            count_ = 0;
    }
    ~Property()
    {
        if (data_) XFree(data_);
    }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    unsigned long size() const { return count_; }
    unsigned long operator[](unsigned long i) const { return reinterpret_cast<const unsigned long*>(data_)[i]; }
    bool Has(unsigned long value) const
    {
        for (unsigned long i = 0; i < count_; ++i)
            if ((*this)[i] == value) return true;
        return false;
    }

private:
    unsigned char* data_ = nullptr;
    unsigned long count_ = 0;
};

Atom AtomOf(::Display* display, const char* name) { return XInternAtom(display, name, False); }

// The X server's monitors (RandR 1.5), in its order; false when it has none to tell.
bool MonitorsFromServer(::Display* display, MonitorList& list)
{
#if defined(HV_HAVE_XRANDR)
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &event, &error) || !XRRQueryVersion(display, &major, &minor) ||
        major * 100 + minor < 105)
        return false;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    for (int i = 0; monitors && i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        if (m.width <= 0 || m.height <= 0) continue;
        if (m.primary) list.primary = int32_t(list.monitors.size());
        list.monitors.push_back(MonitorRect{m.x, m.y, m.x + m.width, m.y + m.height});
    }
    if (monitors) XRRFreeMonitors(monitors);
    return !list.monitors.empty();
#else
    (void)display, (void)list;
    return false;
#endif
}

// The window's rectangle on the root.
bool RootRect(::Display* display, Window window, MonitorRect& out)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a)) return false;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, a.root, 0, 0, &x, &y, &child)) return false;
    out = MonitorRect{x, y, x + a.width, y + a.height};
    return true;
}

// The ancestor of a window that is a child of the root (its manager's frame).
Window TopLevelOf(::Display* display, Window window)
{
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return window;
        if (children) XFree(children);
        if (parent == root || parent == 0) return window;
        window = parent;
    }
}

// Whether a top-level window draws nothing over what lies below it: not
// viewable (never mapped, minimised, on another desktop), input-only, or made
// translucent (its opacity below full; managers copy a client's opacity onto
// its frame for the compositor).
bool DrawsNothing(::Display* display, Window w, const XWindowAttributes& a)
{
    if (a.map_state != IsViewable || a.c_class == InputOnly) return true;
    const Property opacity(display, w, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL, 1);
    return opacity.size() == 1 && (opacity[0] & 0xFFFFFFFFul) < 0xFFFFFFFFul;
}

// The monitor parts the window lies on, each fully visible at first; the
// root's size when no monitor is known.
void StartVisible(::Display* display, const MonitorRect& window, VisibleArea& visible)
{
    visible.Clear();
    const std::vector<MonitorRect>& monitors = s_host.monitors.monitors;
    if (monitors.empty()) {
        XWindowAttributes root;
        if (XGetWindowAttributes(display, DefaultRootWindow(display), &root))
            visible.AddRegion(MonitorRect{std::max(window.left, 0), std::max(window.top, 0),
                                          std::min(window.right, root.width), std::min(window.bottom, root.height)});
        return;
    }
    for (const MonitorRect& m : monitors)
        visible.AddRegion(MonitorRect{std::max(window.left, m.left), std::max(window.top, m.top),
                                      std::min(window.right, m.right), std::min(window.bottom, m.bottom)});
}

// The root's children in stacking order, bottom first: every window drawn
// on the desktop, managed (their managers' frames) or not (menus, pop-ups).
void StackingOrder(::Display* display, std::vector<unsigned long>& stack)
{
    stack.clear();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) && children)
        stack.assign(children, children + count);
    if (children) XFree(children);
}

#endif // HV_WALLPAPER_X11

} // namespace

// ---- the desktop ---------------------------------------------------------------------

unsigned long Wallpaper_FindHost(_XDisplay* display)
{
#if defined(HV_WALLPAPER_X11)
    if (display == nullptr) return 0;
    const Window root = DefaultRootWindow(display);
    unsigned long check = 0;
    {
        const Property onRoot(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
        if (onRoot.size() != 1) return 0;
        check = onRoot[0];
    }
    {
        // A check window left behind by a manager that ended names nothing (or is gone).
        const ErrorTrap trap(display);
        const Property onCheck(display, check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
        if (onCheck.size() != 1 || onCheck[0] != check) return 0;
    }
    const Atom desktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", True);
    const Property supported(display, root, "_NET_SUPPORTED", XA_ATOM, 65536);
    return desktop != None && supported.Has(desktop) ? check : 0;
#else
    (void)display;
    return 0;
#endif
}

void Platform_WallpaperReadDesktop()
{
    s_host.monitors = MonitorList{};
    s_host.host = 0;
    s_host.toldNoHost = false;
    bool fromServer = false, onX11 = false;
#if defined(HV_WALLPAPER_X11)
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!Platform_Backend().IsHeadless() && driver && std::strcmp(driver, "x11") == 0) {
        const OwnDisplay display;
        if (display.get()) {
            onX11 = true;
            fromServer = MonitorsFromServer(display.get(), s_host.monitors);
            s_host.host = Wallpaper_FindHost(display.get());
            if (s_host.host == 0)
                SayNoHost("no window manager offers a desktop layer; the window stays an ordinary window over its "
                          "monitors");
        }
    }
#endif
    if (!fromServer) {
        s_host.monitors = MonitorList{};
        MonitorsFromBackend(s_host.monitors);
    }
    if (!onX11) SayNoHost("not on an X11 display; the window stays an ordinary window and is never occluded");
}

const MonitorList& Platform_WallpaperMonitors() { return s_host.monitors; }
bool Platform_WallpaperHasHost() { return s_host.host != 0; }

MonitorRect Platform_WallpaperChooseArea(const MonitorList& list, int choice, int index)
{
    const std::vector<MonitorRect>& m = list.monitors;
    if (m.empty()) return MonitorRect{};
    if (choice == kMonitorSpan) {
        MonitorRect box = m[0];
        for (const MonitorRect& r : m) {
            box.left = std::min(box.left, r.left);
            box.top = std::min(box.top, r.top);
            box.right = std::max(box.right, r.right);
            box.bottom = std::max(box.bottom, r.bottom);
        }
        return box;
    }
    if (choice == kMonitorNumbered && index >= 0 && size_t(index) < m.size()) return m[size_t(index)];
    return list.primary >= 0 && size_t(list.primary) < m.size() ? m[size_t(list.primary)] : m[0];
}

void Platform_SetWallpaperOrigin(int32_t x, int32_t y)
{
    s_host.originX = x;
    s_host.originY = y;
}

void Platform_GetWallpaperOrigin(int32_t& x, int32_t& y)
{
    x = s_host.originX;
    y = s_host.originY;
}

#if defined(HV_WALLPAPER_X11)
namespace {
// Asks for the window to be mapped and waits a bounded time for it (twice
// kMapWaitMs, the request made again halfway), reading only its state, so
// no event is taken from the backend's queue.
constexpr int kMapWaitMs = 2500;
bool MapWithin(::Display* display, unsigned long window)
{
    for (int round = 0; round < 2; ++round) {
        XMapRaised(display, window);
        XFlush(display);
        for (int waited = 0; waited < kMapWaitMs; waited += 10) {
            XWindowAttributes a;
            if (XGetWindowAttributes(display, window, &a) && a.map_state != IsUnmapped) return true;
            SDL_Delay(10);
        }
    }
    return false;
}
} // namespace
#endif

void Platform_PlaceWallpaperWindow(void* sdlWindow)
{
#if defined(HV_HAVE_SDL2)
    if (sdlWindow == nullptr) return;
#if defined(HV_WALLPAPER_X11)
    ::Display* display = nullptr;
    unsigned long window = 0;
    if (Platform_X11WindowOf(sdlWindow, &display, &window)) {
        // Before the window is mapped: a manager reads the type and the
        // states when it takes the window on.
        const Atom type = AtomOf(display, "_NET_WM_WINDOW_TYPE_DESKTOP");
        XChangeProperty(display, window, AtomOf(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&type), 1);
        const Atom states[] = {AtomOf(display, "_NET_WM_STATE_BELOW"), AtomOf(display, "_NET_WM_STATE_STICKY"),
                               AtomOf(display, "_NET_WM_STATE_SKIP_TASKBAR"),
                               AtomOf(display, "_NET_WM_STATE_SKIP_PAGER")};
        XChangeProperty(display, window, AtomOf(display, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states), int(std::size(states)));
        const unsigned long allDesktops = 0xFFFFFFFFul;
        XChangeProperty(display, window, AtomOf(display, "_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&allDesktops), 1);
        // Mapped here, not by the backend's show, which waits without end for
        // the window to appear: a manager may leave a map request unanswered
        // (one busy starting up was seen to), and the game must not hang on
        // it. The request is asked again once; the backend's show then finds
        // the window mapped, or the window stays hidden until the manager
        // takes it on.
        if (!MapWithin(display, window)) {
            g_DebugConsole.Output("Live wallpaper: the window manager did not show the window in time; the game "
                                  "runs on and the window appears when the manager takes it on\n");
            return;
        }
    }
#endif
    SDL_ShowWindow(static_cast<SDL_Window*>(sdlWindow));
#else
    (void)sdlWindow;
#endif
}

bool Platform_WallpaperOccluded(void* sdlWindow)
{
#if defined(HV_WALLPAPER_X11)
    ::Display* display = nullptr;
    unsigned long main = 0;
    if (!Platform_X11WindowOf(sdlWindow, &display, &main)) return false;
    const ErrorTrap trap(display);
    MonitorRect mine;
    if (!RootRect(display, main, mine)) return false;
    VisibleArea& visible = s_host.visible;
    StartVisible(display, mine, visible);
    StackingOrder(display, s_host.stack);
    // From the top down to the window itself (its frame under a manager). On
    // X11 the desktop layer that hosts it holds the window itself: what lies
    // above the window is above the wallpaper.
    const Window ours = TopLevelOf(display, main);
    for (size_t i = s_host.stack.size(); i-- > 0 && visible.AnyVisible() && !visible.GaveUp();) {
        const Window w = s_host.stack[i];
        if (w == ours) break;
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, w, &a)) continue;
        const MonitorRect cover{a.x, a.y, a.x + a.width + 2 * a.border_width, a.y + a.height + 2 * a.border_width};
        // The opacity is asked only of windows over what is still visible.
        if (!visible.Touches(cover) || DrawsNothing(display, w, a)) continue;
        visible.Subtract(cover);
    }
    return !visible.AnyVisible() && !visible.GaveUp();
#else
    (void)sdlWindow;
    return false;
#endif
}

// ---- what is still visible -------------------------------------------------------------

void VisibleArea::Clear()
{
    pieces_.clear();
    gaveUp_ = false;
}

void VisibleArea::AddRegion(const MonitorRect& r)
{
    if (!r.Empty()) pieces_.push_back(r);
}

bool VisibleArea::Touches(const MonitorRect& c) const
{
    if (c.Empty()) return false;
    for (const MonitorRect& p : pieces_)
        if (c.left < p.right && p.left < c.right && c.top < p.bottom && p.top < c.bottom) return true;
    return false;
}

bool VisibleArea::Subtract(const MonitorRect& c)
{
    if (c.Empty() || gaveUp_) return AnyVisible();
    next_.clear();
    for (const MonitorRect& p : pieces_) {
        if (c.right <= p.left || c.left >= p.right || c.bottom <= p.top || c.top >= p.bottom) {
            next_.push_back(p);
            continue;
        }
        // What is left of the piece: the bands above and below the cover,
        // and its left and right sides between them.
        const int32_t top = std::max(p.top, c.top), bottom = std::min(p.bottom, c.bottom);
        if (p.top < c.top) next_.push_back(MonitorRect{p.left, p.top, p.right, c.top});
        if (c.bottom < p.bottom) next_.push_back(MonitorRect{p.left, c.bottom, p.right, p.bottom});
        if (p.left < c.left) next_.push_back(MonitorRect{p.left, top, c.left, bottom});
        if (c.right < p.right) next_.push_back(MonitorRect{c.right, top, p.right, bottom});
    }
    if (next_.size() > kMaxPieces) {
        gaveUp_ = true;
        return true;
    }
    pieces_.swap(next_);
    return AnyVisible();
}
