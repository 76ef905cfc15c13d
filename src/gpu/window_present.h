// Showing presented frames in the platform window (SDL2 when the build has
// it): the image is copied into the window's surface, scaled to its size.
//
// Invariant: only the thread that made the window calls these.
#pragma once

#include <cstdint>

namespace gpu {

class WindowPresenter {
public:
    explicit WindowPresenter(void* window);
    ~WindowPresenter();
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;
    // Whether frames can be shown in the window at all.
    bool Usable() const;
    // Shows 32-bit BGRA rows of width pixels; false when the window took nothing.
    bool Show(const uint32_t* bgra, uint32_t width, uint32_t height);
    // The display the window stands on (0 when it cannot be told).
    int32_t DisplayIndex() const;

private:
    void* window_;
    void* source_ = nullptr; // wraps the last image's memory
    const uint32_t* pixels_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
};

} // namespace gpu
