/*
 * Brings up, presents through and tears down the D3D11 device and its swap chain, with g_Display
 * holding what they share. Start-up runs from GR_D3D_Init through GR_D3D_InitDisplay, which
 * creates the device before the swap chain and then the objects that depend on both. Each frame
 * draws between GR_D3D_BeginScene and GR_D3D_EndScene into the frame target, which GR_D3D_Present
 * copies to the back buffer and shows. A removed device is replaced in place from the window, size
 * and flags kept in g_Display. Code here treats a null GR_D3D_Device as "no device" and skips the
 * device work.
 */
#include "gfx/display.h"

#include "gfx/shader_program.h"
#include "gfx/shader_resource.h"
#include "gfx/surface.h"
#include "gfx/vertex_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "core/arg.h"
#include "core/builtin_variable.h"
#include "core/matrix.h"
#include "core/value.h"
#include "gfx/render_state.h"
#include "gfx/state_cache.h"
#include "gfx/texture.h"
#include "gfx/texture_page.h"
#include "gfx/vertex_batch.h"
#include "gpu/device.h"
#include "gpu/swap_chain.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/dialogs.h"
#include "runner/frame_tick.h"
#include "core/debugger_service.h"

// These three are plain pointers for quick access. g_Display.device and g_Display.swapChain own
// the device and the chain, so each pointer must be cleared whenever its owner is reset.
gpu::Device* GR_D3D_Device = nullptr;
gpu::Context* GR_D3D_Context = nullptr;
gpu::SwapChain* g_SwapChain = nullptr;
MainWindowState g_MainWindow;
GR_DisplayState g_Display;

namespace {

std::string& LastReport()
{
    static std::string text;
    return text;
}
int32_t s_reportCount = 0;

bool Headless() { return g_CommandLine.headless || Platform_Backend().IsHeadless(); }

// DXGI refuses to resize a swap chain while references to its buffers remain, so both the view and
// the texture must go before ResizeBuffers.
void ForgetBackBuffer()
{
    g_Display.backBufferView.reset();
    g_Display.backBuffer.reset();
}

// A bound view is referenced by the context itself, so resetting our own pointers is not enough to
// free the back buffer.
void UnbindTargets()
{
    if (GR_D3D_Context) GR_D3D_Context->OMSetRenderTargets(0, nullptr, nullptr);
}

// outOfBounds counts entries of the ring, so it has to be cleared together with the ring. Equal
// indices mean an empty ring.
void ResetVBlankStatistics()
{
    g_Display.writeIndex = g_Display.readIndex = g_Display.outOfBounds = 0;
    std::memset(g_Display.waits, 0, sizeof g_Display.waits);
}

// Every device object of the layer and of the layers it serves.
void ReleaseDeviceObjects()
{
    GR_FreeDefaultTextures();
    GR_ReleaseBatchDeviceObjects();
    ShaderProgram_ReleaseAllDevice();
    GR_Texture_ForceReleaseAll(true);
    GR_StateManager_Release();
}

// Clears the raw pointers along with their owners, so no caller can reach a destroyed device.
// Calling it again with nothing left is harmless, which GR_D3D_ReleaseDevice relies on.
void DropDevice()
{
    g_SwapChain = nullptr;
    g_Display.swapChain.reset();
    ForgetBackBuffer();
    GR_D3D_Context = nullptr;
    GR_D3D_Device = nullptr;
    g_Display.device.reset();
    GR_ForgetStageBindings();
}

// The frame lock's countdown: a reset follows in the next frame when it stands at 1.
int32_t ResizeCountdown() { return g_FrameTiming.resizeCountdown; }

// Borderless full screen is an ordinary window as far as DXGI is concerned, so it does not count
// as exclusive.
bool ExclusiveRequested()
{
    const SharedRunnerBlock& block = SharedRunnerBlock_Get();
    return block.fullScreen && !block.borderlessFullScreen;
}

// The display nearest the window (the one it overlaps most), -1 without displays.
int32_t NearestMonitor()
{
    PlatformBackend& backend = Platform_Backend();
    const int32_t count = backend.DisplayCount();
    if (count <= 0) return -1;
    int x = 0, y = 0, w = 0, h = 0;
    if (backend.HasWindow()) {
        backend.GetWindowPosition(x, y);
        backend.GetClientSize(w, h);
    }
    int32_t best = 0;
    // Starting below zero lets display 0 win even with no overlap, so a missing or off-screen
    // window still gets a valid index. On a tie the lower index stays.
    int64_t bestArea = -1;
    for (int32_t i = 0; i < count; ++i) {
        const DisplayInfo d = backend.Display(i);
        // Overlap is the smaller right edge minus the larger left edge. A window at x 1800, 400
        // wide, overlaps a display spanning 0 to 1920 by 120 and its neighbour from 1920 by 280,
        // so the neighbour wins at equal heights. The sums are 64-bit so that large coordinates
        // cannot overflow.
        const int64_t ox = std::min<int64_t>(int64_t(x) + w, int64_t(d.x) + d.width) - std::max(x, d.x);
        const int64_t oy = std::min<int64_t>(int64_t(y) + h, int64_t(d.y) + d.height) - std::max(y, d.y);
        const int64_t area = ox > 0 && oy > 0 ? ox * oy : 0;
        if (area > bestArea) best = i, bestArea = area;
    }
    return best;
}

const char* const kOccluded = "Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n";

} // namespace

