// The desktop mouse watch: the pointer's moves and buttons anywhere on an X11
// desktop, also while other windows cover the game's (a live wallpaper sits
// under everything). XInput2 raw pointer events, selected on the root window
// over a connection of the watch's own, say that the pointer moved or a
// button went down or up; the pointer's place then comes from the server.
// Apart from the SDL2 backend for the same reason as the desktop keys: the
// window system's headers define names that clash with ours.
//
// Invariants:
// - Main thread only; nothing here blocks: events are read only when the
//   server has sent them.
// - Several moves read at once give one move, to the last place, before the
//   button that follows them; wheel notches are not buttons here.
// - Without a display, the X11 libraries or XInput2, Start answers why and
//   the watch stays off.
#pragma once

#include <memory>
#include <string>

#include "platform/input_event.h"

class DesktopMouseWatch {
public:
    DesktopMouseWatch();
    ~DesktopMouseWatch();
    DesktopMouseWatch(const DesktopMouseWatch&) = delete;
    DesktopMouseWatch& operator=(const DesktopMouseWatch&) = delete;

    // Connects to the X server named by DISPLAY and asks for the raw pointer
    // events of every pointer. Empty when watching; otherwise why not.
    std::string Start();
    void Stop();
    bool Watching() const;
    // The connection's descriptor, readable when events came (-1 when off).
    int Descriptor() const;
    // The next pointer event (InputEventKind::DesktopPointer), without
    // blocking; false when nothing is waiting.
    bool GetEvent(InputEvent& out);

private:
    struct Connection;
    std::unique_ptr<Connection> m_x;
    bool m_motionPending = false;
    bool m_stashed = false;
    InputEvent m_stash;
};

// The game's button (1 left, 2 right, 3 middle, 4 and 5 the extra ones) of an
// X button number; 0 for the wheel's and unknown buttons.
int DesktopMouse_ButtonOf(int xButton);
