// Layers from room data, saved games and room copies; see the header.
#include "world/layer_build.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/arg.h"
#include "core/ibuffer.h"
#include "core/memory.h"
#include "core/object.h"
#include "core/value.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/layer_realise.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/save_record.h"
#include "world/layer_effect_service.h"

namespace
{

// ---- effect parameters ------------------------------------------------------------------------------

constexpr int32_t kValueNumbers = 1;
// Stored in LayerEffectParam::type, and decides whether values is an array of floats or of owned
// texts.
constexpr int32_t kValueTextures = 4;

// The record of a parameter name (made at the end, in order of first appearance).
LayerEffectParam* ParamNamed(LayerEffectInfo* info, const char* name)
{
    // Effects have few parameters, so a linear search by exact name does; a repeated name finds
    // its earlier record and its values are appended there.
    for (int32_t i = 0; i < info->count; ++i)
        if (std::strcmp(info->params[i].name, name) == 0) return &info->params[i];
    // Growing may move the array, so a record pointer from an earlier call must not be kept across
    // this one.
    info->params = static_cast<LayerEffectParam*>(
        MEM_REALLOC(info->params, sizeof(LayerEffectParam) * static_cast<size_t>(info->count + 1)));
    // The old count is the new slot and is then raised: with 2 records the array grows to 3 and
    // the new one is params[2].
    LayerEffectParam* p = &info->params[info->count++];
    *p = LayerEffectParam{MemoryManager_Strdup(name), 0, 0, nullptr};
    // The record starts with no values; AddParam gives it its type when the first one comes.
    return p;
}

// T has to be the same for every call on one record, since the existing values are measured with
// its size. AddParam ensures this by keeping each record to one type.
template <typename T>
void AppendValues(LayerEffectParam* p, const T* values, int32_t n)
{
    // count is in values, not parameters: after one colour it is 4, and a second colour is written
    // from index 4 on and makes it 8.
    p->values = MEM_REALLOC(p->values, sizeof(T) * static_cast<size_t>(p->count + n));
    std::memcpy(static_cast<T*>(p->values) + p->count, values, sizeof(T) * static_cast<size_t>(n));
    p->count += n;
}

// Whether a parameter is kept (image files are not parameters of the effect).
bool ParamKept(const RoomEffectParam& param)
{
    // The extension is looked for anywhere in the text and in lower case only, so "a.png" is
    // dropped and "A.PNG" is kept. The types let through are 0 for a number, 1 for a colour and 2
    // for a texture.
    return param.name && param.value && !std::strstr(param.value, ".png") && !std::strstr(param.value, ".jpg") &&
           param.type >= 0 && param.type <= 2;
}

// A number parameter's value: its text converted as a typed argument
// converts one (a text that does not begin with a digit, or a minus sign
// and a digit, raises the argument's type error).
float ParamNumber(const char* text)
{
    RValue v;
    v.flags = 0;
    RValue_InitString(&v, text);
    // Frees the string on either way out: Arg_GetFloat can leave by raising a type error, and a
    // plain call after it would then be skipped.
    struct Release {
        RValue* v;
        ~Release() { RValue_FreeIfRef(v); }
    } release{&v};
    return Arg_GetFloat(&v, 0);
}

// Number and colour parameters hold floats, texture parameters texts; a
// number parameter takes the next of the values converted beforehand.
void AddParam(LayerEffectInfo* info, const RoomEffectParam& param, const float*& number)
{
    if (!ParamKept(param)) return;
    // Numbers and colours share one record type because both are stored as floats.
    const int32_t recordType = param.type == 2 ? kValueTextures : kValueNumbers;
    LayerEffectParam* p = ParamNamed(info, param.name);
    // A record without values has just been made, so its first value settles the type for the
    // name.
    if (p->count == 0) p->type = recordType;
    if (p->type != recordType) return; // one name holds one kind of value
    if (param.type == 0) {
        AppendValues(p, number++, 1);
    } else if (param.type == 1) {
        // Stays all zero for a colour text without a leading '#', which still adds its four
        // values.
        float rgba[4] = {0, 0, 0, 0};
        if (param.value[0] == '#') {
            // Parsed at 64 bits and then cut to 32, so eight hex digits fit even where unsigned
            // long has only 32 bits.
            const uint32_t c = static_cast<uint32_t>(std::strtoull(param.value + 1, nullptr, 16));
            // The lowest byte comes first. "#80FF4000" gives 0x00, 0x40, 0xFF, 0x80, that is 0,
            // about 0.251, 1 and about 0.502. With six digits the fourth value is 0.
            for (int k = 0; k < 4; ++k) rgba[k] = static_cast<float>((c >> (8 * k)) & 0xFF) / 255.0f;
        }
        AppendValues(p, rgba, 4);
    } else {
        // The record owns its texts, so the text is copied and does not depend on the room data
        // staying loaded.
        char* text = MemoryManager_Strdup(param.value);
        AppendValues(p, &text, 1);
    }
}

// ---- saved records ----------------------------------------------------------------------------------

// The saved form of a script or fx value: its integer (a script reference
// its index), or -1 for anything else (a method, a struct, undefined).
int32_t SavedNumber(const RValue* v)
{
    // A number of 3 is saved as 3, whereas a method is saved as -1: a layer script given as a
    // method does not survive a saved game.
    switch (RValue_Kind(v)) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_REF:
    case RV_BOOL: return RValue_AsInt32(v);
    default: return -1;
    }
}