// ---- reports ---------------------------------------------------------------------------

void GR_ShowMessage(const char* text)
{
    if (Headless()) {
        const size_t n = std::strlen(text);
        // The newline is added just when the text lacks one; the n > 0 test keeps an empty text
        // from being read before its start.
        g_DebugConsole.Output(n > 0 && text[n - 1] == '\n' ? "%s" : "%s\n", text);
    }
    else ShowMessageBox(text);
}

const char* GR_D3D_LastReport() { return LastReport().c_str(); }
int32_t GR_D3D_ReportCount() { return s_reportCount; }

void GR_D3D_CheckHResult(int32_t hr, const char* call, const char* file, int32_t line)
{
    // Success codes are zero or positive, so statuses such as DXGI_STATUS_OCCLUDED pass without a
    // report. Once a removed device has been reported, the calls that fail because of it stay
    // silent until GR_D3D_CreateDevice clears the flag.
    if (hr >= 0 || g_Display.deviceLostReported) return;
    const char* name = file ? file : "";
    // Leaves name at the last separator, which is kept: "src/gfx/display.cpp" is reported as
    // "/display.cpp".
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/') name = p;
    char text[1024];
    std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                  uint32_t(hr), call ? call : "", line, name);
    bool consoleOnly = false;
    if (hr == gpu::DXGI_ERROR_DEVICE_REMOVED) {
        g_Display.deviceLostReported = true;
        // Without a device to ask, the failing code itself serves as the reason, which sends the
        // report to the console alone.
        const int32_t reason = GR_D3D_Device ? GR_D3D_Device->GetDeviceRemovedReason() : hr;
        const size_t used = std::strlen(text);
        // Appends at the terminator of the first text, limited to the room that remains.
        std::snprintf(text + used, sizeof text - used, "\nDevice lost - reason: 0x%x\n", uint32_t(reason));
        // When the driver gives a more specific reason than plain removal, the user sees a
        // message; otherwise a console line is enough, as recovery may follow.
        consoleOnly = reason == gpu::DXGI_ERROR_DEVICE_REMOVED;
    }
    LastReport() = text;
    ++s_reportCount;
    if (consoleOnly) g_DebugConsole.Output("%s", text);
    else GR_ShowMessage(text);
}

// ---- device and swap chain ---------------------------------------------------------------

void GR_D3D_CreateDevice()
{
    // Failures of the new device must be reported again, even if the last one was lost.
    g_Display.deviceLostReported = false;
    static const gpu::FeatureLevel kLevels[] = {
        gpu::D3D_FEATURE_LEVEL_11_1, gpu::D3D_FEATURE_LEVEL_11_0, gpu::D3D_FEATURE_LEVEL_10_1,
        gpu::D3D_FEATURE_LEVEL_10_0, gpu::D3D_FEATURE_LEVEL_9_3, gpu::D3D_FEATURE_LEVEL_9_2,
        gpu::D3D_FEATURE_LEVEL_9_1};
    const uint32_t flags = gpu::D3D11_CREATE_DEVICE_BGRA_SUPPORT | gpu::D3D11_CREATE_DEVICE_VIDEO_SUPPORT;
    gpu::HRESULT hr = gpu::E_FAIL;
    std::shared_ptr<gpu::Device> device;
    gpu::FeatureLevel level = gpu::D3D_FEATURE_LEVEL_9_1;
    gpu::Context* context = nullptr;
    gpu::DriverType used = gpu::D3D_DRIVER_TYPE_UNKNOWN;
    // Hardware is tried first, then WARP, the software rasteriser; the loop stops at the first
    // that succeeds.
    for (gpu::DriverType driver : {gpu::D3D_DRIVER_TYPE_HARDWARE, gpu::D3D_DRIVER_TYPE_WARP}) {
        hr = gpu::D3D11CreateDevice(driver, flags, kLevels, 7, gpu::D3D11_SDK_VERSION, &device, &level, &context);
        // A runtime that does not know level 11.1 rejects the whole list with E_INVALIDARG, so the
        // call is repeated with the list starting at 11.0.
        if (hr == gpu::E_INVALIDARG)
            hr = gpu::D3D11CreateDevice(driver, flags, kLevels + 1, 6, gpu::D3D11_SDK_VERSION, &device, &level,
                                        &context);
        if (gpu::Succeeded(hr)) {
            used = driver;
            break;
        }
    }
    // Reached after both drivers were tried, so a hardware failure that WARP makes good is not
    // reported.
    GR_D3D_CheckHResult(hr, "D3D11CreateDevice", __FILE__, __LINE__);
    if (gpu::Failed(hr) || !device) return;
    g_Display.device = device;
    g_Display.featureLevel = level;
    GR_D3D_Device = device.get();
    GR_D3D_Context = context;
    if (used == gpu::D3D_DRIVER_TYPE_HARDWARE) g_DebugConsole.Output("DirectX11: Using hardware device\n");
    else if (used == gpu::D3D_DRIVER_TYPE_WARP) g_DebugConsole.Output("DirectX11: Using warp device\n");
    else g_DebugConsole.Output("DirectX11: Using reference device\n");
}

