// Placing layers in rooms and elements in layers: the depth order of a
// room's layers, the three runs of a layer's elements, instances placed by
// layer or by depth on dynamic layers, depth changes (with the merging of
// dynamic layers), the release of elements and layers to their pools, and the
// frame's pending layer moves.
//
// Invariants:
// - A room's layers stand in ascending depth; a new layer goes behind the
//   layers of equal or smaller depth; no operation sorts the list.
// - A layer's elements stand in three runs: instance elements of active
//   instances (an element without its instance counts here), other elements,
//   instance elements of instances in the room's deactivated list.
// - A dynamic layer has no name; it goes when its last element is removed
//   through RemoveElement or its last instance leaves it.
// - Every operation returns at once for a null room, layer, element or instance.
// - Main thread only.
#pragma once

#include <cstdint>

class CRoom;
class CInstance;
struct CLayer;
struct CLayerElement;

namespace CLayerManager
{
// A new layer (new id, not dynamic, a heap copy of the name and the kind it
// gives) linked in depth order and mapped; with no room it is only made.
CLayer* AddLayer(CRoom* room, int32_t depth, const char* name);
// The same without a name, dynamic.
CLayer* AddDynamicLayer(CRoom* room, int32_t depth);
// Links a layer in front of the first layer of greater depth and maps it.
void LinkLayer(CRoom* room, CLayer* layer);
// Links an element that has its id into a layer (run rules) and maps it.
void InsertElement(CRoom* room, CLayer* layer, CLayerElement* element, bool append);
// A new element id, inserted; realised at once when asked. The id or -1.
int32_t AddElementToLayer(CRoom* room, CLayer* layer, CLayerElement* element, bool realiseNow);
// The same on the first layer of a depth (a new dynamic one when only
// dynamic layers may take it and there is none); -1 when no layer takes it.
int32_t AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool realiseNow, bool dynamicOnly);
// An instance not on a layer: onto its own layer, else the first dynamic
// layer of its depth truncated toward zero, else a new dynamic layer there.
void AddInstance(CRoom* room, CInstance* inst);
void AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* inst);
// The instance's layer id and flags for a layer: on a layer, and the GUI
// flags its kind gives.
void MarkInstanceOnLayer(CInstance* inst, const CLayer* layer);
// Takes an instance off its layer (layer id -1).
void RemoveInstance(CRoom* room, CInstance* inst);
void RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* inst);
// The instance's element to the head (active) or tail (deactivated) of its layer.
void MoveInstanceElement(CRoom* room, CInstance* inst);
// Applies a changed instance depth: the whole layer moves when the instance
// is alone on a near dynamic layer, else the instance goes by depth again.
void UpdateInstanceDepth(CRoom* room, CInstance* inst);
// A new depth for a layer; with mergeDynamic a dynamic layer meeting another
// dynamic layer of that depth is merged into it.
void ChangeLayerDepth(CRoom* room, CLayer* layer, int32_t depth, bool mergeDynamic);
void RemoveElement(CRoom* room, int32_t elementId, bool removeEmptyDynamicLayer, bool destroyInstance);
// Out of the maps, unrealised, unlinked, back to its pool; an element of an
// unknown kind is reported ("Trying to remove layer element of unknown type:
// %d\n") and stays linked.
void ReleaseElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance);
// Releases every element (destroying the layer's instances) and the layer.
void RemoveLayer(CRoom* room, int32_t layerId);
// Releases every element (instances survive) and layer; the maps are emptied.
void ClearRoomLayers(CRoom* room);
} // namespace CLayerManager

// The frame's pending layer moves: instances whose depth changed (each at
// most once); applied to the current room by the deferred-work flush.
void DepthChange_Add(CInstance* inst);
void DepthChange_Remove(CInstance* inst);
int32_t DepthChange_Count();
void DepthChange_Clear();
// UpdateInstanceDepth on the current room for every pending move, then empty.
void Layer_ApplyPendingMoves();
