// Layer drawing: the walk over the current room's layers for one view, for
// the room without views or for the GUI pass, each layer in its bracket
// (shader, begin and end scripts, depth) and each element by its kind:
// instances (their Draw event), tilemaps and tiles (gfx/tile_draw),
// backgrounds (their sprite's frame tiled or stretched over the room from
// the layer's offset; without a sprite the target filled with their colour).
// Sprite, sequence, text and particle elements go to hooks that their
// subsystems fill at their registration (a hook left empty draws nothing).
//
// Invariants:
// - The walk takes the next element (and the instance ids of a layer) before
//   drawing, and looks each instance up by id before its Draw event, so an
//   event that destroys instances or moves them between layers never makes
//   the walk read a freed element; a layer that goes during its own walk ends
//   the walk.
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CRoom;

class CInstance;
struct CLayer;
struct CLayerElement;
struct RValue;

// Draws every visible layer whose kind meets the mask, then flushes the batch.
void GR_DrawLayers(const float rect[4], int32_t mask);
// A layer's begin or end script with the layer-script instance as self and
// other, marked as on that layer for the call, under the pass's event.
void LayerDrawing_RunScript(CLayer* layer, const RValue* script, bool runnable, int32_t type, int32_t subtype);

// A walk's snapshot, taken before anything of it is drawn: for each layer
// taken (in drawing order, from the greatest depth) a marker, then what it
// will visit: instances by instance id (they keep it when they change
// layers), other elements by element id. A walk appends its own entries and
// cuts them off at its end, so walks may nest.
enum class LayerWalkKind : int32_t { Layer, Instance, Element };
struct LayerWalkEntry {
    LayerWalkKind kind;
    int32_t id; // the layer's, the instance's or the element's
};
std::vector<LayerWalkEntry>& LayerWalk_Entries();
// Appends the snapshot of the room's visible layers that meet the mask (any
// layer for a mask of 0): the instances up to the first other element or
// deactivated instance (instancesOnly), else the elements up to the first
// deactivated instance. Answers where it starts.
size_t LayerWalk_Snapshot(CRoom* room, int32_t mask, bool instancesOnly);
// The pass's event made the current event around a layer script or effect
// hook, and the one before put back on every exit.
class LayerPassEventScope {
public:
    LayerPassEventScope(int32_t type, int32_t subtype);
    ~LayerPassEventScope();
    LayerPassEventScope(const LayerPassEventScope&) = delete;
    LayerPassEventScope& operator=(const LayerPassEventScope&) = delete;

private:
    int32_t type_, subtype_;
};

// One walk's snapshot, cut off again when the walk leaves by any way (a layer
// script or effect hook that throws included), so the entries never pile up.
class LayerWalkScope {
public:
    LayerWalkScope(CRoom* room, int32_t mask, bool instancesOnly)
        : start_(LayerWalk_Snapshot(room, mask, instancesOnly)) {}
    ~LayerWalkScope() { LayerWalk_Entries().resize(start_); }
    LayerWalkScope(const LayerWalkScope&) = delete;
    LayerWalkScope& operator=(const LayerWalkScope&) = delete;
    size_t Start() const { return start_; }

private:
    size_t start_;
};

// The walk draws sprite and text elements and instances without a Draw event
// itself; sequence and particle-system elements through their subsystems'
// services (SequenceService.drawElement, ParticleService.drawElement).
// An instance a sequence's instance track holds, drawn by the sequence (the
// walk passes it over): visible, not going, with the sequence-draw flag
// 0x1000000; its Draw event, else its sprite.
void LayerDrawing_DrawSequenceInstance(CInstance* inst);
