// The background element builtins; see the header.
#include "world/layer_background_builtins.h"

#include <cmath>

#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/value.h"
#include "world/layer.h"
#include "world/layer_builtins.h"
#include "world/layer_placement.h"
#include "world/layer_realise.h"
#include "world/room.h"
#include "world/room_list.h"

namespace
{

// The background record of argument 0's element, or null (missing, another kind, no record).
BackgroundLayerData* BackgroundData(RValue* args)
{
    // Asking the lookup for LAYER_ELEMENT_BACKGROUND is what makes this downcast valid; a header
    // of another kind must not reach it.
    auto* e = static_cast<CBackgroundElement*>(
        LayerBuiltin_Element(GetLayerTargetRoom(), args, 0, LAYER_ELEMENT_BACKGROUND));
    // A missing element and an element without a record both come out as null, so the setters and
    // getters need a single test.
    return e ? e->data : nullptr;
}

// Takes a pooled element, gives it a freshly allocated record, files it under the target room and
// answers its new id.
void F_LayerBackgroundCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The failure answer goes in first, so each early return below leaves -1 for the script.
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 2, "layer_background_create")) return;
    // Fetched once and reused, so the layer lookup, the insertion and the current-room test all
    // speak of the same room.
    CRoom* room = GetLayerTargetRoom();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) {
        Runtime_ReportError("layer_background_create() - could not find specified layer in current room");
        return;
    }
    // Read before the records are taken: a type error must not strand them.
    const int32_t sprite = Arg_GetInt32(args, 1);
    auto* e = LayerElement_TakeAs<CBackgroundElement>(LAYER_ELEMENT_BACKGROUND);
    auto* d = static_cast<BackgroundLayerData*>(MEM_ALLOC(sizeof(BackgroundLayerData)));
    d->visible = true;
    d->spriteIndex = sprite;
    d->xscale = d->yscale = 1;
    d->blend = 0xFFFFFFFF;
    d->alpha = 1;
    d->imageSpeed = 1;
    // The record and the id are in place before InsertElement, because the room's element map is
    // keyed by the id and the element is reachable from then on.
    e->data = d;
    e->id = LayerElement_NewId();
    CLayerManager::InsertElement(room, layer, e, false);
    // The target room can be one that is not running (g_LayerTargetRoom); an element made there is
    // inserted but not realised here.
    if (room == Room_Current()) CLayerManager::RealiseElement(room, layer, e);
    LayerBuiltin_SetReal(result, e->id);
}

void F_LayerBackgroundDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 1, "layer_background_destroy")) return;
    // The argument is an element id, looked up in the room without naming a layer. The script gets
    // -1 whether or not an element was removed.
    if (CRoom* room = GetLayerTargetRoom()) CLayerManager::RemoveElement(room, Arg_GetInt32(args, 0), true, false);
}

void F_LayerBackgroundExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, 0);
    if (!LayerBuiltin_CountOk(argc, 2, "layer_background_exists")) return;
    const CLayer* layer = LayerBuiltin_Layer(GetLayerTargetRoom(), args, 0);
    if (!layer) return;
    // The element has to be on the given layer and be a background. An id that belongs to another
    // kind on that layer answers 0, the same as an unknown id.
    if (const CLayerElement* e = LayerBuiltin_ElementOnLayer(layer, Arg_GetInt32(args, 1)))
        LayerBuiltin_SetReal(result, e->kind == LAYER_ELEMENT_BACKGROUND ? 1 : 0);
}

void F_LayerBackgroundGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 1, "layer_background_get_id")) return;
    const CLayer* layer = LayerBuiltin_Layer(GetLayerTargetRoom(), args, 0);
    if (!layer || !layer->name) return;
    // Searches the layer for an element bearing the layer's own name. Only the one element
    // returned is considered: if it is of another kind the answer stays -1, with no further search
    // for a background.
    const CLayerElement* e = LayerBuiltin_FirstNamed(layer, layer->name);
    if (e && e->kind == LAYER_ELEMENT_BACKGROUND) LayerBuiltin_SetReal(result, e->id);
}

