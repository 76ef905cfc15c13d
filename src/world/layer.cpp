// Layer and element records, their pools, numbering, lookups and the proxy; see the header.
#include "world/layer.h"

#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "core/error.h"
#include "core/gc.h"
#include "core/managed_vector.h"
#include "core/memory.h"
#include "core/object.h"
#include "core/script_table.h"
#include "platform/console.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"

// Keeps the storage and bookkeeping behind room layers: pools of layer, element and tile-block
// records, the id counters, the layer's script values, lookups by id, name or depth, and tile cell
// data. Records come from a Take function with their defaults set and go back through the matching
// Give, which resets them before relinking them. The pools build themselves on the first take or
// give. A layer that stores an object value gets a proxy the collector can visit, and CLayer::Free
// detaches it before the record is returned. Tilemap cells stay encoded until something asks for
// them or resizes the map.
uint32_t g_TileGlobalMask = TILE_DEFAULT_MASK;
// -1 means no explicit target, so GetLayerTargetRoom answers with the current room.
int32_t g_LayerTargetRoom = -1;

// ---- the proxy -----------------------------------------------------------------------------------

// Kept by the object container while its layer holds it; marks the layer's
// begin script, end script and fx value.
class Layer_GCProxy : public VVObjectBase
{
  public:
    // Made by StoreLayerValue. The pointer back to the layer is not owned and must be cut with
    // Detach before the layer's record is reused.
    explicit Layer_GCProxy(CLayer* layer) : VVObjectBase(0, 0xFFFFFF), m_layer(layer)
    {
        Register(OBJKIND_PROXY);
        // The container's hold keeps the proxy alive, since the layer record that points at it is
        // pool memory and not a collected object.
        GCObjectContainer_Keep(this);
    }
    void VisitReferences(GCVisitor& v) override
    {
        VVObjectBase::VisitReferences(v);
        // After Detach the proxy may still be visited until it is collected; by then the record
        // may belong to another layer.
        if (!m_layer) return;
        v.Value(&m_layer->beginScript);
        v.Value(&m_layer->endScript);
        v.Value(&m_layer->fx);
    }
    // Both ways of freeing release only the proxy's own members. The three values it marks live in
    // the layer record, and Layer_Give releases those.
    void Free(bool keepSmallMap) override { FreeMembers(keepSmallMap, nullptr); }
    void FreeDeferred(bool keepSmallMap, GCHandOff* context) override { FreeMembers(keepSmallMap, context); }
    void Detach()
    {
        // The pointer is cleared before the container lets go, so no later visit reaches the
        // layer. The proxy is not deleted here.
        m_layer = nullptr;
        GCObjectContainer_Remove(this);
    }

  private:
    CLayer* m_layer;
};

void Layer_ReleaseProxy(Layer_GCProxy* proxy)
{
    if (proxy) proxy->Detach();
}

