// Primitive set-up and the band walk: vertices are fetched and shaded at
// record time, clipped in homogeneous space, snapped to 1/256 pixel and
// turned into exact integer edge equations plus float planes for depth and
// varyings; each band later walks its rows with exact per-row span bounds.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>

#include <emmintrin.h>

#include "gpu/format.h"
#include "gpu/pipeline.h"

namespace gpu {
namespace {

constexpr int kMaxClipVerts = 16;
constexpr int kVertFloats = 4 + kMaxVaryings;
constexpr uint32_t kNoShape = UINT32_MAX; // a point's or an unsplit quad's Prim::shape
// Split quads narrower than this many pixels are tinted a pixel per lane
// (the rows of wider ones take eight pixels of a row at a time).
constexpr int32_t kGatheredWidth = 8;
constexpr float kGuardLimit = 30000.0f; // pixels: keeps fixed-point products inside 64 bits
// Pixels: what a projected coordinate is clamped to before the fixed-point
// conversion. Beyond anything the guard band lets through, so only rounding
// at the guard band's edge or a viewport far outside it ever reach it.
constexpr double kProjectLimit = 65536.0;

int64_t FloorDiv(int64_t n, int64_t d) // d > 0
{
    int64_t q = n / d;
    if ((n % d != 0) && (n < 0)) --q;
    return q;
}

// What the planes of a quad's two triangles were last worked out from (per
// triangle: its corners' offsets from the first, their depths and 1 / w and
// their varyings) and what came of them: the quads of a run of sprites alike
// in all but position share the first's planes.
constexpr int kQuadKey = 10 + 3 * kMaxVaryings;
constexpr int kCornerKey = 7 + 4 * (2 + kMaxVaryings); // see CornerPlaceKey
// What comparing a plane of the first triangle with the second's (see
// SamePixelValues) comes to for any box: the same values, different ones,
// the same when the reference points' x agree, or found row by row.
enum class PlaneMatch : uint8_t { Same, Differ, SameRefX, ByRow };
struct QuadPlanes {
    bool valid = false;
    int keyLength;
    uint32_t key[2][kQuadKey];
    uint32_t first;                // the first triangle's planes in PendingWork::planes
    Plane second[2 + kMaxVaryings]; // the second's, for the comparison
    PlaneMatch match[2 + kMaxVaryings];
    // What the matches come to for a quad: a plane that differs, one that
    // needs the reference x the same, one compared row by row.
    bool anyDiffer, needsRefX, anyByRow;
    // Whether the halves are flat in the same varyings with the same values
    // (a split quad may keep both sets), and where the second's set was
    // appended for split quads (UINT32_MAX: not yet).
    bool splittable = false;
    uint32_t secondPlanes = UINT32_MAX;
    // The row-by-row comparison of the ByRow planes over a whole box (clipped
    // or not) whose first corner's y has the sub-pixel bits rowsFraction (-1:
    // none yet). Row values are (y + 1/2 - refY) times c plus a, and
    // y + 1/2 - refY is exact for any corner inside the guard band: with
    // the planes' inputs the same, it depends on nothing but those bits and
    // the row's place in the box, so quads that share them share the answer
    // (a clipped box compares fewer rows: a sameness found for the whole box
    // holds for them).
    int32_t rowsFraction = -1;
    bool rowsSame = false;
    // The same planes named by the four corners of a quad in a usual listing
    // (see CornerKey).
    bool cornersValid = false;
    int cornerLength;
    uint32_t corners[kCornerKey];
};

// Rows a quad's box may span for its row comparison to be kept for others
// (a box reaching far past the target is compared over its clipped rows).
constexpr int32_t kSharedRowsLimit = 4096;

typedef int32_t BoxLanes __attribute__((vector_size(16)));
typedef float FloatLanes __attribute__((vector_size(16)));

// Bit k set where lane k of a mask (all ones or zeros) is set: one
// instruction, where or-ing the lanes takes a shuffle and a move each.
inline int MaskBits(BoxLanes mask) { return _mm_movemask_ps(__m128(mask)); }

// Four particles' quads side by side (see ParticleLanesOf): their corners a
// and c in fixed point, their pixels inside the clip rectangle, their depth's
// bits and whether they face front (all ones).
struct ParticleLanes {
    BoxLanes x0, y0, x1, y1;
    BoxLanes minX, minY, maxX, maxY;
    BoxLanes z, front;
};

struct SetupContext {
    PendingWork* work;
    const Context::Bound* bound;
    uint32_t draw;
    uint32_t varyings; // written per primitive
    int vertFloats;    // floats per shaded vertex (4 + the vertex shader's varyings)
    // Viewport mapping.
    float vpX, vpY, vpW, vpH, minDepth, maxDepth;
    ClipLimits limits; // the guard band and the clip rectangle
    bool depthClip;
    CullMode cull;
    bool frontCCW;
    bool wireframe;
    uint64_t primitives = 0;
    QuadPlanes quadPlanes;
    // What RecordParticleBox asks of the draw, settled once a draw: whether
    // its quads may be kept as boxes, the texture coordinates' varyings, and
    // for 4 to 8 varyings the lanes of the others among the first four and
    // the last four (compared four at a time; othersWide false: one by one).
    bool boxes = false;
    bool othersWide = false;
    uint32_t texelU = 0, texelV = 0;
    BoxLanes othersLow = {}, othersHigh = {};
};

struct ScreenVert {
    int32_t X, Y;  // fixed point
    float z, q;    // depth, 1 / w
};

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
// The plane of values f0, f1, f2 at a triangle's corners p[0], p[1], p[2],
// with p[0] as its reference point (the one sequence of operations every
// set-up and walk takes).
struct PlaneBasis {
    double dx1, dy1, dx2, dy2, det, inv;
    // The inverse is taken from other where their determinants are the same
    // (a box's halves: one division for both).
    explicit PlaneBasis(const ScreenVert* p, const PlaneBasis* other = nullptr)
        : dx1(double(p[1].X - p[0].X) / kSubPixel), dy1(double(p[1].Y - p[0].Y) / kSubPixel),
          dx2(double(p[2].X - p[0].X) / kSubPixel), dy2(double(p[2].Y - p[0].Y) / kSubPixel),
          det(dx1 * dy2 - dx2 * dy1), inv(other && det == other->det ? other->inv : 1.0 / det)
    {
    }
    void operator()(Plane& out, float f0, float f1, float f2) const
    {
        const double d1 = double(f1) - double(f0), d2 = double(f2) - double(f0);
        out.a = f0;
        out.b = float((d1 * dy2 - d2 * dy1) * inv);
        out.c = float((d2 * dx1 - d1 * dx2) * inv);
    }
};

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

// How a pair of triangles lists a quad's corners, as found by the corners
// that repeat bit for bit: a, b, c, c, b, d (the graphics layer's sprites and
// glyphs), a, b, c, c, d, a (particles) or neither.
enum class QuadListing : uint32_t { Apart, SharedSide, SharedEnds };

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

// A box's planes of its texture coordinates, u and v of its two halves.
struct BoxPlaneSet {
    Plane u[2], v[2];
};

// The planes of a box's texture coordinates (u and v at corners a, b, c and
// d), its halves a, b, c and c, d, a (corners p as its set-up lists them).
void BoxPlanes(const ScreenVert* p, float ua, float ub, float uc, float ud, float va, float vb, float vc, float vd,
               BoxPlaneSet& r)
{
    const PlaneBasis first(p), second(p + 3, &first);
    first(r.u[0], ua, ub, uc);
    second(r.u[1], uc, ud, ua);
    first(r.v[0], va, vb, vc);
    second(r.v[1], vc, vd, va);
}

constexpr int32_t kSteppedReach = (1 << 14) * kSubPixel;

// SteppedCorners' tests of the texture coordinates alone (the corners'
// reach aside).
inline __attribute__((always_inline)) bool SteppedValues(float ua, float ub, float uc, float ud, float va, float vb,
                                                         float vc, float vd)
{
    typedef float F4v __attribute__((vector_size(16)));
    if (Bits(ua) != Bits(ud) || Bits(ub) != Bits(uc) || Bits(va) != Bits(vb) || Bits(vc) != Bits(vd)) return false;
    constexpr float kLimit = 4096.0f;
    constexpr double kLeast = 0x1p-60;
    // Four at a time in registers (a loop over a list of them went through memory).
    const F4v f = {ua, uc, va, vc};
    const BoxLanes magnitude = (BoxLanes)f & std::bit_cast<int32_t>(0x7FFFFFFFu);
    const BoxLanes ok = (F4v)magnitude <= kLimit;
    if (!(ok[0] & ok[1] & ok[2] & ok[3])) return false;
    return std::fabs(double(uc) - double(ua)) >= kLeast && std::fabs(double(vc) - double(va)) >= kLeast;
}

// Whether a box (corners in fixed point set) is stepped: u the same at a
// and d and at b and c, v the same at a and b and at c and d (bit for bit),
// each at most 2^12 and the sides' differences at least 2^-60, its corners
// within 2^14 pixels of the origin. Its halves' planes then have no row
// gradient in u and no column gradient in v, and finite gradients that are
// not zero (at most 2^13 over 2^-8 pixels; at least 2^-60 over 2^15), and
// each pixel centre's offset from a corner is exact in a float.
bool SteppedCorners(const PrimBox& r, float ua, float ub, float uc, float ud, float va, float vb, float vc, float vd)
{
    const BoxLanes k = {r.x0, r.y0, r.x1, r.y1};
    const BoxLanes ok = (k > -kSteppedReach) & (k < kSteppedReach);
    if (!(ok[0] & ok[1] & ok[2] & ok[3])) return false;
    return SteppedValues(ua, ub, uc, ud, va, vb, vc, vd);
}

// Whether every varying of a quad's corners a, b, c and e (from the first
// varying) but the texture coordinates is the same at the four (bit for
// bit) and finite.
inline __attribute__((always_inline)) bool OtherVaryingsAlike(const SetupContext& s, const float* a, const float* b,
                                                              const float* c, const float* e)
{
    if (s.othersWide) {
        // The first four varyings and the last four (they may overlap), each
        // lane the same at the four corners and finite (x - x is 0).
        typedef float F4v __attribute__((vector_size(16)));
        auto load = [](const float* f) {
            F4v x;
            std::memcpy(&x, f, sizeof x);
            return x;
        };
        auto differs = [&](const float* at, BoxLanes lanes) {
            const F4v x = load(at);
            const BoxLanes bits = (BoxLanes)x;
            return (((bits ^ (BoxLanes)load(at - a + b)) | (bits ^ (BoxLanes)load(at - a + c)) |
                     (bits ^ (BoxLanes)load(at - a + e)) | ~(x - x == 0.0f)) &
                    lanes);
        };
        const BoxLanes bad = differs(a, s.othersLow) | differs(a + s.varyings - 4, s.othersHigh);
        return MaskBits(bad == 0) == 0xF;
    }
    for (uint32_t k = 0; k < s.varyings; ++k) {
        if (k == s.texelU || k == s.texelV) continue;
        const uint32_t bits = Bits(a[k]);
        if (!std::isfinite(a[k]) || Bits(b[k]) != bits || Bits(c[k]) != bits || Bits(e[k]) != bits) return false;
    }
    return true;
}

// A particle's box r and its record (prim, all but its kind and index set)
// appended, the varyings of its first corner (a) kept with it.
inline __attribute__((always_inline)) void KeepParticleBox(SetupContext& s, PrimBox& r, const float* a, Prim& prim)
{
    PendingWork& w = *s.work;
    // Neighbours mostly share their varyings (particles born together, of
    // one colour): the last box's are taken again where they are the same.
    const size_t bytes = sizeof(float) * s.varyings;
    bool shared = !w.boxes.empty() && w.boxes.back().values + s.varyings <= w.boxValues.size();
    if (shared) {
        const float* kept = &w.boxValues[w.boxes.back().values];
        if (s.othersWide) {
            // Compared as words, four at a time inline (the first four and the last four).
            BoxLanes x[4];
            std::memcpy(&x[0], kept, sizeof x[0]);
            std::memcpy(&x[1], a, sizeof x[1]);
            std::memcpy(&x[2], kept + s.varyings - 4, sizeof x[2]);
            std::memcpy(&x[3], a + s.varyings - 4, sizeof x[3]);
            const BoxLanes differ = (x[0] ^ x[1]) | (x[2] ^ x[3]);
            shared = MaskBits(differ == 0) == 0xF;
        } else {
            shared = std::memcmp(kept, a, bytes) == 0;
        }
    }
    if (shared) {
        r.values = w.boxes.back().values;
    } else {
        r.values = uint32_t(w.boxValues.size());
        w.boxValues.insert(w.boxValues.end(), a, a + s.varyings);
    }
    prim.kind = PrimKind::Box;
    prim.quad = false;
    prim.planes = uint32_t(w.boxes.size());
    PrefetchFreeSlot(w.boxes, 8);
    w.boxes.push_back(r);
    AddQuadPrim(s, prim);
}

// A particle's quad (listed a, b, c, c, d, a, corners p, shaded v, the box
// between a and c) kept as a box (PrimBox) instead of its halves' planes
// and diagonal, when the tinted walk of such a box (WalkBox) is sure to
// draw what a split quad of those planes would: a draw whose shader may
// tint texels, every varying but the texture coordinates the same at the
// four corners (bit for bit, finite), both halves' planes of the texture
// coordinates finite and not flat (so that the halves are flat in the same
// varyings with the same values, as a split quad's must be), and at most
// kGatheredWidth - 1 pixels wide inside the clip rectangle (as a split
// quad's gathered halves are). Whether the box is tinted is settled when the
// run starts: one that is not gets its halves' planes there
// (MaterialiseBox). False, with nothing set up, for any other quad.
bool RecordParticleBox(SetupContext& s, const float* const* v, const ScreenVert* p, const int32_t* box, bool front)
{
    PendingWork& w = *s.work;
    if (!s.boxes) return false;
    const uint32_t tu = s.texelU, tv = s.texelV;
    const float *a = v[0] + 4, *b = v[1] + 4, *c = v[2] + 4, *e = v[4] + 4;
    if (!OtherVaryingsAlike(s, a, b, c, e)) return false;
    Prim prim;
    if (!QuadPrim(s, p, box, front, &prim) || prim.maxX - prim.minX >= kGatheredWidth) return false;
    // One depth for the box (a particle's corners always have one).
    if (Bits(p[1].z) != Bits(p[0].z) || Bits(p[2].z) != Bits(p[0].z) || Bits(p[4].z) != Bits(p[0].z)) return false;
    PrimBox r;
    r.x0 = p[0].X, r.y0 = p[0].Y, r.x1 = p[2].X, r.y1 = p[2].Y;
    r.z = p[0].z;
    r.stepped = SteppedCorners(r, a[tu], b[tu], c[tu], e[tu], a[tv], b[tv], c[tv], e[tv]);
    r.u0 = a[tu], r.u1 = c[tu], r.v0 = a[tv], r.v1 = c[tv];
    r.planes = UINT32_MAX;
    // A stepped box's planes' gradients are sure to be finite and not flat
    // (see SteppedCorners); another's planes are worked out and kept.
    if (!r.stepped) {
        BoxPlaneSet set;
        BoxPlanes(p, a[tu], b[tu], c[tu], e[tu], a[tv], b[tv], c[tv], e[tv], set);
        for (const Plane& q : {set.u[0], set.u[1], set.v[0], set.v[1]})
            if (!std::isfinite(q.a) || !std::isfinite(q.b) || !std::isfinite(q.c) || (q.b == 0.0f && q.c == 0.0f))
                return false;
        const Plane kept[4] = {set.u[0], set.u[1], set.v[0], set.v[1]};
        r.planes = uint32_t(w.planes.size());
        w.planes.insert(w.planes.end(), kept, kept + 4);
    }
    KeepParticleBox(s, r, a, prim);
    return true;
}

// The six corners of a box's halves (a, b, c, c, d, a) as its set-up saw them.
void CornersOfBox(const PrimBox& r, ScreenVert* p)
{
    const float one = 1.0f;
    const ScreenVert a{r.x0, r.y0, r.z, one}, b{r.x1, r.y0, r.z, one}, c{r.x1, r.y1, r.z, one},
        d{r.x0, r.y1, r.z, one};
    p[0] = a, p[1] = b, p[2] = c, p[3] = c, p[4] = d, p[5] = a;
}

// A box's planes (a stepped box's worked out as its set-up would have:
// from the same corners and values, by the same operations).
BoxPlaneSet PlanesOf(const PendingWork& w, const PrimBox& r)
{
    BoxPlaneSet set;
    if (!r.stepped) {
        const Plane* kept = &w.planes[r.planes];
        set.u[0] = kept[0], set.u[1] = kept[1], set.v[0] = kept[2], set.v[1] = kept[3];
        return set;
    }
    ScreenVert p[6];
    CornersOfBox(r, p);
    BoxPlanes(p, r.u0, r.u1, r.u1, r.u0, r.v0, r.v0, r.v1, r.v1, set);
    return set;
}

// A box whose path is not the tint becomes the split quad FinishQuad would
// have made of its corners (both halves' planes, the diagonal): where that
// would have found the halves' planes the same, the first's alone give the
// pixels the split quad's halves give.
void MaterialiseBox(PendingWork& w, Prim& prim)
{
    const PrimBox r = w.boxes[prim.planes];
    const BoxPlaneSet set = PlanesOf(w, r);
    const DrawRecord& d = w.draws[prim.draw];
    const uint32_t varyings = d.varyings;
    ScreenVert p[6];
    CornersOfBox(r, p);
    // Corners a, b, c, d shaded: the varyings of a, the texture coordinates'
    // planes given.
    float corner[4][4 + kMaxVaryings] = {};
    for (float* c : corner) std::copy_n(w.boxValues.begin() + r.values, varyings, c + 4);
    const float* va[3] = {corner[0], corner[1], corner[2]};
    const float* vb[3] = {corner[2], corner[3], corner[0]};
    const uint32_t first = AddTrianglePlanes(w, p, va, varyings, false);
    const uint32_t second = AddTrianglePlanes(w, p + 3, vb, varyings, false);
    w.planes[first + 2 + d.texelU] = set.u[0];
    w.planes[first + 2 + d.texelV] = set.v[0];
    w.planes[second + 2 + d.texelU] = set.u[1];
    w.planes[second + 2 + d.texelV] = set.v[1];
    PrimShape shape;
    shape.edge[0] = DiagonalEdge(p);
    shape.edge[1] = shape.edge[2] = Edge{0, 0, 0};
    shape.x0 = p[3].X;
    shape.y0 = p[3].Y;
    shape.x1 = int32_t(second);
    shape.y1 = 0;
    prim.kind = PrimKind::Triangle;
    prim.quad = true;
    prim.planes = first;
    prim.shape = uint32_t(w.shapes.size());
    w.shapes.push_back(shape);
}

// A box's path, its varyings' flatness as its first half's planes give it
// (flat but for the texture coordinates); one that is not tinted is
// materialised and takes its split quad's path.
TexelPath BoxPath(PendingWork& w, uint32_t index, SpanScratch& scratch)
{
    Prim& p = w.prims[index];
    const PrimBox& r = w.boxes[p.planes];
    const DrawRecord& d = w.draws[p.draw];
    float flat[kMaxVaryings];
    for (uint32_t k = 0; k < d.varyings; ++k) flat[k] = 0.0f + w.boxValues[r.values + k];
    const uint32_t all = d.varyings < 32 ? (1u << d.varyings) - 1 : ~0u;
    const uint32_t mask = all & ~(1u << d.texelU) & ~(1u << d.texelV);
    const TexelPath path = Pixel_BoxPath(w, p, flat, mask, &w.texelTints[index]);
    if (path == TexelPath::Modulated) return path;
    MaterialiseBox(w, p);
    return Pixel_TrianglePath(w, p, scratch, &w.texelTints[index], &w.flatFills[index]);
}

// Whether a box that passed ProjectKeptBox has no pixel inside the clip
// rectangle (as QuadPrim finds them): its two triangles then draw nothing,
// and are only counted, as SetupTriangle counts those whose bounds (the
// box's, for either half) meet the clip rectangle. Particles past the view's
// edges and too small to hold a pixel centre are such.
bool NoPixelsInBox(SetupContext& s, const int32_t* box)
{
    Prim prim;
    const ScreenVert corner{box[0], box[1], 0.0f, 1.0f};
    if (QuadPrim(s, &corner, box, true, &prim)) return false;
    const ClipLimits& l = s.limits;
    const bool bounded = std::max(int32_t(FloorDiv(box[0], kSubPixel)), l.minX) <=
                             std::min(int32_t(FloorDiv(box[2], kSubPixel)), l.maxX) &&
                         std::max(int32_t(FloorDiv(box[1], kSubPixel)), l.minY) <=
                             std::min(int32_t(FloorDiv(box[3], kSubPixel)), l.maxY);
    if (bounded) s.primitives += 2;
    return true;
}

// A particle's quad: listed a, b, c, c, d, a (c and a repeated bit for bit),
// its four corners at w = 1 with b beside a, c across from a and d below or
// above a, as floats. Both triangles wind alike (both areas are (b.x - a.x)
// (c.y - a.y)), so, as for a sprite's, the general candidate, box and
// facing tests are skipped and each x and y is projected once; the corners
// it projects are those the general path would. False, with nothing set
// up, when the quad is not such: the general path then takes it.
// The corners come in registers, as a sprite's do.
__attribute__((noinline)) bool SetupParticleQuad(SetupContext& s, const float* a, const float* b, const float* c,
                                                 const float* d)
{
    const float* const v[6] = {a, b, c, c, d, a};
    if (!(a[1] == b[1] && c[0] == b[0] && d[0] == a[0] && d[1] == c[1] && a[0] != b[0] && a[1] != c[1]))
        return false;
    // Projected as a sprite's corners a, b, d (beside a's column) and c.
    ScreenVert q[6];
    bool front;
    if (!ProjectKeptBox(s, a, b, d, c, q, &front)) return false;
    ScreenVert p[6];
    p[0] = q[0], p[1] = q[1], p[2] = q[5], p[3] = q[5], p[4] = q[2], p[5] = q[0];
    const int32_t box[4] = {std::min(p[0].X, p[2].X), std::min(p[0].Y, p[2].Y), std::max(p[0].X, p[2].X),
                            std::max(p[0].Y, p[2].Y)};
    if (RecordParticleBox(s, v, p, box, front)) return true;
    const int corner[4] = {0, 1, 2, 4};
    return FinishQuad(s, v, p, box, front, true, QuadListing::SharedEnds, corner) || NoPixelsInBox(s, box);
}

// A pair of a triangle list as one quad where SetupQuad can take it, else
// as its two triangles.
void SetupPair(SetupContext& s, const float* const* quad, QuadListing listing)
{
    if (QuadCandidate(quad) && SetupQuad(s, quad, listing)) return;
    ClipTriangle(s, quad[0], quad[1], quad[2]);
    ClipTriangle(s, quad[3], quad[4], quad[5]);
}

// A quad given by its corners a, b, c, d, set up as a triangle list's pair
// a, b, c, c, d, a is: a quad the particle's set-up takes is listed
// as particles are (its d differs from its b); for any other the listing is
// found as ListingOf would find it (a, b, c, c, b, d when d repeats b bit
// for bit).
void SetupCornerQuad(SetupContext& s, const float* a, const float* b, const float* c, const float* d)
{
    if (SetupParticleQuad(s, a, b, c, d)) return;
    const float* const quad[6] = {a, b, c, c, d, a};
    uint32_t differB = 0;
    for (int k = 0; k < s.vertFloats; ++k) differB |= Bits(d[k]) ^ Bits(b[k]);
    const QuadListing listing = differB == 0 ? QuadListing::SharedSide : QuadListing::SharedEnds;
    if (!(listing == QuadListing::SharedSide && SetupSpriteQuad(s, a, b, c, a))) SetupPair(s, quad, listing);
}

// Project's fixed-point conversion of four finite floats, lane by lane, in
// floats: the clamped value times kSubPixel (y) is exact, at most 2^24, and
// y less its floor is exact too, so floor(y + 1/2) is that floor plus one
// where the fraction is at least a half, as the sum in a double gives it.
inline __attribute__((always_inline)) BoxLanes FixedLanes(FloatLanes v)
{
    const float limit = float(kProjectLimit);
    // std::clamp, for values that are not NaN (as maxps and minps take them).
    v = _mm_min_ps(_mm_max_ps(v, FloatLanes{} - limit), FloatLanes{} + limit);
    const FloatLanes y = v * float(kSubPixel);
    BoxLanes floor = __builtin_convertvector(y, BoxLanes); // towards zero
    floor += __builtin_convertvector(floor, FloatLanes) > y;
    return floor - (y - __builtin_convertvector(floor, FloatLanes) >= 0.5f);
}

// Four quads of a run of particles (each four corners, quad k's corner j at
// first + (4 k + j) stride), tested and projected side by side, lane k as
// SetupParticleQuad and RecordParticleBox take quad k alone with the same
// operations: bit k of the result set where quad k is sure to be kept as a
// box whose corners are in reach of a stepped one (its varyings aside, see
// KeepSteppedParticle), r's lane k then holding its box and bounds; bit
// 4 + k where it is sure to be a box without pixels (NoPixelsInBox's,
// which records nothing). A quad with neither bit is only not sure: it
// takes SetupCornerQuad.
uint32_t ParticleLanesOf(const SetupContext& s, const float* first, size_t stride, ParticleLanes& r)
{
    typedef FloatLanes F4v;
    auto load = [](const float* f) {
        F4v x;
        std::memcpy(&x, f, sizeof x);
        return x;
    };
    // Corner j's x, y, z and w of the four quads.
    auto corners = [&](int j, F4v* x, F4v* y, F4v* z, F4v* w) {
        const F4v q0 = load(first + size_t(j) * stride), q1 = load(first + size_t(4 + j) * stride),
                  q2 = load(first + size_t(8 + j) * stride), q3 = load(first + size_t(12 + j) * stride);
        const F4v xy01 = __builtin_shufflevector(q0, q1, 0, 4, 1, 5);
        const F4v xy23 = __builtin_shufflevector(q2, q3, 0, 4, 1, 5);
        const F4v zw01 = __builtin_shufflevector(q0, q1, 2, 6, 3, 7);
        const F4v zw23 = __builtin_shufflevector(q2, q3, 2, 6, 3, 7);
        *x = __builtin_shufflevector(xy01, xy23, 0, 1, 4, 5);
        *y = __builtin_shufflevector(xy01, xy23, 2, 3, 6, 7);
        *z = __builtin_shufflevector(zw01, zw23, 0, 1, 4, 5);
        *w = __builtin_shufflevector(zw01, zw23, 2, 3, 6, 7);
    };
    F4v ax, ay, az, aw, bx, by, bz, bw, cx, cy, cz, cw, dx, dy, dz, dw;
    corners(0, &ax, &ay, &az, &aw);
    corners(1, &bx, &by, &bz, &bw);
    corners(2, &cx, &cy, &cz, &cw);
    corners(3, &dx, &dy, &dz, &dw);
    auto finite = [](F4v x) { return x - x == 0.0f; };
    // SetupParticleQuad's listing: b beside a, c across from a, d below or above a.
    BoxLanes ok = (ay == by) & (cx == bx) & (dx == ax) & (dy == cy) & (ax != bx) & (ay != cy);
    // ProjectSpriteCorners of a, b, d and c: x of a and b, y of a and d. The
    // four z the same bits (else not sure), so a's tests stand for all and
    // their depths are one.
    const BoxLanes zBits = (BoxLanes)az;
    ok &= ((BoxLanes)bz == zBits) & ((BoxLanes)cz == zBits) & ((BoxLanes)dz == zBits);
    ok &= finite(ax) & finite(bx) & finite(ay) & finite(dy) & finite(az);
    ok &= (aw == 1.0f) & (bw == 1.0f) & (cw == 1.0f) & (dw == 1.0f);
    const float gx = s.limits.guardX, gy = s.limits.guardY;
    ok &= (ax + gx >= 0.0f) & (gx - ax >= 0.0f) & (bx + gx >= 0.0f) & (gx - bx >= 0.0f);
    ok &= (ay + gy >= 0.0f) & (gy - ay >= 0.0f) & (dy + gy >= 0.0f) & (gy - dy >= 0.0f);
    if (s.depthClip) ok &= (az >= 0.0f) & (aw - az >= 0.0f);
    const F4v xa = (ax + 1.0f) * 0.5f * s.vpW + s.vpX, xb = (bx + 1.0f) * 0.5f * s.vpW + s.vpX;
    const F4v ya = (1.0f - ay) * 0.5f * s.vpH + s.vpY, yd = (1.0f - dy) * 0.5f * s.vpH + s.vpY;
    ok &= finite(xa) & finite(xb) & finite(ya) & finite(yd);
    if (MaskBits(ok) == 0) return 0;
    // Lanes already refused are converted as zeros (they may hold anything).
    auto kept = [&ok](F4v x) { return (F4v)((BoxLanes)x & ok); };
    const BoxLanes x0 = FixedLanes(kept(xa)), x1 = FixedLanes(kept(xb));
    const BoxLanes y0 = FixedLanes(kept(ya)), y1 = FixedLanes(kept(yd));
    // ProjectKeptBox: an area, and the facing the culling keeps.
    ok &= (x0 != x1) & (y0 != y1);
    const BoxLanes clockwise = ~((x1 > x0) ^ (y1 > y0));
    const BoxLanes front = s.frontCCW ? ~clockwise : clockwise;
    if (s.cull == D3D11_CULL_BACK) ok &= front;
    else if (s.cull == D3D11_CULL_FRONT) ok &= ~front;
    // QuadPrim's pixels of the box.
    const ClipLimits& l = s.limits;
    const BoxLanes boxX0 = x0 < x1 ? x0 : x1, boxX1 = x0 < x1 ? x1 : x0;
    const BoxLanes boxY0 = y0 < y1 ? y0 : y1, boxY1 = y0 < y1 ? y1 : y0;
    BoxLanes minX = -((kSubPixel / 2 - boxX0) >> 8), minY = -((kSubPixel / 2 - boxY0) >> 8);
    BoxLanes maxX = (boxX1 - kSubPixel / 2 - 1) >> 8, maxY = (boxY1 - kSubPixel / 2 - 1) >> 8;
    static_assert(kSubPixel == 1 << 8);
    minX = minX < l.minX ? BoxLanes{} + l.minX : minX;
    minY = minY < l.minY ? BoxLanes{} + l.minY : minY;
    maxX = l.maxX < maxX ? BoxLanes{} + l.maxX : maxX;
    maxY = l.maxY < maxY ? BoxLanes{} + l.maxY : maxY;
    const BoxLanes some = (minX <= maxX) & (minY <= maxY);
    // A box without pixels: NoPixelsInBox's, whatever else the quad holds.
    const BoxLanes none = ok & ~some;
    // Pixels, at most kGatheredWidth - 1 wide.
    ok &= some & (maxX - minX < kGatheredWidth);
    // The box's depth.
    const F4v depth = DepthLanes(s, az);
    // SteppedCorners' reach.
    ok &= (x0 > -kSteppedReach) & (x0 < kSteppedReach) & (y0 > -kSteppedReach) & (y0 < kSteppedReach) &
          (x1 > -kSteppedReach) & (x1 < kSteppedReach) & (y1 > -kSteppedReach) & (y1 < kSteppedReach);
    r.x0 = x0, r.y0 = y0, r.x1 = x1, r.y1 = y1;
    r.minX = minX, r.minY = minY, r.maxX = maxX, r.maxY = maxY;
    r.z = (BoxLanes)depth, r.front = front;
    return uint32_t(MaskBits(ok) | MaskBits(none) << 4);
}

// Quad k of lanes r (corners a, b, c, d) kept as a stepped box where its
// varyings let it, as RecordParticleBox keeps it; false, with nothing set
// up, where they do not.
inline __attribute__((always_inline)) bool KeepSteppedParticle(SetupContext& s, const float* a, const float* b,
                                                               const float* c, const float* d,
                                                               const ParticleLanes& r, int k)
{
    a += 4, b += 4, c += 4, d += 4;
    const uint32_t tu = s.texelU, tv = s.texelV;
    if (!OtherVaryingsAlike(s, a, b, c, d) || !SteppedValues(a[tu], b[tu], c[tu], d[tu], a[tv], b[tv], c[tv], d[tv]))
        return false;
    PrimBox box;
    box.x0 = r.x0[k], box.y0 = r.y0[k], box.x1 = r.x1[k], box.y1 = r.y1[k];
    box.z = std::bit_cast<float>(r.z[k]);
    box.stepped = true;
    box.u0 = a[tu], box.u1 = c[tu], box.v0 = a[tv], box.v1 = c[tv];
    box.planes = UINT32_MAX;
    Prim prim;
    prim.perspective = false;
    prim.frontFacing = r.front[k] != 0;
    prim.draw = s.draw;
    prim.shape = kNoShape;
    prim.minX = r.minX[k], prim.minY = r.minY[k], prim.maxX = r.maxX[k], prim.maxY = r.maxY[k];
    prim.refX = float(box.x0) / kSubPixel;
    prim.refY = float(box.y0) / kSubPixel;
    KeepParticleBox(s, box, a, prim);
    return true;
}

// Four quads of a run of particles (quad k's corners at first + 4 k stride,
// as ParticleLanesOf takes them), each set up as SetupCornerQuad sets it
// up, in their order: those the lanes are sure of kept as stepped boxes or
// counted as boxes without pixels straight away, the others down
// SetupCornerQuad.
__attribute__((noinline)) void SetupParticleQuads(SetupContext& s, const float* first, size_t stride)
{
    ParticleLanes lanes;
    const uint32_t sure = ParticleLanesOf(s, first, stride, lanes);
    for (int k = 0; k < 4; ++k) {
        const float* a = first + size_t(4 * k) * stride;
        const float *b = a + stride, *c = b + stride, *d = c + stride;
        if ((sure >> (4 + k) & 1) != 0) {
            const int32_t box[4] = {std::min(lanes.x0[k], lanes.x1[k]), std::min(lanes.y0[k], lanes.y1[k]),
                                    std::max(lanes.x0[k], lanes.x1[k]), std::max(lanes.y0[k], lanes.y1[k])};
            NoPixelsInBox(s, box);
        } else if (!((sure >> k & 1) != 0 && KeepSteppedParticle(s, a, b, c, d, lanes, k))) {
            SetupCornerQuad(s, a, b, c, d);
        }
    }
}

constexpr size_t kRecentRecords = 4; // how far back a draw looks for a record to share

int32_t RecordSampler(PendingWork& w, const SamplerDesc& desc)
{
    const size_t n = w.samplers.size();
    for (size_t i = n; i > 0 && i + kRecentRecords > n; --i)
        if (std::memcmp(&w.samplers[i - 1], &desc, sizeof desc) == 0) return int32_t(i - 1);
    w.samplers.push_back(desc);
    return int32_t(n);
}

// The record of a view recorded lately, -1 for none. The texels cannot change
// in between: every write to a texture runs the pending work first.
int32_t RecentView(const PendingWork& w, const ShaderResourceView* view)
{
    const size_t n = w.viewHolds.size();
    for (size_t i = n; i > 0 && i + kRecentRecords > n; --i)
        if (w.viewHolds[i - 1].get() == view) return int32_t(i - 1);
    return -1;
}

// Whether a draw in the bound state would make a record equal to d (the
// pixel shader and its constants, textures, samplers, blend and depth state).
bool SameDrawState(const PendingWork& w, const DrawRecord& d, const Context::Bound& b, const PixelShaderCode& ps,
                   uint32_t varyings, const int32_t* views, const int32_t* samplers)
{
    if (d.run != ps.run || d.varyings != varyings || d.copiesTexel != ps.copiesTexel ||
        d.modulatesTexel != ps.modulatesTexel || d.texelU != ps.texelU ||
        d.texelV != ps.texelV || d.uniformOverFlat != ps.uniformOverFlat || d.psHold != b.psHold)
        return false;
    if (std::memcmp(d.view, views, sizeof d.view) != 0 || std::memcmp(d.sampler, samplers, sizeof d.sampler) != 0)
        return false;
    for (int i = 0; i < kConstantSlots; ++i) {
        const uint32_t size = b.psCb[i] ? b.psCb[i]->Desc().byteWidth : 0;
        if (d.cbSize[i] != size) return false;
        if (size && std::memcmp(w.constants.data() + d.cbOffset[i], b.psCb[i]->Data(), size) != 0) return false;
    }
    const bool depthActive = w.depth != nullptr && (b.depthStencil.depthEnable || b.depthStencil.stencilEnable);
    return std::memcmp(&d.blend, &b.blend.renderTarget[0], sizeof d.blend) == 0 &&
           std::memcmp(d.blendFactor, b.blendFactor, sizeof d.blendFactor) == 0 &&
           std::memcmp(&d.depthStencil, &b.depthStencil, sizeof d.depthStencil) == 0 && d.stencilRef == b.stencilRef &&
           d.depthActive == depthActive;
}

// The record of a draw in the bound state: one of the last few draws' when
// its state is equal (many small draws alternating between a few states
// cost no record of their own), else a new one.
uint32_t RecordDrawState(const Context::Bound& b, PendingWork& w, const PixelShaderCode& ps, uint32_t varyings)
{
    // What the pixels will need: the textures and samplers first, as record indices.
    int32_t samplers[kTextureSlots], views[kTextureSlots];
    for (int i = 0; i < kTextureSlots; ++i) {
        samplers[i] = -1;
        views[i] = -1;
        if (b.sampler[i]) samplers[i] = RecordSampler(w, b.sampler[i]->GetDesc());
        ShaderResourceView* view = b.srv[i];
        if (view == nullptr || w.colour == view->Texture() || w.depth == view->Texture()) continue;
        // Draws that alternate between a few textures share their records.
        views[i] = RecentView(w, view);
        if (views[i] >= 0) continue;
        views[i] = int32_t(w.views.size());
        w.viewHolds.push_back(b.srvHold[i]);
        w.views.emplace_back();
        TextureViewRecord& t = w.views.back();
        t.format = view->ViewFormat();
        t.levels = std::min<uint32_t>(view->LevelCount(), 16);
        for (uint32_t l = 0; l < t.levels; ++l) {
            Texture2D* tex = view->Texture();
            const uint32_t level = view->FirstLevel() + l;
            t.level[l] = {tex->Data(level), tex->Width(level), tex->Height(level), tex->RowPitch(level)};
        }
    }
    const size_t recorded = w.draws.size();
    for (size_t i = recorded; i > 0 && i + kRecentRecords > recorded; --i)
        if (SameDrawState(w, w.draws[i - 1], b, ps, varyings, views, samplers)) return uint32_t(i - 1);
    w.draws.emplace_back();
    DrawRecord& d = w.draws.back();
    d.run = ps.run;
    d.varyings = varyings;
    d.copiesTexel = ps.copiesTexel;
    d.modulatesTexel = ps.modulatesTexel;
    d.texelU = ps.texelU;
    d.texelV = ps.texelV;
    d.uniformOverFlat = ps.uniformOverFlat;
    d.psHold = b.psHold;
    std::memcpy(d.view, views, sizeof views);
    std::memcpy(d.sampler, samplers, sizeof samplers);
    for (int i = 0; i < kConstantSlots; ++i) {
        if (b.psCb[i] == nullptr) continue;
        const uint32_t size = b.psCb[i]->Desc().byteWidth;
        d.cbOffset[i] = uint32_t(w.constants.size());
        d.cbSize[i] = size;
        w.constants.insert(w.constants.end(), b.psCb[i]->Data(), b.psCb[i]->Data() + size);
    }
    d.blend = b.blend.renderTarget[0];
    std::memcpy(d.blendFactor, b.blendFactor, sizeof d.blendFactor);
    d.depthStencil = b.depthStencil;
    d.stencilRef = b.stencilRef;
    d.depthActive = w.depth != nullptr && (b.depthStencil.depthEnable || b.depthStencil.stencilEnable);
    return uint32_t(recorded);
}

// The guard band and the clip rectangle of the bound viewport, scissor and target.
ClipLimits ClipLimitsOf(const Context::Bound& b, const PendingWork& w)
{
    ClipLimits l;
    l.rasterStamp = b.rasterStamp;
    const float vpX = b.viewport.topLeftX, vpY = b.viewport.topLeftY, vpW = b.viewport.width, vpH = b.viewport.height;
    const float edgeX = std::max(std::fabs(vpX), std::fabs(vpX + vpW));
    const float edgeY = std::max(std::fabs(vpY), std::fabs(vpY + vpH));
    l.guardX = std::max(1.0f, (kGuardLimit - edgeX) / std::max(vpW * 0.5f, 1.0f));
    l.guardY = std::max(1.0f, (kGuardLimit - edgeY) / std::max(vpH * 0.5f, 1.0f));
    const Texture2D* target = w.colour ? w.colour : w.depth;
    l.minX = std::max(0, int32_t(std::ceil(vpX - 0.5f)));
    l.minY = std::max(0, int32_t(std::ceil(vpY - 0.5f)));
    l.maxX = std::min(int32_t(target->Width(0)) - 1, int32_t(std::ceil(vpX + vpW - 0.5f)) - 1);
    l.maxY = std::min(int32_t(target->Height(0)) - 1, int32_t(std::ceil(vpY + vpH - 0.5f)) - 1);
    if (b.raster.scissorEnable) {
        l.minX = std::max(l.minX, b.scissor.left);
        l.minY = std::max(l.minY, b.scissor.top);
        l.maxX = std::min(l.maxX, b.scissor.right - 1);
        l.maxY = std::min(l.maxY, b.scissor.bottom - 1);
    }
    return l;
}

// The planes of a position matrix under a guard band (x + g w, g w - x,
// y + g w, g w - y, each affine in the position); out of line, as draws
// share a matrix for long runs.
__attribute__((noinline)) void WorkOutGuardPlanes(GuardPlanes& cache, const uint8_t* bytes, const ClipLimits& limits)
{
    cache.valid = true;
    std::memcpy(cache.matrix, bytes, sizeof cache.matrix);
    cache.guardX = limits.guardX;
    cache.guardY = limits.guardY;
    const float* m = cache.matrix;
    cache.finite = true;
    for (int e = 0; e < 16; ++e) cache.finite &= std::isfinite(m[e]);
    for (int plane = 0; plane < 4; ++plane) {
        const int axis = plane < 2 ? 0 : 1;
        const double g = plane < 2 ? limits.guardX : limits.guardY, sign = (plane & 1) ? -1.0 : 1.0;
        cache.base[plane] = sign * m[12 + axis] + g * m[15];
        cache.baseScale[plane] = std::fabs(m[12 + axis]) + g * std::fabs(m[15]);
        for (int k = 0; k < 3; ++k) {
            cache.coefficient[plane][k] = sign * m[4 * k + axis] + g * m[4 * k + 3];
            cache.axisScale[plane][k] = std::fabs(m[4 * k + axis]) + g * std::fabs(m[4 * k + 3]);
        }
    }
}

// The planes of the matrix at bytes, kept while the matrix and the guard band stay.
const GuardPlanes& GuardPlanesOf(GuardPlanes& cache, const uint8_t* bytes, const ClipLimits& limits)
{
    // The matrix compared bit for bit where it lies, inline (a library call costs more than the compare).
    uint64_t differ = 0;
    for (int e = 0; e < 8; ++e) {
        uint64_t was, now;
        std::memcpy(&was, reinterpret_cast<const uint8_t*>(cache.matrix) + 8 * e, 8);
        std::memcpy(&now, bytes + 8 * e, 8);
        differ |= was ^ now;
    }
    if (cache.valid && differ == 0 && cache.guardX == limits.guardX && cache.guardY == limits.guardY) return cache;
    WorkOutGuardPlanes(cache, bytes, limits);
    return cache;
}

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

// Whether the quad of six vertices at v (stride bytes apart) is listed as
// sprites are, a, b, c, c, b, d, its repeated corners' bytes the same. The
// built-in textured format's stride is a constant to the compiler.
template <size_t kStride>
inline __attribute__((always_inline)) bool ListedAsSprite(const uint8_t* v, size_t stride)
{
    if constexpr (kStride != 0) stride = kStride;
    // Words of eight bytes where the stride is known to hold them.
    using Word = std::conditional_t<kStride != 0 && kStride % 8 == 0, uint64_t, uint32_t>;
    Word differ = 0;
    for (size_t k = 0; k < stride; k += sizeof(Word)) {
        Word c, c2, bw, b2;
        std::memcpy(&c, v + 2 * stride + k, sizeof c);
        std::memcpy(&c2, v + 3 * stride + k, sizeof c);
        std::memcpy(&bw, v + 1 * stride + k, sizeof c);
        std::memcpy(&b2, v + 4 * stride + k, sizeof c);
        differ |= (c ^ c2) | (bw ^ b2);
    }
    return differ == 0;
}

// Whether a draw of count vertices of the stride may be listed as sprites.
inline bool SpriteListable(size_t stride, uint32_t count)
{
    return count % 6 == 0 && stride % 4 == 0 && stride != 0 && stride <= 64;
}

// Whether every vertex of the draw lies beyond one side (x or y) of the
// guard band, so that clipping would leave nothing of any primitive: found
// from the box of the input positions through the shader's position matrix,
// with room for the shader's rounding, before any vertex is shaded. With
// sprites given (a triangle list), the same walk finds whether the whole
// draw is listed as sprites (see ListedAsSprites), and sets it then; the box
// of a quad so listed is that of its four corners.
bool BeyondGuardBand(const Context::Bound& b, GuardPlanes& cache, const VertexShaderCode& vs,
                     const ClipLimits& limits, uint32_t vertexCount, uint32_t startVertex, bool* sprites)
{
    if (vs.positionSlot < 0 || vs.positionSlot >= kConstantSlots || vs.inputCount == 0 || b.stride == 0) return false;
    const Buffer* cb = b.vsCb[vs.positionSlot];
    if (cb == nullptr || uint64_t(cb->Desc().byteWidth) < uint64_t(vs.positionMatrix) + 64) return false;
    const InputLayout::Source& src = b.layout->At(0);
    uint32_t axes = 0;
    switch (src.format) {
    case DXGI_FORMAT_R32G32_FLOAT: axes = 2; break;
    case DXGI_FORMAT_R32G32B32_FLOAT:
    case DXGI_FORMAT_R32G32B32A32_FLOAT: axes = 3; break;
    default: return false;
    }
    const uint64_t first = uint64_t(b.offset) + uint64_t(startVertex) * b.stride + src.offset;
    if (first + uint64_t(vertexCount - 1) * b.stride + 4 * axes > b.vertexBuffer->Desc().byteWidth) return false;
    // The vector loads below need each position followed by 16 - 4 axes bytes of the draw.
    if (b.stride < 4 * axes) return false;
    const GuardPlanes& planes = GuardPlanesOf(cache, cb->Data() + vs.positionMatrix, limits);
    if (!planes.finite) return false;
    // The box, four lanes a vertex (lanes past the axes are ignored). Every
    // vertex but the last is followed by the next one's position, so sixteen
    // bytes from it lie inside the range checked above.
    const uint8_t* at = b.vertexBuffer->Data() + first;
    const uint32_t stride = b.stride;
    // The last position read as floats into lanes (bytes copied into a
    // vector in memory would be loaded back whole before their store lands).
    float p[3] = {0, 0, 0};
    std::memcpy(p, at + size_t(vertexCount - 1) * stride, 8);
    if (axes == 3) std::memcpy(p + 2, at + size_t(vertexCount - 1) * stride + 8, 4);
    const F4 last = {p[0], p[1], p[2], 0.0f};
    F4 lo0 = last, hi0 = last, lo1 = last, hi1 = last;
    // A NaN passes the box by (its comparisons are false); infinities reach it.
    I4 nan = {0, 0, 0, 0};
    auto grow = [&](F4& lo, F4& hi, const uint8_t* p) {
        F4 v;
        std::memcpy(&v, p, sizeof v);
        nan |= v != v;
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    };
    // Quads listed as sprites: their corners a, b, c and d grown (c and b
    // repeat bit for bit, d of the last quad is the last position).
    auto spriteWalk = [&](auto fixedStride) {
        const uint8_t* v = at - src.offset;
        const size_t s = decltype(fixedStride)::value != 0 ? decltype(fixedStride)::value : stride;
        for (uint32_t q = 0; q < vertexCount; q += 6, v += 6 * s) {
            if (!ListedAsSprite<decltype(fixedStride)::value>(v, s)) return false;
            const uint8_t* p = v + src.offset;
            grow(lo0, hi0, p), grow(lo1, hi1, p + s), grow(lo0, hi0, p + 2 * s);
            if (q + 6 < vertexCount) grow(lo1, hi1, p + 5 * s);
        }
        return true;
    };
    bool listed = false;
    if (sprites != nullptr && SpriteListable(stride, vertexCount)) {
        listed = stride == 24 ? spriteWalk(std::integral_constant<size_t, 24>{})
                              : spriteWalk(std::integral_constant<size_t, 0>{});
        if (!listed) lo0 = hi0 = lo1 = hi1 = last, nan = I4{0, 0, 0, 0};
    }
    uint32_t i = listed ? vertexCount : 0;
    for (; i + 2 < vertexCount; i += 2, at += 2 * size_t(stride)) grow(lo0, hi0, at), grow(lo1, hi1, at + stride);
    if (i + 1 < vertexCount) grow(lo0, hi0, at);
    if (listed) *sprites = true;
    lo0 = lo1 < lo0 ? lo1 : lo0;
    hi0 = hi1 > hi0 ? hi1 : hi0;
    nan |= last != last;
    float lo[3] = {lo0[0], lo0[1], axes == 3 ? lo0[2] : 0.0f}, hi[3] = {hi0[0], hi0[1], axes == 3 ? hi0[2] : 0.0f};
    bool bad = nan[0] || nan[1] || (axes == 3 && nan[2]);
    for (int k = 0; k < 3; ++k) bad |= !std::isfinite(lo[k]) || !std::isfinite(hi[k]);
    if (bad) return false;
    // The largest plane distance over the box is at a corner.
    for (int plane = 0; plane < 4; ++plane) {
        double largest = planes.base[plane];
        double scale = planes.baseScale[plane];
        for (int k = 0; k < 3; ++k) {
            const double c = planes.coefficient[plane][k];
            largest += std::max(c * lo[k], c * hi[k]);
            scale += planes.axisScale[plane][k] * std::max(std::fabs(double(lo[k])), std::fabs(double(hi[k])));
        }
        if (largest < -1e-5 * scale - 1e-30) return true;
    }
    return false;
}

// Vertices shaded at a time: a list's scratch (inputs and outputs) stays in
// the cache between the vertex stage and the set-up that reads it. A
// multiple of 6 and of 4, so that the quads of a list (pairs of triangles
// counted from the draw's first vertex, or four corners) never straddle two
// chunks.
constexpr uint32_t kShadeChunk = 384;

// Input assembly of vertices [startVertex, startVertex + count): every
// element the layout names, read as float4 into in (bytes past the end of
// the buffer read as zero).
void AssembleVertices(const Context::Bound& b, uint32_t nIn, uint32_t startVertex, uint32_t count, float* in)
{
    const Buffer& vb = *b.vertexBuffer;
    const uint64_t vbSize = vb.Desc().byteWidth;
    for (uint32_t j = 0; j < nIn; ++j) {
        const InputLayout::Source& src = b.layout->At(j);
        const uint64_t bytes = Format_Bytes(src.format);
        const uint64_t first = uint64_t(b.offset) + uint64_t(startVertex) * b.stride + src.offset;
        // Addresses grow with the vertex, so the elements inside the buffer are a prefix.
        uint32_t inside = 0;
        if (first + bytes <= vbSize)
            inside = b.stride == 0 ? count
                                   : uint32_t(std::min<uint64_t>(count, (vbSize - first - bytes) / b.stride + 1));
        if (inside > 0) Format_LoadVertices(src.format, vb.Data() + first, b.stride, inside, in + size_t(j) * 4, nIn * 4);
        for (uint32_t i = inside; i < count; ++i) {
            float* dst = in + (size_t(i) * nIn + j) * 4;
            dst[0] = dst[1] = dst[2] = 0.0f;
            dst[3] = 1.0f;
        }
    }
}

// How a shader that passes its inputs through (VertexShaderCode::passesThrough)
// has each float it reads read from a vertex's bytes: a float or an eight-bit
// channel (as Format_LoadVertices reads them) at a byte offset, or a constant.
enum class PassKind : uint8_t { Float, Unorm, Zero, One };
struct PassRead {
    PassKind kind;
    uint32_t offset;
};
// Varyings read alike side by side, copied a column at a time: count floats
// (up to 4) from consecutive float offsets, four channels from consecutive
// bytes (a colour), or one value of any kind.
struct PassColumn {
    PassKind kind;
    uint8_t first, count; // varyings [first, first + count)
    uint32_t offset;
};
struct PassPlan {
    float matrix[16];
    PassRead position[3];
    bool positionFloats; // x, y and z three floats side by side
    uint32_t columns;
    PassColumn column[kMaxVaryings];
};

// Input float `source` (input * 4 + component) of the bound layout, or false
// for a format the plan does not read.
bool PassReadOf(const Context::Bound& b, uint32_t nIn, int source, PassRead* r)
{
    if (source < 0) {
        *r = {PassKind::Zero, 0};
        return true;
    }
    const uint32_t input = uint32_t(source) / 4, component = uint32_t(source) % 4;
    if (input >= nIn || input >= b.layout->Count()) return false;
    const InputLayout::Source& src = b.layout->At(input);
    int floats = 0;
    switch (src.format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: floats = 4; break;
    case DXGI_FORMAT_R32G32B32_FLOAT: floats = 3; break;
    case DXGI_FORMAT_R32G32_FLOAT: floats = 2; break;
    case DXGI_FORMAT_R32_FLOAT: floats = 1; break;
    case DXGI_FORMAT_R8G8B8A8_UNORM: *r = {PassKind::Unorm, src.offset + component}; return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
        *r = {PassKind::Unorm, src.offset + (component < 3 ? 2 - component : 3)};
        return true;
    default: return false;
    }
    if (int(component) < floats) *r = {PassKind::Float, src.offset + 4 * component};
    else *r = {component == 3 ? PassKind::One : PassKind::Zero, 0};
    return true;
}

// The plan of a draw whose shader passes through and whose layout the plan
// reads, for vertices [startVertex, startVertex + vertexCount) that all lie
// inside the buffer; false otherwise (the shader is run).
bool PassPlanOf(const Context::Bound& b, const VertexShaderCode& vs, const ShaderConstants& constants,
                uint32_t vertexCount, uint32_t startVertex, uint32_t varyings, PassPlan* plan)
{
    if (vs.passesThrough == nullptr || vs.positionSlot < 0 || vs.positionSlot >= kConstantSlots ||
        vs.inputCount == 0 || varyings > kMaxVaryings || !vs.passesThrough(constants))
        return false;
    const uint8_t* m = constants.data[vs.positionSlot];
    if (m == nullptr || uint64_t(constants.size[vs.positionSlot]) < uint64_t(vs.positionMatrix) + 64) return false;
    std::memcpy(plan->matrix, m + vs.positionMatrix, sizeof plan->matrix);
    for (int c = 0; c < 3; ++c)
        if (!PassReadOf(b, vs.inputCount, c, &plan->position[c])) return false;
    plan->positionFloats = true;
    for (int c = 0; c < 3; ++c)
        plan->positionFloats &= plan->position[c].kind == PassKind::Float &&
                                plan->position[c].offset == plan->position[0].offset + 4 * uint32_t(c);
    PassRead read[kMaxVaryings];
    for (uint32_t k = 0; k < varyings; ++k)
        if (!PassReadOf(b, vs.inputCount, vs.passSource[k], &read[k])) return false;
    plan->columns = 0;
    for (uint32_t k = 0; k < varyings;) {
        PassColumn c{read[k].kind, uint8_t(k), 1, read[k].offset};
        auto follows = [&](uint32_t j, uint32_t step) {
            return read[j].kind == c.kind && read[j].offset == c.offset + step * (j - k);
        };
        if (c.kind == PassKind::Float)
            while (c.count < 4 && k + c.count < varyings && follows(k + c.count, 4)) ++c.count;
        if (c.kind == PassKind::Unorm && k + 3 < varyings && follows(k + 1, 1) && follows(k + 2, 1) &&
            follows(k + 3, 1))
            c.count = 4;
        plan->column[plan->columns++] = c;
        k += c.count;
    }
    uint64_t widest = 0; // bytes of a vertex the plan reads
    for (uint32_t j = 0; j < vs.inputCount && j < b.layout->Count(); ++j)
        widest = std::max(widest, uint64_t(b.layout->At(j).offset) + Format_Bytes(b.layout->At(j).format));
    const uint64_t end = uint64_t(b.offset) + (uint64_t(startVertex) + vertexCount - 1) * b.stride + widest;
    return end <= b.vertexBuffer->Desc().byteWidth;
}

inline float ReadFloatAt(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

float PassValue(const PassRead& r, const uint8_t* vertex)
{
    switch (r.kind) {
    case PassKind::Float: return ReadFloatAt(vertex + r.offset);
    case PassKind::Unorm: return float(vertex[r.offset]) * kInv255;
    case PassKind::Zero: return 0.0f;
    default: return 1.0f;
    }
}

// Whether the plan is the built-in textured shader's over its layout (or any
// alike): the position three floats, then a colour of four bytes as
// varyings 0 to 3, two floats as 4 and 5, and a zero as 6, the last.
inline bool TexturedColourPlan(const PassPlan& plan, int outFloats)
{
    const PassColumn* c = plan.column;
    return plan.positionFloats && plan.columns == 3 && outFloats == 11 && c[0].kind == PassKind::Unorm &&
           c[0].first == 0 && c[0].count == 4 && c[1].kind == PassKind::Float && c[1].first == 4 &&
           c[1].count == 2 && c[2].kind == PassKind::Zero && c[2].first == 6;
}

// What the shader would write for count vertices, output i's read at at(i):
// the position through the matrix, then the varyings a column at a time (its
// kind settled once a column).
template <typename At>
inline __attribute__((always_inline)) void PassVerticesAt(const PassPlan& plan, uint32_t count, int outFloats,
                                                          float* out, At at)
{
    typedef float F4 __attribute__((vector_size(16)));
    typedef uint8_t B16 __attribute__((vector_size(16)));
    typedef int32_t I4 __attribute__((vector_size(16)));
    const size_t step = size_t(outFloats);
    const float* m = plan.matrix;
    if (TexturedColourPlan(plan, outFloats)) {
        // Every vertex read once and all of it written in one go: the
        // columns' passes below would each walk the vertices again. The same
        // operations, in the same order, as theirs.
        const F4 m0 = {m[0], m[1], m[2], m[3]}, m1 = {m[4], m[5], m[6], m[7]};
        const F4 m2 = {m[8], m[9], m[10], m[11]}, m3 = {m[12], m[13], m[14], m[15]};
        const F4 scale = {kInv255, kInv255, kInv255, kInv255};
        const B16 zero = {};
        const size_t position = plan.position[0].offset, colour = plan.column[0].offset,
                     texel = plan.column[1].offset;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = at(i);
            float* o = out + i * step;
            const float x = ReadFloatAt(e + position), y = ReadFloatAt(e + position + 4),
                        z = ReadFloatAt(e + position + 8);
            const F4 p = x * m0 + y * m1 + z * m2 + m3;
            std::memcpy(o, &p, sizeof p);
            uint32_t word;
            std::memcpy(&word, e + colour, 4);
            const B16 bytes = (B16)(I4{int32_t(word), 0, 0, 0});
            const B16 words =
                __builtin_shufflevector(bytes, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
            const B16 dwords =
                __builtin_shufflevector(words, zero, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
            const F4 c = __builtin_convertvector((I4)dwords, F4) * scale;
            std::memcpy(o + 4, &c, sizeof c);
            std::memcpy(o + 8, e + texel, 8);
            o[10] = 0.0f;
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = at(i);
        float p[3];
        if (plan.positionFloats) std::memcpy(p, e + plan.position[0].offset, sizeof p);
        else
            for (int c = 0; c < 3; ++c) p[c] = PassValue(plan.position[c], e);
        float* o = out + i * step;
        for (int c = 0; c < 4; ++c) o[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
    }
    for (uint32_t j = 0; j < plan.columns; ++j) {
        const PassColumn c = plan.column[j];
        float* o = out + 4 + c.first;
        const size_t offset = c.offset;
        if (c.kind == PassKind::Unorm && c.count == 4) {
            // Each channel converted and scaled alone, as in the scalar read.
            // The bytes widened by interleaving with zeros (two unpacks), which
            // the baseline instruction set does in registers where a
            // conversion of bytes to words would take them out one by one.
            const F4 scale = {kInv255, kInv255, kInv255, kInv255};
            const B16 zero = {};
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t word;
                std::memcpy(&word, at(i) + offset, 4);
                const B16 bytes = (B16)(I4{int32_t(word), 0, 0, 0});
                const B16 words = __builtin_shufflevector(bytes, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6,
                                                          22, 7, 23);
                const B16 dwords = __builtin_shufflevector(words, zero, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6,
                                                           7, 22, 23);
                const F4 v = __builtin_convertvector((I4)dwords, F4) * scale;
                std::memcpy(o + i * step, &v, sizeof v);
            }
        } else if (c.kind == PassKind::Float) {
            // Lengths known at compile time: a copy of any other is a library call.
            auto copy = [&](auto floats) {
                for (uint32_t i = 0; i < count; ++i) std::memcpy(o + i * step, at(i) + offset, 4 * floats.value);
            };
            switch (c.count) {
            case 1: copy(std::integral_constant<size_t, 1>{}); break;
            case 2: copy(std::integral_constant<size_t, 2>{}); break;
            case 3: copy(std::integral_constant<size_t, 3>{}); break;
            default: copy(std::integral_constant<size_t, 4>{}); break;
            }
        } else if (c.kind == PassKind::Unorm) {
            for (uint32_t i = 0; i < count; ++i) o[i * step] = float(at(i)[offset]) * kInv255;
        } else {
            const float value = c.kind == PassKind::Zero ? 0.0f : 1.0f;
            for (uint32_t i = 0; i < count; ++i) o[i * step] = value;
        }
    }
}

// PassVerticesAt for count vertices from startVertex.
void PassVertices(const Context::Bound& b, const PassPlan& plan, uint32_t startVertex, uint32_t count,
                  int outFloats, float* out)
{
    const uint8_t* first = b.vertexBuffer->Data() + b.offset + size_t(startVertex) * b.stride;
    const size_t stride = b.stride;
    PassVerticesAt(plan, count, outFloats, out, [=](uint32_t i) { return first + i * stride; });
}

// Whether every quad of count vertices from startVertex (count a multiple of
// six) is listed as sprites are, a, b, c, c, b, d, its repeated corners'
// bytes the same: their output is then the same, bit for bit, and only its
// four corners are read (PassSpriteCorners).
bool ListedAsSprites(const Context::Bound& b, uint32_t startVertex, uint32_t count)
{
    const size_t stride = b.stride;
    if (!SpriteListable(stride, count)) return false;
    const uint8_t* at = b.vertexBuffer->Data() + b.offset + size_t(startVertex) * stride;
    for (uint32_t q = 0; q < count; q += 6, at += 6 * stride)
        if (!ListedAsSprite<0>(at, stride)) return false;
    return true;
}

// The four corners a, b, c and d of each of the quads ListedAsSprites
// found, read into out four a quad.
void PassSpriteCorners(const Context::Bound& b, const PassPlan& plan, uint32_t startVertex, uint32_t count,
                       int outFloats, float* out)
{
    const uint8_t* first = b.vertexBuffer->Data() + b.offset + size_t(startVertex) * b.stride;
    const size_t stride = b.stride;
    // The corners' bytes in a quad's six vertices (its vertices 0, 1, 2 and 5).
    const size_t corner[4] = {0, stride, 2 * stride, 5 * stride};
    PassVerticesAt(plan, count / 6 * 4, outFloats, out,
                   [&](uint32_t i) { return first + size_t(i >> 2) * (6 * stride) + corner[i & 3]; });
}

// A draw that may leave primitives: shaded, clipped, set up and binned (out
// of line, so that the draws dropped before it keep a small frame). Lists
// are shaded and set up a chunk at a time; strips whole.
__attribute__((noinline)) void RecordShaded(Context::Bound& b, PendingWork& w, uint32_t vertexCount,
                                            uint32_t startVertex, bool listedAsSprites, uint64_t* primitives)
{
    const ClipLimits& limits = w.limits;
    const VertexShaderCode& vs = b.vs->Code();
    const PixelShaderCode& ps = b.ps->Code();
    const uint32_t nIn = vs.inputCount;
    const int outFloats = int(4 + vs.varyingCount);
    const bool chunked = b.topology == D3D11_PRIMITIVE_TOPOLOGY_POINTLIST ||
                         b.topology == D3D11_PRIMITIVE_TOPOLOGY_LINELIST ||
                         b.topology == D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST ||
                         b.topology == SOFTWARE_PRIMITIVE_TOPOLOGY_QUAD_CORNERS;
    const uint32_t chunk = chunked ? std::min(vertexCount, kShadeChunk) : vertexCount;

    // The scratch only grows: a resize to a larger size fills the new part,
    // which draws of varying sizes would pay for again and again.
    if (w.vertexIn.size() < size_t(chunk) * nIn * 4) w.vertexIn.resize(size_t(chunk) * nIn * 4);
    if (w.vertexOut.size() < size_t(chunk) * size_t(outFloats)) w.vertexOut.resize(size_t(chunk) * size_t(outFloats));
    ShaderConstants vsConstants;
    for (int i = 0; i < kConstantSlots; ++i) {
        if (b.vsCb[i] == nullptr) continue;
        vsConstants.data[i] = b.vsCb[i]->Data();
        vsConstants.size[i] = b.vsCb[i]->Desc().byteWidth;
    }

    // A draw in the state of a record made or found lately (no change since) shares it.
    const uint32_t varyings = std::min(ps.varyingCount, vs.varyingCount);
    uint32_t drawIndex = UINT32_MAX;
    for (const RecentRecord& r : w.recent)
        if (r.pixelStamp == b.pixelStamp && r.ps == b.ps && r.varyings == varyings) {
            drawIndex = r.draw;
            break;
        }
    if (drawIndex == UINT32_MAX) {
        drawIndex = RecordDrawState(b, w, ps, varyings);
        w.recent[w.recentNext++ % std::size(w.recent)] = RecentRecord{b.pixelStamp, b.ps, varyings, drawIndex};
    }
    const DrawRecord& d = w.draws[drawIndex];

    // Set-up context.
    SetupContext s;
    s.work = &w;
    s.bound = &b;
    s.draw = drawIndex;
    s.varyings = d.varyings;
    s.vertFloats = outFloats;
    s.vpX = b.viewport.topLeftX;
    s.vpY = b.viewport.topLeftY;
    s.vpW = b.viewport.width;
    s.vpH = b.viewport.height;
    s.minDepth = b.viewport.minDepth;
    s.maxDepth = b.viewport.maxDepth;
    s.limits = limits;
    s.depthClip = b.raster.depthClipEnable != 0;
    s.cull = b.raster.cullMode;
    s.frontCCW = b.raster.frontCounterClockwise != 0;
    s.wireframe = b.raster.fillMode == D3D11_FILL_WIREFRAME;
    s.texelU = d.texelU, s.texelV = d.texelV;
    s.boxes = d.modulatesTexel != nullptr && d.texelU < d.varyings && d.texelV < d.varyings && d.texelU != d.texelV;
    s.othersWide = d.varyings >= 4 && d.varyings <= 8;
    for (uint32_t k = 0; k < 4 && s.othersWide; ++k) {
        const uint32_t high = d.varyings - 4 + k;
        s.othersLow[k] = k == d.texelU || k == d.texelV ? 0 : -1;
        s.othersHigh[k] = high == d.texelU || high == d.texelV ? 0 : -1;
    }

    // A shader that only places and copies is not run: the vertex bytes are read straight into its output.
    PassPlan plan;
    const bool passing = PassPlanOf(b, vs, vsConstants, vertexCount, startVertex, vs.varyingCount, &plan);

    const float* v = w.vertexOut.data();
    auto V = [&](uint32_t i) { return v + size_t(i) * size_t(outFloats); };
    for (uint32_t done = 0; done < vertexCount; done += chunk) {
        const uint32_t count = std::min(chunk, vertexCount - done);
        // A run of sprites' quads has only their four corners read, and goes
        // straight to their set-up, listed as their bytes showed (the whole
        // draw's found with the guard band's walk).
        const bool sprites = passing && b.topology == D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST && !s.wireframe &&
                             (listedAsSprites || ListedAsSprites(b, startVertex + done, count));
        if (sprites) {
            PassSpriteCorners(b, plan, startVertex + done, count, outFloats, w.vertexOut.data());
        } else if (passing) {
            PassVertices(b, plan, startVertex + done, count, outFloats, w.vertexOut.data());
        } else {
            AssembleVertices(b, nIn, startVertex + done, count, w.vertexIn.data());
            vs.run(vsConstants, w.vertexIn.data(), w.vertexOut.data(), int(count));
        }
        switch (b.topology) {
        case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST:
            for (uint32_t i = 0; i < count; ++i) SetupPoint(s, V(i));
            break;
        case D3D11_PRIMITIVE_TOPOLOGY_LINELIST:
            for (uint32_t i = 0; i + 1 < count; i += 2) SetupLine(s, V(i), V(i + 1));
            break;
        case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
            for (uint32_t i = 0; i + 1 < count; ++i) SetupLine(s, V(i), V(i + 1));
            break;
        case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
            if (sprites) {
                for (uint32_t i = 0; i < count / 6 * 4; i += 4) {
                    const float* quad[6] = {V(i), V(i + 1), V(i + 2), V(i + 2), V(i + 1), V(i + 3)};
                    if (!SetupSpriteQuad(s, quad[0], quad[1], quad[2], quad[5]))
                        SetupPair(s, quad, QuadListing::SharedSide);
                }
                break;
            }
            // In pairs, as quads are listed (a pair that is not one is set up as two triangles).
            for (uint32_t i = 0; i + 2 < count; i += 3) {
                if (i + 5 < count && !s.wireframe) {
                    const float* quad[6] = {V(i), V(i + 1), V(i + 2), V(i + 3), V(i + 4), V(i + 5)};
                    const QuadListing listing = ListingOf(s, quad);
                    if (!(listing == QuadListing::SharedSide && SetupSpriteQuad(s, quad[0], quad[1], quad[2], quad[5])) &&
                        !(listing == QuadListing::SharedEnds && SetupParticleQuad(s, quad[0], quad[1], quad[2], quad[4])))
                        SetupPair(s, quad, listing);
                    i += 3;
                    continue;
                }
                ClipTriangle(s, V(i), V(i + 1), V(i + 2));
            }
            break;
        case SOFTWARE_PRIMITIVE_TOPOLOGY_QUAD_CORNERS:
            // Each quad as the pair a, b, c, c, d, a of a triangle list.
            // Four quads at a time where the draw may keep boxes (the rest one by one).
            for (uint32_t i = 0; i + 3 < count; i += 4) {
                if (!s.wireframe && s.boxes && i + 15 < count) {
                    SetupParticleQuads(s, V(i), size_t(outFloats));
                    i += 12;
                    continue;
                }
                if (!s.wireframe) {
                    SetupCornerQuad(s, V(i), V(i + 1), V(i + 2), V(i + 3));
                    continue;
                }
                ClipTriangle(s, V(i), V(i + 1), V(i + 2));
                ClipTriangle(s, V(i + 2), V(i + 3), V(i));
            }
            break;
        case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
            for (uint32_t i = 0; i + 2 < count; ++i) {
                if (i & 1) ClipTriangle(s, V(i + 1), V(i), V(i + 2));
                else ClipTriangle(s, V(i), V(i + 1), V(i + 2));
            }
            break;
        default: break;
        }
    }
    *primitives += s.primitives;
}

} // namespace

void Pipeline_RecordDraw(Context::Bound& b, PendingWork& w, uint32_t vertexCount, uint32_t startVertex,
                         uint64_t* primitives)
{
    if (b.vs == nullptr || b.ps == nullptr || b.layout == nullptr || b.vertexBuffer == nullptr) return;
    if (w.colour == nullptr && w.depth == nullptr) return;
    if (vertexCount == 0 || !b.viewportSet) return;
    if (w.limits.rasterStamp != b.rasterStamp) w.limits = ClipLimitsOf(b, w);
    const ClipLimits& limits = w.limits;
    bool sprites = false;
    if (limits.minX > limits.maxX || limits.minY > limits.maxY ||
        BeyondGuardBand(b, w.guardPlanes, b.vs->Code(), limits, vertexCount, startVertex,
                        b.topology == D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST ? &sprites : nullptr))
        return;
    RecordShaded(b, w, vertexCount, startVertex, sprites, primitives);
}

// ---- the band walk -----------------------------------------------------------------------

namespace {

struct RunContext {
    PendingWork* work;
    std::vector<std::unique_ptr<SpanScratch>>* scratch;
};

// A sloped edge walked row by row: the bound it sets is floor(K / d) with
// K stepping by an exact quotient and remainder of d.
struct EdgeWalk {
    int64_t d;           // |a * 256|
    int64_t q, r;        // floor(K / d) and its remainder
    int64_t stepQ, stepR;
};

// A triangle's exact span on each row in turn, from rowFirst down. Vertical
// edges bound every row alike and horizontal ones leave a range of rows, both
// worked out once; only the sloped edges are stepped row by row.
struct TriangleRows {
    EdgeWalk lower[3], upper[3]; // sloped edges bounding x from below and from above
    int lowerCount = 0, upperCount = 0;
    int32_t xlFixed, xrFixed; // the span the vertical edges leave
    int64_t row, rowFrom, rowTo; // the next row, and the rows the horizontal edges leave

    TriangleRows(const Prim& prim, const PrimShape& shape, int32_t rowFirst)
        : xlFixed(prim.minX), xrFixed(prim.maxX), row(rowFirst), rowFrom(INT64_MIN), rowTo(INT64_MAX)
    {
        for (int i = 0; i < 3; ++i) {
            const Edge& g = shape.edge[i];
            const int64_t a = g.a, b = g.b;
            const int64_t A = a * kSubPixel;
            const int64_t K = a * (kSubPixel / 2) + b * (int64_t(rowFirst) * kSubPixel + kSubPixel / 2) + g.c;
            if (A == 0) {
                // K + step * (y - rowFirst) >= 0 on the rows inside.
                const int64_t step = b * kSubPixel;
                if (step > 0) rowFrom = std::max(rowFrom, rowFirst - FloorDiv(K, step));
                else if (step < 0) rowTo = std::min(rowTo, rowFirst + FloorDiv(K, -step));
                else if (K < 0) rowTo = std::min<int64_t>(rowTo, rowFirst - 1);
                continue;
            }
            const int64_t d = A < 0 ? -A : A;
            const int64_t q = FloorDiv(K, d);
            // One row's step (b * 256) as a floor quotient and remainder of d.
            const int64_t step = b * kSubPixel;
            const int64_t stepQ = step == 0 ? 0 : FloorDiv(step, d);
            const EdgeWalk k{d, q, K - q * d, stepQ, step - stepQ * d};
            if (step == 0) {
                if (A > 0) xlFixed = std::max(xlFixed, LowerBound(k));
                else xrFixed = std::min(xrFixed, UpperBound(k));
            } else if (A > 0) {
                lower[lowerCount++] = k;
            } else {
                upper[upperCount++] = k;
            }
        }
    }

    static int32_t LowerBound(const EdgeWalk& k) { return int32_t(std::clamp<int64_t>(-k.q, INT32_MIN, INT32_MAX)); }
    static int32_t UpperBound(const EdgeWalk& k) { return int32_t(std::clamp<int64_t>(k.q, INT32_MIN, INT32_MAX)); }
    // Without a branch: whether the remainder carries follows the slope's
    // digits, which no predictor learns.
    static void Step(EdgeWalk& k)
    {
        const int64_t r = k.r + k.stepR;
        const int64_t carry = r >= k.d;
        k.q += k.stepQ + carry;
        k.r = r - (k.d & -carry);
    }

    // The span [*xl, *xr] of this row (empty when *xl > *xr); steps to the next row.
    void Next(int32_t* xl, int32_t* xr)
    {
        int32_t l = xlFixed, r = xrFixed;
        for (int j = 0; j < lowerCount; ++j) {
            l = std::max(l, LowerBound(lower[j]));
            Step(lower[j]);
        }
        for (int j = 0; j < upperCount; ++j) {
            r = std::min(r, UpperBound(upper[j]));
            Step(upper[j]);
        }
        if (row < rowFrom || row > rowTo) r = l - 1;
        ++row;
        *xl = l;
        *xr = r;
    }
};

// Spans of a triangle that copies texels, gathered for one call (a band's
// rows, as a rule).
class SpanList {
public:
    void Add(TexelRow& texels, int32_t y, int32_t x0, int32_t x1)
    {
        if (n_ == kBandRows) Flush(texels);
        spans_[n_++] = RowSpan{y, x0, x1 - x0 + 1};
    }
    bool Full() const { return n_ == kBandRows; }
    void Flush(TexelRow& texels)
    {
        Sampler_CopyTexelRows(texels, spans_, n_);
        n_ = 0;
    }

private:
    RowSpan spans_[kBandRows];
    int n_ = 0;
};

// The row record of a triangle that copies texels, with the run its walk in
// an earlier band found on this thread (kept back by KeepRun).
TexelRow TexelRowOf(const PendingWork& w, uint32_t index, const SpanScratch& scratch)
{
    TexelRow row = Pixel_TexelRow(w, w.prims[index], w.draws[w.prims[index].draw].copy);
    const SpanScratch::KnownRun& k = scratch.runs[index % std::size(scratch.runs)];
    if (k.stamp == w.runStamp && k.prim == index) row.run = k.run;
    return row;
}
void KeepRun(const PendingWork& w, uint32_t index, const TexelRow& row, SpanScratch& scratch)
{
    if (row.run.known) scratch.runs[index % std::size(scratch.runs)] = SpanScratch::KnownRun{w.runStamp, index, row.run};
}

// The rows of a quad: its box's span on every row.
struct QuadRows {
    int32_t left, right;
    void Next(int32_t* xl, int32_t* xr) const
    {
        *xl = left;
        *xr = right;
    }
};

// The rows of one half of a split quad in a band, worked out ahead.
struct HalfRows {
    const int32_t* left;
    const int32_t* right;
    int at = 0;
    void Next(int32_t* xl, int32_t* xr)
    {
        *xl = left[at];
        *xr = right[at];
        ++at;
    }
};

// A triangle's spans in rows [rowFirst, rowLast], as rows gives them, drawn
// the way the path of primitive index says (p: that primitive, or one half
// of it when it is a split quad).
template <typename Rows>
void WalkSpans(const PendingWork& w, uint32_t index, const Prim& p, int32_t rowFirst, int32_t rowLast, Rows& rows,
               SpanScratch& scratch)
{
    if (w.texelPaths[index] == TexelPath::Modulated) {
        // The band's spans in one call (a band has at most kBandRows rows).
        const TexelRow texels = Pixel_TexelRow(w, p, w.draws[p.draw].modulate);
        RowSpan spans[kBandRows];
        int count = 0;
        for (int32_t y = rowFirst; y <= rowLast; ++y) {
            int32_t xl, xr;
            rows.Next(&xl, &xr);
            if (xl > xr) continue;
            if (count == kBandRows) {
                Sampler_ModulateTexelRows(texels, w.texelTints[index], spans, count);
                count = 0;
            }
            spans[count++] = RowSpan{y, xl, xr - xl + 1};
        }
        Sampler_ModulateTexelRows(texels, w.texelTints[index], spans, count);
        return;
    }
    if (w.texelPaths[index] == TexelPath::Copied) {
        if constexpr (std::is_same_v<Rows, QuadRows>) {
            TexelRow texels = Pixel_TexelRow(w, p, w.draws[p.draw].copy);
            Sampler_CopyTexelBox(texels, rowFirst, rowLast, rows.left, rows.right - rows.left + 1, scratch.narrowBox);
            return;
        }
        // One row record for the whole triangle: what a row learns of its
        // texels serves the next (and its next band, but for a half: the
        // two halves of a split quad share its index).
        constexpr bool kHalf = std::is_same_v<Rows, HalfRows>;
        TexelRow texels = kHalf ? Pixel_TexelRow(w, p, w.draws[p.draw].copy) : TexelRowOf(w, index, scratch);
        SpanList spans;
        for (int32_t y = rowFirst; y <= rowLast; ++y) {
            int32_t xl, xr;
            rows.Next(&xl, &xr);
            if (xl <= xr) spans.Add(texels, y, xl, xr);
        }
        spans.Flush(texels);
        if (!kHalf) KeepRun(w, index, texels, scratch);
        return;
    }
    if (w.texelPaths[index] == TexelPath::Filled) {
        const FlatFill& fill = w.flatFills[index];
        if (fill.discarded) return;
        for (int32_t y = rowFirst; y <= rowLast; ++y) {
            int32_t xl, xr;
            rows.Next(&xl, &xr);
            if (xl <= xr) Pixel_FillSpan(w, p, fill, y, xl, xr);
        }
        return;
    }
    for (int32_t y = rowFirst; y <= rowLast; ++y) {
        int32_t xl, xr;
        rows.Next(&xl, &xr);
        if (xl <= xr) Pixel_ShadeTriangleSpan(w, p, y, xl, xr, scratch);
    }
}

void WalkTriangle(const PendingWork& w, uint32_t index, int32_t rowFirst, int32_t rowLast, SpanScratch& scratch)
{
    const Prim& p = w.prims[index];
    TriangleRows rows(p, w.shapes[p.shape], rowFirst);
    WalkSpans(w, index, p, rowFirst, rowLast, rows, scratch);
}

// A tinted box: both halves' pixels gathered together with their texture
// coordinates' planes, as a narrow split quad's are.
void WalkBox(const PendingWork& w, uint32_t index, int32_t rowFirst, int32_t rowLast)
{
    const Prim& p = w.prims[index];
    const PrimBox& stored = w.boxes[p.planes];
    const TexelCopy mode = w.draws[p.draw].modulate;
    if (stored.stepped) {
        const TexelRow row = Pixel_TexelRowOf(w, p, mode, nullptr, nullptr);
        const SteppedBox box{stored.x0, stored.y0, stored.x1, stored.y1, stored.u0, stored.u1, stored.v0, stored.v1};
        if (Sampler_TintSteppedBox(row, w.texelTints[index], box, rowFirst, rowLast, p.minX, p.maxX)) return;
    }
    const PrimBox r = stored;
    const BoxPlaneSet set = PlanesOf(w, r);
    Prim second = p;
    second.refX = float(r.x1) / kSubPixel;
    second.refY = float(r.y1) / kSubPixel;
    const TexelRow a = Pixel_TexelRowOf(w, p, mode, &set.u[0], &set.v[0]);
    const TexelRow b = Pixel_TexelRowOf(w, second, mode, &set.u[1], &set.v[1]);
    // The diagonal is needed only where the halves pick different texels.
    if (Sampler_TintPlainBox(a, b, w.texelTints[index], rowFirst, rowLast, p.minX, p.maxX)) return;
    ScreenVert corners[6];
    CornersOfBox(r, corners);
    Sampler_ModulateTexelHalves(a, b, w.texelTints[index], DiagonalEdge(corners), rowFirst, rowLast, p.minX, p.maxX);
}

// A split quad: each row of its box parted by the diagonal, the first half's
// pixels drawn with its planes and the second's with theirs (the halves do
// not meet, so their order does not matter).
void WalkSplitQuad(const PendingWork& w, uint32_t index, int32_t rowFirst, int32_t rowLast, SpanScratch& scratch)
{
    const Prim& p = w.prims[index];
    const PrimShape& shape = w.shapes[p.shape];
    Prim second = p;
    second.planes = uint32_t(shape.x1);
    second.refX = float(shape.x0) / kSubPixel;
    second.refY = float(shape.y0) / kSubPixel;
    if (w.texelPaths[index] == TexelPath::Modulated && p.maxX - p.minX < kGatheredWidth) {
        // Both halves' pixels gathered together (a particle's few).
        const TexelCopy mode = w.draws[p.draw].modulate;
        const TexelRow a = Pixel_TexelRow(w, p, mode), b = Pixel_TexelRow(w, second, mode);
        if (!Sampler_TintPlainBox(a, b, w.texelTints[index], rowFirst, rowLast, p.minX, p.maxX))
            Sampler_ModulateTexelHalves(a, b, w.texelTints[index], shape.edge[0], rowFirst, rowLast, p.minX, p.maxX);
        return;
    }
    // The diagonal bounds the first half on one side; the second has the rest of the row.
    TriangleRows diagonal(p, shape, rowFirst);
    const bool firstRight = shape.edge[0].a > 0;
    int32_t al[kBandRows], ar[kBandRows], bl[kBandRows], br[kBandRows];
    for (int32_t y = rowFirst, i = 0; y <= rowLast; ++y, ++i) {
        diagonal.Next(&al[i], &ar[i]);
        if (al[i] > ar[i]) bl[i] = p.minX, br[i] = p.maxX;
        else if (firstRight) bl[i] = p.minX, br[i] = al[i] - 1;
        else bl[i] = ar[i] + 1, br[i] = p.maxX;
    }
    HalfRows firstRows{al, ar}, secondRows{bl, br};
    WalkSpans(w, index, p, rowFirst, rowLast, firstRows, scratch);
    WalkSpans(w, index, second, rowFirst, rowLast, secondRows, scratch);
}

// Two triangles of one draw over the same rows (the halves of a quad, as a
// rule), walked row by row together. Spans that meet, with texels the same
// along both, are copied as one by a; the rest of a's spans are copied, then
// b's: every pixel sees their writes in the same order as when a is drawn
// whole before b.
void WalkTexelTrianglePair(const PendingWork& w, uint32_t index, int32_t rowFirst, int32_t rowLast,
                           SpanScratch& scratch)
{
    const Prim &a = w.prims[index], &b = w.prims[index + 1];
    TriangleRows ra(a, w.shapes[a.shape], rowFirst), rb(b, w.shapes[b.shape], rowFirst);
    TexelRow ta = TexelRowOf(w, index, scratch), tb = TexelRowOf(w, index + 1, scratch);
    const SameTexelsAlongRow sameTexels(ta, tb);
    SpanList spansA, spansB;
    for (int32_t y = rowFirst; y <= rowLast; ++y) {
        if (spansA.Full() || spansB.Full()) { // rows past a band's: a's rows so far before b's
            spansA.Flush(ta);
            spansB.Flush(tb);
        }
        int32_t al, ar, bl, br;
        ra.Next(&al, &ar);
        rb.Next(&bl, &br);
        if (al <= ar && bl <= br && (ar + 1 == bl || br + 1 == al) && sameTexels(y)) {
            spansA.Add(ta, y, std::min(al, bl), std::max(ar, br));
            continue;
        }
        if (al <= ar) spansA.Add(ta, y, al, ar);
        if (bl <= br) spansB.Add(tb, y, bl, br);
    }
    spansA.Flush(ta);
    spansB.Flush(tb);
    KeepRun(w, index, ta, scratch);
    KeepRun(w, index + 1, tb, scratch);
}

// Lines light the pixels whose diamond (|x - cx| + |y - cy| < 1/2) they leave:
// walk the centre lines of the major axis and light the pixel whose diagonal
// the line crosses, except the pixel holding the last end point; a line that
// starts inside a diamond past its diagonal also leaves that one.
void WalkLine(const PendingWork& w, const Prim& p, int32_t rowFirst, int32_t rowLast, SpanScratch& scratch)
{
    const PrimShape& e = w.shapes[p.shape];
    const int64_t dx = int64_t(e.x1) - e.x0, dy = int64_t(e.y1) - e.y0;
    if (dx == 0 && dy == 0) return;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    // Work in (major, minor) coordinates.
    const int64_t m0 = xMajor ? e.x0 : e.y0, n0 = xMajor ? e.y0 : e.x0;
    const int64_t m1 = xMajor ? e.x1 : e.y1, n1 = xMajor ? e.y1 : e.x1;
    const int64_t dm = m1 - m0, dn = n1 - n0;
    const int64_t half = kSubPixel / 2;
    auto insideDiamond = [&](int64_t m, int64_t n, int64_t cm, int64_t cn) {
        const int64_t a = m - cm, b = n - cn;
        return (a < 0 ? -a : a) + (b < 0 ? -b : b) < half;
    };
    auto light = [&](int64_t pm, int64_t pn, int64_t cm) {
        const int32_t px = int32_t(xMajor ? pm : pn), py = int32_t(xMajor ? pn : pm);
        if (px < p.minX || px > p.maxX || py < rowFirst || py > rowLast) return;
        const float t = float(double(cm - m0) / double(dm));
        Pixel_ShadeLinePixel(w, p, px, py, t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t), scratch);
    };
    const int64_t dir = dm > 0 ? 1 : -1;
    // The diamond holding the first end point.
    const int64_t sm = FloorDiv(m0, kSubPixel), sn = FloorDiv(n0, kSubPixel);
    const int64_t scm = sm * kSubPixel + half, scn = sn * kSubPixel + half;
    const int64_t em = FloorDiv(m1, kSubPixel), en = FloorDiv(n1, kSubPixel);
    const bool endInsideOwn = insideDiamond(m1, n1, em * kSubPixel + half, en * kSubPixel + half);
    // Centre lines crossed: cm in [m0, m1) going up, (m1, m0] going down.
    int64_t first = dir > 0 ? -FloorDiv(-(m0 - half), kSubPixel) : FloorDiv(m0 - half, kSubPixel);
    int64_t last = dir > 0 ? -FloorDiv(-(m1 - half), kSubPixel) - 1 : FloorDiv(m1 - half, kSubPixel) + 1;
    bool startLit = false;
    if (insideDiamond(m0, n0, scm, scn)) {
        // Past its diagonal already (or on it going backwards): it is left without a crossing.
        const bool crossed = dir > 0 ? (scm >= m0) : (scm <= m0);
        if (!crossed && !(endInsideOwn && em == sm && en == sn)) {
            light(sm, sn, m0);
            startLit = true;
        }
    }
    for (int64_t c = first; dir > 0 ? c <= last : c >= last; c += dir) {
        const int64_t cm = c * kSubPixel + half;
        // Minor coordinate at the centre line, floored (exact rational).
        const int64_t num = n0 * dm + (cm - m0) * dn;
        const int64_t pn = dm > 0 ? FloorDiv(num, dm * kSubPixel) : FloorDiv(-num, -dm * kSubPixel);
        if (startLit && c == sm && pn == sn) continue;
        if (endInsideOwn && c == em && pn == en) continue;
        light(c, pn, cm);
    }
}

// How many primitives ahead of the walk a band asks for a record's line, and
// for the lines of what the record points to.
constexpr size_t kPrefetchRecord = 8, kPrefetchPlanes = 4;
// How many primitives ahead the in-order walk asks for the target's lines:
// a small sprite's walk is far shorter than a line's fetch from memory.
constexpr size_t kPrefetchTargetInOrder = 24;
constexpr int32_t kPrefetchRows = 16; // target rows asked for a primitive ahead, at most
constexpr uint32_t kSteppedBoxRun = 16; // stepped boxes tinted in one call, at most
// A run on one thread of at least this many primitives of at most this
// many pixels each on average is drawn in recording order (see InOrder).
constexpr size_t kInOrderPrimitives = 4096;
constexpr uint32_t kInOrderPixelsEach = 64;

// Draws primitive index over rows [y0, y1] (a band's), with the next one
// when they are a pair of triangles copied together (next: the next one is
// the following primitive in the band); whether it took the next.
bool WalkPrimitive(const PendingWork& w, uint32_t index, bool next, int32_t y0, int32_t y1, SpanScratch& scratch)
{
    const Prim& p = w.prims[index];
    const int32_t rowFirst = std::max(y0, p.minY), rowLast = std::min(y1, p.maxY);
    if (rowFirst > rowLast) return false;
    if (p.quad) {
        if (p.shape != kNoShape) {
            WalkSplitQuad(w, index, rowFirst, rowLast, scratch);
            return false;
        }
        QuadRows rows{p.minX, p.maxX};
        WalkSpans(w, index, p, rowFirst, rowLast, rows, scratch);
        return false;
    }
    if (next && !w.prims[index + 1].quad && Pixel_TexelTrianglePair(w, index, index + 1)) {
        WalkTexelTrianglePair(w, index, rowFirst, rowLast, scratch);
        return true;
    }
    switch (p.kind) {
    case PrimKind::Triangle: WalkTriangle(w, index, rowFirst, rowLast, scratch); break;
    case PrimKind::Line: WalkLine(w, p, rowFirst, rowLast, scratch); break;
    case PrimKind::Point: Pixel_ShadePoint(w, p, scratch); break;
    case PrimKind::Box: WalkBox(w, index, rowFirst, rowLast); break;
    }
    return false;
}

void RunBand(void* user, int band, int thread)
{
    RunContext& rc = *static_cast<RunContext*>(user);
    PendingWork& w = *rc.work;
    SpanScratch& scratch = *(*rc.scratch)[size_t(thread)];
    const int32_t y0 = band * kBandRows, y1 = y0 + kBandRows - 1;
    if (!w.clearRow.empty()) Pipeline_ClearRows(w, y0, y1);
    const std::vector<uint32_t>& list = w.bands[size_t(band)];
    const uint8_t* target = w.colour ? w.colour->Data(0) : nullptr;
    const size_t targetPitch = w.colour ? w.colour->RowPitch(0) : 0;
    for (size_t at = 0; at < list.size(); ++at) {
        // A band's primitives lie scattered through a run's records, planes
        // and tints when what was drawn is spread over the target (particles):
        // their lines are asked for a few primitives ahead, the record's
        // first, then (once it is likely in) what it points to.
        if (at + kPrefetchRecord < list.size()) __builtin_prefetch(&w.prims[list[at + kPrefetchRecord]]);
        if (at + kPrefetchPlanes < list.size()) {
            const uint32_t ahead = list[at + kPrefetchPlanes];
            const Prim& q = w.prims[ahead];
            const char* planes = q.kind == PrimKind::Box ? reinterpret_cast<const char*>(w.boxes.data() + q.planes)
                                                         : reinterpret_cast<const char*>(w.planes.data() + q.planes);
            __builtin_prefetch(planes);
            __builtin_prefetch(planes + 64); // a textured, tinted draw's planes fill two lines
            __builtin_prefetch(&w.texelTints[ahead]);
            if (q.shape != kNoShape) __builtin_prefetch(&w.shapes[q.shape]);
            // And the target's lines its first rows start in (small sprites
            // spread over the target each read a line of it per row).
            const int32_t from = std::max(y0, q.minY), to = std::min({y1, q.maxY, from + kPrefetchRows - 1});
            for (int32_t y = from; target != nullptr && y <= to; ++y)
                __builtin_prefetch(target + size_t(y) * targetPitch + size_t(std::max(q.minX, 0)) * 4, 1);
        }
        if (WalkPrimitive(w, list[at], at + 1 < list.size() && list[at + 1] == list[at] + 1, y0, y1, scratch)) ++at;
    }
}

// One thread's run over primitives scattered through the target (many
// small ones): each drawn whole in recording order, its bands in turn, so
// that the records are read in the order they were written (a band's list
// would pick its own out of them all). Each pixel takes the same writes in
// the same order as band by band; a pending clear is written whole first.
bool InOrder(const PendingWork& w, int threads)
{
    return threads == 1 && w.prims.size() >= kInOrderPrimitives &&
           w.estimatedPixels < uint64_t(kInOrderPixelsEach) * w.prims.size();
}

// The texel path (and tint or fill) of primitive i, settled once per
// triangle, not once per band it covers; primitive i - 1's settled before.
inline void SettlePath(PendingWork& w, size_t i, SpanScratch& scratch)
{
    const Prim& p = w.prims[i];
    // A quad with the planes and the draw of the one before takes its
    // path and tint: they depend on nothing else (a fill's colour is
    // shaded at its own pixel, so a filled one is settled again).
    if (i > 0 && p.quad && w.prims[i - 1].quad && p.planes == w.prims[i - 1].planes &&
        p.draw == w.prims[i - 1].draw && w.texelPaths[i - 1] != TexelPath::Filled) {
        w.texelPaths[i] = w.texelPaths[i - 1];
        w.texelTints[i] = w.texelTints[i - 1];
        return;
    }
    if (p.kind == PrimKind::Box) {
        // A box after a tinted box (still one) of its draw and varyings takes its tint.
        const Prim& before = w.prims[i - (i > 0)];
        if (i > 0 && before.kind == PrimKind::Box && before.draw == p.draw &&
            w.boxes[before.planes].values == w.boxes[p.planes].values) {
            w.texelPaths[i] = w.texelPaths[i - 1];
            w.texelTints[i] = w.texelTints[i - 1];
            return;
        }
        w.texelPaths[i] = BoxPath(w, uint32_t(i), scratch);
        return;
    }
    w.texelPaths[i] = p.kind == PrimKind::Triangle
                          ? Pixel_TrianglePath(w, p, scratch, &w.texelTints[i], &w.flatFills[i])
                          : TexelPath::Shaded;
}

// The paths are settled as the walk reaches each primitive (and the one
// after it, which a pair of triangles reads), while its record is in the
// cache: a pass of its own over a run of many records would read them all
// in once more.
void RunInOrder(PendingWork& w, SpanScratch& scratch)
{
    if (!w.clearRow.empty()) Pipeline_ClearRows(w, 0, int32_t(w.colour->Height(0)) - 1);
    const uint32_t count = uint32_t(w.prims.size());
    const uint8_t* target = w.colour ? w.colour->Data(0) : nullptr;
    const size_t targetPitch = w.colour ? w.colour->RowPitch(0) : 0;
    SettlePath(w, 0, scratch);
    // The texel row of the draw of the last stepped box: the boxes of one
    // draw (a particle system's) share all it holds but their record.
    TexelRow boxRow{};
    uint32_t boxRowDraw = UINT32_MAX;
    auto steppedBoxOf = [&](const Prim& q, uint32_t draw) {
        return q.kind == PrimKind::Box && q.draw == draw && w.boxes[q.planes].stepped;
    };
    for (uint32_t index = 0; index < count; ++index) {
        if (index + 1 < count) SettlePath(w, index + 1, scratch);
        // A run of stepped boxes of one draw is tinted in one call, each box
        // over all its rows (a particle's few rows, wherever the bands part
        // them: each pixel takes the same write); one the stepping cannot be
        // sure of goes band by band.
        if (w.prims[index].kind == PrimKind::Box && w.boxes[w.prims[index].planes].stepped) {
            const uint32_t draw = w.prims[index].draw;
            if (draw != boxRowDraw) {
                boxRow = Pixel_TexelRowOf(w, w.prims[index], w.draws[draw].modulate, nullptr, nullptr);
                boxRowDraw = draw;
            }
            uint32_t end = index + 1;
            while (end < count && end - index < kSteppedBoxRun && steppedBoxOf(w.prims[end], draw)) {
                if (end + 1 < count) SettlePath(w, end + 1, scratch);
                ++end;
            }
            index += Sampler_TintSteppedBoxes(boxRow, w, index, end - index);
            if (index == end) {
                --index;
                continue;
            }
        }
        // The target's lines of the first rows of a primitive a few ahead
        // (the records themselves are read in order): where each row starts
        // and where it ends, which may be the next line (for a row of four
        // pixels, at three places in sixteen). Not for the runs of stepped
        // boxes above: their particles drew slower with it.
        if (index + kPrefetchTargetInOrder < count && target != nullptr) {
            const Prim& q = w.prims[index + kPrefetchTargetInOrder];
            const size_t first = size_t(std::max(q.minX, 0)) * 4, last = size_t(std::max(q.maxX, 0)) * 4 + 3;
            for (int32_t y = q.minY; y <= std::min(q.maxY, q.minY + kPrefetchRows - 1); ++y) {
                __builtin_prefetch(target + size_t(y) * targetPitch + first, 1);
                __builtin_prefetch(target + size_t(y) * targetPitch + last, 1);
            }
        }
        const Prim& p = w.prims[index];
        bool paired = false;
        for (int32_t band = p.minY / kBandRows; band <= p.maxY / kBandRows; ++band)
            paired = WalkPrimitive(w, index, index + 1 < count, band * kBandRows, band * kBandRows + kBandRows - 1,
                                   scratch);
        if (paired) {
            ++index;
            if (index + 1 < count) SettlePath(w, index + 1, scratch);
        }
    }
}

} // namespace

void Pipeline_ClearRows(const PendingWork& w, int32_t first, int32_t last)
{
    Texture2D& t = *w.colour;
    last = std::min(last, int32_t(t.Height(0)) - 1);
    for (int32_t y = first; y <= last; ++y)
        std::memcpy(t.Data(0) + size_t(y) * t.RowPitch(0), w.clearRow.data(), w.clearRow.size());
}

void Pipeline_Run(PendingWork& w, int threads)
{
    if (w.prims.empty()) return;
    for (DrawRecord& d : w.draws) {
        PixelContext& c = d.context;
        for (int i = 0; i < kConstantSlots; ++i) {
            c.constants.data[i] = d.cbSize[i] ? w.constants.data() + d.cbOffset[i] : nullptr;
            c.constants.size[i] = d.cbSize[i];
        }
        static const SamplerDesc kDefaultSampler{};
        for (int i = 0; i < kTextureSlots; ++i) {
            c.textures[i] = d.view[i] >= 0 ? &w.views[size_t(d.view[i])] : nullptr;
            c.samplers[i] = d.sampler[i] >= 0 ? &w.samplers[size_t(d.sampler[i])] : &kDefaultSampler;
        }
        d.copy = Pixel_DrawTexelCopy(w, d);
        d.fill = Pixel_DrawFlatFill(w, d);
        d.modulate = Pixel_DrawTexelModulate(w, d);
    }
    ++w.runStamp;
    const int bandCount = int(w.bandCount);
    // Threads pay only for enough pixels.
    int useThreads = w.estimatedPixels >= 24000 ? std::min(threads, bandCount) : 1;
    if (useThreads < 1) useThreads = 1;
    while (int(w.scratch.size()) < useThreads) w.scratch.push_back(std::make_unique<SpanScratch>());
    // Once per triangle, not once per band it covers.
    w.texelPaths.resize(w.prims.size());
    w.texelTints.resize(w.prims.size());
    w.flatFills.resize(w.prims.size());
    if (InOrder(w, useThreads)) {
        RunInOrder(w, *w.scratch[0]);
        return;
    }
    for (size_t i = 0; i < w.prims.size(); ++i) SettlePath(w, i, *w.scratch[0]);
    BinPrimitives(w);
    RunContext rc{&w, &w.scratch};
    Workers_Run(useThreads, bandCount, &RunBand, &rc);
}

} // namespace gpu