// Counts the elements of a kind that pass the test. Layer_Save writes this number before the
// records, so the test must accept exactly the elements that the following EachKind writes.
template <typename T, typename F>
int32_t CountKind(const CLayer* layer, int32_t kind, F&& counted)
{
    int32_t n = 0;
    for (const CLayerElement* e = layer->elements.head; e; e = e->next)
        if (e->kind == kind && counted(static_cast<const T*>(e))) ++n;
    return n;
}

// T must be the record type of the kind, as the cast is unchecked. The next link is read after the
// visit, so the visitor must not unlink or release the element.
template <typename T, typename F>
void EachKind(const CLayer* layer, int32_t kind, F&& visit)
{
    for (CLayerElement* e = layer->elements.head; e; e = e->next)
        if (e->kind == kind) visit(static_cast<T*>(e));
}

// Writes the thirteen values in the order in which ReadElements takes them. There are no field
// tags in the stream, so a change here needs the same change there.
void BackgroundElement_Save(const BackgroundLayerData& d, RecordWriter& w)
{
    w.Flag(d.visible);
    w.Flag(d.foreground);
    w.S32(d.spriteIndex);
    w.Flag(d.htiled);
    w.Flag(d.vtiled);
    w.F32(d.xscale);
    w.F32(d.yscale);
    w.Flag(d.stretch);
    w.S32(static_cast<int32_t>(d.blend));
    w.F32(d.alpha);
    w.F32(d.imageIndex);
    w.F32(d.imageSpeed);
    w.S32(d.speedType);
}

// Inserts a loaded element and realises it at once in the current room.
void AddLoaded(CRoom* room, CLayer* layer, CLayerElement* e, bool realise)
{
    // Element ids are not part of the saved record, so a loaded element gets a new one and ids
    // held from before the save do not carry over.
    e->id = LayerElement_NewId();
    CLayerManager::InsertElement(room, layer, e, false);
    // In any other room the element is only inserted and stays unrealised.
    if (realise && room == Room_Current()) CLayerManager::RealiseElement(room, layer, e);
}