namespace
{

// ---- pools ---------------------------------------------------------------------------------------

// Records of one size taken from the head of a free list, given back at the
// head; an empty pool allocates `grow` records at once and doubles `grow`.
struct Pool {
    // Bytes from one record to the next in a batch. For elements this is the size of the concrete
    // kind, not of CLayerElement.
    size_t size = 0;
    int32_t grow = 0;
    int32_t initial = 0;
    void* free = nullptr; // singly linked through the records' `next` links
    int32_t freeCount = 0;
    // The start of each allocated block. Records are not freed one by one; ResetPool frees whole
    // batches, which ends the life of records still in use as well.
    ManagedVector<void*> batches;
};

struct Pools {
    bool ready = false;
    Pool elements[10]; // by kind (0 unused)
    Pool layers;
    Pool blocks;
};
Pools s_pools;

// An unknown kind gives 0, so callers check the kind before they size or clear a record with it.
size_t ElementSize(int32_t kind)
{
    switch (kind) {
    case LAYER_ELEMENT_BACKGROUND: return sizeof(CBackgroundElement);
    case LAYER_ELEMENT_INSTANCE: return sizeof(CInstanceElement);
    case LAYER_ELEMENT_TILE_LIST: return sizeof(CTileListElement);
    case LAYER_ELEMENT_SPRITE: return sizeof(CSpriteElement);
    case LAYER_ELEMENT_TILEMAP: return sizeof(CTilemapElement);
    case LAYER_ELEMENT_PARTICLE_SYSTEM: return sizeof(CParticleSystemElement);
    case LAYER_ELEMENT_TILE: return sizeof(CTileElement);
    case LAYER_ELEMENT_SEQUENCE: return sizeof(CSequenceElement);
    case LAYER_ELEMENT_TEXT: return sizeof(CTextElement);
    default: return 0;
    }
}

// Indexed by kind, so the order must follow the kind numbers. Each count is both the first batch
// and the size of the first refill.
constexpr int32_t kInitialCounts[10] = {0, 32, 256, 32, 64, 32, 32, 1024, 32, 32};

// The pool defaults of each kind (Part of the record's contract: id -1, in no list).
void ElementDefaults(CLayerElement* e, int32_t kind)
{
    // Clears the whole concrete record, its `next` link included, so this has to run before
    // PushFree and not after it. Whatever the record's pointers own must be released earlier,
    // because the pointers are lost here.
    std::memset(static_cast<void*>(e), 0, ElementSize(kind));
    e->kind = kind;
    e->id = -1;
    switch (kind) {
    case LAYER_ELEMENT_INSTANCE: static_cast<CInstanceElement*>(e)->instanceId = -1; break;
    case LAYER_ELEMENT_TILE_LIST: static_cast<CTileListElement*>(e)->blocks.deleteMode = 1; break;
    case LAYER_ELEMENT_SPRITE: {
        auto* s = static_cast<CSpriteElement*>(e);
        s->spriteIndex = -1;
        s->speedFactor = 1;
        s->imageSpeed = 1;
        s->xscale = s->yscale = 1;
        s->blend = 0xFFFFFFFF;
        s->alpha = 1;
        break;
    }
    case LAYER_ELEMENT_TILEMAP: {
        auto* t = static_cast<CTilemapElement*>(e);
        t->tileset = -1;
        t->mask = TILE_DEFAULT_MASK;
        break;
    }
    case LAYER_ELEMENT_PARTICLE_SYSTEM: {
        auto* p = static_cast<CParticleSystemElement*>(e);
        p->systemId = p->asset = -1;
        p->xscale = p->yscale = 1;
        p->blend = 0xFFFFFF;
        p->alpha = 1;
        break;
    }
    case LAYER_ELEMENT_TILE: {
        auto* t = static_cast<CTileElement*>(e);
        t->spriteIndex = -1;
        t->xscale = t->yscale = 1;
        t->blend = 0xFFFFFFFF;
        t->alpha = 1;
        break;
    }
    case LAYER_ELEMENT_SEQUENCE: {
        auto* s = static_cast<CSequenceElement*>(e);
        s->sequence = s->instanceId = -1;
        s->speed = 1;
        s->xscale = s->yscale = 1;
        s->blend = 0xFFFFFFFF;
        s->alpha = 1;
        break;
    }
    case LAYER_ELEMENT_TEXT: {
        auto* t = static_cast<CTextElement*>(e);
        t->font = -1;
        t->xscale = t->yscale = 1;
        t->blend = 0xFFFFFF;
        t->alpha = 1;
        t->frameWidth = t->frameHeight = -1;
        break;
    }
    default: break;
    }
}

// Overwrites the three script values without releasing them. That suits raw memory from Fill; a
// used record has to pass through Layer_Give, which releases them first.
void LayerDefaults(CLayer* l)
{
    std::memset(static_cast<void*>(l), 0, sizeof(CLayer));
    l->id = -1;
    l->visible = true;
    l->savedCameraId = -1;
    l->kind = LAYER_KIND_ORDINARY;
    // -1 reads as "no script" in IsScriptToRun, where 0 would already be a valid script index.
    RValue_InitReal(&l->beginScript, -1);
    RValue_InitReal(&l->endScript, -1);
    l->fxActive = l->fxEnabled = true;
    RValue_InitUndefined(&l->fx);
    l->shader = -1;
    l->elements.deleteMode = 1;
}

// Links a fresh record into the pool's free list (through its `next`).
template <typename T>
void PushFree(Pool& pool, T* record)
{
    record->next = static_cast<T*>(pool.free);
    pool.free = record;
    ++pool.freeCount;
}

template <typename T>
void Fill(Pool& pool, void (*defaults)(T*, int32_t), int32_t kind)
{
    // A pool whose `grow` is 0 still yields one record, so Take finds a free one after the call.
    const int32_t n = pool.grow > 0 ? pool.grow : 1;
    auto* batch = static_cast<uint8_t*>(MEM_ALLOC(pool.size * static_cast<size_t>(n)));
    pool.batches.push_back(batch);
    // Pushed in reverse, so records are taken in address order.
    for (int32_t i = n - 1; i >= 0; --i) {
        // Steps in bytes by pool.size. Indexing a T array would step by the size of CLayerElement
        // and make the larger element kinds overlap.
        T* record = reinterpret_cast<T*>(batch + pool.size * static_cast<size_t>(i));
        defaults(record, kind);
        PushFree(pool, record);
    }
    pool.grow = n * 2;
}

template <typename T>
T* Take(Pool& pool, void (*defaults)(T*, int32_t), int32_t kind)
{
    // Only an empty pool allocates, so records already handed out keep their addresses when the
    // pool grows.
    if (!pool.free) Fill(pool, defaults, kind);
    T* record = static_cast<T*>(pool.free);
    pool.free = record->next;
    --pool.freeCount;
    // The link belonged to the free list; left in place, it would tie the new record to one that
    // is still free.
    record->next = nullptr;
    // Records given back lie apart: the next one is fetched before it is taken.
    if (pool.free) __builtin_prefetch(pool.free, 1);
    return record;
}

void ElementDefaultsHook(CLayerElement* e, int32_t kind) { ElementDefaults(e, kind); }
void LayerDefaultsHook(CLayer* l, int32_t) { LayerDefaults(l); }
void BlockDefaultsHook(TileBlock* b, int32_t) { std::memset(static_cast<void*>(b), 0, sizeof(TileBlock)); }

// Leaves the pool empty with `count` as its next batch size. Any pointer to one of its records
// dangles afterwards.
void ResetPool(Pool& pool, size_t size, int32_t count)
{
    for (void* batch : pool.batches) MEM_FREE(batch);
    pool.batches.clear();
    pool.free = nullptr;
    pool.freeCount = 0;
    pool.size = size;
    pool.grow = count;
    pool.initial = count;
}

void SetUpPools()
{
    for (int32_t kind = 1; kind <= 9; ++kind) {
        ResetPool(s_pools.elements[kind], ElementSize(kind), kInitialCounts[kind]);
        Fill<CLayerElement>(s_pools.elements[kind], ElementDefaultsHook, kind);
        // Fill has just doubled `grow`; putting it back makes the first refill as large as the
        // first batch. Instance elements, for example, start with 256, then add 256, then 512.
        s_pools.elements[kind].grow = kInitialCounts[kind];
    }
    ResetPool(s_pools.layers, sizeof(CLayer), 32);
    Fill<CLayer>(s_pools.layers, LayerDefaultsHook, 0);
    s_pools.layers.grow = 32;
    ResetPool(s_pools.blocks, sizeof(TileBlock), 32);
    Fill<TileBlock>(s_pools.blocks, BlockDefaultsHook, 0);
    s_pools.blocks.grow = 32;
    s_pools.ready = true;
}

void EnsurePools()
{
    // Reached from each Take and Give, so the pools also come back to life after Layers_FreePools.
    if (!s_pools.ready) SetUpPools();
}

// ---- numbering -----------------------------------------------------------------------------------

struct Numbering {
    int32_t lastLayerId = 0;
    int32_t highestLoaded = 0;
    int32_t lastElementId = 0;
};
Numbering s_ids;

CInstance* s_dummy = nullptr;

} // namespace