// Makes the swap chain when there is none, else resizes it; both paths end by fetching the back
// buffer, making its view, binding it and clearing it to black. To force a new chain, a caller
// resets g_Display.swapChain first.
void GR_D3D_SetupSwapChain(void* window, int32_t width, int32_t height, uint32_t flags)
{
    GR_DisplayState& d = g_Display;
    // Recorded before the device check, because recovery and a failed present pass these values
    // back in.
    d.window = window;
    d.swapWidth = d.displayWidth = width;
    d.swapHeight = d.displayHeight = height;
    d.flags = flags;
    if (GR_D3D_Device == nullptr) return;
    if (!d.swapChain) {
        UnbindTargets();
        ForgetBackBuffer();
        // D3D11 destroys released objects lazily; flushing gets rid of an earlier chain's buffers
        // before another chain is made for the window.
        GR_D3D_Context->Flush();
        std::shared_ptr<gpu::Factory> factory;
        GR_D3D_CheckHResult(gpu::Device_GetFactory(*GR_D3D_Device, &factory), "GetParent", __FILE__, __LINE__);
        if (!factory) return;
        gpu::AdapterDesc adapter;
        GR_D3D_CheckHResult(gpu::Device_GetAdapterDesc(*GR_D3D_Device, &adapter), "GetDesc", __FILE__, __LINE__);
        // Copied once, so the description stays that of the first adapter even if a recovered
        // device sits on another.
        if (!d.adapterKnown) {
            std::memcpy(d.adapterDescription, adapter.description, sizeof d.adapterDescription);
            d.adapterKnown = true;
        }
        std::shared_ptr<gpu::Output> output;
        if (gpu::Succeeded(factory->EnumOutputs(0, &output)) && output) {
            gpu::OutputDesc od;
            output->GetDesc(&od);
            d.desktopWidth = od.desktopCoordinates.right;
            d.desktopHeight = od.desktopCoordinates.bottom;
        }
        gpu::SwapChainDesc sc;
        // DXGI reads a size of 0 as "use the window's size", so a side below 1 becomes 1 instead.
        sc.bufferDesc.width = uint32_t(std::max(width, 1));
        sc.bufferDesc.height = uint32_t(std::max(height, 1));
        sc.bufferDesc.refreshRate = gpu::Rational{0, 1};
        sc.bufferDesc.format = gpu::DXGI_FORMAT_B8G8R8A8_UNORM;
        sc.bufferUsage = gpu::DXGI_USAGE_RENDER_TARGET_OUTPUT;
        sc.bufferCount = 1;
        sc.outputWindow = window;
        sc.windowed = ExclusiveRequested() ? 0 : 1;
        sc.swapEffect = gpu::DXGI_SWAP_EFFECT_DISCARD;
        sc.flags = gpu::DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
        const gpu::HRESULT hr = factory->CreateSwapChain(*GR_D3D_Device, sc, &d.swapChain);
        GR_D3D_CheckHResult(hr, "CreateSwapChain", __FILE__, __LINE__);
        if (ExclusiveRequested()) {
            // This is a success code: the chain exists, but full screen was not available. The
            // flag therefore records what was obtained, not what was asked for.
            if (hr == gpu::DXGI_STATUS_OCCLUDED) {
                g_DebugConsole.Output("%s", kOccluded);
                SharedRunnerBlock_Get().exclusiveFullScreen = 0;
            } else {
                SharedRunnerBlock_Get().exclusiveFullScreen = 1;
            }
        } else {
            SharedRunnerBlock_Get().exclusiveFullScreen = 0;
        }
        // Stops DXGI from switching modes on Alt+Enter by itself, which would leave
        // exclusiveFullScreen out of step with the chain.
        factory->MakeWindowAssociation(window, gpu::DXGI_MWA_NO_ALT_ENTER);
        g_SwapChain = d.swapChain.get();
        if (!d.swapChain) return;
    } else {
        g_DebugConsole.Output("Resizing swap chain...\n");
        // Changing the full-screen state can send messages to the window while the call runs; the
        // flag marks that stretch.
        d.resizing = true;
        UnbindTargets();
        ForgetBackBuffer();
        const uint32_t w = uint32_t(std::max(width, 1)), h = uint32_t(std::max(height, 1));
        // The result is not checked because the same resize is repeated after the mode change
        // below, and that one decides.
        d.swapChain->ResizeBuffers(2, w, h, gpu::DXGI_FORMAT_B8G8R8A8_UNORM, 0);
        if (ExclusiveRequested()) {
            if (d.swapChain->SetFullscreenState(true, nullptr) == gpu::DXGI_ERROR_NOT_CURRENTLY_AVAILABLE) {
                g_DebugConsole.Output("%s", kOccluded);
                SharedRunnerBlock_Get().exclusiveFullScreen = 0;
            } else {
                SharedRunnerBlock_Get().exclusiveFullScreen = 1;
            }
        } else {
            d.swapChain->SetFullscreenState(false, nullptr);
            SharedRunnerBlock_Get().exclusiveFullScreen = 0;
        }
        // DXGI expects the buffers to be resized after a full-screen transition, so this call must
        // follow SetFullscreenState.
        const gpu::HRESULT hr = d.swapChain->ResizeBuffers(2, w, h, gpu::DXGI_FORMAT_B8G8R8A8_UNORM, 0);
        d.resizing = false;
        if (hr == gpu::DXGI_ERROR_DEVICE_REMOVED) {
            // Recovery drops the chain and calls this function again, which then takes the
            // creation path and sets up the back buffer. Returning here avoids doing the rest
            // twice, and the recursion goes no deeper because the creation path does not recover.
            GR_D3D_RecoverDevice();
            return;
        }
        GR_D3D_CheckHResult(hr, "ResizeBuffers", __FILE__, __LINE__);
    }
    GR_D3D_CheckHResult(d.swapChain->GetBuffer(0, &d.backBuffer), "GetBuffer", __FILE__, __LINE__);
    if (d.backBuffer)
        GR_D3D_CheckHResult(GR_D3D_Device->CreateRenderTargetView(d.backBuffer.get(), &d.backBufferView),
                            "GR_D3D_Device->CreateRenderTargetView", __FILE__, __LINE__);
    if (d.backBufferView) {
        // Sized from the buffer actually obtained rather than from the request, which may have
        // been below 1.
        const gpu::Viewport vp{0, 0, float(d.backBuffer->Width(0)), float(d.backBuffer->Height(0)), 0.0f, 1.0f};
        GR_D3D_Context->RSSetViewports(1, &vp);
        gpu::RenderTargetView* views[] = {d.backBufferView.get()};
        GR_D3D_Context->OMSetRenderTargets(1, views, nullptr);
        const float black[4] = {0, 0, 0, 1};
        GR_D3D_Context->ClearRenderTargetView(d.backBufferView.get(), black);
    }
    d.pendingWidth = d.pendingHeight = -1;
}

