// The room resource builtins: existence and name, room_get_info, the size,
// persistence, colour, views, viewports and cameras of a room resource,
// rooms added, duplicated and assigned, and a room's instance definitions.
//
// Invariants:
// - A room argument is a room reference or number checked against the room
//   table (room_exists reads it quietly, room_get_name without the range
//   check); an empty slot inside the bound makes setters do nothing and
//   getters answer their default.
// - A view index outside 0 to 7 is ignored.
// - The tiles of room_get_info come from the bounded cell decoder: runs are
//   clamped to the map, the encoded data is never read past its end, and an
//   empty map gives an empty array.
#include <cstdint>
#include <cstdio>

#include "builtins/type.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/code_unit.h"
#include "core/error.h"
#include "core/instance_service.h"
#include "core/js_value.h"
#include "core/memory.h"
#include "core/object.h"
#include "core/value.h"
#include "runner/asset_registry.h"
#include "runner/resource_groups.h"
#include "world/room.h"
#include "world/room_list.h"

namespace {

constexpr uint32_t kRoomTag = kAssetRefTagBase + ASSET_ROOM;

// The room of argument i, checked against the table; null for an empty slot.
CRoom* RoomArg(RValue* args, int i) { return Room_Data(Arg_GetRef(args, i, kRoomTag, Room_Count(), nullptr, false)); }

// The view of argument i of a room, or null when either is missing.
CRoomView* ViewArg(CRoom* room, RValue* args, int i)
{
    // The argument is converted even when the room is null, so callers see the same argument
    // handling in both cases. View 7 gives the address of the last slot; -1 and 8 give null.
    const int32_t view = Arg_GetInt32(args, i);
    return room && view >= 0 && view < ROOM_VIEW_COUNT ? &room->views[view] : nullptr;
}

// A value that is a fresh struct, released by scope once handed over.
class StructValue {
public:
    StructValue()
    {
        m_value.flags = 0;
        RValue_NewStruct(&m_value);
        InitStructObject(m_value.obj);
    }
    ~StructValue() { RValue_FreeIfRef(&m_value); }
    // Not copyable: a second holder of the same struct would release the one reference twice.
    StructValue(const StructValue&) = delete;
    StructValue& operator=(const StructValue&) = delete;
    VVObjectBase* operator->() { return m_value.obj; }
    const RValue* value() const { return &m_value; }

private:
    RValue m_value;
};

// The array counterpart of StructValue: a fresh array of fixed length, filled through at() and
// released by the destructor. It has to be attached to its parent before the scope ends, which is
// why the builders below assign as their last step.
class ArrayValue {
public:
    explicit ArrayValue(int32_t length)
    {
        m_value.flags = 0;
        RValue_NewArray(&m_value, length);
    }
    ~ArrayValue() { RValue_FreeIfRef(&m_value); }
    ArrayValue(const ArrayValue&) = delete;
    ArrayValue& operator=(const ArrayValue&) = delete;
    // Adds no bounds check of its own; callers loop only up to the length they constructed the
    // array with.
    RValue* at(int32_t i) { return m_value.arr->ItemAt(i); }
    const RValue* value() const { return &m_value; }

private:
    RValue m_value;
};

// Wraps an index with its kind tag, so that the script gets a typed reference instead of a bare
// number.
void AddRefMember(VVObjectBase* s, const char* name, uint32_t tag, int32_t index)
{
    RValue ref;
    ref.flags = 0;
    RValue_InitRefTag(&ref, tag, index);
    s->AddRValue(name, &ref);
}

// Keeps the member a 64-bit integer. A real is exact only up to 2 to the power 53, which would
// lose low bits of a packed reference whose tag starts at bit 32.
void AddInt64Member(VVObjectBase* s, const char* name, int64_t value)
{
    RValue v;
    v.flags = 0;
    RValue_InitInt64(&v, value);
    s->AddRValue(name, &v);
}

// A code position as the builtins show it: the unit's index + 100000, -1 for none.
double CodeId(int32_t position)
{
    // A negative position never reaches the lookup. The answer uses the found unit's own index,
    // not the position: a unit with index 12 gives 100012, and a unit with a negative index counts
    // as none.
    const CCode* unit = position >= 0 ? Code_GetByIndex(position) : nullptr;
    return unit && unit->index >= 0 ? unit->index + 100000.0 : -1.0;
}

// The function index of a callable value, -1 otherwise.
double FunctionIndexOf(const RValue& v) { return JS_IsCallable(&v) ? Method_GetFunctionIndex(v.obj) : -1; }

// Writes one struct per view slot whether or not the view is visible, so the position in the array
// is the view index.
void AddViews(VVObjectBase* info, const CRoom* room)
{
    ArrayValue views(ROOM_VIEW_COUNT);
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        const CRoomView& v = room->views[i];
        StructValue s;
        s->AddBool("visible", v.visible);
        s->AddReal("xview", v.x);
        s->AddReal("yview", v.y);
        s->AddReal("wview", v.width);
        s->AddReal("hview", v.height);
        s->AddReal("xport", v.portX);
        s->AddReal("yport", v.portY);
        s->AddReal("wport", v.portWidth);
        s->AddReal("hport", v.portHeight);
        s->AddReal("hborder", v.hborder);
        s->AddReal("vborder", v.vborder);
        s->AddReal("hspeed", v.hspeed);
        s->AddReal("vspeed", v.vspeed);
        // One field holds either an object index or an instance id, told apart at 100000: 5 gets
        // the asset tag, 100003 the instance tag. The tag fills the upper 32 bits. The uint32_t
        // cast matters for -1, which would otherwise sign-extend and overwrite the tag with ones.
        const uint64_t tag = v.object < 100000 ? kAssetRefTagBase : REFKIND_INSTANCE;
        AddInt64Member(s.operator->(), "object", int64_t(tag << 32 | uint32_t(v.object)));
        s->AddReal("cameraID", v.cameraId);
        RValue_Assign(views.at(i), s.value());
    }
    info->AddRValue("views", views.value());
}