int32_t Layer_KindFromName(const char* name)
{
    // The longer name is tested first, so a name holding "gui_gui_layer" is settled before the
    // plainer test. The match is case-sensitive and may lie anywhere in the name; a null name
    // counts as ordinary.
    if (!name) return LAYER_KIND_ORDINARY;
    if (std::strstr(name, "gui_gui_layer")) return LAYER_KIND_GUI_GUI;
    if (std::strstr(name, "gui_layer")) return LAYER_KIND_GUI;
    return LAYER_KIND_ORDINARY;
}

void Layers_InitPools()
{
    if (!s_pools.ready) {
        SetUpPools();
        Layer_DropDummyInstance();
    }
    // Reset on each call, even when the pools already exist.
    g_TileGlobalMask = TILE_DEFAULT_MASK;
}

bool Layers_PoolsReady() { return s_pools.ready; }

void Layers_FreePools()
{
    Layer_DropDummyInstance();
    for (Pool* p : {&s_pools.layers, &s_pools.blocks}) {
        ResetPool(*p, p->size, 0);
        // Swapping with an empty temporary also gives up the vector's own storage, which clearing
        // it need not do.
        ManagedVector<void*>().swap(p->batches);
    }
    for (Pool& p : s_pools.elements) {
        ResetPool(p, p.size, 0);
        ManagedVector<void*>().swap(p.batches);
    }
    s_pools.ready = false;
}

