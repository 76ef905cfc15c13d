// Bounding boxes and the precise collision tests of instances (the CInstance
// members are declared in instance.h): box rejection first, then the
// separating-axis test of oriented boxes where the mask kind asks for it, then
// the sprite's mask test when precision is asked for. An instance whose mask
// (or sprite) has skeleton collision (kind 3) takes its box from its
// skeleton's bounding polygons and ends its precise tests in them; the
// skeleton is the drawing area's, reached through `SkeletonCollider`.
//
// Invariants:
// - A box is valid while instance flag 0x8 is clear; a box that came out NaN
//   or infinite is stored empty (left/top +inf, right/bottom -inf), so no test
//   meets it and nothing converts it to an integer.
// - Every rejection is written so that a NaN argument rejects.
// - Main thread only.
#pragma once

#include <cstdint>

// Collision compatibility mode (game-option flag bit 27): whole-pixel boxes
// with inclusive right and bottom edges, a tolerance of 1 in box comparisons.
extern bool g_CollisionCompatMode;

// Four corners of a placed mask rectangle, in the order left-top, right-top,
// right-bottom, left-bottom of the unrotated rectangle.
struct OrientedBox {
    float x[4], y[4];

    // Intervals that touch at a point overlap.
    bool Overlaps(const OrientedBox& other) const;
    bool OverlapsEllipse(float cx, float cy, float rx, float ry) const;
    bool OverlapsLine(float x1, float y1, float x2, float y2) const;
    bool ContainsPoint(float px, float py) const;
};

// Whether the box is the empty box of a bad computation.
bool CollisionShape_BoxIsEmpty(float left, float top, float right, float bottom);
