// Realisation and unrealisation of elements; see the header.
#include "world/layer_realise.h"

#include "platform/console.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/particle_service.h"
#include "world/sequence_service.h"

namespace
{

// The bits that say an instance sits on a layer, cleared as one when its element is unrealised. If
// ON_LAYER stayed set, PlaceIfLoose would skip the instance at the next room start.
constexpr uint32_t kRealiseLayerFlags = INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_GUI_LAYER | INSTANCE_FLAG_GUI_GUI_LAYER;

// The instance element holding `inst` in `layer`, or null.
CInstanceElement* HolderIn(CLayer* layer, const CInstance* inst)
{
    // A null layer makes the loop empty and the answer null. The match is on the stored pointer,
    // so an element that is not yet attached to its instance is not found, even if it carries the
    // right id.
    for (CLayerElement* e = layer ? layer->elements.head : nullptr; e; e = e->next)
        if (e->kind == LAYER_ELEMENT_INSTANCE && static_cast<CInstanceElement*>(e)->instance == inst)
            return static_cast<CInstanceElement*>(e);
    return nullptr;
}

// Callback for the walk over the id table; the room travels through the untyped argument.
// Instances attached by RealiseInstanceElement already carry the flag and are left where they are.
void PlaceIfLoose(CInstance* inst, void* room)
{
    if (!(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER)) CLayerManager::AddInstance(static_cast<CRoom*>(room), inst);
}

} // namespace

// Attaches the element to the instance its id names. An instance already held by another element
// is taken from that one first, so that it does not end up with two holders.
void CLayerManager::RealiseInstanceElement(CRoom* room, CLayer* layer, CInstanceElement* element)
{
    if (!room || !layer || !element) return;
    CInstance* inst = Instance_FindById(element->instanceId);
    // The element stays unrealised and without an instance; at room start the third pass of
    // RealiseRoom then removes it.
    if (!inst) return;
    if ((inst->instanceFlags & INSTANCE_FLAG_ON_LAYER) && inst->layer_id != -1) {
        // The element that holds it now goes back to its pool.
        CLayer* current = GetLayerFromID(room, inst->layer_id);
        // The test against the element in hand matters: without it, an element that already holds
        // its instance would be unlinked and given back to the pool, then written to below.
        if (CInstanceElement* holder = HolderIn(current, inst); holder && holder != element) {
            current->elements.Unlink(holder);
            // The map entry goes only if it still points at this holder; an entry under the same
            // id for another element is kept. The id has to be read before the holder returns to
            // the pool.
            CLayerElement** mapped = room->elementMap.Find(holder->id);
            if (mapped && *mapped == holder) room->elementMap.Delete(holder->id);
            // The lookup cache would otherwise keep pointing at an element that is back in the
            // pool.
            if (room->lastFoundElement == holder) room->lastFoundElement = nullptr;
            LayerElement_Give(holder);
        }
    }
    element->instance = inst;
    room->instanceElementMap.Insert(inst->id, element);
    MarkInstanceOnLayer(inst, layer);
    element->realised = true;
}

// Copies the stored tiles into pooled blocks. It does not look at or set the realised flag, so a
// second direct call would append the same tiles again; RealiseElement guards against that.
void CLayerManager::RealiseTileList(CRoom*, CTileListElement* element)
{
    if (!element) return;
    const int32_t n = element->dataCount;
    for (int32_t i = 0; i < n; ++i) {
        // A new block is taken at index 0 and at each multiple of the block size, so the tail is
        // the block being filled. A list without tiles takes no block.
        if (i % TILE_BLOCK_SLOTS == 0) element->blocks.PushTail(TileBlock_Take());
        TileBlock* block = element->blocks.tail;
        const DataTile& d = element->tiles[i];
        TileSlot& t = block->slots[i % TILE_BLOCK_SLOTS];
        t.x = static_cast<float>(d.x);
        t.y = static_cast<float>(d.y);
        t.spriteIndex = d.spriteIndex;
        t.left = d.left;
        t.top = d.top;
        t.width = d.width;
        t.height = d.height;
        t.depth = d.depth;
        t.tileId = d.tileId;
        t.xscale = d.xscale;
        t.yscale = d.yscale;
        // The colour packs blend in the low 24 bits and alpha in the top byte: 0x40FF0000 gives
        // blend 0xFF0000 and alpha 64/255, about 0.25.
        t.blend = d.colour & 0xFFFFFF;
        t.alpha = static_cast<float>(d.colour >> 24) / 255.0f;
        t.visible = true;
        ++block->used;
    }
    element->tileCount = n;
}