CLayerElement* LayerElement_Take(int32_t kind)
{
    if (!LayerElement_KindValid(kind)) return nullptr;
    EnsurePools();
    CLayerElement* e = Take<CLayerElement>(s_pools.elements[kind], ElementDefaultsHook, kind);
    // The record arrives with id -1 and on no layer; numbering and linking it are left to the
    // caller.
    ElementDefaults(e, kind);
    return e;
}

void LayerElement_Give(CLayerElement* element)
{
    if (!element || !LayerElement_KindValid(element->kind)) return;
    EnsurePools();
    // Read before the reset, because it selects both the defaults and the pool. A changed kind
    // would put the record into a pool of another record size.
    const int32_t kind = element->kind;
    ElementDefaults(element, kind);
    PushFree(s_pools.elements[kind], element);
}

CLayer* Layer_Take()
{
    EnsurePools();
    CLayer* l = Take<CLayer>(s_pools.layers, LayerDefaultsHook, 0);
    LayerDefaults(l);
    return l;
}

void Layer_Give(CLayer* layer)
{
    if (!layer) return;
    EnsurePools();
    // These must go before LayerDefaults, which overwrites the cells and would lose the
    // references. The name, effect info and proxy are not released here; CLayer::Free does that
    // beforehand.
    RValue_FreeIfRef(&layer->beginScript);
    RValue_FreeIfRef(&layer->endScript);
    RValue_FreeIfRef(&layer->fx);
    LayerDefaults(layer);
    PushFree(s_pools.layers, layer);
}

TileBlock* TileBlock_Take()
{
    EnsurePools();
    TileBlock* b = Take<TileBlock>(s_pools.blocks, BlockDefaultsHook, 0);
    BlockDefaultsHook(b, 0);
    return b;
}

void TileBlock_Give(TileBlock* block)
{
    if (!block) return;
    EnsurePools();
    BlockDefaultsHook(block, 0);
    PushFree(s_pools.blocks, block);
}

// Takes 0 for layers, -1 for tile blocks and otherwise an element kind; an invalid kind gives 0.
int32_t LayerPool_FreeCount(int32_t kind)
{
    if (kind == 0) return s_pools.layers.freeCount;
    if (kind == -1) return s_pools.blocks.freeCount;
    return LayerElement_KindValid(kind) ? s_pools.elements[kind].freeCount : 0;
}

int32_t Layer_NewId()
{
    // Continues above both the last id given out and the highest one loaded, so new layers do not
    // collide with loaded ones. With 5 given out last and 40 loaded, the next ids are 41 and 42.
    // At INT32_MAX the counter stays put instead of overflowing.
    const int32_t base = s_ids.lastLayerId > s_ids.highestLoaded ? s_ids.lastLayerId : s_ids.highestLoaded;
    s_ids.lastLayerId = base < INT32_MAX ? base + 1 : base;
    return s_ids.lastLayerId;
}

void Layers_SetHighestLoadedId(int32_t id)
{
    // Only raises the mark, so rooms may report their ids in any order.
    if (id > s_ids.highestLoaded) s_ids.highestLoaded = id;
}

int32_t Layers_HighestLoadedId() { return s_ids.highestLoaded; }

int32_t LayerElement_NewId()
{
    // Returns the counter before advancing it, so the first element id is 0, whereas the first
    // layer id is 1. LayerElement_PeekId shows the id the next call will return.
    const int32_t id = s_ids.lastElementId;
    if (s_ids.lastElementId < INT32_MAX) ++s_ids.lastElementId;
    return id;
}

int32_t LayerElement_PeekId() { return s_ids.lastElementId; }

// ---- layer effects ---------------------------------------------------------------------------------

