// Rooms, the room list and the current room; see the header.
#include "world/room.h"

#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "world/camera.h"
#include "core/event_context.h"
#include "core/hash_map.h"
#include "core/memory.h"
#include "core/value.h"
#include "platform/support.h"

void (*g_RoomEventHook)(CInstance* inst, int32_t type, int32_t subtype) = nullptr;
void (*g_RoomGotoHook)(int32_t room, int32_t transitionKind) = nullptr;
int32_t g_ViewCurrent = 0;

namespace
{

constexpr int32_t kCleanUpType = 12;

// An owned array of pointers with its count.
template <typename T>
struct PointerList {
    T** items = nullptr;
    int32_t count = 0;

    void Resize(int32_t n)
    {
        items = static_cast<T**>(MEM_REALLOC(items, sizeof(T*) * static_cast<size_t>(n > 0 ? n : 1)));
        for (int32_t i = count; i < n; ++i)
            items[i] = nullptr;
        count = n;
    }
    T* At(int32_t i) const { return (i >= 0 && i < count) ? items[i] : nullptr; }
    void Release()
    {
        MEM_FREE(items);
        items = nullptr;
        count = 0;
    }
};

struct RoomState {
    PointerList<CRoom> templates;
    PointerList<char> names;
    PointerList<CRoom> live;
    int32_t* order = nullptr;
    int32_t orderCount = 0;
    CRoom* current = nullptr;
    RoomCarryList carry;
    int32_t nextLayerId = 1;
    // Room_StandInEnter's room: it borrows the default instance list.
    CRoom* standIn = nullptr;
    CInstanceList* standInHome = nullptr;
    int32_t cameraRefreshes = 0;
    IntHashMap<int32_t>* standInLayers = nullptr;
};
RoomState s_rooms;

char* CopyText(const char* text)
{
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MEM_ALLOC(n));
    std::memcpy(copy, text, n);
    return copy;
}

void ResetView(CRoomView& v)
{
    const int32_t surface = v.surfaceId;
    v = CRoomView{false, 0, 0, 640, 480, 0, 0, 640, 480, 0, 32, 32, -1, -1, -1, surface, -1};
}

void DeleteRoom(CRoom* room)
{
    if (!room) return;
    room->Free();
    delete room;
}

// Every instance of both lists, the next read before the visit (the visit may unlink).
template <typename F>
void ForEachInstance(CRoom* room, F&& visit)
{
    for (CInstanceList* list : {&room->active, &room->deactivated})
        for (CInstance* i = list->head; i;) {
            CInstance* next = i->room_list_next;
            visit(i);
            i = next;
        }
}

int32_t LayerKindOf(const char* name)
{
    if (!name) return LAYER_KIND_ORDINARY;
    if (std::strstr(name, "gui_gui_layer")) return LAYER_KIND_GUI_GUI;
    if (std::strstr(name, "gui_layer")) return LAYER_KIND_GUI;
    return LAYER_KIND_ORDINARY;
}

CLayer* ManagedLayerAtDepth(CRoom* room, int32_t depth)
{
    for (CLayer* l = room->layers; l; l = l->next)
        if (l->managed && l->depth == depth) return l;
    return CLayerManager::AddLayer(room, depth, nullptr);
}

} // namespace

// ---- the room record ---------------------------------------------------------------------------

CRoom::CRoom()
{
    for (CRoomView& v : views) {
        v.surfaceId = -1;
        ResetView(v);
    }
}

CRoom::~CRoom()
{
    Clear();
    if (caption) RefString_Release(caption);
    MEM_FREE(definitions);
    MEM_FREE(name);
}

void CRoom::Clear()
{
    ForEachInstance(this, [](CInstance* i) { Instance_Free(i); });
    FreeCreationOrder();
    CLayerManager::ClearRoomLayers(this);
}

void CRoom::FreeCreationOrder()
{
    MEM_FREE(creationOrder);
    creationOrder = nullptr;
    creationOrderCount = 0;
}

