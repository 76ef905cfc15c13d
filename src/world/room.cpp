// The room record: construction, reset, copying, definitions and freeing; see the header.
#include "world/room.h"

#include "world/collision_tree.h"

#include <cstring>

#include "core/event_context.h"
#include "core/event_service.h"
#include "core/gc.h"
#include "core/hash_map.h"
#include "core/memory.h"
#include "core/value.h"
#include "world/camera.h"
#include "world/instance.h"
#include "world/layer_build.h"
#include "world/layer_placement.h"
#include "world/room_list.h"
#include "world/physics_service.h"

namespace
{

constexpr int32_t kCleanUpType = 12;

// The new copy is made before the old text is freed, so the text passed in may be the slot's own.
// The slot owns the result.
void ReplaceText(char*& slot, const char* text)
{
    char* copy = MemoryManager_Strdup(text);
    MEM_FREE(slot);
    slot = copy;
}

// The new reference is taken before the old one is dropped. If both are the same string, releasing
// first could free it while it is still needed. A null caption leaves the slot empty.
void ReplaceCaption(RefString*& slot, RefString* caption)
{
    if (caption) RefString_AddRef(caption);
    if (slot) RefString_Release(slot);
    slot = caption;
}

// An instance copied from another room's instance into a list of this one.
void CopyInstanceInto(const CInstance* source, CInstanceList* list, bool deactivatedList)
{
    auto* inst = new CInstance(source->x, source->y, source->id, source->objectIndex, false);
    inst->Copy(source, !deactivatedList);
    // Keeps the header's rule that instances on the deactivated list carry this mark, without
    // waiting for UpdateActiveLists to set it.
    if (deactivatedList) inst->instanceFlags |= INSTANCE_FLAG_KEPT_DEACTIVATED;
    // Not on any layer of this room yet.
    inst->instanceFlags &= ~(INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_GUI_LAYER | INSTANCE_FLAG_GUI_GUI_LAYER);
    GCObjectContainer_Keep(inst);
    InstanceList_Append(list, inst);
    Instance_AddToIdTable(inst);
}

} // namespace

void RoomView_Reset(CRoomView& v)
{
    // The assignment below overwrites the whole record, so the surface id is held aside and put
    // back as the last but one value.
    const int32_t surface = v.surfaceId;
    v = CRoomView{false, 0, 0, 640, 480, 0, 0, 640, 480, 0, 32, 32, -1, -1, -1, surface, -1};
}

// ---- construction and reset ------------------------------------------------------------------------

CRoom::CRoom()
{
    // The views have no default initialisers, and RoomView_Reset carries the old surface id over.
    // The id must therefore be set to -1 before Clear runs, or an indeterminate value would be
    // kept.
    for (CRoomView& v : views) {
        v = CRoomView{};
        v.surfaceId = -1;
        v.cameraId = -1;
    }
    Clear();
}

// Clear leaves the definitions and the name alone because a room outlives it; only here are they
// given up.
CRoom::~CRoom()
{
    Clear();
    MEM_FREE(definitions);
    MEM_FREE(name);
}

void CRoom::Clear()
{
    // Before the instances go: the world unlinks their bodies itself.
    PhysicsService_Get().freeWorld(this);
    if (caption) RefString_Release(caption);
    caption = nullptr;
    MEM_FREE(creationCodeText);
    creationCodeText = nullptr;
    width = 640;
    height = 480;
    speed = 30;
    colour = 0xC0C0C0;
    showColour = true;
    viewsEnabled = clearViewportBackground = clearDisplayBuffer = false;
    persistent = false;
    hasPhysicsWorld = false;
    for (CRoomView& v : views) RoomView_Reset(v);
    // Both lists are emptied while the layers still stand, because dropping an instance also takes
    // it off its layer through CLayerManager::RemoveInstance. Freeing the layers first would break
    // that step.
    ClearActiveInstances();
    ClearDeactivatedInstances();
    FreeCreationOrder();
    CLayerManager::ClearRoomLayers(this);
    sequenceElements.clear();
    // A query over all instances tracked the old contents; the new ones are
    // tracked again only when a query asks for them.
    g_InstanceTrackAll = false;
    Collision_RebuildTrees(true);
}

// The pointer and count are reset together, so a second call finds nothing to free and CopyFrom
// can append from index 0.
void CRoom::FreeCreationOrder()
{
    MEM_FREE(creationOrder);
    creationOrder = nullptr;
    creationOrderCount = 0;
}

void CRoom::MakeEmptyRecord()
{
    ClearInstanceDefinitions();
    hasRecord = true;
    recordSpeed = 30;
}

// ---- definitions --------------------------------------------------------------------------------------

