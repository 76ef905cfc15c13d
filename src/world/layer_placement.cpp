// Layers in rooms and elements in layers; see the header.
#include "world/layer_placement.h"

#include <cmath>
#include <cstring>

#include "core/error.h"
#include "core/memory.h"
#include "platform/console.h"
#include "platform/support.h"
#include "world/layer.h"
#include "world/layer_realise.h"
#include "world/room.h"
#include "world/room_list.h"

namespace
{

// The flags that hold only while an instance is on a layer; they are cleared together with its
// layer id.
constexpr uint32_t kLayerFlags = INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_GUI_LAYER | INSTANCE_FLAG_GUI_GUI_LAYER;

// The instance element's instance counts as active (null counts too).
bool InLeadingRun(const CLayerElement* e)
{
    if (e->kind != LAYER_ELEMENT_INSTANCE) return false;
    const CInstance* inst = static_cast<const CInstanceElement*>(e)->instance;
    return !inst || !(inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
}

// In the trailing run: the instance sits in the room's deactivated list.
bool InTrailingRun(const CLayerElement* e)
{
    if (e->kind != LAYER_ELEMENT_INSTANCE) return false;
    const CInstance* inst = static_cast<const CInstanceElement*>(e)->instance;
    // This tests another flag than the leading run does: an instance that is flagged deactivated
    // but not yet kept in the deactivated list belongs to neither run and counts as middle.
    return inst && (inst->instanceFlags & INSTANCE_FLAG_KEPT_DEACTIVATED);
}

// Leaves the instance as if it had never been placed. With the id at -1, a later AddInstance
// chooses a layer by depth.
void ClearLayerFlags(CInstance* inst)
{
    inst->instanceFlags &= ~kLayerFlags;
    inst->layer_id = -1;
}

// The instance-element map entry of an instance id, only when it is `element`.
void ForgetInstanceElement(CRoom* room, CInstanceElement* element)
{
    CInstanceElement** found = room->instanceElementMap.Find(element->instanceId);
    // The id may by now lead to a newer element of the same instance, and deleting by id alone
    // would lose that one.
    if (found && *found == element) room->instanceElementMap.Delete(element->instanceId);
}

// A list split into its three runs, each in its old order.
struct Runs {
    IntrusiveList<CLayerElement> leading, middle, trailing;
};

// Empties the list into three: active instances at the front, kept deactivated ones at the back,
// the rest between. For active A, a tile, deactivated B and kept deactivated C, that gives A, then
// tile and B, then C.
Runs Split(IntrusiveList<CLayerElement>& list)
{
    Runs runs;
    CLayerElement* e = list.head;
    CLayerElement* firstTrailing = nullptr;
    // Walks back from the tail to find where the trailing run starts. It stays null when there is
    // none, and the middle then takes everything up to the end.
    for (CLayerElement* t = list.tail; t && InTrailingRun(t); t = t->previous) firstTrailing = t;
    // The last test keeps an element that fits both runs in the trailing one. The next pointer is
    // saved in each loop because PushTail relinks the element.
    while (e && InLeadingRun(e) && e != firstTrailing) {
        CLayerElement* next = e->next;
        runs.leading.PushTail(e);
        e = next;
    }
    while (e && e != firstTrailing) {
        CLayerElement* next = e->next;
        runs.middle.PushTail(e);
        e = next;
    }
    while (e) {
        CLayerElement* next = e->next;
        runs.trailing.PushTail(e);
        e = next;
    }
    // The elements now hang in the runs, so the old list must forget its head and tail.
    list = IntrusiveList<CLayerElement>{};
    return runs;
}

// Moves the elements over in order and leaves the source list empty.
void Append(IntrusiveList<CLayerElement>& to, IntrusiveList<CLayerElement>& from)
{
    while (CLayerElement* e = from.head) {
        from.Unlink(e);
        to.PushTail(e);
    }
}

// Merges layer `from` into the dynamic layer `into` of the same depth.
void Merge(CRoom* room, CLayer* from, CLayer* into)
{
    // The elements keep their ids and addresses, so the room's element maps stay right; only the
    // layer pointers and the instances' layer ids have to follow.
    for (CLayerElement* e = from->elements.head; e; e = e->next) {
        e->layer = into;
        if (e->kind == LAYER_ELEMENT_INSTANCE)
            if (CInstance* inst = static_cast<CInstanceElement*>(e)->instance) inst->layer_id = into->id;
    }
    Runs a = Split(from->elements);
    Runs b = Split(into->elements);
    const int32_t layerMode = into->elements.deleteMode;
    into->elements = IntrusiveList<CLayerElement>{};
    into->elements.deleteMode = layerMode;
    // Joining run by run keeps active instances in front and kept deactivated ones at the back,
    // with those of the vanishing layer first in each run. Merging A, tile1 into B, tile2 gives A,
    // B, tile1, tile2.
    for (IntrusiveList<CLayerElement>* run : {&a.leading, &b.leading, &a.middle, &b.middle, &a.trailing, &b.trailing})
        Append(into->elements, *run);
    // Its list is empty by now, so the layer goes without releasing any element. Callers must not
    // touch it after this.
    room->layers.Unlink(from);
    room->layerMap.Delete(from->id);
    from->Free(true);
}

// The pending layer moves of the frame.
struct MoveList {
    // Holds bare instance pointers, so an instance has to be taken out before its memory goes.
    CInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
// An instance is in this list exactly while its pendingLayerMove flag is set, which also keeps it
// from being listed twice.
MoveList s_moves;

} // namespace

// ---- layers ---------------------------------------------------------------------------------------

void CLayerManager::LinkLayer(CRoom* room, CLayer* layer)
{
    if (!room || !layer) return;
    // Finds the first deeper layer, so layers of equal depth stay in the order they were linked. A
    // new layer of depth 100 among 0, 100 and 200 goes after the old 100 and before 200.
    CLayer* before = room->layers.head;
    while (before && before->depth <= layer->depth) before = before->next;
    room->layers.InsertBefore(before, layer);
    room->layerMap.Insert(layer->id, layer);
}

// Makes a layer with a fresh id and links it by depth. Without a room the layer is still made and
// returned, but is left unlinked for the caller to link.
CLayer* CLayerManager::AddLayer(CRoom* room, int32_t depth, const char* name)
{
    CLayer* layer = Layer_Take();
    layer->id = Layer_NewId();
    layer->depth = depth;
    if (name) {
        const size_t n = std::strlen(name) + 1;
        // The layer keeps its own copy, so the caller's string may go away afterwards.
        auto* copy = static_cast<char*>(MEM_ALLOC(n));
        std::memcpy(copy, name, n);
        layer->name = copy;
        layer->ownsName = true;
        layer->kind = Layer_KindFromName(copy); // every caller making a named layer wants it
    }
    LinkLayer(room, layer);
    return layer;
}

CLayer* CLayerManager::AddDynamicLayer(CRoom* room, int32_t depth)
{
    // The null room holds back the linking until the layer is marked as dynamic.
    CLayer* layer = AddLayer(nullptr, depth, nullptr);
    layer->dynamic = true;
    LinkLayer(room, layer);
    return layer;
}

// Moves the layer to its new place while keeping its id and elements, or merges it into another
// dynamic layer of that depth. Towards a smaller depth it lands before the layers of equal depth,
// towards a greater one after them: changing 100 to 50 among 0, 50, 100 puts it between 0 and the
// old 50.
void CLayerManager::ChangeLayerDepth(CRoom* room, CLayer* layer, int32_t depth, bool mergeDynamic)
{
    if (!room || !layer || depth == layer->depth) return;
    const int32_t old = layer->depth;
    layer->depth = depth;
    const bool mayMerge = mergeDynamic && layer->dynamic;
    if (depth < old) {
        for (CLayer* p = layer->previous; p; p = p->previous) {
            // Both layers must be dynamic, so a room's own layers are never merged. The layer
            // passed in is freed here and the survivor has another id, so callers must look it up
            // again.
            if (mayMerge && p->dynamic && p->depth == depth) return Merge(room, layer, p);
            if (p->depth < depth) {
                // Already right behind that layer, so the order holds and relinking is spared.
                if (layer->previous != p) {
                    room->layers.Unlink(layer);
                    room->layers.InsertAfter(p, layer);
                }
                return;
            }
        }
        // No layer has a smaller depth, so this one goes first.
        if (room->layers.head != layer) {
            room->layers.Unlink(layer);
            room->layers.PushHead(layer);
        }
        return;
    }
    // The same search towards the tail, stopping at the first deeper layer.
    for (CLayer* n = layer->next; n; n = n->next) {
        if (mayMerge && n->dynamic && n->depth == depth) return Merge(room, layer, n);
        if (n->depth > depth) {
            if (layer->next != n) {
                room->layers.Unlink(layer);
                room->layers.InsertBefore(n, layer);
            }
            return;
        }
    }
    if (room->layers.tail != layer) {
        room->layers.Unlink(layer);
        room->layers.PushTail(layer);
    }
}

// Releases the elements, destroying their instances too, before the layer itself is unlinked and
// freed.
void CLayerManager::RemoveLayer(CRoom* room, int32_t layerId)
{
    CLayer* layer = GetLayerFromID(room, layerId);
    if (!layer || layer->beingDestroyed) return;
    // Set before the elements go, since destroying instances can lead back here for the same
    // layer, for example when a dynamic layer runs empty. The nested call then returns at once.
    layer->beingDestroyed = true;
    while (CLayerElement* e = layer->elements.head) ReleaseElement(room, layer, e, true);
    room->layers.Unlink(layer);
    room->layerMap.Delete(layerId);
    layer->Free(true);
}

// Empties the room of layers and elements but lets the instances live; they only lose their layer
// flags and id.
void CLayerManager::ClearRoomLayers(CRoom* room)
{
    if (!room) return;
    while (CLayer* layer = room->layers.head) {
        while (CLayerElement* e = layer->elements.head) ReleaseElement(room, layer, e, false);
        room->layers.Unlink(layer);
        layer->Free(true);
    }
    // Clearing the maps at the end takes the place of deleting each layer's entry. The remembered
    // last element is dropped too, as it would point at an element already given back.
    room->layerMap.Clear();
    room->elementMap.Clear();
    room->instanceElementMap.Clear();
    room->lastFoundElement = nullptr;
}

// Sets or clears both GUI flags each time, because the instance may come from a layer of another
// kind. An ordinary layer leaves neither flag, a GUI_GUI layer sets both, and other kinds set only
// the first.
void CLayerManager::MarkInstanceOnLayer(CInstance* inst, const CLayer* layer)
{
    inst->instanceFlags |= INSTANCE_FLAG_ON_LAYER;
    inst->layer_id = layer->id;
    if (layer->kind == LAYER_KIND_ORDINARY) inst->instanceFlags &= ~INSTANCE_FLAG_GUI_LAYER;
    else inst->instanceFlags |= INSTANCE_FLAG_GUI_LAYER;
    if (layer->kind == LAYER_KIND_GUI_GUI) inst->instanceFlags |= INSTANCE_FLAG_GUI_GUI_LAYER;
    else inst->instanceFlags &= ~INSTANCE_FLAG_GUI_GUI_LAYER;
}

// ---- elements -------------------------------------------------------------------------------------

void CLayerManager::InsertElement(CRoom* room, CLayer* layer, CLayerElement* element, bool append)
{
    if (!room || !layer || !element) return;
    // Appending serves instances that are not active, whose elements belong at the tail.
    if (append) {
        layer->elements.PushTail(element);
    } else if (element->kind == LAYER_ELEMENT_INSTANCE) {
        layer->elements.PushHead(element);
    } else {
        // Other kinds go right behind the leading active instances: a sprite added to instance A,
        // instance B, tile gives A, B, sprite, tile. This keeps the front run unbroken for the
        // walks that stop at its end.
        CLayerElement* after = nullptr;
        for (CLayerElement* e = layer->elements.head; e && InLeadingRun(e); e = e->next) after = e;
        layer->elements.InsertAfter(after, element);
    }
    element->layer = layer;
    // The element's id has to be set by now, and for an instance element its instance id as well,
    // since they are the keys here.
    room->elementMap.Insert(element->id, element);
    if (element->kind == LAYER_ELEMENT_INSTANCE) {
        auto* ie = static_cast<CInstanceElement*>(element);
        room->instanceElementMap.Insert(ie->instanceId, ie);
    }
}

// Gives the element a new id, replacing any it had, and returns that id, or -1 when something is
// null. Realising waits until the element is in the list and the maps.
int32_t CLayerManager::AddElementToLayer(CRoom* room, CLayer* layer, CLayerElement* element, bool realiseNow)
{
    if (!room || !layer || !element) return -1;
    element->id = LayerElement_NewId();
    InsertElement(room, layer, element, false);
    if (realiseNow) RealiseElement(room, layer, element);
    return element->id;
}

int32_t CLayerManager::AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool realiseNow,
                                         bool dynamicOnly)
{
    if (!room || !element) return -1;
    CLayer* layer = FindLayerAtDepth(room, depth, dynamicOnly);
    if (!layer) {
        // Only the dynamic search may create a layer. Otherwise the element stays unplaced and
        // remains the caller's.
        if (!dynamicOnly) return -1;
        layer = AddDynamicLayer(room, depth);
    }
    return AddElementToLayer(room, layer, element, realiseNow);
}

// Takes the element out of the maps, undoes its realisation, frees what its kind owns, and then
// unlinks it and gives it back. The element pointer is dead afterwards.
void CLayerManager::ReleaseElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance)
{
    if (!room || !element) return;
    if (!layer) layer = element->layer;
    CLayerElement** mapped = room->elementMap.Find(element->id);
    // The entry goes only if it is this very element, so another one under the same id is kept.
    if (mapped && *mapped == element) room->elementMap.Delete(element->id);
    if (room->lastFoundElement == element) room->lastFoundElement = nullptr;
    // Comes before the switch, while the data of the element's kind is still there.
    UnrealiseElement(room, element);
    switch (element->kind) {
    case LAYER_ELEMENT_BACKGROUND: {
        auto* b = static_cast<CBackgroundElement*>(element);
        MEM_FREE(b->data);
        b->data = nullptr;
        break;
    }
    case LAYER_ELEMENT_INSTANCE: {
        auto* ie = static_cast<CInstanceElement*>(element);
        // The instance is cut loose before it is destroyed: with its flags cleared, RemoveInstance
        // returns at once if the destruction calls it, and does not release this element a second
        // time. As the pointer is null by then, the instance is found again by id.
        ForgetInstanceElement(room, ie);
        if (ie->instance) ClearLayerFlags(ie->instance);
        ie->instance = nullptr;
        if (destroyInstance)
            if (CInstance* inst = Instance_FindById(ie->instanceId)) Instance_PerformDestroy(inst);
        break;
    }
    case LAYER_ELEMENT_TILE_LIST: {
        auto* t = static_cast<CTileListElement*>(element);
        MEM_FREE(t->tiles);
        t->tiles = nullptr;
        // Each block is unlinked before it is given back, so the list head moves on and the loop
        // ends.
        while (TileBlock* b = t->blocks.head) {
            t->blocks.Unlink(b);
            TileBlock_Give(b);
        }
        break;
    }
    case LAYER_ELEMENT_TILEMAP: CTilemapElement_FreeCells(static_cast<CTilemapElement*>(element)); break;
    case LAYER_ELEMENT_TEXT: {
        auto* t = static_cast<CTextElement*>(element);
        if (t->ownsText) MEM_FREE(const_cast<char*>(t->text));
        t->text = nullptr;
        break;
    }
    case LAYER_ELEMENT_SPRITE:
    case LAYER_ELEMENT_PARTICLE_SYSTEM:
    case LAYER_ELEMENT_TILE:
    case LAYER_ELEMENT_SEQUENCE: break;
    default: Runtime_ReportError("Trying to remove layer element of unknown type: %d\n", element->kind); return;
    }
    if (element->ownsName) MEM_FREE(const_cast<char*>(element->name));
    if (layer) layer->elements.Unlink(element);
    LayerElement_Give(element);
}