// Reads the element groups of a saved layer record; false when cut short.
bool ReadElements(CRoom* room, CLayer* layer, RecordReader& r)
{
    // Each of the four groups is a count followed by its records, in the order backgrounds,
    // tilemaps, sprites, tiles, as Layer_Save writes them.
    int32_t n = r.S32();
    // Checked before the loop so that a damaged count cannot drive it. A background record is
    // thirteen values at 4 bytes, 52 bytes each, so 10 records need 520.
    if (!r.Plausible(n, 13 * 4)) return false;
    for (int32_t i = 0; i < n; ++i) {
        // Read into a local first: if the stream ends midway, no pooled record or allocation has
        // been taken yet.
        BackgroundLayerData d{};
        d.visible = r.Flag();
        d.foreground = r.Flag();
        d.spriteIndex = r.S32();
        d.htiled = r.Flag();
        d.vtiled = r.Flag();
        d.xscale = r.FiniteF32();
        d.yscale = r.FiniteF32();
        d.stretch = r.Flag();
        d.blend = static_cast<uint32_t>(r.S32());
        d.alpha = r.F32();
        d.imageIndex = r.F32();
        d.imageSpeed = r.F32();
        d.speedType = r.S32();
        if (!r.ok) return false;
        auto* b = LayerElement_TakeAs<CBackgroundElement>(LAYER_ELEMENT_BACKGROUND);
        b->data = static_cast<BackgroundLayerData*>(MEM_ALLOC(sizeof(BackgroundLayerData)));
        *b->data = d;
        AddLoaded(room, layer, b, true);
    }
    n = r.S32();
    if (!r.Plausible(n, 9 * 4)) return false;
    for (int32_t i = 0; i < n; ++i) {
        auto* t = LayerElement_TakeAs<CTilemapElement>(LAYER_ELEMENT_TILEMAP);
        t->tileset = r.S32();
        t->name = r.String();
        // The text read from the stream belongs to this element, and the flag has it freed with
        // the element.
        t->ownsName = t->name != nullptr;
        t->x = r.FiniteF32();
        t->y = r.FiniteF32();
        t->width = r.S32();
        t->height = r.S32();
        t->frame = r.F32();
        // Multiplied at 64 bits: 65536 by 65536 is 4294967296, which would wrap to 0 in 32 bits
        // and pass for an empty map.
        const int64_t cells = int64_t{t->width} * t->height;
        // The signs are tested separately because two negative sizes give a positive product (-2
        // by -3 is 6). The INT32_MAX test stands before the cast, which would otherwise cut the
        // number Plausible sees.
        if (!r.ok || t->width < 0 || t->height < 0 || cells > INT32_MAX || !r.Plausible(static_cast<int32_t>(cells), 4)) {
            r.ok = false;
            // The element is in no layer yet, hence the null layer; releasing it here keeps the
            // record and its name from being lost.
            CLayerManager::ReleaseElement(room, nullptr, t, false);
            return false;
        }
        // A map with no cells is valid and keeps cells null.
        if (cells > 0) {
            t->cells = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * static_cast<size_t>(cells)));
            for (int64_t k = 0; k < cells; ++k) t->cells[k] = r.U32();
        }
        t->mask = r.U32();
        // Inserted before the check for a short stream, so an element with an incomplete mask
        // already belongs to the layer and goes when the layer does.
        AddLoaded(room, layer, t, true);
        if (!r.ok) return false;
    }
    n = r.S32();
    // Ten values per sprite record, 40 bytes.
    if (!r.Plausible(n, 10 * 4)) return false;
    for (int32_t i = 0; i < n; ++i) {
        auto* s = LayerElement_TakeAs<CSpriteElement>(LAYER_ELEMENT_SPRITE);
        s->spriteIndex = r.S32();
        s->imageSpeed = r.F32();
        s->speedType = r.S32();
        s->xscale = r.FiniteF32();
        s->yscale = r.FiniteF32();
        s->angle = r.FiniteF32();
        s->blend = r.U32();
        s->alpha = r.F32();
        s->x = r.FiniteF32();
        s->y = r.FiniteF32();
        // As with tilemaps, the element joins the layer before r.ok is tested, so a cut-short
        // record needs no release of its own.
        AddLoaded(room, layer, s, true);
        if (!r.ok) return false;
    }
    n = r.S32();
    if (!r.Plausible(n, 13 * 4)) return false;
    for (int32_t i = 0; i < n; ++i) {
        auto* t = LayerElement_TakeAs<CTileElement>(LAYER_ELEMENT_TILE);
        t->visible = r.Flag();
        t->spriteIndex = r.S32();
        t->x = r.FiniteF32();
        t->y = r.FiniteF32();
        t->width = r.S32();
        t->height = r.S32();
        t->xscale = r.FiniteF32();
        t->yscale = r.FiniteF32();
        t->reserved = r.F32();
        t->blend = r.U32();
        t->alpha = r.F32();
        t->left = r.S32();
        t->top = r.S32();
        // Loaded tiles are inserted without being realised here, even in the current room, unlike
        // the three groups before.
        AddLoaded(room, layer, t, false);
        if (!r.ok) return false;
    }
    return r.ok;
}

