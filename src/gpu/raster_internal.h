// The rasterizer's shared parts: the set-up's context and screen vertices,
// the constants and records its stages share, and what each of its files
// gives the others.
//
// The rasterizer's files (raster: set-up and clipping; raster_boxes:
// particles and small boxes; raster_draw: the draw-state record and the pass
// plan; raster_walk: the band walk) always compile as one unit, in that
// order (JOINED in src/gpu/CMakeLists.txt): their names stay file-local in
// one anonymous namespace, so the compiler inlines across them as it would
// within one file. Nothing outside those files includes this header.
//
// Sections:
// - limits, the quad planes' cache and the set-up's context
// - records the stages share: quad listings, plane bases, box planes
// - what each file gives the others
#pragma once

#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

#include "gpu/pipeline.h"

namespace gpu {
namespace {

// ---- limits, the quad planes' cache and the set-up's context ------------------------------------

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

// ---- records the stages share -------------------------------------------------------------------

// How a pair of triangles lists a quad's corners, as found by the corners
// that repeat bit for bit: a, b, c, c, b, d (the graphics layer's sprites and
// glyphs), a, b, c, c, d, a (particles) or neither.
enum class QuadListing : uint32_t { Apart, SharedSide, SharedEnds };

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

// A box's planes of its texture coordinates, u and v of its two halves.
struct BoxPlaneSet {
    Plane u[2], v[2];
};

// ---- what each file gives the others ------------------------------------------------------------

// raster: set-up and clipping.
void BinPrimitives(PendingWork& w);
inline __attribute__((always_inline)) FloatLanes DepthLanes(const SetupContext& s, FloatLanes z);
uint32_t AddTrianglePlanes(PendingWork& w, const ScreenVert* p, const float* const* v, uint32_t varyings,
                           bool perspective);
void SetupLine(SetupContext& s, const float* a, const float* b);
void SetupPoint(SetupContext& s, const float* v);
void ClipTriangle(SetupContext& s, const float* v0, const float* v1, const float* v2);
uint32_t Bits(float x);
inline bool QuadCandidate(const float* const* v);
Edge DiagonalEdge(const ScreenVert* p);
inline __attribute__((always_inline)) bool QuadPrim(const SetupContext& s, const ScreenVert* p, const int32_t* box,
                                                    bool front, Prim* prim);
template <typename T>
inline __attribute__((always_inline)) void PrefetchFreeSlot(std::vector<T>& records, size_t ahead);
inline __attribute__((always_inline)) void AddQuadPrim(SetupContext& s, const Prim& prim);
inline __attribute__((always_inline)) bool FinishQuad(SetupContext& s, const float* const* v, const ScreenVert* p,
                                                      const int32_t* box, bool front, bool usual,
                                                      QuadListing listing, const int* corner);
inline QuadListing ListingOf(const SetupContext& s, const float* const* v);
__attribute__((noinline)) bool SetupQuad(SetupContext& s, const float* const* v, QuadListing listing);
inline __attribute__((always_inline)) bool ProjectKeptBox(const SetupContext& s, const float* a, const float* b,
                                                          const float* c, const float* d, ScreenVert* p, bool* front);
__attribute__((noinline)) bool SetupSpriteQuad(SetupContext& s, const float* a, const float* b, const float* c,
                                               const float* d);

// raster_boxes: particles and small boxes.
void CornersOfBox(const PrimBox& r, ScreenVert* p);
BoxPlaneSet PlanesOf(const PendingWork& w, const PrimBox& r);
TexelPath BoxPath(PendingWork& w, uint32_t index, SpanScratch& scratch);
__attribute__((noinline)) bool SetupParticleQuad(SetupContext& s, const float* a, const float* b, const float* c,
                                                 const float* d);
void SetupPair(SetupContext& s, const float* const* quad, QuadListing listing);
void SetupCornerQuad(SetupContext& s, const float* a, const float* b, const float* c, const float* d);
__attribute__((noinline)) void SetupParticleQuads(SetupContext& s, const float* first, size_t stride);

} // namespace
} // namespace gpu