// Does nothing for an unknown id. When the last element of a dynamic layer goes and the caller
// allows it, the layer goes too, so a caller still using the layer must pass false.
void CLayerManager::RemoveElement(CRoom* room, int32_t elementId, bool removeEmptyDynamicLayer, bool destroyInstance)
{
    CLayer* layer = nullptr;
    CLayerElement* element = GetElementFromID(room, elementId, &layer);
    if (!element) return;
    ReleaseElement(room, layer, element, destroyInstance);
    if (removeEmptyDynamicLayer && layer && layer->dynamic && layer->elements.count == 0)
        RemoveLayer(room, layer->id);
}

// ---- instances ------------------------------------------------------------------------------------

void CLayerManager::AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* inst)
{
    // An instance already on a layer is ignored; to move it, remove it first.
    if (!room || !layer || !inst || (inst->instanceFlags & INSTANCE_FLAG_ON_LAYER)) return;
    CInstanceElement* element = nullptr;
    bool fresh = false;
    if (CInstanceElement** found = room->instanceElementMap.Find(inst->id)) {
        // The room may already hold an element for this instance id with no instance bound. It is
        // then taken over and keeps its element id; one that has an instance means a second
        // placement and is refused.
        element = *found;
        if (element->instance) {
            g_DebugConsole.Output("Attempting to add instance %d multiple times to a layer\n", inst->id);
            return;
        }
    } else {
        element = LayerElement_TakeAs<CInstanceElement>(LAYER_ELEMENT_INSTANCE);
        element->id = LayerElement_NewId();
        element->instanceId = inst->id;
        fresh = true;
    }
    element->instance = inst;
    CLayerManager::MarkInstanceOnLayer(inst, layer);
    // The layer decides the depth from here on, so any fraction the instance had is lost.
    inst->depth = static_cast<float>(layer->depth);
    element->realised = true;
    if (fresh) {
        InsertElement(room, layer, element, (inst->instanceFlags & INSTANCE_FLAG_KEPT_DEACTIVATED) != 0);
    } else if (element->layer != layer) {
        // Kept where the instance now is, so its layer id and its element agree.
        if (element->layer) element->layer->elements.Unlink(element);
        element->layer = nullptr;
        InsertElement(room, layer, element, (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) != 0);
    } else if (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) {
        // The element was already on this layer, but a deactivated instance must not stand among
        // the active ones at the front.
        layer->elements.Unlink(element);
        layer->elements.PushTail(element);
    }
}