int32_t CRoom::AddInstanceDefinition(float x, float y, int32_t objectIndex)
{
    // The id is taken before anything changes, so a failure returns -1 with the definitions as
    // they were.
    const int32_t id = Instance_TakeId();
    if (id < 0) return -1;
    // The array grows by one entry per call and may move, so pointers into it do not survive an
    // addition.
    auto* grown = static_cast<RoomInstanceDefinition*>(
        MEM_REALLOC(definitions, sizeof(RoomInstanceDefinition) * static_cast<size_t>(definitionCount + 1)));
    definitions = grown;
    // Positions are cut towards zero: 12.9 becomes 12 and -3.5 becomes -3. The colour 0xFFFFFFFF
    // stands for white blend at full alpha.
    RoomInstanceDefinition& d = definitions[definitionCount++];
    // Instances added at run time run no code (not another instance's).
    d = RoomInstanceDefinition{static_cast<int32_t>(x), static_cast<int32_t>(y), objectIndex, id, -1, 1, 1, 1,
                               0, 0xFFFFFFFF, 0, -1};
    hasRecord = true;
    return id;
}

void CRoom::ClearInstanceDefinitions()
{
    MEM_FREE(definitions);
    definitions = nullptr;
    definitionCount = 0;
}

// ---- copying -------------------------------------------------------------------------------------------

void CRoom::CopyFrom(CRoom* d, const CRoom* s, bool clearFirst, bool createInstances)
{
    if (!d) return;
    if (clearFirst) d->Clear();
    // With clearFirst set and no source, the destination ends up as a cleared room.
    if (!s) return;
    ReplaceCaption(d->caption, s->caption);
    ReplaceText(d->creationCodeText, s->creationCodeText);
    d->width = s->width;
    d->height = s->height;
    d->speed = s->speed;
    d->persistent = s->persistent;
    d->colour = s->colour;
    d->showColour = s->showColour;
    d->creationCode = s->creationCode;
    d->hasPhysicsWorld = s->hasPhysicsWorld;
    d->gravityX = s->gravityX;
    d->gravityY = s->gravityY;
    d->pixelToMetre = s->pixelToMetre;
    PhysicsService_Get().copyWorld(d, s);
    d->viewsEnabled = s->viewsEnabled;
    d->clearViewportBackground = s->clearViewportBackground;
    d->clearDisplayBuffer = s->clearDisplayBuffer;
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        const CRoomView& from = s->views[i];
        CRoomView& to = d->views[i];
        // The surface belongs to the destination's view, so it survives the copy of the record.
        // The camera is cloned instead, so that both rooms do not share one; a failed clone gives
        // -1.
        const int32_t surface = to.surfaceId;
        to = from;
        to.surfaceId = surface;
        CCamera* clone = CCameraManager::CloneCamera(from.cameraId);
        to.cameraId = clone ? clone->GetID() : -1;
    }
    // Layers must be in place before the instances are made, since each instance looks up its
    // layer in the destination by its id.
    CLayerManager::CopyLayers(d, s);

    // Definitions: a room made at run time keeps a private copy.
    d->hasRecord = s->hasRecord;
    d->recordSpeed = s->recordSpeed;
    d->ClearInstanceDefinitions();
    if (s->definitionCount > 0) {
        const size_t bytes = sizeof(RoomInstanceDefinition) * static_cast<size_t>(s->definitionCount);
        d->definitions = static_cast<RoomInstanceDefinition*>(MEM_ALLOC(bytes));
        std::memcpy(d->definitions, s->definitions, bytes);
        d->definitionCount = s->definitionCount;
    }

    if (createInstances && s->definitionCount > 0) {
        d->FreeCreationOrder();
        // Sized for every definition, though skipped ones take no slot: with five definitions, one
        // without an object and one carried in, creationOrderCount ends at 3.
        d->creationOrder =
            static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * static_cast<size_t>(s->definitionCount)));
        // The carried ids once, not a walk of the carry list per definition.
        IntHashMap<bool> carried(16);
        const RoomCarryList& carry = Room_Carry();
        for (int32_t n = 0; n < carry.count; ++n)
            if (carry.instances[n]) carried.Insert(carry.instances[n]->id, true);
        for (int32_t n = 0; n < s->definitionCount; ++n) {
            const RoomInstanceDefinition& def = s->definitions[n];
            // A carried instance already lives under this id, so making it again would put two
            // instances under one id.
            if (def.objectIndex < 0 || carried.Contains(def.id)) continue;
            auto* inst = new CInstance(static_cast<float>(def.x), static_cast<float>(def.y), def.id,
                                       def.objectIndex, true);
            // Ids given out later must not meet the placed ones.
            Instance_ReserveId(def.id);
            inst->creation_code = def.creationCode;
            inst->pre_creation_code = def.preCreationCode;
            inst->SetImageXScale(def.scaleX);
            inst->SetImageYScale(def.scaleY);
            inst->image_speed = def.imageSpeed;
            inst->image_index = static_cast<float>(def.imageIndex);
            // The packed colour is split here: 0x80FF0000 gives blend 0xFF0000 and alpha 128 /
            // 255, about 0.5.
            inst->image_blend = def.colour & 0xFFFFFF;
            inst->image_alpha = static_cast<float>(def.colour >> 24) / 255.0f;
            inst->SetImageAngle(def.angle);
            g_CurrentObjectIndex = def.objectIndex;
            PhysicsService_Get().createBody(inst, d);
            // An instance whose layer is not found in the destination is still created and listed,
            // but stays off any layer.
            if (CLayer* layer = CLayerManager::GetLayerFromID(d, CLayerManager::GetInstanceLayerID(d, def.id)))
                CLayerManager::AddInstanceToLayer(d, layer, inst);
            GCObjectContainer_Keep(inst);
            InstanceList_Append(&d->active, inst);
            Instance_AddToIdTable(inst);
            // Computed after scale, angle and image index are set, so that the box is not built
            // from the constructor's values.
            inst->ComputeBoundingBox(true);
            d->creationOrder[d->creationOrderCount++] = def.id;
        }
    }
    // The source's own instances.
    for (const CInstance* i = s->active.head; i; i = i->room_list_next)
        CopyInstanceInto(i, &d->active, false);
    // These copies keep their source's ids and are not entered in the creation order, which lists
    // only instances made from definitions.
    for (const CInstance* i = s->deactivated.head; i; i = i->room_list_next)
        CopyInstanceInto(i, &d->deactivated, true);
}

