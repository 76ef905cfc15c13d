// Primitive set-up and clipping: vertices shaded at record time are
// clipped in homogeneous space, snapped to 1/256 pixel and turned into exact
// integer edge equations plus float planes for depth and varyings; the
// quads of two triangles are set up as one where they can be (a box, or a
// split quad), their planes shared by a run of quads alike. The files after
// this one record particles and small boxes (raster_boxes), record the draw
// state and plan a draw's vertices (raster_draw), and walk the bands
// (raster_walk).
//
// Sections:
// - clipping and projection
// - planes, binning and edges
// - triangles, lines and points
// - quads: keys, plane matching, boxes and split quads (SetupQuad,
//   SetupSpriteQuad)
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "gpu/raster_internal.h"

namespace gpu {
namespace {

// ---- clipping and projection --------------------------------------------------------------------

// Signed distances of a clip-space vertex to the clip planes (inside >= 0).
int PlaneCount(const SetupContext& s) { return s.depthClip ? 6 : 4; }
inline __attribute__((always_inline)) float PlaneDistance(const SetupContext& s, int plane, const float* v)
{
    switch (plane) {
    case 0: return v[0] + s.limits.guardX * v[3];
    case 1: return s.limits.guardX * v[3] - v[0];
    case 2: return v[1] + s.limits.guardY * v[3];
    case 3: return s.limits.guardY * v[3] - v[1];
    case 4: return v[2];
    default: return v[3] - v[2];
    }
}

bool Inside(const SetupContext& s, const float* v)
{
    if (!(v[3] > 0.0f)) return false;
    for (int p = 0; p < PlaneCount(s); ++p)
        if (!(PlaneDistance(s, p, v) >= 0.0f)) return false;
    return true;
}

// out := the point of segment (in, out) on the plane: always interpolated
// from the inside end, so an edge shared by two primitives gets one point.
void Intersect(const float* in, float dIn, const float* out, float dOut, int n, float* result)
{
    const float t = dIn / (dIn - dOut);
    for (int i = 0; i < n; ++i) result[i] = in[i] + t * (out[i] - in[i]);
}

// Whether a clip-space position is usable: script values and files can
// carry infinities and NaN, which every clip-plane test lets through.
bool FinitePosition(const float* v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]);
}

// floor(x) for |x| well inside 2^31, inline: the baseline instruction set has
// no rounding instruction, and the library's floor is a call (six a triangle).
inline int32_t FloorToInt(double x)
{
    const int32_t i = int32_t(x); // towards zero
    return double(i) > x ? i - 1 : i;
}

// False when the projection is not finite (huge finite inputs can still
// overflow on the way): the primitive is dropped.
bool Project(const SetupContext& s, const float* v, ScreenVert* r)
{
    // w = 1 (every 2D draw): 1 / w is 1 and a coordinate times it is itself,
    // bit for bit, so the division and the products are left out.
    const bool unit = v[3] == 1.0f;
    const float q = unit ? 1.0f : 1.0f / v[3];
    const float x = unit ? v[0] : v[0] * q, y = unit ? v[1] : v[1] * q;
    const float xs = (x + 1.0f) * 0.5f * s.vpW + s.vpX;
    const float ys = (1.0f - y) * 0.5f * s.vpH + s.vpY;
    float z = unit ? v[2] : v[2] * q;
    if (!std::isfinite(xs) || !std::isfinite(ys) || !std::isfinite(z) || !std::isfinite(q)) return false;
    if (!s.depthClip) z = std::min(std::max(z, 0.0f), 1.0f);
    r->X = FloorToInt(std::clamp(double(xs), -kProjectLimit, kProjectLimit) * kSubPixel + 0.5);
    r->Y = FloorToInt(std::clamp(double(ys), -kProjectLimit, kProjectLimit) * kSubPixel + 0.5);
    r->z = z * (s.maxDepth - s.minDepth) + s.minDepth;
    r->q = q;
    return true;
}

// Project's depth of four z at w = 1 (not NaN), lane by lane, with the same
// operations.
inline __attribute__((always_inline)) FloatLanes DepthLanes(const SetupContext& s, FloatLanes z)
{
    if (!s.depthClip) {
        const FloatLanes zero = {}, one = zero + 1.0f;
        z = z < 0.0f ? zero : z; // std::max(z, 0.0f)
        z = 1.0f < z ? one : z;  // std::min(that, 1.0f)
    }
    return z * (s.maxDepth - s.minDepth) + s.minDepth;
}

// Four corners at w = 1 (a quad's, which QuadCandidate let through) tested
// and projected side by side, lane i as FinitePosition, Inside and Project
// take corner c[i] alone, with the same operations: false when any of them
// would be false (r is then left undefined).
bool ProjectCorners(const SetupContext& s, const float* const* c, ScreenVert* const* r)
{
    typedef float F4v __attribute__((vector_size(16)));
    typedef int32_t I4v __attribute__((vector_size(16)));
    const F4v x = {c[0][0], c[1][0], c[2][0], c[3][0]}, y = {c[0][1], c[1][1], c[2][1], c[3][1]};
    const F4v z = {c[0][2], c[1][2], c[2][2], c[3][2]}, w = {c[0][3], c[1][3], c[2][3], c[3][3]};
    // Finite: x - x is 0 only for a finite x.
    I4v ok = (x - x == 0.0f) & (y - y == 0.0f) & (z - z == 0.0f) & (w == 1.0f);
    const F4v gx = s.limits.guardX * w, gy = s.limits.guardY * w;
    ok &= (x + gx >= 0.0f) & (gx - x >= 0.0f) & (y + gy >= 0.0f) & (gy - y >= 0.0f);
    if (s.depthClip) ok &= (z >= 0.0f) & (w - z >= 0.0f);
    const F4v xs = (x + 1.0f) * 0.5f * s.vpW + s.vpX;
    const F4v ys = (1.0f - y) * 0.5f * s.vpH + s.vpY;
    ok &= (xs - xs == 0.0f) & (ys - ys == 0.0f);
    if (!(ok[0] & ok[1] & ok[2] & ok[3])) return false;
    const F4v depth = DepthLanes(s, z);
    // The fixed-point conversion one lane at a time, as Project does it (in
    // double lanes the baseline instruction set has no 64-bit comparison).
    auto fixed = [](float v) {
        return FloorToInt(std::clamp(double(v), -kProjectLimit, kProjectLimit) * kSubPixel + 0.5);
    };
    // Each corner stored whole, in one store: the loads of its parts that
    // follow are then served from it (four stores of parts would make a
    // wider load wait for them to land).
    static_assert(sizeof(ScreenVert) == sizeof(I4v));
    const I4v depthBits = (I4v)depth;
    for (int i = 0; i < 4; ++i) {
        const I4v corner = {fixed(xs[i]), fixed(ys[i]), depthBits[i], std::bit_cast<int32_t>(1.0f)};
        std::memcpy(r[i], &corner, sizeof corner);
    }
    return true;
}