// Adds the map's cells as one flat array in the order the decoder delivers them; the script needs
// the width and height members to find a cell.
void AddTiles(VVObjectBase* e, const CTilemapElement* map)
{
    // Widened before the multiplication: 65536 by 65536 cells is 4294967296, which does not fit in
    // 32 bits. A zero or negative count skips the decoder altogether.
    const int64_t count = int64_t(map->width) * int64_t(map->height);
    uint32_t* cells = count > 0 ? CTilemapElement_CopyCells(map) : nullptr;
    // The decoded copy belongs to this function. The local guard frees it on every way out,
    // including an early exit while the array is being built.
    struct FreeCells {
        uint32_t* cells;
        ~FreeCells() { MEM_FREE(cells); }
    } freeCells{cells};
    const int32_t length = cells ? int32_t(count) : 0;
    ArrayValue tiles(length);
    // The cells are unsigned, so a cell with its top bit set, such as 0x80000000, arrives as
    // 2147483648 and not as a negative number.
    for (int32_t i = 0; i < length; ++i) RValue_InitInt64(tiles.at(i), cells[i]);
    e->AddRValue("tiles", tiles.value());
}

// Adds the members that depend on the element's kind; AddLayers has already written name, id and
// type. The casts are unchecked, so kind must agree with the element's real class, and a new kind
// needs its own case or it shows only the common members.
void AddElementFields(VVObjectBase* s, const CLayerElement* element, bool withTiles)
{
    switch (element->kind) {
    case LAYER_ELEMENT_BACKGROUND: {
        const BackgroundLayerData* d = static_cast<const CBackgroundElement*>(element)->data;
        // A background element without data keeps just the common members, so a script cannot
        // count on visible or sprite_index being there.
        if (!d) break;
        s->AddBool("visible", d->visible);
        AddRefMember(s, "sprite_index", kAssetRefTagBase + ASSET_SPRITE, d->spriteIndex);
        s->AddBool("htiled", d->htiled);
        s->AddBool("vtiled", d->vtiled);
        s->AddReal("xscale", d->xscale);
        s->AddReal("yscale", d->yscale);
        s->AddBool("stretch", d->stretch);
        s->AddReal("blendColour", d->blend);
        s->AddReal("blendAlpha", d->alpha);
        s->AddReal("image_index", d->imageIndex);
        s->AddReal("image_speed", d->imageSpeed);
        s->AddReal("speed_type", d->speedType);
        break;
    }
    case LAYER_ELEMENT_INSTANCE:
        AddRefMember(s, "inst_id", REFKIND_INSTANCE, static_cast<const CInstanceElement*>(element)->instanceId);
        break;
    case LAYER_ELEMENT_SPRITE: {
        const auto* e = static_cast<const CSpriteElement*>(element);
        AddRefMember(s, "sprite_index", kAssetRefTagBase + ASSET_SPRITE, e->spriteIndex);
        s->AddReal("image_index", e->imageIndex);
        s->AddReal("image_speed", e->imageSpeed);
        s->AddReal("speed_type", e->speedType);
        s->AddReal("image_xscale", e->xscale);
        s->AddReal("image_yscale", e->yscale);
        s->AddReal("image_angle", e->angle);
        s->AddReal("image_blend", e->blend);
        s->AddReal("image_alpha", e->alpha);
        s->AddReal("x", e->x);
        s->AddReal("y", e->y);
        break;
    }
    case LAYER_ELEMENT_TILEMAP: {
        const auto* e = static_cast<const CTilemapElement*>(element);
        s->AddReal("x", e->x);
        s->AddReal("y", e->y);
        s->AddReal("width", e->width);
        s->AddReal("height", e->height);
        s->AddReal("data_mask", e->mask);
        AddRefMember(s, "tileset_index", kAssetRefTagBase + ASSET_TILESET, e->tileset);
        // Only this step decodes the whole map, so switching tiles off keeps the call cheap for
        // large maps while position, size and tileset are still reported.
        if (withTiles) AddTiles(s, e);
        break;
    }
    case LAYER_ELEMENT_PARTICLE_SYSTEM: {
        const auto* e = static_cast<const CParticleSystemElement*>(element);
        s->AddReal("x", e->x);
        s->AddReal("y", e->y);
        AddRefMember(s, "ps", REFKIND_PARTICLE_SYSTEM, e->systemId);
        s->AddReal("xscale", e->xscale);
        s->AddReal("yscale", e->yscale);
        s->AddReal("angle", e->angle);
        s->AddReal("blend", e->blend);
        s->AddReal("alpha", e->alpha);
        break;
    }
    case LAYER_ELEMENT_TILE: {
        const auto* e = static_cast<const CTileElement*>(element);
        s->AddBool("visible", e->visible);
        AddRefMember(s, "sprite_index", kAssetRefTagBase + ASSET_SPRITE, e->spriteIndex);
        s->AddReal("x", e->x);
        s->AddReal("y", e->y);
        s->AddReal("width", e->width);
        s->AddReal("height", e->height);
        s->AddReal("image_xscale", e->xscale);
        s->AddReal("image_yscale", e->yscale);
        s->AddReal("image_angle", e->reserved);
        s->AddReal("image_blend", e->blend);
        s->AddReal("image_alpha", int32_t(e->alpha));
        s->AddReal("xo", e->left);
        s->AddReal("yo", e->top);
        break;
    }
    case LAYER_ELEMENT_SEQUENCE: {
        const auto* e = static_cast<const CSequenceElement*>(element);
        AddRefMember(s, "seq_id", kAssetRefTagBase + ASSET_SEQUENCE, e->sequence);
        s->AddReal("image_speed", e->speed);
        s->AddReal("speedType", e->speedType);
        s->AddReal("image_xscale", e->xscale);
        s->AddReal("image_yscale", e->yscale);
        s->AddReal("image_angle", e->angle);
        s->AddReal("image_blend", e->blend);
        s->AddReal("image_alpha", int32_t(e->alpha));
        s->AddReal("x", int32_t(e->x));
        s->AddReal("y", int32_t(e->y));
        s->AddReal("head_position", int32_t(e->headPosition));
        break;
    }
    case LAYER_ELEMENT_TEXT: {
        const auto* e = static_cast<const CTextElement*>(element);
        s->AddReal("x", e->x);
        s->AddReal("y", e->y);
        AddRefMember(s, "font_index", kAssetRefTagBase + ASSET_FONT, e->font);
        s->AddReal("xscale", e->xscale);
        s->AddReal("yscale", e->yscale);
        s->AddReal("angle", e->angle);
        s->AddReal("blend", e->blend);
        s->AddReal("alpha", e->alpha);
        s->AddReal("xorigin", e->xorigin);
        s->AddReal("yorigin", e->yorigin);
        s->AddString("text", e->text ? e->text : "");
        // Both alignments are packed into one integer, horizontal in the low byte and vertical in
        // the next. For example 0x0102 gives h_align 2 and v_align 1; higher bits are ignored.
        s->AddReal("h_align", e->alignment & 0xFF);
        s->AddReal("v_align", (e->alignment >> 8) & 0xFF);
        s->AddReal("char_spacing", e->charSpacing);
        s->AddReal("line_spacing", e->lineSpacing);
        s->AddReal("frame_width", e->frameWidth);
        s->AddReal("frame_height", e->frameHeight);
        s->AddBool("wrap", e->wrap);
        break;
    }
    default: break; // the legacy tile list: nothing more
    }
}

