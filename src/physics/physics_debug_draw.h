// Debug drawing of the physics world and of one body, in room pixels: every
// primitive is recorded in a list of calls (line, filled or outlined triangle,
// ellipse, a particle's sprite quad) with its colour; nothing plays the list
// onto a target (the tests read it).
//
// Invariants:
// - The list holds the calls made since the last clear, in the order they were
//   made, in room pixels.
#pragma once

#include <cstdint>
#include <vector>

class CPhysicsObject;
class CPhysicsWorld;

struct PhysicsDrawCall {
    enum Kind : uint8_t { Line, Triangle, Ellipse, SpriteQuad };
    Kind kind;
    bool outline;
    uint32_t colour; // 0xBBGGRR
    float v[8];      // line: x1 y1 x2 y2; triangle: three corners; ellipse: the box x1 y1 x2 y2;
                     // sprite quad: top-left, top-right, bottom-right, bottom-left
    uint8_t alpha = 255;
    int32_t sprite = -1, frame = 0;
};
// Records one particle's sprite quad.
void PhysicsDraw_Quad(int32_t sprite, int32_t frame, const float corners[8], uint32_t colour, uint8_t alpha);

// The calls made since the last clear.
const std::vector<PhysicsDrawCall>& PhysicsDraw_Calls();
void PhysicsDraw_Clear();
// The draw colour the body drawing uses (its own, not the renderer's).
void PhysicsDraw_SetColour(uint32_t colour);

// Maps the runtime's flags to Box2D's and draws the whole world.
void PhysicsDebug_DrawWorld(CPhysicsWorld& world, uint32_t flags);
// Box2D's flags for the runtime's (0x1 shapes, 0x2 joints, 0x4 centres, 0x8 boxes, 0x40 pairs).
uint32_t PhysicsDebug_MapFlags(uint32_t flags);
// One body's fixtures and joints in the current colour, metres x pixelsPerMetre.
void PhysicsDebug_DrawBody(const CPhysicsObject& object, float pixelsPerMetre);