// Uses the layer the instance asks for when the room has it, else a dynamic layer at its depth,
// made on demand. Room layers of the same depth are not used for this fallback.
void CLayerManager::AddInstance(CRoom* room, CInstance* inst)
{
    if (!room || !inst || (inst->instanceFlags & INSTANCE_FLAG_ON_LAYER)) return;
    CLayer* layer = inst->layer_id != -1 ? GetLayerFromID(room, inst->layer_id) : nullptr;
    if (!layer) {
        const int32_t depth = Truncate_Int32(inst->depth);
        layer = FindLayerAtDepth(room, depth, true);
        if (!layer) layer = AddDynamicLayer(room, depth);
    }
    AddInstanceToLayer(room, layer, inst);
}

// Gives back the instance's element and leaves the instance itself alive. A dynamic layer emptied
// by this is removed, so the layer pointer may be dead on return.
void CLayerManager::RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* inst)
{
    if (!room || !layer || !inst || !(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER)) return;
    CInstanceElement** found = room->instanceElementMap.Find(inst->id);
    if (!found || !(*found)->layer) return;
    CInstanceElement* element = *found;
    // On a mismatch nothing is changed, since unlinking from the wrong list would damage both.
    if (element->layer != layer) {
        g_DebugConsole.Output("Layer system integrity compromised, instance %d not on layer %d\n", inst->id,
                              layer->id);
        return;
    }
    room->elementMap.Delete(element->id);
    room->instanceElementMap.Delete(inst->id);
    if (room->lastFoundElement == element) room->lastFoundElement = nullptr;
    layer->elements.Unlink(element);
    LayerElement_Give(element);
    ClearLayerFlags(inst);
    if (layer->dynamic && layer->elements.count == 0) RemoveLayer(room, layer->id);
}