// ---- copies -------------------------------------------------------------------------------------------

// A copy of one element with the same id (null for kinds that are not copied).
CLayerElement* CopyElement(const CLayerElement* from)
{
    CLayerElement* to = nullptr;
    switch (from->kind) {
    case LAYER_ELEMENT_BACKGROUND: {
        const auto* s = static_cast<const CBackgroundElement*>(from);
        // Tested before a record is taken, so returning null leaves nothing to give back.
        if (!s->data) return nullptr;
        auto* d = LayerElement_TakeAs<CBackgroundElement>(from->kind);
        d->data = static_cast<BackgroundLayerData*>(MEM_ALLOC(sizeof(BackgroundLayerData)));
        *d->data = *s->data;
        to = d;
        break;
    }
    case LAYER_ELEMENT_INSTANCE: {
        auto* d = LayerElement_TakeAs<CInstanceElement>(from->kind);
        // Only the id is copied. The instance pointer is left at its pool default, because the
        // source's pointer is set by its own attachment.
        d->instanceId = static_cast<const CInstanceElement*>(from)->instanceId;
        to = d;
        break;
    }
    case LAYER_ELEMENT_TILE_LIST: {
        const auto* s = static_cast<const CTileListElement*>(from);
        // A tile list may have its tiles as data records, as blocks or both; only one with neither
        // is skipped.
        if (!s->tiles && !s->blocks.head) return nullptr;
        auto* d = LayerElement_TakeAs<CTileListElement>(from->kind);
        if (s->tiles && s->dataCount > 0) {
            const size_t bytes = sizeof(DataTile) * static_cast<size_t>(s->dataCount);
            d->tiles = static_cast<DataTile*>(MEM_ALLOC(bytes));
            std::memcpy(d->tiles, s->tiles, bytes);
            d->dataCount = s->dataCount;
        }
        for (const TileBlock* b = s->blocks.head; b; b = b->next) {
            TileBlock* copy = TileBlock_Take();
            // The whole slot array is copied whatever the used count, and PushTail keeps the
            // blocks in the source's order.
            std::memcpy(copy->slots, b->slots, sizeof b->slots);
            copy->used = b->used;
            d->blocks.PushTail(copy);
        }
        d->tileCount = s->tileCount;
        // Blocks are what a realised list has, so a copy that received some counts as realised;
        // the header step below keeps this mark.
        d->realised = d->blocks.head != nullptr;
        to = d;
        break;
    }
    case LAYER_ELEMENT_SPRITE: {
        const auto* s = static_cast<const CSpriteElement*>(from);
        auto* d = LayerElement_TakeAs<CSpriteElement>(from->kind);
        d->spriteIndex = s->spriteIndex;
        // The copy starts at the source's current frame, with both positions set from its
        // imageIndex.
        d->imageIndex = d->headPosition = s->imageIndex;
        d->imageSpeed = s->imageSpeed;
        d->speedType = s->speedType;
        d->xscale = s->xscale;
        d->yscale = s->yscale;
        d->angle = s->angle;
        d->blend = s->blend;
        d->alpha = s->alpha;
        d->x = s->x;
        d->y = s->y;
        to = d;
        break;
    }
    case LAYER_ELEMENT_TILEMAP: {
        const auto* s = static_cast<const CTilemapElement*>(from);
        auto* d = LayerElement_TakeAs<CTilemapElement>(from->kind);
        d->tileset = s->tileset;
        d->x = s->x;
        d->y = s->y;
        d->frame = s->frame;
        d->width = s->width;
        d->height = s->height;
        // The copy gets decoded cells of its own even when the source is still encoded, so its
        // encoded pointer need not be set and the source is left unchanged.
        d->cells = CTilemapElement_CopyCells(s);
        to = d;
        break;
    }
    case LAYER_ELEMENT_PARTICLE_SYSTEM: {
        const auto* s = static_cast<const CParticleSystemElement*>(from);
        auto* d = LayerElement_TakeAs<CParticleSystemElement>(from->kind);
        *d = *s;
        // The structure assignment also brought over the source's list links, layer and name. The
        // header assignments after the switch replace them, and must do so before the copy is
        // inserted.
        to = d;
        break;
    }
    case LAYER_ELEMENT_TILE: {
        const auto* s = static_cast<const CTileElement*>(from);
        auto* d = LayerElement_TakeAs<CTileElement>(from->kind);
        *d = *s;
        to = d;
        break;
    }
    case LAYER_ELEMENT_SEQUENCE: {
        const auto* s = static_cast<const CSequenceElement*>(from);
        auto* d = LayerElement_TakeAs<CSequenceElement>(from->kind);
        *d = *s;
        d->changeMask = 0;
        to = d;
        break;
    }
    case LAYER_ELEMENT_TEXT: {
        const auto* s = static_cast<const CTextElement*>(from);
        auto* d = LayerElement_TakeAs<CTextElement>(from->kind);
        *d = *s;
        // The assignment copied the pointer and the ownsText flag, so without a duplicate both
        // elements would free the same text. A text that is not owned is shared.
        if (s->ownsText) d->text = MemoryManager_Strdup(s->text);
        to = d;
        break;
    }
    default: return nullptr;
    }
    // The header is the copy's own: the same id and name, not linked, not realised
    // (a copied tile list keeps the mark its blocks give it).
    const bool realised = from->kind == LAYER_ELEMENT_TILE_LIST && to->realised;
    to->kind = from->kind;
    to->id = from->id;
    to->realised = realised;
    to->ownsName = from->ownsName;
    // An owned name is duplicated so that each element frees its own; a name that is not owned is
    // shared by pointer.
    to->name = from->ownsName ? MemoryManager_Strdup(from->name) : from->name;
    to->layer = nullptr;
    to->next = to->previous = nullptr;
    return to;
}

} // namespace

