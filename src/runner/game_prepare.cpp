#include "runner/game_prepare.h"

#include "core/graphics_service.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/event_context.h"
#include "world/camera.h"
#include "world/flexpanel.h"
#include "core/code_unit.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_effect_service.h"
#include "world/layer_placement.h"
#include "world/room_list.h"
#include "core/memory.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/dialogs.h"
#include "platform/frame_pacer.h"
#include "platform/folders.h"
#include "runner/area_chunks.h"
#include "runner/async_events.h"
#include "builtins/audio_service.h"
#include "builtins/window_service.h"
#include "runner/compiled_code.h"
#include "runner/event_lists.h"
#include "runner/frame_step.h"
#include "runner/frame_tick.h"
#include "runner/game_header.h"
#include "runner/game_options.h"
#include "runner/game_state.h"
#include "runner/object_table.h"
#include "runner/program_entry.h"
#include "runner/room_commands.h"
#include "runner/room_transition.h"
#include "runner/profiler.h"
#include "runner/startup.h"
#include "runner/time_source.h"
#include "world/timeline.h"

namespace {
// The frame rate of a game whose header gives no game speed (before format 14).
constexpr double kDefaultGameSpeed = 60.0;

// Every game starts with the same score, lives, cursor, transition kind and
// frame count, whatever the game before it in this process left.
void ResetGameRecord()
{
    GameState& g = Game_State();
    g.lives = -1;
    g.score = 0;
    g.transitionKind = 0;
    g.cursorSprite = -1;
    g_GameGlobals.drawnFrames = 0;
}
} // namespace

bool PrepareGame()
{
    g_ReleaseConsole.Output("Audio_Init()\n");
    AudioService_Get().init();
    g_ReleaseConsole.Output("Game_Prepare()\n");
    g_NewRoomRequest = -1;
    // The room order and the room commands serve the global-initialisation code already.
    RoomTransition_Install();
    Room_SetOrder(g_GameHeader.roomOrder.data(), static_cast<int32_t>(g_GameHeader.roomOrder.size()));
    Room_SetLastInstanceId(g_GameHeader.lastInstanceId);
    Room_SetSecondIdCounter(static_cast<int32_t>(g_GameHeader.lastTileId));
    // A header's game speed of 0 means no target rate: the frames run unpaced.
    FramePacer::SetTargetFPS(g_GameHeader.version >= 14 ? g_GameHeader.gameSpeed : kDefaultGameSpeed);
    ResetGameRecord();
    // The window was made before the options were read: their cursor now.
    WindowService_Get().showCursor(Options_Flag(OPTION_SHOW_CURSOR));
    g_ReleaseConsole.Output("Script_Prepare() \n");
    if (!LoadGame_PrepareScripts()) return false;
    g_ReleaseConsole.Output("TimeLine_Prepare() \n");
    if (!TimeLine_Prepare()) {
        ShowMessageBox("Failed to compile the actions in the time lines.");
        return false;
    }
    g_ReleaseConsole.Output("Object_Prepare() \n");
    if (!Object_Prepare()) {
        ShowMessageBox("Failed to compile the actions in the objects.");
        return false;
    }
    g_ReleaseConsole.Output("Room_Prepare() \n");
    Room_Prepare();
    GraphicsService_Get().prepareGame();
    if (!Game_RunPrepareSteps()) return false;
    // The prepared game's render state: the first room takes it from here.
    GraphicsService_Get().pushRenderState();
    g_ReleaseConsole.Output("Finished PrepareGame() \n");
    return true;
}

void Run_FreeGameState()
{
    Async_FreeAll();
    Run_FreePersistentCarry();
    // Shut-down frees what is left silently: the game-end path has sent its events.
    RoomTransition_Disconnect();
    // Layer effects let go of the rooms' layers and their own objects while both still exist.
    LayerEffectService_Get().clear();
    Room_FreeAll();
    CCameraManager::FreeAll();
    DepthChange_Clear();
    Layers_FreePools();
    g_CurrentRoomIndex = -1;
    g_RoomStarted = false;
    RoomCommands_Reset();
    Instance_Reset();
    Code_FreeUnits(); // the rooms' creation code units
    ObjectLists_Free();
    FlexPanel_FreeAll(); // their data structs leave the object container before the collector goes
}
