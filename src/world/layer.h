// Layers and layer elements: the layer record, the element header and the
// records of the nine element kinds, the pools they come from, the layer and
// element numbering, the three id maps of a room, the lookups over them, the
// tile cell word, the collected proxy that keeps a layer's script values
// alive, the layer-script instance and the target room of the layer builtins.
// Placement is layer_placement.h, realisation layer_realise.h, building from
// room data, saved games and room copies layer_build.h.
//
// Invariants:
// - Every layer and element record comes from its kind's pool and goes back
//   to it in its pool defaults (id -1, in no list); nothing frees one alone.
// - Layer ids and element ids come from global counters that are never reset
//   or reused while the program runs.
// - An element is in its layer's list, the room's element map and (for an
//   instance element) the room's instance-element map, or in none of them.
// - A text a record owns says so (owns...); texts inside the loaded data file
//   are never freed.
// - Main thread only.
#pragma once

#include <cstdint>

#include "core/hash_map.h"
#include "core/value.h"

class CRoom;
class CInstance;
class Layer_GCProxy;
struct CLayer;

// ---- kinds and flags -----------------------------------------------------------------------------

enum : int32_t {
    LAYER_ELEMENT_BACKGROUND = 1,
    LAYER_ELEMENT_INSTANCE = 2,
    LAYER_ELEMENT_TILE_LIST = 3,
    LAYER_ELEMENT_SPRITE = 4,
    LAYER_ELEMENT_TILEMAP = 5,
    LAYER_ELEMENT_PARTICLE_SYSTEM = 6,
    LAYER_ELEMENT_TILE = 7,
    LAYER_ELEMENT_SEQUENCE = 8,
    LAYER_ELEMENT_TEXT = 9,
};
inline bool LayerElement_KindValid(int32_t kind) { return kind >= 1 && kind <= 9; }

// Layer kinds (the drawing passes): ordinary, a name holding "gui_layer", a
// name holding "gui_gui_layer".
constexpr int32_t LAYER_KIND_ORDINARY = 1;
constexpr int32_t LAYER_KIND_GUI = 2;
constexpr int32_t LAYER_KIND_GUI_GUI = 4;
// Instance flags set from the kind of the layer that holds the instance.
constexpr uint32_t INSTANCE_FLAG_GUI_LAYER = 0x2000000;
constexpr uint32_t INSTANCE_FLAG_GUI_GUI_LAYER = 0x4000000;
// The layer kind a name gives (case-sensitive; "gui_gui_layer" first).
int32_t Layer_KindFromName(const char* name);

// The script reference tag of tile maps (the layers' own is core's REFKIND_LAYER).
constexpr uint32_t REFKIND_TILEMAP = 0x100000C;

// ---- the tile cell word --------------------------------------------------------------------------

constexpr uint32_t TILE_INDEX_MASK = 0x7FFFF; // 0: the empty tile
constexpr uint32_t TILE_MIRROR = 0x10000000;
constexpr uint32_t TILE_FLIP = 0x20000000;
constexpr uint32_t TILE_ROTATE = 0x40000000;
constexpr uint32_t TILE_DEFAULT_MASK = 0x7FFFFFFF;
// The global tile mask (0x7FFFFFFF from the pools' set-up on).
extern uint32_t g_TileGlobalMask;

// ---- the intrusive list --------------------------------------------------------------------------

// A doubly linked list through the records' own next and previous links.
// Delete mode (what clearing does to each record) is kept for the owners;
// the lists here are always emptied through their owners' operations.
template <typename T>
struct IntrusiveList {
    T* head = nullptr;
    T* tail = nullptr;
    int32_t count = 0;
    int32_t deleteMode = 1;

    void PushHead(T* r)
    {
        r->previous = nullptr;
        r->next = head;
        if (head) head->previous = r;
        else tail = r;
        head = r;
        ++count;
    }
    void PushTail(T* r)
    {
        r->next = nullptr;
        r->previous = tail;
        if (tail) tail->next = r;
        else head = r;
        tail = r;
        ++count;
    }
    // r goes right after `after` (null: becomes the head).
    void InsertAfter(T* after, T* r)
    {
        if (!after) return PushHead(r);
        r->previous = after;
        r->next = after->next;
        if (after->next) after->next->previous = r;
        else tail = r;
        after->next = r;
        ++count;
    }
    // r goes right before `before` (null: becomes the tail).
    void InsertBefore(T* before, T* r)
    {
        if (!before) return PushTail(r);
        InsertAfter(before->previous, r);
    }
    void Unlink(T* r)
    {
        if (r->previous) r->previous->next = r->next;
        else head = r->next;
        if (r->next) r->next->previous = r->previous;
        else tail = r->previous;
        r->next = r->previous = nullptr;
        --count;
    }
};

// ---- elements ------------------------------------------------------------------------------------