// ---- freeing ---------------------------------------------------------------------------------------

void CRoom::Free()
{
    CRoom* previous = Room_Current();
    // The room is made current while the Clean Up events run, so that event code asking for the
    // current room gets the one being freed.
    Room_SetCurrent(this);
    auto cleanUp = [](CInstance* i) {
        // Set before the event runs: if its code destroys the same instance,
        // Instance_PerformDestroy sees the flag, skips Destroy and Clean Up and only marks it for
        // deletion.
        i->instanceFlags |= INSTANCE_FLAG_DESTROY_DONE;
        EventService_Get().roomEvent(i, kCleanUpType, 0);
    };
    constexpr uint32_t kSkipActive = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_PERSISTENT;
    constexpr uint32_t kSkipDeactivated = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_PERSISTENT;
    for (CInstance* i = active.head; i;) {
        // The next link is read before the event, whose code might change this instance's place in
        // the list.
        CInstance* next = i->room_list_next;
        if (!(i->instanceFlags & kSkipActive)) cleanUp(i);
        i = next;
    }
    // Then the deactivated ones: those deactivated in this frame, still on
    // the active list with flag 0x2 until the lists are brought in line, and
    // every instance of the deactivated list (one woken in this frame too).
    for (CInstance* i = active.head; i;) {
        CInstance* next = i->room_list_next;
        if ((i->instanceFlags & INSTANCE_FLAG_DEACTIVATED) && !(i->instanceFlags & kSkipDeactivated)) cleanUp(i);
        i = next;
    }
    for (CInstance* i = deactivated.head; i;) {
        CInstance* next = i->room_list_next;
        if (!(i->instanceFlags & kSkipDeactivated)) cleanUp(i);
        i = next;
    }
    // Carried instances leave the room alive (off their layer and list; the
    // next room takes them in).
    const RoomCarryList& carry = Room_Carry();
    // This must come before Clear, which drops whatever is still on the two lists from the id
    // table and the collector too. Here a carried instance loses only its layer and list, so it
    // stays registered. Entries that are null or on another room's list are passed over.
    for (int32_t n = 0; n < carry.count; ++n) {
        CInstance* inst = carry.instances[n];
        if (inst && (inst->room_list == &active || inst->room_list == &deactivated)) {
            CLayerManager::RemoveInstance(this, inst);
            InstanceList_Remove(inst);
        }
    }
    // Only a room made at run time gives up its record here; other rooms keep their definitions
    // through Clear, until the destructor.
    if (madeAtRunTime && hasRecord) {
        ClearInstanceDefinitions();
        hasRecord = false;
    }
    // If this room was itself the current one, no room is current afterwards, so nothing is left
    // pointing at a freed room.
    Room_SetCurrent(previous == this ? nullptr : previous);
    Clear();
}