bool GR_D3D_InitDisplay(void* window, int32_t width, int32_t height, uint32_t flags)
{
    GR_DisplayState& d = g_Display;
    SharedRunnerBlock& block = SharedRunnerBlock_Get();
    // The start-up flags decide on the first run; later runs keep the mode held in the shared
    // block.
    const bool wanted = g_MainWindow.firstRun ? (flags & 1) != 0 : block.fullScreen != 0;
    if (!wanted || g_MainWindow.wallpaper) {
        block.fullScreen = 0;
        block.exclusiveFullScreen = 0;
    } else {
        int32_t monitor[4];
        Display_GetMonitorRect(monitor);
        block.fullScreen = 1;
        // Provisional: GR_D3D_SetupSwapChain overwrites it with the mode it really gets.
        if (!block.borderlessFullScreen) block.exclusiveFullScreen = 1;
        if (g_MainWindow.firstRun) {
            // Must come before width and height are replaced by the monitor's size, or the
            // windowed size would be lost.
            d.startupWidth = width;
            d.startupHeight = height;
        }
        width = d.displayWidth = block.clientWidth = monitor[2];
        height = d.displayHeight = block.clientHeight = monitor[3];
    }
    d.aaLevel = 0;
    g_FrameTiming.verticalSync = (flags & 2) != 0;
    GR_D3D_CreateDevice();
    if (GR_D3D_Device == nullptr) return false; // both drivers failed (reported)
    GR_D3D_SetupSwapChain(window, width, height, flags);
    GR_UpdateMaxTextureSize();
    GR_RecreateDefaultTextures();
    GR_CreateBuiltinDeviceObjects();
    ShaderProgram_RecreateAllDevice();
    // A new context starts in D3D's default state, so everything the cache believes is set has to
    // be sent again.
    GR_StateCache_MarkDirty(kStateAll);
    d.deviceReady = true;
    d.linearFilter = (flags & 8) != 0;
    d.keepAspect = (flags & 16) != 0;
    d.multisampleMask = 0;
    // Each sample count serves as its own bit. This loop collects the counts the colour format
    // supports and the next removes those the depth format lacks, because targets bound together
    // need equal counts. Colour support for 2, 4 and 8 gives 14; depth support for 2 and 4 brings
    // it down to 6.
    for (uint32_t n : {2u, 4u, 8u, 16u}) {
        uint32_t levels = 0;
        GR_D3D_CheckHResult(GR_D3D_Device->CheckMultisampleQualityLevels(gpu::DXGI_FORMAT_R8G8B8A8_UNORM, n, &levels),
                            "CheckMultisampleQualityLevels", __FILE__, __LINE__);
        if (levels) d.multisampleMask |= n;
    }
    for (uint32_t n : {2u, 4u, 8u, 16u}) {
        uint32_t levels = 0;
        GR_D3D_CheckHResult(GR_D3D_Device->CheckMultisampleQualityLevels(gpu::DXGI_FORMAT_D24_UNORM_S8_UINT, n, &levels),
                            "CheckMultisampleQualityLevels", __FILE__, __LINE__);
        if (!levels) d.multisampleMask &= ~n;
    }
    return true;
}

