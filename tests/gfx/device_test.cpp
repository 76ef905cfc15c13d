// Start-up, presentation and every injected device failure with its report
// and recovery.
#include <cstring>
#include <utility>
#include <vector>

#include "core/graphics_service.h"
#include "core/profiler_service.h"
#include "core/seams.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/render_state.h"
#include "gfx/state_cache.h"
#include "gfx_harness.h"
#include "gpu/device.h"
#include "gpu/swap_chain.h"
#include "platform/backend_headless.h"
#include "runner/frame_tick.h"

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
    PresentFrame(0xFF000000u);
    EXPECT_EQ(g_Display.windowShows, 10);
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
