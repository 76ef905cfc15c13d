#include "gfx/gfx.h"

#include "core/host.h"
#include "gfx/display.h"
#include "gfx/frame.h"
#include "gfx/layer_draw.h"
#include "gfx/light_table.h"
#include "gfx/render_state.h"
#include "gfx/shader_builtins.h"
#include "gfx/shader_program.h"
#include "gfx/shader_resource.h"
#include "gfx/splash.h"
#include "gfx/surface.h"
#include "gfx/virtual_key_overlay.h"
#include "gfx/matrix_builtins.h"
#include "gfx/texture_group.h"
#include "gfx/texture_page.h"
#include "gfx/tile_draw.h"
#include "gfx/gpu_state_builtins.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_copy.h"
#include "gfx/vertex_format.h"
#include "builtins/platform_builtins.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "runner/game_header.h"
#include "runner/services.h"
#include "runner/startup.h"
#include "world/background.h"

namespace {
void Nothing() {}
bool NoCamera() { return false; }
bool ScriptShaderInEffect() { return Shader_InEffect() != nullptr; }

GfxServices Defaults()
{
    return GfxServices{Nothing,
                       Nothing,
                       Nothing,
                       GR_Surface_ReleaseAllTextures,
                       VertexBuffer_ReleaseDeviceBuffers,
                       ShaderProgram_RecreateAllDevice,
                       ShaderProgram_ReleaseAllDevice,
                       Nothing,
                       NoCamera,
                       ScriptShaderInEffect};
}
} // namespace

GfxServices& Gfx_Services()
{
    static GfxServices services = Defaults();
    return services;
}

void Gfx_ResetServices() { Gfx_Services() = Defaults(); }

void GFX_Register()
{
    // The matrix builtins register with the "Graphic.." family at start-up.
    Runner_AddToBuiltinFamily("Graphic..", &Matrix_RegisterBuiltins);
    Runner_AddToBuiltinFamily("Graphic..", &GpuState_RegisterBuiltins);
    Runner_AddToBuiltinFamily("3D..", &GFX_RegisterVertexBuiltins);
    Runner_AddToBuiltinFamily("3D..", &Light_RegisterBuiltins);
    Runner_AddToBuiltinFamily("Shaders..", &Shader_RegisterBuiltins);
    // Shader errors name the shader and its stage.
    g_CoreHost.shaderCompilingName = &Shader_ErrorContextName;
    g_CoreHost.shaderIsFragmentStage = &Shader_ErrorContextIsPixel;
    // GIF recording reads surfaces through this layer.
    Surface_InstallHooks();
    // Release mode also swaps the vertex builder's routines.
    g_PlatformServices.setReleaseMode = [](bool release) {
        Runner_SetReleaseMode(release);
        VertexBuffer_SetReleaseMode(release);
    };
    // The frame loop's graphics routines are this layer's from now on.
    RunnerServices& r = g_RunnerServices;
    r.initGraphics = [] {
        if (!GFX_InitGraphics(Platform_Backend().NativeWindow(), Game_WindowWidth(), Game_WindowHeight(), 0))
            return false;
        g_pStartupConsole->Output("Tileset_InitTextures()\n");
        Background_CreateTextures();
        g_pStartupConsole->Output("Sprite_InitTextures()\n");
        return true;
    };
    r.freeGraphics = [] {
        TextureLoadManager_Shutdown();
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        Texture_FreeAll();
        GR_D3D_Shutdown();
    };
    r.beginFrame = [] { GFX_BeginFrame(); };
    r.endFrame = [](bool present) { GFX_EndFrame(present); };
    r.resetDisplay = [] { GFX_ResetDisplay(); };
    r.applyPendingWindowSize = &GFX_ApplyPendingWindowSize;
    r.setPendingWindowSize = &GFX_RequestWindowSize;
    r.applyRenderStates = [] { g_RenderStateManager.ApplyAll(); };
    r.splashAvailable = &Splash_IsAvailable;
    r.splashDraw = &Splash_Draw;
    r.drawVirtualKeys = &GFX_DrawVirtualKeys;
    // Texture pages: read with the game data, loaded by the manager each frame.
    r.textureChunksLoad = &Texture_LoadGameData;
    r.textureLoadUpdate = &TextureLoadManager_Update;
    r.shadersLoad = &Shader_Load;
    // Tiles and the layer walk stand in for the renderer until it lands.
    TileDraw_Install();
    LayerDraw_Install();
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
    return GR_D3D_Init(window, width, height, flags);
}