void LayerEffectInfo_Free(LayerEffectInfo* info)
{
    if (!info) return;
    for (int32_t i = 0; i < info->count; ++i) {
        LayerEffectParam& p = info->params[i];
        // Type 4 holds an array of separately allocated strings, which go before the array itself.
        // Other types hold one flat block.
        if (p.type == 4) {
            auto** texts = static_cast<char**>(p.values);
            for (int32_t k = 0; k < p.count; ++k) MEM_FREE(texts[k]);
        }
        MEM_FREE(p.values);
        MEM_FREE(p.name);
    }
    MEM_FREE(info->params);
    MEM_FREE(info->type);
    MEM_FREE(info);
}

// A deep copy: names, strings and value blocks are duplicated, so the copy and its source can each
// go through LayerEffectInfo_Free.
LayerEffectInfo* LayerEffectInfo_Copy(const LayerEffectInfo* source)
{
    if (!source) return nullptr;
    auto* info = static_cast<LayerEffectInfo*>(MEM_ALLOC(sizeof(LayerEffectInfo)));
    info->type = MemoryManager_Strdup(source->type);
    info->singleLayer = source->singleLayer;
    info->count = source->count;
    if (source->count > 0)
        info->params = static_cast<LayerEffectParam*>(
            MEM_ALLOC(sizeof(LayerEffectParam) * static_cast<size_t>(source->count)));
    for (int32_t i = 0; i < source->count; ++i) {
        const LayerEffectParam& from = source->params[i];
        LayerEffectParam& to = info->params[i];
        to.name = MemoryManager_Strdup(from.name);
        to.type = from.type;
        to.count = from.count;
        if (from.count <= 0) continue;
        if (from.type == 4) {
            auto** texts = static_cast<char**>(MEM_ALLOC(sizeof(char*) * static_cast<size_t>(from.count)));
            for (int32_t k = 0; k < from.count; ++k) texts[k] = MemoryManager_Strdup(static_cast<char* const*>(from.values)[k]);
            to.values = texts;
        } else {
            // Every type other than 4 is copied as `count` floats.
            const size_t bytes = sizeof(float) * static_cast<size_t>(from.count);
            to.values = MEM_ALLOC(bytes);
            std::memcpy(to.values, from.values, bytes);
        }
    }
    return info;
}

// ---- the layer's script values ---------------------------------------------------------------------

namespace
{

// Stores a value in one of the layer's cells as a member of its proxy (made
// for the first object value), so the collector sees every object it holds.
void StoreLayerValue(CLayer* layer, RValue* cell, const RValue* value)
{
    // A layer that has only held numbers needs no proxy. Once made, it stays until CLayer::Free,
    // and later numbers are stored through it too.
    if (RValue_Kind(value) == RV_OBJECT && !layer->proxy) layer->proxy = new Layer_GCProxy(layer);
    if (layer->proxy) {
        // Roots the proxy for the length of the store, so a collection during it cannot take the
        // proxy away.
        GCRootScope root(layer->proxy);
        Struct_StoreMember(layer->proxy, cell, value);
    } else {
        RValue_Assign(cell, value);
    }
}

bool IsScriptToRun(const RValue* v)
{
    // An object counts only if it is a method; anything else is read as a script index. The
    // default -1 therefore means nothing to run, while 0 is a script.
    if (RValue_Kind(v) == RV_OBJECT) return v->obj && v->obj->OBJECT_KIND == OBJKIND_METHOD;
    return RValue_AsInt32(v) >= 0;
}

} // namespace

void CLayer::SetBeginScript(const RValue* value)
{
    // A rejected reference leaves the previous script in place.
    if (!Script_CheckReference(value, "layer_script_begin")) return;
    StoreLayerValue(this, &beginScript, value);
}

void CLayer::SetEndScript(const RValue* value)
{
    if (!Script_CheckReference(value, "layer_script_end")) return;
    StoreLayerValue(this, &endScript, value);
}

void CLayer::SetFX(const RValue* value) { StoreLayerValue(this, &fx, value); }

bool CLayer::HasBeginScript() const { return IsScriptToRun(&beginScript); }
bool CLayer::HasEndScript() const { return IsScriptToRun(&endScript); }

void CLayer::Free(bool releaseRecord)
{
    // The name may be borrowed, so it is freed only when the layer owns it.
    if (ownsName) MEM_FREE(const_cast<char*>(name));
    name = nullptr;
    ownsName = false;
    LayerEffectInfo_Free(effectInfo);
    effectInfo = nullptr;
    // Detached before the record can go back to the pool; otherwise the collector would go on
    // marking values through a record that may already serve another layer.
    Layer_ReleaseProxy(proxy);
    proxy = nullptr;
    elements = IntrusiveList<CLayerElement>{};
    // Without releaseRecord the record stays with the caller, its script and fx values still held.
    if (releaseRecord) Layer_Give(this);
}