void CRoom::CopyFrom(CRoom* destination, const CRoom* source, bool clearFirst, bool createInstances)
{
    if (clearFirst) destination->Clear();
    if (!source) return;
    CRoom* d = destination;
    if (d->caption) RefString_Release(d->caption);
    d->caption = source->caption;
    if (d->caption) RefString_AddRef(d->caption);
    d->width = source->width;
    d->height = source->height;
    d->speed = source->speed;
    d->persistent = source->persistent;
    d->colour = source->colour;
    d->showColour = source->showColour;
    d->creationCode = source->creationCode;
    d->hasPhysicsWorld = source->hasPhysicsWorld;
    d->gravityX = source->gravityX;
    d->gravityY = source->gravityY;
    d->pixelToMetre = source->pixelToMetre;
    d->viewsEnabled = source->viewsEnabled;
    d->clearViewportBackground = source->clearViewportBackground;
    d->clearDisplayBuffer = source->clearDisplayBuffer;
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        const int32_t surface = d->views[i].surfaceId;
        d->views[i] = source->views[i];
        d->views[i].surfaceId = surface;
        d->views[i].cameraId = -1; // no cameras to clone yet
    }
    // Layers: the same ids, names, depths, kinds and instances, in the same order.
    CLayerManager::ClearRoomLayers(d);
    for (const CLayer* l = source->layers; l; l = l->next) {
        CLayer* copy = CLayerManager::AddLayer(d, l->depth, l->name, l->id);
        copy->managed = l->managed;
        copy->kind = l->kind;
        for (int32_t i = 0; i < l->instanceIdCount; ++i)
            CLayerManager::AddInstanceElement(copy, l->instanceIds[i]);
    }
    MEM_FREE(d->definitions);
    d->definitions = nullptr;
    d->definitionCount = 0;
    if (source->definitionCount > 0) {
        const size_t bytes = sizeof(RoomInstanceDefinition) * static_cast<size_t>(source->definitionCount);
        d->definitions = static_cast<RoomInstanceDefinition*>(MEM_ALLOC(bytes));
        std::memcpy(d->definitions, source->definitions, bytes);
        d->definitionCount = source->definitionCount;
    }
    if (!createInstances || d->definitionCount == 0) return;

    d->FreeCreationOrder();
    d->creationOrder =
        static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * static_cast<size_t>(d->definitionCount)));
    // The carried ids and each placed id's layer once, not a walk of the carry
    // list and of every layer's id list per placed instance.
    IntHashMap<bool> carried(16);
    const RoomCarryList& carry = Room_Carry();
    for (int32_t n = 0; n < carry.count; ++n)
        if (carry.instances[n]) carried.Insert(carry.instances[n]->id, true);
    IntHashMap<CLayer*> layerOf(16); // the first layer (in list order) listing the id
    for (CLayer* l = d->layers; l; l = l->next)
        for (int32_t i = 0; i < l->instanceIdCount; ++i)
            if (!layerOf.Contains(l->instanceIds[i])) layerOf.Insert(l->instanceIds[i], l);
    for (int32_t n = 0; n < d->definitionCount; ++n) {
        const RoomInstanceDefinition& def = d->definitions[n];
        if (def.objectIndex < 0 || carried.Contains(def.id)) continue;
        CInstance* inst = Instance_CreateInList(static_cast<float>(def.x), static_cast<float>(def.y), def.id,
                                                def.objectIndex, &d->active);
        // Ids given out later must not meet the placed ones.
        Instance_ReserveId(def.id);
        inst->creation_code = def.creationCode;
        inst->pre_creation_code = def.preCreationCode;
        inst->SetImageXScale(def.scaleX);
        inst->SetImageYScale(def.scaleY);
        inst->image_speed = def.imageSpeed;
        inst->image_index = static_cast<float>(def.imageIndex);
        inst->image_blend = def.colour & 0xFFFFFF;
        inst->image_alpha = static_cast<float>(def.colour >> 24) / 255.0f;
        inst->SetImageAngle(def.angle);
        g_CurrentObjectIndex = def.objectIndex;
        CLayer* const* listed = layerOf.Find(def.id);
        CLayer* layer = listed ? CLayerManager::GetLayerFromID(d, (*listed)->id) : nullptr;
        if (layer) CLayerManager::AddInstanceToLayer(d, layer, inst);
        inst->ComputeBoundingBox(true);
        d->creationOrder[d->creationOrderCount++] = def.id;
    }
}

