// Asks the desktop whether a window manager runs that takes full-screen
// requests (the desktop's convention that SDL2 uses). Apart from the SDL2
// backend: the window system's headers define names that clash with ours.
#pragma once

// For an SDL2 window: true under a window manager that announces itself on
// an X11 display, false on an X11 display without one; true elsewhere (SDL's
// own way is taken).
bool Platform_WindowManagerTakesFullscreen(void* sdlWindow);