void CLayerManager::RemoveInstance(CRoom* room, CInstance* inst)
{
    if (!room || !inst || !(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER)) return;
    if (CLayer* layer = GetLayerFromID(room, inst->layer_id)) {
        RemoveInstanceFromLayer(room, layer, inst);
        return;
    }
    // The layer is no longer in the room, so there is no list to leave and only the instance's own
    // marks are reset.
    ClearLayerFlags(inst);
}

// Puts the element at the end of its layer that fits the instance's state: tail when deactivated,
// head when active. It changes nothing when the instance's layer id and the element's layer
// disagree.
void CLayerManager::MoveInstanceElement(CRoom* room, CInstance* inst)
{
    if (!room || !inst || !(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER)) return;
    CLayer* layer = GetLayerFromID(room, inst->layer_id);
    CInstanceElement** found = room->instanceElementMap.Find(inst->id);
    if (!layer || !found || (*found)->layer != layer) return;
    CInstanceElement* element = *found;
    layer->elements.Unlink(element);
    if (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) layer->elements.PushTail(element);
    else layer->elements.PushHead(element);
}

// Brings an instance onto a layer of its new depth. If it is alone on a dynamic layer less than 20
// away, the layer itself moves: from 100 to 110 the layer is kept. From 100 to 130 the instance
// leaves and is placed anew.
void CLayerManager::UpdateInstanceDepth(CRoom* room, CInstance* inst)
{
    if (!room || !inst || !(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER)) return;
    CLayer* layer = GetLayerFromID(room, inst->layer_id);
    if (!layer) return;
    const int32_t depth = Truncate_Int32(inst->depth);
    // Compared as integers, so a change that gives the same integer moves nothing.
    if (depth == layer->depth) return;
    if (std::fabs(inst->depth - static_cast<float>(layer->depth)) < 20.0f && layer->dynamic &&
        layer->elements.count == 1) {
        CInstanceElement** found = room->instanceElementMap.Find(inst->id);
        // The single element must be this instance's before the whole layer follows it. The layer
        // may be merged away here, and Merge then updates the instance's layer id.
        if (found && *found == layer->elements.head) ChangeLayerDepth(room, layer, depth, true);
        return;
    }
    RemoveInstanceFromLayer(room, layer, inst);
    // With no wanted layer, AddInstance has to choose by depth.
    inst->layer_id = -1;
    AddInstance(room, inst);
}

