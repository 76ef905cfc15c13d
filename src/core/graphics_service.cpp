/*
 * Defines the service through which lower areas call the graphics layer, with a default for every
 * entry, so a call made before gfx registers still lands on a function. The defaults do nothing or
 * answer that no surface, vertex buffer or format exists. Initialising the device and loading
 * texture chunks instead report success, because false from either means failure. Two defaults
 * reach the platform: one prints on the start-up console, the other asks the window for its size.
 * The definition at the end ties the table and the entry list to the service.
 */
#include "core/graphics_service.h"

#include "platform/backend.h"
#include "platform/console.h"

namespace {

// Both outputs are written on every call, so neither pointer may be null. Without a window the
// answer is 0 x 0, which a caller must expect before dividing by the size.
void WindowClientSize(int32_t* width, int32_t* height)
{
    int w = 0, h = 0;
    PlatformBackend& backend = Platform_Backend();
    if (backend.HasWindow()) backend.GetClientSize(w, h);
    *width = w;
    *height = h;
}

bool GraphicsNoDevice()
{
    // The console pointer is used untested, so it must be set before the device is initialised.
    g_pStartupConsole->Output("GR_D3D_Init()\n");
    // False would fail start-up. Success here does not mean a device exists: isReady still answers
    // false and device null.
    return true;
}

// The least each entry does until gfx (GFX_Register) installs the service.
constexpr GraphicsService kGraphicsServiceDefaults{
    .initDevice = &GraphicsNoDevice,
    .shutdown = [] {},
    .beginFrame = [] {},
    .endFrame = [](bool) {},
    .resetDisplay = [] {},
    .applyRenderStates = [] {},
    .resetRenderStates = [] {},
    .pushRenderState = [] {},
    .popRenderState = [] {},
    .prepareGame = [] {},
    .textureLoadUpdate = [] {},
    .loadTextureChunks = [](const uint8_t*, uint32_t) { return true; },
    .loadShaders = [] {},
    .sizeAppSurfaceToRoom = [](CRoom*) {},
    .splashAvailable = [] { return false; },
    .splashDraw = [](int32_t) {},
    .drawVirtualKeys = [] {},
    .applyPendingWindowSize = [] {},
    .setPendingWindowSize = [](int32_t, int32_t) {},
    .swapChainResizing = [] { return false; },
    .applyCameraMatrices = [](const float*, const float*, const float*, const float*) {},
    .forgetCamera = [](int32_t) {},
    .textureUnload = [](int32_t) {},
    .createBackgroundTexture = [](CBackground*) {},
    .shaderCompilingName = [] { return "<undefined>"; },
    .shaderIsFragmentStage = [] { return false; },
    .backBufferSize = &WindowClientSize,
    .isReady = [] { return false; },
    .applyGuiProjection = [] {},
    .setReleaseMode = [](bool) {},
    .surfaceCount = [] { return int32_t{0}; },
    .countSurfaces = &Seams_CountNothing,
    .surfaceExists = [](int32_t) { return false; },
    .vertexBufferCount = [] { return int32_t{0}; },
    .vertexBufferExists = [](int32_t) { return false; },
    .vertexFormatIdGiven = [](int32_t) { return false; },
    .vertexFormatExists = [](int32_t) { return false; },
    .device = []() -> void* { return nullptr; },
    .surfaceImage = [](int32_t, GifSurfaceImage*) { return false; },
};

// Names each member of GraphicsService once, though surfaceExists comes before countSurfaces here
// and after it in the struct. A new member needs a line here and a default above, placed in the
// struct's order as designated initialisers require; a default left out would be a null function
// pointer.
constexpr SeamEntry kGraphicsServiceEntries[] = {
    HV_SEAM_ENTRY(GraphicsService, initDevice),
    HV_SEAM_ENTRY(GraphicsService, shutdown),
    HV_SEAM_ENTRY(GraphicsService, beginFrame),
    HV_SEAM_ENTRY(GraphicsService, endFrame),
    HV_SEAM_ENTRY(GraphicsService, resetDisplay),
    HV_SEAM_ENTRY(GraphicsService, applyRenderStates),
    HV_SEAM_ENTRY(GraphicsService, resetRenderStates),
    HV_SEAM_ENTRY(GraphicsService, pushRenderState),
    HV_SEAM_ENTRY(GraphicsService, popRenderState),
    HV_SEAM_ENTRY(GraphicsService, prepareGame),
    HV_SEAM_ENTRY(GraphicsService, textureLoadUpdate),
    HV_SEAM_ENTRY(GraphicsService, loadTextureChunks),
    HV_SEAM_ENTRY(GraphicsService, loadShaders),
    HV_SEAM_ENTRY(GraphicsService, sizeAppSurfaceToRoom),
    HV_SEAM_ENTRY(GraphicsService, splashAvailable),
    HV_SEAM_ENTRY(GraphicsService, splashDraw),
    HV_SEAM_ENTRY(GraphicsService, drawVirtualKeys),
    HV_SEAM_ENTRY(GraphicsService, applyPendingWindowSize),
    HV_SEAM_ENTRY(GraphicsService, setPendingWindowSize),
    HV_SEAM_ENTRY(GraphicsService, swapChainResizing),
    HV_SEAM_ENTRY(GraphicsService, applyCameraMatrices),
    HV_SEAM_ENTRY(GraphicsService, forgetCamera),
    HV_SEAM_ENTRY(GraphicsService, textureUnload),
    HV_SEAM_ENTRY(GraphicsService, createBackgroundTexture),
    HV_SEAM_ENTRY(GraphicsService, shaderCompilingName),
    HV_SEAM_ENTRY(GraphicsService, shaderIsFragmentStage),
    HV_SEAM_ENTRY(GraphicsService, backBufferSize),
    HV_SEAM_ENTRY(GraphicsService, isReady),
    HV_SEAM_ENTRY(GraphicsService, applyGuiProjection),
    HV_SEAM_ENTRY(GraphicsService, setReleaseMode),
    HV_SEAM_ENTRY(GraphicsService, surfaceCount),
    HV_SEAM_ENTRY(GraphicsService, surfaceExists),
    HV_SEAM_ENTRY(GraphicsService, countSurfaces),
    HV_SEAM_ENTRY(GraphicsService, vertexBufferCount),
    HV_SEAM_ENTRY(GraphicsService, vertexBufferExists),
    HV_SEAM_ENTRY(GraphicsService, vertexFormatIdGiven),
    HV_SEAM_ENTRY(GraphicsService, vertexFormatExists),
    HV_SEAM_ENTRY(GraphicsService, device),
    HV_SEAM_ENTRY(GraphicsService, surfaceImage),
};

} // namespace

// Stands outside the unnamed namespace to match the header's declaration, while both tables stay
// private to this file.
HV_SERVICE_DEFINE(GraphicsService, "Graphics", kGraphicsServiceDefaults, kGraphicsServiceEntries)
