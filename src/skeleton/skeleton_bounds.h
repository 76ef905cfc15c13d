// Bounding-box polygons of a posed skeleton and the tests on them: even-odd
// point containment and segment crossing, and the box around them.
//
// Invariants:
// - count <= capacity for the polygon list and for each polygon's floats; an
//   empty box has its minimum above its maximum.
#pragma once

#include "skeleton/attachments.h"
#include "skeleton/skeleton.h"

struct spPolygon {
    float* vertices; // x, y pairs in world space
    int count;       // floats used (twice the vertex count)
    int capacity;
};
spPolygon* spPolygon_create(int capacity);
void spPolygon_dispose(spPolygon* self);
// Even-odd rule.
int spPolygon_containsPoint(spPolygon* self, float x, float y);
// 1 when the segment crosses an edge (closing edge included).
int spPolygon_intersectsSegment(spPolygon* self, float x1, float y1, float x2, float y2);

struct spSkeletonBounds {
    int count; // polygons
    spBoundingBoxAttachment** boundingBoxes;
    spPolygon** polygons;
    int capacity;
    float minX, minY, maxX, maxY; // empty: min above max
};
spSkeletonBounds* spSkeletonBounds_create();
void spSkeletonBounds_dispose(spSkeletonBounds* self);
// One polygon per bounding-box attachment shown by a slot (draw order),
// in world space; with updateAabb the box around them. Logged.
void spSkeletonBounds_update(spSkeletonBounds* self, spSkeleton* skeleton, int updateAabb);
int spSkeletonBounds_aabbContainsPoint(spSkeletonBounds* self, float x, float y);
int spSkeletonBounds_aabbIntersectsSegment(spSkeletonBounds* self, float x1, float y1, float x2, float y2);
int spSkeletonBounds_aabbIntersectsSkeleton(spSkeletonBounds* self, spSkeletonBounds* bounds);
// The first bounding box whose polygon contains the point, else null.
spBoundingBoxAttachment* spSkeletonBounds_containsPoint(spSkeletonBounds* self, float x, float y);
// The first bounding box whose polygon the segment crosses, else null.
spBoundingBoxAttachment* spSkeletonBounds_intersectsSegment(spSkeletonBounds* self, float x1, float y1, float x2, float y2);
spPolygon* spSkeletonBounds_getPolygon(spSkeletonBounds* self, spBoundingBoxAttachment* boundingBox);
