// Runs a test's drawing with the software device presenting into an SDL2
// window of the given size (SdlTestWindow: the display the test finds or an
// Xvfb of its own); skips the test when there is none. The fixture's device is
// stopped for the window and started headless again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "gfx/display.h"
#include "gpu/swap_chain.h"
#include "support/sdl_test_window.h"

namespace test_support {

inline void RunInSdlWindow(int32_t width, int32_t height, const std::function<void()>& stopDevice,
                           const std::function<bool()>& startHeadless, const std::function<void()>& draw)
{
    SdlTestWindow window;
    if (const std::string why = window.Open(width, height); !why.empty()) GTEST_SKIP() << why;
    stopDevice();
    ASSERT_TRUE(GR_D3D_Init(window.Native(), width, height, 0));
    draw();
    EXPECT_TRUE(g_SwapChain->ShownInWindow());
    stopDevice();
    window.Close();
    ASSERT_TRUE(startHeadless());
}

} // namespace test_support