void CRoom::Free()
{
    CRoom* previous = Run_CurrentRoom();
    Room_SetCurrent(this);
    auto cleanUp = [](CInstance* i) {
        i->instanceFlags |= INSTANCE_FLAG_DESTROY_DONE;
        if (g_RoomEventHook) g_RoomEventHook(i, kCleanUpType, 0);
    };
    constexpr uint32_t kSkipActive = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_PERSISTENT;
    constexpr uint32_t kSkipDeactivated = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_PERSISTENT;
    for (CInstance* i = active.head; i;) {
        CInstance* next = i->room_list_next;
        if (!(i->instanceFlags & kSkipActive)) cleanUp(i);
        i = next;
    }
    // The deactivated ones: on the deactivated list, or kept on the active list with flag 0x2.
    ForEachInstance(this, [&](CInstance* i) {
        if ((i->instanceFlags & INSTANCE_FLAG_DEACTIVATED) && !(i->instanceFlags & kSkipDeactivated)) cleanUp(i);
    });
    // Carried instances live on in the next room.
    const RoomCarryList& carry = Room_Carry();
    for (int32_t n = 0; n < carry.count; ++n) {
        CInstance* inst = carry.instances[n];
        if (inst && (inst->room_list == &active || inst->room_list == &deactivated)) {
            CLayerManager::RemoveInstance(this, inst);
            InstanceList_Remove(inst);
        }
    }
    Room_SetCurrent(previous == this ? nullptr : previous);
    Clear();
}

void CRoom::RemoveDeadInstances(bool)
{
    // No rollback frames and no collision trees yet: the sweep of both lists.
    Instance_RemoveDeadIn(&active);
    Instance_RemoveDeadIn(&deactivated);
}

// ---- layers ------------------------------------------------------------------------------------

CLayer* CLayerManager::AddLayer(CRoom* room, int32_t depth, const char* name, int32_t id)
{
    if (!room) return nullptr;
    if (id < 0)
        id = s_rooms.nextLayerId++;
    else if (id >= s_rooms.nextLayerId && id < 0x7FFFFFFF)
        s_rooms.nextLayerId = id + 1; // made layers never take a loaded layer's id
    auto* layer = static_cast<CLayer*>(MEM_ALLOC(sizeof(CLayer)));
    *layer = CLayer{id, depth, CopyText(name), name == nullptr, LayerKindOf(name), nullptr, 0, nullptr};
    // Depth order, highest first; equal depths keep their order of making.
    CLayer** at = &room->layers;
    while (*at && (*at)->depth >= depth)
        at = &(*at)->next;
    layer->next = *at;
    *at = layer;
    ++room->layerCount;
    return layer;
}

void CLayerManager::AddInstanceElement(CLayer* layer, int32_t instanceId)
{
    if (!layer) return;
    // The block doubles whenever the count reaches a power of two (from 4),
    // so a long list costs linear time in all.
    const int32_t n = layer->instanceIdCount;
    if (n == 0 || (n >= 4 && (n & (n - 1)) == 0)) {
        void* grown = MEM_REALLOC(layer->instanceIds, sizeof(int32_t) * static_cast<size_t>(n == 0 ? 4 : 2 * n));
        if (!grown) return;
        layer->instanceIds = static_cast<int32_t*>(grown);
    }
    layer->instanceIds[layer->instanceIdCount++] = instanceId;
}

int32_t CLayerManager::GetInstanceLayerID(CRoom* room, int32_t instanceId)
{
    for (const CLayer* l = room ? room->layers : nullptr; l; l = l->next)
        for (int32_t i = 0; i < l->instanceIdCount; ++i)
            if (l->instanceIds[i] == instanceId) return l->id;
    return -1;
}

CLayer* CLayerManager::GetLayerFromID(CRoom* room, int32_t id)
{
    for (CLayer* l = room ? room->layers : nullptr; l; l = l->next)
        if (l->id == id) return l;
    return nullptr;
}