// Builds the nested effectInfo struct from the inside out: values into a parameter, parameters
// into the list, the list into the info struct, and that into the layer. Each level is attached
// before its holder goes out of scope.
void AddEffectInfo(VVObjectBase* layer, const LayerEffectInfo* fx)
{
    StructValue info;
    info->AddString("name", fx->type ? fx->type : "");
    info->AddBool("singleLayerOnly", fx->singleLayer);
    // A null pointer overrides the stored count, so missing parameters give an empty array instead
    // of a read through null. The values of each parameter are guarded the same way.
    const int32_t count = fx->params ? fx->count : 0;
    ArrayValue params(count);
    for (int32_t i = 0; i < count; ++i) {
        const LayerEffectParam& p = fx->params[i];
        StructValue param;
        param->AddString("name", p.name ? p.name : "");
        const int32_t n = p.values ? p.count : 0;
        ArrayValue values(n);
        for (int32_t k = 0; k < n; ++k) {
            // The type decides how the untyped values pointer is read: 1 as floats, 4 as string
            // pointers. Any other type is not read at all but still fills its slots, so three
            // values of type 2 become 0, 0, 0.
            if (p.type == 1) RValue_InitReal(values.at(k), static_cast<const float*>(p.values)[k]);
            else if (p.type == 4) RValue_InitString(values.at(k), static_cast<char* const*>(p.values)[k]);
            else RValue_InitReal(values.at(k), 0);
        }
        param->AddRValue("values", values.value());
        RValue_Assign(params.at(i), param.value());
    }
    info->AddRValue("effectParams", params.value());
    layer->AddRValue("effectInfo", info.value());
}

