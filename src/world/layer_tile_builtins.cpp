// The tile element builtins; see the header.
#include "world/layer_tile_builtins.h"

#include <cmath>

#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "platform/console.h"
#include "world/layer.h"
#include "world/layer_builtins.h"
#include "world/layer_placement.h"
#include "world/room_list.h"

namespace
{

CTileElement* TileElementOf(RValue* args)
{
    return static_cast<CTileElement*>(LayerBuiltin_Element(GetLayerTargetRoom(), args, 0, LAYER_ELEMENT_TILE));
}

void F_LayerTileCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 8, "layer_tile_create")) return;
    CRoom* room = GetLayerTargetRoom();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) {
        g_DebugConsole.Output("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    // Read before the record is taken: a type error must not strand it.
    const int32_t sprite = Arg_GetInt32(args, 3);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    const int32_t left = Arg_GetInt32(args, 4), top = Arg_GetInt32(args, 5);
    const int32_t width = Arg_GetInt32(args, 6), height = Arg_GetInt32(args, 7);
    auto* t = LayerElement_TakeAs<CTileElement>(LAYER_ELEMENT_TILE);
    t->spriteIndex = sprite;
    t->x = x;
    t->y = y;
    t->left = left;
    t->top = top;
    t->width = width;
    t->height = height;
    t->visible = true;
    LayerBuiltin_SetReal(result, CLayerManager::AddElementToLayer(room, layer, t, room == Room_Current()));
}

void F_LayerTileDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 1, "layer_tile_destroy")) return;
    if (CRoom* room = GetLayerTargetRoom()) CLayerManager::RemoveElement(room, Arg_GetInt32(args, 0), true, false);
}

void F_LayerTileExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, 0);
    if (argc != 1 && argc != 2) {
        Runtime_ReportError("layer_tile_exists() - takes one or two parameters");
        return;
    }
    CRoom* room = GetLayerTargetRoom();
    if (argc == 1) {
        // One argument: any element of that id counts.
        if (LayerBuiltin_Element(room, args, 0, 0)) LayerBuiltin_SetReal(result, 1);
        return;
    }
    const CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) return;
    if (const CLayerElement* e = LayerBuiltin_ElementOnLayer(layer, Arg_GetInt32(args, 1)))
        LayerBuiltin_SetReal(result, e->kind == LAYER_ELEMENT_TILE ? 1 : 0);
}

void F_LayerTileRegion(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 5, "layer_tile_region")) return;
    CTileElement* t = TileElementOf(args);
    if (!t) return;
    t->left = Arg_GetInt32(args, 1);
    t->top = Arg_GetInt32(args, 2);
    t->width = Arg_GetInt32(args, 3);
    t->height = Arg_GetInt32(args, 4);
}

void F_LayerTileGetRegion(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 1, "layer_tile_get_region")) return;
    const CTileElement* t = TileElementOf(args);
    if (!t) return;
    const int32_t region[4] = {t->left, t->top, t->width, t->height};
    RValue_FreeIfRef(&result);
    RValue_NewArray(&result, 4);
    for (int32_t i = 0; i < 4; ++i) RValue_AssignReal(result.arr->ItemAt(i), region[i]);
}

enum TileField { TL_SPRITE, TL_X, TL_Y, TL_XSCALE, TL_YSCALE, TL_BLEND, TL_ALPHA, TL_VISIBLE };
struct TileFieldInfo {
    const char* setter;
    const char* getter;
    double missing; // the getter's answer for a missing element
};
constexpr TileFieldInfo kTileFields[] = {
    {"layer_tile_change", "layer_tile_get_sprite", -1}, {"layer_tile_x", "layer_tile_get_x", 0},
    {"layer_tile_y", "layer_tile_get_y", 0},            {"layer_tile_xscale", "layer_tile_get_xscale", 1},
    {"layer_tile_yscale", "layer_tile_get_yscale", 1},  {"layer_tile_blend", "layer_tile_get_blend", 0},
    {"layer_tile_alpha", "layer_tile_get_alpha", 0},    {"layer_tile_visible", "layer_tile_get_visible", 0},
};

