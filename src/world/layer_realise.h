// Element realisation: making what an element shows (attaching an instance
// element to its instance, filling a legacy tile list's blocks, creating a
// particle system or a sequence instance) and undoing it. Only the running
// room is realised, at its start; it is unrealised at its end. Room resources
// are never realised.
//
// Invariants:
// - An element is realised at most once until it is unrealised again (so a
//   sequence element never gets a second sequence instance).
// - After RealiseRoom every instance of the id table is on a layer of the
//   room, no instance element lacks its instance, and the instance elements of
//   deactivated instances stand behind every other element of their layer.
// - Main thread only.
#pragma once

class CRoom;
struct CLayer;
struct CLayerElement;
struct CInstanceElement;
struct CTileListElement;

namespace CLayerManager
{
void RealiseElement(CRoom* room, CLayer* layer, CLayerElement* element);
void RealiseInstanceElement(CRoom* room, CLayer* layer, CInstanceElement* element);
void RealiseTileList(CRoom* room, CTileListElement* element);
void UnrealiseElement(CRoom* room, CLayerElement* element);
// Room start, once the room's instances exist and before their Create events.
void RealiseRoom(CRoom* room);
// Room end: every element unrealised; the layer-script instance goes.
void UnrealiseRoom(CRoom* room);
} // namespace CLayerManager
