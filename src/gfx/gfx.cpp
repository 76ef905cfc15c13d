#include "gfx/gfx.h"

#include "core/graphics_service.h"
#include "gfx/display.h"
#include "gfx/effects_manager.h"
#include "gfx/frame.h"
#include "gfx/light_table.h"
#include "gfx/render_state.h"
#include "gfx/shader_builtins.h"
#include "gfx/surface_buffer.h"
#include "gfx/shader_program.h"
#include "gfx/shader_resource.h"
#include "gfx/splash.h"
#include "gfx/surface.h"
#include "gfx/virtual_key_overlay.h"
#include "gfx/matrix_builtins.h"
#include "gfx/texture_group.h"
#include "gfx/texture_group_builtins.h"
#include "gfx/texture_page.h"
#include "gfx/texture.h"
#include "gfx/tile_draw.h"
#include "gfx/gpu_state_builtins.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_copy.h"
#include "gfx/vertex_format.h"
#include "gfx/vertex_batch.h"
#include "gfx/draw_helpers.h"
#include "platform/backend.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "runner/asset_registry.h"
#include "runner/game_header.h"
#include "runner/startup.h"

namespace {

// A camera becomes current: its view and projection with the world matrix
// unchanged, then the visible room area.
void ApplyCameraMatrices(const float* view, const float* projection, const float* inverseView,
                         const float* inverseViewProjection)
{
    GR_SetMatrices(nullptr, view, projection);
    GR_DeriveViewArea(view, projection, inverseView, inverseViewProjection);
}

void ShutDown()
{
    TextureLoadManager_Shutdown();
    VertexBuffer_FreeAll();
    VertexFormat_FreeAll();
    Texture_FreeAll();
    GR_D3D_Shutdown();
}

} // namespace

void GFX_Register(const GraphicsRendererRows* renderer)
{
    Runner_AddToBuiltinFamily("Resource..", "textures", &TextureGroupBuiltins_Register);
    Asset_RegisterKind(ASSET_SHADER, {&Shader_FindByName, &Shader_IndexValid, &Shader_GetName, &Shader_GetIds});
    // The matrix builtins register with the "Graphic.." family at start-up.
    Runner_AddToBuiltinFamily("Graphic..", &GFX_RegisterMatrixBuiltins);
    Runner_AddToBuiltinFamily("Graphic..", &GpuState_RegisterBuiltins);
    Runner_AddToBuiltinFamily("3D..", &GFX_RegisterVertexBuiltins);
    // The surface transfers of buffers: surfaces are this layer's.
    Runner_AddToBuiltinFamily("Buffers..", &SurfaceBuffer_RegisterBuiltins);
    Runner_AddToBuiltinFamily("3D..", &GFX_RegisterLightBuiltins);
    Runner_AddToBuiltinFamily("Shaders..", &Shader_RegisterBuiltins);
    // Layer effects and filters: the FEDS reader, the "fx_" builtins, the layer-effect service.
    Effects_Register();
    Display_BindBuiltinVariables();
    // What the renderer serves keeps its default without one.
    const GraphicsService& none = GraphicsService_Defaults();
    GraphicsService_Install(GraphicsService{
    // The header's flag word: full screen at start, vertical sync, linear
    // filtering, the kept aspect and how often the first present shows the window.
    .initDevice = [] { return GFX_InitGraphics(Platform_Backend().NativeWindow(), Game_WindowWidth(),
                                               Game_WindowHeight(), g_GameHeader.infoFlags); },
    .shutdown = &ShutDown,
    .beginFrame = [] { GR_BeginFrame(); },
    .endFrame = [](bool present) { GR_EndFrame(present); },
    .resetDisplay = [] { GR_ResetDisplay(); },
    .applyRenderStates = [] { g_RenderStateManager.ApplyAll(); },
    .resetRenderStates = renderer ? renderer->resetRenderStates : none.resetRenderStates,
    .pushRenderState = [] { g_RenderStateManager.PushState(); },
    .popRenderState = [] { g_RenderStateManager.PopState(false); },
    .prepareGame = renderer ? renderer->prepareGame : none.prepareGame,
    .textureLoadUpdate = &TextureLoadManager_Update,
    .loadTextureChunks = &Texture_LoadGameData,
    .loadShaders = &Shader_Load,
    .sizeAppSurfaceToRoom = renderer ? renderer->sizeAppSurfaceToRoom : none.sizeAppSurfaceToRoom,
    .splashAvailable = &Splash_IsAvailable,
    .splashDraw = &Splash_DrawFrame,
    .drawVirtualKeys = &IO_DrawVirtualKeys,
    .applyPendingWindowSize = &Window_ApplyPendingSize,
    .setPendingWindowSize = &GFX_RequestWindowSize,
    .swapChainResizing = [] { return g_Display.resizing; },
    .applyCameraMatrices = &ApplyCameraMatrices,
    .forgetCamera = &GR_Surface_ForgetCamera,
    .textureUnload = &Texture_Unload,
    .createBackgroundTexture = &TileDraw_PrepareBackground,
    // Shader errors name the shader and its stage.
    .shaderCompilingName = &Shader_ErrorContextName,
    .shaderIsFragmentStage = &Shader_ErrorContextIsPixel,
    .backBufferSize = &GFX_BackBufferSize,
    .isReady = [] { return GR_D3D_Device != nullptr; },
    .applyGuiProjection = renderer ? renderer->applyGuiProjection : none.applyGuiProjection,
    .setReleaseMode = &VertexBuffer_SetReleaseMode,
    // Surface references are valid below the count of ids given out.
    .surfaceCount = &Surface_Count,
    .countSurfaces = &Surface_Census,
    .surfaceExists = &GR_Surface_IsValid,
    .vertexBufferCount = &VertexBuffer_Count,
    .vertexBufferExists = [](int32_t index) { return VertexBuffer_FromIndex(index) != nullptr; },
    .vertexFormatIdGiven = &VertexFormat_IdGiven,
    .vertexFormatExists = [](int32_t id) { return VertexFormat_IdGiven(id) && VertexFormat_Find(uint32_t(id)); },
    .device = []() -> void* { return GR_D3D_Device; },
    // GIF recording reads surfaces through this layer.
    .surfaceImage = &Surface_GifImage,
    });
}

void GFX_BackBufferSize(int32_t* width, int32_t* height)
{
    const GRTexture* t = GR_FrameTarget();
    *width = t ? t->width : GR_ClientWidth();
    *height = t ? t->height : GR_ClientHeight();
}

void GFX_RegisterVertexBuiltins()
{
    VertexFormat_RegisterBuiltins();
    VertexBuffer_RegisterBuiltins();
    VertexCopy_RegisterBuiltins();
}

bool GFX_InitGraphics(void* window, int32_t width, int32_t height, uint32_t flags)
{
    g_pStartupConsole->Output("GR_D3D_Init()\n");
    g_MainWindow.handle = window;
    g_MainWindow.firstRun = SharedRunnerBlock_FirstRun();
    g_MainWindow.wallpaper = g_CommandLine.wallpaper;
    return GR_D3D_Init(window, width, height, flags);
}
