// The physics_ builtins (the "Physics.." family), registered in their order
// by Physics_RegisterBuiltins.
//
// Invariants:
// - The routines keep no state of their own: worlds, fixture definitions,
//   bodies and joints live in their own modules and change only through them.
// - Each name is added once; a routine that reads arguments is registered
//   padded, so it sees at least the arguments it reads (missing ones undefined).
// - A fixture id that names no definition, a world builtin with no room, or an
//   argument physics_args refuses is reported under the running builtin's name
//   and changes nothing.
// - A target (self, other, all, an object, an id) reaches only its live
//   instances; no routine changes a body while the world is locked in its step.
#pragma once

#include "core/builtin.h"

// Registers the 99 builtins in order (the "Physics.." family's routine).
void Physics_RegisterBuiltins();

// Every routine from here down has this one signature, so a single function pointer type can
// register them. They return void, which leaves result as the way to hand a value back to the
// script. Script arguments arrive as an untyped array, so the compiler checks neither their number
// nor their kind; a routine that starts to read one more argument needs its registered padding
// raised with it.
void F_PhysicsWorldCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Box2D applies world gravity as an acceleration, so mass does not change how fast a body falls.
// Setting a new gravity does not by itself wake sleeping bodies.
void F_PhysicsWorldGravity(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsWorldUpdateSpeed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Box2D solves contacts and joints iteratively: more iterations bring stacks and joints closer to
// the exact solution, at a cost in time per step.
void F_PhysicsWorldUpdateIterations(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The flag bits PhysicsDebug_MapFlags accepts are not numbered like Box2D's own: 0x4 selects
// centres of mass and 0x8 selects bounding boxes, so a word of 0xC must be mapped before Box2D
// sees it.
void F_PhysicsWorldDrawDebug(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsPauseEnable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsFixtureCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A kinematic body in Box2D moves by its velocity alone: forces do not move it, and it does not
// collide with static or other kinematic bodies.
void F_PhysicsFixtureSetKinematic(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsFixtureSetAwake(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Box2D derives mass from density times area, so a circle of radius 1 metre with density 2 weighs
// about 6.28 kg.
void F_PhysicsFixtureSetDensity(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// By default Box2D gives a contact the larger restitution of its two fixtures, so one bouncy
// fixture is enough for a bounce.
void F_PhysicsFixtureSetRestitution(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsFixtureSetFriction(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// CategoryFilter looks at the group before the category masks. Two fixtures with the same group
// collide if it is positive and pass through each other if it is negative; zero or different
// groups leave the choice to the masks. Box2D stores the group in 16 signed bits.
void F_PhysicsFixtureSetCollisionGroup(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Box2D detects a sensor's touch but does not solve it, which is why RunnerContactListener records
// sensors when contact begins rather than after solving.
void F_PhysicsFixtureSetSensor(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Box2D scales velocity by 1 / (1 + step * damping) each step, so damping 1 at 60 steps a second
// keeps about 98.4 percent per step; it slows a body gradually and does not reverse it.
void F_PhysicsFixtureSetLinearDamping(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsFixtureSetAngularDamping(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsFixtureSetCircleShape(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Box2D's axis-aligned box is given by half extents, so halves of 2 and 1 make a box 4 wide and 2
// high.
void F_PhysicsFixtureSetBoxShape(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// An edge has no area in Box2D, so it adds no mass to its body, and two edges do not collide with
// each other.
void F_PhysicsFixtureSetEdgeShape(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A Box2D polygon must be convex, with at least three vertices and at most b2_maxPolygonVertices.
void F_PhysicsFixtureSetPolygonShape(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Box2D treats each segment of a chain as a separate child with its own contacts. One pair of
// fixtures can therefore report several contacts in a step, which PhysicsContactStack merges into
// one record.
void F_PhysicsFixtureSetChainShape(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsFixtureAddPoint(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Box2D clones the shape when it creates a fixture, so a fixture already on a body does not follow
// later changes to the shape it was made from.
void F_PhysicsFixtureBind(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsFixtureBindExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsFixtureDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A force acts over the length of a step while an impulse changes velocity at once: 60 N on 1 kg
// for 1/60 second adds 1 m/s, the same as an impulse of 1.
void F_PhysicsApplyForce(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsApplyImpulse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsApplyAngularImpulse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsApplyLocalForce(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsApplyLocalImpulse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsApplyTorque(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Mass data set by hand on a Box2D body lasts only until the mass is computed again from its
// fixtures, which happens, for example, when a fixture is destroyed.
void F_PhysicsMassProperties(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// PhysicsDebug_DrawBody, the drawing for a single body, uses the current draw colour, while the
// drawing of a whole world takes its colours from Box2D.
void F_PhysicsDrawDebug(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsTestOverlap(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A destroyed fixture must also leave the contact records, or a later event would read freed
// memory; PhysicsContactStack::ClearFixture nulls it there.
void F_PhysicsRemoveFixture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsGetFriction(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsGetDensity(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsGetRestitution(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// In Box2D a new friction on a fixture does not change contacts that already exist; they keep the
// value mixed when they were made.
void F_PhysicsSetFriction(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A new density on a Box2D fixture does not change the body's mass until the mass data is reset.
void F_PhysicsSetDensity(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsSetRestitution(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointDistanceCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A rope is held as a Box2D distance joint here, so its Box2D type cannot tell it apart; the kind
// in its CPhysicsJoint record does.
void F_PhysicsJointRopeCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointRevoluteCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointPrismaticCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A Box2D pulley keeps lengthA + ratio * lengthB constant: with ratio 2, shortening side B by 1
// lengthens side A by 2.
void F_PhysicsJointPulleyCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointWheelCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A Box2D gear joint refers to two other joints and has to be destroyed before either of them.
void F_PhysicsJointGearCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointWeldCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointFrictionCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointEnableMotor(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointGetValue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsJointSetValue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Box2D destroys a body's joints along with the body, so a joint can be gone before a script asks
// for its deletion.
void F_PhysicsJointDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleDeleteRegionCircle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleDeleteRegionBox(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleDeleteRegionPoly(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleSetFlags(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleSetCategoryFlags(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleDraw(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleDrawExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGetData(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGetDataParticle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupBegin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupCircle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupBox(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupPolygon(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupAddPoint(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupJoin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupGetData(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupGetMass(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupGetInertia(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The X and Y forms have the same type, so registering one under the other's name would compile
// and show up only in a script's results.
void F_PhysicsParticleGroupGetCentreX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupGetCentreY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupGetVelX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupGetVelY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupGetAngVel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupGetX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupGetY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGroupGetAngle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleSetGroupFlags(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGetGroupFlags(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGetMaxCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGetRadius(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGetDensity(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGetDamping(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleGetGravityScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleSetMaxCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleSetRadius(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleSetDensity(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleSetDamping(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PhysicsParticleSetGravityScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Box2D's ray cast reports fixtures in no order of distance; finding the nearest takes clipping
// the ray at each hit or comparing fractions.
void F_PhysicsRaycast(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