// The four corners of a sprite's quad, a, b (beside a), c (above or below a)
// and d (across from a), which SetupSpriteQuad found to hold two x and two y
// values between them: tested and projected as ProjectCorners takes them,
// each x and y once (into p[0], p[1], p[2] and p[5]; false as there).
// Inlined: the call cost a small sprite more than the code it saves.
inline __attribute__((always_inline)) bool ProjectSpriteCorners(const SetupContext& s, const float* a, const float* b, const float* c, const float* d,
                          ScreenVert* p)
{
    typedef float F4v __attribute__((vector_size(16)));
    typedef int32_t I4v __attribute__((vector_size(16)));
    // a's and b's x, a's and c's y; z and w of a, b, c and d.
    const F4v xy = {a[0], b[0], a[1], c[1]};
    const F4v z = {a[2], b[2], c[2], d[2]}, w = {a[3], b[3], c[3], d[3]};
    I4v ok = (xy - xy == 0.0f) & (z - z == 0.0f) & (w == 1.0f);
    // The guard band times w, which is 1 wherever the test passes.
    const F4v guard = {s.limits.guardX, s.limits.guardX, s.limits.guardY, s.limits.guardY};
    ok &= (xy + guard >= 0.0f) & (guard - xy >= 0.0f);
    if (s.depthClip) ok &= (z >= 0.0f) & (w - z >= 0.0f);
    const F4v xs = (xy + 1.0f) * 0.5f * s.vpW + s.vpX, ys = (1.0f - xy) * 0.5f * s.vpH + s.vpY;
    const F4v screen = __builtin_shufflevector(xs, ys, 0, 1, 6, 7);
    ok &= screen - screen == 0.0f;
    if (!(ok[0] & ok[1] & ok[2] & ok[3])) return false;
    // DepthLanes' operations, written out: through the helper the small
    // sprites' set-up took other registers and ran about 1 % slower.
    F4v depth = z;
    if (!s.depthClip) {
        const F4v zero = {}, one = zero + 1.0f;
        depth = depth < 0.0f ? zero : depth;
        depth = 1.0f < depth ? one : depth;
    }
    depth = depth * (s.maxDepth - s.minDepth) + s.minDepth;
    auto fixed = [](float v) {
        return FloorToInt(std::clamp(double(v), -kProjectLimit, kProjectLimit) * kSubPixel + 0.5);
    };
    const int32_t x0 = fixed(screen[0]), x1 = fixed(screen[1]), y0 = fixed(screen[2]), y1 = fixed(screen[3]);
    const I4v depthBits = (I4v)depth;
    const int32_t one = std::bit_cast<int32_t>(1.0f);
    const I4v corners[4] = {{x0, y0, depthBits[0], one},
                            {x1, y0, depthBits[1], one},
                            {x0, y1, depthBits[2], one},
                            {x1, y1, depthBits[3], one}};
    static_assert(sizeof(ScreenVert) == sizeof(I4v));
    std::memcpy(&p[0], &corners[0], sizeof(I4v));
    std::memcpy(&p[1], &corners[1], sizeof(I4v));
    std::memcpy(&p[2], &corners[2], sizeof(I4v));
    std::memcpy(&p[3], &corners[2], sizeof(I4v));
    std::memcpy(&p[4], &corners[1], sizeof(I4v));
    std::memcpy(&p[5], &corners[3], sizeof(I4v));
    return true;
}

// ---- planes, binning and edges ------------------------------------------------------------------

Plane& NewPlanes(PendingWork& w, uint32_t count, uint32_t* first)
{
    *first = uint32_t(w.planes.size());
    w.planes.resize(w.planes.size() + count);
    return w.planes[*first];
}

// A band outgrowing its list: every band's list gets the larger room, so
// that the bands near it (which carry much the same primitives) do not each
// grow on some later frame of their own.
__attribute__((noinline)) void GrowBands(PendingWork& w, size_t full)
{
    for (std::vector<uint32_t>& list : w.bands) list.reserve(2 * full);
}

// A recorded primitive's pixels counted; the bands' lists are filled when the
// run goes band by band (BinPrimitives): a run in recording order reads none.
void Bin(PendingWork& w, const Prim& p)
{
    w.estimatedPixels += uint64_t(p.maxX - p.minX + 1) * uint64_t(p.maxY - p.minY + 1);
}

// Each band's list of the primitives over its rows, in recording order.
void BinPrimitives(PendingWork& w)
{
    for (uint32_t index = 0; index < uint32_t(w.prims.size()); ++index) {
        const Prim& p = w.prims[index];
        for (int b = p.minY / kBandRows; b <= p.maxY / kBandRows; ++b) {
            std::vector<uint32_t>& list = w.bands[size_t(b)];
            if (list.size() == list.capacity()) GrowBands(w, list.size());
            list.push_back(index);
        }
    }
}

void SetupEdge(Edge& e, int64_t xi, int64_t yi, int64_t xj, int64_t yj)
{
    e.a = int32_t(yi - yj);
    e.b = int32_t(xj - xi);
    e.c = xi * yj - xj * yi;
    const bool topLeft = e.a > 0 || (e.a == 0 && e.b > 0);
    if (!topLeft) e.c -= 1;
}

// The depth plane, the plane of 1 / w and the varyings' planes of a
// triangle (vertices p, shaded v), with p[0] as their reference point.
void TrianglePlanes(const ScreenVert* p, const float* const* v, uint32_t varyings, bool perspective, Plane* planes)
{
    const PlaneBasis plane(p);
    plane(planes[0], p[0].z, p[1].z, p[2].z);
    if (perspective) {
        plane(planes[1], p[0].q, p[1].q, p[2].q);
        for (uint32_t k = 0; k < varyings; ++k)
            plane(planes[2 + k], v[0][4 + k] * p[0].q, v[1][4 + k] * p[1].q, v[2][4 + k] * p[2].q);
    } else {
        planes[1] = Plane{p[0].q, 0.0f, 0.0f};
        for (uint32_t k = 0; k < varyings; ++k) plane(planes[2 + k], v[0][4 + k], v[1][4 + k], v[2][4 + k]);
    }
}

