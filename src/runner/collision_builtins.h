// The collision, place and position builtins of the game family, with the
// target dispatch they share (an array, a tilemap reference, an instance or
// object reference, or a number), the copying of hits into a script's list
// (in order found, or by distance), and the pure geometry tests.
//
// Tilemap targets go to the world's tilemap collision tests (direct calls:
// the world is below the runner).
//
// Invariants:
// - A script's list is appended to, never cleared; list builtins answer the
//   number of hits added.
// - Hits are gathered first and turned into references afterwards; no script
//   code runs in between.
// - Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/builtin.h"

struct RValue;
class CInstance;
class CDS_List;

// Appends the hits of `results` (instance pointers or tilemap references) to
// `list` as references, in the order found or (ordered) by squared distance
// from (x, y); the number appended.
int32_t Command_AddResultsToList(CDS_List* results, CDS_List* list, float x, float y, bool ordered);
// The gap between two boxes (0 when they overlap or touch).
float Command_BoxDistance(const CInstance* a, const CInstance* b);
bool Geometry_PointInTriangle(double px, double py, double ax, double ay, double bx, double by, double cx, double cy);
// The least and greatest projection of `count` points onto the axis.
void Geometry_ProjectPolygon(float axisX, float axisY, const float* xs, const float* ys, int32_t count, float* minOut,
                             float* maxOut);

// The family's collision, place, position and geometry rows (registered in
// the family's order by InstanceBuiltins_Register).
std::span<const BuiltinEntry> CollisionBuiltins_Rows();
