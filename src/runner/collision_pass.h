// The collision event pass of each Update (without a physics world): pairs of
// instances whose objects have a Collision event for each other are found in
// the collision trees from the candidates (instances that moved or stay in
// contact), their masks are tested, solid pairs go back to their previous
// positions and both receive Collision (4, the other's object index). While
// a rollback game runs, pairs with a managed object (kept out of the trees)
// are tested afterwards instance by instance from the collision pair set.
//
// Invariants:
// - Each unordered pair is examined at most once per pass.
// - A pair is processed only while neither instance is destroyed, and, once
//   any instance was freed during the pass, only while both ids still name
//   their instances: a handler that destroys or frees either party, or
//   creates instances, never makes the pass read a freed one.
// - Once a pair is processed both events run: the first party's handler
//   destroying either of them (marking it) does not take the second party's
//   event away; only freeing one does.
// - The candidates are searched in groups (RTree::SearchMany); their hits
//   are taken in candidate order, so the pairs come in the order of one
//   search per candidate.
// - The pair list keeps its storage: a steady frame allocates nothing.
// - Main thread only.
#pragma once

#include <cstdint>

void Collision_EventPass();
// The collision-pass stamp (advances once per pass).
int32_t CollisionPass_Stamp();
// Frees the pair list's storage (shut-down, tests).
void CollisionPass_Release();
