/*
 * Brings the graphics layer up and down around each test and reads the frame target back for
 * comparison. The platform, clock and console capture are prepared first, because Start then
 * resets the global window, display and timing state and initialises the device on top of them.
 * Console text reaches the running fixture through one static pointer, so a single fixture can
 * capture at a time.
 */
#include "gfx_harness.h"

#include "builtins/lights.h"
#include "core/gc.h"
#include "gfx/gfx.h"
#include "gfx/render_state.h"
#include "gpu/device.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/main_thread.h"
#include "runner/frame_tick.h"

namespace gfx_test {

namespace {
// The callback receives only the text, so the destination has to be kept here.
std::string* s_capture = nullptr;
void Capture(const char* text)
{
    if (s_capture) *s_capture += text;
}
} // namespace

void GfxTest::SetUp()
{
    Thread_MarkMainThread();
    GC_Init();
    GC_SetMultithreaded(false);
    Backend_Init(BackendChoice::Headless).CreateMainWindow(kSide, kSide, WindowOptions{});
    Timing_UseManualClock(true, 0);
    s_capture = &console;
    g_ConsoleSettings.outputCallback = Capture;
    ASSERT_TRUE(Start());
}

void GfxTest::TearDown()
{
    // Shutdown comes first, while console output is still captured.
    Stop();
    g_ConsoleSettings.outputCallback = nullptr;
    s_capture = nullptr;
    gpu::ResetTestFaults();
    Light_Reset();
    Timing_UseManualClock(false);
}

bool GfxTest::Start(uint32_t flags, int32_t width, int32_t height)
{
    // Resetting the globals here lets a test that restarts the layer begin from the same state as
    // SetUp.
    SharedRunnerBlock_Get() = SharedRunnerBlock{};
    SharedRunnerBlock_Get().clientWidth = width;
    SharedRunnerBlock_Get().clientHeight = height;
    g_MainWindow = MainWindowState{};
    g_Display = GR_DisplayState{};
    g_FrameTiming.timingMethod = 2;
    g_FrameTiming.verticalSync = false;
    g_FrameTiming.swapInterval = 0;
    g_FrameTiming.resizeCountdown = 0;
    g_FrameTiming.integerFrameRate = 60;
    return GR_D3D_Init(nullptr, width, height, flags);
}

void GfxTest::Stop() { GR_D3D_Shutdown(); }

std::vector<uint32_t> GfxTest::Frame()
{
    GRTexture* t = GR_FrameTarget();
    std::vector<uint32_t> out(size_t(t->width) * size_t(t->height));
    EXPECT_TRUE(GR_Texture_Readback(t, 0, 0, t->width, t->height, out.data()));
    return out;
}

uint32_t GfxTest::FramePixel(int32_t x, int32_t y)
{
    uint32_t p = 0;
    EXPECT_TRUE(GR_Texture_Readback(GR_FrameTarget(), x, y, 1, 1, &p));
    return p;
}

uint64_t GfxTest::FrameHash() { return Hash(Frame()); }

uint64_t Hash(const std::vector<uint32_t>& pixels)
{
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : pixels)
        for (int i = 0; i < 4; ++i) {
            // Bytes are taken by shifts, lowest first, so the hash does not depend on the host's
            // byte order. The pinned golden hash depends on this order and both constants.
            h ^= (p >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    return h;
}

void ExpectSameFrame(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, const char* what,
                     int32_t width)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); ++k)
        if (got[k] != want[k]) {
            // With rows of 64, index 130 is reported as pixel (2, 2).
            ADD_FAILURE() << what << ": pixel (" << k % size_t(width) << ", " << k / size_t(width) << ") is "
                          << std::hex << got[k] << ", not " << want[k];
            return;
        }
}

} // namespace gfx_test