bool GR_D3D_Init(void* window, int32_t width, int32_t height, uint32_t flags)
{
    const SharedRunnerBlock& block = SharedRunnerBlock_Get();
    if (width >= block.clientWidth) width = block.clientWidth;
    if (height >= block.clientHeight) height = block.clientHeight;
    GR_StoreDrawingAreaSize(width, height);
    // A failure does not end the function: the rest still resets the matrices, the texture table
    // and the render states, with the device steps guarded, and the result is returned at the end.
    const bool ok = GR_D3D_InitDisplay(window, width, height, flags);
    float identity[16];
    Matrix_Identity(identity);
    GR_Matrix_Set(MATRIX_WORLD, identity);
    Texture_FreeTable();
    g_RenderStateManager.ResetStack();
    g_RenderStateManager.Reset();
    if (GR_D3D_Device) {
        Shader_ResetBaseTextureStage();
        GR_StateCache_Reset();
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        GR_SetTexture(0, nullptr);
        GR_SetTextureFilterAllStages(g_Display.linearFilter);
        GR_VertexBatch_Flush();
        g_RenderStateManager.ApplyAll();
    }
    GR_Clear(0, 1.0f, 0, 7);
    if (GR_D3D_Device) {
        GR_VertexBatch_Flush();
        GR_SetViewport(0, 0, g_Display.displayWidth, g_Display.displayHeight);
    }
    // Full screen may have replaced the requested size with the monitor's, so the view is taken
    // from g_Display and not from the parameters.
    GR_SetDefaultView(0, 0, float(g_Display.displayWidth), float(g_Display.displayHeight), 0.0f);
    DebuggerService_Get().overlayInitDisplay();
    GR_CreateWhiteTexture();
    return ok;
}

// ---- scenes and presentation --------------------------------------------------------------

void GR_D3D_BeginScene()
{
    // Repeated calls within one scene do nothing, so the frame target is bound once per scene.
    if (g_Display.sceneOpen || GR_D3D_Device == nullptr) return;
    // The last blit sampled the frame target, and D3D11 does not allow a texture to be input and
    // target at once, so the stages are emptied before it is bound again.
    GR_UnbindAllStageTextures();
    GR_SetRenderTarget(0, GR_FrameTarget(), nullptr);
    GR_ResetTextureSwapCount();
    g_Display.sceneOpen = true;
    DebuggerService_Get().overlayBeginFrame();
}

void GR_D3D_EndScene()
{
    if (!g_Display.sceneOpen) return;
    // Comes before the flush so that what the overlay queues in the batch is drawn with this
    // scene.
    DebuggerService_Get().overlayRender();
    if (GR_D3D_Device) {
        GR_VertexBatch_Flush();
        GR_VertexBatch_EndFrame();
    }
    // Cleared even when the device has gone in the meantime, otherwise the next GR_D3D_BeginScene
    // would do nothing.
    g_Display.sceneOpen = false;
}

