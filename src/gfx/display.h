// The device, its immediate context and the swap chain of the main window:
// start-up and shut-down of the graphics layer, scene begin and end,
// presentation with display-synchronised pacing, the frame-target blit,
// device recovery, the uniform failure report, and the display reset that
// switches the window between windowed and full-screen and resizes it.
//
// Invariants:
// - GR_D3D_Device, GR_D3D_Context and g_SwapChain are null exactly while no
//   device exists (before start-up, after shut-down, during recovery).
// - One device loss gives at most one report: the lost flag is cleared only
//   when a device is made again.
// - Frames are drawn into the frame target; the back buffer receives it only
//   when the frame is presented.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/shared_block.h"

namespace gpu {
class Device;
class Context;
class SwapChain;
class Texture2D;
class RenderTargetView;
} // namespace gpu

extern gpu::Device* GR_D3D_Device;
extern gpu::Context* GR_D3D_Context;
extern gpu::SwapChain* g_SwapChain;

// The window state shared across a game change is the platform's hand-over
// block (platform/shared_block.h, SharedRunnerBlock_Get()).

// The main window as the display code sees it.
struct MainWindowState {
    void* handle = nullptr;  // the platform's window object (null: memory only)
    bool wallpaper = false;  // live-wallpaper mode
    bool firstRun = true;    // false when this run was handed over by a game change
};
extern MainWindowState g_MainWindow;

// The display unit's state.
struct GR_DisplayState {
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::SwapChain> swapChain;
    std::shared_ptr<gpu::Texture2D> backBuffer;
    std::shared_ptr<gpu::RenderTargetView> backBufferView;
    int32_t featureLevel = 0;
    bool adapterKnown = false;
    char adapterDescription[128] = {};
    // The last swap-chain set-up.
    void* window = nullptr;
    int32_t swapWidth = 0, swapHeight = 0;
    uint32_t flags = 0;
    int32_t displayWidth = 640, displayHeight = 480;
    int32_t desktopWidth = 0, desktopHeight = 0;
    // Requested sizes (-1: none).
    int32_t pendingWidth = -1, pendingHeight = -1;
    int32_t startupWidth = -1, startupHeight = -1;
    int32_t windowedWidth = 640, windowedHeight = 480;
    int32_t aaLevel = 0;
    uint32_t multisampleMask = 0;
    float compositionRate = 60.0f, effectiveRate = 60.0f;
    // Display-synchronised pacing.
    int64_t lastWait = -1, previousWait = -1, carry = 0;
    int64_t waits[60] = {};
    int32_t writeIndex = 0, readIndex = 0, outOfBounds = 0;
    bool vsyncTimingFailed = false;
    int64_t lastWaitDuration = 0;
    int32_t monitor = -1;
    // Flags.
    bool firstShow = true;
    int64_t presentCount = 0;
    bool resizing = false;
    bool deviceLostReported = false;
    bool deviceReady = false;
    bool sceneOpen = false;
    bool keepPosition = false;
    bool linearFilter = false;
    bool keepAspect = false;
    int32_t windowShows = 0; // times the first present showed the window (tests)
};
extern GR_DisplayState g_Display;

bool GR_D3D_Init(void* window, int32_t width, int32_t height, uint32_t flags);
bool GR_D3D_InitDisplay(void* window, int32_t width, int32_t height, uint32_t flags);
void GR_D3D_CreateDevice();
void GR_D3D_SetupSwapChain(void* window, int32_t width, int32_t height, uint32_t flags);
void GR_D3D_BeginScene();
void GR_D3D_EndScene();
bool GR_D3D_Present();
bool GR_D3D_WaitForVBlank();
void GR_D3D_RecoverDevice();
void GR_D3D_Shutdown();
void GR_D3D_ReleaseDevice();
// Reports a failed device call (at most once per device loss).
void GR_D3D_CheckHResult(int32_t hr, const char* call, const char* file, int32_t line);
void GR_D3D_SetAALevel(uint8_t level);
void GR_D3D_SetVSync(bool on);
bool GR_ShadersSupported();
void GR_D3D_BlitFrameTarget();
bool GR_D3D_ResetWindow();

int32_t Display_GetWidth();
int32_t Display_GetHeight();
int32_t Window_GetWidth();
int32_t Window_GetHeight();
void Display_GetMonitorRect(int32_t out[4]); // left, top, width, height

// The back buffer's view and texture (null without a swap chain).
gpu::RenderTargetView* GR_D3D_BackBufferView();
gpu::Texture2D* GR_D3D_BackBufferTexture();
int32_t GR_DisplayWidth();
int32_t GR_DisplayHeight();
int32_t GR_ClientWidth();
int32_t GR_ClientHeight();

// A graphics message the user must see: a message box, or only the console
// when there is no one to answer it (headless). Never blocks headless.
void GR_ShowMessage(const char* text);
// The text of the last failure report (empty: none) and how many were made.
const char* GR_D3D_LastReport();
int32_t GR_D3D_ReportCount();

// ---- builtin variables ----------------------------------------------------------------------
// display_aa (the multisample levels the device offers: the probe's mask) and webgl_enabled
// (always on); font_texture_page_size is the text renderer's (draw/text_builtins).

// Binds the two variables (GFX_Register does).
void Display_BindBuiltinVariables();
