// The physics area: a Box2D world per room with fixtures and bodies, contacts
// and Collision events, joints, debug drawing, a small particle layer, the 99
// physics_ builtins and the phy_ builtin variables.
//
// Invariants:
// - A room has at most one world, which goes with the room's record;
//   Physics_FreeAll leaves no world, fixture definition or joint record.
#pragma once

// Installs the PhysicsService (world step, bodies of objects with physics,
// body rebuild and free, the room's world going with its record), adds the
// builtins to the "Physics.." family and binds the phy_ variables. Call once
// at start-up (a second install of the service is refused).
void Physics_Register();
// Frees every world, fixture definition and joint record (at exit, and tests).
void Physics_FreeAll();