// ---- the layer-script instance -----------------------------------------------------------------------

CInstance* Layer_DummyInstance() { return s_dummy; }

void Layer_EnsureDummyInstance()
{
    if (s_dummy) return;
    s_dummy = new CInstance(0, 0, 0, ObjectInfo_InternalIndex(), false);
    // Held by the container because s_dummy is a plain pointer that the collector does not see.
    GCObjectContainer_Keep(s_dummy);
}

void Layer_DropDummyInstance()
{
    if (!s_dummy) return;
    CInstance* dummy = s_dummy;
    // Cleared before the free, so code that runs during Instance_Free and asks for the dummy gets
    // null and not a dying instance.
    s_dummy = nullptr;
    Instance_Free(dummy);
}

// ---- target room -----------------------------------------------------------------------------------

CRoom* GetLayerTargetRoom()
{
    CRoom* current = Room_Current();
    if (g_LayerTargetRoom == -1) return current;
    CRoom* live = Room_Live(g_LayerTargetRoom);
    // A live copy is chosen only when the room is persistent. Otherwise the target is the room's
    // resource data, and failing that the current room.
    if (live && live->persistent) return live;
    if (CRoom* resource = Room_Data(g_LayerTargetRoom)) return resource;
    return current;
}

// ---- lookups ----------------------------------------------------------------------------------------

CLayer* CLayerManager::GetLayerFromID(CRoom* room, int32_t id)
{
    if (!room) return nullptr;
    CLayer** found = room->layerMap.Find(id);
    return found ? *found : nullptr;
}

CLayer* CLayerManager::GetLayerFromName(CRoom* room, const char* name)
{
    if (!room || !name) return nullptr;
    // Ignores case and skips unnamed layers. If names repeat, the first in list order wins.
    for (CLayer* l = room->layers.head; l; l = l->next)
        if (l->name && strcasecmp(l->name, name) == 0) return l;
    return nullptr;
}

CLayer* CLayerManager::FindLayerAtDepth(CRoom* room, int32_t depth, bool dynamicOnly)
{
    if (!room) return nullptr;
    for (CLayer* l = room->layers.head; l; l = l->next) {
        // Relies on the list being sorted by ascending depth. With depths -10, 0 and 100, a search
        // for 50 stops at 100.
        if (l->depth > depth) break;
        if (l->depth == depth && (!dynamicOnly || l->dynamic)) return l;
    }
    return nullptr;
}

CLayerElement* CLayerManager::GetElementFromID(CRoom* room, int32_t id, CLayer** layerOut)
{
    // Cleared first, so a failed lookup does not leave the caller with an old layer.
    if (layerOut) *layerOut = nullptr;
    if (!room) return nullptr;
    CLayerElement* e = room->lastFoundElement;
    // The last element found serves as a one-entry cache in front of the map. The check reads the
    // cached record's id, so lastFoundElement must not outlive the element's place in this room.
    if (!e || e->id != id) {
        CLayerElement** found = room->elementMap.Find(id);
        if (!found) return nullptr;
        e = *found;
        room->lastFoundElement = e;
    }
    if (layerOut) *layerOut = e->layer;
    return e;
}

int32_t CLayerManager::GetInstanceLayerID(CRoom* room, int32_t instanceId)
{
    if (!room) return -1;
    CInstanceElement** found = room->instanceElementMap.Find(instanceId);
    // -1 covers a missing room, an unknown instance and an element that is on no layer.
    return (found && (*found)->layer) ? (*found)->layer->id : -1;
}

// ---- tilemap cells ------------------------------------------------------------------------------------