struct CLayerElement {
    int32_t kind;
    int32_t id;            // -1 while in the pool
    bool realised;
    bool ownsName;         // the name is a heap copy of this element's (read from a saved game)
    const char* name;
    CLayer* layer;
    CLayerElement* next;
    CLayerElement* previous;
};

struct BackgroundLayerData {
    bool visible, foreground;
    int32_t spriteIndex;
    bool htiled, vtiled;
    float xscale, yscale;
    bool stretch;
    uint32_t blend; // 0xBBGGRR
    float alpha;
    float imageIndex, imageSpeed;
    int32_t speedType; // 1 frames per game frame, else frames per second
};

struct CBackgroundElement : CLayerElement {
    BackgroundLayerData* data; // owned
};

struct CInstanceElement : CLayerElement {
    int32_t instanceId;
    CInstance* instance; // set while attached
};

// One tile of a legacy tile list as a room copy fills it.
struct TileSlot {
    float x, y;
    int32_t spriteIndex;
    int32_t left, top, width, height;
    int32_t depth, tileId;
    float xscale, yscale;
    uint32_t blend;
    float alpha;
    bool visible;
};
constexpr int32_t TILE_BLOCK_SLOTS = 32;
struct TileBlock {
    TileSlot slots[TILE_BLOCK_SLOTS];
    int32_t used;
    TileBlock* next;
    TileBlock* previous;
};
// The data record of one legacy tile (48 bytes in room data).
struct DataTile {
    int32_t x, y, spriteIndex, left, top, width, height, depth, tileId;
    float xscale, yscale;
    uint32_t colour; // blend low 24 bits, alpha top byte
};

struct CTileListElement : CLayerElement {
    DataTile* tiles; // owned, tileCount records
    int32_t dataCount;
    int32_t tileCount; // tiles in the blocks
    IntrusiveList<TileBlock> blocks;
};

struct CSpriteElement : CLayerElement {
    int32_t spriteIndex;
    float headPosition, speedFactor;
    float imageIndex, imageSpeed;
    int32_t speedType;
    float xscale, yscale, angle;
    uint32_t blend;
    float alpha, x, y;
};

struct CTilemapElement : CLayerElement {
    int32_t tileset; // a background index, -1 none
    float x, y;
    int32_t width, height; // cells
    float frame;           // animation frame
    uint32_t* cells;       // owned, width x height words in rows; null while still encoded
    const uint8_t* encoded; // run-length-encoded cells inside the loaded data file, or null
    uint32_t encodedBytes;  // the encoded stream's length (checked against the file at load)
    uint32_t mask;
};

struct CParticleSystemElement : CLayerElement {
    int32_t systemId, asset;
    float xscale, yscale, angle;
    uint32_t blend;
    float alpha, x, y;
};

struct CTileElement : CLayerElement {
    bool visible;
    int32_t spriteIndex;
    float x, y;
    int32_t width, height;
    float xscale, yscale, reserved;
    uint32_t blend;
    float alpha;
    int32_t left, top;
};

struct CSequenceElement : CLayerElement {
    int32_t sequence, instanceId;
    float speed;
    int32_t speedType;
    float xscale, yscale, angle;
    uint32_t blend;
    float alpha, x, y, headPosition;
    uint64_t changeMask;
};

struct CTextElement : CLayerElement {
    float x, y;
    int32_t font;
    float xscale, yscale, angle;
    uint32_t blend;
    float alpha, xorigin, yorigin;
    const char* text;
    bool ownsText;
    int32_t alignment; // horizontal in the low 8 bits, vertical above
    float charSpacing, lineSpacing, frameWidth, frameHeight;
    bool wrap;
};

// ---- layer effects -----------------------------------------------------------------------------

struct LayerEffectParam {
    char* name;       // owned
    int32_t type;     // 1 numbers and colours, 4 textures
    int32_t count;    // values
    void* values;     // owned: floats (4 per colour), or owned texts
};
struct LayerEffectInfo {
    char* type;       // owned
    int32_t count;
    LayerEffectParam* params; // owned
    bool singleLayer; // 0 for an effect layer
};
// A deep copy (null for null).
LayerEffectInfo* LayerEffectInfo_Copy(const LayerEffectInfo* source);
void LayerEffectInfo_Free(LayerEffectInfo* info);

// ---- the layer -----------------------------------------------------------------------------------

struct CLayer {
    int32_t id; // -1 while in the pool
    int32_t depth;
    float x, y, hspeed, vspeed;
    bool visible;
    bool beingDestroyed;
    int32_t savedViewport[4];
    int32_t savedCameraId;
    bool dynamic; // made by the system for a depth (no name)
    int32_t kind; // LAYER_KIND_*
    const char* name;
    bool ownsName;
    RValue beginScript, endScript; // -1: none
    bool fxActive, fxEnabled;
    RValue fx; // undefined: none
    LayerEffectInfo* effectInfo; // owned
    int32_t shader;
    IntrusiveList<CLayerElement> elements;
    CLayer* next;
    CLayer* previous;
    Layer_GCProxy* proxy;

