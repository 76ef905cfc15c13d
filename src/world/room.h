// Rooms: the room list (one template per room index, read from the data file,
// with its name), the room order, the live rooms made from the templates, the
// current room, each room's instance lists, creation order and layers, and
// the carry list of persistent instances between two rooms.
//
// Layers here are thin: an id, a name, a depth and a kind; an instance is on a
// layer when it has flag 0x400 and the layer's id. Cameras, particles,
// physics bodies and effects of rooms do not exist yet.
//
// Invariants:
// - A template is never played: a live room is made from it (CRoom::CopyFrom)
//   and is the only kind of room that holds instances.
// - The active instance list of the runtime (Instance_ActiveList) is the
//   current room's active list; with no current room it is the default list.
// - Deactivated instances stay on the active list with their flags (0x2,
//   0x80000), as the instance module keeps them; the deactivated list is
//   walked wherever a room walks its instances, for rooms that fill it.
// - Main thread only.
#pragma once

#include <cstdint>

#include "world/instance.h"

struct RefString;
class CRoom;

constexpr int32_t ROOM_VIEW_COUNT = 8;

// A room's view record.
struct CRoomView {
    bool visible;
    float x, y, width, height;
    int32_t portX, portY, portWidth, portHeight;
    float angle;
    int32_t hborder, vborder, hspeed, vspeed, object;
    int32_t surfaceId, cameraId;
};
using RoomView = CRoomView;

// One instance a room places when it is built (the data file's 48-byte record).
struct RoomInstanceDefinition {
    int32_t x, y;
    int32_t objectIndex; // negative: no instance
    int32_t id;
    int32_t creationCode; // code-table position (Code_GetByIndex), -1 none
    float scaleX, scaleY, imageSpeed;
    int32_t imageIndex;
    uint32_t colour; // low 24 bits blend colour, top byte alpha
    float angle;
    int32_t preCreationCode; // like creationCode
};

// Layer kinds: ordinary, name holding "gui_layer", name holding "gui_gui_layer".
constexpr int32_t LAYER_KIND_ORDINARY = 1;
constexpr int32_t LAYER_KIND_GUI = 2;
constexpr int32_t LAYER_KIND_GUI_GUI = 4;
// Instance flags set from the kind of the layer that holds the instance.
constexpr uint32_t INSTANCE_FLAG_GUI_LAYER = 0x2000000;
constexpr uint32_t INSTANCE_FLAG_GUI_GUI_LAYER = 0x4000000;

struct CLayer {
    int32_t id;
    int32_t depth;
    char* name;   // owned; null for a managed layer made for a depth
    bool managed; // made by the runtime for a depth
    int32_t kind;
    int32_t* instanceIds; // owned: the instances this layer shows when its room is built
    int32_t instanceIdCount;
    CLayer* next; // in depth order, highest depth first
};

class CRoom
{
  public:
    HV_MEMORY_MANAGED;
    CRoom();  // the defaults: 640 x 480, speed 30, colour 0xC0C0C0, views reset
    ~CRoom(); // frees what the room owns, its instances silently (no events)
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Copies a room; with createInstances each definition with an object
    // becomes an instance (not created yet: no events) on this room's active
    // list and its creation-order list. Definitions whose id is carried in
    // from the previous room make none. The name is not copied.
    static void CopyFrom(CRoom* destination, const CRoom* source, bool clearFirst, bool createInstances);
    // Clean Up (12, 0) to every instance that is neither marked, deactivated
    // nor persistent (then to the deactivated ones not marked or persistent),
    // carried instances leave the room, then every instance and layer is freed.
    void Free();
    // Frees the room's instances marked for deletion (both lists).
    void RemoveDeadInstances(bool roomEnd);
    // Forgets the instances, the creation order and the layers (instances are freed without events).
    void Clear();
    // The creation order is done with.
    void FreeCreationOrder();

    RefString* caption = nullptr; // null: empty
    int32_t speed = 30;
    int32_t width = 640, height = 480;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    bool viewsEnabled = false;
    bool clearViewportBackground = false;
    bool clearDisplayBuffer = false;
    CRoomView views[ROOM_VIEW_COUNT];
    int32_t creationCode = -1; // code-table position, shared by the copies of a template
    bool hasPhysicsWorld = false;
    int32_t gravityX = 0, gravityY = 0;
    float pixelToMetre = 0.1f;
    CInstanceList active;
    CInstanceList deactivated;
    int32_t* creationOrder = nullptr; // instance ids made by CopyFrom, in creation order
    int32_t creationOrderCount = 0;
    RoomInstanceDefinition* definitions = nullptr; // owned
    int32_t definitionCount = 0;
    char* name = nullptr; // owned
    CLayer* layers = nullptr;
    int32_t layerCount = 0;
};

// ---- layers ----------------------------------------------------------------------------------

