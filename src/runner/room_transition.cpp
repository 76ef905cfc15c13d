#include "runner/room_transition.h"

#include "world/collision_tree.h"

#include <cstdio>

#include "core/code_unit.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/hash_map.h"
#include "core/interpreter.h"
#include "core/memory.h"
#include "core/object.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/support.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/event_lists.h"
#include "runner/frame_step.h"
#include "runner/frame_tick.h"
#include "runner/game_header.h"
#include "runner/program_entry.h"
#include "runner/room_commands.h"
#include "runner/profiler.h"
#include "runner/time_source.h"
#include "world/camera.h"
#include "world/instance.h"
#include "world/layer_placement.h"
#include "world/layer_realise.h"
#include "world/room.h"
#include "world/room_list.h"
#include "core/debugger_service.h"
#include "core/extension_service.h"
#include "core/graphics_service.h"
#include "builtins/window_service.h"
#include "builtins/audio_service.h"
#include "core/input_service.h"
#include "world/layer_effect_service.h"
#include "world/particle_service.h"
#include "world/physics_service.h"

bool g_RoomStarted = false;

namespace
{

constexpr uint32_t kCollisionTreeFlag = INSTANCE_FLAG_IN_COLLISION_TREE;
constexpr uint32_t kLayerFlags = INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_GUI_LAYER | INSTANCE_FLAG_GUI_GUI_LAYER;

// Whether the rooms are connected: from game preparation until the game
// state is freed, which frees what is left silently.
bool s_roomsConnected = false;

void FlushAndSweep(CRoom* room, bool roomEnd)
{
    Run_FlushDeferred();
    if (room) room->RemoveDeadInstances(roomEnd);
}

// Runs a unit of the code table with self = other = inst (nothing for none).
void RunCode(CInstance* inst, int32_t position)
{
    if (CCode* unit = Code_GetByIndex(position)) Code_ExecuteForEffect(inst, inst, unit);
}

// The room's creation code with a fresh struct as self and other, outside any event.
void RunRoomCreationCode(const CRoom* room)
{
    CCode* unit = Code_GetByIndex(room->creationCode);
    if (!unit) return;
    VVObjectBase* self = VVObjectBase::Allocate(0, RV_UNSET, OBJKIND_STRUCT, false);
    GCRootScope root(self);
    struct Restore {
        int32_t type = g_CurrentEventType, subtype = g_CurrentEventSubtype, object = g_CurrentObjectIndex;
        ~Restore()
        {
            g_CurrentEventType = type;
            g_CurrentEventSubtype = subtype;
            g_CurrentObjectIndex = object;
        }
    } restore;
    g_CurrentEventType = EVENT_TYPE_NONE;
    g_CurrentEventSubtype = EVENT_TYPE_ROOM_CREATION;
    g_CurrentObjectIndex = -1;
    auto* asInstance = reinterpret_cast<CInstance*>(self);
    Code_ExecuteForEffect(asInstance, asInstance, unit);
}

// The index of a live room, -1 when it is not in the list.
int32_t LiveIndexOf(const CRoom* room)
{
    for (int32_t i = 0; i < Room_LiveCount(); ++i)
        if (Room_Live(i) == room) return i;
    return -1;
}

// The room's instances by id, as a walk of the active list and then the
// deactivated list from their heads would first meet them. Made once per room
// start: looking each carried instance up by walking the lists would cost the
// room's size per instance.
class RoomIdIndex {
public:
    explicit RoomIdIndex(CRoom* room) : m_ids(64)
    {
        for (CInstanceList* list : {&room->active, &room->deactivated})
            for (CInstance* i = list->head; i; i = i->room_list_next)
                if (!m_ids.Contains(i->id)) m_ids.Insert(i->id, i);
    }
    CInstance* Find(int32_t id) const
    {
        CInstance* const* found = m_ids.Find(id);
        return found ? *found : nullptr;
    }
    // An instance pushed on the front of the active list is the first met.
    void PushedFront(CInstance* inst) { m_ids.Insert(inst->id, inst); }

private:
    IntHashMap<CInstance*> m_ids;
};

// A carried instance enters the room that starts.
void InsertCarried(CRoom* room, RoomIdIndex& ids, CInstance* inst, const char* layerName)
{
    CLayer* target = nullptr;
    if (layerName) {
        target = CLayerManager::GetLayerFromName(room, layerName);
        if (!target) target = CLayerManager::AddLayer(room, Saturate_Int32(inst->depth), layerName);
    }
    if (CInstance* own = ids.Find(inst->id); own && own != inst) {
        // A persistent room kept its own copy: it takes the carried state.
        own->depth = inst->depth;
        CLayerManager::RemoveInstance(room, own);
        own->Copy(inst, true);
        PhysicsService_Get().rebuildBody(own, room);
        own->instanceFlags &= ~kLayerFlags;
        own->instanceFlags |= INSTANCE_FLAG_CARRIED;
        if (target) CLayerManager::AddInstanceToLayer(room, target, own);
        own->instanceFlags &= ~kCollisionTreeFlag;
        // The carried one is done with; the copy answers to the id.
        Instance_Free(inst);
        Instance_AddToIdTable(own);
        return;
    }
    if (inst->object) ObjectInfo_AddInstance(inst->object, inst);
    inst->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    inst->MarkMoved();
    PhysicsService_Get().rebuildBody(inst, room);
    InstanceList_PushFront(&room->active, inst);
    ids.PushedFront(inst);
    Instance_AddToIdTable(inst);
    inst->instanceFlags &= ~kLayerFlags;
    if (target) CLayerManager::AddInstanceToLayer(room, target, inst);
    inst->instanceFlags &= ~kCollisionTreeFlag;
    inst->instanceFlags |= INSTANCE_FLAG_CARRIED;
    ObjectInfo_InheritTracking(inst->object);
}

} // namespace

