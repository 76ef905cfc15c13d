// The room list, the room order, the live rooms and the current room; see the header.
#include "world/room_list.h"

#include <cstdio>
#include <cstring>

#include "core/event_context.h"
#include "core/event_service.h"
#include "core/hash_map.h"
#include "core/memory.h"
#include "world/camera.h"
#include "world/layer_placement.h"
#include "world/room.h"

int32_t g_ViewCurrent = 0;

namespace
{

// An owned array of pointers with its count.
template <typename T>
struct PointerList {
    T** items = nullptr;
    int32_t count = 0;

    // Shrinking only drops the tail pointers, so the caller must free what they point to first, as
    // Room_ResizeList does.
    void Resize(int32_t n)
    {
        // At least one slot is requested, so a count of 0 never turns into a zero-sized
        // reallocation.
        items = static_cast<T**>(MEM_REALLOC(items, sizeof(T*) * static_cast<size_t>(n > 0 ? n : 1)));
        // The reallocated tail holds undefined bytes. Growing from 3 to 5 nulls slots 3 and 4,
        // which the rest of the file reads as empty.
        for (int32_t i = count; i < n; ++i) items[i] = nullptr;
        count = n;
    }
    T* At(int32_t i) const { return (i >= 0 && i < count) ? items[i] : nullptr; }
    // Frees the array only; the items belong to whoever empties the list and must be gone already.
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
    int32_t secondIdCounter = 0;
    CRoom* current = nullptr;
    RoomCarryList carry;
    // Room_StandInEnter's room: it borrows the default instance list.
    CRoom* standIn = nullptr;
    // The list the instances came from, remembered so that Room_StandInLeave can return them to
    // it.
    CInstanceList* standInHome = nullptr;
    int32_t cameraRefreshes = 0;
    // Made on the first Layer_StandInDefine and null until then, so readers test the pointer
    // first.
    IntHashMap<int32_t>* standInLayers = nullptr;
};
RoomState s_rooms;

void DeleteRoom(CRoom* room)
{
    if (!room) return;
    room->Free();
    delete room;
}

// The cameras a template copy was given survive room ends (the template
// keeps them for every live room made from it).
void KeepViewCameras(CRoom* room)
{
    for (CRoomView& v : room->views)
        if (CCamera* camera = CCameraManager::GetCamera(v.cameraId)) camera->madeForRoom = false;
}

// Appends a slot to both lists with the run-time name of its index.
int32_t AppendSlot(CRoom* room)
{
    const int32_t index = s_rooms.templates.count;
    char name[128];
    std::snprintf(name, sizeof name, "__newroom%d", index);
    s_rooms.templates.Resize(index + 1);
    s_rooms.names.Resize(index + 1);
    s_rooms.names.items[index] = MemoryManager_Strdup(name);
    s_rooms.templates.items[index] = room;
    room->name = MemoryManager_Strdup(name);
    return index;
}

} // namespace

// ---- the room list -----------------------------------------------------------------------------

void Room_Init()
{
    Room_ResizeList(0);
    Room_SetOrder(nullptr, 0);
}

void Room_ResizeList(int32_t count)
{
    if (count < 0) count = 0;
    // Going from 5 slots to 2 deletes templates 2, 3 and 4 with their names. This must happen
    // before Resize, which would forget the pointers.
    for (int32_t i = count; i < s_rooms.templates.count; ++i) {
        DeleteRoom(s_rooms.templates.items[i]);
        MEM_FREE(s_rooms.names.items[i]);
        s_rooms.templates.items[i] = nullptr;
        s_rooms.names.items[i] = nullptr;
    }
    // An empty list gives its arrays back entirely, whereas Resize(0) would keep a one-slot
    // allocation.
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
        // Ownership passes to this function even for an index outside the list, so the room is not
        // left to the caller.
        delete room;
        return;
    }
    CRoom* old = s_rooms.templates.items[index];
    s_rooms.templates.items[index] = room;
    MEM_FREE(s_rooms.names.items[index]);
    // A null room gets a null name, which keeps the rule that an empty slot has neither; a room
    // given no name gets an empty one.
    s_rooms.names.items[index] = room ? MemoryManager_Strdup(name ? name : "") : nullptr;
    if (room) {
        MEM_FREE(room->name);
        room->name = MemoryManager_Strdup(name ? name : "");
    }
    // Storing the room that is already in the slot must not free it.
    if (old != room) DeleteRoom(old);
}

CRoom* Room_Data(int32_t index) { return s_rooms.templates.At(index); }
bool Room_Exists(int32_t index) { return Room_Data(index) != nullptr; }
int32_t Room_Count() { return s_rooms.templates.count; }

int32_t Room_CountExisting()
{
    int32_t n = 0;
    for (int32_t i = 0; i < s_rooms.templates.count; ++i)
        if (s_rooms.templates.items[i]) ++n;
    return n;
}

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