// These sixteen name themselves in quotes when the count is wrong.
bool TileCountOk(int argc, int expected, const char* name)
{
    if (argc == expected) return true;
    Runtime_ReportError("\"%s\"() - wrong number of arguments", name);
    return false;
}

template <int Field>
void F_LayerTileSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!TileCountOk(argc, 2, kTileFields[Field].setter)) return;
    CTileElement* t = TileElementOf(args);
    if (!t) return;
    switch (Field) {
    case TL_SPRITE: t->spriteIndex = Arg_GetInt32(args, 1); break;
    case TL_X: t->x = Arg_GetFloat(args, 1); break;
    case TL_Y: t->y = Arg_GetFloat(args, 1); break;
    case TL_XSCALE: t->xscale = Arg_GetFloat(args, 1); break;
    case TL_YSCALE: t->yscale = Arg_GetFloat(args, 1); break;
    case TL_BLEND: t->blend = static_cast<uint32_t>(Arg_GetInt32(args, 1)); break;
    case TL_ALPHA: t->alpha = Arg_GetFloat(args, 1); break;
    default: t->visible = Arg_GetFloat(args, 1) != 0.0f; break; // NaN counts as not 0
    }
}

template <int Field>
void F_LayerTileGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!TileCountOk(argc, 1, kTileFields[Field].getter)) return;
    LayerBuiltin_SetReal(result, kTileFields[Field].missing);
    const CTileElement* t = TileElementOf(args);
    if (!t) return;
    double v = 0;
    switch (Field) {
    case TL_SPRITE: v = t->spriteIndex; break;
    case TL_X: v = t->x; break;
    case TL_Y: v = t->y; break;
    case TL_XSCALE: v = t->xscale; break;
    case TL_YSCALE: v = t->yscale; break;
    case TL_BLEND: v = t->blend; break;
    case TL_ALPHA: v = t->alpha; break;
    default: v = t->visible ? 1 : 0; break;
    }
    LayerBuiltin_SetReal(result, v);
}

} // namespace

void LayerBuiltins_AddTiles(LayerBuiltinRows& rows)
{
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int argc;
    };
    static const Entry kTileEntries[] = {
        {"layer_tile_exists", F_LayerTileExists, 2},
        {"layer_tile_create", F_LayerTileCreate, 8},
        {"layer_tile_destroy", F_LayerTileDestroy, 1},
        {"layer_tile_change", F_LayerTileSet<TL_SPRITE>, 2},
        {"layer_tile_xscale", F_LayerTileSet<TL_XSCALE>, 2},
        {"layer_tile_yscale", F_LayerTileSet<TL_YSCALE>, 2},
        {"layer_tile_blend", F_LayerTileSet<TL_BLEND>, 2},
        {"layer_tile_alpha", F_LayerTileSet<TL_ALPHA>, 2},
        {"layer_tile_x", F_LayerTileSet<TL_X>, 2},
        {"layer_tile_y", F_LayerTileSet<TL_Y>, 2},
        {"layer_tile_region", F_LayerTileRegion, 5},
        {"layer_tile_visible", F_LayerTileSet<TL_VISIBLE>, 2},
        {"layer_tile_get_sprite", F_LayerTileGet<TL_SPRITE>, 1},
        {"layer_tile_get_xscale", F_LayerTileGet<TL_XSCALE>, 1},
        {"layer_tile_get_yscale", F_LayerTileGet<TL_YSCALE>, 1},
        {"layer_tile_get_blend", F_LayerTileGet<TL_BLEND>, 1},
        {"layer_tile_get_alpha", F_LayerTileGet<TL_ALPHA>, 1},
        {"layer_tile_get_x", F_LayerTileGet<TL_X>, 1},
        {"layer_tile_get_y", F_LayerTileGet<TL_Y>, 1},
        {"layer_tile_get_region", F_LayerTileGetRegion, 1},
        {"layer_tile_get_visible", F_LayerTileGet<TL_VISIBLE>, 1},
    };
    for (const Entry& e : kTileEntries) rows.push_back({e.name, e.routine, e.argc});
}