void RoomTransition_Install()
{
    s_roomsConnected = true;
}

void RoomTransition_Disconnect()
{
    s_roomsConnected = false;
}

void RoomTransition_RoomEvent(CInstance* inst, int32_t type, int32_t subtype)
{
    if (s_roomsConnected) PerformEvent(inst, inst, inst->objectIndex, type, subtype);
}

void RoomTransition_GotoRoom(int32_t room, int32_t transitionKind)
{
    if (s_roomsConnected) Command_GotoRoom(room, transitionKind);
    else g_NewRoomRequest = room;
}

// ---- the run ---------------------------------------------------------------------------------------

void Run_Start()
{
    if (!g_Running) {
        g_Running = true;
        g_GameRunning = true; // finalisers ("@@Dispose@@") run from here until the game ends
        Run_FirstRoom();
    }
    g_FrameTiming.debuggerPause = false;
    Run_ResetFpsWindow();
    Platform_ProcessMessages();
    g_ReleaseConsole.Output("**********************************.\n");
    g_ReleaseConsole.Output("Entering main loop.\n");
    g_ReleaseConsole.Output("**********************************.\n");
    Run_ResetStepClock();
    // A data file whose header asks for quiet operation runs without the profiler.
    if (g_GameHeader.debug != 0) return;
    const CommandLineSettings& c = g_CommandLine;
    Profiler::Start(c.profileDumpSet ? c.profileDumpFile.c_str() : nullptr, c.profileDumpSet ? c.profileDumpSeconds : 0);
}

bool Run_FirstRoom()
{
    RoomTransition_Install();
    LayerEffectService_Get().init();
    g_ReleaseConsole.Output("Done g_EffectsManager.Init()\n");
    // Play runs one level above the bottom of the stack: the state the game
    // was prepared with (or a restart left) is popped and pushed again.
    GraphicsService_Get().popRenderState();
    GraphicsService_Get().pushRenderState();
    g_ReleaseConsole.Output("Done RenderStateManager\n");
    ObjectLists_Build(); // the passes walk these lists from the first room on
    g_ReleaseConsole.Output("Done ObjectLists\n");
    if (!ExtensionService_Get().initialize()) return false;
    g_ReleaseConsole.Output("Done Extension_Initialize\n");
    Room_ReserveLive(Room_Count());

    RoomCarryList& carry = Room_Carry();
    if (carry.count > 0) {
        // A restart: the instances carried out of the old game go.
        g_ReleaseConsole.Output("Doing Persistent Instances\n");
        for (int32_t i = 0; i < carry.count; ++i) {
            if (carry.instances[i]) Instance_Free(carry.instances[i]);
            carry.instances[i] = nullptr;
        }
        g_ReleaseConsole.Output("Done Persistent Instances\n");
    }
    Room_CarryFree();

    int32_t request = g_NewRoomRequest;
    if (request == -1 || request == -200) request = Room_First();
    // A game without rooms, or whose first room is missing, cannot start one.
    if (request == -100 || request == -400 || !Room_Exists(request)) {
        g_DebugConsole.Output("Game ended before loading first room\n");
        g_Running = false;
        g_GameRunning = false;
        return true;
    }
    g_ReleaseConsole.Output("About to startroom\n");
    Room_Start(request, true);
    if (g_NewRoomRequest >= 0) Room_Switch(g_NewRoomRequest);

    MemoryManager::ReportUsage(nullptr, nullptr, false);
    return true;
}

