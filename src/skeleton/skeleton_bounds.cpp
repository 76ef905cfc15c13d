/*
 * Gathers the bounding box attachments a skeleton currently shows as world-space polygons, and
 * answers point and segment hits against them. spSkeletonBounds_update takes the snapshot and
 * needs the skeleton's world transforms computed first; the queries read only that snapshot, so
 * they lag behind the pose until the next update. boundingBoxes[i] and polygons[i] belong together
 * for i below count, while polygons from count up to capacity stay allocated for reuse. The aabb
 * calls are cheap tests to run before the exact polygon ones.
 */
#include "skeleton/skeleton_bounds.h"

#include <cfloat>

#include "skeleton/kit_internal.h"

// Capacity counts floats, two per corner. Zero or less gives a polygon without a vertex array.
spPolygon* spPolygon_create(int capacity)
{
    spPolygon* self = SP_NEW(spPolygon);
    if (!self) return nullptr;
    if (capacity > 0 && !(self->vertices = SP_NEW_ARRAY(float, capacity))) {
        SP_FREE(self);
        return nullptr;
    }
    self->capacity = capacity > 0 ? capacity : 0;
    return self;
}

void spPolygon_dispose(spPolygon* self)
{
    if (!self) return;
    SP_FREE(self->vertices);
    SP_FREE(self);
}

int spPolygon_containsPoint(spPolygon* self, float x, float y)
{
    const float* v = self->vertices;
    // An odd trailing float is dropped so that x and y stay paired.
    const int count = self->count & ~1;
    int inside = 0;
    for (int i = 0, previous = count - 2; i < count; previous = i, i += 2) {
        // One end counts as strictly below y and the other as at or above, so a corner exactly at
        // y isn't counted twice and a horizontal edge never reaches the division. For the square
        // (0,0) to (10,10) and the point (5,5), only the edge at x = 0 lies to the left: one
        // toggle, inside.
        const float yi = v[i + 1], yp = v[previous + 1];
        // Even-odd: count the edges a ray to the left crosses.
        if ((yi < y && yp >= y) || (yp < y && yi >= y)) {
            const float xi = v[i], xp = v[previous];
            if (xi + (y - yi) / (yp - yi) * (xp - xi) < x) inside = !inside;
        }
    }
    return inside;
}

// Tests the outline only: a segment wholly inside the polygon returns 0.
int spPolygon_intersectsSegment(spPolygon* self, float x1, float y1, float x2, float y2)
{
    const float* v = self->vertices;
    const int count = self->count & ~1;
    const float width12 = x1 - x2, height12 = y1 - y2;
    const float det1 = x1 * y2 - y1 * x2;
    if (count < 4) return 0;
    // Starting from the last corner makes the first pass test the closing edge.
    float x3 = v[count - 2], y3 = v[count - 1];
    for (int i = 0; i < count; i += 2) {
        const float x4 = v[i], y4 = v[i + 1];
        const float det2 = x3 * y4 - y3 * x4;
        const float width34 = x3 - x4, height34 = y3 - y4;
        const float det3 = width12 * height34 - height12 * width34;
        // Zero means parallel lines, which have no single crossing; an edge collinear with the
        // segment is skipped too.
        if (det3 != 0) {
            // The crossing of the two lines, then whether it lies on both segments.
            const float x = (det1 * width34 - width12 * det2) / det3;
            const float y = (det1 * height34 - height12 * det2) / det3;
            const bool onEdge = ((x >= x3 && x <= x4) || (x >= x4 && x <= x3)) && ((y >= y3 && y <= y4) || (y >= y4 && y <= y3));
            const bool onSegment = ((x >= x1 && x <= x2) || (x >= x2 && x <= x1)) && ((y >= y1 && y <= y2) || (y >= y2 && y <= y1));
            if (onEdge && onSegment) return 1;
        }
        x3 = x4;
        y3 = y4;
    }
    return 0;
}

spSkeletonBounds* spSkeletonBounds_create()
{
    spSkeletonBounds* self = SP_NEW(spSkeletonBounds);
    if (!self) return nullptr;
    // An inverted box: the first vertex replaces all four limits, and until then the aabb tests
    // answer 0.
    self->minX = self->minY = FLT_MAX;
    self->maxX = self->maxY = -FLT_MAX;
    return self;
}

void spSkeletonBounds_dispose(spSkeletonBounds* self)
{
    if (!self) return;
    // Runs to capacity, not count, to free polygons kept from larger updates; entries never filled
    // are null. The attachments themselves aren't freed.
    for (int i = 0; i < self->capacity; ++i) spPolygon_dispose(self->polygons[i]);
    SP_FREE(self->polygons);
    SP_FREE(self->boundingBoxes);
    SP_FREE(self);
}

