#include "platform/window_manager.h"

#if defined(HV_HAVE_SDL2)
#include <SDL.h>
#include <SDL_syswm.h>
#if defined(HV_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#define HV_DESKTOP_X11 1
#endif
#endif

bool Platform_WindowManagerTakesFullscreen(void* sdlWindow)
{
#if defined(HV_DESKTOP_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) || info.subsystem != SDL_SYSWM_X11)
        return true;
    ::Display* display = info.info.x11.display;
    // A window manager that follows the convention names its check window on the root.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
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
