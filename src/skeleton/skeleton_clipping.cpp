/*
 * Cuts textured triangles down to a clipping polygon and hands back vertices, texture coordinates
 * and indices. spSkeletonClipping_clipStart puts the outline in one winding and has Decompose
 * split it into convex parts; spSkeletonClipping_clipTriangles then runs each triangle through
 * ClipTriangle once per part. Work and result arrays live in the spSkeletonClipping and are reused
 * from call to call, so results must be read before the next clipTriangles or the end of clipping,
 * both of which empty them. A set clipAttachment is the sole sign that the convex parts may be
 * used.
 */
#include "skeleton/skeleton_clipping.h"

#include <cstring>

#include "skeleton/kit_internal.h"

namespace {

// Twice the signed area of a, b, p: positive with p left of the line from a to b, zero on it. For
// a (0,0), b (4,0), p (1,3) it is 4 * 3 - 0 * 1 = 12, so p is to the left. Each inside, turn and
// ear test here rests on this sign.
float ClipCross(float ax, float ay, float bx, float by, float px, float py)
{
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// The turn at b of the path a, b, c (positive: left, counter-clockwise).
float TurnAt(const float* v, int a, int b, int c)
{
    return ClipCross(v[a * 2], v[a * 2 + 1], v[b * 2], v[b * 2 + 1], v[c * 2], v[c * 2 + 1]);
}

// The triangle in input (3 pairs) clipped by one convex part (`edges`
// corners, counter-clockwise) into output; the number of pairs left.
int ClipTriangle(const float* clip, int edges, spFloatArray* input, spFloatArray* output)
{
    // The piece left by one edge is the input of the next. Fewer than three pairs means nothing is
    // left, so the remaining edges are skipped. The source triangle may wind either way, since
    // only the clip edges decide what is inside.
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
            // Zero counts as inside, so a corner exactly on the clip edge is kept.
            if (sideP >= 0) {
                output->items[output->size++] = px;
                output->items[output->size++] = py;
            }
            if ((sideP >= 0) != (sideQ >= 0)) {
                // The sides differ here, so the divisor can't be zero. With sideP = 2 and sideQ =
                // -6, t = 2 / 8 = 0.25: the crossing lies a quarter of the way from p to q.
                const float t = sideP / (sideP - sideQ);
                if (!spFloatArray_ensure(output, output->size + 2)) return 0;
                output->items[output->size++] = px + (qx - px) * t;
                output->items[output->size++] = py + (qy - py) * t;
            }
        }
        // Swaps the array structs themselves, buffer pointers included, so no floats are copied.
        // After an odd number of edges the two callers' arrays have traded buffers; each buffer
        // still has exactly one owner.
        spFloatArray swap = *input;
        *input = *output;
        *output = swap;
    }
    // 0 also stands for a failed allocation above, so the caller treats both as an empty piece.
    return input->size >= 6 ? input->size / 2 : 0;
}

bool IsConvex(const float* v, int n)
{
    // Needs counter-clockwise corners. A turn of zero passes, so extra points along a straight
    // edge don't force a decomposition.
    for (int i = 0; i < n; ++i)
        if (TurnAt(v, (i + n - 1) % n, i, (i + 1) % n) < 0) return false;
    return true;
}

// Whether the corner b of a, b, c is an ear: it turns left and no other
// corner still in the ring lies in the triangle.
bool IsEar(const float* v, const unsigned short* next, int a, int b, int c)
{
    if (TurnAt(v, a, b, c) <= 0) return false;
    // Starts after c and stops at a, so the triangle's own corners aren't tested against it.
    // Corners already cut are no longer linked through next and can't block an ear. A point on the
    // triangle's border counts as inside and refuses the ear.
    for (int r = next[c]; r != a; r = next[r]) {
        const float px = v[r * 2], py = v[r * 2 + 1];
        if (ClipCross(v[a * 2], v[a * 2 + 1], v[b * 2], v[b * 2 + 1], px, py) >= 0 && ClipCross(v[b * 2], v[b * 2 + 1], v[c * 2], v[c * 2 + 1], px, py) >= 0 &&
            ClipCross(v[c * 2], v[c * 2 + 1], v[a * 2], v[a * 2 + 1], px, py) >= 0)
            return false;
    }
    return true;
}

