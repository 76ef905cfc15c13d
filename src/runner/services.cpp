/*
 * Supplies the table of function pointers the runner calls through, filled so that a frame can run
 * before another area has registered. Defaults() builds a complete table: most entries do nothing
 * or give a fixed answer, while a few do real work, such as opening a window, moving the view
 * cameras and running the collision pass. The one shared state is g_RunnerServices, which areas
 * overwrite field by field and RunnerServices_Reset puts back as a whole.
 */
#include "runner/services.h"
#include "runner/collision_pass.h"

#include "builtins/platform_builtins.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "world/background.h"
#include "world/camera.h"
#include "world/collision_tree.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/view_ports.h"

namespace {

// ---- defaults: the least the frame needs until the owning area registers ----

bool CreateWindowDefault(int32_t width, int32_t height)
{
    WindowOptions options;
    options.openGL = false; // no renderer draws into it yet
    return Platform_Backend().CreateMainWindow(width, height, options);
}

bool InitGraphicsDefault()
{
    g_pStartupConsole->Output("GR_D3D_Init()\n");
    g_pStartupConsole->Output("Tileset_InitTextures()\n");
    Background_CreateTextures();
    g_pStartupConsole->Output("Sprite_InitTextures()\n");
    return true;
}

// Deactivation in favour of another program's window (no window of ours
// named in lParam) registers the pause event.
void NotePauseRequest(const PlatformMessage& message)
{
    // The low word of wParam is the activation state, 0 for a deactivation. The high word tells
    // whether the window is minimised and must be masked off: 0x00010000 still counts as a
    // deactivation.
    if (message.message == WM_ACTIVATE && (message.wParam & 0xFFFF) == 0 && message.lParam == 0)
        Platform_RequestPauseEvent();
}

void Nothing() {}
// Without a renderer the frame still moves the view cameras after their
// targets and publishes where each visible view stands (the pointer mapping
// reads it): the camera's rectangle and angle, the view's port.
void FollowViewsDefault()
{
    CRoom* room = Run_CurrentRoom();
    // Comes before the loop so that the entries published below carry this frame's camera
    // positions.
    CCameraManager::UpdateViewCameras(room);
    for (int32_t v = 0; v < ROOM_VIEW_COUNT; ++v) {
        const CRoomView* view = room ? &room->views[v] : nullptr;
        // A slot that shows nothing is cleared, not skipped; otherwise the entry published in an
        // earlier frame would stay and the pointer would still be mapped through it. The null test
        // comes first because view is null whenever there is no room.
        if (!view || !room->viewsEnabled || !view->visible) {
            ViewPorts_Clear(v);
            continue;
        }
        ViewPortEntry e;
        // The lookup may give null; the view's own rectangle and angle then stand in for the
        // camera's.
        const CCamera* camera = CCameraManager::GetCamera(view->cameraId);
        e.viewX = camera ? camera->viewX : view->x;
        e.viewY = camera ? camera->viewY : view->y;
        e.viewWidth = camera ? camera->viewWidth : view->width;
        e.viewHeight = camera ? camera->viewHeight : view->height;
        e.angle = camera ? camera->angle : view->angle;
        e.portX = static_cast<float>(view->portX);
        e.portY = static_cast<float>(view->portY);
        e.portWidth = static_cast<float>(view->portWidth);
        e.portHeight = static_cast<float>(view->portHeight);
        e.surfaceId = view->surfaceId;
        // Publishes -1 when the lookup found no camera, so a reader never gets an id that had no
        // camera behind it.
        e.cameraId = camera ? view->cameraId : -1;
        ViewPorts_Publish(v, e);
    }
}
void NothingBool(bool) {}
void NothingInt(int32_t) {}
void NothingInstance(CInstance*) {}
void NothingRoom(CRoom*) {}
bool Yes() { return true; }
bool No() { return false; }
int32_t Zero() { return 0; }
// A literal lives as long as the program, so callers may keep the pointer.
const char* Empty() { return ""; }

RunnerServices Defaults()
{
    // Value-initialised: a field added to the struct without a line below stays null, and calling
    // it would crash.
    RunnerServices s{};
    s.createWindow = &CreateWindowDefault;
    s.applyPendingWindowSize = &Nothing;
    s.setPendingWindowSize = [](int32_t, int32_t) {};
    s.windowIsActive = &Yes;
    s.handleWindowMessage = &NotePauseRequest;
    s.handleThreadMessage = &NotePauseRequest;
    s.ioInit = &Nothing;
    s.ioUpdate = &Nothing;
    s.ioFinish = &Nothing;
    s.ioClearVirtualKeys = &Nothing;
    s.drawVirtualKeys = &Nothing;
    s.keyboardEvents = &Nothing;
    s.mouseEvents = &Nothing;
    s.joystickEvents = &Nothing;
    s.gamepadAnnounce = &Nothing;
    s.pauseEventTick = &Platform_UpdatePauseEvent;

    s.initGraphics = &InitGraphicsDefault;
    s.freeGraphics = &Nothing;
    s.beginFrame = &Nothing;
    s.endFrame = &NothingBool;
    s.resetDisplay = &Nothing;
    s.applyRenderStates = &Nothing;
    s.resetRenderStates = &Nothing;
    s.textureLoadUpdate = &Nothing;
    // Must answer true: false means damaged texture chunks.
    s.textureChunksLoad = [](const uint8_t*, uint32_t) { return true; };
    s.shadersLoad = [] {};
    s.renderFrame = &FollowViewsDefault;
    s.sizeAppSurfaceToRoom = &NothingRoom;
    s.splashAvailable = &No;
    s.splashDraw = &NothingInt;
    s.videoTick = &Nothing;
    s.spineErrorCount = &Zero;
    s.spineLastError = &Empty;
    s.deliverSpriteMessages = &Nothing;

    s.layerEffectsStepHook = &Nothing;
    s.broadcastEffectEvent = [](CRoom*, const char*) {};
    s.sequencePerformEventAll = [](int32_t, int32_t) {};
    s.sequenceUpdateAll = &Nothing;
    s.particleCreateTextures = &Nothing;
    s.particleUpdateAll = &Nothing;
    s.particleDestroyPending = &Nothing;
    s.particleClearRoom = &Nothing;
    s.particlePrepareRoom = &Nothing;
    s.particleEffectsClear = &Nothing;

    s.physicsWorldStep = [](int32_t, bool) {};
    s.freePhysicsBody = &NothingInstance;
    s.rebuildPhysicsBody = [](CInstance*, CRoom*) {};
    s.collisionEventPass = &Collision_EventPass;
    // The trees are the world's (below the runner): served directly.
    s.collisionRebuildTrees = &Collision_RebuildTrees;
    s.collisionReset = &Collision_Reset;

    s.audioIsAvailable = &No;
    s.audioTick = &Nothing;
    s.audioSubTick = &Nothing;
    s.audioStopAll = &Nothing;

    s.socketTick = &Nothing;
    s.httpTick = &Nothing;
    // False would fail the whole load, so a game with extensions still loads without their area.
    s.extensionLoadChunk = [](const uint8_t*, uint32_t, uint32_t, uint32_t) { return true; };
    s.extensionInitialize = &Yes;
    s.extensionFinalise = &Yes;
    s.applyQueuedLoad = &Nothing;
    s.freeFiles = &Nothing;
    s.debugNetworkTick = &Nothing;
    s.debugAddMessage = [](int32_t, const char*) {};
    return s;
}

} // namespace

// Filled during static initialisation, whose order across source files is unspecified. Areas
// therefore assign their fields at start-up, not from static initialisers of their own, which this
// assignment could overwrite.
RunnerServices g_RunnerServices = Defaults();

// Drops the installed routines of all areas at once; each has to register again afterwards.
void RunnerServices_Reset() { g_RunnerServices = Defaults(); }
