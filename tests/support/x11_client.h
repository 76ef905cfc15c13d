// A connection of the test's own to the X server that DISPLAY names, with at
// most one window of its own; the window and the connection go with it.
// Include after the project's headers: the window system's macros (None,
// Window) would rename ours.
#pragma once

#include <X11/Xlib.h>

namespace test_support {

class X11Client {
public:
    X11Client() : display_(XOpenDisplay(nullptr)) {}
    ~X11Client()
    {
        if (!display_) return;
        if (window_) XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    X11Client(const X11Client&) = delete;
    X11Client& operator=(const X11Client&) = delete;
    bool Open() const { return display_ != nullptr; }

protected:
    // Maps window_ above the others and waits until it is on the screen
    // (window_ selects StructureNotifyMask).
    void MapAndWait()
    {
        XMapRaised(display_, window_);
        XEvent e;
        do XNextEvent(display_, &e);
        while (e.type != MapNotify);
    }

    ::Display* display_;
    ::Window window_ = 0;
};

} // namespace test_support