// Walks the room's layer list and, on request, each layer's element list, and adds them as nested
// arrays. withTiles has an effect only together with withElements, since tiles hang on tilemap
// elements.
void AddLayers(VVObjectBase* info, const CRoom* room, bool withElements, bool withTiles)
{
    ArrayValue layers(room->layers.count);
    int32_t i = 0;
    // The array is sized from the count but filled from the linked list, so the loop stops at
    // whichever ends first. Without the index test, a list longer than its count would write past
    // the array.
    for (const CLayer* layer = room->layers.head; layer && i < room->layers.count; layer = layer->next, ++i) {
        StructValue s;
        s->AddReal("id", layer->id);
        s->AddString("name", layer->name ? layer->name : "");
        s->AddReal("depth", layer->depth);
        s->AddReal("xoffset", layer->x);
        s->AddReal("yoffset", layer->y);
        s->AddReal("hspeed", layer->hspeed);
        s->AddReal("vspeed", layer->vspeed);
        s->AddBool("visible", layer->visible);
        // Scripts and effects that are not set to something callable show up as -1.
        s->AddReal("beginScript", FunctionIndexOf(layer->beginScript));
        s->AddReal("endScript", FunctionIndexOf(layer->endScript));
        s->AddReal("effect", FunctionIndexOf(layer->fx));
        s->AddBool("effectEnabled", layer->fxActive);
        s->AddBool("effectToBeEnabled", layer->fxEnabled);
        AddRefMember(s.operator->(), "shaderID", kAssetRefTagBase + ASSET_SHADER, layer->shader);
        // The member is left out for a layer without effect data, so scripts have to test for it
        // before reading it.
        if (layer->effectInfo) AddEffectInfo(s.operator->(), layer->effectInfo);
        // With elements switched off the layer has no elements member at all, which differs from
        // the empty array of a layer that holds none.
        if (withElements) {
            ArrayValue elements(layer->elements.count);
            int32_t k = 0;
            for (const CLayerElement* e = layer->elements.head; e && k < layer->elements.count; e = e->next, ++k) {
                StructValue es;
                // An unnamed element has no name member, whereas an unnamed layer gets an empty
                // string.
                if (e->name) es->AddString("name", e->name);
                es->AddReal("id", e->id);
                es->AddReal("type", e->kind);
                AddElementFields(es.operator->(), e, withTiles);
                RValue_Assign(elements.at(k), es.value());
            }
            s->AddRValue("elements", elements.value());
        }
        RValue_Assign(layers.at(i), s.value());
    }
    info->AddRValue("layers", layers.value());
}

