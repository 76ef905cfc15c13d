// The graphics layer's entry points: its registration with the runtime and
// the services it calls in layers that have not landed (each a registered
// function with a do-nothing default).
#pragma once

#include <cstdint>

struct GfxServices {
    void (*overlayBeginFrame)();          // the debug overlay's start of frame
    void (*overlayRender)();              // its drawing at the end of the scene
    void (*overlayInitDisplay)();         // its display defaults at start-up
    void (*releaseSurfaceTextures)();     // every surface's device textures
    void (*releaseFrozenVertexBuffers)(); // device buffers of frozen vertex buffers
    void (*shaderProgramsRecreate)();     // script shader programs after a new device
    void (*shaderProgramsRelease)();
    void (*windowRefreshState)();         // the window code after a move or resize
};
GfxServices& Gfx_Services();
void Gfx_ResetServices();

// Registers the graphics layer's builtins (the matrix family) and sets the
// base of the script matrix stack to the identity.
//
// The frame loop reaches the graphics layer through the runner's hooks; these
// are the routines that serve them once the runner calls through its table:
//   Runner_InitGraphics          -> GFX_InitGraphics (GR_D3D_Init with the window,
//                                   the stored size and the display flag word)
//   GR_BeginFrame                -> GFX_BeginFrame
//   GR_EndFrame(present)         -> GFX_EndFrame(present)
//   GR_ResetDisplay              -> GFX_ResetDisplay
//   Window_ApplyPendingSize      -> GFX_ApplyPendingWindowSize
//   RenderStateManager_ApplyAll  -> g_RenderStateManager.ApplyAll()
//   Graphics_Free                -> GR_D3D_Shutdown
//   GR_RenderFrame               -> (the renderer's, not this layer's)
void GFX_Register();

// Graphics start-up of the "Init Graphics" step: prints "GR_D3D_Init()\n" on
// the start-up console and starts the device on the main window.
bool GFX_InitGraphics(void* window, int32_t width, int32_t height, uint32_t flags);