// The settings, in the record's order.
enum BackgroundField { BG_VISIBLE, BG_HTILED, BG_VTILED, BG_STRETCH, BG_XSCALE, BG_YSCALE, BG_BLEND, BG_ALPHA,
                       // The enumerators are also the row numbers of kBackgroundFields: BG_VISIBLE
                       // is row 0 and BG_SPRITE, the last, is row 10. A new setting needs its
                       // enumerator and its row at the same position.
                       BG_INDEX, BG_SPEED, BG_SPRITE };
// What the setter and getter templates need to know about a field besides the member itself: the
// names passed to the argument count check, and the fallback answer.
struct BackgroundFieldInfo {
    const char* setter;
    const char* getter;
    double missing; // the getter's answer for a missing element
};
// Rows follow BackgroundField exactly, since the templates index by it. BG_INDEX is 8, so it takes
// the ninth row and a missing element reads as frame -1. A row out of place would give a getter
// another field's fallback and name.
constexpr BackgroundFieldInfo kBackgroundFields[] = {
    {"layer_background_visible", "layer_background_get_visible", 1},
    {"layer_background_htiled", "layer_background_get_htiled", 0},
    {"layer_background_vtiled", "layer_background_get_vtiled", 0},
    {"layer_background_stretch", "layer_background_get_stretch", 0},
    {"layer_background_xscale", "layer_background_get_xscale", 1},
    {"layer_background_yscale", "layer_background_get_yscale", 1},
    {"layer_background_blend", "layer_background_get_blend", 0},
    {"layer_background_alpha", "layer_background_get_alpha", 0},
    {"layer_background_index", "layer_background_get_index", -1},
    {"layer_background_speed", "layer_background_get_speed", 0},
    {"layer_background_sprite", "layer_background_get_sprite", -1},
};

// One instantiation per setting. The field is a template argument because a BuiltinRoutine has no
// room for extra context, and each instantiation is still a plain function for the table below.
template <int Field>
void F_LayerBackgroundSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Stays the answer after a successful set as well; setters report nothing back to the script.
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 2, kBackgroundFields[Field].setter)) return;
    BackgroundLayerData* d = BackgroundData(args);
    if (!d) return;
    switch (Field) {
    case BG_VISIBLE: d->visible = Arg_GetBool(args, 1); break;
    case BG_HTILED: d->htiled = Arg_GetBool(args, 1); break;
    case BG_VTILED: d->vtiled = Arg_GetBool(args, 1); break;
    case BG_STRETCH: d->stretch = Arg_GetBool(args, 1); break;
    case BG_XSCALE: d->xscale = Arg_GetFloat(args, 1); break;
    case BG_YSCALE: d->yscale = Arg_GetFloat(args, 1); break;
    // The cast keeps the bit pattern, so an argument of -1 is stored as 0xFFFFFFFF.
    case BG_BLEND: d->blend = static_cast<uint32_t>(Arg_GetInt32(args, 1)); break;
    case BG_ALPHA: d->alpha = Arg_GetFloat(args, 1); break;
    case BG_INDEX: {
        // Wrapped into the sprite's frames (kept as given without frames).
        const float value = Arg_GetFloat(args, 1);
        // The frame count is that of the sprite the element has at this moment, so a script
        // changing both should set the sprite before the index.
        d->imageIndex = LayerBuiltin_WrapIndex(value, static_cast<float>(Sprite_GetFrameCount(d->spriteIndex)));
        break;
    }
    case BG_SPEED: d->imageSpeed = Arg_GetFloat(args, 1); break;
    // BG_SPRITE. Only the sprite index changes; imageIndex keeps its value and is not wrapped
    // again for the new sprite.
    default: d->spriteIndex = Arg_GetInt32(args, 1); break;
    }
}

