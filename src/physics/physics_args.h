// Argument checks shared by the physics builtins: numbers that reach Box2D
// are finite and of a size it can hold, reported in the running builtin's name.
//
// Invariants:
// - A value these checks accept is finite and of magnitude at most
//   kPhysicsMaxMagnitude; a refused one is reported in the running builtin's
//   name and the builtin leaves Box2D untouched.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;
class CPhysicsObject;
class CPhysicsWorld;

// pi as the runtime converts angles with it (single precision).
constexpr float kPhysicsPi = 3.1415927f;

// The largest magnitude a script's number may have on its way into Box2D
// (after scaling): beyond it sums and squares leave the float range.
constexpr float kPhysicsMaxMagnitude = 1e15f;

// Reads argument i as a float; false (reported "<builtin>: argument is not a
// finite number", or "... is out of range") when Box2D must not see it.
bool PhysArg_Float(const RValue* args, int i, float* out);
// A value already read (or scaled).
bool PhysArg_Check(float value);
// The running builtin's name.
const char* PhysArg_Builtin();

// The current room's world; null after reporting "The current room does not
// have a physics world representation" (prefixed with the builtin's name
// and "() " when named).
CPhysicsWorld* PhysArg_World(bool named = false);
// Self's physics object; null after reporting "The instance does not have an
// associated physics representation".
CPhysicsObject* PhysArg_Self(CInstance* self);