void CLayerManager::RealiseElement(CRoom* room, CLayer* layer, CLayerElement* element)
{
    if (!room || !layer || !element || element->realised || !LayerElement_KindValid(element->kind)) return;
    switch (element->kind) {
    case LAYER_ELEMENT_INSTANCE:
        RealiseInstanceElement(room, layer, static_cast<CInstanceElement*>(element));
        return; // realised only when its instance exists
    case LAYER_ELEMENT_TILE_LIST: RealiseTileList(room, static_cast<CTileListElement*>(element)); break;
    case LAYER_ELEMENT_PARTICLE_SYSTEM: {
        auto* p = static_cast<CParticleSystemElement*>(element);
        // A system the element already has is kept. If creation fails the id stays -1, but the
        // element still counts as realised and is not tried again until it has been unrealised.
        if (p->asset != -1 && p->systemId == -1) {
            const int32_t id = ParticleService_Get().createSystem(p->asset, layer->id, p);
            if (id >= 0) p->systemId = id;
        }
        break;
    }
    case LAYER_ELEMENT_SEQUENCE: {
        auto* s = static_cast<CSequenceElement*>(element);
        const int32_t id = SequenceService_Get().createInstance(room, s);
        // Returning before the flag is set leaves the element unrealised, so a later call can try
        // again and UnrealiseElement has nothing to destroy.
        if (id < 0) {
            g_DebugConsole.Output("Couldn't create new sequence instance for layer element\n");
            return;
        }
        room->AddSequenceElement(s->id);
        s->instanceId = id;
        // The create event sees the element with its instance.
        SequenceService_Get().createEvent(id);
        break;
    }
    default: break;
    }
    // Kinds that need nothing made, such as sprites, arrive here too and are just marked.
    element->realised = true;
}

void CLayerManager::UnrealiseElement(CRoom* room, CLayerElement* element)
{
    if (!element || !element->realised) return;
    switch (element->kind) {
    case LAYER_ELEMENT_INSTANCE: {
        auto* ie = static_cast<CInstanceElement*>(element);
        // The instance is looked up by id instead of through the stored pointer, because it may
        // have been destroyed while the element stayed.
        if (ie->instanceId >= 0)
            if (CInstance* inst = Instance_FindById(ie->instanceId)) {
                inst->instanceFlags &= ~kRealiseLayerFlags;
                inst->layer_id = -1;
            }
        ie->instance = nullptr;
        break;
    }
    case LAYER_ELEMENT_TILE_LIST: {
        auto* t = static_cast<CTileListElement*>(element);
        // Unlinking moves the head on, so the loop drains the list. The source tiles are not
        // touched, and a later realisation can fill new blocks from them.
        while (TileBlock* b = t->blocks.head) {
            t->blocks.Unlink(b);
            TileBlock_Give(b);
        }
        break;
    }
    case LAYER_ELEMENT_SEQUENCE: {
        auto* s = static_cast<CSequenceElement*>(element);
        if (room) room->RemoveSequenceElement(s->id);
        SequenceService_Get().destroyInstance(s->instanceId);
        break;
    }
    default: break;
    }
    element->realised = false;
}

// The order of the passes matters: elements claim their own instances before loose ones are
// placed, and deactivated elements move last, when the elements added by the second pass are there
// too.
void CLayerManager::RealiseRoom(CRoom* room)
{
    if (!room) return;
    // 1. Every element, layers and elements from the head (realising an
    // instance element may hand back another element, never the one in hand).
    for (CLayer* l = room->layers.head; l; l = l->next)
        for (CLayerElement* e = l->elements.head; e; e = e->next) RealiseElement(room, l, e);
    // 2. Every instance of the id table that is on no layer.
    Instance_ForEachInIdTable(PlaceIfLoose, room);
    // 3. Instance elements whose instance does not exist go (and an emptied dynamic layer with them).
    for (CLayer* l = room->layers.head; l;) {
        // Both successors are read before RemoveElement runs, since it can release the element
        // and, when a dynamic layer becomes empty, the layer as well.
        CLayer* nextLayer = l->next;
        for (CLayerElement* e = l->elements.head; e;) {
            CLayerElement* next = e->next;
            const bool last = next == nullptr;
            if (e->kind == LAYER_ELEMENT_INSTANCE && !static_cast<CInstanceElement*>(e)->instance) {
                RemoveElement(room, e->id, true, false);
                if (last) break; // the layer itself may be gone now
            }
            e = next;
        }
        l = nextLayer;
    }
    // 4. Deactivated instances' elements go behind every other element.
    for (CLayer* l = room->layers.head; l; l = l->next)
        for (CLayerElement* e = l->elements.tail; e;) {
            // Read before the move, because afterwards the link leads to the old tail. Going
            // backward also means a moved element is not met again. Deactivated elements end up in
            // reverse order: d1, a, d2 becomes a, d2, d1.
            CLayerElement* previous = e->previous;
            if (e->kind == LAYER_ELEMENT_INSTANCE) {
                const CInstance* inst = static_cast<CInstanceElement*>(e)->instance;
                if (inst && (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED)) {
                    l->elements.Unlink(e);
                    l->elements.PushTail(e);
                }
            }
            e = previous;
        }
}

// Elements stay linked to their layers, which is why the walk can read the next pointer after each
// call. The dummy instance is dropped even when the room is null.
void CLayerManager::UnrealiseRoom(CRoom* room)
{
    if (room)
        for (CLayer* l = room->layers.head; l; l = l->next)
            for (CLayerElement* e = l->elements.head; e; e = e->next) UnrealiseElement(room, e);
    Layer_DropDummyInstance();
}