void Room_ListIndices(ManagedVector<int32_t>& out)
{
    for (int32_t i = 0; i < s_rooms.templates.count; ++i)
        if (s_rooms.templates.items[i]) out.push_back(i);
}

// ---- rooms made at run time -----------------------------------------------------------------------

int32_t Room_Add()
{
    auto* room = new CRoom();
    room->MakeEmptyRecord();
    return AppendSlot(room);
}

bool Room_Assign(int32_t index, int32_t source)
{
    CRoom* from = Room_Data(source);
    if (!Room_Exists(index) || !from) return false;
    // Onto itself: already the room it would become.
    if (index == source) return true;
    // A template holds no instances of its own: the copy's instances are made
    // from its definitions when the room is next built.
    auto* room = new CRoom();
    CRoom::CopyFrom(room, from, false, false);
    KeepViewCameras(room);
    // The slot keeps its own name: after Room_Assign(2, 5) template 2 has the contents of 5 but is
    // still found under the name it had before.
    const char* name = s_rooms.names.items[index];
    room->name = MemoryManager_Strdup(name);
    // The replaced template goes, once, with the cameras of its views (the
    // copy has clones of its own).
    CRoom* old = s_rooms.templates.items[index];
    s_rooms.templates.items[index] = room;
    // The camera ids are read from the old room's views, so this has to come before the room is
    // deleted.
    for (const CRoomView& v : old->views) CCameraManager::DestroyCamera(v.cameraId);
    DeleteRoom(old);
    return true;
}

int32_t Room_Duplicate(int32_t index)
{
    CRoom* from = Room_Data(index);
    if (!from) return -1;
    auto* room = new CRoom();
    room->madeAtRunTime = true;
    // The missing-source case has already returned, so a failed call leaves no empty slot behind.
    // Growing the list may move the pointer array but not the rooms it points to.
    const int32_t copy = AppendSlot(room);
    CRoom::CopyFrom(room, Room_Data(index), false, false);
    KeepViewCameras(room);
    return copy;
}

// ---- the order and the counters ----------------------------------------------------------------------

void Room_SetOrder(const int32_t* order, int32_t count)
{
    // The stored array is freed before the new one is copied, so `order` must not point into it. A
    // null order or a count of 0 or less simply leaves the order empty.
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
    // Starts at the second-last entry because the last has no successor. A room listed twice uses
    // its later entry: in the order 3, 5, 3, 7 the room after 3 is 7.
    for (int32_t i = n - 2; i >= 0; --i)
        if (s_rooms.order[i] == room) return s_rooms.order[i + 1];
    return -1;
}

int32_t Room_Previous(int32_t room)
{
    const int32_t n = s_rooms.orderCount;
    if (n < 2) return -1;
    // Starts at the second entry because the first has no predecessor. In the order 3, 5, 3, 7 the
    // room before 3 is 5, found at the second 3.
    for (int32_t i = 1; i < n; ++i)
        if (s_rooms.order[i] == room) return s_rooms.order[i - 1];
    return -1;
}

void Room_SetLastInstanceId(int32_t id)
{
    // A header without a counter (or below the first id) leaves ids where they are.
    if (id >= INSTANCE_FIRST_ID) Instance_ReserveId(id);
}

// The runtime keeps the next id rather than the last one: a next id of 205 answers 204.
int32_t Room_LastInstanceId() { return Instance_NextId() - 1; }

void Room_SetSecondIdCounter(int32_t value) { s_rooms.secondIdCounter = value; }
int32_t Room_SecondIdCounter() { return s_rooms.secondIdCounter; }
bool Room_Prepare() { return true; }

// ---- live rooms ----------------------------------------------------------------------------------------

CRoom* Room_Live(int32_t index) { return s_rooms.live.At(index); }

void Room_SetLive(int32_t index, CRoom* room)
{
    if (index < 0) return;
    // Setting index 6 in a list of 4 grows it to 7 slots and leaves 4 and 5 empty.
    Room_ReserveLive(index + 1);
    s_rooms.live.items[index] = room;
}

void Room_ReserveLive(int32_t count)
{
    // Never shrinks, since dropping slots here would lose rooms that nobody has freed.
    if (count > s_rooms.live.count) s_rooms.live.Resize(count);
}

int32_t Room_LiveCount() { return s_rooms.live.count; }

