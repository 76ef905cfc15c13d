// Rooms in saved games; see the header.
#include "world/room_save.h"


#include "world/collision_tree.h"

#include <climits>
#include <initializer_list>

#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/graphics_service.h"
#include "core/ibuffer.h"
#include "core/managed_vector.h"
#include "core/memory.h"
#include "core/value.h"
#include "platform/support.h"
#include "world/layer.h"
#include "world/layer_build.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/save_record.h"

namespace
{

// The smallest saved layer record (its fixed fields and four empty groups).
constexpr int64_t kLayerRecordBytes = 17 * 4;
// The smallest saved instance record.
constexpr int64_t kInstanceRecordBytes = 40 * 4;

// Reads `count` instance records into a list of the room; false when one is cut short.
bool ReadInstances(CRoom* room, IBuffer* buffer, RecordReader& r, bool deactivatedList, bool isCurrentRoom)
{
    const int32_t count = r.S32();
    // The count is checked before anything is allocated. At 160 bytes for the smallest record, 800
    // remaining bytes can hold at most 5 instances.
    if (!r.Plausible(count, kInstanceRecordBytes)) return false;
    for (int32_t i = 0; i < count; ++i) {
        auto* inst = new CInstance(0, 0, 0, -1, false);
        GCObjectContainer_Keep(inst);
        inst->LoadState(buffer, isCurrentRoom && !deactivatedList);
        // LoadState returns nothing that is checked here, so a position past the end is the sign
        // of a short record. The instance is on no list yet and has to be freed on the spot.
        if (buffer->position > buffer->size) { // the record was cut short
            Instance_Free(inst);
            r.ok = false;
            return false;
        }
        if (deactivatedList) {
            inst->instanceFlags |= INSTANCE_FLAG_KEPT_DEACTIVATED;
            InstanceList_Append(&room->deactivated, inst);
        } else {
            InstanceList_Append(&room->active, inst);
        }
        // Instances of other rooms stay out of the id table and off the layers; they are only
        // appended to their room's list.
        if (isCurrentRoom) {
            Instance_AddToIdTable(inst);
            CLayerManager::AddInstance(room, inst);
        }
    }
    return true;
}

// Callback for Instance_ForEachInIdTable; `out` must be the vector that GameLoad_ReadRooms passes.
void CollectRegistered(CInstance* inst, void* out)
{
    static_cast<ManagedVector<CInstance*>*>(out)->push_back(inst);
}

} // namespace

// ---- views ------------------------------------------------------------------------------------------

void RoomView_Save(const CRoomView& v, IBuffer* buffer)
{
    RecordWriter w{buffer};
    w.Flag(v.visible);
    // Position and size are stored as whole numbers, so a fraction is lost in the save, while the
    // angle below keeps its float.
    w.S32(Saturate_Int32(v.x));
    w.S32(Saturate_Int32(v.y));
    w.S32(Saturate_Int32(v.width));
    w.S32(Saturate_Int32(v.height));
    w.S32(v.portX);
    w.S32(v.portY);
    w.S32(v.portWidth);
    w.S32(v.portHeight);
    w.F32(v.angle);
    // This order is the record format, and the list in RoomView_Load has to change together with
    // it.
    for (int32_t f : {v.hborder, v.vborder, v.hspeed, v.vspeed, v.object, v.surfaceId, v.cameraId}) w.S32(f);
}

bool RoomView_Load(CRoomView& v, IBuffer* buffer)
{
    RecordReader r{buffer};
    v.visible = r.Flag();
    v.x = static_cast<float>(r.S32());
    v.y = static_cast<float>(r.S32());
    v.width = static_cast<float>(r.S32());
    v.height = static_cast<float>(r.S32());
    v.portX = r.S32();
    v.portY = r.S32();
    v.portWidth = r.S32();
    v.portHeight = r.S32();
    v.angle = r.F32();
    // Reads are not checked one by one; the reader's ok flag is looked at once at the end, so
    // after a false result the view may hold a mix of old and new values.
    for (int32_t* f : {&v.hborder, &v.vborder, &v.hspeed, &v.vspeed, &v.object, &v.surfaceId, &v.cameraId})
        *f = r.S32();
    return r.ok;
}

// ---- one room ----------------------------------------------------------------------------------------

void CRoom::Save(IBuffer* buffer)
{
    if (hasPhysicsWorld) Runtime_ReportError("ERROR: game_save unavailable for rooms using physics");
    RecordWriter w{buffer};
    // A missing caption is written as an empty string, which Load turns back into a null caption.
    w.String(caption ? caption->Text() : "");
    w.S32(width);
    w.S32(height);
    w.S32(speed);
    w.Flag(persistent);
    w.U32(colour);
    w.Flag(showColour);
    w.String(creationCodeText);
    w.Flag(viewsEnabled);
    if (!w.ok) return;
    // No count is written for the views: the array has a fixed size, and Load walks the same
    // array.
    for (const CRoomView& v : views) RoomView_Save(v, buffer);
    // The count tells Load how many records follow, so it must equal the number of nodes in the
    // list walked next; the same goes for both instance lists.
    w.S32(layers.count);
    for (const CLayer* l = layers.head; l; l = l->next) Layer_Save(l, buffer);
    w.S32(active.count);
    for (CInstance* i = active.head; i; i = i->room_list_next) i->SaveState(buffer);
    w.S32(deactivated.count);
    for (CInstance* i = deactivated.head; i; i = i->room_list_next) i->SaveState(buffer);
}

