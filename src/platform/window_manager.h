// Asks the desktop whether a window manager runs that takes full-screen
// requests (the desktop's convention that SDL2 uses), and the desktop's
// logical pixels per inch. Apart from the SDL2 backend: the window system's
// headers define names that clash with ours.
#pragma once

struct _XDisplay; // Xlib's Display

// The X11 connection and window of an SDL2 window: the one lookup every
// desktop routine of the platform goes through. False (both left as they
// were) for a null window, another window system, or a build without X11.
bool Platform_X11WindowOf(void* sdlWindow, _XDisplay** display, unsigned long* window);

// For an SDL2 window: true under a window manager that announces itself on
// an X11 display, false on an X11 display without one; true elsewhere (SDL's
// own way is taken).
bool Platform_WindowManagerTakesFullscreen(void* sdlWindow);

// The desktop's logical pixels per inch for an SDL2 window: the "Xft.dpi"
// setting of its X11 display's resources (what desktops set for their
// scaling); 0 when there is none (another window system, no window).
int Platform_DesktopDpi(void* sdlWindow);
// The "Xft.dpi" value of a resource text ("name:\tvalue" lines), rounded; 0
// when it is missing or not a positive number.
int Platform_ParseXftDpi(const char* resources);