// Lists the room's stored instance definitions, not running instances. The member object_index
// holds the object's name as a string, while id is an instance reference.
void AddInstances(VVObjectBase* info, const CRoom* room)
{
    // Without a definition table the count is taken as 0 and the script gets an empty array.
    const int32_t count = room->definitions ? room->definitionCount : 0;
    ArrayValue list(count);
    for (int32_t i = 0; i < count; ++i) {
        const RoomInstanceDefinition& d = room->definitions[i];
        StructValue s;
        s->AddReal("x", d.x);
        s->AddReal("y", d.y);
        s->AddString("object_index", Object_GetName(d.objectIndex));
        s->AddReal("creation_code", CodeId(d.creationCode));
        s->AddReal("pre_creation_code", CodeId(d.preCreationCode));
        s->AddReal("xscale", d.scaleX);
        s->AddReal("yscale", d.scaleY);
        s->AddReal("image_speed", d.imageSpeed);
        s->AddReal("image_index", d.imageIndex);
        s->AddReal("colour", int32_t(d.colour));
        s->AddReal("angle", d.angle);
        AddRefMember(s.operator->(), "id", REFKIND_INSTANCE, d.id);
        RValue_Assign(list.at(i), s.value());
    }
    info->AddRValue("instances", list.value());
}

