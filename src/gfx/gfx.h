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
    bool (*activeCameraIsNot2D)();        // the active camera exists and is not two-dimensional
    bool (*scriptShaderSet)();            // a script shader is in effect (vertex_submit's format check)
};
GfxServices& Gfx_Services();
void Gfx_ResetServices();

// Registers the graphics layer's builtins (the matrix family, the GPU state
// builtins, vertex formats, vertex buffers and their copies), sets the base
// of the script matrix stack to the identity, and installs the frame loop's
// graphics routines in the runner's services table: device start-up on the
// main window (GFX_InitGraphics), shut-down (GR_D3D_Shutdown), the frame's
// begin and end (GFX_BeginFrame, GFX_EndFrame), display reset, pending window
// sizes and the render-state re-application. Drawing the frame
// (GR_RenderFrame) is the renderer's; until it lands, the tile drawing and
// the layer walk stand in (tile_draw.h, layer_draw.h).
void GFX_Register();

// The vertex-format, vertex-buffer and vertex-copy builtins (the "3D.." family).
void GFX_RegisterVertexBuiltins();

// Graphics start-up of the "Init Graphics" step: prints "GR_D3D_Init()\n" on
// the start-up console and starts the device on the main window.
bool GFX_InitGraphics(void* window, int32_t width, int32_t height, uint32_t flags);