CLayer* CLayerManager::GetLayerFromName(CRoom* room, const char* name)
{
    if (!name) return nullptr;
    for (CLayer* l = room ? room->layers : nullptr; l; l = l->next)
        if (l->name && strcasecmp(l->name, name) == 0) return l;
    return nullptr;
}

void CLayerManager::AddInstanceToLayer(CRoom*, CLayer* layer, CInstance* inst)
{
    if (!layer || !inst) return;
    inst->instanceFlags |= INSTANCE_FLAG_ON_LAYER;
    inst->layer_id = layer->id;
    if (layer->kind == LAYER_KIND_ORDINARY)
        inst->instanceFlags &= ~INSTANCE_FLAG_GUI_LAYER;
    else
        inst->instanceFlags |= INSTANCE_FLAG_GUI_LAYER;
    if (layer->kind == LAYER_KIND_GUI_GUI)
        inst->instanceFlags |= INSTANCE_FLAG_GUI_GUI_LAYER;
    else
        inst->instanceFlags &= ~INSTANCE_FLAG_GUI_GUI_LAYER;
    inst->depth = static_cast<float>(layer->depth);
}

void CLayerManager::RemoveInstance(CRoom*, CInstance* inst)
{
    if (inst) inst->instanceFlags &= ~INSTANCE_FLAG_ON_LAYER;
}

void CLayerManager::FinishRoomLayers(CRoom* room)
{
    if (!room) return;
    ForEachInstance(room, [room](CInstance* i) {
        if (i->instanceFlags & INSTANCE_FLAG_ON_LAYER) return;
        CLayer* layer = GetLayerFromID(room, i->layer_id);
        if (!layer) layer = ManagedLayerAtDepth(room, Saturate_Int32(i->depth));
        AddInstanceToLayer(room, layer, i);
    });
}

void CLayerManager::DetachAll(CRoom* room)
{
    if (!room) return;
    ForEachInstance(room, [room](CInstance* i) { RemoveInstance(room, i); });
}

void CLayerManager::ClearRoomLayers(CRoom* room)
{
    while (CLayer* l = room->layers) {
        room->layers = l->next;
        MEM_FREE(l->name);
        MEM_FREE(l->instanceIds);
        MEM_FREE(l);
    }
    room->layerCount = 0;
}

// ---- the room list -------------------------------------------------------------------------------

void Room_Init()
{
    Room_ResizeList(0);
}

void Room_ResizeList(int32_t count)
{
    if (count < 0) count = 0;
    for (int32_t i = count; i < s_rooms.templates.count; ++i) {
        DeleteRoom(s_rooms.templates.items[i]);
        MEM_FREE(s_rooms.names.items[i]);
    }
    if (count == 0) {
        s_rooms.templates.Release();
        s_rooms.names.Release();
        return;
    }
    s_rooms.templates.Resize(count);
    s_rooms.names.Resize(count);
}

void Room_SetTemplate(int32_t index, CRoom* room, const char* name)
{
    if (index < 0 || index >= s_rooms.templates.count) {
        delete room;
        return;
    }
    DeleteRoom(s_rooms.templates.items[index]);
    MEM_FREE(s_rooms.names.items[index]);
    s_rooms.templates.items[index] = room;
    s_rooms.names.items[index] = room ? CopyText(name ? name : "") : nullptr;
    if (room) {
        MEM_FREE(room->name);
        room->name = CopyText(name ? name : "");
    }
}

CRoom* Room_Data(int32_t index) { return s_rooms.templates.At(index); }
bool Room_Exists(int32_t index) { return Room_Data(index) != nullptr; }
int32_t Room_Count() { return s_rooms.templates.count; }

const char* Room_Name(int32_t index)
{
    if (!Room_Exists(index)) return "<undefined>";
    const char* name = s_rooms.names.At(index);
    return name ? name : "";
}

int32_t Room_Find(const char* name)
{
    if (!name) return -1;
    for (int32_t i = 0; i < s_rooms.templates.count; ++i)
        if (s_rooms.templates.items[i] && s_rooms.names.items[i] && std::strcmp(s_rooms.names.items[i], name) == 0)
            return i;
    return -1;
}