// Fills the result struct in place. The plain room fields are always present, and the optional
// arguments 1 to 5 decide which of the larger parts are added.
void F_RoomGetInfo(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    const CRoom* room = RoomArg(args, 0);
    // An option that was not passed counts as true, and the argc test comes first so that no
    // argument past the end is read. Called with a room and one false, the function leaves out the
    // views and adds everything else.
    auto option = [&](int i) { return argc <= i || Arg_GetBool(args, i); };
    const bool views = option(1), instances = option(2), layers = option(3), elements = option(4),
               tiles = option(5);
    // For an empty slot the result stays as the caller set it; no struct is created.
    if (!room) return;
    // The old result is released before the new struct takes its place, otherwise a reference it
    // held would leak.
    RValue_FreeIfRef(&result);
    RValue_NewStruct(&result);
    InitStructObject(result.obj);
    VVObjectBase* info = result.obj;
    info->AddReal("width", room->width);
    info->AddReal("height", room->height);
    info->AddBool("persistent", room->persistent);
    info->AddReal("colour", room->colour);
    info->AddReal("creationCode", CodeId(room->creationCode));
    info->AddBool("physicsWorld", room->hasPhysicsWorld);
    info->AddReal("physicsGravityX", room->gravityX);
    info->AddReal("physicsGravityY", room->gravityY);
    info->AddReal("physicsPixToMeters", room->pixelToMetre);
    info->AddBool("enableViews", room->viewsEnabled);
    info->AddBool("clearDisplayBuffer", room->clearDisplayBuffer);
    info->AddBool("clearViewportBackground", room->clearViewportBackground);
    if (views) AddViews(info, room);
    // The elements and tiles options are passed on here, so they do nothing when layers is off.
    if (layers) AddLayers(info, room, elements, tiles);
    if (instances) AddInstances(info, room);
}

void F_RoomExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A call without arguments asks for room -1. The answer is the number 1 or 0, not a boolean
    // value.
    const int32_t index = argc > 0 ? Arg_GetRef(args, 0, kRoomTag, 0, nullptr, true, true) : -1;
    RValue_AssignReal(&result, Room_Exists(index) ? 1 : 0);
}

void F_RoomGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetString(&result, Room_Name(argc > 0 ? Arg_GetRef(args, 0, kRoomTag, 0, nullptr, true) : -1));
}

// One body for the integer setters: the field is a template argument, so each row of the table
// instantiates its own function. The value is stored without a range check, so a negative width or
// height is kept as given.
template <int32_t CRoom::*Field>
void F_RoomSetInt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    if (CRoom* room = RoomArg(args, 0)) room->*Field = Arg_GetInt32(args, 1);
}

// The boolean twin of F_RoomSetInt, used for persistent and viewsEnabled.
template <bool CRoom::*Field>
void F_RoomSetBool(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    if (CRoom* room = RoomArg(args, 0)) room->*Field = Arg_GetBool(args, 1);
}

void F_RoomSetBackgroundColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 3) return;
    CRoom* room = RoomArg(args, 0);
    // The conversion to unsigned keeps the bit pattern, so -1 becomes 0xFFFFFFFF.
    const uint32_t colour = uint32_t(Arg_GetInt32(args, 1));
    const bool show = Arg_GetBool(args, 2);
    if (!room) return;
    // The colour is stored even when show is false, so the two fields stay independent.
    room->colour = colour;
    room->showColour = show;
}

// Sets the visible flag and the port rectangle together; the view's own x, y, width and height are
// not touched. All arguments are converted before the first write, so the view is never changed
// halfway through reading them.
void F_RoomSetViewport(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 7) return;
    CRoom* room = RoomArg(args, 0);
    CRoomView* view = ViewArg(room, args, 1);
    const bool visible = Arg_GetBool(args, 2);
    const int32_t x = Arg_GetInt32(args, 3), y = Arg_GetInt32(args, 4), w = Arg_GetInt32(args, 5),
                  h = Arg_GetInt32(args, 6);
    if (!view) return;
    view->visible = visible;
    view->portX = x;
    view->portY = y;
    view->portWidth = w;
    view->portHeight = h;
}

void F_RoomGetViewport(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A missing argument, an empty slot or a bad view index all lead to a null view, and that to
    // five zeros, so the script can index the result in every case.
    const CRoomView* view = argc >= 2 ? ViewArg(RoomArg(args, 0), args, 1) : nullptr;
    // The order is visible, x, y, width, height: a visible 1024 by 768 port at the origin gives 1,
    // 0, 0, 1024, 768. The numbers are copied out before the old result is released below.
    const double values[5] = {view && view->visible ? 1.0 : 0.0, view ? double(view->portX) : 0,
                              view ? double(view->portY) : 0, view ? double(view->portWidth) : 0,
                              view ? double(view->portHeight) : 0};
    RValue_FreeIfRef(&result);
    RValue_NewArray(&result, 5);
    for (int32_t i = 0; i < 5; ++i) RValue_InitReal(result.arr->ItemAt(i), values[i]);
}

