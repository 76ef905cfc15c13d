/*
 * Answers three questions about the desktop behind an SDL2 window: its X11 display and window,
 * whether a window manager has announced itself, and the text density set for the desktop. The
 * last two go through Platform_X11WindowOf and fall back when it fails, to true for the window
 * manager and 0 for the density. Builds without SDL2 or X11 give the same fallbacks.
 */
#include "platform/window_manager.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(HV_HAVE_SDL2)
#include <SDL.h>
#include <SDL_syswm.h>
#if defined(HV_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#define HV_DESKTOP_X11 1
#endif
#endif

bool Platform_X11WindowOf(void* sdlWindow, _XDisplay** display, unsigned long* window)
{
#if defined(HV_DESKTOP_X11)
    if (sdlWindow == nullptr) return false;
    SDL_SysWMinfo info;
    // SDL fills the struct by the version it is told, so this must come before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    if (display) *display = info.info.x11.display;
    if (window) *window = info.info.x11.window;
    return true;
#else
    (void)sdlWindow, (void)display, (void)window;
    return false;
#endif
}

bool Platform_WindowManagerTakesFullscreen(void* sdlWindow)
{
#if defined(HV_DESKTOP_X11)
    ::Display* display = nullptr;
    if (!Platform_X11WindowOf(sdlWindow, &display, nullptr)) return true;
    // A window manager that follows the convention names its check window on the root.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    // The atom is only looked up, not created: None means no client ever named the property.
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // One item of type window is asked for; a missing property or one of another type comes back
    // with count 0.
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data) == Success &&
                       count == 1;
    if (data) XFree(data);
    return found;
#else
    (void)sdlWindow;
    return true;
#endif
}

int Platform_ParseXftDpi(const char* resources)
{
    static constexpr char kName[] = "Xft.dpi:";
    for (const char* line = resources; line && *line;) {
        // Only a name at the very start of a line matches, and the first match decides:
        // "Xft.dpi:\t96.4" gives 96, "Xft.dpi:\tabc" gives 0.
        if (std::strncmp(line, kName, sizeof kName - 1) == 0) {
            char* end = nullptr;
            const double dpi = std::strtod(line + sizeof kName - 1, &end);
            // A setting past any screen's density is not one.
            return end != line + sizeof kName - 1 && dpi >= 1 && dpi <= 10000 ? int(std::lround(dpi)) : 0;
        }
        const char* next = std::strchr(line, '\n');
        line = next ? next + 1 : nullptr;
    }
    return 0;
}

int Platform_DesktopDpi(void* sdlWindow)
{
#if defined(HV_DESKTOP_X11)
    ::Display* display = nullptr;
    if (!Platform_X11WindowOf(sdlWindow, &display, nullptr)) return 0;
    // The text the display read when it was opened (a few lines): no round trip.
    return Platform_ParseXftDpi(XResourceManagerString(display));
#else
    (void)sdlWindow;
    return 0;
#endif
}