// ---- room data ----------------------------------------------------------------------------------------

CLayer* CLayerManager::BuildLayer(CRoom* room, const RoomLayerHeader& h, const RoomEffectParam* params,
                                  int32_t count)
{
    if (!room) return nullptr;
    // Number parameters are converted first: a text that is no number raises
    // its error before anything is made.
    std::vector<float> numbers;
    // Without an effect type the parameters are ignored, both here and below.
    if (h.effectType)
        for (int32_t i = 0; i < count; ++i)
            if (ParamKept(params[i]) && params[i].type == 0) numbers.push_back(ParamNumber(params[i].value));
    if (!Layers_PoolsReady()) Layers_InitPools();
    CLayer* layer = Layer_Take();
    // The header's text is kept by pointer, not copied, so it must stay loaded as long as the
    // layer uses it.
    layer->name = h.name;
    layer->kind = Layer_KindFromName(h.name);
    layer->id = h.id;
    layer->depth = h.depth;
    layer->x = h.x;
    layer->y = h.y;
    layer->hspeed = h.hspeed;
    layer->vspeed = h.vspeed;
    layer->visible = h.visible;
    layer->fxActive = layer->fxEnabled = h.effectEnabled;
    if (h.effectType) {
        auto* info = static_cast<LayerEffectInfo*>(MEM_ALLOC(sizeof(LayerEffectInfo)));
        // The type is a heap copy, as the info owns it and LayerEffectInfo_Free frees it.
        info->type = MemoryManager_Strdup(h.effectType);
        info->singleLayer = h.type != ROOM_LAYER_EFFECT;
        const float* number = numbers.data();
        for (int32_t i = 0; i < count; ++i) AddParam(info, params[i], number);
        layer->effectInfo = info;
    }
    // The layer is not in the room yet: the caller must pass it to FinishBuiltLayer, which links
    // it.
    return layer;
}

void CLayerManager::AddBuiltElement(CRoom* room, CLayer* layer, CLayerElement* element)
{
    // With any null argument nothing happens and the element is not released; it stays with the
    // caller.
    if (!room || !layer || !element) return;
    element->id = LayerElement_NewId();
    InsertElement(room, layer, element, false);
}

void CLayerManager::FinishBuiltLayer(CRoom* room, CLayer* layer)
{
    if (!room || !layer) return;
    LinkLayer(room, layer);
    // Keeps later ids clear of the loaded ones: with a last id of 12 and a loaded layer 40, the
    // next new id is 41.
    Layers_SetHighestLoadedId(layer->id);
}