bool CRoom::Load(IBuffer* buffer, bool isCurrentRoom)
{
    RecordReader r{buffer};
    char* text = r.String();
    if (caption) RefString_Release(caption);
    caption = (text && text[0]) ? RefString_New(text) : nullptr;
    // The text read is a temporary owned here, unlike the creation code below, which the room
    // keeps.
    MEM_FREE(text);
    width = r.S32();
    height = r.S32();
    speed = r.S32();
    persistent = r.Flag();
    colour = r.U32();
    showColour = r.Flag();
    MEM_FREE(creationCodeText);
    creationCodeText = r.String();
    viewsEnabled = r.Flag();
    if (!r.ok) return false;
    for (CRoomView& v : views)
        if (!RoomView_Load(v, buffer)) return false;
    const int32_t layerCount = r.S32();
    // A layer record takes at least 68 bytes, so 680 remaining bytes allow no more than 10 layers.
    if (!r.Plausible(layerCount, kLayerRecordBytes)) return false;
    for (int32_t i = 0; i < layerCount; ++i)
        if (!CLayerManager::ReadLayerFromBuffer(this, buffer)) return false;
    // Active instances come first, as in Save, and the deactivated ones are not attempted once the
    // active list has failed.
    return ReadInstances(this, buffer, r, false, isCurrentRoom) &&
           ReadInstances(this, buffer, r, true, isCurrentRoom);
}

// ---- the room section ------------------------------------------------------------------------------------

void Room_SaveLiveRooms(IBuffer* buffer)
{
    RecordWriter w{buffer};
    const int32_t count = Room_LiveCount();
    w.S32(count);
    w.S32(Room_LastInstanceId());
    w.S32(Room_SecondIdCounter());
    for (int32_t i = 0; i < count && w.ok; ++i) {
        CRoom* room = Room_Live(i);
        // An empty slot costs only this flag, and the saved rooms keep their indices.
        w.Flag(room != nullptr);
        if (room) room->Save(buffer);
    }
}

bool GameLoad_ReadRooms(IBuffer* buffer)
{
    // 1. The running instances go.
    if (CRoom* current = Room_Current()) {
        current->ClearActiveInstances();
        current->ClearDeactivatedInstances();
    }
    // Gathered first and freed afterwards, so the id table is not changed while it is being
    // walked.
    ManagedVector<CInstance*> registered;
    Instance_ForEachInIdTable(CollectRegistered, &registered);
    for (CInstance* inst : registered) Instance_Free(inst);

    // 2. The counters and the size of the live-room array.
    RecordReader r{buffer};
    const int32_t count = r.S32();
    const int32_t lastId = r.S32();
    const int32_t second = r.S32();
    // Each index needs at least its 4-byte flag, so 40 remaining bytes allow 10 rooms at most.
    // Failing here leaves the live rooms and counters alone, but the running instances are already
    // gone.
    if (!r.Plausible(count, 4)) return false;
    // The counter is first set outright, no lower than the first id, and the saved last id is then
    // reserved so that new ids follow it.
    Instance_SetNextId(lastId < INSTANCE_FIRST_ID ? INSTANCE_FIRST_ID : lastId);
    Instance_ReserveId(lastId);
    Room_SetSecondIdCounter(second);
    // Rooms past the saved count would not be reached by the loop in step 3. The list does not
    // shrink, so their slots stay empty.
    for (int32_t i = count; i < Room_LiveCount(); ++i) {
        CRoom* old = Room_Live(i);
        Room_SetLive(i, nullptr);
        if (old) {
            old->Free();
            delete old;
        }
    }
    Room_ReserveLive(count);

    // 3. Each live room replaced by the saved one.
    const int32_t currentIndex = g_CurrentRoomIndex;
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) {
        if (CRoom* old = Room_Live(i)) {
            // The saved cameras are read before the rooms, so an old view's id may by now name a
            // loaded camera; clearing it keeps the old room's end away from that camera.
            for (CRoomView& v : old->views) v.cameraId = -1;
            Room_SetLive(i, nullptr);
            old->Free();
            delete old;
        }
        // After a failure the loop runs on only to remove the remaining old rooms; nothing more is
        // read.
        if (!ok) continue;
        const bool present = r.Flag();
        if (!r.ok) {
            ok = false;
            continue;
        }
        if (!present) continue;
        auto* room = new CRoom();
        // Listed before loading, so a room whose record is cut short still has an owner and goes
        // with the live list.
        Room_SetLive(i, room);
        if (!room->Load(buffer, i == currentIndex)) ok = false;
    }

    // 4. The current room and its instances.
    CRoom* current = Room_Live(currentIndex);
    Room_SetCurrent(current);
    if (current) {
        GraphicsService_Get().sizeAppSurfaceToRoom(current);
        for (CInstance* i = current->active.head; i; i = i->room_list_next) {
            // Skips instances already registered, so that they are not entered in the id table and
            // on their layer twice.
            if (i->registered) continue;
            Instance_AddToIdTable(i);
            i->ComputeBoundingBox(true);
            CLayerManager::AddInstance(current, i);
        }
    }
    Collision_RebuildTrees(true);
    return ok;
}