void Room_FreeLive()
{
    for (int32_t i = 0; i < s_rooms.live.count; ++i) {
        CRoom* room = s_rooms.live.items[i];
        // The slot is emptied and the current room unset before the deletion, so neither Room_Live
        // nor the runtime's instance lists lead to a room being freed.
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

CRoom* Room_Current() { return s_rooms.current; }

void Room_SetCurrent(CRoom* room)
{
    s_rooms.current = room;
    // The runtime receives pointers to lists inside the room, not copies, so they are valid only
    // as long as the room is.
    Instance_SetActiveList(room ? &room->active : nullptr, room ? &room->deactivated : nullptr);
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
        // Capacity runs 10, 20, 35. The added 5 also lets an append start from capacity 0, the
        // state Room_CarryFree leaves, where half of nothing would not grow.
        c.capacity += c.capacity / 2 + 5; // by half: appends stay linear in total
        c.instances = static_cast<CInstance**>(MEM_REALLOC(c.instances, sizeof(CInstance*) * c.capacity));
        c.layerNames = static_cast<char**>(MEM_REALLOC(c.layerNames, sizeof(char*) * c.capacity));
    }
    c.instances[c.count] = inst;
    c.layerNames[c.count] = MemoryManager_Strdup(layerName);
    ++c.count;
}

void Room_CarryFree()
{
    RoomCarryList& c = s_rooms.carry;
    for (int32_t i = 0; i < c.count; ++i) MEM_FREE(c.layerNames[i]);
    MEM_FREE(c.instances);
    MEM_FREE(c.layerNames);
    // Back to null pointers and zero counts, so a repeated call finds no names to free and an
    // append starts afresh.
    c = RoomCarryList{};
}

bool Room_IsCarried(const CInstance* inst)
{
    const RoomCarryList& c = s_rooms.carry;
    for (int32_t i = 0; i < c.count; ++i)
        if (c.instances[i] == inst) return true;
    return false;
}

// ---- seams ---------------------------------------------------------------------------------------------

void Room_RequestChange(int32_t room, int32_t transitionKind)
{
    // Only passes the request on; the current room is not switched here.
    EventService_Get().gotoRoom(room, transitionKind);
}

int32_t Room_PendingChange() { return g_NewRoomRequest; }

// ---- views, layers and rooms as the builtin variables see them -----------------------------------------

void Room_RefreshViewCameras()
{
    // Counted even when there is no current room and no camera is touched.
    ++s_rooms.cameraRefreshes;
    CRoom* room = s_rooms.current;
    if (!room) return;
    for (const CRoomView& view : room->views)
        if (CCamera* camera = CCameraManager::GetCamera(view.cameraId))
            camera->SetViewRect(view.x, view.y, view.width, view.height, view.angle);
}
int32_t Room_CameraRefreshCount() { return s_rooms.cameraRefreshes; }

int32_t Room_InstanceCount()
{
    if (!s_rooms.current) return -1;
    int32_t n = 0;
    // Applies the same filter as Room_InstanceAt, so the indices from 0 to this count minus 1 are
    // the ones that function can answer.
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
    // Defined ids are consulted only when the current room has no such layer.
    return s_rooms.standInLayers && s_rooms.standInLayers->Find(layerId);
}

void CLayerManager_RemoveInstance(CInstance* inst)
{
    CLayerManager::RemoveInstance(s_rooms.current, inst);
    inst->instanceFlags &= ~INSTANCE_FLAG_ON_LAYER;
    inst->layer_id = -1;
}

void CLayerManager_AddInstanceToLayer(int32_t layerId, CInstance* inst)
{
    if (CLayer* layer = CLayerManager::GetLayerFromID(s_rooms.current, layerId)) {
        CLayerManager::AddInstanceToLayer(s_rooms.current, layer, inst);
        return;
    }
    // Without such a layer in the current room only the instance's own id and flag are set; no
    // layer gets to hold it.
    inst->layer_id = layerId;
    inst->instanceFlags |= INSTANCE_FLAG_ON_LAYER;
}

CRoom* Room_StandInEnter(int32_t width, int32_t height)
{
    Room_StandInLeave();
    auto* room = new CRoom();
    room->width = width;
    room->height = height;
    std::memset(static_cast<void*>(room->views), 0, sizeof room->views);
    s_rooms.standIn = room;
    // Must be read before Room_SetCurrent, after which the active list would be the new room's
    // own.
    s_rooms.standInHome = Instance_ActiveList();
    InstanceList_MoveAll(s_rooms.standInHome, &room->active);
    Room_SetCurrent(room);
    return room;
}

void Room_StandInLeave()
{
    CRoom* room = s_rooms.standIn;
    if (!room) return;
    // Unsetting the room first also means that the fallback below does not pick the list of the
    // room being left.
    if (s_rooms.current == room) Room_SetCurrent(nullptr);
    CInstanceList* home = s_rooms.standInHome ? s_rooms.standInHome : Instance_ActiveList();
    // The instances go home off the room's layers (which go with the room).
    for (CInstanceList* list : {&room->active, &room->deactivated})
        for (CInstance* i = list->head; i; i = i->room_list_next) CLayerManager::RemoveInstance(room, i);
    InstanceList_MoveAll(&room->active, home);
    // Deactivated instances join the same home list as the active ones, so none stay behind in the
    // room deleted below.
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
    // Only the presence of the id matters to Layer_Exists; the stored 1 is not read there.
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
