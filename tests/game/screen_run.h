// Zindle run for screenshots: the game's own data file (built once per
// executable), started headless or in an SDL2 window on a display, both on
// the manual clock and at the game's window size, so that frame n of a room
// is the same picture either way. One start serves every room a test visits
// (the window backend's start is slow); the console's history file is
// removed before and after, so each run's console starts empty.
// Keys go in through the backend in use (the headless backend's messages, or
// SDL's event queue), so the window's own input path is the one exercised.
// A live wallpaper (-wallpaper) is a window run whose frames have the size of
// the desktop area it covers.
#pragma once

#include <cstdint>
#include <string>

#include "core/compiled.h"

namespace gametest {

enum class ScreenBackend { Headless, Window, Wallpaper };

class ScreenRun {
public:
    explicit ScreenRun(ScreenBackend backend) : backend_(backend) {}
    ~ScreenRun() { Stop(); }
    ScreenRun(const ScreenRun&) = delete;
    ScreenRun& operator=(const ScreenRun&) = delete;

    // Starts the game and waits (a few frames at most) until its frames have
    // the window's size (a wallpaper's: its area's). False, with a failure, when the game did not start
    // or its frames keep another size; false alone when SDL2 could not open
    // the display.
    bool Start();
    bool NoWindow() const { return noWindow_; }
    // Goes to `room` and answers once the room's first frame has been drawn.
    bool Enter(int32_t room);
    void Stop();
    // Runs n frames of 1/60 s.
    void Frames(int32_t n);
    // A key down for a frame, then up for a frame (the console opens on release).
    void Press(uint32_t vk);
    // A key, or a mouse button (the platform's numbering: 1 left) at the
    // window's (x, y), held down for n frames, then up for a frame.
    void Hold(uint32_t vk, int32_t n);
    void HoldButton(int button, int32_t x, int32_t y, int32_t n);
    // A builtin called on the global object.
    template <class... A> static hvl::Value Builtin(const FunctionSlot& slot, A&&... a)
    {
        return hvl::CallBuiltin(Global(), Global(), slot, static_cast<A&&>(a)...);
    }
    static CInstance* Global();
    // The first instance of an object (made at (x, y) on depth 0 when there is none).
    static CInstance* Instance(int32_t object, double x = 0, double y = 0);
    // Compares the frame presented last with its golden image (screenshot.h)
    // and, in a window, checks that the window shows that frame.
    void ExpectGolden(const std::string& name) const;

private:
    // Whether the window shows the last presented frame (its colours; the
    // window has no alpha).
    bool WindowShowsTheFrame() const;
    void Key(uint32_t vk, bool down);
    void Button(int button, int32_t x, int32_t y, bool down);

    ScreenBackend backend_;
    bool started_ = false;
    bool noWindow_ = false;
};

} // namespace gametest