// Ear clipping of the counter-clockwise polygon into triangles (corner
// indices). A ring without ears (a self-crossing outline) still loses a
// corner per round, so it always ends.
bool Triangulate(spSkeletonClipping* self, const float* v, int n)
{
    spUnsignedShortArray* ring = self->ring;
    spUnsignedShortArray* triangles = self->triangles;
    // All space is reserved before next and previous are taken, because growing ring later could
    // move its buffer under them. The corners give n - 2 triangles: 5 corners make 3 triangles, 9
    // indices.
    if (!spUnsignedShortArray_ensure(ring, n * 2) || !spUnsignedShortArray_ensure(triangles, (n - 2) * 3)) return false;
    // One array holds a doubly linked ring: the first n values are the following corners, the
    // second n the preceding ones.
    unsigned short* next = ring->items;
    unsigned short* previous = ring->items + n;
    for (int i = 0; i < n; ++i) {
        next[i] = static_cast<unsigned short>((i + 1) % n);
        previous[i] = static_cast<unsigned short>((i + n - 1) % n);
    }
    triangles->size = 0;
    // Writes the triangle and links a straight to c, which takes b out of the ring.
    auto emit = [&](int a, int b, int c) {
        triangles->items[triangles->size++] = static_cast<unsigned short>(a);
        triangles->items[triangles->size++] = static_cast<unsigned short>(b);
        triangles->items[triangles->size++] = static_cast<unsigned short>(c);
        next[a] = static_cast<unsigned short>(c);
        previous[c] = static_cast<unsigned short>(a);
    };
    int corner = 0, left = n, tried = 0;
    while (left > 3) {
        const int a = previous[corner], c = next[corner];
        // tried counts the corners refused since the last cut. Once it reaches left, the whole
        // ring has been refused and the current corner is cut regardless, which is what bounds the
        // loop.
        if (IsEar(v, next, a, corner, c) || tried >= left) {
            emit(a, corner, c);
            --left;
            tried = 0;
            // Steps back to a because the cut changed its neighbour, so it may have become an ear.
            corner = a;
        } else {
            ++tried;
            corner = c;
        }
    }
    // The last three corners form the final triangle without an ear test.
    emit(previous[corner], corner, next[corner]);
    return true;
}

// Merges the triangles, in order, into the part before them while it stays
// convex: parts holds each part's corners, convexSizes their counts.
bool MergeTriangles(spSkeletonClipping* self, const float* v)
{
    spUnsignedShortArray* triangles = self->triangles;
    spUnsignedShortArray* parts = self->parts;
    spUnsignedShortArray* sizes = self->convexSizes;
    // Triangle space is enough for the parts: a new part takes three corners and a merge just one.
    // Nothing grows later, so the part pointer below stays valid.
    if (!spUnsignedShortArray_ensure(parts, triangles->size) || !spUnsignedShortArray_ensure(sizes, triangles->size / 3)) return false;
    parts->size = sizes->size = 0;
    int start = 0; // the last part's first corner in parts
    for (int t = 0; t + 2 < triangles->size; t += 3) {
        const unsigned short* corners = triangles->items + t;
        bool merged = false;
        // Just the last part can grow, as its corners end the array and an insertion shifts no
        // other part. For the first triangle size is 0, so the search is skipped and a part is
        // opened.
        const int size = sizes->size ? sizes->items[sizes->size - 1] : 0;
        unsigned short* part = parts->items + start;
        for (int j = 0; j < size && !merged; ++j) {
            // The part's edge u -> v is the triangle's v -> u: w joins between them.
            const int u = part[j], w0 = part[(j + 1) % size];
            for (int k = 0; k < 3; ++k) {
                if (corners[k] != w0 || corners[(k + 1) % 3] != u) continue;
                const int w = corners[(k + 2) % 3];
                const int before = part[(j + size - 1) % size], after = part[(j + 2) % size];
                // Inserting w changes the turns at u and w0, so both are checked again. If either
                // would bend right, this edge is given up and the part's next edge is tried.
                if (TurnAt(v, before, u, w) < 0 || TurnAt(v, w, w0, after) < 0) break;
                // Opens a gap after u. When u is the part's last corner nothing moves and w is
                // appended.
                std::memmove(part + j + 2, part + j + 1, sizeof(unsigned short) * static_cast<size_t>(size - j - 1));
                part[j + 1] = static_cast<unsigned short>(w);
                ++parts->size;
                ++sizes->items[sizes->size - 1];
                merged = true;
                break;
            }
        }
        if (merged) continue;
        start = parts->size;
        for (int k = 0; k < 3; ++k) parts->items[parts->size++] = corners[k];
        sizes->items[sizes->size++] = 3;
    }
    return true;
}

