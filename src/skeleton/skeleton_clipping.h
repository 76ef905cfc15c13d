// Clipping of attachment triangles by a clipping attachment's polygon, from
// the slot that shows it to its end slot.
//
// At clipStart the polygon (world space, turned counter-clockwise) is cut
// into convex parts: a convex polygon is its own part; a concave one is cut
// into triangles by ear clipping, and neighbouring triangles are merged while
// the merged part stays convex. Each triangle drawn is then clipped against
// every part (Sutherland-Hodgman) and the pieces fanned back into triangles,
// so a concave polygon clips exactly: the parts cover it without overlap.
// Texture coordinates follow the source triangle's barycentric weights.
//
// Invariants:
// - clipAttachment is non-null exactly while clipping: between a clipStart that
//   took a polygon and the clipEnd of its end slot.
// - The clipping polygon is in world space, counter-clockwise, of at most
//   kClippingMaxVertices vertices; its convex parts cover it without overlap.
#pragma once

#include "skeleton/attachments.h"
#include "skeleton/kit.h"
#include "skeleton/skeleton.h"

// Clipping polygons of more vertices are refused by the reader (their
// decomposition at every draw would cost too much).
constexpr int kClippingMaxVertices = 256;

struct spSkeletonClipping {
    spFloatArray* clippingPolygon;   // world x, y pairs, counter-clockwise
    spFloatArray* clipOutput;        // scratch
    spFloatArray* clippedVertices;   // x, y pairs after clipTriangles
    spFloatArray* clippedUVs;        // u, v pairs after clipTriangles
    spUnsignedShortArray* clippedTriangles;
    spFloatArray* scratch;
    spClippingAttachment* clipAttachment; // null when not clipping
    spFloatArray* convexParts;            // the parts' x, y pairs, one after another
    spUnsignedShortArray* convexSizes;    // floats of each part
    spUnsignedShortArray* ring;           // decomposition scratch: neighbours, triangles, parts
    spUnsignedShortArray* triangles;
    spUnsignedShortArray* parts;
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
