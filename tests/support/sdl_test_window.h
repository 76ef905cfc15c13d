// An SDL2 window (without an OpenGL surface) for tests that present their
// pictures into a real window: on the display that is set, or on an Xvfb of
// the test's own. Closing it puts the headless backend back.
#pragma once

#include <string>

#include "platform/backend.h"
#include "support/virtual_display.h"

namespace test_support {

class SdlTestWindow {
public:
    SdlTestWindow() = default;
    SdlTestWindow(const SdlTestWindow&) = delete;
    SdlTestWindow& operator=(const SdlTestWindow&) = delete;
    ~SdlTestWindow() { Close(); }

    // Empty when the window is open; otherwise why the test skips.
    std::string Open(int width, int height)
    {
        if (UnderAddressSanitizer())
            return "not under the address sanitizer: the system's display libraries keep memory to the end";
        if (!EnsureDisplay(xvfb_, width, height)) return "no display and no Xvfb";
        PlatformBackend& backend = Backend_Init(BackendChoice::Sdl);
        if (backend.IsHeadless()) {
            Backend_Init(BackendChoice::Headless);
            return "SDL2 could not open the display";
        }
        WindowOptions options;
        options.openGL = false;
        if (!backend.CreateMainWindow(width, height, options)) {
            Backend_Init(BackendChoice::Headless);
            return "SDL2 could not make the window";
        }
        backend_ = &backend;
        return "";
    }
    void* Native() const { return backend_ ? backend_->NativeWindow() : nullptr; }
    void Close()
    {
        if (!backend_) return;
        backend_->DestroyMainWindow();
        backend_ = nullptr;
        Backend_Init(BackendChoice::Headless);
    }

private:
    VirtualDisplay xvfb_;
    PlatformBackend* backend_ = nullptr;
};

} // namespace test_support
