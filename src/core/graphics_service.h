// The graphics layer as the areas below it reach it: the device and its
// frames, the display and window size, texture pages and shaders, the camera's
// matrices, the GUI projection and the shader being compiled (for error texts).
//
// Declared here because core is the lowest area that calls it; installed
// whole by gfx (GFX_Register).
#pragma once

#include <cstdint>

#include "core/seams.h"

class CRoom;
class CBackground;

// What gif_add_surface reads of a surface: the size, the format test and, in
// pixels, a memory-manager block of width x height RGBA pixels (null when
// reading back failed). The reader frees the block.
struct GifSurfaceImage {
    int32_t width = 0, height = 0;
    bool rgba8 = false;            // the format frames can be taken from
    const char* formatName = "";   // for the refusal message
    uint8_t* pixels = nullptr;
};

struct GraphicsService {
    // The device on the main window; prints "GR_D3D_Init()" on the start-up
    // console. False fails start-up.
    bool (*initDevice)();
    // Texture loads, vertex buffers and formats, textures, the device.
    void (*shutdown)();
    void (*beginFrame)();
    void (*endFrame)(bool present);
    void (*resetDisplay)();
    void (*applyRenderStates)();
    void (*resetRenderStates)();
    // The render-state stack: the prepared game's state is pushed once, and
    // the first room pops it and pushes the state of that moment again.
    void (*pushRenderState)();
    void (*popRenderState)();
    // The game is prepared (before the first room): the draw colour takes the
    // game's start colour.
    void (*prepareGame)();
    void (*textureLoadUpdate)();
    // The texture chunks (TGIN, TPAG, TXTR, EMBI) of the game data just read;
    // false when they are damaged.
    bool (*loadTextureChunks)(const uint8_t* block, uint32_t size);
    // The SHDR chunk was just read (runner/shader_chunk.h): the shader table.
    void (*loadShaders)();
    void (*sizeAppSurfaceToRoom)(CRoom* room);
    bool (*splashAvailable)();
    void (*splashDraw)(int32_t frame);
    void (*drawVirtualKeys)();
    void (*applyPendingWindowSize)();
    // The size the next resize applies; -1 x -1 for none (the reset keeps
    // the display's size).
    void (*setPendingWindowSize)(int32_t width, int32_t height);
    // The swap chain's buffers are being resized (the window's size messages
    // of that moment are the resize's own).
    bool (*swapChainResizing)();
    // A camera becomes current for drawing: the view matrix and the projection
    // (second column already negated), the world matrix unchanged, then the
    // visible room area derived from view, projection and their inverses.
    void (*applyCameraMatrices)(const float* view, const float* projection, const float* inverseView,
                                const float* inverseViewProjection);
    // The surface target stack forgets a destroyed camera.
    void (*forgetCamera)(int32_t cameraId);
    void (*textureUnload)(int32_t id);
    // Graphics start-up of one background record (its texture and page entry).
    void (*createBackgroundTexture)(CBackground* background);
    // The shader being compiled ("<undefined>" when none) and its stage.
    const char* (*shaderCompilingName)();
    bool (*shaderIsFragmentStage)();
    // The back buffer (without a device: the window's client area).
    void (*backBufferSize)(int32_t* width, int32_t* height);
    bool (*isReady)();
    void (*applyGuiProjection)();
    // Release mode's switch of the vertex builders.
    void (*setReleaseMode)(bool release);
    // Surface ids given out so far: a surface reference below it is valid.
    int32_t (*surfaceCount)();
    // The surface table's count for debug_event "ResourceCounts".
    SeamResourceCount countSurfaces;
    // Whether the id names a surface now (a freed one does not).
    bool (*surfaceExists)(int32_t id);
    // Slots of the vertex-buffer table: a vertex buffer reference below it is valid.
    int32_t (*vertexBufferCount)();
    // Whether the index names a vertex buffer now (a deleted one does not).
    bool (*vertexBufferExists)(int32_t index);
    // Whether the id is one vertex_format_end gave out (reference checks).
    bool (*vertexFormatIdGiven)(int32_t id);
    // Whether the id names a vertex format now (a deleted one does not).
    bool (*vertexFormatExists)(int32_t id);
    // The graphics device as scripts see it (window_device), null without one.
    void* (*device)();
    // Fills *image from the surface (gif_add_surface); false when the surface
    // does not exist.
    bool (*surfaceImage)(int32_t surface, GifSurfaceImage* image);
};
HV_SERVICE_DECLARE(GraphicsService);
