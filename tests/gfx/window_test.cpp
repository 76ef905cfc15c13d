// Presentation into a real SDL2 window, and the display read from its
// monitor: on the display the test finds, or on an Xvfb server it starts
// itself; skipped when there is neither.
#include <gtest/gtest.h>

#include <cstring>

#include <SDL.h>

#include "gfx/display.h"
#include "gfx/frame.h"
#include "gfx_harness.h"
#include "gpu/swap_chain.h"
#include "platform/backend.h"
#include "runner/frame_tick.h"
#include "support/virtual_display.h"

namespace {

using test_support::VirtualDisplay;

TEST(Window, PresentsAFrameIntoTheSdlWindow)
{
    if (test_support::UnderAddressSanitizer())
        GTEST_SKIP() << "not under the address sanitizer: the system's display libraries keep memory to the end";
    VirtualDisplay xvfb;
    if (!test_support::EnsureDisplay(xvfb)) GTEST_SKIP() << "no display and no Xvfb: the window test does not run";
    PlatformBackend& backend = Backend_Init(BackendChoice::Sdl);
    if (backend.IsHeadless()) {
        Backend_Init(BackendChoice::Headless);
        GTEST_SKIP() << "SDL2 could not open the display: the window test does not run";
    }
    WindowOptions options;
    options.openGL = false;
    ASSERT_TRUE(backend.CreateMainWindow(64, 48, options));
    SharedRunnerBlock_Get() = SharedRunnerBlock{};
    SharedRunnerBlock_Get().clientWidth = 64;
    SharedRunnerBlock_Get().clientHeight = 48;
    g_MainWindow = MainWindowState{};
    g_Display = GR_DisplayState{};
    g_FrameTiming.timingMethod = 2;
    g_FrameTiming.verticalSync = false;
    ASSERT_TRUE(GR_D3D_Init(backend.NativeWindow(), 64, 48, 0));
    ASSERT_TRUE(GR_BeginFrame());
    GR_Clear(0xFF00FF00u, 1.0f, 0, 1); // green
    auto* v = static_cast<gfx_test::V16*>(GR_VertexBatch_Reserve(PR_TRIANGLESTRIP, nullptr, VF_POSITION_COLOUR, 4));
    v[0] = gfx_test::V16{0, 0, 0, 0xFF0000FFu}; // a red square at the top left
    v[1] = gfx_test::V16{16, 0, 0, 0xFF0000FFu};
    v[2] = gfx_test::V16{0, 16, 0, 0xFF0000FFu};
    v[3] = gfx_test::V16{16, 16, 0, 0xFF0000FFu};
    ASSERT_TRUE(GR_EndFrame(true));
    EXPECT_TRUE(g_SwapChain->ShownInWindow());
    // The display is the monitor the window is on: its size and its rate.
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    EXPECT_EQ(Display_GetWidth(), bounds.x + bounds.w);
    EXPECT_EQ(Display_GetHeight(), bounds.y + bounds.h);
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
        EXPECT_EQ(g_Display.compositionRate, float(mode.refresh_rate));
    }
    // The window's surface holds the frame.
    SDL_Surface* surface = SDL_GetWindowSurface(static_cast<SDL_Window*>(backend.NativeWindow()));
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(SDL_LockSurface(surface), 0);
    auto pixel = [&](int x, int y) {
        uint32_t p;
        std::memcpy(&p, static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * 4, 4);
        uint8_t r, g, b;
        SDL_GetRGB(p, surface->format, &r, &g, &b);
        return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
    };
    EXPECT_EQ(pixel(4, 4), 0x0000FFu);
    EXPECT_EQ(pixel(40, 30), 0x00FF00u);
    SDL_UnlockSurface(surface);
    GR_D3D_Shutdown();
    backend.DestroyMainWindow();
    Backend_Init(BackendChoice::Headless);
}

} // namespace