void Room_SetOrder(const int32_t* order, int32_t count)
{
    MEM_FREE(s_rooms.order);
    s_rooms.order = nullptr;
    s_rooms.orderCount = 0;
    if (!order || count <= 0) return;
    s_rooms.order = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * static_cast<size_t>(count)));
    std::memcpy(s_rooms.order, order, sizeof(int32_t) * static_cast<size_t>(count));
    s_rooms.orderCount = count;
}

int32_t Room_OrderCount() { return s_rooms.orderCount; }
int32_t Room_First() { return s_rooms.orderCount > 0 ? s_rooms.order[0] : -1; }
int32_t Room_Last() { return s_rooms.orderCount > 0 ? s_rooms.order[s_rooms.orderCount - 1] : -1; }

int32_t Room_Next(int32_t room)
{
    const int32_t n = s_rooms.orderCount;
    if (n < 2) return -1;
    for (int32_t i = n - 2; i >= 0; --i)
        if (s_rooms.order[i] == room) return s_rooms.order[i + 1];
    return -1;
}

int32_t Room_Previous(int32_t room)
{
    const int32_t n = s_rooms.orderCount;
    if (n < 2) return -1;
    for (int32_t i = 1; i < n; ++i)
        if (s_rooms.order[i] == room) return s_rooms.order[i - 1];
    return -1;
}

void Room_SetLastInstanceId(int32_t id)
{
    // A header without a counter (or below the first id) leaves ids where they are.
    if (id >= INSTANCE_FIRST_ID) Instance_ReserveId(id);
}

// ---- live rooms ------------------------------------------------------------------------------------

CRoom* Room_Live(int32_t index) { return s_rooms.live.At(index); }

void Room_SetLive(int32_t index, CRoom* room)
{
    if (index < 0) return;
    Room_ReserveLive(index + 1);
    s_rooms.live.items[index] = room;
}

void Room_ReserveLive(int32_t count)
{
    if (count > s_rooms.live.count) s_rooms.live.Resize(count);
}

int32_t Room_LiveCount() { return s_rooms.live.count; }

void Room_FreeLive()
{
    for (int32_t i = 0; i < s_rooms.live.count; ++i) {
        CRoom* room = s_rooms.live.items[i];
        s_rooms.live.items[i] = nullptr;
        if (room == s_rooms.current) Room_SetCurrent(nullptr);
        DeleteRoom(room);
    }
    s_rooms.live.Release();
}

void Room_FreeAll()
{
    if (s_rooms.current != s_rooms.standIn) Room_SetCurrent(nullptr);
    Room_FreeLive();
    Room_ResizeList(0);
    Room_SetOrder(nullptr, 0);
}

CRoom* Run_CurrentRoom() { return s_rooms.current; }

void Room_SetCurrent(CRoom* room)
{
    s_rooms.current = room;
    Instance_SetActiveList(room ? &room->active : nullptr);
}

// ---- the carry list --------------------------------------------------------------------------------

RoomCarryList& Room_Carry() { return s_rooms.carry; }

void Room_CarryReset()
{
    Room_CarryFree();
    RoomCarryList& c = s_rooms.carry;
    c.capacity = 10;
    c.instances = static_cast<CInstance**>(MEM_ALLOC(sizeof(CInstance*) * 10));
    c.layerNames = static_cast<char**>(MEM_ALLOC(sizeof(char*) * 10));
}

void Room_CarryAppend(CInstance* inst, const char* layerName)
{
    RoomCarryList& c = s_rooms.carry;
    if (c.count == c.capacity) {
        c.capacity += c.capacity / 2 + 5; // by half: appends stay linear in total
        c.instances = static_cast<CInstance**>(MEM_REALLOC(c.instances, sizeof(CInstance*) * c.capacity));
        c.layerNames = static_cast<char**>(MEM_REALLOC(c.layerNames, sizeof(char*) * c.capacity));
    }
    c.instances[c.count] = inst;
    c.layerNames[c.count] = CopyText(layerName);
    ++c.count;
}