// A triangle's planes (TrianglePlanes) appended to the work's; the index of
// the first. Worked out in place before they are copied in: growing the
// list by resize would first fill the new planes with zeros.
uint32_t AddTrianglePlanes(PendingWork& w, const ScreenVert* p, const float* const* v, uint32_t varyings,
                           bool perspective)
{
    Plane planes[2 + kMaxVaryings];
    TrianglePlanes(p, v, varyings, perspective, planes);
    const uint32_t first = uint32_t(w.planes.size());
    w.planes.insert(w.planes.end(), planes, planes + 2 + varyings);
    return first;
}

// ---- triangles, lines and points ----------------------------------------------------------------

void SetupTriangle(SetupContext& s, const float* v0, const float* v1, const float* v2)
{
    ScreenVert p[3];
    if (!Project(s, v0, &p[0]) || !Project(s, v1, &p[1]) || !Project(s, v2, &p[2])) return;
    const int64_t area = int64_t(p[1].X - p[0].X) * (p[2].Y - p[0].Y) - int64_t(p[2].X - p[0].X) * (p[1].Y - p[0].Y);
    if (area == 0) return;
    const bool clockwise = area > 0;
    const bool front = s.frontCCW ? !clockwise : clockwise;
    if (s.cull == D3D11_CULL_BACK && !front) return;
    if (s.cull == D3D11_CULL_FRONT && front) return;

    Prim prim;
    prim.kind = PrimKind::Triangle;
    prim.frontFacing = front;
    prim.draw = s.draw;
    const int32_t minXf = std::min({p[0].X, p[1].X, p[2].X}), maxXf = std::max({p[0].X, p[1].X, p[2].X});
    const int32_t minYf = std::min({p[0].Y, p[1].Y, p[2].Y}), maxYf = std::max({p[0].Y, p[1].Y, p[2].Y});
    prim.minX = std::max(int32_t(FloorDiv(minXf, kSubPixel)), s.limits.minX);
    prim.maxX = std::min(int32_t(FloorDiv(maxXf, kSubPixel)), s.limits.maxX);
    prim.minY = std::max(int32_t(FloorDiv(minYf, kSubPixel)), s.limits.minY);
    prim.maxY = std::min(int32_t(FloorDiv(maxYf, kSubPixel)), s.limits.maxY);
    if (prim.minX > prim.maxX || prim.minY > prim.maxY) return;

    const int order[3] = {0, clockwise ? 1 : 2, clockwise ? 2 : 1};
    PrimShape shape;
    for (int i = 0; i < 3; ++i) {
        const ScreenVert& a = p[order[i]];
        const ScreenVert& b = p[order[(i + 1) % 3]];
        SetupEdge(shape.edge[i], a.X, a.Y, b.X, b.Y);
    }

    const float* v[3] = {v0, v1, v2};
    prim.perspective = !(v0[3] == v1[3] && v0[3] == v2[3]);
    prim.quad = false;
    prim.refX = float(p[0].X) / kSubPixel;
    prim.refY = float(p[0].Y) / kSubPixel;
    prim.planes = AddTrianglePlanes(*s.work, p, v, s.varyings, prim.perspective);
    prim.shape = uint32_t(s.work->shapes.size());
    s.work->shapes.push_back(shape);
    s.work->prims.push_back(prim);
    Bin(*s.work, prim);
    ++s.primitives;
}

void SetupLine(SetupContext& s, const float* a, const float* b)
{
    // Clip the segment (parametric, from the end that stays).
    float t0 = 0.0f, t1 = 1.0f;
    if (!FinitePosition(a) || !FinitePosition(b)) return;
    if (!(a[3] > 0.0f) && !(b[3] > 0.0f)) return;
    for (int pl = 0; pl < PlaneCount(s); ++pl) {
        const float da = PlaneDistance(s, pl, a), db = PlaneDistance(s, pl, b);
        if (da < 0.0f && db < 0.0f) return;
        if (da < 0.0f) t0 = std::max(t0, da / (da - db));
        else if (db < 0.0f) t1 = std::min(t1, da / (da - db));
    }
    if (t0 > t1) return;
    float ca[kVertFloats], cb[kVertFloats];
    const int n = s.vertFloats;
    for (int i = 0; i < n; ++i) {
        ca[i] = t0 > 0.0f ? a[i] + t0 * (b[i] - a[i]) : a[i];
        cb[i] = t1 < 1.0f ? a[i] + t1 * (b[i] - a[i]) : b[i];
    }
    if (!(ca[3] > 0.0f) || !(cb[3] > 0.0f)) return;
    ScreenVert p0, p1;
    if (!Project(s, ca, &p0) || !Project(s, cb, &p1)) return;
    Prim prim;
    prim.kind = PrimKind::Line;
    prim.frontFacing = true;
    prim.quad = false;
    prim.draw = s.draw;
    prim.minX = std::max(int32_t(FloorDiv(std::min(p0.X, p1.X), kSubPixel)) - 1, s.limits.minX);
    prim.maxX = std::min(int32_t(FloorDiv(std::max(p0.X, p1.X), kSubPixel)) + 1, s.limits.maxX);
    prim.minY = std::max(int32_t(FloorDiv(std::min(p0.Y, p1.Y), kSubPixel)) - 1, s.limits.minY);
    prim.maxY = std::min(int32_t(FloorDiv(std::max(p0.Y, p1.Y), kSubPixel)) + 1, s.limits.maxY);
    if (prim.minX > prim.maxX || prim.minY > prim.maxY) return;
    prim.perspective = ca[3] != cb[3];
    prim.refX = prim.refY = 0.0f;
    PrimShape shape;
    shape.x0 = p0.X;
    shape.y0 = p0.Y;
    shape.x1 = p1.X;
    shape.y1 = p1.Y;
    prim.shape = uint32_t(s.work->shapes.size());
    s.work->shapes.push_back(shape);
    uint32_t first;
    NewPlanes(*s.work, 2 + s.varyings, &first);
    Plane* planes = &s.work->planes[first];
    prim.planes = first;
    planes[0] = Plane{p0.z, p1.z, 0.0f};
    planes[1] = Plane{p0.q, p1.q, 0.0f};
    for (uint32_t k = 0; k < s.varyings; ++k) {
        if (prim.perspective) planes[2 + k] = Plane{ca[4 + k] * p0.q, cb[4 + k] * p1.q, 0.0f};
        else planes[2 + k] = Plane{ca[4 + k], cb[4 + k], 0.0f};
    }
    s.work->prims.push_back(prim);
    Bin(*s.work, prim);
    ++s.primitives;
}

