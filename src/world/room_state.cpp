/*
 * Turns a room into a flat run of buffer values and back. Saving writes seven settings, the
 * caption, then the active and the deactivated list, each as a count followed by its instances.
 * Loading consumes the same order, so both sides must change together. The first failed step ends
 * either direction.
 */
#include "world/room_state.h"

#include <cstring>

#include "core/gc.h"
#include "core/ibuffer.h"
#include "core/memory.h"
#include "core/value.h"
#include "world/instance.h"
#include "world/room.h"

namespace
{

bool RsWriteList(IBuffer* b, const CInstanceList& list)
{
    if (!Buffer_WriteS32(b, list.count)) return false;
    for (CInstance* i = list.head; i; i = i->room_list_next) {
        // Progress is judged by the position: an instance whose SaveState leaves it unmoved counts
        // as a refused write.
        const int32_t before = b->position;
        i->SaveState(b);
        if (b->position == before) return false;
    }
    return true;
}

bool RsReadList(IBuffer* b, CInstanceList* list, bool addToObjectLists)
{
    int32_t n = 0;
    // With 160 bytes left, a count of 10 passes and 11 is refused before an instance is made.
    if (!Buffer_ReadS32(b, &n)) return false;
    // Every instance record takes far more than 16 bytes.
    if (n < 0 || n > (b->size - b->position) / 16) return false;
    for (int32_t k = 0; k < n; ++k) {
        auto* inst = new CInstance(0, 0, 0, -1, false);
        GCObjectContainer_Keep(inst);
        inst->LoadState(b, addToObjectLists);
        InstanceList_Append(list, inst);
        if (b->position > b->size) return false; // the record ran out
    }
    return true;
}

} // namespace

bool Room_SaveState(CRoom* room, IBuffer* b)
{
    if (!room || !b) return false;
    const int32_t fields[] = {room->width,
                              room->height,
                              room->speed,
                              room->persistent ? 1 : 0,
                              static_cast<int32_t>(room->colour),
                              room->showColour ? 1 : 0,
                              room->viewsEnabled ? 1 : 0};
    for (int32_t f : fields)
        if (!Buffer_WriteS32(b, f)) return false;
    if (b->WriteString(room->caption ? room->caption->Text() : "") != BUFFER_OK) return false;
    return RsWriteList(b, room->active) && RsWriteList(b, room->deactivated);
}

CRoom* Room_LoadState(IBuffer* b, bool addToObjectLists)
{
    int32_t fields[7];
    for (int32_t& f : fields)
        if (!Buffer_ReadS32(b, &f)) return nullptr;
    // The text is this function's to free; no return lies between the null check and MEM_FREE, so
    // a failed list read cannot leak it.
    char* caption = b->ReadString();
    if (!caption) return nullptr;
    auto* room = new CRoom();
    room->width = fields[0];
    room->height = fields[1];
    room->speed = fields[2];
    room->persistent = fields[3] != 0;
    room->colour = static_cast<uint32_t>(fields[4]);
    room->showColour = fields[5] != 0;
    room->viewsEnabled = fields[6] != 0;
    if (*caption) room->caption = RefString_New(caption);
    MEM_FREE(caption);
    // Deactivated instances stay out of their objects' lists whatever the caller asked, hence the
    // fixed false.
    if (!RsReadList(b, &room->active, addToObjectLists) || !RsReadList(b, &room->deactivated, false)) {
        delete room;
        return nullptr;
    }
    return room;
}