// The convex parts of the clipping polygon into convexParts.
bool Decompose(spSkeletonClipping* self)
{
    const float* v = self->clippingPolygon->items;
    const int n = self->clippingPolygon->size / 2;
    spFloatArray* out = self->convexParts;
    spUnsignedShortArray* sizes = self->convexSizes;
    out->size = sizes->size = 0;
    // A convex outline is copied whole as the single part, which avoids the triangulation.
    if (IsConvex(v, n)) {
        if (!spFloatArray_ensure(out, n * 2) || !spUnsignedShortArray_ensure(sizes, 1)) return false;
        std::memcpy(out->items, v, sizeof(float) * static_cast<size_t>(n * 2));
        out->size = n * 2;
        sizes->items[sizes->size++] = static_cast<unsigned short>(n);
        return true;
    }
    // MergeTriangles has already filled convexSizes; what remains is to turn its corner indices
    // into coordinates, in the same order.
    if (!Triangulate(self, v, n) || !MergeTriangles(self, v) || !spFloatArray_ensure(out, self->parts->size * 2)) return false;
    for (int i = 0; i < self->parts->size; ++i) {
        out->items[out->size++] = v[self->parts->items[i] * 2];
        out->items[out->size++] = v[self->parts->items[i] * 2 + 1];
    }
    return true;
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
    self->convexParts = spFloatArray_create(32);
    self->convexSizes = spUnsignedShortArray_create(8);
    self->ring = spUnsignedShortArray_create(32);
    self->triangles = spUnsignedShortArray_create(32);
    self->parts = spUnsignedShortArray_create(32);
    // One check covers all the allocations. The dispose call may then pass null for some arrays,
    // so the array dispose functions have to accept it.
    if (!self->clippingPolygon || !self->clipOutput || !self->clippedVertices || !self->clippedUVs || !self->clippedTriangles || !self->scratch || !self->convexParts || !self->convexSizes ||
        !self->ring || !self->triangles || !self->parts) {
        spSkeletonClipping_dispose(self);
        return nullptr;
    }
    return self;
}

void spSkeletonClipping_dispose(spSkeletonClipping* self)
{
    // The attachment in clipAttachment is borrowed and isn't released here.
    if (!self) return;
    spFloatArray_dispose(self->clippingPolygon);
    spFloatArray_dispose(self->clipOutput);
    spFloatArray_dispose(self->clippedVertices);
    spFloatArray_dispose(self->clippedUVs);
    spUnsignedShortArray_dispose(self->clippedTriangles);
    spFloatArray_dispose(self->scratch);
    spFloatArray_dispose(self->convexParts);
    spUnsignedShortArray_dispose(self->convexSizes);
    spUnsignedShortArray_dispose(self->ring);
    spUnsignedShortArray_dispose(self->triangles);
    spUnsignedShortArray_dispose(self->parts);
    SP_FREE(self);
}

int spSkeletonClipping_clipStart(spSkeletonClipping* self, spSlot* slot, spClippingAttachment* clip)
{
    spKit_log("spSkeletonClipping_clipStart(%s)", slot->data->name);
    // Clips don't nest: while one is active, a second is refused and the first stays in force.
    // slot must be non-null even when clip is null, since the log line reads its name.
    if (self->clipAttachment || !clip) return 0;
    // Drops an odd trailing float so that only whole pairs remain: 9 becomes 8, four vertices.
    const int length = clip->super.worldVerticesLength & ~1;
    if (length < 6 || length > kClippingMaxVertices * 2 || !spFloatArray_ensure(self->clippingPolygon, length)) return 0;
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
        // Swaps whole x, y pairs from both ends, so each x keeps its y.
        for (int i = 0, j = length - 2; i < j; i += 2, j -= 2) {
            const float x = polygon[i], y = polygon[i + 1];
            polygon[i] = polygon[j];
            polygon[i + 1] = polygon[j + 1];
            polygon[j] = x;
            polygon[j + 1] = y;
        }
    }
    if (!Decompose(self)) {
        self->clippingPolygon->size = 0;
        return 0;
    }
    // Set last, after every step that can fail. After a failure it is still null and
    // spSkeletonClipping_clipTriangles yields nothing.
    self->clipAttachment = clip;
    return length / 2;
}