void SetupPoint(SetupContext& s, const float* v)
{
    ScreenVert p;
    if (!Inside(s, v) || !Project(s, v, &p)) return;
    // The pixel whose centre lies in [X - 0.5, X + 0.5) x [Y - 0.5, Y + 0.5).
    const int32_t px = int32_t(-FloorDiv(-(int64_t(p.X) - kSubPixel), kSubPixel));
    const int32_t py = int32_t(-FloorDiv(-(int64_t(p.Y) - kSubPixel), kSubPixel));
    if (px < s.limits.minX || px > s.limits.maxX || py < s.limits.minY || py > s.limits.maxY) return;
    Prim prim;
    prim.kind = PrimKind::Point;
    prim.frontFacing = true;
    prim.quad = false;
    prim.shape = kNoShape;
    prim.perspective = false;
    prim.draw = s.draw;
    prim.minX = prim.maxX = px;
    prim.minY = prim.maxY = py;
    prim.refX = prim.refY = 0.0f;
    uint32_t first;
    NewPlanes(*s.work, 2 + s.varyings, &first);
    Plane* planes = &s.work->planes[first];
    prim.planes = first;
    planes[0] = Plane{p.z, 0.0f, 0.0f};
    planes[1] = Plane{p.q, 0.0f, 0.0f};
    for (uint32_t k = 0; k < s.varyings; ++k) planes[2 + k] = Plane{v[4 + k], 0.0f, 0.0f};
    s.work->prims.push_back(prim);
    Bin(*s.work, prim);
    ++s.primitives;
}

// Clips a triangle against the planes and sets up the fan of what is left.
void ClipTriangle(SetupContext& s, const float* v0, const float* v1, const float* v2)
{
    if (s.wireframe) {
        SetupLine(s, v0, v1);
        SetupLine(s, v1, v2);
        SetupLine(s, v2, v0);
        return;
    }
    if (!FinitePosition(v0) || !FinitePosition(v1) || !FinitePosition(v2)) return;
    if (Inside(s, v0) && Inside(s, v1) && Inside(s, v2)) {
        SetupTriangle(s, v0, v1, v2);
        return;
    }
    // Wholly outside one plane: clipping would leave nothing.
    for (int pl = -1; pl < PlaneCount(s); ++pl) {
        auto distance = [&](const float* v) { return pl < 0 ? v[3] - 1e-7f : PlaneDistance(s, pl, v); };
        if (distance(v0) < 0.0f && distance(v1) < 0.0f && distance(v2) < 0.0f) return;
    }
    const int n = s.vertFloats;
    float poly[2][kMaxClipVerts][kVertFloats];
    int count = 3;
    std::memcpy(poly[0][0], v0, sizeof(float) * size_t(n));
    std::memcpy(poly[0][1], v1, sizeof(float) * size_t(n));
    std::memcpy(poly[0][2], v2, sizeof(float) * size_t(n));
    int cur = 0;
    // w > 0 first, so that the projected planes below are meaningful.
    for (int pl = -1; pl < PlaneCount(s) && count > 0; ++pl) {
        int outCount = 0;
        for (int i = 0; i < count; ++i) {
            const float* a = poly[cur][i];
            const float* b = poly[cur][(i + 1) % count];
            const float da = pl < 0 ? a[3] - 1e-7f : PlaneDistance(s, pl, a);
            const float db = pl < 0 ? b[3] - 1e-7f : PlaneDistance(s, pl, b);
            const bool ina = da >= 0.0f, inb = db >= 0.0f;
            if (ina && outCount < kMaxClipVerts) std::memcpy(poly[cur ^ 1][outCount++], a, sizeof(float) * size_t(n));
            if (ina != inb && outCount < kMaxClipVerts) {
                if (ina) Intersect(a, da, b, db, n, poly[cur ^ 1][outCount++]);
                else Intersect(b, db, a, da, n, poly[cur ^ 1][outCount++]);
            }
        }
        count = outCount;
        cur ^= 1;
    }
    for (int i = 1; i + 1 < count; ++i) SetupTriangle(s, poly[cur][0], poly[cur][i], poly[cur][i + 1]);
}

// ---- quads --------------------------------------------------------------------------------------

