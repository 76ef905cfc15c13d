// Clipping of attachment triangles by a clipping attachment's polygon, from
// the slot that shows it to its end slot. The polygon is taken as convex (a
// concave one is clipped by each edge's half-plane in turn, which is exact
// only for convex polygons); each triangle is clipped against it
// (Sutherland-Hodgman) and the result fanned back into triangles.
#pragma once

#include "skeleton/attachments.h"
#include "skeleton/kit.h"
#include "skeleton/skeleton.h"

struct spSkeletonClipping {
    spFloatArray* clippingPolygon;   // world x, y pairs, counter-clockwise
    spFloatArray* clipOutput;        // scratch
    spFloatArray* clippedVertices;   // x, y pairs after clipTriangles
    spFloatArray* clippedUVs;        // u, v pairs after clipTriangles
    spUnsignedShortArray* clippedTriangles;
    spFloatArray* scratch;
    spClippingAttachment* clipAttachment; // null when not clipping
};
spSkeletonClipping* spSkeletonClipping_create();
void spSkeletonClipping_dispose(spSkeletonClipping* self);
// Starts clipping by clip (shown by slot); the polygon's vertex count, 0 when
// already clipping or the polygon has fewer than 3 vertices. Logged.
int spSkeletonClipping_clipStart(spSkeletonClipping* self, spSlot* slot, spClippingAttachment* clip);
// Ends clipping when slot is the clip's end slot. Logged.
void spSkeletonClipping_clipEnd(spSkeletonClipping* self, spSlot* slot);
// Ends any clipping. Logged.
void spSkeletonClipping_clipEnd2(spSkeletonClipping* self);
int spSkeletonClipping_isClipping(spSkeletonClipping* self);
// Clips triangles (indices into vertices and uvs, stride floats per vertex)
// into clippedVertices, clippedUVs (pairs) and clippedTriangles. Logged.
void spSkeletonClipping_clipTriangles(spSkeletonClipping* self, float* vertices, int verticesLength, unsigned short* triangles, int trianglesLength, float* uvs, int stride);
