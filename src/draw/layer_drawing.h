// Layer drawing: the walk over the current room's layers for one view, for
// the room without views or for the GUI pass, each layer in its bracket
// (shader, begin and end scripts, depth) and each element by its kind:
// instances (their Draw event), tilemaps and tiles (gfx/tile_draw),
// backgrounds without a sprite (the target filled with their colour).
// Sprite, sequence, text and particle elements go to hooks that their
// subsystems fill; until then they draw nothing.
//
// Invariants:
// - The walk takes the next element (and the instance ids of a layer) before
//   drawing, and looks each instance up by id before its Draw event, so an
//   event that destroys instances or moves them between layers never makes
//   the walk read a freed element; a layer that goes during its own walk ends
//   the walk.
// - Main thread only.
#pragma once

#include <cstdint>

struct CLayer;
struct CLayerElement;
struct RValue;

// Draws every visible layer whose kind meets the mask, then flushes the batch.
void GR_DrawLayers(const float rect[4], int32_t mask);
// A layer's begin or end script with the layer-script instance as self and
// other, marked as on that layer for the call.
void LayerDrawing_RunScript(CLayer* layer, const RValue* script, bool runnable);

// What the element kinds of later subsystems draw with (null: nothing).
struct LayerElementHooks {
    void (*sprite)(const float rect[4], CLayer* layer, CLayerElement* element) = nullptr;
    void (*sequence)(const float rect[4], CLayer* layer, CLayerElement* element) = nullptr;
    void (*text)(const float rect[4], CLayer* layer, CLayerElement* element) = nullptr;
    void (*particles)(const float rect[4], CLayer* layer, CLayerElement* element) = nullptr;
    // An instance without a Draw event, drawn with its sprite.
    void (*instanceSprite)(CLayerElement* element) = nullptr;
};
LayerElementHooks& LayerDrawing_Hooks();