// ---- saved games --------------------------------------------------------------------------------------

void Layer_Save(const CLayer* layer, IBuffer* buffer)
{
    if (!layer || !buffer) return;
    RecordWriter w{buffer};
    // The header values are written in the order ReadLayerFromBuffer takes them; like the element
    // groups they carry no tags.
    w.S32(layer->id);
    w.String(layer->name);
    w.S32(layer->depth);
    w.F32(layer->x);
    w.F32(layer->y);
    w.F32(layer->hspeed);
    w.F32(layer->vspeed);
    w.Flag(layer->visible);
    w.Flag(layer->dynamic);
    w.S32(SavedNumber(&layer->beginScript));
    w.S32(SavedNumber(&layer->endScript));
    w.S32(SavedNumber(&layer->fx));
    w.S32(layer->shader);

    // Backgrounds without a data record are left out of the count and of the loop alike; counting
    // one without writing it would shift everything read after it.
    w.S32(CountKind<CBackgroundElement>(layer, LAYER_ELEMENT_BACKGROUND,
                                        [](const CBackgroundElement* b) { return b->data != nullptr; }));
    EachKind<CBackgroundElement>(layer, LAYER_ELEMENT_BACKGROUND, [&](CBackgroundElement* b) {
        if (b->data) BackgroundElement_Save(*b->data, w);
    });
    // The remaining groups leave no element of their kind out. Instances, tile lists, particle
    // systems, sequences and texts are not written by this function.
    auto all = [](const void*) { return true; };
    w.S32(CountKind<CTilemapElement>(layer, LAYER_ELEMENT_TILEMAP, all));
    EachKind<CTilemapElement>(layer, LAYER_ELEMENT_TILEMAP, [&](CTilemapElement* t) {
        w.S32(t->tileset);
        w.String(t->name);
        w.F32(t->x);
        w.F32(t->y);
        w.S32(t->width);
        w.S32(t->height);
        w.F32(t->frame);
        // Cells still encoded are decoded here and stay decoded in the element, so saving can
        // allocate even though the layer is const.
        const uint32_t* cells = CTilemapElement_Cells(t);
        const int64_t n = (t->width > 0 && t->height > 0) ? int64_t{t->width} * t->height : 0;
        // Exactly width x height words are written, with zeros standing in when there is no array,
        // because the reader works out the number from the two sizes.
        for (int64_t k = 0; k < n; ++k) w.U32(cells ? cells[k] : 0);
        w.U32(t->mask);
    });
    w.S32(CountKind<CSpriteElement>(layer, LAYER_ELEMENT_SPRITE, all));
    EachKind<CSpriteElement>(layer, LAYER_ELEMENT_SPRITE, [&](CSpriteElement* s) {
        w.S32(s->spriteIndex);
        w.F32(s->imageSpeed);
        w.S32(s->speedType);
        w.F32(s->xscale);
        w.F32(s->yscale);
        w.F32(s->angle);
        w.U32(s->blend);
        w.F32(s->alpha);
        w.F32(s->x);
        w.F32(s->y);
    });
    w.S32(CountKind<CTileElement>(layer, LAYER_ELEMENT_TILE, all));
    EachKind<CTileElement>(layer, LAYER_ELEMENT_TILE, [&](CTileElement* t) {
        w.Flag(t->visible);
        w.S32(t->spriteIndex);
        w.F32(t->x);
        w.F32(t->y);
        w.S32(t->width);
        w.S32(t->height);
        w.F32(t->xscale);
        w.F32(t->yscale);
        w.F32(t->reserved);
        w.U32(t->blend);
        w.F32(t->alpha);
        w.S32(t->left);
        w.S32(t->top);
    });
}