bool Run_EndOfFrame()
{
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_END_FRAME);
    const int32_t request = g_NewRoomRequest;
    if (request == -100 || request == -400) {
        g_Running = false;
        g_GameRunning = false;
        return true;
    }
    if (request == -200) {
        Run_GameEnd();
        // A restart the debugger asked for is applied: its breakpoints hold
        // again from the first room on.
        if (g_DebuggerRestartPending) {
            g_DebuggerRestartPending = false;
            VM_PatchBreakpoints();
        }
        InputService_Get().gamepadAnnounce();
        Run_FirstRoom();
    } else if (request >= 0) {
        Room_Switch(request);
    }
    return false;
}

void Room_Switch(int32_t index)
{
    // The debugger's event log hears of it unless the header asks for quiet operation.
    if (g_GameHeader.debug == 0) {
        char text[512];
        std::snprintf(text, sizeof text, "Room switch from %s to %s", Room_Name(g_CurrentRoomIndex), Room_Name(index));
        DebuggerService_Get().addMessage(2, text);
    }
    Room_End(false);
    Room_Start(index, false);
}

void Room_End(bool gameEnding)
{
    CRoom* room = Room_Current();
    if (!room) return;
    // Cameras of the views: kept with a persistent room, else freed.
    for (const CRoomView& view : room->views)
        if (CCamera* camera = CCameraManager::GetCamera(view.cameraId)) camera->kept = room->persistent;
    CCameraManager::RoomEnd();
    FlushAndSweep(room, true);

    // The events below run whatever is pending.
    const int32_t saved = g_NewRoomRequest;
    g_NewRoomRequest = -1;
    LayerEffectService_Get().broadcastEvent(room, "room_end");
    PerformEventAll(EVENT_OTHER, EVENT_OTHER_ROOM_END);
    FlushAndSweep(room, true);
    if (gameEnding) {
        PerformEventAll(EVENT_OTHER, EVENT_OTHER_GAME_END);
        for (CInstance* i = room->active.head; i;) {
            CInstance* next = i->room_list_next;
            if (i->instanceFlags & INSTANCE_FLAG_PERSISTENT) PerformEventSafe(i, i, EVENT_CLEANUP, 0);
            i = next;
        }
        FlushAndSweep(room, true);
    }
    g_NewRoomRequest = saved;
    ParticleService_Get().clearRoom();
    InputService_Get().clearVirtualKeys();
    Instance_FlushActivationChanges();

    // Persistent live instances travel on with their layer's name.
    Room_CarryReset();
    for (CInstance* i = room->active.head; i; i = i->room_list_next) {
        PhysicsService_Get().freeBody(i);
        if (!(i->instanceFlags & INSTANCE_FLAG_PERSISTENT) || (i->instanceFlags & INSTANCE_FLAGS_GONE)) continue;
        const CLayer* layer = (i->instanceFlags & INSTANCE_FLAG_ON_LAYER)
                                  ? CLayerManager::GetLayerFromID(room, i->layer_id)
                                  : nullptr;
        Room_CarryAppend(i, (layer && !layer->dynamic) ? layer->name : nullptr);
    }
    const RoomCarryList& carry = Room_Carry();
    if (room->persistent) {
        // So that the room does not keep them twice.
        for (int32_t n = 0; n < carry.count; ++n) {
            CLayerManager::RemoveInstance(room, carry.instances[n]);
            InstanceList_Remove(carry.instances[n]);
        }
    }
    FlushAndSweep(room, true);
    // Before a sleeping room's instances leave the id table, so they lose their layers.
    CLayerManager::UnrealiseRoom(room);

    if (room->persistent) {
        // The room sleeps: its instances leave the object lists and the id table until it is entered again.
        constexpr uint32_t kStay = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED |
                                   INSTANCE_FLAG_PERSISTENT | INSTANCE_FLAG_ROLLBACK_DESTROY;
        for (CInstance* i = room->active.head; i; i = i->room_list_next) {
            if (i->instanceFlags & kStay) continue;
            ObjectInfo_RemoveInstance(i);
            Instance_RemoveFromIdTable(i);
        }
        Collision_Reset();
    } else {
        const int32_t index = LiveIndexOf(room);
        if (index >= 0) Room_SetLive(index, nullptr);
        room->Free();
        delete room;
        Room_SetCurrent(nullptr);
    }
    Instance_FlushActivationChanges();
}