void spSkeletonClipping_clipEnd(spSkeletonClipping* self, spSlot* slot)
{
    spKit_log("spSkeletonClipping_clipEnd(%s)", slot->data->name);
    // Other slots pass through without effect, so this can be called for each slot drawn. If
    // endSlot is null no slot matches, and it takes spSkeletonClipping_clipEnd2 to end the clip.
    if (self->clipAttachment && self->clipAttachment->endSlot == slot->data) spSkeletonClipping_clipEnd2(self);
}

void spSkeletonClipping_clipEnd2(spSkeletonClipping* self)
{
    if (spKit_logging() && self->clipAttachment) spKit_log("spSkeletonClipping_clipEnd2()");
    self->clipAttachment = nullptr;
    // Sizes drop to zero but the buffers stay allocated for the next clip.
    self->clippingPolygon->size = 0;
    self->convexParts->size = 0;
    self->convexSizes->size = 0;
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
    // Emptied before the early return, so a call while not clipping leaves no pieces of an earlier
    // one.
    outVertices->size = outUVs->size = outTriangles->size = 0;
    if (!self->clipAttachment || stride < 2) return;
    for (int t = 0; t + 2 < trianglesLength; t += 3) {
        // The same offsets index vertices and uvs, so both need the same stride and uvs must reach
        // as far as vertices.
        const int a = triangles[t] * stride, b = triangles[t + 1] * stride, c = triangles[t + 2] * stride;
        // A triangle that points past the vertices is skipped and the rest go on.
        if (a + 1 >= verticesLength || b + 1 >= verticesLength || c + 1 >= verticesLength) continue;
        const float x1 = vertices[a], y1 = vertices[a + 1], x2 = vertices[b], y2 = vertices[b + 1], x3 = vertices[c], y3 = vertices[c + 1];
        // Texture coordinates by the barycentric weights of the source triangle.
        const float determinant = (y2 - y3) * (x1 - x3) + (x3 - x2) * (y1 - y3);
        const float u1 = uvs[a], v1 = uvs[a + 1], u2 = uvs[b], v2 = uvs[b + 1], u3 = uvs[c], v3 = uvs[c + 1];
        const float* part = self->convexParts->items;
        // The step moves part past the current part's corners, two floats each, before p is
        // raised; the reverse order would read the next part's size.
        for (int p = 0; p < self->convexSizes->size; part += self->convexSizes->items[p] * 2, ++p) {
            spFloatArray* input = self->scratch;
            if (!spFloatArray_ensure(input, 6)) return;
            const float corners[6] = {x1, y1, x2, y2, x3, y3};
            // Refilled for every part, because ClipTriangle overwrites it.
            for (int i = 0; i < 6; ++i) input->items[i] = corners[i];
            input->size = 6;
            const int count = ClipTriangle(part, self->convexSizes->items[p], input, self->clipOutput);
            // ClipTriangle swaps its arrays: the result is in input, whichever it is now.
            if (count == 0) continue;
            const int base = outVertices->size / 2;
            // Indices are 16 bits wide. On reaching the limit the call stops, and the pieces
            // already written stay complete.
            if (base + count > 65535) return;
            // All three arrays are grown before any is written, so a failure can't leave vertices
            // without their coordinates or indices.
            if (!spFloatArray_ensure(outVertices, outVertices->size + count * 2) || !spFloatArray_ensure(outUVs, outUVs->size + count * 2) || !spUnsignedShortArray_ensure(outTriangles, outTriangles->size + (count - 2) * 3)) return;
            for (int i = 0; i < count; ++i) {
                const float x = input->items[i * 2], y = input->items[i * 2 + 1];
                // A source triangle of zero area has no usable weights, so its pieces take the
                // first corner's texture coordinates.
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
            // A fan from the piece's first vertex, valid because the piece is convex. With base 10
            // and count 5: 10 11 12, 10 12 13, 10 13 14.
            for (int i = 1; i + 1 < count; ++i) {
                outTriangles->items[outTriangles->size++] = static_cast<unsigned short>(base);
                outTriangles->items[outTriangles->size++] = static_cast<unsigned short>(base + i);
                outTriangles->items[outTriangles->size++] = static_cast<unsigned short>(base + i + 1);
            }
        }
    }
}