    // Script values: the begin and end scripts are checked first (a bad one
    // reports "%s :: invalid script reference" and is not stored); an object
    // value gives the layer its proxy.
    void SetBeginScript(const RValue* value);
    void SetEndScript(const RValue* value);
    void SetFX(const RValue* value);
    // A script index of 0 or more, or a method.
    bool HasBeginScript() const;
    bool HasEndScript() const;
    // Frees the name and effect info it owns, detaches the proxy and empties
    // the element list (its elements must already be released); with
    // releaseRecord the record goes back to the pool.
    void Free(bool releaseRecord);
};

// The collected object that keeps a layer's script values alive.
class Layer_GCProxy;
// Clears the proxy's layer and lets the collector have it.
void Layer_ReleaseProxy(Layer_GCProxy* proxy);

// ---- the id maps of a room -----------------------------------------------------------------------

// Open addressing with Robin Hood probing, 8 slots when made; keys are compared.
template <typename T>
using RoomIdMap = CHashMap<int32_t, T*, IntKeyTraits>;

// ---- pools and numbering -------------------------------------------------------------------------

// Sets the pools up once (later calls only reset the global tile mask).
void Layers_InitPools();
bool Layers_PoolsReady();
// Frees every pooled record (shut-down; the rooms must be gone).
void Layers_FreePools();
// A record of the kind in its pool defaults (null for an invalid kind).
CLayerElement* LayerElement_Take(int32_t kind);
template <typename T>
T* LayerElement_TakeAs(int32_t kind)
{
    return static_cast<T*>(LayerElement_Take(kind));
}
// Back to its pool in its defaults (frees nothing it holds: the caller has).
void LayerElement_Give(CLayerElement* element);
CLayer* Layer_Take();
void Layer_Give(CLayer* layer);
TileBlock* TileBlock_Take();
void TileBlock_Give(TileBlock* block);
// The records a pool holds ready (tests).
int32_t LayerPool_FreeCount(int32_t kind); // 0: layers, -1: tile blocks

// A new layer id: 1 + max(last id, highest loaded id).
int32_t Layer_NewId();
// A loaded layer's id raises the highest loaded id.
void Layers_SetHighestLoadedId(int32_t id);
int32_t Layers_HighestLoadedId();
// The next element id (the counter moves on); LayerElement_PeekId: the id
// LayerElement_NewId gives next, the counter left where it is.
int32_t LayerElement_NewId();
int32_t LayerElement_PeekId();

// ---- the layer-script instance -------------------------------------------------------------------

// Made when a layer gets a script (id 0, at 0, 0); null when none.
CInstance* Layer_DummyInstance();
void Layer_EnsureDummyInstance();
void Layer_DropDummyInstance();

// ---- target room ---------------------------------------------------------------------------------

// The room index the layer builtins act on (-1: the current room).
extern int32_t g_LayerTargetRoom;
CRoom* GetLayerTargetRoom();

// ---- lookups -------------------------------------------------------------------------------------

namespace CLayerManager
{
CLayer* GetLayerFromID(CRoom* room, int32_t id);
// The first layer (ascending depth) whose name matches without case.
CLayer* GetLayerFromName(CRoom* room, const char* name);
// The first layer of that depth (a dynamic one only when asked); the walk
// stops at the first greater depth.
CLayer* FindLayerAtDepth(CRoom* room, int32_t depth, bool dynamicOnly);
// Through the last-found cache, then the element map; layerOut gets its layer.
CLayerElement* GetElementFromID(CRoom* room, int32_t id, CLayer** layerOut = nullptr);
// The id of the layer holding the instance's element, or -1.
int32_t GetInstanceLayerID(CRoom* room, int32_t instanceId);
} // namespace CLayerManager

// ---- tilemap cells -------------------------------------------------------------------------------

// Decodes run-length-encoded cells (at most `bytes` of input) into `out` of
// `count` words (zero-filled first); a count that does not match is reported
// on the debug console. Answers the words the input stood for.
int64_t Tilemap_DecodeCells(const uint8_t* encoded, uint32_t bytes, uint32_t* out, int64_t count);
// The element's cells as a heap array (decoded from the data file on first
// need); null for an empty map.
uint32_t* CTilemapElement_Cells(CTilemapElement* element);
void CTilemapElement_Resize(CTilemapElement* element, int32_t width, int32_t height);
// Frees the owned cells and forgets the encoded ones.
void CTilemapElement_FreeCells(CTilemapElement* element);
// A new heap array with the element's cells (decoded when still encoded; the
// element is left as it is); null for an empty map.
uint32_t* CTilemapElement_CopyCells(const CTilemapElement* element);
