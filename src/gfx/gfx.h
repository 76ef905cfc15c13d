// The graphics layer's entry points: its registration with the runtime.
#pragma once

#include <cstdint>


// Registers the graphics layer's builtins (the matrix family, the GPU state
// builtins, vertex formats, vertex buffers and their copies), sets the base
// of the script matrix stack to the identity, and installs the graphics
// service (core/graphics_service.h: device start-up on the main window,
// shut-down, the frame's begin and end, display reset, pending window sizes,
// render states, texture pages, shaders, camera matrices). Drawing the frame
// is the renderer's (src/draw), which calls the tile drawing here.
class CRoom;
// The rows of the graphics service that the renderer serves (src/draw), handed
// to the registration so that the service is installed whole in one place.
struct GraphicsRendererRows {
    void (*resetRenderStates)();
    void (*prepareGame)();
    void (*sizeAppSurfaceToRoom)(CRoom* room);
    void (*applyGuiProjection)();
};
void GFX_Register(const GraphicsRendererRows* renderer = nullptr);
// The back buffer's size (the window's client area without a device).
void GFX_BackBufferSize(int32_t* width, int32_t* height);

// The vertex-format, vertex-buffer and vertex-copy builtins (the "3D.." family).
void GFX_RegisterVertexBuiltins();

// Graphics start-up of the "Init Graphics" step: prints "GR_D3D_Init()\n" on
// the start-up console and starts the device on the main window.
bool GFX_InitGraphics(void* window, int32_t width, int32_t height, uint32_t flags);
