// Debug drawing of the physics world and of one body, in room pixels,
// through the renderer's primitives (the drawing service) at the current
// depth. Box2D's debug calls draw in their own colours, the current draw
// colour put back after each; a body's own drawing uses the current colour.
//
// Invariants:
// - The draw colour after a call is the one before it.
// - The world holds the debug renderer only for the length of one draw: it is
//   set, used and taken off again, so Box2D never keeps a renderer that is gone.
// - Drawing reads bodies, fixtures and joints and changes none of them; the
//   module keeps no state between calls.
#pragma once

#include <cstdint>

class CPhysicsObject;
class CPhysicsWorld;

// Maps the runtime's flags to Box2D's and draws the whole world.
void PhysicsDebug_DrawWorld(CPhysicsWorld& world, uint32_t flags);
// Box2D's flags for the runtime's (0x1 shapes, 0x2 joints, 0x4 centres, 0x8 boxes, 0x40 pairs).
uint32_t PhysicsDebug_MapFlags(uint32_t flags);
// One body's fixtures and joints in the current colour, metres x pixelsPerMetre.
void PhysicsDebug_DrawBody(const CPhysicsObject& object, float pixelsPerMetre);