void Room_CarryFree()
{
    RoomCarryList& c = s_rooms.carry;
    for (int32_t i = 0; i < c.count; ++i)
        MEM_FREE(c.layerNames[i]);
    MEM_FREE(c.instances);
    MEM_FREE(c.layerNames);
    c = RoomCarryList{};
}

// ---- seams ---------------------------------------------------------------------------------------------

void Room_RequestChange(int32_t room, int32_t transitionKind)
{
    if (g_RoomGotoHook)
        g_RoomGotoHook(room, transitionKind);
    else
        g_NewRoomRequest = room;
}

int32_t Room_PendingChange() { return g_NewRoomRequest; }

// ---- views, layers and rooms as the builtin variables see them -----------------------------------------

void Room_RefreshViewCameras()
{
    ++s_rooms.cameraRefreshes;
    CCameraManager::SyncViews(s_rooms.current);
}
int32_t Room_CameraRefreshCount() { return s_rooms.cameraRefreshes; }

int32_t Room_InstanceCount()
{
    if (!s_rooms.current) return -1;
    int32_t n = 0;
    for (CInstance* i = Instance_ActiveHead(); i; i = i->room_list_next)
        if (Instance_IsVisitable(i)) ++n;
    return n;
}

CInstance* Room_InstanceAt(int32_t index)
{
    if (!s_rooms.current || index < 0) return nullptr;
    for (CInstance* i = Instance_ActiveHead(); i; i = i->room_list_next)
        if (Instance_IsVisitable(i) && index-- == 0) return i;
    return nullptr;
}

bool Layer_Exists(int32_t layerId)
{
    if (CLayerManager::GetLayerFromID(s_rooms.current, layerId)) return true;
    return s_rooms.standInLayers && s_rooms.standInLayers->Find(layerId);
}

void CLayerManager_RemoveInstance(CInstance* inst)
{
    CLayerManager::RemoveInstance(s_rooms.current, inst);
    inst->layer_id = -1;
}

void CLayerManager_AddInstanceToLayer(int32_t layerId, CInstance* inst)
{
    if (CLayer* layer = CLayerManager::GetLayerFromID(s_rooms.current, layerId)) {
        CLayerManager::AddInstanceToLayer(s_rooms.current, layer, inst);
        return;
    }
    inst->layer_id = layerId;
    inst->instanceFlags |= INSTANCE_FLAG_ON_LAYER;
}

CRoom* Room_StandInEnter(int32_t width, int32_t height)
{
    Room_StandInLeave();
    auto* room = new CRoom();
    room->width = width;
    room->height = height;
    std::memset(room->views, 0, sizeof room->views);
    s_rooms.standIn = room;
    s_rooms.standInHome = Instance_ActiveList();
    InstanceList_MoveAll(s_rooms.standInHome, &room->active);
    Room_SetCurrent(room);
    return room;
}

void Room_StandInLeave()
{
    CRoom* room = s_rooms.standIn;
    if (!room) return;
    if (s_rooms.current == room) Room_SetCurrent(nullptr);
    CInstanceList* home = s_rooms.standInHome ? s_rooms.standInHome : Instance_ActiveList();
    InstanceList_MoveAll(&room->active, home);
    InstanceList_MoveAll(&room->deactivated, home);
    s_rooms.standIn = nullptr;
    s_rooms.standInHome = nullptr;
    delete room;
}

void Room_StandInSetOrder(int32_t first, int32_t last)
{
    const int32_t order[2] = {first, last};
    Room_SetOrder(order, 2);
}

void Layer_StandInDefine(int32_t layerId)
{
    if (!s_rooms.standInLayers) s_rooms.standInLayers = new IntHashMap<int32_t>(8);
    s_rooms.standInLayers->Insert(layerId, 1);
}

void Room_StandInReset()
{
    Room_StandInLeave();
    Room_FreeAll();
    Room_CarryFree();
    delete s_rooms.standInLayers;
    s_rooms.standInLayers = nullptr;
    s_rooms.cameraRefreshes = 0;
    g_ViewCurrent = 0;
}