struct CLayerManager {
    // A new layer (kind from its name; a null name makes a managed layer),
    // with the next free layer id or the given one (from the data file).
    static CLayer* AddLayer(CRoom* room, int32_t depth, const char* name, int32_t id = -1);
    // The layer will hold the instance with this id when its room is built.
    static void AddInstanceElement(CLayer* layer, int32_t instanceId);
    // The id of the layer that holds the instance with this id, -1 when none.
    static int32_t GetInstanceLayerID(CRoom* room, int32_t instanceId);
    static CLayer* GetLayerFromID(CRoom* room, int32_t id);
    // Compared without case; null names never match.
    static CLayer* GetLayerFromName(CRoom* room, const char* name);
    // Flag 0x400 and layer_id; 0x2000000 clear only for an ordinary layer;
    // 0x4000000 set only for a gui_gui layer; the layer's depth as depth.
    static void AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* inst);
    // Takes the instance off its layer (its layer id is kept as a hint).
    static void RemoveInstance(CRoom* room, CInstance* inst);
    // Every instance of the id table on no layer goes to the layer of its
    // layer id, else to the managed layer at its depth (made when missing).
    static void FinishRoomLayers(CRoom* room);
    // Every instance of the room loses its layer.
    static void DetachAll(CRoom* room);
    // Frees every layer of the room.
    static void ClearRoomLayers(CRoom* room);
};

// ---- the room list ----------------------------------------------------------------------------

// Empties the template list and the names (the order is left alone).
void Room_Init();
// Makes the list `count` slots long (templates past it are deleted).
void Room_ResizeList(int32_t count);
// Stores a template (owned; may be null) and a copy of its name at an index of the list.
void Room_SetTemplate(int32_t index, CRoom* room, const char* name);
// The template, or null for an index outside the list or an empty slot.
CRoom* Room_Data(int32_t index);
bool Room_Exists(int32_t index);
int32_t Room_Count();
// The name, "<undefined>" when the room does not exist.
const char* Room_Name(int32_t index);
// The first existing room whose name is exactly `name`, or -1.
int32_t Room_Find(const char* name);
// The room order (replaced by a copy).
void Room_SetOrder(const int32_t* order, int32_t count);
int32_t Room_OrderCount();
// First and last entry of the order (-1 when it is empty).
int32_t Room_First();
int32_t Room_Last();
// The room after / before a room in the order (-1 when none); the scan for
// Next runs from the end, the one for Previous from the start.
int32_t Room_Next(int32_t room);
int32_t Room_Previous(int32_t room);
// The last instance id given out (from the game header): new ids follow it.
void Room_SetLastInstanceId(int32_t id);

// ---- live rooms and the current room ----------------------------------------------------------

// The live room of an index (null when none), and its replacement (the old one is not freed).
CRoom* Room_Live(int32_t index);
void Room_SetLive(int32_t index, CRoom* room);
// Grows the live-room list to at least `count` slots.
void Room_ReserveLive(int32_t count);
int32_t Room_LiveCount();
// Frees every live room (CRoom::Free, then deleted) and empties the list.
void Room_FreeLive();
// Frees the live rooms, the templates, the names and the order.
void Room_FreeAll();
// The current room (null between rooms); setting it makes its active list the runtime's.
CRoom* Run_CurrentRoom();
void Room_SetCurrent(CRoom* room);

// ---- the persistent carry list -------------------------------------------------------------------

// The instances carried from the room that ended into the next one, with a
// copy of each one's layer name (null when none); a slot may be emptied.
struct RoomCarryList {
    CInstance** instances = nullptr;
    char** layerNames = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
RoomCarryList& Room_Carry();
// Capacity 10, count 0 (names still held are freed).
void Room_CarryReset();
void Room_CarryAppend(CInstance* inst, const char* layerName);
// Frees both arrays and the names (the instances are not touched).
void Room_CarryFree();

// ---- seams to the runner ---------------------------------------------------------------------------

// Performs an event on one instance (self = other); installed by the runner.
// Without it rooms send no events.
extern void (*g_RoomEventHook)(CInstance* inst, int32_t type, int32_t subtype);
// The room change a script asks for (the `room` setter); installed by the
// runner's command layer. Without it the request is stored as it is.
extern void (*g_RoomGotoHook)(int32_t room, int32_t transitionKind);
void Room_RequestChange(int32_t room, int32_t transitionKind);
// The pending room request (g_NewRoomRequest).
int32_t Room_PendingChange();

// ---- views, layers and rooms as the builtin variables see them -----------------------------------

// Refreshes the views' cameras after a view write (no cameras yet: counted).
void Room_RefreshViewCameras();
int32_t Room_CameraRefreshCount();
// The view being drawn (-1... 7).
extern int32_t g_ViewCurrent;
// The live instance count of the room (-1 without a room) and instance i.
int32_t Room_InstanceCount();
CInstance* Room_InstanceAt(int32_t i);
// Whether a layer id names a layer of the current room (or one defined by a test).
bool Layer_Exists(int32_t layerId);
// Moving an instance between layers by id: off its layer (layer id -1) / onto
// the layer (the current room's layer rules when it has that layer).
void CLayerManager_RemoveInstance(CInstance* inst);
void CLayerManager_AddInstanceToLayer(int32_t layerId, CInstance* inst);

// Tests: a current room of the given size that takes over the default
// instance list (views zeroed, camera ids 0) / leaving it hands the list back.
CRoom* Room_StandInEnter(int32_t width, int32_t height);
void Room_StandInLeave();
// The room order becomes (first, last); known layer ids; everything back to empty.
void Room_StandInSetOrder(int32_t first, int32_t last);
void Layer_StandInDefine(int32_t layerId);
void Room_StandInReset();