// The reading twin of F_LayerBackgroundSet, with the same field switch; a setting added to one
// needs its case in the other, or it falls into the sprite default.
template <int Field>
void F_LayerBackgroundGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 1, kBackgroundFields[Field].getter)) return;
    // Replaces the -1 once the count is right. For layer_background_get_visible a wrong count
    // therefore leaves -1, while a missing element answers 1.
    LayerBuiltin_SetReal(result, kBackgroundFields[Field].missing);
    const BackgroundLayerData* d = BackgroundData(args);
    if (!d) return;
    // A double holds the flags, the 32-bit integers and the floats of the record without loss, so
    // one variable serves all the cases.
    double v = 0;
    switch (Field) {
    case BG_VISIBLE: v = d->visible; break;
    case BG_HTILED: v = d->htiled; break;
    case BG_VTILED: v = d->vtiled; break;
    case BG_STRETCH: v = d->stretch; break;
    case BG_XSCALE: v = d->xscale; break;
    case BG_YSCALE: v = d->yscale; break;
    // Read as unsigned: the 0xFFFFFFFF of a newly created background answers 4294967295, not -1.
    case BG_BLEND: v = d->blend; break;
    case BG_ALPHA: v = d->alpha; break;
    case BG_INDEX: v = d->imageIndex; break;
    case BG_SPEED: v = d->imageSpeed; break;
    default: v = d->spriteIndex; break;
    }
    LayerBuiltin_SetReal(result, v);
}

} // namespace

void LayerBuiltins_AddBackgrounds(LayerBuiltinRows& rows)
{
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int argc;
    };
    // The counts repeat the ones each routine checks itself, so the two must change together.
    // layer_background_change shares the sprite setter's instantiation, so its count check is made
    // under the name layer_background_sprite.
    static const Entry kBackgroundEntries[] = {
        {"layer_background_get_id", F_LayerBackgroundGetId, 1},
        {"layer_background_exists", F_LayerBackgroundExists, 2},
        {"layer_background_create", F_LayerBackgroundCreate, 2},
        {"layer_background_destroy", F_LayerBackgroundDestroy, 1},
        {"layer_background_visible", F_LayerBackgroundSet<BG_VISIBLE>, 2},
        {"layer_background_htiled", F_LayerBackgroundSet<BG_HTILED>, 2},
        {"layer_background_vtiled", F_LayerBackgroundSet<BG_VTILED>, 2},
        {"layer_background_xscale", F_LayerBackgroundSet<BG_XSCALE>, 2},
        {"layer_background_yscale", F_LayerBackgroundSet<BG_YSCALE>, 2},
        {"layer_background_stretch", F_LayerBackgroundSet<BG_STRETCH>, 2},
        {"layer_background_blend", F_LayerBackgroundSet<BG_BLEND>, 2},
        {"layer_background_alpha", F_LayerBackgroundSet<BG_ALPHA>, 2},
        {"layer_background_index", F_LayerBackgroundSet<BG_INDEX>, 2},
        {"layer_background_speed", F_LayerBackgroundSet<BG_SPEED>, 2},
        {"layer_background_sprite", F_LayerBackgroundSet<BG_SPRITE>, 2},
        {"layer_background_change", F_LayerBackgroundSet<BG_SPRITE>, 2},
        {"layer_background_get_visible", F_LayerBackgroundGet<BG_VISIBLE>, 1},
        {"layer_background_get_sprite", F_LayerBackgroundGet<BG_SPRITE>, 1},
        {"layer_background_get_htiled", F_LayerBackgroundGet<BG_HTILED>, 1},
        {"layer_background_get_vtiled", F_LayerBackgroundGet<BG_VTILED>, 1},
        {"layer_background_get_xscale", F_LayerBackgroundGet<BG_XSCALE>, 1},
        {"layer_background_get_yscale", F_LayerBackgroundGet<BG_YSCALE>, 1},
        {"layer_background_get_stretch", F_LayerBackgroundGet<BG_STRETCH>, 1},
        {"layer_background_get_blend", F_LayerBackgroundGet<BG_BLEND>, 1},
        {"layer_background_get_alpha", F_LayerBackgroundGet<BG_ALPHA>, 1},
        {"layer_background_get_index", F_LayerBackgroundGet<BG_INDEX>, 1},
        {"layer_background_get_speed", F_LayerBackgroundGet<BG_SPEED>, 1},
    };
    for (const Entry& e : kBackgroundEntries) rows.push_back({e.name, e.routine, e.argc});
}
