/*
 * Brings a small game up from a data file in memory and takes it down again, so that a test can
 * run the renderer headless. Start registers the areas, binds the compiled code, reads the file
 * and then enters the room, which the two-view setup can change. The state is global: Stop clears
 * the headless flag and the compiled code pointer that Start sets, so a test pairs the two calls.
 */
#include "renderer_game.h"

#include "builtins/platform_builtins.h"
#include "core/builtin.h"
#include "core/compiled.h"
#include "core/event_context.h"
#include "core/run_flags.h"
#include "core/script_table.h"
#include "core/seams.h"
#include "draw/draw.h"
#include "draw/frame_renderer.h"
#include "gfx/gfx.h"
#include "gfx/render_state.h"
#include "gfx/surface.h"
#include "platform/console.h"
#include "runner/compiled_code.h"
#include "runner/data_file.h"
#include "runner/event_lists.h"
#include "runner/game_state.h"
#include "runner/program_entry.h"
#include "runner/startup.h"
#include "world/camera.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/world.h"

CRoom* RendererGame_Start(const DataFile::Image& image)
{
    g_ConsoleSettings.stdoutOff = true;
    Seams_ResetAll();
    World_Install();
    Runner_Register();
    GFX_Register();
    Draw_Register();
    Loader_RequireResolvedSlots(false);
    g_CommandLineHeadless = true;
    const CompiledCodeDescriptor* d = hvl::Descriptor();
    g_pCompiledCode = d;
    g_ppScriptStackHead = d->stackHead;
    RunnerLoadGame_FromMemory(nullptr, 0);
    RunnerLoadGame_FromMemory(image.bytes.data(), uint32_t(image.bytes.size()));
    // The chunk pass runs only when the header pass succeeds. A failure of either returns before a
    // room is entered, so callers must check for null.
    if (!LoadGame_HeaderPass(GameData_Block(), GameData_Size()) || !LoadGame_ChunkPass(GameData_Block(), GameData_Size()))
        return nullptr;
    ObjectLists_Build();
    CRoom* room = Room_StandInEnter(64, 64);
    Layers_InitPools();
    g_GameGlobals.drawEventEnabled = true;
    g_NewRoomRequest = -1;
    ApplicationSurface_State() = ApplicationSurfaceState{};
    Renderer_Reset();
    return room;
}

void RendererGame_Stop()
{
    GR_Surface_ResetAll();
    Instance_Reset();
    ObjectLists_Free();
    Room_StandInReset();
    RunnerFreeGame();
    // As the program's shut-down does: each load registers the builtin
    // families afresh, the video builtins over the platform's stand-ins.
    Code_Function_Free();
    g_CommandLineHeadless = false;
    g_pCompiledCode = nullptr;
    g_RenderStateManager.Reset();
    // Set after the reset, so blending ends up on whatever the reset leaves.
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
}

void RendererGame_TwoViews(CRoom* room, bool cameras)
{
    room->viewsEnabled = true;
    for (int v = 0; v < 2; ++v) {
        CRoomView& view = room->views[v];
        view.visible = true;
        view.x = 0, view.y = 0, view.width = 32, view.height = 64;
        // View 1 gets portX 32 and so covers columns 32 to 63, while both views show room columns
        // 0 to 31.
        view.portX = v * 32, view.portY = 0, view.portWidth = 32, view.portHeight = 64;
        // The camera is made from the view, so the rectangles above must be filled in first.
        view.cameraId = cameras ? CCameraManager::CreateCameraFromView(&view)->GetID() : -1;
        view.surfaceId = -1;
    }
}
