// Runs a test's drawing with the software device presenting into an SDL2
// window of the given size, on the display the test finds or an Xvfb of its
// own; skips the test when there is neither (or under the address sanitizer,
// whose leak check the system's display libraries upset). The fixture's device
// is stopped for the window and started headless again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "gfx/display.h"
#include "gpu/swap_chain.h"
#include "platform/backend.h"
#include "support/virtual_display.h"

namespace test_support {

inline void RunInSdlWindow(int32_t width, int32_t height, const std::function<void()>& stopDevice,
                           const std::function<bool()>& startHeadless, const std::function<void()>& draw)
{
    if (UnderAddressSanitizer())
        GTEST_SKIP() << "not under the address sanitizer: the system's display libraries keep memory to the end";
    VirtualDisplay xvfb;
    if (!EnsureDisplay(xvfb, width, height)) GTEST_SKIP() << "no display and no Xvfb";
    PlatformBackend& backend = Backend_Init(BackendChoice::Sdl);
    if (backend.IsHeadless()) {
        Backend_Init(BackendChoice::Headless);
        GTEST_SKIP() << "SDL2 could not open the display";
    }
    WindowOptions options;
    options.openGL = false;
    ASSERT_TRUE(backend.CreateMainWindow(width, height, options));
    stopDevice();
    ASSERT_TRUE(GR_D3D_Init(backend.NativeWindow(), width, height, 0));
    draw();
    EXPECT_TRUE(g_SwapChain->ShownInWindow());
    stopDevice();
    backend.DestroyMainWindow();
    Backend_Init(BackendChoice::Headless);
    ASSERT_TRUE(startHeadless());
}

} // namespace test_support
