// Inside the software device (not for callers): the context's bound state,
// the recorded draws with their set-up primitives (binned into row bands when
// a run goes band by band), and the stages that run them.
//
// Invariants:
// - A primitive's pixels depend only on the primitive and the pixel's
//   coordinates, never on the band, span split or thread that draws them.
// - Within a band, primitives run in recording order.
// - The storage here is cleared after each run but keeps its capacity, so a
//   steady frame allocates nothing.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gpu/device.h"

namespace gpu {

constexpr int kBandRows = 32;
constexpr int kSubPixel = 256; // fixed-point units per pixel
constexpr size_t kBandReserve = 2048; // primitives a band's list has room for at first

// A texture as the sampler reads it.
struct TextureViewRecord {
    Format format = DXGI_FORMAT_UNKNOWN;
    uint32_t levels = 0;
    struct Level {
        const uint8_t* data;
        uint32_t width, height, pitch;
    } level[16];
};

struct Context::Bound {
    std::shared_ptr<DeviceChild> rtv[8];
    RenderTargetView* colour[8] = {};
    std::shared_ptr<DeviceChild> dsvHold;
    DepthStencilView* depth = nullptr;
    std::shared_ptr<DeviceChild> blendHold, depthHold, rasterHold;
    BlendDesc blend;
    float blendFactor[4] = {0, 0, 0, 0};
    DepthStencilDesc depthStencil;
    uint32_t stencilRef = 0;
    RasterizerDesc raster;
    Viewport viewport;
    bool viewportSet = false;
    Rect scissor;
    std::shared_ptr<DeviceChild> vbHold;
    Buffer* vertexBuffer = nullptr;
    uint32_t stride = 0, offset = 0;
    std::shared_ptr<DeviceChild> layoutHold;
    InputLayout* layout = nullptr;
    PrimitiveTopology topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    std::shared_ptr<DeviceChild> vsHold, psHold;
    // The layout and shaders bound before the current ones (see HoldSwitching).
    std::shared_ptr<DeviceChild> layoutPrevious, vsPrevious, psPrevious;
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
    std::shared_ptr<DeviceChild> vsCbHold[kConstantSlots], psCbHold[kConstantSlots];
    Buffer* vsCb[kConstantSlots] = {};
    Buffer* psCb[kConstantSlots] = {};
    std::shared_ptr<DeviceChild> srvHold[kTextureSlots];
    ShaderResourceView* srv[kTextureSlots] = {};
    std::shared_ptr<DeviceChild> samplerHold[kTextureSlots];
    SamplerState* sampler[kTextureSlots] = {};
    // Stamps moved on by every change of what a draw's record captures
    // besides its pixel shader (targets, blend and depth-stencil state,
    // textures, samplers, pixel constants and their bytes), and of what the
    // set-up reads (targets, viewport, scissor, rasterizer state): a draw in
    // unchanged state finds its record and clip limits without comparing.
    uint64_t pixelStamp = 1, rasterStamp = 1;
};

// How a draw whose shader copies texels may write them: not at all (the
// shader runs), in place of the target's, or alpha-blended over them.
enum class TexelCopy : uint8_t { None, Replace, AlphaBlend };

// What a draw's pixels need, captured when the draw was recorded.
struct DrawRecord {
    PixelShaderFunction run = nullptr;
    uint32_t varyings = 0;
    std::shared_ptr<DeviceChild> psHold;
    // Indices into PendingWork::views and ::samplers, -1 for none.
    int32_t view[kTextureSlots];
    int32_t sampler[kTextureSlots];
    uint32_t cbOffset[kConstantSlots] = {};
    uint32_t cbSize[kConstantSlots] = {};
    RenderTargetBlendDesc blend;
    float blendFactor[4] = {0, 0, 0, 0};
    DepthStencilDesc depthStencil;
    uint32_t stencilRef = 0;
    bool depthActive = false; // a depth-stencil view is bound and depth or stencil is on
    // The shader's texel-copy test (see PixelShaderCode) and what the draw's
    // state allows of the shortcut, settled just before the run.
    bool (*copiesTexel)(const PixelContext&, const float*, uint32_t) = nullptr;
    bool (*modulatesTexel)(const PixelContext&, const float*, uint32_t, float*) = nullptr;
    uint32_t texelU = 0, texelV = 0;
    TexelCopy copy = TexelCopy::None, modulate = TexelCopy::None;
    // The shader's uniformity (see PixelShaderCode) and what the draw's state
    // allows of filling flat triangles with one shaded colour.
    bool uniformOverFlat = false;
    TexelCopy fill = TexelCopy::None;
    PixelContext context;     // filled just before the run
};

// A box is a particle's quad kept as its corners (see PrimBox) until it is
// drawn.
enum class PrimKind : uint8_t { Triangle, Line, Point, Box };

// A primitive's pixels through the shader, or, for a triangle, its texels
// copied (the shader's copiesTexel) or tinted (its modulatesTexel) by the
// device, or its one shaded colour filled (flat in every varying, the
// shader's uniformOverFlat).
enum class TexelPath : uint8_t { Shaded, Copied, Modulated, Filled };
struct TexelTint {
    float colour[4];
};
struct FlatFill {
    bool discarded;      // the shader discards every pixel
    uint32_t packed;     // the replacing texel
    float sourceTerm[4]; // alpha blending: each channel times alpha,
    float destFactor;    // and 1 - alpha
};

// a*X + b*Y + c >= 0 inside (bias folded into c), X, Y in 1/256 px. The
// coordinates' differences fit in 26 bits, so a and b are kept in 32 (a
// particle's two triangles write three edges each per frame); the walk
// widens them before any product.
struct Edge {
    int32_t a, b;
    int64_t c;
};

struct Prim {
    // Left unset: a record appended in place is filled field by field, and
    // zeroing it first cost more than a small sprite's or particle's set-up.
    Prim() {}
    PrimKind kind;
    bool perspective;
    bool frontFacing;
    // A triangle that stands for the two of a screen-aligned quad (see
    // raster.cpp, SetupQuad): its pixels are the box's, with no edges (but
    // the diagonal of a split quad, in its shape).
    bool quad;
    uint32_t draw;
    int32_t minX, minY, maxX, maxY; // inclusive pixel bounds, inside the clip rectangle
    uint32_t planes;                // index of the first plane in PendingWork::planes (a box's in ::boxes)
    float refX, refY;               // the reference point of the planes (pixels)
    // Triangles and lines: index of their shape in PendingWork::shapes. Kept
    // apart so that a quad's or a point's record is small: a frame of many
    // small sprites writes and reads one short record per sprite.
    uint32_t shape;
};

// What a triangle's or a line's walk reads besides its record. Triangles:
// three edges; lines: end points in fixed point. A split quad (a quad whose
// halves' planes differ): edge[0] the diagonal as the first half sees it
// (the other two always met), (x0, y0) the second half's reference point in
// fixed point and x1 the index of its planes.
struct PrimShape {
    Edge edge[3];
    int32_t x0, y0, x1, y1;
};


// A plane value at pixel centre (px + 0.5, py + 0.5):
// (a + c * ((py + 0.5) - refY)) + b * ((px + 0.5) - refX).
struct Plane {
    float a, b, c;
};

// A particle's quad listed a, b, c, c, d, a, with b beside a and d below or
// above it, tinted through the halves' planes of its texture coordinates
// alone (see raster_boxes.cpp, RecordParticleBox): its corners in fixed point (a
// at (x0, y0), c across at (x1, y1)), the one depth of its corners, the
// texture coordinates at a and c, and the index in PendingWork::boxValues
// of corner a's varyings (every other varying the same at each corner).
// A box that is not stepped keeps the planes of the texture coordinates of
// its halves (a, b, c and c, d, a; their reference points a and c) in
// PendingWork::planes. A stepped box (an unturned quad whose u changes along
// its rows alone and v along its columns alone) keeps none: its texels are
// stepped from its corners (Sampler_TintSteppedBox), and the planes are
// worked out only where that cannot be sure of them. Kept short: a frame of
// many particles writes and reads one a particle.
struct PrimBox {
    int32_t x0, y0, x1, y1;
    float z;
    bool stepped;
    float u0, u1, v0, v1; // u and v at a and at c
    // A box that is not stepped: the index in PendingWork::planes of its
    // planes, u of each half then v of each.
    uint32_t planes;
    uint32_t values;
};

// A stepped box's corners in fixed point, u at x0 and x1, v at y0 and y1.
struct SteppedBox {
    int32_t x0, y0, x1, y1;
    float u0, u1, v0, v1;
};

// Pixels [from, to) of a triangle's rows whose texel x is x + shift, found
// for rows whose u value along the row has the bits uBits (see TexelRow).
struct TexelRun {
    bool known = false;
    uint32_t uBits = 0;
    int32_t from = 0, to = 0, shift = 0;
};

// The texel columns and rows a copied box at most four pixels wide and tall
// found (Sampler_CopyTexelBox), with every input they follow from, bit for
// bit: the planes of u and v, the level's size, the address modes, the box's
// width and height and the four columns' and rows' offsets from the
// reference point. The next such box with the same inputs (small sprites of
// one size and texture on the same sub-pixel place) takes them as they are.
struct NarrowBoxMemo {
    int32_t key[20] = {}; // a width of 0: none kept
    int32_t tx0 = 0;
    int32_t rows[4] = {};
};

// Per-thread scratch of the pixel stage.
struct SpanScratch {
    PixelSpan span;
    alignas(32) float depth[kSpanMax];
    // The texel runs this thread's walks found, by primitive (what one band
    // learns of a triangle's texels serves its next), for the run stamped.
    struct KnownRun {
        uint64_t stamp = 0;
        uint32_t prim = 0;
        TexelRun run;
    };
    KnownRun runs[256];
    NarrowBoxMemo narrowBox;
};

// A record made or found lately, with the state stamp it was found under.
struct RecentRecord {
    uint64_t pixelStamp = 0; // 0: none
    const PixelShader* ps = nullptr;
    uint32_t varyings = 0;
    uint32_t draw = 0;
};

// The set-up's clip limits, as the viewport, scissor, rasterizer state and target give them.
struct ClipLimits {
    uint64_t rasterStamp = 0; // the stamp they were worked out under, 0: none
    float guardX = 1, guardY = 1;
    int32_t minX = 0, minY = 0, maxX = -1, maxY = -1; // inclusive pixel bounds
};

// The guard-band planes of the last position matrix seen, worked out once
// for the draws that share that matrix and guard band.
struct GuardPlanes {
    bool valid = false;
    float matrix[16] = {};
    float guardX = 0, guardY = 0;
    bool finite = false; // every matrix element is finite
    // Per plane: the constant term, its scale, and the coefficient and scale of each axis.
    double base[4] = {}, baseScale[4] = {}, coefficient[4][3] = {}, axisScale[4][3] = {};
};

struct PendingWork {
    std::vector<DrawRecord> draws;
    RecentRecord recent[4];
    uint32_t recentNext = 0;
    ClipLimits limits;
    GuardPlanes guardPlanes;
    // The textures and samplers the draws read (kept small: a draw stores indices).
    std::vector<TextureViewRecord> views;
    std::vector<std::shared_ptr<DeviceChild>> viewHolds;
    std::vector<SamplerDesc> samplers;
    std::vector<Prim> prims;
    std::vector<PrimShape> shapes;
    std::vector<PrimBox> boxes;
    std::vector<float> boxValues;
    // Per primitive: how a triangle's texels reach the target (settled at the
    // start of a run), the tint of a triangle that modulates them and the
    // colour of one that is filled.
    std::vector<TexelPath> texelPaths;
    std::vector<TexelTint> texelTints;
    std::vector<FlatFill> flatFills;
    uint64_t runStamp = 0; // moved on by every run
    std::vector<Plane> planes;
    std::vector<uint8_t> constants;
    // The primitives of each band of rows, bandCount of them for the bound
    // target, filled by a run that goes band by band. The lists only grow (cleared, never freed, also when a target
    // with fewer bands is bound), start with room for kBandReserve and grow
    // together: a steady frame allocates nothing for them.
    std::vector<std::vector<uint32_t>> bands;
    size_t bandCount = 0;
    uint64_t estimatedPixels = 0;
    // A clear of the colour target made before the recorded draws: one row
    // of its texels, written into each band's rows just before the band's
    // primitives (so that they find their rows in the cache). Empty: none.
    std::vector<uint8_t> clearRow;
    // The targets the recorded draws write.
    std::shared_ptr<DeviceChild> colourHold, depthHold;
    Texture2D* colour = nullptr;
    Texture2D* depth = nullptr;
    // Vertex shader scratch.
    std::vector<float> vertexIn, vertexOut;
    // The pixel stage's scratch, one per render thread.
    std::vector<std::unique_ptr<SpanScratch>> scratch;
};

// Records the primitives of a draw (vertex shader run, clipped, set up).
void Pipeline_RecordDraw(Context::Bound& bound, PendingWork& work, uint32_t vertexCount, uint32_t startVertex,
                         uint64_t* primitives);
// Runs every recorded primitive into the targets, using up to threads threads.
void Pipeline_Run(PendingWork& work, int threads);
// Writes the pending clear's rows [first, last] of the colour target.
void Pipeline_ClearRows(const PendingWork& work, int32_t first, int32_t last);

// The shortcuts of a draw's state (before the run): copying texels, tinting
// them (the shader's modulatesTexel) and filling flat triangles.
TexelCopy Pixel_DrawTexelCopy(const PendingWork& work, const DrawRecord& draw);
TexelCopy Pixel_DrawTexelModulate(const PendingWork& work, const DrawRecord& draw);
TexelCopy Pixel_DrawFlatFill(const PendingWork& work, const DrawRecord& draw);
// Which of them a triangle takes, its varyings' flatness found once: copied
// where the shader says it copies texels there, filled where every varying
// is flat (*fill: its colour, shaded at one pixel with scratch), tinted where
// the shader says it modulates them there (*tint), else shaded.
TexelPath Pixel_TrianglePath(const PendingWork& work, const Prim& prim, SpanScratch& scratch, TexelTint* tint,
                             FlatFill* fill);
// A box's path, as Pixel_TrianglePath would find it for its first half
// from the values its varyings' planes give (flat: 0 + the value at its
// first corner; mask: the flat ones): tinted or else (filled never: its
// texture coordinates are not flat).
TexelPath Pixel_BoxPath(const PendingWork& work, const Prim& prim, const float* flat, uint32_t mask, TexelTint* tint);
// Whether primitives a and b are triangles that both copy texels (as settled
// in texelPaths), of one draw over the same box with the same reference x
// (so that their rows may be copied together).
bool Pixel_TexelTrianglePair(const PendingWork& work, uint32_t a, uint32_t b);

// Writes pixels [x0, x1] of row y with a triangle's flat fill.
void Pixel_FillSpan(const PendingWork& work, const Prim& prim, const FlatFill& fill, int32_t y, int32_t x0,
                    int32_t x1);
// Draws pixels [x0, x1] of row y of a triangle through its shader.
void Pixel_ShadeTriangleSpan(const PendingWork& work, const Prim& prim, int32_t y, int32_t x0, int32_t x1,
                             SpanScratch& scratch);
// Draws one pixel of a line at parameter t (0 at the first end, 1 at the second).
void Pixel_ShadeLinePixel(const PendingWork& work, const Prim& prim, int32_t x, int32_t y, float t,
                          SpanScratch& scratch);
void Pixel_ShadePoint(const PendingWork& work, const Prim& prim, SpanScratch& scratch);

// A row of an affine triangle whose texels are point-sampled (eight-bit RGBA
// or BGRA, clamped or wrapped) straight into an eight-bit target, replaced or
// alpha-blended: the same bytes as the shader, blend and format stages give.
struct TexelRow {
    const Prim* prim;
    const Plane* u;
    const Plane* v;
    const TextureViewRecord::Level* level;
    const SamplerDesc* sampler;
    bool swapRedBlue; // texture and target order red and blue differently
    int redShift;     // of the target's texels: 0 (RGBA) or 16 (BGRA)
    bool blend;
    uint8_t* target;
    uint32_t targetPitch;
    int32_t targetWidth;
    // Pixels [from, to) whose texel x is x + shift, found for rows whose u
    // value along the row has the bits uBits: the texel x of a pixel depends
    // on nothing else, so that the following rows of a sprite (the same u
    // along every row, as a rule) check only the pixels outside the range.
    TexelRun run;
};
// Pixels [x0, x0 + count) of row y.
struct RowSpan {
    int32_t y, x0, count;
};
// Copies the spans in turn (several in one call: what a span sets up and
// learns serves the next).
void Sampler_CopyTexelRows(TexelRow& row, const RowSpan* spans, int count);
// Copies pixels [x0, x0 + n) of rows [y0, y1] (a quad's box in a band), as
// Sampler_CopyTexelRows would row by row; memo keeps what a small box worked
// out for the next.
void Sampler_CopyTexelBox(TexelRow& row, int32_t y0, int32_t y1, int32_t x0, int n, NarrowBoxMemo& memo);
// Tints the texels of the spans (each channel times the tint's, as the
// shader's modulatesTexel says) and blends them in float as the pixel stage does.
void Sampler_ModulateTexelRows(const TexelRow& row, const TexelTint& tint, const RowSpan* spans, int count);
// Tints the texels of a split quad's pixels in rows [y0, y1], columns [x0,
// x1] of its box: those inside the diagonal with the first half's planes,
// the rest with the second's, as Sampler_ModulateTexelRows would each
// half's spans. Callers try Sampler_TintPlainBox first.
void Sampler_ModulateTexelHalves(const TexelRow& first, const TexelRow& second, const TexelTint& tint,
                                 const Edge& diagonal, int32_t y0, int32_t y1, int32_t x0, int32_t x1);
// The same for a box whose halves give every column of it one texel x and
// every row one texel y (a particle's, unturned, as a rule): its rows
// tinted without the diagonal. False, with nothing drawn, for any other.
bool Sampler_TintPlainBox(const TexelRow& first, const TexelRow& second, const TexelTint& tint, int32_t y0,
                          int32_t y1, int32_t x0, int32_t x1);
// The same for a stepped box (rows [y0, y1], columns [x0, x1] of it): the
// texel x and y of each column and row found from the box's corners, as the
// halves' planes would give them where each lies clear of a texel's edge by
// more than the planes' rounding could move it (and row's planes are not
// read). False, with nothing drawn, where one does not.
bool Sampler_TintSteppedBox(const TexelRow& row, const TexelTint& tint, const SteppedBox& box, int32_t y0,
                            int32_t y1, int32_t x0, int32_t x1);
// The same for primitives [first, first + count) of work, stepped boxes of
// row's draw, each over all its rows and columns, in order: how many were
// drawn before the first the stepping cannot be sure of (not drawn).
uint32_t Sampler_TintSteppedBoxes(const TexelRow& row, const PendingWork& work, uint32_t first, uint32_t count);
// The row of a triangle that copies texels, or modulates them (blend: the
// draw's copy or modulate mode).
TexelRow Pixel_TexelRow(const PendingWork& work, const Prim& prim, TexelCopy mode);
// The same with the planes of its texture coordinates given (a box's).
TexelRow Pixel_TexelRowOf(const PendingWork& work, const Prim& prim, TexelCopy mode, const Plane* u, const Plane* v);
// Whether rows a and b give every pixel of row y the same texel coordinates
// (so that adjoining spans of the two may be copied as one by a): the forms
// each plane takes along the row (as the copy reads them), compared bit for
// bit. What does not depend on the row is settled once.
class SameTexelsAlongRow {
public:
    SameTexelsAlongRow(const TexelRow& a, const TexelRow& b)
        : u_{Settled(*a.u), Settled(*b.u)}, v_{Settled(*a.v), Settled(*b.v)}, refYa_(a.prim->refY),
          refYb_(b.prim->refY), sameRefX_(Bits(a.prim->refX) == Bits(b.prim->refX)),
          uAnswer_(Answer(u_[0], u_[1])), vAnswer_(Answer(v_[0], v_[1]))
    {
    }
    bool operator()(int32_t y) const
    {
        if (!sameRefX_ || uAnswer_ == kNo || vAnswer_ == kNo) return false;
        if (uAnswer_ == kYes && vAnswer_ == kYes) return true;
        const float fya = (float(y) + 0.5f) - refYa_, fyb = (float(y) + 0.5f) - refYb_;
        return Along(uAnswer_, u_, fya, fyb) && Along(vAnswer_, v_, fya, fyb);
    }

private:
    struct Form {
        const Plane* q;
        bool flat, noStep; // b and c 0; b 0
    };
    static Form Settled(const Plane& q) { return Form{&q, q.b == 0.0f && q.c == 0.0f, q.b == 0.0f}; }
    static uint32_t Bits(float x)
    {
        uint32_t b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    }
    // Fixed along the row (flat, or no step and a non-zero value) with equal
    // values, or both stepping from equal values by equal steps.
    static bool Same(const Form& a, const Form& b, float fya, float fyb)
    {
        const float baseA = a.q->a + a.q->c * fya, baseB = b.q->a + b.q->c * fyb;
        const bool fixedA = a.flat || (a.noStep && baseA != 0.0f), fixedB = b.flat || (b.noStep && baseB != 0.0f);
        if (fixedA != fixedB) return false;
        if (fixedA) return Bits(a.flat ? a.q->a : baseA) == Bits(b.flat ? b.q->a : baseB);
        return Bits(baseA) == Bits(baseB) && Bits(a.q->b) == Bits(b.q->b);
    }
    // A plane whose row value is a on every row: c is zero (a zero times a
    // finite fy) and a is finite and not -0 (which adding +0 would change).
    static bool RowFree(const Plane& q) { return q.c == 0.0f && std::isfinite(q.a) && Bits(q.a) != 0x80000000u; }
    // Same's answer for every row where both planes are row-free; for two
    // planes that are not flat and step alike (b the same bits), whether their
    // row values have the same bits (Same comes to that); else Same per row.
    enum : uint8_t { kNo, kYes, kByRowValue, kPerRow };
    static uint8_t Answer(const Form& a, const Form& b)
    {
        if (RowFree(*a.q) && RowFree(*b.q)) return Same(a, b, 0.0f, 0.0f) ? kYes : kNo;
        return !a.flat && !b.flat && Bits(a.q->b) == Bits(b.q->b) ? kByRowValue : kPerRow;
    }
    static bool Along(uint8_t answer, const Form* f, float fya, float fyb)
    {
        if (answer == kYes) return true;
        if (answer == kByRowValue) return Bits(f[0].q->a + f[0].q->c * fya) == Bits(f[1].q->a + f[1].q->c * fyb);
        return Same(f[0], f[1], fya, fyb);
    }
    Form u_[2], v_[2];
    float refYa_, refYb_;
    bool sameRefX_;
    uint8_t uAnswer_, vAnswer_;
};

// Runs fn(band) for every band index in [0, count) on up to threads threads.
void Workers_Run(int threads, int count, void (*fn)(void* user, int band, int thread), void* user);
int Workers_DefaultCount();

} // namespace gpu
