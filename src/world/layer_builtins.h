// The layer builtins that find, create, order, show, scroll and destroy the
// layers of a room, with the shared steps of every layer builtin family
// (tilemaps, elements, backgrounds, sprites, tiles): the preset result, the
// argument-count check, the layer argument and the element argument.
//
// Invariants:
// - Every builtin acts on GetLayerTargetRoom(); with no room every lookup
//   misses, as if the layer or element did not exist.
// - The result is written before any test, so every early return leaves it.
// - A missing layer or element changes nothing.
// - Main thread only.
#pragma once

#include <cstdint>

#include "world/layer_builtin_rows.h"

class CRoom;
struct CLayer;
struct CLayerElement;
struct RValue;

// The draw-depth override (read by the renderer and the tile drawing builtins).
extern bool g_ForceDrawDepth;
extern float g_ForcedDrawDepth;

// ---- shared steps of the layer builtin families ----------------------------------------------------

void LayerBuiltin_SetReal(RValue& result, double d);
// A layer reference (tag REFKIND_LAYER) to a layer id, -1 for the invalid one.
void LayerBuiltin_SetLayerRef(RValue& result, int32_t layerId);
// False after reporting "<name>() - wrong number of arguments" for a count other than expected.
bool LayerBuiltin_CountOk(int argc, int expected, const char* name);
// A string names the first layer (ascending depth) with that name ignoring
// case; anything else is read as a layer reference or number (a wrong kind
// raises the reader's type error). Null when the room has no such layer.
CLayer* LayerBuiltin_Layer(CRoom* room, const RValue* args, int index);
// The element of the id in argument `index` when it is of `kind` (0: any
// kind); the element's layer in layerOut. Null for no room, no element, a
// destroyed element or another kind.
CLayerElement* LayerBuiltin_Element(CRoom* room, const RValue* args, int index, int32_t kind,
                                    CLayer** layerOut = nullptr);

// The first element of the layer's list (from its head) with that id, or null.
CLayerElement* LayerBuiltin_ElementOnLayer(const CLayer* layer, int32_t id);
// The first element of the layer's list whose name matches ignoring ASCII
// case (elements without a name never match), or null.
CLayerElement* LayerBuiltin_FirstNamed(const CLayer* layer, const char* name);

// The element families' shared builtins (name: the builtin's, for the count
// message): destroy(element) removes the element of any kind (-1 preset);
// exists(layer, element) answers 1 when the layer's element of that id has
// `kind` (0 preset); get_id(layer, name) answers the id of the layer's first
// element of that name when it has `kind` (-1 preset).
// A frame index wrapped into count frames: unchanged when the count is not
// positive or it already lies in [0, count), else the positive remainder.
float LayerBuiltin_WrapIndex(float value, float count);
void LayerBuiltin_DestroyElement(RValue& result, int argc, RValue* args, const char* name);
void LayerBuiltin_ElementExists(RValue& result, int argc, RValue* args, const char* name, int32_t kind);
void LayerBuiltin_ElementIdByName(RValue& result, int argc, RValue* args, const char* name, int32_t kind);

// Adds the rows of the layer builtins.
void LayerBuiltins_AddLayers(LayerBuiltinRows& rows);
// Registers the layer builtin families that come before the sequence
// elements (once at start-up), in their fixed order: layers with the element
// and instance rows, background, sprite, instance-by-layer, tilemap with tile
// cell, tile set and tile drawing, tile and instance element builtins.
void Layers_RegisterBuiltins();
// Registers the text element builtins, which follow the sequence elements.
void Layers_RegisterTextBuiltins();