void F_RoomGetCamera(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CRoomView* view = argc >= 2 ? ViewArg(RoomArg(args, 0), args, 1) : nullptr;
    // -1 stands for a view that could not be found.
    RValue_AssignReal(&result, view ? view->cameraId : -1);
}

void F_RoomSetCamera(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 3) return;
    CRoomView* view = ViewArg(RoomArg(args, 0), args, 1);
    const int32_t camera = Arg_GetInt32(args, 2);
    // The camera id is stored as given; nothing here checks that such a camera exists.
    if (view) view->cameraId = camera;
}

void F_RoomAdd(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_AssignReal(&result, Room_Add()); }

void F_RoomDuplicate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The argument check still lets an empty slot through, so Room_Exists is asked before
    // duplicating, and such a slot answers -1.
    const int32_t index = argc > 0 ? Arg_GetRef(args, 0, kRoomTag, Room_Count(), nullptr, false) : -1;
    RValue_AssignReal(&result, Room_Exists(index) ? Room_Duplicate(index) : -1);
}

void F_RoomAssign(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    // The first argument is the room that gets overwritten, the second the one it is copied from.
    // Swapping the two would destroy the source.
    const int32_t to = Arg_GetRef(args, 0, kRoomTag, Room_Count(), nullptr, false);
    const int32_t from = Arg_GetRef(args, 1, kRoomTag, Room_Count(), nullptr, false);
    if (!Room_Assign(to, from)) Runtime_ReportError("Error assigning a room.");
}

void F_RoomInstanceAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 4) return;
    CRoom* room = RoomArg(args, 0);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    const int32_t object = Arg_GetInt32(args, 3);
    // An empty slot gives id -1, which is still wrapped as an instance reference below. Given
    // enough arguments, the result therefore has the same type on success and on failure, and
    // scripts have to look at the id.
    const int32_t id = room ? room->AddInstanceDefinition(x, y, object) : -1;
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, REFKIND_INSTANCE, id);
}

void F_RoomInstanceClear(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    if (CRoom* room = RoomArg(args, 0)) room->ClearInstanceDefinitions();
}

// The number in each row equals the argument count below which the function falls back or does
// nothing. For room_get_info it is 1 because its five options may be left out. Both spellings of
// the colour setter share one function.
constexpr BuiltinEntry kRoomRows[] = {
    {"room_exists", F_RoomExists, 1},
    {"room_get_name", F_RoomGetName, 1},
    {"room_get_info", F_RoomGetInfo, 1},
    {"room_set_width", F_RoomSetInt<&CRoom::width>, 2},
    {"room_set_height", F_RoomSetInt<&CRoom::height>, 2},
    {"room_set_persistent", F_RoomSetBool<&CRoom::persistent>, 2},
    {"room_set_background_color", F_RoomSetBackgroundColour, 3},
    {"room_set_background_colour", F_RoomSetBackgroundColour, 3},
    {"room_set_viewport", F_RoomSetViewport, 7},
    {"room_get_viewport", F_RoomGetViewport, 2},
    {"room_set_view_enabled", F_RoomSetBool<&CRoom::viewsEnabled>, 2},
    {"room_add", F_RoomAdd, 0},
    {"room_duplicate", F_RoomDuplicate, 1},
    {"room_assign", F_RoomAssign, 2},
    {"room_instance_add", F_RoomInstanceAdd, 4},
    {"room_instance_clear", F_RoomInstanceClear, 1},
    {"room_get_camera", F_RoomGetCamera, 2},
    {"room_set_camera", F_RoomSetCamera, 3},
};

} // namespace

// The span points into a constant table with static lifetime, so the caller may keep it without
// copying.
std::span<const BuiltinEntry> RoomResourceBuiltins_Rows() { return kRoomRows; }