// ---- pending moves ----------------------------------------------------------------------------------

void DepthChange_Add(CInstance* inst)
{
    if (!inst || inst->pendingLayerMove) return;
    if (s_moves.count == s_moves.capacity) {
        // Grows from 32 to 64, 128 and so on, so queuing many instances seldom reallocates.
        s_moves.capacity = s_moves.capacity ? s_moves.capacity * 2 : 32;
        s_moves.items = static_cast<CInstance**>(
            MEM_REALLOC(s_moves.items, sizeof(CInstance*) * static_cast<size_t>(s_moves.capacity)));
    }
    s_moves.items[s_moves.count++] = inst;
    inst->pendingLayerMove = true;
}

// Closes the gap in place and keeps the others in order: removing B from A, B, C moves C to the
// second place and leaves a count of 2.
void DepthChange_Remove(CInstance* inst)
{
    if (!inst || !inst->pendingLayerMove) return;
    int32_t to = 0;
    for (int32_t i = 0; i < s_moves.count; ++i)
        if (s_moves.items[i] != inst) s_moves.items[to++] = s_moves.items[i];
    s_moves.count = to;
    inst->pendingLayerMove = false;
}

int32_t DepthChange_Count() { return s_moves.count; }

void DepthChange_Clear()
{
    // The flags must be reset with the list, or DepthChange_Add would ignore these instances from
    // then on.
    for (int32_t i = 0; i < s_moves.count; ++i) s_moves.items[i]->pendingLayerMove = false;
    MEM_FREE(s_moves.items);
    s_moves = MoveList{};
}

// Handles the moves in the order they were queued. With no current room nothing is moved, yet the
// list is still emptied.
void Layer_ApplyPendingMoves()
{
    CRoom* room = Room_Current();
    for (int32_t i = 0; i < s_moves.count; ++i) {
        CInstance* inst = s_moves.items[i];
        // Cleared before the update, so the instance can be queued again from this point.
        inst->pendingLayerMove = false;
        CLayerManager::UpdateInstanceDepth(room, inst);
    }
    // Only the count is reset; the array is kept for the next moves.
    s_moves.count = 0;
}
