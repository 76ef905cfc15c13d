#include "skeleton/skeleton_clipping.h"

#include "skeleton/kit_internal.h"

namespace {

float ClipCross(float ax, float ay, float bx, float by, float px, float py)
{
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// The triangle in input (3 pairs) clipped by the polygon (positive area) into
// output; the number of pairs left.
int ClipTriangle(const spFloatArray* polygon, spFloatArray* input, spFloatArray* output)
{
    const int edges = polygon->size / 2;
    const float* clip = polygon->items;
    for (int e = 0; e < edges && input->size >= 6; ++e) {
        const float ax = clip[e * 2], ay = clip[e * 2 + 1];
        const float bx = clip[(e + 1) % edges * 2], by = clip[(e + 1) % edges * 2 + 1];
        output->size = 0;
        // Each edge adds at most one vertex to a convex input.
        if (!spFloatArray_ensure(output, input->size + 2)) return 0;
        const int count = input->size / 2;
        for (int i = 0; i < count; ++i) {
            const float px = input->items[i * 2], py = input->items[i * 2 + 1];
            const int j = (i + 1) % count;
            const float qx = input->items[j * 2], qy = input->items[j * 2 + 1];
            const float sideP = ClipCross(ax, ay, bx, by, px, py);
            const float sideQ = ClipCross(ax, ay, bx, by, qx, qy);
            if (sideP >= 0) {
                output->items[output->size++] = px;
                output->items[output->size++] = py;
            }
            if ((sideP >= 0) != (sideQ >= 0)) {
                const float t = sideP / (sideP - sideQ);
                if (!spFloatArray_ensure(output, output->size + 2)) return 0;
                output->items[output->size++] = px + (qx - px) * t;
                output->items[output->size++] = py + (qy - py) * t;
            }
        }
        spFloatArray swap = *input;
        *input = *output;
        *output = swap;
    }
    return input->size >= 6 ? input->size / 2 : 0;
}

} // namespace

spSkeletonClipping* spSkeletonClipping_create()
{
    spSkeletonClipping* self = SP_NEW(spSkeletonClipping);
    if (!self) return nullptr;
    self->clippingPolygon = spFloatArray_create(16);
    self->clipOutput = spFloatArray_create(32);
    self->clippedVertices = spFloatArray_create(64);
    self->clippedUVs = spFloatArray_create(64);
    self->clippedTriangles = spUnsignedShortArray_create(64);
    self->scratch = spFloatArray_create(32);
    if (!self->clippingPolygon || !self->clipOutput || !self->clippedVertices || !self->clippedUVs || !self->clippedTriangles || !self->scratch) {
        spSkeletonClipping_dispose(self);
        return nullptr;
    }
    return self;
}

void spSkeletonClipping_dispose(spSkeletonClipping* self)
{
    if (!self) return;
    spFloatArray_dispose(self->clippingPolygon);
    spFloatArray_dispose(self->clipOutput);
    spFloatArray_dispose(self->clippedVertices);
    spFloatArray_dispose(self->clippedUVs);
    spUnsignedShortArray_dispose(self->clippedTriangles);
    spFloatArray_dispose(self->scratch);
    SP_FREE(self);
}

int spSkeletonClipping_clipStart(spSkeletonClipping* self, spSlot* slot, spClippingAttachment* clip)
{
    spKit_log("spSkeletonClipping_clipStart(%s)", slot->data->name);
    if (self->clipAttachment || !clip) return 0;
    const int length = clip->super.worldVerticesLength & ~1;
    if (length < 6 || !spFloatArray_ensure(self->clippingPolygon, length)) return 0;
    float* polygon = self->clippingPolygon->items;
    spVertexAttachment_computeWorldVertices(&clip->super, slot, 0, length, polygon, 0, 2);
    self->clippingPolygon->size = length;
    // Inside is to the left of every edge: turn a clockwise outline round.
    float area = 0;
    for (int i = 0; i < length; i += 2) {
        const int j = (i + 2) % length;
        area += polygon[i] * polygon[j + 1] - polygon[j] * polygon[i + 1];
    }
    if (area < 0) {
        for (int i = 0, j = length - 2; i < j; i += 2, j -= 2) {
            const float x = polygon[i], y = polygon[i + 1];
            polygon[i] = polygon[j];
            polygon[i + 1] = polygon[j + 1];
            polygon[j] = x;
            polygon[j + 1] = y;
        }
    }
    self->clipAttachment = clip;
    return length / 2;
}

void spSkeletonClipping_clipEnd(spSkeletonClipping* self, spSlot* slot)
{
    spKit_log("spSkeletonClipping_clipEnd(%s)", slot->data->name);
    if (self->clipAttachment && self->clipAttachment->endSlot == slot->data) spSkeletonClipping_clipEnd2(self);
}

void spSkeletonClipping_clipEnd2(spSkeletonClipping* self)
{
    if (spKit_logging() && self->clipAttachment) spKit_log("spSkeletonClipping_clipEnd2()");
    self->clipAttachment = nullptr;
    self->clippingPolygon->size = 0;
    self->clippedVertices->size = 0;
    self->clippedUVs->size = 0;
    self->clippedTriangles->size = 0;
}

int spSkeletonClipping_isClipping(spSkeletonClipping* self)
{
    return self->clipAttachment != nullptr;
}

void spSkeletonClipping_clipTriangles(spSkeletonClipping* self, float* vertices, int verticesLength, unsigned short* triangles, int trianglesLength, float* uvs, int stride)
{
    spKit_log("spSkeletonClipping_clipTriangles(%d)", trianglesLength);
    spFloatArray* outVertices = self->clippedVertices;
    spFloatArray* outUVs = self->clippedUVs;
    spUnsignedShortArray* outTriangles = self->clippedTriangles;
    outVertices->size = outUVs->size = outTriangles->size = 0;
    if (!self->clipAttachment || stride < 2) return;
    for (int t = 0; t + 2 < trianglesLength; t += 3) {
        const int a = triangles[t] * stride, b = triangles[t + 1] * stride, c = triangles[t + 2] * stride;
        if (a + 1 >= verticesLength || b + 1 >= verticesLength || c + 1 >= verticesLength) continue;
        const float x1 = vertices[a], y1 = vertices[a + 1], x2 = vertices[b], y2 = vertices[b + 1], x3 = vertices[c], y3 = vertices[c + 1];
        spFloatArray* input = self->scratch;
        if (!spFloatArray_ensure(input, 6)) return;
        const float corners[6] = {x1, y1, x2, y2, x3, y3};
        for (int i = 0; i < 6; ++i) input->items[i] = corners[i];
        input->size = 6;
        const int count = ClipTriangle(self->clippingPolygon, input, self->clipOutput);
        // ClipTriangle swaps its arrays: the result is in input, whichever it is now.
        if (count == 0) continue;
        const int base = outVertices->size / 2;
        if (base + count > 65535) return;
        if (!spFloatArray_ensure(outVertices, outVertices->size + count * 2) || !spFloatArray_ensure(outUVs, outUVs->size + count * 2) || !spUnsignedShortArray_ensure(outTriangles, outTriangles->size + (count - 2) * 3)) return;
        // Texture coordinates by the barycentric weights of the source triangle.
        const float determinant = (y2 - y3) * (x1 - x3) + (x3 - x2) * (y1 - y3);
        const float u1 = uvs[a], v1 = uvs[a + 1], u2 = uvs[b], v2 = uvs[b + 1], u3 = uvs[c], v3 = uvs[c + 1];
        for (int i = 0; i < count; ++i) {
            const float x = input->items[i * 2], y = input->items[i * 2 + 1];
            float w1 = 1, w2 = 0;
            if (determinant != 0) {
                w1 = ((y2 - y3) * (x - x3) + (x3 - x2) * (y - y3)) / determinant;
                w2 = ((y3 - y1) * (x - x3) + (x1 - x3) * (y - y3)) / determinant;
            }
            const float w3 = 1 - w1 - w2;
            outVertices->items[outVertices->size++] = x;
            outVertices->items[outVertices->size++] = y;
            outUVs->items[outUVs->size++] = u1 * w1 + u2 * w2 + u3 * w3;
            outUVs->items[outUVs->size++] = v1 * w1 + v2 * w2 + v3 * w3;
        }
        for (int i = 1; i + 1 < count; ++i) {
            outTriangles->items[outTriangles->size++] = static_cast<unsigned short>(base);
            outTriangles->items[outTriangles->size++] = static_cast<unsigned short>(base + i);
            outTriangles->items[outTriangles->size++] = static_cast<unsigned short>(base + i + 1);
        }
    }
}