void Room_Start(int32_t index, bool first)
{
    g_NewRoomRequest = -1;
    if (first) InputService_Get().clear();
    ParticleService_Get().effectsClear();
    Room_ReserveLive(index + 1);
    g_CurrentRoomIndex = index;
    CRoom* room = Room_Live(index);
    const bool fresh = room == nullptr;
    if (!fresh) {
        // A persistent room entered again: its sleeping instances come back.
        Room_SetCurrent(room);
        for (CInstance* i = room->active.head; i; i = i->room_list_next) {
            if (i->registered) continue;
            if (i->object) ObjectInfo_AddInstance(i->object, i);
            PhysicsService_Get().rebuildBody(i, room);
            Instance_AddToIdTable(i);
            i->instanceFlags &= ~kCollisionTreeFlag;
            i->ComputeBoundingBox(true);
        }
        for (CInstance* i = room->deactivated.head; i; i = i->room_list_next) {
            PhysicsService_Get().rebuildBody(i, room);
            i->instanceFlags &= ~kCollisionTreeFlag;
        }
    } else {
        room = new CRoom();
        Room_SetLive(index, room);
        Room_SetCurrent(room);
        CRoom::CopyFrom(room, Room_Data(index), false, true);
    }
    Collision_RebuildTrees(true);
    CCameraManager::RoomStart();
    ParticleService_Get().prepareRoom();
    GraphicsService_Get().sizeAppSurfaceToRoom(room);

    RoomCarryList& carry = Room_Carry();
    if (carry.count > 0) {
        RoomIdIndex ids(room);
        for (int32_t n = 0; n < carry.count; ++n) {
            CInstance* inst = carry.instances[n];
            if (!inst) continue;
            carry.instances[n] = nullptr;
            InsertCarried(room, ids, inst, carry.layerNames[n]);
        }
    }
    Room_CarryFree();
    CLayerManager::RealiseRoom(room);

    if (fresh) {
        for (int32_t n = 0; n < room->creationOrderCount; ++n) {
            CInstance* inst = Instance_FindById(room->creationOrder[n]);
            if (!inst) continue;
            if (inst->instanceFlags & INSTANCE_FLAG_CARRIED) {
                inst->instanceFlags &= ~INSTANCE_FLAG_CARRIED;
                continue;
            }
            if (inst->instanceFlags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_ROLLBACK_DESTROY)) continue;
            PerformEvent(inst, inst, inst->objectIndex, EVENT_PRECREATE, 0);
            RunCode(inst, inst->pre_creation_code);
            inst->instanceFlags |= INSTANCE_FLAG_ACTIVE;
            PerformEvent(inst, inst, inst->objectIndex, EVENT_CREATE, 0);
            RunCode(inst, inst->creation_code);
        }
        room->FreeCreationOrder();
    }
    // Carried instances need no creation; the mark has served.
    for (CInstance* i = room->active.head; i; i = i->room_list_next)
        i->instanceFlags &= ~INSTANCE_FLAG_CARRIED;
    FlushAndSweep(room, false);

    if (first) {
        PerformEventAll(EVENT_OTHER, EVENT_OTHER_GAME_START);
        FlushAndSweep(room, false);
    }
    if (fresh) RunRoomCreationCode(room);
    PerformEventAll(EVENT_OTHER, EVENT_OTHER_ROOM_START);
    LayerEffectService_Get().broadcastEvent(room, "room_start");
    FlushAndSweep(room, false);
    g_RoomStarted = true;
}

void Run_GameEnd()
{
    try {
        Room_End(true);
        Room_FreeLive();
        Room_SetCurrent(nullptr);
        if (ExtensionService_Get().finalise()) {
            WindowService_Get().resetCursor();
            AudioService_Get().stopAll();
            GraphicsService_Get().resetRenderStates();
            Collision_Reset();
            LayerEffectService_Get().clear();
            // Pending call_later calls do not outlive the game.
            TimeSource_CancelCallLater();
            GC_Collect(4);
        }
    } catch (const VVHVLException& e) {
        VM_ReportUnhandledException(e);
    }
}

void Run_FreePersistentCarry()
{
    RoomCarryList& carry = Room_Carry();
    for (int32_t i = 0; i < carry.count; ++i) {
        if (carry.instances[i]) Instance_Free(carry.instances[i]);
        carry.instances[i] = nullptr;
    }
    Room_CarryFree();
}