bool CLayerManager::ReadLayerFromBuffer(CRoom* room, IBuffer* buffer)
{
    if (!room || !buffer) return false;
    RecordReader r{buffer};
    // The whole header is read into locals before a layer is taken, so a stream that is cut short
    // costs only the name.
    const int32_t id = r.S32();
    char* name = r.String();
    const int32_t depth = r.S32();
    const float x = r.FiniteF32(), y = r.FiniteF32(), hspeed = r.FiniteF32(), vspeed = r.FiniteF32();
    const bool visible = r.Flag(), dynamic = r.Flag();
    const int32_t begin = r.S32(), end = r.S32(), fx = r.S32(), shader = r.S32();
    if (!r.ok) {
        MEM_FREE(name);
        return false;
    }
    CLayer* layer = Layer_Take();
    layer->id = id;
    layer->name = name;
    // The name was allocated by the reader, and from here on the layer frees it.
    layer->ownsName = name != nullptr;
    layer->kind = Layer_KindFromName(name);
    layer->depth = depth;
    layer->x = x;
    layer->y = y;
    layer->hspeed = hspeed;
    layer->vspeed = vspeed;
    layer->visible = visible;
    layer->dynamic = dynamic;
    RValue v;
    v.flags = 0;
    // The saved -1 stands for no script, and the setters go through the same check as a script's
    // own call would.
    RValue_InitReal(&v, begin);
    layer->SetBeginScript(&v);
    RValue_InitReal(&v, end);
    layer->SetEndScript(&v);
    RValue_InitInt32(&v, fx);
    layer->SetFX(&v);
    // The layer scripts need an instance to run on, so it is made as soon as a loaded layer has
    // one.
    if (layer->HasBeginScript() || layer->HasEndScript()) Layer_EnsureDummyInstance();
    layer->shader = shader;
    LinkLayer(room, layer);
    // A loaded id is never handed out again.
    Layers_SetHighestLoadedId(id);
    // The layer is already linked at this point. A false answer therefore means a layer that stays
    // in the room with the elements read so far, not that nothing was added.
    return ReadElements(room, layer, r);
}

// ---- copies -------------------------------------------------------------------------------------------

void CLayerManager::CopyLayers(CRoom* d, const CRoom* s)
{
    if (!d || !s) return;
    // The destination's own layers go first: the copies keep the source's ids, which could collide
    // with those still in its maps.
    ClearRoomLayers(d);
    d->ClearEffectLayers();
    for (const CLayer* l = s->layers.head; l; l = l->next) {
        CLayer* n = Layer_Take();
        // Layers and elements keep their ids in the copy. This works because each room has its own
        // maps; the global counters are not touched.
        n->id = l->id;
        n->depth = l->depth;
        n->kind = l->kind;
        // A copy is made by the room, not for a depth: it is not dynamic.
        n->x = l->x;
        n->y = l->y;
        n->hspeed = l->hspeed;
        n->vspeed = l->vspeed;
        n->visible = l->visible;
        // Set through the setters and not by assignment, so that an object value gives the copy a
        // proxy of its own to keep it alive.
        n->SetBeginScript(&l->beginScript);
        n->SetEndScript(&l->endScript);
        n->fxActive = l->fxActive;
        n->fxEnabled = l->fxEnabled;
        n->SetFX(&l->fx);
        n->shader = l->shader;
        // Must come after SetFX, as the test looks at the copy's value. It refills the effect
        // layer list that was cleared above.
        if (LayerEffectService_Get().isEffectInstance(&n->fx)) d->AddEffectLayer(n->id);
        // A deep copy, since each layer frees its own effect info.
        n->effectInfo = LayerEffectInfo_Copy(l->effectInfo);
        if (n->HasBeginScript() || n->HasEndScript()) Layer_EnsureDummyInstance();
        n->ownsName = l->ownsName;
        n->name = l->ownsName ? MemoryManager_Strdup(l->name) : l->name;
        // CopyElement answers null for an element with nothing to copy or of an unknown kind, and
        // such elements are left out.
        for (const CLayerElement* e = l->elements.head; e; e = e->next)
            if (CLayerElement* copy = CopyElement(e)) InsertElement(d, n, copy, false);
        // The source is walked from head to tail, so appending keeps its ascending depth order,
        // which the lookup by depth relies on, and the order of layers at equal depth.
        d->layers.PushTail(n);
        // The list and the map must both get the layer: one serves the ordered walks, the other
        // the lookups by id.
        d->layerMap.Insert(n->id, n);
    }
}