int64_t Tilemap_DecodeCells(const uint8_t* encoded, uint32_t bytes, uint32_t* out, int64_t count)
{
    // Cells the data does not reach stay 0 when the input is cut short.
    if (out && count > 0) std::memset(out, 0, sizeof(uint32_t) * static_cast<size_t>(count));
    int64_t produced = 0;
    uint32_t at = 0;
    auto word = [&](uint32_t offset) {
        uint32_t w;
        // Copied bytewise because words follow single control bytes and so can start at any
        // offset.
        std::memcpy(&w, encoded + offset, 4);
        return w;
    };
    while (encoded && produced < count && at < bytes) {
        const uint8_t c = encoded[at++];
        // A set high bit means a run: one word repeated (c & 0x7F) + 1 times, so 0x82 and a word
        // fill three cells. A clear bit means that many separate words follow, so 0x02 is followed
        // by two words for two cells.
        if (c & 0x80) {
            if (bytes - at < 4) break;
            const uint32_t w = word(at);
            at += 4;
            for (int32_t k = 0; k < (c & 0x7F) + 1; ++k, ++produced)
                if (produced < count) out[produced] = w;
        } else {
            const uint32_t n = c & 0x7F;
            // A block whose words are not all present is dropped whole, and decoding stops there.
            if (bytes - at < 4 * n) break;
            for (uint32_t k = 0; k < n; ++k, at += 4, ++produced)
                if (produced < count) out[produced] = word(at);
        }
    }
    if (produced != count)
        g_DebugConsole.Output("size mismatch got %d expected %d - sz=%d\n", static_cast<int>(produced),
                              static_cast<int>(count), static_cast<int>(count - produced));
    return produced;
}

namespace
{

int64_t CellCount(const CTilemapElement* t)
{
    // Multiplied in 64 bits: 70000 by 70000 is 4.9 billion cells, more than an int32_t can hold.
    // An empty or negative size gives 0.
    return (t->width > 0 && t->height > 0) ? int64_t{t->width} * t->height : 0;
}

} // namespace

uint32_t* CTilemapElement_Cells(CTilemapElement* t)
{
    if (!t) return nullptr;
    // Decodes on first use, with the width and height the map has at that moment, so neither may
    // change while the data is still encoded.
    if (!t->cells && t->encoded) {
        const int64_t n = CellCount(t);
        if (n > 0) {
            t->cells = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * static_cast<size_t>(n)));
            Tilemap_DecodeCells(t->encoded, t->encodedBytes, t->cells, n);
        }
        // The encoded bytes are only pointed at, so the pointer is dropped without a free. From
        // here on the decoded cells are the only copy.
        t->encoded = nullptr;
        t->encodedBytes = 0;
    }
    return t->cells;
}

void CTilemapElement_FreeCells(CTilemapElement* t)
{
    if (!t) return;
    MEM_FREE(t->cells);
    t->cells = nullptr;
    // Dropped along with the cells, or the next CTilemapElement_Cells call would bring the old
    // contents back. Width and height are left as they are.
    t->encoded = nullptr;
    t->encodedBytes = 0;
}

// The caller owns the returned block. Still-encoded data is decoded straight into the copy, so the
// source element stays encoded and unchanged. Null means there are no cells to copy.
uint32_t* CTilemapElement_CopyCells(const CTilemapElement* t)
{
    const int64_t n = t ? CellCount(t) : 0;
    if (n <= 0 || (!t->cells && !t->encoded)) return nullptr;
    auto* cells = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * static_cast<size_t>(n)));
    if (t->cells) std::memcpy(cells, t->cells, sizeof(uint32_t) * static_cast<size_t>(n));
    else Tilemap_DecodeCells(t->encoded, t->encodedBytes, cells, n);
    return cells;
}

void CTilemapElement_Resize(CTilemapElement* t, int32_t width, int32_t height)
{
    if (!t || (width == t->width && height == t->height)) return;
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    // Fetched while the old width and height still stand, because this call may decode the data by
    // them.
    const uint32_t* old = CTilemapElement_Cells(t);
    auto* cells = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * static_cast<size_t>(width) * height));
    if (old) {
        const int32_t rows = height < t->height ? height : t->height;
        const int32_t columns = width < t->width ? width : t->width;
        // Copied row by row because the row length changes. Going from 10 by 8 to 12 by 5 keeps
        // five rows of ten cells, and row 2 moves from index 20 to index 24.
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(cells + static_cast<size_t>(r) * width, old + static_cast<size_t>(r) * t->width,
                        sizeof(uint32_t) * static_cast<size_t>(columns));
    }
    // The old block goes only after its rows are copied. Pointers obtained earlier from
    // CTilemapElement_Cells are invalid from here on.
    CTilemapElement_FreeCells(t);
    t->cells = cells;
    t->width = width;
    t->height = height;
}
