// Particles and small boxes: a quad whose texture coordinates step evenly
// across it is kept as a box record (its planes worked out when a run needs
// them), four particles are projected and tested side by side, and a box
// that the run does not tint becomes the split quad its corners make.
//
// Sections:
// - stepped boxes: their planes and the tests that keep one
// - a kept box's corners, planes, split quad and path (BoxPath)
// - particles: one quad, a pair, four side by side (SetupParticleQuads)
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/raster_internal.h"

namespace gpu {
namespace {

// ---- stepped boxes ------------------------------------------------------------------------------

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

// ---- a kept box's corners, planes, split quad and path ------------------------------------------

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

// ---- particles ----------------------------------------------------------------------------------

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

} // namespace
} // namespace gpu