// Entries follow the draw order. When memory fails it returns early, and count covers just the
// entries completed so far.
void spSkeletonBounds_update(spSkeletonBounds* self, spSkeleton* skeleton, int updateAabb)
{
    spKit_log("spSkeletonBounds_update(%d)", updateAabb);
    self->count = 0;
    self->minX = self->minY = FLT_MAX;
    self->maxX = self->maxY = -FLT_MAX;
    for (int i = 0; i < skeleton->slotsCount; ++i) {
        spSlot* slot = skeleton->drawOrder[i];
        spAttachment* attachment = slot->attachment;
        if (!attachment || attachment->type != SP_ATTACHMENT_BOUNDING_BOX || !slot->bone->active) continue;
        auto* box = reinterpret_cast<spBoundingBoxAttachment*>(attachment);
        if (self->count == self->capacity) {
            const int capacity = self->capacity ? self->capacity * 2 : 4;
            void* polygons = spKit_reallocate(self->polygons, sizeof(spPolygon*) * static_cast<size_t>(capacity), __FILE__, __LINE__);
            if (!polygons) return;
            // Stored at once, since the old block may be gone even if the second reallocation
            // fails. Capacity rises only after both arrays have grown (4, 8, 16...).
            self->polygons = static_cast<spPolygon**>(polygons);
            void* boxes = spKit_reallocate(self->boundingBoxes, sizeof(spBoundingBoxAttachment*) * static_cast<size_t>(capacity), __FILE__, __LINE__);
            if (!boxes) return;
            self->boundingBoxes = static_cast<spBoundingBoxAttachment**>(boxes);
            // Null marks a polygon not created yet, which the lazy creation below and the dispose
            // loop rely on.
            for (int p = self->capacity; p < capacity; ++p) self->polygons[p] = nullptr;
            self->capacity = capacity;
        }
        spPolygon*& polygon = self->polygons[self->count];
        const int need = box->super.worldVerticesLength;
        if (!polygon && !(polygon = spPolygon_create(need > 8 ? need : 8))) return;
        if (polygon->capacity < need) {
            void* grown = spKit_reallocate(polygon->vertices, sizeof(float) * static_cast<size_t>(need), __FILE__, __LINE__);
            if (!grown) return;
            polygon->vertices = static_cast<float*>(grown);
            polygon->capacity = need;
        }
        polygon->count = need;
        spVertexAttachment_computeWorldVertices(&box->super, slot, 0, need, polygon->vertices, 0, 2);
        self->boundingBoxes[self->count++] = box;
        // Without updateAabb the box stays inverted, so aabb tests used as a first filter would
        // reject everything.
        if (!updateAabb) continue;
        for (int v = 0; v + 1 < need; v += 2) {
            const float x = polygon->vertices[v], y = polygon->vertices[v + 1];
            if (x < self->minX) self->minX = x;
            if (y < self->minY) self->minY = y;
            if (x > self->maxX) self->maxX = x;
            if (y > self->maxY) self->maxY = y;
        }
    }
}

int spSkeletonBounds_aabbContainsPoint(spSkeletonBounds* self, float x, float y)
{
    return x >= self->minX && x <= self->maxX && y >= self->minY && y <= self->maxY;
}

int spSkeletonBounds_aabbIntersectsSegment(spSkeletonBounds* self, float x1, float y1, float x2, float y2)
{
    const float minX = self->minX, minY = self->minY, maxX = self->maxX, maxY = self->maxY;
    // Both ends on or beyond the same side means a miss. After this, testing the endless line is
    // enough: a segment stopping short of the box has already been rejected.
    if ((x1 <= minX && x2 <= minX) || (y1 <= minY && y2 <= minY) || (x1 >= maxX && x2 >= maxX) || (y1 >= maxY && y2 >= maxY)) return 0;
    // A vertical segment left here lies strictly between minX and maxX and spans part of the
    // height; returning also avoids dividing by zero below.
    if (x1 == x2) return 1;
    // The segment's line at the box's four sides.
    const float m = (y2 - y1) / (x2 - x1);
    float y = m * (minX - x1) + y1;
    if (y > minY && y < maxY) return 1;
    y = m * (maxX - x1) + y1;
    if (y > minY && y < maxY) return 1;
    if (m == 0) return 0;
    float x = (minY - y1) / m + x1;
    if (x > minX && x < maxX) return 1;
    x = (maxY - y1) / m + x1;
    return x > minX && x < maxX;
}

int spSkeletonBounds_aabbIntersectsSkeleton(spSkeletonBounds* self, spSkeletonBounds* bounds)
{
    // Strict, so boxes that merely share an edge don't intersect, whereas aabbContainsPoint counts
    // the border as inside.
    return self->minX < bounds->maxX && self->maxX > bounds->minX && self->minY < bounds->maxY && self->maxY > bounds->minY;
}

// With overlapping boxes the one earliest in the draw order wins.
spBoundingBoxAttachment* spSkeletonBounds_containsPoint(spSkeletonBounds* self, float x, float y)
{
    for (int i = 0; i < self->count; ++i)
        if (spPolygon_containsPoint(self->polygons[i], x, y)) return self->boundingBoxes[i];
    return nullptr;
}

spBoundingBoxAttachment* spSkeletonBounds_intersectsSegment(spSkeletonBounds* self, float x1, float y1, float x2, float y2)
{
    for (int i = 0; i < self->count; ++i)
        if (spPolygon_intersectsSegment(self->polygons[i], x1, y1, x2, y2)) return self->boundingBoxes[i];
    return nullptr;
}

// Matches by pointer. The polygon remains owned by the bounds, and the next update may overwrite
// it.
spPolygon* spSkeletonBounds_getPolygon(spSkeletonBounds* self, spBoundingBoxAttachment* boundingBox)
{
    for (int i = 0; i < self->count; ++i)
        if (self->boundingBoxes[i] == boundingBox) return self->polygons[i];
    return nullptr;
}