// Draws the frame target as one quad over the whole back buffer, then puts the matrices, cached
// state and targets back. Without a device or a frame target it does nothing.
void GR_D3D_BlitFrameTarget()
{
    GRTexture* frame = GR_FrameTarget();
    if (GR_D3D_Device == nullptr || frame == nullptr) return;
    GR_PushRenderTarget();
    // The frame target must not stay bound as a target while the quad samples it.
    for (int32_t k = 3; k >= 0; --k) GR_SetRenderTarget(k, nullptr, nullptr);
    float saved[3][16], identity[16];
    GR_Matrix_Get(MATRIX_WORLD, saved[0]);
    GR_Matrix_Get(MATRIX_VIEW, saved[1]);
    GR_Matrix_Get(MATRIX_PROJECTION, saved[2]);
    Matrix_Identity(identity);
    // With identity matrices the corners at -1 and 1 below are already clip coordinates and cover
    // the viewport.
    GR_SetMatrices(identity, identity, identity);
    GR_StateDescription& d = g_StateCache.desc;
    // Cleared before the save, so the restore does not bring back its old value. Blending is set
    // to 1 by hand at the end, whatever it was before.
    d.blendEnable = 0;
    GR_StateCache_Save();
    d.colourWriteMask = 15;
    d.alphaTestEnable = 0;
    d.cullMode = 0;
    d.depthEnable = 0;
    GR_StateCache_MarkDirty(kStateBlend | kStateDepthStencil | kStateRasterizer | kStatePixelMaterial);
    // The swap chain may differ in size from the frame target; the quad stretches the image to
    // fill it.
    GR_SetViewport(0, 0, g_Display.swapWidth, g_Display.swapHeight);
    // Must match the 24-byte vertex layout: texture coordinates at byte 0, colour at 8, position
    // at 12.
    struct V24 {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    V24* v = static_cast<V24*>(GR_VertexBatch_Reserve(PR_TRIANGLESTRIP, frame, VF_TEXTURE_COLOUR_POSITION, 4));
    if (v) {
        // Clip space runs upwards and texture rows downwards, so v is 1 at the bottom, where y is
        // -1. White leaves the texels unchanged.
        v[0] = V24{0, 1, 0xFFFFFFFFu, -1, -1, 0};
        v[1] = V24{0, 0, 0xFFFFFFFFu, -1, 1, 0};
        v[2] = V24{1, 1, 0xFFFFFFFFu, 1, -1, 0};
        v[3] = V24{1, 0, 0xFFFFFFFFu, 1, 1, 0};
    }
    // The quad must be drawn before the matrices and state are restored, or it would be drawn with
    // the restored ones.
    GR_VertexBatch_Flush();
    GR_SetMatrices(saved[0], saved[1], saved[2]);
    GR_StateCache_Restore();
    g_StateCache.desc.blendEnable = 1;
    GR_StateCache_MarkDirty(kStateBlend);
    GR_SetViewport(0, 0, SharedRunnerBlock_Get().clientWidth, SharedRunnerBlock_Get().clientHeight);
    GR_PopRenderTarget();
}

// Waits until shortly before the frame is due and then for the display's vertical blank, keeping
// the timing error in carry. It returns false after the waiting path, even when no output was
// found, and true when the frame is already late or needs no wait. GR_D3D_Present turns false into
// a sync interval of 1.
bool GR_D3D_WaitForVBlank()
{
    GR_DisplayState& d = g_Display;
    const FrameTiming& t = g_FrameTiming;
    if (t.timingMethod == 2) return true;
    // Taken before the first call seeds lastWait, so -1 still marks "no earlier frame" and the
    // carry is left alone at the end.
    const int64_t previous = d.lastWait;
    const int64_t now = Timing_Microseconds();
    if (d.lastWait == -1) d.lastWait = now;
    // In microseconds: 60 frames per second give 16666. The lower bound of 1 avoids dividing by
    // zero.
    const int64_t framePeriod = int64_t(1000000 / std::max(t.integerFrameRate, 1));
    const float refreshPeriod = 1000000.0f / d.effectiveRate;
    bool result = false;
    if (ResizeCountdown() == 1) {
        result = false;
    } else if (t.swapInterval <= 0) {
        result = true;
    } else if (now - d.lastWait - d.carry >= framePeriod) {
        result = true;
    } else {
        // Ends 1500 microseconds before the due time, leaving the vertical blank to finish the
        // wait. At 60 frames per second, with 4000 microseconds used and no carry, that is 16666 -
        // 1500 - 4000 = 11166.
        int64_t wait = int64_t(double(framePeriod) - 1500.0 - double(now - d.lastWait) + double(d.carry));
        wait = std::clamp<int64_t>(wait, 0, 1000000);
        // Spare time goes to deleting pending objects first; the sleep takes the amount that call
        // returns.
        const int64_t left = Run_DeletePendingObjects(wait);
        Timing_Sleep(left, 1);
        std::shared_ptr<gpu::Output> output;
        if (!d.swapChain || gpu::Failed(d.swapChain->GetContainingOutput(&output)) || !output) {
            g_DebugConsole.Output(
                "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
            // GR_D3D_Present stops calling this function while the flag is set and uses the plain
            // vertical sync setting, until the window moves to another monitor.
            d.vsyncTimingFailed = true;
            ResetVBlankStatistics();
        } else {
            const int64_t start = Timing_Microseconds();
            output->WaitForVBlank();
            const int64_t duration = Timing_Microseconds() - start;
            d.lastWaitDuration = duration;
            const float threshold = 1.1f * refreshPeriod;
            // The ring keeps one slot free to tell full from empty, so it holds at most 59 waits.
            // When full, the oldest is dropped and, if it was over the threshold, uncounted, which
            // keeps outOfBounds to the waits still held.
            if ((d.writeIndex + 1) % 60 == d.readIndex) {
                if (float(d.waits[d.readIndex]) > threshold) --d.outOfBounds;
                d.readIndex = (d.readIndex + 1) % 60;
            }
            d.waits[d.writeIndex] = duration;
            d.writeIndex = (d.writeIndex + 1) % 60;
            // A blank should come within one refresh period, and a tenth more is tolerated: about
            // 18333 microseconds at 60 Hz. Ten longer waits in the ring end this kind of timing.
            if (float(duration) > threshold) ++d.outOfBounds;
            if (d.outOfBounds >= 10) {
                g_DebugConsole.Output("Vsync wait times out of bounds - reverting to sleep based timing\n");
                d.vsyncTimingFailed = true;
                ResetVBlankStatistics();
            }
        }
    }
    d.lastWait = Timing_Microseconds();
    if (previous != -1) {
        const int64_t bound = int64_t(refreshPeriod);
        // Positive when this frame came early, negative when late. With a period of 16666, a frame
        // that took 17000 leaves -334, so the next is due that much sooner. Limiting it to one
        // refresh period keeps a long stall from being repaid by a run of rushed frames.
        d.carry = std::clamp<int64_t>(previous + d.carry - d.lastWait + framePeriod, -bound, bound);
    }
    return result;
}

bool GR_D3D_Present()
{
    GR_DisplayState& d = g_Display;
    if (d.firstShow) {
        // The window was made hidden: shown (and given the keyboard) here,
        // but a live wallpaper's, which its placement shows.
        PlatformBackend& backend = Platform_Backend();
        const int times = (d.flags & 0x4000) ? 1 : 10;
        for (int i = 0; i < times; ++i) {
            // Messages are pumped after each raise so that the window handles it before the next.
            if (backend.HasWindow() && !g_MainWindow.wallpaper) backend.Raise();
            Timing_PumpMessages();
            ++d.windowShows;
        }
        if (backend.HasWindow() && !g_MainWindow.wallpaper) backend.TakeFocus();
        d.firstShow = false;
    }
    // The count rises after a present, so this is reached once a first frame has already been
    // handed to the chain.
    if (d.presentCount == 1) SharedRunnerBlock_BumpHandOver();
    GR_D3D_BlitFrameTarget();
    // With a reset due in the next frame the image is blitted but not shown.
    if (ResizeCountdown() != 1 && d.swapChain) {
        const FrameTiming& t = g_FrameTiming;
        uint32_t interval;
        if (t.timingMethod == 1 && !d.vsyncTimingFailed) {
            const bool waited = GR_D3D_WaitForVBlank();
            // The interval comes out as 0 only when swapInterval is 0, since the wait then returns
            // true.
            interval = !waited ? 1 : (t.swapInterval != 0 ? 1 : 0);
        } else {
            interval = t.verticalSync ? 1 : 0;
        }
        const gpu::HRESULT hr = d.swapChain->Present(interval, 0);
        ++d.presentCount;
        if (hr == gpu::DXGI_ERROR_DEVICE_REMOVED || hr == gpu::DXGI_ERROR_DEVICE_RESET) {
            GR_D3D_RecoverDevice();
        } else if (hr == gpu::DXGI_ERROR_INVALID_CALL && SharedRunnerBlock_Get().windowActive) {
            // The chain still exists, so this takes the resize path at the stored size. The
            // one-second sleep keeps a failure that persists from rebuilding it every frame. With
            // an inactive window the error is just reported.
            GR_D3D_SetupSwapChain(d.window, d.swapWidth, d.swapHeight, d.flags);
            GR_RecreateFrameTarget();
            Timing_Sleep(1000000, 1);
        } else {
            GR_D3D_CheckHResult(hr, "Present", __FILE__, __LINE__);
        }
    }
    // Refresh rate: the desktop's (its first display's), then the monitor's own mode.
    d.compositionRate = d.effectiveRate = gpu::OutputDisplay(0).refreshRate;
    // A move to another monitor gives display-synchronised timing another chance.
    const int32_t monitor = NearestMonitor();
    if (d.monitor != monitor) {
        d.monitor = monitor;
        d.vsyncTimingFailed = false;
        ResetVBlankStatistics();
    }
    if (monitor >= 0) {
        const float hz = float(Platform_Backend().Display(monitor).refreshRate);
        // Differences within one percent, such as 59.94 against 60, are ignored. The minimum below
        // then caps the result: a 144 Hz monitor under a 60 Hz desktop counts as 60, a 30 Hz one
        // as 30.
        if (hz > 0.0f && std::max(hz, d.effectiveRate) / std::min(hz, d.effectiveRate) > 1.01f) d.effectiveRate = hz;
    }
    d.effectiveRate = std::min(d.effectiveRate, d.compositionRate);
    return true;
}

// ---- recovery and shut-down ------------------------------------------------------------------

void GR_D3D_RecoverDevice()
{
    GR_DisplayState& d = g_Display;
    // Must be empty before GR_D3D_SetupSwapChain runs, or that would try to resize a chain of the
    // dead device.
    d.swapChain.reset();
    g_SwapChain = nullptr;
    // Unbinding, flushing and releasing all happen while the old context still exists; the device
    // is dropped after its objects.
    UnbindTargets();
    if (GR_D3D_Context) GR_D3D_Context->Flush();
    GR_Surface_ReleaseAllTextures();
    ReleaseDeviceObjects();
    DropDevice();
    d.deviceReady = false;
    GR_D3D_CreateDevice();
    // deviceReady stays false when no new device could be made.
    if (GR_D3D_Device == nullptr) return;
    GR_D3D_SetupSwapChain(d.window, d.swapWidth, d.swapHeight, d.flags);
    GR_RecreateDefaultTextures();
    GR_CreateBuiltinDeviceObjects();
    ShaderProgram_RecreateAllDevice();
    GR_StateCache_MarkDirty(kStateAll);
    d.deviceReady = true;
    // The new context has no viewport or scissor of its own: give it the ones in force.
    int32_t viewport[4], scissor[4];
    GR_GetViewport(viewport);
    GR_GetScissor(scissor);
    GR_SetViewportAndScissor(viewport[0], viewport[1], viewport[2], viewport[3]);
    GR_SetScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
}

void GR_D3D_ReleaseDevice()
{
    GR_FreeDefaultTextures();
    GR_ReleaseBatchDeviceObjects();
    GR_StateManager_Release();
    g_Display.swapChain.reset();
    g_SwapChain = nullptr;
    if (GR_D3D_Context && GR_D3D_Device) {
        UnbindTargets();
        GR_D3D_Context->Flush();
        GR_Surface_ReleaseAllTextures();
        DropDevice();
        // Unlike in recovery, the global device and context are already null here, so anything
        // added to ReleaseDeviceObjects must cope without them.
        ReleaseDeviceObjects();
    }
    // Covers the case where the block above was skipped for want of a device or context.
    DropDevice();
    g_Display.deviceReady = false;
}

void GR_D3D_Shutdown()
{
    GR_FreeWhiteTexture();
    GR_Surface_ReleaseAllTextures();
    VertexBuffer_ReleaseDeviceBuffers();
    GR_D3D_ReleaseDevice();
    // Lets a later start show its window again and open its first scene.
    g_Display.firstShow = true;
    g_Display.sceneOpen = false;
}

// ---- settings and sizes --------------------------------------------------------------------

void GR_D3D_SetAALevel(uint8_t level)
{
    // A level without a supported bit turns antialiasing off: with a mask of 6, level 4 is kept
    // and level 8 becomes 0.
    g_Display.aaLevel = (level != 0 && (level & g_Display.multisampleMask) != 0) ? level : 0;
}

// Read at each present, so a change takes effect without rebuilding the swap chain.
void GR_D3D_SetVSync(bool on) { g_FrameTiming.verticalSync = on; }
bool GR_ShadersSupported() { return true; }

// The desktop size is recorded when a swap chain is created, so a mere resize does not refresh it.
int32_t Display_GetWidth() { return g_Display.desktopWidth; }
int32_t Display_GetHeight() { return g_Display.desktopHeight; }
int32_t Window_GetWidth() { return SharedRunnerBlock_Get().clientWidth; }
int32_t Window_GetHeight() { return SharedRunnerBlock_Get().clientHeight; }

// Gives x, y, width and height, not right and bottom. Without a display, or with one that reports
// an empty size, it falls back to the first output's desktop placed at the origin.
void Display_GetMonitorRect(int32_t out[4])
{
    const int32_t monitor = NearestMonitor();
    if (monitor >= 0) {
        const DisplayInfo info = Platform_Backend().Display(monitor);
        if (info.width > 0 && info.height > 0) {
            out[0] = info.x, out[1] = info.y, out[2] = info.width, out[3] = info.height;
            return;
        }
    }
    out[0] = out[1] = 0;
    const gpu::OutputConfig screen = gpu::OutputDisplay(0);
    out[2] = screen.desktopWidth;
    out[3] = screen.desktopHeight;
}

gpu::RenderTargetView* GR_D3D_BackBufferView() { return g_Display.backBufferView.get(); }
gpu::Texture2D* GR_D3D_BackBufferTexture() { return g_Display.backBuffer.get(); }
int32_t GR_DisplayWidth() { return g_Display.displayWidth; }
int32_t GR_DisplayHeight() { return g_Display.displayHeight; }
int32_t GR_ClientWidth() { return SharedRunnerBlock_Get().clientWidth; }
int32_t GR_ClientHeight() { return SharedRunnerBlock_Get().clientHeight; }

// ---- builtin variables --------------------------------------------------------------------------

void Display_BindBuiltinVariables()
{
    // The sample counts the device's probe found (each count its own bit).
    Variable_BuiltIn_Bind("display_aa", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Variable_OutNumber(out, double(g_Display.multisampleMask));
    }, nullptr);
    Variable_BuiltIn_Bind("webgl_enabled", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Variable_OutNumber(out, 1);
    }, nullptr);
}
