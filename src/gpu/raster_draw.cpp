// Recording a draw: the draw state shared with the draws before it (samplers,
// views, the draw record), the clip limits and the guard band a draw's
// positions are tested against before any vertex is shaded, input assembly
// and the pass plan of a shader that passes its inputs through, and the
// draw's vertices shaded, clipped and set up a chunk at a time.
//
// Sections:
// - the draw-state record (RecordDrawState)
// - clip limits and the guard band (BeyondGuardBand)
// - vertices: input assembly and the pass plan (PassPlanOf, PassVertices)
// - a draw recorded (RecordShaded, Pipeline_RecordDraw)
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "gpu/format.h"
#include "gpu/raster_internal.h"

namespace gpu {
namespace {

// ---- the draw-state record ----------------------------------------------------------------------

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

// ---- clip limits and the guard band -------------------------------------------------------------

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

// ---- vertices: input assembly and the pass plan -------------------------------------------------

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

// ---- a draw recorded ----------------------------------------------------------------------------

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

} // namespace gpu