uint32_t Bits(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The box (x0, y0, x1, y1, fixed point) of a triangle whose corners are three
// corners of a box with sides along the axes, and the corner it leaves out
// (bit 0: right, bit 1: bottom); false for any other triangle.
bool BoxCorners(const ScreenVert* p, int32_t* box, int* missing)
{
    const int32_t x0 = std::min({p[0].X, p[1].X, p[2].X}), x1 = std::max({p[0].X, p[1].X, p[2].X});
    const int32_t y0 = std::min({p[0].Y, p[1].Y, p[2].Y}), y1 = std::max({p[0].Y, p[1].Y, p[2].Y});
    if (x0 == x1 || y0 == y1) return false;
    int seen = 0;
    for (int i = 0; i < 3; ++i) {
        if ((p[i].X != x0 && p[i].X != x1) || (p[i].Y != y0 && p[i].Y != y1)) return false;
        seen |= 1 << (int(p[i].X == x1) | int(p[i].Y == y1) << 1);
    }
    // Three corners seen: one left out (a count of bits would be a library
    // call on the baseline instruction set).
    const unsigned left = ~unsigned(seen) & 15u;
    if (left == 0 || (left & (left - 1)) != 0) return false;
    *missing = __builtin_ctz(left);
    box[0] = x0, box[1] = y0, box[2] = x1, box[3] = y1;
    return true;
}

// The inputs of a triangle's planes (see QuadPlanes), as words; their count.
int QuadKey(const ScreenVert* p, const float* const* v, uint32_t varyings, uint32_t* key)
{
    int n = 0;
    key[n++] = uint32_t(p[1].X - p[0].X);
    key[n++] = uint32_t(p[1].Y - p[0].Y);
    key[n++] = uint32_t(p[2].X - p[0].X);
    key[n++] = uint32_t(p[2].Y - p[0].Y);
    for (int i = 0; i < 3; ++i) key[n++] = Bits(p[i].z), key[n++] = Bits(p[i].q);
    // Word by word: a copy of a length known only here is a library call.
    for (int i = 0; i < 3; ++i)
        for (uint32_t k = 0; k < varyings; ++k) key[n++] = Bits(v[i][4 + k]);
    return n;
}

// The inputs of both triangles' planes of a quad in a usual listing (see
// SetupQuad), as words: first its place key, the listing and the offsets of
// the other three corners from the first (kCornerPlace words), then its
// value key, each corner's depth, 1 / w and varyings.
constexpr int kCornerPlace = 7;
void CornerPlaceKey(const ScreenVert* p, const int* corner, uint32_t listing, uint32_t* key)
{
    key[0] = listing;
    for (int j = 1; j < 4; ++j)
        key[2 * j - 1] = uint32_t(p[corner[j]].X - p[0].X), key[2 * j] = uint32_t(p[corner[j]].Y - p[0].Y);
}
// Whether a quad's place key differs from the cached one, worked out in
// registers (the key stored in parts and loaded back whole would wait for
// the stores).
uint32_t CornerPlaceDiffers(const uint32_t* cached, const ScreenVert* p, const int* corner, uint32_t listing)
{
    uint32_t differ = cached[0] ^ listing;
    for (int j = 1; j < 4; ++j)
        differ |= (cached[2 * j - 1] ^ uint32_t(p[corner[j]].X - p[0].X)) |
                  (cached[2 * j] ^ uint32_t(p[corner[j]].Y - p[0].Y));
    return differ;
}
// The value key after the place key; the whole key's length.
int CornerValueKey(const ScreenVert* p, const float* const* v, uint32_t varyings, const int* corner, uint32_t* key)
{
    int n = kCornerPlace;
    for (int j = 0; j < 4; ++j) {
        const int i = corner[j];
        key[n++] = Bits(p[i].z);
        key[n++] = Bits(p[i].q);
        for (uint32_t k = 0; k < varyings; ++k) key[n++] = Bits(v[i][4 + k]);
    }
    return n;
}
// Whether a quad's value key differs from the cached one (of the same
// length), worked out in registers as CornerPlaceDiffers is.
// Four and two words at a time, as loaded (a corner's depth and 1 / w lie
// side by side, as do its varyings), so that the usual 32 words take a
// dozen vector operations instead of a scalar one each.
// kVaryings: the count when known as the code is compiled (the loops then
// unrolled), else -1.
template <int kVaryings>
inline __attribute__((always_inline)) uint32_t CornerValueDiffersOf(const uint32_t* cached, const ScreenVert* p,
                                                                    const float* const* v, uint32_t varyingsGiven,
                                                                    const int* corner)
{
    const uint32_t varyings = kVaryings >= 0 ? uint32_t(kVaryings) : varyingsGiven;
    typedef uint32_t U4 __attribute__((vector_size(16)));
    typedef uint32_t U2 __attribute__((vector_size(8)));
    auto load4 = [](const void* at) {
        U4 r;
        std::memcpy(&r, at, sizeof r);
        return r;
    };
    auto load2 = [](const void* at) {
        U2 r;
        std::memcpy(&r, at, sizeof r);
        return r;
    };
    static_assert(offsetof(ScreenVert, q) == offsetof(ScreenVert, z) + 4);
    U4 differ4 = {};
    U2 differ2 = {};
    uint32_t differ = 0;
    int n = kCornerPlace;
    for (int j = 0; j < 4; ++j) {
        const int i = corner[j];
        differ2 |= load2(cached + n) ^ load2(&p[i].z);
        n += 2;
        const float* in = v[i] + 4;
        uint32_t k = 0;
        for (; k + 4 <= varyings; k += 4) differ4 |= load4(cached + n + k) ^ load4(in + k);
        if (k + 2 <= varyings) {
            differ2 |= load2(cached + n + k) ^ load2(in + k);
            k += 2;
        }
        if (k < varyings) differ |= cached[n + k] ^ Bits(in[k]);
        n += int(varyings);
    }
    return differ | differ4[0] | differ4[1] | differ4[2] | differ4[3] | differ2[0] | differ2[1];
}
// The varyings of the built-in textured shader (colour and texture
// coordinates and fog) and of the device's own tests take unrolled loops.
uint32_t CornerValueDiffers(const uint32_t* cached, const ScreenVert* p, const float* const* v, uint32_t varyings,
                            const int* corner)
{
    if (varyings == 7) return CornerValueDiffersOf<7>(cached, p, v, varyings, corner);
    if (varyings == 4) return CornerValueDiffersOf<4>(cached, p, v, varyings, corner);
    return CornerValueDiffersOf<-1>(cached, p, v, varyings, corner);
}

// Whether plane qa (reference point refXa, refYa) gives every pixel of rows
// [y0, y1] the value that plane qb (its reference point refXb, refYb) gives
// it, bit for bit, in every form the stages read a plane in: flat (a), fixed
// along the row (a + c fy) or stepped ((a + c fy) + b fx); and the same
// gradients b and c (a zero gradient's sign no stage tells apart).
// The part of that comparison that does not depend on where the box lies,
// and what is left of it.
PlaneMatch MatchOfPlanes(const Plane& qa, const Plane& qb)
{
    if (!(qa.b == qb.b && qa.c == qb.c)) return PlaneMatch::Differ;
    // Adding a zero of either sign to a value that is not zero leaves it.
    const bool zerosAlike = Bits(qa.b) == Bits(qb.b) && Bits(qa.c) == Bits(qb.c);
    if (qa.b == 0.0f && qa.c == 0.0f)
        return Bits(qa.a) == Bits(qb.a) && (zerosAlike || qa.a != 0.0f) ? PlaneMatch::Same : PlaneMatch::Differ;
    // No row gradient: every row's value (a plus a zero, fy being finite) is
    // a when a is finite and not zero.
    if (qa.c == 0.0f && std::isfinite(qa.a) && std::isfinite(qb.a) && qa.a != 0.0f && qb.a != 0.0f)
        return Bits(qa.a) == Bits(qb.a) ? PlaneMatch::SameRefX : PlaneMatch::Differ;
    return PlaneMatch::ByRow;
}

bool SamePixelValues(const Plane& qa, float refXa, float refYa, const Plane& qb, float refXb, float refYb,
                     int32_t y0, int32_t y1)
{
    if (!(qa.b == qb.b && qa.c == qb.c)) return false;
    // Adding a zero of either sign to a value that is not zero leaves it.
    const bool zerosAlike = Bits(qa.b) == Bits(qb.b) && Bits(qa.c) == Bits(qb.c);
    if (qa.b == 0.0f && qa.c == 0.0f) return Bits(qa.a) == Bits(qb.a) && (zerosAlike || qa.a != 0.0f);
    if (Bits(refXa) != Bits(refXb)) return false;
    for (int32_t y = y0; y <= y1; ++y) {
        const float fya = (float(y) + 0.5f) - refYa, fyb = (float(y) + 0.5f) - refYb;
        const float baseA = qa.a + qa.c * fya;
        if (Bits(baseA) != Bits(qb.a + qb.c * fyb) || (!zerosAlike && baseA == 0.0f)) return false;
    }
    return true;
}

// SetupQuad's cheap refusals, inline: a corner off w = 1, or more than two
// x or y values.
inline bool QuadCandidate(const float* const* v)
{
    for (int i = 0; i < 6; ++i)
        if (v[i][3] != 1.0f) return false;
    for (int axis = 0; axis < 2; ++axis) {
        const float first = v[0][axis];
        float other = first;
        for (int i = 1; i < 6; ++i) {
            const float c = v[i][axis];
            if (c == first) continue;
            if (other != first && c != other) return false;
            other = c;
        }
    }
    return true;
}

// The first triangle's edge along the box's diagonal (the one edge not along
// an axis), as SetupTriangle would set it up.
Edge DiagonalEdge(const ScreenVert* p)
{
    const int64_t area = int64_t(p[1].X - p[0].X) * (p[2].Y - p[0].Y) - int64_t(p[2].X - p[0].X) * (p[1].Y - p[0].Y);
    const int order[3] = {0, area > 0 ? 1 : 2, area > 0 ? 2 : 1};
    Edge e{0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const ScreenVert& a = p[order[i]];
        const ScreenVert& b = p[order[(i + 1) % 3]];
        if (a.X != b.X && a.Y != b.Y) SetupEdge(e, a.X, a.Y, b.X, b.Y);
    }
    return e;
}

// A quad's record but its planes and shape: the box's pixels (centres X +
// 1/2 in [x0, x1), Y + 1/2 in [y0, y1)) inside the clip rectangle, p[0] the
// reference point; false when it has none.
inline __attribute__((always_inline)) bool QuadPrim(const SetupContext& s, const ScreenVert* p, const int32_t* box,
                                                    bool front, Prim* prim)
{
    prim->kind = PrimKind::Triangle;
    prim->perspective = false;
    prim->frontFacing = front;
    prim->quad = true;
    prim->draw = s.draw;
    prim->shape = kNoShape;
    prim->minX = std::max(int32_t(-FloorDiv(-(int64_t(box[0]) - kSubPixel / 2), kSubPixel)), s.limits.minX);
    prim->minY = std::max(int32_t(-FloorDiv(-(int64_t(box[1]) - kSubPixel / 2), kSubPixel)), s.limits.minY);
    prim->maxX = std::min(int32_t(FloorDiv(int64_t(box[2]) - kSubPixel / 2 - 1, kSubPixel)), s.limits.maxX);
    prim->maxY = std::min(int32_t(FloorDiv(int64_t(box[3]) - kSubPixel / 2 - 1, kSubPixel)), s.limits.maxY);
    if (prim->minX > prim->maxX || prim->minY > prim->maxY) return false;
    prim->refX = float(p[0].X) / kSubPixel;
    prim->refY = float(p[0].Y) / kSubPixel;
    return true;
}

// The records of a run of many small quads (and their boxes) fill lines the
// cache has not held this frame: the line `ahead` records on is asked for
// now, so that its fetch overlaps the set-up of the quads before it.
template <class T>
inline __attribute__((always_inline)) void PrefetchFreeSlot(std::vector<T>& records, size_t ahead)
{
    if (records.size() + ahead < records.capacity()) __builtin_prefetch(records.data() + records.size() + ahead, 1);
}

// A quad's record (two triangles) appended and binned.
inline __attribute__((always_inline)) void AddQuadPrim(SetupContext& s, const Prim& prim)
{
    std::vector<Prim>& prims = s.work->prims;
    PrefetchFreeSlot(prims, 12);
    // Stored into its place field by field: copied whole from the stack, the
    // copy's wide loads would wait for the stores of its parts to land.
    Prim& out = prims.emplace_back();
    out.kind = prim.kind;
    out.perspective = prim.perspective;
    out.frontFacing = prim.frontFacing;
    out.quad = prim.quad;
    out.draw = prim.draw;
    out.minX = prim.minX, out.minY = prim.minY, out.maxX = prim.maxX, out.maxY = prim.maxY;
    out.planes = prim.planes;
    out.refX = prim.refX, out.refY = prim.refY;
    out.shape = prim.shape;
    Bin(*s.work, out);
    s.primitives += 2;
}

// The rest of a quad's set-up once its corners are projected and it is
// found a box (box, fixed point) whose triangles both face front or not: its
// clipped pixels, its planes (shared with the quads before it when their
// inputs are the same), one set or both, and its record. False, with nothing
// set up, when it has no pixels or must be drawn as its two triangles.
inline __attribute__((always_inline)) bool FinishQuad(SetupContext& s, const float* const* v, const ScreenVert* p,
                                                      const int32_t* box, bool front, bool usual,
                                                      QuadListing listing, const int* corner)
{
    Prim prim;
    if (!QuadPrim(s, p, box, front, &prim)) return false;
    const float refXb = float(p[3].X) / kSubPixel, refYb = float(p[3].Y) / kSubPixel;

    QuadPlanes& c = s.quadPlanes;
    const float* va[3] = {v[0], v[1], v[2]};
    const float* vb[3] = {v[3], v[4], v[5]};
    // The planes' inputs as words: for a usual listing those of its four
    // corners (which give both triangles'), else each triangle's.
    uint32_t key[2][kQuadKey];
    int keyLength = 0;
    uint32_t keysDiffer = 1;
    if (usual) {
        // The place key first: quads of other sizes (particles, as a rule)
        // are told apart without the values, whose key is then written
        // straight into the cache below.
        if (c.cornersValid) keysDiffer = CornerPlaceDiffers(c.corners, p, corner, uint32_t(listing));
        // The built-in textured shader's count compared inline (the call
        // cost a small sprite more than the comparison).
        if (keysDiffer == 0)
            keysDiffer = c.cornerLength != kCornerPlace + 4 * int(2 + s.varyings) ? 1u
                         : s.varyings == 7 ? CornerValueDiffersOf<7>(c.corners, p, v, 7, corner)
                                           : CornerValueDiffers(c.corners, p, v, s.varyings, corner);
    } else {
        keyLength = QuadKey(p, va, s.varyings, key[0]);
        QuadKey(p + 3, vb, s.varyings, key[1]);
        // Compared whole, without a branch per word (the loop vectorises).
        if (c.valid && c.keyLength == keyLength) {
            keysDiffer = 0;
            for (int k = 0; k < keyLength; ++k) keysDiffer |= (c.key[0][k] ^ key[0][k]) | (c.key[1][k] ^ key[1][k]);
        }
    }
    if (keysDiffer != 0) {
        c.first = AddTrianglePlanes(*s.work, p, va, s.varyings, false);
        TrianglePlanes(p + 3, vb, s.varyings, false, c.second);
        c.splittable = true;
        c.anyDiffer = c.needsRefX = c.anyByRow = false;
        for (uint32_t k = 0; k < 2 + s.varyings; ++k) {
            const Plane &qa = s.work->planes[c.first + k], &qb = c.second[k];
            c.match[k] = MatchOfPlanes(qa, qb);
            c.anyDiffer |= c.match[k] == PlaneMatch::Differ;
            c.needsRefX |= c.match[k] == PlaneMatch::SameRefX || c.match[k] == PlaneMatch::ByRow;
            c.anyByRow |= c.match[k] == PlaneMatch::ByRow;
            const bool flatA = qa.b == 0.0f && qa.c == 0.0f, flatB = qb.b == 0.0f && qb.c == 0.0f;
            if (k >= 2 && (flatA != flatB || (flatA && Bits(qa.a) != Bits(qb.a)))) c.splittable = false;
        }
        c.secondPlanes = UINT32_MAX;
        c.rowsFraction = -1;
        // The key of the other form no longer names these planes.
        c.valid = !usual;
        c.cornersValid = usual;
        if (usual) {
            CornerPlaceKey(p, corner, uint32_t(listing), c.corners);
            c.cornerLength = CornerValueKey(p, v, s.varyings, corner, c.corners);
        } else {
            c.keyLength = keyLength;
            std::memcpy(c.key[0], key[0], sizeof(uint32_t) * size_t(keyLength));
            std::memcpy(c.key[1], key[1], sizeof(uint32_t) * size_t(keyLength));
        }
    }
    const Plane* planes = &s.work->planes[c.first];
    const bool sameRefX = Bits(prim.refX) == Bits(refXb);
    // The ByRow planes compared over rows [y0, y1] (with the reference x the
    // same: SamePixelValues is given the first's for both).
    auto rowsSame = [&](int32_t y0, int32_t y1) {
        for (uint32_t k = 0; k < 2 + s.varyings; ++k)
            if (c.match[k] == PlaneMatch::ByRow &&
                !SamePixelValues(planes[k], prim.refX, prim.refY, c.second[k], prim.refX, refYb, y0, y1))
                return false;
        return true;
    };
    bool same = !c.anyDiffer && (!c.needsRefX || sameRefX);
    if (same && c.anyByRow) {
        const int32_t fraction = p[0].Y & (kSubPixel - 1);
        const int32_t boxY0 = int32_t(-FloorDiv(-(int64_t(box[1]) - kSubPixel / 2), kSubPixel));
        const int32_t boxY1 = int32_t(FloorDiv(int64_t(box[3]) - kSubPixel / 2 - 1, kSubPixel));
        if (boxY1 - boxY0 > kSharedRowsLimit) {
            same = rowsSame(prim.minY, prim.maxY);
        } else {
            if (c.rowsFraction != fraction) {
                c.rowsSame = rowsSame(boxY0, boxY1);
                c.rowsFraction = fraction;
            }
            same = c.rowsSame;
        }
    }
    if (!same) {
        if (!c.splittable) return false;
        // Both sets of planes, the second's appended once per set.
        if (c.secondPlanes == UINT32_MAX) {
            c.secondPlanes = uint32_t(s.work->planes.size());
            s.work->planes.insert(s.work->planes.end(), c.second, c.second + 2 + s.varyings);
            planes = &s.work->planes[c.first];
        }
        PrimShape shape;
        shape.edge[0] = DiagonalEdge(p);
        shape.edge[1] = shape.edge[2] = Edge{0, 0, 0};
        shape.x0 = p[3].X;
        shape.y0 = p[3].Y;
        shape.x1 = int32_t(c.secondPlanes);
        shape.y1 = 0;
        prim.shape = uint32_t(s.work->shapes.size());
        s.work->shapes.push_back(shape);
    }
    prim.planes = c.first;
    AddQuadPrim(s, prim);
    return true;
}

// How a pair lists its corners, by the corners that repeat an earlier one
// bit for bit (those are tested and projected once). Compared as words
// inline: a library call costs more than these few.
inline QuadListing ListingOf(const SetupContext& s, const float* const* v)
{
    uint32_t differC = 0, differB = 0;
    for (int k = 0; k < s.vertFloats; ++k) {
        differC |= Bits(v[3][k]) ^ Bits(v[2][k]);
        differB |= Bits(v[4][k]) ^ Bits(v[1][k]);
    }
    if (differC == 0 && differB == 0) return QuadListing::SharedSide;
    if (differC != 0) return QuadListing::Apart;
    uint32_t differA = 0;
    for (int k = 0; k < s.vertFloats; ++k) differA |= Bits(v[5][k]) ^ Bits(v[0][k]);
    return differA == 0 ? QuadListing::SharedEnds : QuadListing::Apart;
}

// Two triangles of a list that are the halves of a box with sides along the
// screen's axes (the sprites, tiles, text and particles of 2D drawing), set
// up as one primitive over the box's pixels, when that draws every pixel as
// the two would: all six corners inside the clip volume at w = 1, both
// triangles facing alike and kept by the culling, the box's pixels not empty
// (left and top edges in, right and bottom out: what the top-left rule
// leaves of the two together). When the first's planes give every pixel of
// the box the values and gradients the second's give, the quad has those
// planes alone; else it keeps both sets and the diagonal that parts the
// halves (a split quad, see PrimShape), when the halves are flat in the same
// varyings with the same values (so that one texel path serves both). False,
// with nothing set up, for any other pair. Only for pairs QuadCandidate let
// through.
__attribute__((noinline)) bool SetupQuad(SetupContext& s, const float* const* v, QuadListing listing)
{
    ScreenVert p[6];
    auto project = [&](int i) { return FinitePosition(v[i]) && Inside(s, v[i]) && Project(s, v[i], &p[i]); };
    // Field by field: a copy whole would load what Project just stored in
    // parts before the stores land.
    auto repeat = [&p](int i, int from) { p[i].X = p[from].X, p[i].Y = p[from].Y, p[i].z = p[from].z, p[i].q = p[from].q; };
    if (listing == QuadListing::SharedSide) {
        const float* corners[4] = {v[0], v[1], v[2], v[5]};
        ScreenVert* at[4] = {&p[0], &p[1], &p[2], &p[5]};
        if (!ProjectCorners(s, corners, at)) return false;
        repeat(3, 2), repeat(4, 1);
    } else if (listing == QuadListing::SharedEnds) {
        const float* corners[4] = {v[0], v[1], v[2], v[4]};
        ScreenVert* at[4] = {&p[0], &p[1], &p[2], &p[4]};
        if (!ProjectCorners(s, corners, at)) return false;
        repeat(3, 2), repeat(5, 0);
    } else {
        for (int i = 0; i < 6; ++i)
            if (!project(i)) return false;
    }
    // The usual listings found a box by their corners' equalities (what
    // BoxCorners finds the long way): a, b, c, c, b, d with a beside b and
    // above or below c, d across from a; a, b, c, c, d, a with c across from
    // a and b, d the other corners.
    bool usual = false;
    int corner[4] = {0, 1, 2, 5}; // the four corners of a usual listing
    if (listing == QuadListing::SharedSide) {
        usual = p[0].Y == p[1].Y && p[0].X == p[2].X && p[5].X == p[1].X && p[5].Y == p[2].Y && p[0].X != p[1].X &&
                p[0].Y != p[2].Y;
    } else if (listing == QuadListing::SharedEnds) {
        corner[3] = 4;
        usual = p[0].X != p[2].X && p[0].Y != p[2].Y &&
                ((p[1].X == p[2].X && p[1].Y == p[0].Y && p[4].X == p[0].X && p[4].Y == p[2].Y) ||
                 (p[1].X == p[0].X && p[1].Y == p[2].Y && p[4].X == p[2].X && p[4].Y == p[0].Y));
    }
    int32_t box[4];
    if (usual) {
        const ScreenVert &a = p[0], &d = p[corner[listing == QuadListing::SharedSide ? 3 : 2]];
        box[0] = std::min(a.X, d.X), box[1] = std::min(a.Y, d.Y);
        box[2] = std::max(a.X, d.X), box[3] = std::max(a.Y, d.Y);
    } else {
        int32_t boxB[4];
        int missing, missingB;
        if (!BoxCorners(p, box, &missing) || !BoxCorners(p + 3, boxB, &missingB) ||
            std::memcmp(box, boxB, sizeof box) != 0 || (missing ^ missingB) != 3)
            return false;
    }
    bool front[2];
    for (int t = 0; t < 2; ++t) {
        const ScreenVert* q = p + 3 * t;
        const int64_t area =
            int64_t(q[1].X - q[0].X) * (q[2].Y - q[0].Y) - int64_t(q[2].X - q[0].X) * (q[1].Y - q[0].Y);
        const bool clockwise = area > 0;
        front[t] = s.frontCCW ? !clockwise : clockwise;
        if ((s.cull == D3D11_CULL_BACK && !front[t]) || (s.cull == D3D11_CULL_FRONT && front[t])) return false;
    }
    if (front[0] != front[1]) return false;
    return FinishQuad(s, v, p, box, front[0], usual, listing, corner);
}

// A box's corners a, b (beside a), c (above or below a) and d projected as
// ProjectSpriteCorners does (into p[0], p[1], p[2] and p[5]) and whether
// its triangles face front: false when a corner is off the clip volume, the
// box has no area in fixed point or the culling drops both triangles (which
// wind alike: both areas are (b.x - a.x) (c.y - a.y)). Inlined into both
// set-ups: a call cost a small sprite more than the code it saves.
inline __attribute__((always_inline)) bool ProjectKeptBox(const SetupContext& s, const float* a, const float* b,
                                                          const float* c, const float* d, ScreenVert* p, bool* front)
{
    if (!ProjectSpriteCorners(s, a, b, c, d, p)) return false; // w = 1 tested there
    // Distinct floats may land on one fixed-point position.
    if (p[0].X == p[1].X || p[0].Y == p[2].Y) return false;
    const int64_t area = int64_t(p[1].X - p[0].X) * (p[2].Y - p[0].Y);
    const bool clockwise = area > 0;
    *front = s.frontCCW ? !clockwise : clockwise;
    return !((s.cull == D3D11_CULL_BACK && !*front) || (s.cull == D3D11_CULL_FRONT && *front));
}

// A sprite's quad: listed a, b, c, c, b, d (c and b repeated bit for bit),
// its four corners at w = 1 with a beside b and above or below c, d across
// from a, as floats. Such a quad is the box from a to d, its two triangles
// wind alike (both areas are (b.x - a.x) (c.y - a.y)), so the general
// listing, box and facing tests are skipped: after the corners' projection
// it goes straight to the box's planes. False, with nothing set up, when the
// quad is not such (or a corner is off the clip volume): the general path
// then takes it.
// The corners come in registers: read from a list of them just stored, a
// wide load of two would wait for the stores to land.
__attribute__((noinline)) bool SetupSpriteQuad(SetupContext& s, const float* a, const float* b, const float* c,
                                               const float* d)
{
    const float* const v[6] = {a, b, c, c, b, d};
    if (!(a[1] == b[1] && a[0] == c[0] && d[0] == b[0] && d[1] == c[1] && a[0] != b[0] && a[1] != c[1]))
        return false;
    ScreenVert p[6];
    bool front;
    if (!ProjectKeptBox(s, a, b, c, d, p, &front)) return false;
    const int32_t box[4] = {std::min(p[0].X, p[5].X), std::min(p[0].Y, p[5].Y), std::max(p[0].X, p[5].X),
                            std::max(p[0].Y, p[5].Y)};
    const int corner[4] = {0, 1, 2, 5};
    return FinishQuad(s, v, p, box, front, true, QuadListing::SharedSide, corner);
}

} // namespace
} // namespace gpu
