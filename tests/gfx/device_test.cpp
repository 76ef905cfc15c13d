// Start-up, presentation and every injected device failure with its report
// and recovery.
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/graphics_service.h"
#include "core/profiler_service.h"
#include "core/seams.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/render_state.h"
#include "gfx/state_cache.h"
#include "gfx/texture_page.h"
#include "gfx_harness.h"
#include "gpu/device.h"
#include "gpu/swap_chain.h"
#include "platform/backend_headless.h"
#include "platform/clock.h"
#include "runner/frame_tick.h"
#include "runner/game_header.h"

using namespace gfx_test;

namespace {

class Device : public GfxTest {};

void DrawQuad(uint32_t colour)
{
    V16* v = static_cast<V16*>(GR_VertexBatch_Reserve(PR_TRIANGLESTRIP, nullptr, VF_POSITION_COLOUR, 4));
    ASSERT_NE(v, nullptr);
    v[0] = V16{0, 0, 0, colour};
    v[1] = V16{64, 0, 0, colour};
    v[2] = V16{0, 64, 0, colour};
    v[3] = V16{64, 64, 0, colour};
}

// One frame drawn in a colour and presented.
void PresentFrame(uint32_t colour)
{
    ASSERT_TRUE(GR_BeginFrame());
    DrawQuad(colour);
    ASSERT_TRUE(GR_EndFrame(true));
}

TEST_F(Device, StartsOnTheHardwareDriverAndPresentsTheFrameIntoMemory)
{
    EXPECT_TRUE(ConsoleHas("DirectX11: Using hardware device\n"));
    EXPECT_EQ(GR_D3D_Device->GetFeatureLevel(), gpu::D3D_FEATURE_LEVEL_11_1);
    // Scripts reach the device (window_device) through the graphics service.
    Seams_ResetAll();
    GFX_Register();
    EXPECT_EQ(GraphicsService_Get().device(), static_cast<void*>(GR_D3D_Device));
    Seams_ResetAll();
    const int32_t reports = GR_D3D_ReportCount();
    PresentFrame(0xFF0000FFu);
    ASSERT_NE(g_SwapChain, nullptr);
    ASSERT_EQ(g_SwapChain->PresentedWidth(), 64u);
    // The back buffer is BGRA: red is the third byte.
    for (uint32_t p : g_SwapChain->PresentedPixels()) ASSERT_EQ(p, 0xFFFF0000u);
    EXPECT_EQ(GR_D3D_ReportCount(), reports);
}

TEST_F(Device, FirstPresentShowsTheWindowAndTheSecondUncloaksIt)
{
    auto& backend = static_cast<HeadlessBackend&>(Platform_Backend());
    const int raised = backend.RaiseCount(), focused = backend.FocusTakenCount();
    PresentFrame(0xFF000000u);
    EXPECT_EQ(g_Display.windowShows, 10);
    EXPECT_EQ(backend.RaiseCount(), raised + 10) << "shown with each of the ten updates";
    EXPECT_EQ(backend.FocusTakenCount(), focused + 1);
    EXPECT_EQ(SharedRunnerBlock_Get().handOverCounter, 0);
    PresentFrame(0xFF000000u);
    EXPECT_EQ(SharedRunnerBlock_Get().handOverCounter, 1);
    PresentFrame(0xFF000000u);
    EXPECT_EQ(SharedRunnerBlock_Get().handOverCounter, 1);
    EXPECT_EQ(g_Display.windowShows, 10);
    Stop();
    ASSERT_TRUE(Start(0x4000));
    PresentFrame(0xFF000000u);
    EXPECT_EQ(g_Display.windowShows, 1);
}

TEST_F(Device, SyncIntervalRule)
{
    // Timing method 2: the vertical-sync flag decides.
    g_FrameTiming.timingMethod = 2;
    GR_D3D_SetVSync(true);
    PresentFrame(0xFF000000u);
    EXPECT_EQ(g_SwapChain->LastSyncInterval(), 1u);
    GR_D3D_SetVSync(false);
    PresentFrame(0xFF000000u);
    EXPECT_EQ(g_SwapChain->LastSyncInterval(), 0u);
    // Timing method 1 with a pacer interval of 0 presents at once.
    g_FrameTiming.timingMethod = 1;
    g_FrameTiming.swapInterval = 0;
    GR_D3D_SetVSync(true);
    PresentFrame(0xFF000000u);
    EXPECT_EQ(g_SwapChain->LastSyncInterval(), 0u);
    // A reset due next frame draws the frame target but does not present.
    const uint64_t presents = g_SwapChain->PresentCount();
    g_FrameTiming.resizeCountdown = 1;
    PresentFrame(0xFF000000u);
    EXPECT_EQ(g_SwapChain->PresentCount(), presents);
    g_FrameTiming.resizeCountdown = 0;
    // No present flag: no present, still paced.
    ASSERT_TRUE(GR_BeginFrame());
    ASSERT_TRUE(GR_EndFrame(false));
    EXPECT_EQ(g_SwapChain->PresentCount(), presents);
    EXPECT_EQ(GR_PresentCost(), 0);
}

TEST_F(Device, IntervalOneWaitsForTheVerticalBlank)
{
    g_FrameTiming.timingMethod = 2;
    GR_D3D_SetVSync(true);
    const uint64_t before = gpu::Output::VBlankCount();
    PresentFrame(0xFF000000u);
    EXPECT_GE(gpu::Output::VBlankCount(), before + 1);
    GR_D3D_SetVSync(false);
}

// A headless backend that answers as a window backend does: its displays
// stand for the machine's monitors.
class MonitorBackend : public HeadlessBackend {
public:
    MonitorBackend() : HeadlessBackend(true) {}
    bool IsHeadless() const override { return false; }
};

// With a window backend the display's size and rates are the monitor's, not
// the simulated machine's: the desktop's extent, its rate for presentation
// and the vertical-blank clock of the output the window stands on.
TEST_F(Device, DisplaySizeAndRefreshRateComeFromTheMonitor)
{
    Stop();
    auto& backend = static_cast<HeadlessBackend&>(Backend_Install(std::make_unique<MonitorBackend>()));
    backend.CreateMainWindow(kSide, kSide, WindowOptions{});
    backend.SetDisplays({DisplayInfo{0, 0, 2560, 1440, 144, true}, DisplayInfo{2560, 0, 1280, 1024, 75, false}});
    ASSERT_TRUE(Start());
    EXPECT_EQ(Display_GetWidth(), 2560);
    EXPECT_EQ(Display_GetHeight(), 1440);
    PresentFrame(0xFF000000u);
    EXPECT_EQ(g_Display.compositionRate, 144.0f);
    EXPECT_EQ(g_Display.effectiveRate, 144.0f);
    std::shared_ptr<gpu::Output> output;
    ASSERT_TRUE(gpu::Succeeded(g_SwapChain->GetContainingOutput(&output)));
    EXPECT_EQ(output->RefreshRate(), 144.0f);
    std::shared_ptr<gpu::Factory> factory;
    ASSERT_TRUE(gpu::Succeeded(gpu::Device_GetFactory(*GR_D3D_Device, &factory)));
    ASSERT_TRUE(gpu::Succeeded(factory->EnumOutputs(1, &output)));
    EXPECT_EQ(output->RefreshRate(), 75.0f);
    EXPECT_EQ(factory->EnumOutputs(2, &output), gpu::DXGI_ERROR_NOT_FOUND);
}

TEST_F(Device, AMoveToAnotherMonitorGivesVsyncTimingAnotherChance)
{
    auto& backend = static_cast<HeadlessBackend&>(Platform_Backend());
    backend.SetDisplays({DisplayInfo{0, 0, 1920, 1080, 60, true}, DisplayInfo{1920, 0, 1280, 1024, 50, false}});
    backend.SetWindowPosition(10, 10);
    PresentFrame(0xFF000000u);
    g_Display.vsyncTimingFailed = true;
    PresentFrame(0xFF000000u);
    EXPECT_TRUE(g_Display.vsyncTimingFailed); // the same monitor: still given up
    int32_t rect[4];
    Display_GetMonitorRect(rect);
    EXPECT_EQ(rect[2], 1920);
    backend.SetWindowPosition(2000, 100);
    PresentFrame(0xFF000000u);
    EXPECT_FALSE(g_Display.vsyncTimingFailed);
    // The monitor's own rate, more than 1% off the composition rate and below it, is used.
    EXPECT_EQ(g_Display.effectiveRate, 50.0f);
    Display_GetMonitorRect(rect);
    EXPECT_EQ(rect[0], 1920);
    EXPECT_EQ(rect[3], 1024);
    backend.SetDisplays({});
}

// The display-synchronised wait on the manual clock: the time it sleeps, the
// carry-over it keeps, and when it answers that the present may use the
// interval without a wait of its own.
TEST_F(Device, DisplaySynchronisedWaitSleepsTheRestAndCarriesTheDifference)
{
    FrameTiming& t = g_FrameTiming;
    t.timingMethod = 1;
    t.swapInterval = 1;
    t.integerFrameRate = 60; // a frame period of 16666 us
    g_Display.effectiveRate = 60.0f;
    gpu::SimulatedOutput().refreshRate = 1000.0f; // short real waits for the vertical blank
    const int64_t start = Timing_Microseconds();
    // The first wait: nothing elapsed, so the period less 1.5 ms is slept.
    EXPECT_FALSE(GR_D3D_WaitForVBlank());
    EXPECT_EQ(Timing_Microseconds() - start, 15166);
    EXPECT_EQ(g_Display.carry, 0);
    // The second: the frame took 1.5 ms less than its period, carried over.
    EXPECT_FALSE(GR_D3D_WaitForVBlank());
    EXPECT_EQ(Timing_Microseconds() - start, 2 * 15166);
    EXPECT_EQ(g_Display.carry, 1500);
    // A frame longer than its period (less the carry): no sleep, the present goes at once.
    Timing_AdvanceManualClock(20000);
    int64_t before = Timing_Microseconds();
    EXPECT_TRUE(GR_D3D_WaitForVBlank());
    EXPECT_EQ(Timing_Microseconds(), before);
    EXPECT_EQ(g_Display.carry, 1500 - 20000 + 16666);
    // The carry-over never passes one refresh period.
    Timing_AdvanceManualClock(200000);
    EXPECT_TRUE(GR_D3D_WaitForVBlank());
    EXPECT_EQ(g_Display.carry, -16666);
    // A reset due next frame: no wait, and the present may not go without one.
    t.resizeCountdown = 1;
    before = Timing_Microseconds();
    EXPECT_FALSE(GR_D3D_WaitForVBlank());
    EXPECT_EQ(Timing_Microseconds(), before);
    t.resizeCountdown = 0;
    // A pacer interval of 0, and timing method 2: at once.
    t.swapInterval = 0;
    EXPECT_TRUE(GR_D3D_WaitForVBlank());
    t.swapInterval = 1;
    t.timingMethod = 2;
    const int64_t last = g_Display.lastWait;
    Timing_AdvanceManualClock(10);
    EXPECT_TRUE(GR_D3D_WaitForVBlank());
    EXPECT_EQ(g_Display.lastWait, last);
    gpu::SimulatedOutput().refreshRate = 60.0f;
}

void SlowVBlank() { Timing_AdvanceManualClock(20000); } // above 1.1 refresh periods of 60 Hz
void FastVBlank() { Timing_AdvanceManualClock(1000); }

// Vertical-blank timing is given up when the swap chain has no output, or
// when 10 of the last waits kept took too long; the present then follows the
// vertical-sync flag.
TEST_F(Device, VBlankTimingIsGivenUpWhenUnsupportedOrOutOfBounds)
{
    FrameTiming& t = g_FrameTiming;
    t.timingMethod = 1;
    t.swapInterval = 1;
    t.integerFrameRate = 60;
    gpu::SimulatedOutput().refreshRate = 1000.0f;
    auto wait = [&](void (*vblank)()) {
        gpu::TestFaults().onVBlankWait = vblank;
        g_Display.effectiveRate = 60.0f;
        g_Display.carry = 0; // every call waits (a slow wait would carry the next one past its turn)
        GR_D3D_WaitForVBlank();
    };
    gpu::TestFaults().noContainingOutput = true;
    console.clear();
    wait(nullptr);
    EXPECT_TRUE(ConsoleHas(
        "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n"));
    EXPECT_TRUE(g_Display.vsyncTimingFailed);
    GR_D3D_SetVSync(false);
    PresentFrame(0xFF000000u);
    EXPECT_EQ(g_SwapChain->LastSyncInterval(), 0u) << "the vertical-sync flag decides";
    gpu::TestFaults().noContainingOutput = false;

    // Nine slow waits, then enough fast ones to fill the kept 59: the oldest
    // slow ones drop out as new slow ones come, so the tenth counted comes
    // only when the slow ones outnumber the rest of the ring by ten.
    g_Display.vsyncTimingFailed = false;
    console.clear();
    for (int i = 0; i < 9; ++i) wait(SlowVBlank);
    for (int i = 0; i < 50; ++i) wait(FastVBlank);
    for (int i = 0; i < 9; ++i) wait(SlowVBlank);
    EXPECT_FALSE(g_Display.vsyncTimingFailed);
    EXPECT_EQ(g_Display.outOfBounds, 9);
    wait(SlowVBlank);
    EXPECT_TRUE(g_Display.vsyncTimingFailed);
    EXPECT_TRUE(ConsoleHas("Vsync wait times out of bounds - reverting to sleep based timing\n"));
    EXPECT_EQ(g_Display.outOfBounds, 0) << "the statistics start again";
    gpu::TestFaults().onVBlankWait = nullptr;
    gpu::SimulatedOutput().refreshRate = 60.0f;
}

// The flag word of the game's header reaches the graphics start-up: vertical
// sync, linear filtering on every stage, the kept aspect, and one showing of
// the window at the first present.
TEST_F(Device, TheHeadersFlagWordReachesTheGraphicsStartUp)
{
    Stop();
    const uint32_t saved = g_GameHeader.infoFlags;
    g_GameHeader.infoFlags = 0x2 | 0x8 | 0x10 | 0x4000;
    Seams_ResetAll();
    GFX_Register();
    g_FrameTiming.verticalSync = false;
    ASSERT_TRUE(GraphicsService_Get().initDevice());
    Seams_ResetAll();
    g_GameHeader.infoFlags = saved;
    EXPECT_TRUE(g_FrameTiming.verticalSync);
    EXPECT_TRUE(g_Display.linearFilter);
    EXPECT_TRUE(g_Display.keepAspect);
    for (int32_t stage = 0; stage < 8; ++stage) {
        EXPECT_EQ(g_RenderStateManager.GetSamplerState(stage, SS_MAGFILTER), 1u) << stage;
        EXPECT_EQ(g_RenderStateManager.GetSamplerState(stage, SS_MINFILTER), 1u) << stage;
    }
    PresentFrame(0xFF000000u);
    EXPECT_EQ(g_Display.windowShows, 1);
}

// The graphics start-up frees the texture table (a run before it leaves no pages).
TEST_F(Device, TheGraphicsStartUpFreesTheTextureTable)
{
    const int32_t id = Texture_CreateFromPixels(2, 2, std::vector<uint8_t>(16, 0xFF));
    ASSERT_GE(id, 0);
    ASSERT_NE(Texture_FetchPage(id), nullptr);
    Stop();
    ASSERT_TRUE(Start());
    EXPECT_EQ(Texture_FetchPage(id), nullptr);
}

std::vector<std::pair<int32_t, int32_t>> g_markers;

TEST_F(Device, FrameBeginAndEndAreProfiledAsStartFrameAndEndFrame)
{
    g_markers.clear();
    ProfilerService_ReplaceForTest(ProfilerService{
        .begin = [](int32_t category, int32_t id) { g_markers.emplace_back(category, id); },
        .end = [] {},
    });
    g_ProfilingThisFrame = true;
    PresentFrame(0xFF000000u);
    g_ProfilingThisFrame = false;
    ProfilerService_Reset();
    const std::vector<std::pair<int32_t, int32_t>> want = {{6, 25}, {6, 26}};
    EXPECT_EQ(g_markers, want);
}

TEST_F(Device, NoFeatureLevel11_1StillGetsADevice)
{
    Stop();
    gpu::TestFaults().noFeatureLevel11_1 = true;
    const int32_t reports = GR_D3D_ReportCount();
    ASSERT_TRUE(Start());
    EXPECT_EQ(GR_D3D_Device->GetFeatureLevel(), gpu::D3D_FEATURE_LEVEL_11_0);
    EXPECT_EQ(GR_D3D_ReportCount(), reports);
}

TEST_F(Device, NoHardwareDeviceFallsBackToWarp)
{
    Stop();
    console.clear();
    gpu::TestFaults().noHardwareDevice = true;
    ASSERT_TRUE(Start());
    EXPECT_TRUE(ConsoleHas("DirectX11: Using warp device\n"));
    EXPECT_EQ(GR_D3D_Device->GetDriverType(), gpu::D3D_DRIVER_TYPE_WARP);
    PresentFrame(0xFF00FF00u);
    EXPECT_EQ(g_SwapChain->PresentedPixels()[0], 0xFF00FF00u);
}

TEST_F(Device, NoDeviceAtAllIsReportedOnceAndStartUpFails)
{
    Stop();
    gpu::TestFaults().noHardwareDevice = true;
    gpu::TestFaults().noWarpDevice = true;
    const int32_t reports = GR_D3D_ReportCount();
    EXPECT_FALSE(Start());
    EXPECT_EQ(GR_D3D_Device, nullptr);
    EXPECT_EQ(GR_D3D_ReportCount(), reports + 1);
    // Headless, the report goes to the console instead of a blocking box.
    EXPECT_TRUE(ConsoleHas("Win32 function failed: HRESULT: 0x887a0004\n\nCall: D3D11CreateDevice at line"));
    EXPECT_TRUE(ConsoleHas("in file /display.cpp"));
    EXPECT_FALSE(GR_BeginFrame());
    EXPECT_FALSE(GR_EndFrame(true));
}

TEST_F(Device, DeviceRemovedAtPresentIsRebuiltWithoutAReport)
{
    PresentFrame(0xFF0000FFu);
    const int32_t reports = GR_D3D_ReportCount();
    std::weak_ptr<gpu::Device> before = g_Display.device;
    gpu::TestFaults().removeAfterPresents = 0;
    PresentFrame(0xFF0000FFu);
    EXPECT_TRUE(before.expired()); // the removed device is gone
    ASSERT_NE(GR_D3D_Device, nullptr);
    EXPECT_FALSE(GR_D3D_Device->Removed());
    EXPECT_TRUE(g_Display.deviceReady);
    EXPECT_EQ(GR_D3D_ReportCount(), reports);
    // Drawing goes on with the next frame.
    PresentFrame(0xFF00FF00u);
    EXPECT_EQ(g_SwapChain->PresentedPixels()[100], 0xFF00FF00u);
}

TEST_F(Device, DeviceResetAtPresentIsRebuilt)
{
    std::weak_ptr<gpu::Device> before = g_Display.device;
    gpu::TestFaults().nextPresent = gpu::DXGI_ERROR_DEVICE_RESET;
    PresentFrame(0xFF0000FFu);
    EXPECT_TRUE(before.expired());
    PresentFrame(0xFFFF0000u);
    EXPECT_EQ(g_SwapChain->PresentedPixels()[0], 0xFF0000FFu);
}

TEST_F(Device, InvalidCallAtPresentRemakesTheSwapChain)
{
    PresentFrame(0xFF0000FFu);
    gpu::SwapChain* before = g_SwapChain;
    gpu::TestFaults().nextPresent = gpu::DXGI_ERROR_INVALID_CALL;
    console.clear();
    const int32_t reports = GR_D3D_ReportCount();
    PresentFrame(0xFF0000FFu);
    EXPECT_EQ(g_SwapChain, before); // the chain is resized in place
    EXPECT_TRUE(ConsoleHas("Resizing swap chain...\n"));
    EXPECT_EQ(GR_D3D_ReportCount(), reports);
    PresentFrame(0xFF00FF00u);
    EXPECT_EQ(g_SwapChain->PresentedPixels()[0], 0xFF00FF00u);
}

TEST_F(Device, ALostDeviceIsReportedOnceUntilTheDeviceIsMadeAgain)
{
    for (const int32_t reason : {int32_t(gpu::DXGI_ERROR_DEVICE_REMOVED), int32_t(gpu::DXGI_ERROR_DEVICE_HUNG)}) {
        const int32_t reports = GR_D3D_ReportCount();
        GR_D3D_Device->Remove(reason);
        console.clear();
        for (int i = 0; i < 3; ++i) {
            std::shared_ptr<gpu::Buffer> b;
            gpu::BufferDesc d;
            d.byteWidth = 16;
            GR_D3D_CheckHResult(GR_D3D_Device->CreateBuffer(d, nullptr, &b), "CreateBuffer", "x/y/file.cpp", 7);
        }
        EXPECT_EQ(GR_D3D_ReportCount(), reports + 1);
        char want[64];
        std::snprintf(want, sizeof want, "\nDevice lost - reason: 0x%x\n", uint32_t(reason));
        EXPECT_TRUE(ConsoleHas(want)) << console;
        EXPECT_TRUE(ConsoleHas("Call: CreateBuffer at line 7 in file /file.cpp"));
        GR_D3D_RecoverDevice();
        EXPECT_FALSE(g_Display.deviceLostReported);
    }
}

TEST_F(Device, OccludedFullScreenStaysWindowedWithANotice)
{
    Stop();
    gpu::TestFaults().occluded = true;
    console.clear();
    ASSERT_TRUE(Start(1)); // full screen at start
    EXPECT_TRUE(ConsoleHas("Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n"));
    EXPECT_EQ(SharedRunnerBlock_Get().fullScreen, 1);
    EXPECT_EQ(SharedRunnerBlock_Get().exclusiveFullScreen, 0);
    // When the desktop is free again the next reset takes exclusive full screen.
    gpu::TestFaults().occluded = false;
    SharedRunnerBlock_Get().exclusiveFullScreen = 1;
    GR_ResetDisplay();
    EXPECT_EQ(SharedRunnerBlock_Get().exclusiveFullScreen, 1);
    EXPECT_TRUE(g_SwapChain->FullscreenState());
}

TEST_F(Device, AntiAliasingLevelNeedsSupport)
{
    // The software device has one sample per pixel: every level falls back to 0.
    EXPECT_EQ(g_Display.multisampleMask, 0u);
    GR_D3D_SetAALevel(4);
    EXPECT_EQ(g_Display.aaLevel, 0);
    g_Display.multisampleMask = 2;
    GR_D3D_SetAALevel(1);
    EXPECT_EQ(g_Display.aaLevel, 0);
    GR_D3D_SetAALevel(3);
    EXPECT_EQ(g_Display.aaLevel, 3);
}

TEST_F(Device, DisplayResetResizesTheBackBuffer)
{
    PresentFrame(0xFF0000FFu);
    GFX_RequestWindowSize(100, 80);
    Window_ApplyPendingSize(); // between resets: window and drawing area, not the swap chain
    EXPECT_EQ(g_SwapChain->Desc().bufferDesc.width, 64u);
    int32_t w = 0, h = 0;
    GR_GetDrawingAreaSize(&w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 80);
    EXPECT_TRUE(GR_ResetDisplay());
    EXPECT_EQ(g_SwapChain->Desc().bufferDesc.width, 100u);
    EXPECT_EQ(g_SwapChain->Desc().bufferDesc.height, 80u);
    EXPECT_EQ(GR_FrameTarget()->width, 100);
    EXPECT_EQ(GR_FrameTarget()->height, 80);
    EXPECT_EQ(g_Display.pendingWidth, -1);
    EXPECT_FALSE(g_Display.keepPosition);
    PresentFrame(0xFF00FF00u);
    EXPECT_EQ(g_SwapChain->PresentedWidth(), 100u);
    EXPECT_EQ(g_SwapChain->PresentedPixels()[0], 0xFF00FF00u);
}

// Where a display reset puts the window: centred on its monitor for a new
// size, where it was for the same size or a size from the window code, and
// over the whole monitor in borderless full screen whatever the flag says.
TEST_F(Device, TheDisplayResetPlacesTheWindow)
{
    auto& backend = static_cast<HeadlessBackend&>(Platform_Backend());
    backend.SetDisplays({DisplayInfo{0, 0, 800, 600, 60, true}});
    SharedRunnerBlock& block = SharedRunnerBlock_Get();
    auto at = [&] {
        int x = 0, y = 0;
        backend.GetWindowPosition(x, y);
        return std::pair<int, int>{x, y};
    };
    backend.SetWindowPosition(10, 20);
    g_Display.pendingWidth = 101; // a size change not made through the window code
    g_Display.pendingHeight = 80;
    console.clear();
    ASSERT_TRUE(GR_ResetDisplay());
    EXPECT_TRUE(ConsoleHas("Resizing window..."));
    EXPECT_EQ(at(), (std::pair<int, int>{(800 - 101 + 1) / 2, (600 - 80 + 1) / 2}));
    EXPECT_EQ(block.clientWidth, 101);
    EXPECT_EQ(g_Display.windowedWidth, 101);
    EXPECT_EQ(g_SwapChain->Desc().bufferDesc.width, 101u);
    // The same size again: the window stays.
    backend.SetWindowPosition(7, 9);
    g_Display.pendingWidth = 101;
    g_Display.pendingHeight = 80;
    console.clear();
    ASSERT_TRUE(GR_ResetDisplay());
    EXPECT_FALSE(ConsoleHas("Resizing window..."));
    EXPECT_EQ(at(), (std::pair<int, int>{7, 9}));
    // A size from the window code keeps the corner too.
    GFX_RequestWindowSize(120, 90);
    ASSERT_TRUE(GR_ResetDisplay());
    EXPECT_EQ(at(), (std::pair<int, int>{7, 9}));
    EXPECT_EQ(g_SwapChain->Desc().bufferDesc.width, 120u);
    EXPECT_FALSE(g_Display.keepPosition);
    // Borderless full screen: the monitor's size, the window placed over it.
    block.fullScreen = 1;
    block.borderlessFullScreen = 1;
    g_Display.keepPosition = true;
    console.clear();
    ASSERT_TRUE(GR_ResetDisplay());
    EXPECT_TRUE(ConsoleHas("Resizing fullscreen window..."));
    EXPECT_EQ(at(), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(g_Display.displayWidth, 800);
    EXPECT_EQ(g_Display.desktopHeight, 600);
    EXPECT_EQ(g_SwapChain->Desc().bufferDesc.height, 600u);
    EXPECT_EQ(g_Display.windowedWidth, 120) << "the size to come back to";
    // Between resets a pending size does nothing in full screen.
    GFX_RequestWindowSize(50, 40);
    Window_ApplyPendingSize();
    int32_t w = 0, h = 0;
    GR_GetDrawingAreaSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    block.fullScreen = 0;
    block.borderlessFullScreen = 0;
    backend.SetDisplays({});
}

TEST_F(Device, ShutDownLeavesNoDevice)
{
    Stop();
    EXPECT_EQ(GR_D3D_Device, nullptr);
    EXPECT_EQ(g_SwapChain, nullptr);
    EXPECT_FALSE(g_Display.deviceReady);
    EXPECT_TRUE(g_Display.firstShow);
    ASSERT_TRUE(Start());
}

} // namespace
