// Rooms: the CRoom record with its eight views, its instance definitions,
// its two instance lists, its layers with the three id maps, and the two id
// lists the layer system keeps; construction, reset, copying and freeing
// (room.cpp), the instances it holds (room_instances.cpp) and its saved-game
// form (room_save.cpp). The room list, the live rooms and the current room
// are room_list.h.
//
// Invariants:
// - A template (the room list's entry) is never played: a live room is made
//   from it (CRoom::CopyFrom) and only live rooms hold instances.
// - An instance is on exactly one of a room's two lists from its creation
//   until it is removed; the deactivated list holds the instances with the
//   deactivated-list mark (0x80000) once CRoom::UpdateActiveLists has run.
// - The layer list is in ascending depth; each layer's elements stand in
//   three runs: active instances, other elements, deactivated instances.
// - Main thread only.
#pragma once

#include <cstdint>

#include "core/managed_vector.h"
#include "world/instance.h"
#include "world/layer.h"

struct RefString;
class IBuffer;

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
// Not visible, view and port (0, 0, 640, 480), angle 0, borders 32, speeds
// -1, object -1, camera -1; the surface stays.
void RoomView_Reset(CRoomView& view);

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

class CRoom
{
  public:
    HV_MEMORY_MANAGED;
    CRoom();  // the defaults: 640 x 480, speed 30, colour 0xC0C0C0, views reset
    ~CRoom(); // frees what the room owns, its instances silently (no events)
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // ---- the record (room.cpp) ----
    // The defaults again; the instances of both lists are destroyed, the
    // creation order, the layers and the sequence-element list emptied, the
    // collision trees rebuilt. The creation code and name stay.
    void Clear();
    // Copies a room (Clear first when asked; nothing more without a source):
    // fields, views with cloned cameras, layers, definitions; with
    // createInstances each definition with an object becomes an instance (no
    // events yet) on the active list and in the creation order, unless its id
    // is carried in from the previous room; then the source's own instances
    // are copied into the same lists. The name is not copied.
    static void CopyFrom(CRoom* destination, const CRoom* source, bool clearFirst, bool createInstances);
    // The synthetic record of a room made by room_add (speed 30, no instances).
    void MakeEmptyRecord();
    // Appends a definition (no creation code) and answers its new instance id.
    int32_t AddInstanceDefinition(float x, float y, int32_t objectIndex);
    void ClearInstanceDefinitions();
    // Clean Up (12, 0) to every instance neither marked, deactivated nor
    // persistent (then to the deactivated ones neither marked nor
    // persistent), the carried instances leave alive, then everything goes.
    void Free();
    // The creation order is done with.
    void FreeCreationOrder();

    // ---- instances (room_instances.cpp) ----
    // New instances with the next id, on the active list and in the id table,
    // put on a layer; their creation has not begun (no events).
    CInstance* CreateInstanceAtDepth(float x, float y, float depth, int32_t objectIndex);
    CInstance* CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex);
    CInstance* CreateInstance(float x, float y, int32_t objectIndex);
    // The same under a given id (the counter moves past it); null when the id
    // is not an instance id or is in use.
    CInstance* CreateInstanceWithId(float x, float y, int32_t id, int32_t objectIndex);
    // Registers an instance instance_copy made.
    void AddCopiedInstance(CInstance* inst);
    void RemoveInstance(CInstance* inst, bool dropFromCollector, bool dropFromLayer, bool checkMembership);
    // Out of this room, alive for another (its object link kept).
    void DetachInstance(CInstance* inst, bool dropFromLayer);
    // Out of both lists; nothing else.
    void UnlinkInstance(CInstance* inst);
    void ClearActiveInstances();
    void ClearDeactivatedInstances();
    void RemoveManagedInstances();
    // The dead-instance sweep; above 250 deletions the collision trees are
    // dropped first and rebuilt once after.
    void RemoveDeadInstances(bool afterRollbackFrame);
    // Moves instances between the lists by their deactivated flag.
    void UpdateActiveLists();
    void AddEffectLayer(int32_t layerId);
    void RemoveEffectLayer(int32_t layerId);
    void ClearEffectLayers();
    void AddSequenceElement(int32_t elementId);
    void RemoveSequenceElement(int32_t elementId);
    // Layer scrolling and animated elements, once per frame.
    void UpdateLayerAnimation();

    // ---- saved games (room_save.cpp) ----
    void Save(IBuffer* buffer);
    // Reads a record into this newly made room; false when it is cut short
    // or impossible (what was read so far stays).
    bool Load(IBuffer* buffer, bool isCurrentRoom);

    // ---- fields ----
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
    char* creationCodeText = nullptr; // owned; null: empty
    int32_t creationCode = -1;        // code-table position, shared by the copies of a template
    bool hasPhysicsWorld = false;
    int32_t gravityX = 0, gravityY = 0;
    float pixelToMetre = 0.1f;
    CInstanceList active;
    CInstanceList deactivated;
    int32_t* creationOrder = nullptr; // instance ids made by CopyFrom, in creation order
    int32_t creationOrderCount = 0;
    bool hasRecord = false; // read from the data file, or given a synthetic record
    int32_t recordSpeed = 0;
    RoomInstanceDefinition* definitions = nullptr; // owned
    int32_t definitionCount = 0;
    char* name = nullptr; // owned
    bool madeAtRunTime = false;
    IntrusiveList<CLayer> layers;
    RoomIdMap<CLayer> layerMap{8};
    RoomIdMap<CLayerElement> elementMap{8};
    RoomIdMap<CInstanceElement> instanceElementMap{8};
    CLayerElement* lastFoundElement = nullptr;
    ManagedVector<int32_t> sequenceElements;
    ManagedVector<int32_t> effectLayers;
};

// Destroy (1, 0) and Clean Up (12, 0) once, then marked for deletion.
void Instance_PerformDestroy(CInstance* inst);
// The object's ancestors keep their instances in the collision trees: so does
// the object (it takes flag 0x20).
void ObjectInfo_InheritTracking(ObjectInfo* object);
// The frame count of a sprite (0 when it does not exist).
int32_t Sprite_GetFrameCount(int32_t sprite);
