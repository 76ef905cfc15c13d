// The pixel stage: varyings over a span, the pixel shader, the depth and
// stencil test, then blending into the render target. Eight pixels at a time
// with the same single-precision operations for every lane, so the result of
// a pixel does not depend on where its span starts or ends.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/format.h"
#include "gpu/pipeline.h"
#include "gpu/simd.h"

namespace gpu {

using namespace simd;

namespace {

// ---- varyings --------------------------------------------------------------------------

// A plane's values at the pixel centres of the span (fx: their x less the
// reference x); a plane flat in x gives its row value alone where adding
// b * fx = +-0 cannot change it.
HV_SIMD_INLINE void PlaneRow(const Plane& q, float fy, const F8* fx, int n, float* out)
{
    const float base = q.a + q.c * fy;
    if (q.b == 0.0f && base != 0.0f) {
        const F8 v = Splat(base);
        for (int i = 0; i < n; i += kLanes) Store(out + i, v);
        return;
    }
    const F8 b = Splat(q.b), vb = Splat(base);
    for (int i = 0; i < n; i += kLanes) Store(out + i, vb + b * fx[i / kLanes]);
}

HV_SIMD_CLONES
void InterpolateTriangle(const Prim& p, const Plane* pl, uint32_t varyings, bool wantDepth, int32_t y, int32_t x,
                         int n, SpanScratch& s)
{
    PixelSpan& span = s.span;
    const float fy = (float(y) + 0.5f) - p.refY;
    F8 fx[kSpanMax / kLanes];
    {
        const F8 refX = Splat(p.refX), half = Splat(0.5f);
        for (int i = 0; i < n; i += kLanes)
            fx[i / kLanes] = (ToFloat(SplatI(x + i) + IotaI()) + half) - refX;
    }
    if (wantDepth) PlaneRow(pl[0], fy, fx, n, s.depth);
    span.constantMask = 0;
    if (!p.perspective) {
        for (uint32_t k = 0; k < varyings; ++k) {
            const Plane& q = pl[2 + k];
            float* out = span.in[k];
            span.ddx[k] = q.b;
            span.ddy[k] = q.c;
            if (q.b == 0.0f && q.c == 0.0f) {
                // a + 0 * fy + 0 * fx is a (up to the sign of a zero, which no stage tells apart).
                const F8 a = Splat(q.a);
                for (int i = 0; i < n; i += kLanes) Store(out + i, a);
                span.constantMask |= 1u << k;
                continue;
            }
            PlaneRow(q, fy, fx, n, out);
        }
        return;
    }
    // Perspective: each varying is (its plane over w) * (1 / the plane of 1 / w).
    alignas(64) float rcp[kSpanMax];
    const Plane& qp = pl[1];
    const F8 qBase = Splat(qp.a + qp.c * fy), qb = Splat(qp.b);
    for (int i = 0; i < n; i += kLanes) Store(rcp + i, Splat(1.0f) / (qBase + qb * fx[i / kLanes]));
    const float fx0 = (float(x) + 0.5f) - p.refX;
    const float q0 = (qp.a + qp.c * fy) + qp.b * fx0;
    for (uint32_t k = 0; k < varyings; ++k) {
        const Plane& q = pl[2 + k];
        const F8 base = Splat(q.a + q.c * fy), b = Splat(q.b);
        float* out = span.in[k];
        for (int i = 0; i < n; i += kLanes)
            Store(out + i, (base + b * fx[i / kLanes]) * Load(rcp + i));
        const float fw0 = (q.a + q.c * fy) + q.b * fx0;
        span.ddx[k] = (q.b * q0 - fw0 * qp.b) / (q0 * q0);
        span.ddy[k] = (q.c * q0 - fw0 * qp.c) / (q0 * q0);
    }
}

// ---- depth and stencil -------------------------------------------------------------------

bool Compare(ComparisonFunc f, uint32_t a, uint32_t b)
{
    switch (f) {
    case D3D11_COMPARISON_NEVER: return false;
    case D3D11_COMPARISON_LESS: return a < b;
    case D3D11_COMPARISON_EQUAL: return a == b;
    case D3D11_COMPARISON_LESS_EQUAL: return a <= b;
    case D3D11_COMPARISON_GREATER: return a > b;
    case D3D11_COMPARISON_NOT_EQUAL: return a != b;
    case D3D11_COMPARISON_GREATER_EQUAL: return a >= b;
    default: return true;
    }
}

uint32_t StencilApply(StencilOp op, uint32_t value, uint32_t ref)
{
    switch (op) {
    case D3D11_STENCIL_OP_ZERO: return 0;
    case D3D11_STENCIL_OP_REPLACE: return ref & 0xFF;
    case D3D11_STENCIL_OP_INCR_SAT: return value < 255 ? value + 1 : 255;
    case D3D11_STENCIL_OP_DECR_SAT: return value > 0 ? value - 1 : 0;
    case D3D11_STENCIL_OP_INVERT: return ~value & 0xFF;
    case D3D11_STENCIL_OP_INCR: return (value + 1) & 0xFF;
    case D3D11_STENCIL_OP_DECR: return (value - 1) & 0xFF;
    default: return value;
    }
}

// Tests and updates depth and stencil for the pixels the shader kept; the
// ones that fail leave the live set.
void DepthStencil(const PendingWork& w, const DrawRecord& d, bool front, int32_t y, int32_t x, int n, SpanScratch& s)
{
    Texture2D& target = *w.depth;
    uint8_t* row = target.Data(0) + size_t(y) * target.RowPitch(0) + size_t(x) * 4;
    const DepthStencilDesc& ds = d.depthStencil;
    const DepthStencilOpDesc& ops = front ? ds.frontFace : ds.backFace;
    const uint32_t ref = d.stencilRef & 0xFF;
    for (int i = 0; i < n; ++i) {
        if (!s.span.live[i]) continue;
        uint32_t texel;
        std::memcpy(&texel, row + 4 * i, 4);
        uint32_t depth = texel & 0xFFFFFF, stencil = texel >> 24;
        float z = s.depth[i];
        z = z > 0.0f ? z : 0.0f;
        z = z < 1.0f ? z : 1.0f;
        const uint32_t zq = uint32_t(double(z) * 16777215.0 + 0.5);
        bool stencilPass = true;
        if (ds.stencilEnable)
            stencilPass = Compare(ops.stencilFunc, ref & ds.stencilReadMask, stencil & ds.stencilReadMask);
        const bool depthPass = !ds.depthEnable || Compare(ds.depthFunc, zq, depth);
        uint32_t newStencil = stencil;
        if (ds.stencilEnable) {
            const StencilOp op = !stencilPass ? ops.stencilFailOp : (!depthPass ? ops.stencilDepthFailOp : ops.stencilPassOp);
            const uint32_t applied = StencilApply(op, stencil, ref);
            newStencil = (stencil & ~uint32_t(ds.stencilWriteMask)) | (applied & ds.stencilWriteMask);
        }
        const bool pass = stencilPass && depthPass;
        if (pass && ds.depthEnable && ds.depthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL) depth = zq;
        const uint32_t out = (depth & 0xFFFFFF) | (newStencil << 24);
        if (out != texel) std::memcpy(row + 4 * i, &out, 4);
        if (!pass) s.span.live[i] = 0;
    }
}

// ---- blending --------------------------------------------------------------------------

template <class V>
struct Rgba {
    V c[4];
};

template <class V>
HV_SIMD_INLINE V Factor(Blend f, int ch, const Rgba<V>& s, const Rgba<V>& d, const float* bf)
{
    const V one = V{} + 1.0f;
    switch (f) {
    case D3D11_BLEND_ZERO: return V{};
    case D3D11_BLEND_ONE: return one;
    case D3D11_BLEND_SRC_COLOR: return s.c[ch];
    case D3D11_BLEND_INV_SRC_COLOR: return one - s.c[ch];
    case D3D11_BLEND_SRC_ALPHA: return s.c[3];
    case D3D11_BLEND_INV_SRC_ALPHA: return one - s.c[3];
    case D3D11_BLEND_DEST_ALPHA: return d.c[3];
    case D3D11_BLEND_INV_DEST_ALPHA: return one - d.c[3];
    case D3D11_BLEND_DEST_COLOR: return d.c[ch];
    case D3D11_BLEND_INV_DEST_COLOR: return one - d.c[ch];
    case D3D11_BLEND_SRC_ALPHA_SAT: return ch == 3 ? one : Min(s.c[3], one - d.c[3]);
    case D3D11_BLEND_BLEND_FACTOR: return V{} + bf[ch];
    case D3D11_BLEND_INV_BLEND_FACTOR: return one - (V{} + bf[ch]);
    default: return V{};
    }
}

template <class V>
HV_SIMD_INLINE V Combine(BlendOp op, V s, V fs, V d, V fd)
{
    switch (op) {
    case D3D11_BLEND_OP_SUBTRACT: return s * fs - d * fd;
    case D3D11_BLEND_OP_REV_SUBTRACT: return d * fd - s * fs;
    case D3D11_BLEND_OP_MIN: return s < d ? s : d;
    case D3D11_BLEND_OP_MAX: return s > d ? s : d;
    default: return s * fs + d * fd;
    }
}

template <class V>
HV_SIMD_INLINE Rgba<V> Blend8(const RenderTargetBlendDesc& b, const float* bf, const Rgba<V>& s, const Rgba<V>& d)
{
    if (!b.blendEnable) return s;
    Rgba<V> r;
    for (int ch = 0; ch < 4; ++ch) {
        const bool alpha = ch == 3;
        const Blend fs = alpha ? b.srcBlendAlpha : b.srcBlend;
        const Blend fd = alpha ? b.destBlendAlpha : b.destBlend;
        r.c[ch] = Combine(alpha ? b.blendOpAlpha : b.blendOpColour, s.c[ch], Factor(fs, ch, s, d, bf), d.c[ch],
                          Factor(fd, ch, s, d, bf));
    }
    return r;
}

// Eight texels of a row from the span's pixel i on, when the row has room
// for them: the pixels past the span belong to the same row and so to this
// thread, which writes them back unchanged. Otherwise only the n that remain.
HV_SIMD_INLINE U8 LoadTexels(const uint8_t* at, int n, int room)
{
    if (n >= kLanes || room >= kLanes) return LoadU(at);
    uint32_t tmp[kLanes] = {};
    std::memcpy(tmp, at, size_t(n) * 4);
    return LoadU(tmp);
}
HV_SIMD_INLINE void StoreTexels(uint8_t* at, int n, int room, U8 v)
{
    if (n >= kLanes || room >= kLanes) {
        StoreU(at, v);
        return;
    }
    uint32_t tmp[kLanes];
    StoreU(tmp, v);
    std::memcpy(at, tmp, size_t(n) * 4);
}

// Eight-bit targets: red at byte shift rs, blue at bs (RGBA 0/16, BGRA 16/0).
HV_SIMD_CLONES
void Blend_Unorm8(const DrawRecord& d, uint8_t* row, int n, int room, const PixelSpan& span, int rs, int bs)
{
    const RenderTargetBlendDesc& b = d.blend;
    const uint32_t mask = b.renderTargetWriteMask & 15;
    uint32_t keep = 0;
    if (!(mask & 1)) keep |= 0xFFu << rs;
    if (!(mask & 2)) keep |= 0xFF00u;
    if (!(mask & 4)) keep |= 0xFFu << bs;
    if (!(mask & 8)) keep |= 0xFF000000u;
    const F8 zero = Splat(0.0f), one = Splat(1.0f);
    // The usual alpha blend (source alpha, inverse source alpha, add, all
    // channels) and plain replacement, with the very operations Blend8 does.
    const bool alphaBlend = b.blendEnable && b.srcBlend == D3D11_BLEND_SRC_ALPHA &&
                            b.destBlend == D3D11_BLEND_INV_SRC_ALPHA && b.blendOpColour == D3D11_BLEND_OP_ADD &&
                            b.srcBlendAlpha == D3D11_BLEND_SRC_ALPHA && b.destBlendAlpha == D3D11_BLEND_INV_SRC_ALPHA &&
                            b.blendOpAlpha == D3D11_BLEND_OP_ADD && keep == 0;
    const bool replace = !b.blendEnable && keep == 0;
    for (int i = 0; i < n; i += kLanes) {
        uint64_t liveBits;
        std::memcpy(&liveBits, span.live + i, 8);
        const int rest = n - i;
        if (rest < kLanes) liveBits &= ~uint64_t(0) >> (8 * (kLanes - rest));
        if (liveBits == 0) continue;
        const bool allLive = liveBits == 0x0101010101010101ull;
        const U8 live = allLive ? U8{} - 1u : MaskFromBytes(liveBits);
        if (replace || alphaBlend) {
            Rgba<F8> s;
            for (int ch = 0; ch < 4; ++ch) s.c[ch] = Clamp(Load(span.out[ch] + i), zero, one);
            U8 old = U8{};
            if (alphaBlend || !allLive) old = LoadTexels(row + size_t(i) * 4, rest, room - i);
            Rgba<F8> r = s;
            if (alphaBlend) {
                const F8 fs = s.c[3], fd = one - s.c[3];
                r.c[0] = s.c[0] * fs + Unorm8(old >> rs) * fd;
                r.c[1] = s.c[1] * fs + Unorm8(old >> 8) * fd;
                r.c[2] = s.c[2] * fs + Unorm8(old >> bs) * fd;
                r.c[3] = s.c[3] * fs + Unorm8(old >> 24) * fd;
            }
            const U8 packed = (ToUnorm8(r.c[0]) << rs) | (ToUnorm8(r.c[1]) << 8) | (ToUnorm8(r.c[2]) << bs) |
                               (ToUnorm8(r.c[3]) << 24);
            StoreTexels(row + size_t(i) * 4, rest, room - i, (packed & live) | (old & ~live));
            continue;
        }
        const U8 old = LoadTexels(row + size_t(i) * 4, rest, room - i);
        Rgba<F8> s, dst;
        for (int ch = 0; ch < 4; ++ch) s.c[ch] = Clamp(Load(span.out[ch] + i), zero, one);
        dst.c[0] = Unorm8(old >> rs);
        dst.c[1] = Unorm8(old >> 8);
        dst.c[2] = Unorm8(old >> bs);
        dst.c[3] = Unorm8(old >> 24);
        const Rgba<F8> r = Blend8(b, d.blendFactor, s, dst);
        U8 packed = (ToUnorm8(r.c[0]) << rs) | (ToUnorm8(r.c[1]) << 8) | (ToUnorm8(r.c[2]) << bs) |
                     (ToUnorm8(r.c[3]) << 24);
        packed = (packed & ~keep) | (old & keep);
        StoreTexels(row + size_t(i) * 4, rest, room - i, (packed & live) | (old & ~live));
    }
}

// Any other drawable format, one pixel at a time through the format table.
void Blend_Generic(const DrawRecord& d, Format format, uint8_t* row, int n, const PixelSpan& span)
{
    const uint32_t bytes = Format_Bytes(format);
    const bool unorm = format == DXGI_FORMAT_R8_UNORM || format == DXGI_FORMAT_R8G8_UNORM ||
                       format == DXGI_FORMAT_B4G4R4A4_UNORM;
    const uint32_t mask = d.blend.renderTargetWriteMask & 15;
    for (int i = 0; i < n; ++i) {
        if (!span.live[i]) continue;
        uint8_t* texel = row + size_t(i) * bytes;
        float dst[4], src[4];
        Format_Load(format, texel, dst);
        for (int ch = 0; ch < 4; ++ch) {
            src[ch] = span.out[ch][i];
            if (unorm) {
                src[ch] = src[ch] > 0.0f ? src[ch] : 0.0f;
                src[ch] = src[ch] < 1.0f ? src[ch] : 1.0f;
            }
        }
        Rgba<F8> s, dv;
        for (int ch = 0; ch < 4; ++ch) {
            s.c[ch] = Splat(src[ch]);
            dv.c[ch] = Splat(dst[ch]);
        }
        const Rgba<F8> r = Blend8(d.blend, d.blendFactor, s, dv);
        float out[4];
        for (int ch = 0; ch < 4; ++ch) out[ch] = (mask & (1u << ch)) ? r.c[ch][0] : dst[ch];
        Format_Store(format, out, texel);
    }
}

void Finish(const PendingWork& w, const DrawRecord& d, bool front, int32_t y, int32_t x, int n, SpanScratch& s)
{
    PixelSpan& span = s.span;
    span.x = x;
    span.y = y;
    span.count = n;
    span.frontFacing = front;
    std::memset(span.live, 1, sizeof span.live); // lanes past n are never read as live
    d.run(d.context, span);
    if (d.depthActive) DepthStencil(w, d, front, y, x, n, s);
    Texture2D* target = w.colour;
    if (target == nullptr) return;
    const Format f = target->Desc().format;
    uint8_t* row = target->Data(0) + size_t(y) * target->RowPitch(0) + size_t(x) * Format_Bytes(f);
    const int room = int(target->Width(0)) - x;
    if (f == DXGI_FORMAT_R8G8B8A8_UNORM) Blend_Unorm8(d, row, n, room, span, 0, 16);
    else if (f == DXGI_FORMAT_B8G8R8A8_UNORM) Blend_Unorm8(d, row, n, room, span, 16, 0);
    else Blend_Generic(d, f, row, n, span);
}

} // namespace

namespace {

// What a draw's blend state allows of the shortcuts that write eight-bit
// texels themselves: replacing, the usual alpha blend, or neither.
TexelCopy BlendShortcut(const PendingWork& w, const DrawRecord& d)
{
    if (d.depthActive || w.colour == nullptr) return TexelCopy::None;
    const Format target = w.colour->Desc().format;
    if (target != DXGI_FORMAT_R8G8B8A8_UNORM && target != DXGI_FORMAT_B8G8R8A8_UNORM) return TexelCopy::None;
    const RenderTargetBlendDesc& b = d.blend;
    if ((b.renderTargetWriteMask & 15) != 15) return TexelCopy::None;
    if (!b.blendEnable) return TexelCopy::Replace;
    const bool sourceOver = b.srcBlend == D3D11_BLEND_SRC_ALPHA && b.destBlend == D3D11_BLEND_INV_SRC_ALPHA &&
                            b.blendOpColour == D3D11_BLEND_OP_ADD && b.srcBlendAlpha == D3D11_BLEND_SRC_ALPHA &&
                            b.destBlendAlpha == D3D11_BLEND_INV_SRC_ALPHA && b.blendOpAlpha == D3D11_BLEND_OP_ADD;
    return sourceOver ? TexelCopy::AlphaBlend : TexelCopy::None;
}

} // namespace

namespace {

// What a draw's texture, sampler and blend allow of the shortcuts that read
// the texel of slot 0 themselves.
TexelCopy TexelShortcut(const PendingWork& w, const DrawRecord& d)
{
    if (d.texelU >= d.varyings || d.texelV >= d.varyings) return TexelCopy::None;
    // Exactly what PixelContext::Sample reads the one level of by point sampling.
    const auto* t = static_cast<const TextureViewRecord*>(d.context.textures[0]);
    const auto* sd = static_cast<const SamplerDesc*>(d.context.samplers[0]);
    if (t == nullptr || t->levels != 1 || sd == nullptr) return TexelCopy::None;
    if (t->format != DXGI_FORMAT_R8G8B8A8_UNORM && t->format != DXGI_FORMAT_B8G8R8A8_UNORM) return TexelCopy::None;
    if (sd->filter == D3D11_FILTER_ANISOTROPIC || (sd->filter & 0x14) != 0) return TexelCopy::None;
    for (TextureAddressMode m : {sd->addressU, sd->addressV})
        if (m != D3D11_TEXTURE_ADDRESS_CLAMP && m != D3D11_TEXTURE_ADDRESS_WRAP) return TexelCopy::None;
    return BlendShortcut(w, d);
}

// The varyings of a triangle that are flat, with their values as the interpolation gives them.
uint32_t FlatVaryings(const PendingWork& w, const Prim& p, float* flat)
{
    const DrawRecord& d = w.draws[p.draw];
    const Plane* pl = &w.planes[p.planes];
    uint32_t mask = 0;
    for (uint32_t k = 0; k < d.varyings; ++k) {
        const Plane& q = pl[2 + k];
        flat[k] = 0.0f + q.a; // as the interpolation gives a flat varying
        if (q.b == 0.0f && q.c == 0.0f) mask |= 1u << k;
    }
    return mask;
}

} // namespace

TexelCopy Pixel_DrawTexelCopy(const PendingWork& w, const DrawRecord& d)
{
    return d.copiesTexel ? TexelShortcut(w, d) : TexelCopy::None;
}

TexelCopy Pixel_DrawTexelModulate(const PendingWork& w, const DrawRecord& d)
{
    return d.modulatesTexel ? TexelShortcut(w, d) : TexelCopy::None;
}

TexelCopy Pixel_DrawFlatFill(const PendingWork& w, const DrawRecord& d)
{
    return d.uniformOverFlat ? BlendShortcut(w, d) : TexelCopy::None;
}

namespace {

// The one colour of a triangle flat in every varying, shaded from a single pixel.
void FlatFillOf(const PendingWork& w, const Prim& p, SpanScratch& s, FlatFill* fill)
{
    const DrawRecord& d = w.draws[p.draw];
    const Plane* pl = &w.planes[p.planes];
    // One pixel through the shader and the blend's source stage, with the
    // very operations a span of them would take (every lane alike).
    InterpolateTriangle(p, pl, d.varyings, false, p.minY, p.minX, 1, s);
    PixelSpan& span = s.span;
    span.x = p.minX;
    span.y = p.minY;
    span.count = 1;
    span.frontFacing = p.frontFacing;
    std::memset(span.live, 1, sizeof span.live);
    d.run(d.context, span);
    fill->discarded = span.live[0] == 0;
    const Format f = w.colour->Desc().format;
    const int rs = f == DXGI_FORMAT_R8G8B8A8_UNORM ? 0 : 16, bs = 16 - rs;
    const F8 zero = Splat(0.0f), one = Splat(1.0f);
    F8 c[4];
    for (int ch = 0; ch < 4; ++ch) c[ch] = Clamp(Load(span.out[ch]), zero, one);
    const U8 packed = (ToUnorm8(c[0]) << rs) | (ToUnorm8(c[1]) << 8) | (ToUnorm8(c[2]) << bs) | (ToUnorm8(c[3]) << 24);
    fill->packed = packed[0];
    for (int ch = 0; ch < 4; ++ch) fill->sourceTerm[ch] = (c[ch] * c[3])[0];
    fill->destFactor = (one - c[3])[0];
}

} // namespace

namespace {

// Blend_Unorm8's alpha blend of a flat fill: source * alpha + destination * (1 - alpha).
HV_SIMD_INLINE U8 FlatBlend(U8 old, const F8 term[4], F8 fd, int rs, int bs)
{
    return (ToUnorm8(term[0] + Unorm8(old >> rs) * fd) << rs) | (ToUnorm8(term[1] + Unorm8(old >> 8) * fd) << 8) |
           (ToUnorm8(term[2] + Unorm8(old >> bs) * fd) << bs) | (ToUnorm8(term[3] + Unorm8(old >> 24) * fd) << 24);
}

} // namespace

HV_SIMD_CLONES
void Pixel_FillSpan(const PendingWork& w, const Prim& p, const FlatFill& fill, int32_t y, int32_t x0, int32_t x1)
{
    const DrawRecord& d = w.draws[p.draw];
    Texture2D& target = *w.colour;
    const int rs = target.Desc().format == DXGI_FORMAT_R8G8B8A8_UNORM ? 0 : 16, bs = 16 - rs;
    uint8_t* row = target.Data(0) + size_t(y) * target.RowPitch(0) + size_t(x0) * 4;
    const int n = x1 - x0 + 1, room = int(target.Width(0)) - x0;
    const U8 packed = U8{} + fill.packed;
    const F8 term[4] = {Splat(fill.sourceTerm[0]), Splat(fill.sourceTerm[1]), Splat(fill.sourceTerm[2]),
                        Splat(fill.sourceTerm[3])};
    const F8 fd = Splat(fill.destFactor);
    // An opaque colour blends to itself over any texel (each channel times 1
    // plus the texel times 0): stored without reading the target.
    const bool blend = d.fill == TexelCopy::AlphaBlend && fill.destFactor != 0.0f;
    // Fills are mostly blended over runs of one colour (a window over the
    // game's clear, a frame over its window): eight texels equal to the last
    // eight blended take the last result, as each texel's blend depends on it alone.
    U8 lastOld{}, lastOut{};
    bool haveLast = false;
    // The next two rows are fetched ahead as the row goes: a fill's rows
    // reach past what the caches keep of a frame, and it walks them in turn.
    const size_t pitch = target.RowPitch(0);
    const bool ahead = size_t(y) + 2 < size_t(target.Height(0));
    int i = 0;
    // Blended sixteen texels a step: one test while both eights equal the last.
    for (; blend && i + 2 * kLanes <= n; i += 2 * kLanes) {
        uint8_t* at = row + size_t(i) * 4;
        if (ahead) {
            __builtin_prefetch(at + pitch, 1);
            __builtin_prefetch(at + 2 * pitch, 1);
        }
        const U8 first = LoadU(at), second = LoadU(at + 4 * kLanes);
        if (!haveLast || !AllZero((I8)((first ^ lastOld) | (second ^ lastOld)))) {
            if (!haveLast || !AllZero((I8)(first ^ lastOld))) {
                lastOut = FlatBlend(first, term, fd, rs, bs);
                lastOld = first;
                haveLast = true;
            }
            StoreU(at, lastOut);
            if (!AllZero((I8)(second ^ lastOld))) {
                lastOut = FlatBlend(second, term, fd, rs, bs);
                lastOld = second;
            }
            StoreU(at + 4 * kLanes, lastOut);
            continue;
        }
        StoreU(at, lastOut);
        StoreU(at + 4 * kLanes, lastOut);
    }
    for (; i < n; i += kLanes) {
        const int rest = n - i;
        uint8_t* at = row + size_t(i) * 4;
        if (ahead && (i & 15) == 0) {
            __builtin_prefetch(at + pitch, 1);
            __builtin_prefetch(at + 2 * pitch, 1);
        }
        if (rest >= kLanes) {
            if (!blend) {
                StoreU(at, packed);
                continue;
            }
            const U8 old = LoadU(at);
            if (!haveLast || !AllZero((I8)(old ^ lastOld))) {
                lastOut = FlatBlend(old, term, fd, rs, bs);
                lastOld = old;
                haveLast = true;
            }
            StoreU(at, lastOut);
            continue;
        }
        const U8 old = LoadTexels(at, rest, room - i);
        const U8 out = blend ? FlatBlend(old, term, fd, rs, bs) : packed;
        const U8 live = (U8)(IotaI() < SplatI(rest));
        StoreTexels(at, rest, room - i, (out & live) | (old & ~live));
    }
}

TexelPath Pixel_TrianglePath(const PendingWork& w, const Prim& p, SpanScratch& s, TexelTint* tint, FlatFill* fill)
{
    const DrawRecord& d = w.draws[p.draw];
    if (p.perspective || (d.copy == TexelCopy::None && d.modulate == TexelCopy::None && d.fill == TexelCopy::None))
        return TexelPath::Shaded;
    float flat[kMaxVaryings];
    const uint32_t mask = FlatVaryings(w, p, flat);
    if (d.copy != TexelCopy::None && d.copiesTexel(d.context, flat, mask)) return TexelPath::Copied;
    // A triangle flat in every varying is filled with one shaded colour.
    const bool allFlat = mask == (d.varyings < 32 ? (1u << d.varyings) - 1 : ~0u);
    if (d.fill != TexelCopy::None && allFlat) {
        FlatFillOf(w, p, s, fill);
        return TexelPath::Filled;
    }
    if (d.modulate != TexelCopy::None && d.modulatesTexel(d.context, flat, mask, tint->colour))
        return TexelPath::Modulated;
    return TexelPath::Shaded;
}

TexelPath Pixel_BoxPath(const PendingWork& w, const Prim& p, const float* flat, uint32_t mask, TexelTint* tint)
{
    const DrawRecord& d = w.draws[p.draw];
    if (d.copy != TexelCopy::None && d.copiesTexel(d.context, flat, mask)) return TexelPath::Copied;
    if (d.modulate != TexelCopy::None && d.modulatesTexel(d.context, flat, mask, tint->colour))
        return TexelPath::Modulated;
    return TexelPath::Shaded;
}

TexelRow Pixel_TexelRow(const PendingWork& w, const Prim& p, TexelCopy mode)
{
    const DrawRecord& d = w.draws[p.draw];
    const Plane* pl = &w.planes[p.planes];
    return Pixel_TexelRowOf(w, p, mode, &pl[2 + d.texelU], &pl[2 + d.texelV]);
}

TexelRow Pixel_TexelRowOf(const PendingWork& w, const Prim& p, TexelCopy mode, const Plane* u, const Plane* v)
{
    const DrawRecord& d = w.draws[p.draw];
    const auto& t = *static_cast<const TextureViewRecord*>(d.context.textures[0]);
    Texture2D& target = *w.colour;
    return TexelRow{&p,
                    u,
                    v,
                    &t.level[0],
                    static_cast<const SamplerDesc*>(d.context.samplers[0]),
                    t.format != target.Desc().format,
                    target.Desc().format == DXGI_FORMAT_R8G8B8A8_UNORM ? 0 : 16,
                    mode == TexelCopy::AlphaBlend,
                    target.Data(0),
                    target.RowPitch(0),
                    int32_t(target.Width(0)),
                    {}};
}

bool Pixel_TexelTrianglePair(const PendingWork& w, uint32_t ia, uint32_t ib)
{
    const Prim &a = w.prims[ia], &b = w.prims[ib];
    return w.texelPaths[ia] == TexelPath::Copied && w.texelPaths[ib] == TexelPath::Copied && a.draw == b.draw && a.minX == b.minX && a.maxX == b.maxX &&
           a.minY == b.minY && a.maxY == b.maxY && a.refX == b.refX;
}

void Pixel_ShadeTriangleSpan(const PendingWork& w, const Prim& p, int32_t y, int32_t x0, int32_t x1,
                             SpanScratch& scratch)
{
    const DrawRecord& d = w.draws[p.draw];
    const Plane* pl = &w.planes[p.planes];
    for (int32_t x = x0; x <= x1; x += kSpanMax) {
        const int n = std::min(kSpanMax, x1 - x + 1);
        InterpolateTriangle(p, pl, d.varyings, d.depthActive, y, x, n, scratch);
        Finish(w, d, p.frontFacing, y, x, n, scratch);
    }
}

void Pixel_ShadeLinePixel(const PendingWork& w, const Prim& p, int32_t x, int32_t y, float t, SpanScratch& s)
{
    const DrawRecord& d = w.draws[p.draw];
    const Plane* pl = &w.planes[p.planes];
    PixelSpan& span = s.span;
    s.depth[0] = pl[0].a + t * (pl[0].b - pl[0].a);
    const PrimShape& e = w.shapes[p.shape];
    const float lengthMajor =
        float(std::max(std::abs(int64_t(e.x1) - e.x0), std::abs(int64_t(e.y1) - e.y0))) / kSubPixel;
    const bool xMajor = std::abs(int64_t(e.x1) - e.x0) >= std::abs(int64_t(e.y1) - e.y0);
    const float r = p.perspective ? 1.0f / (pl[1].a + t * (pl[1].b - pl[1].a)) : 1.0f;
    for (uint32_t k = 0; k < d.varyings; ++k) {
        const Plane& q = pl[2 + k];
        const float v = q.a + t * (q.b - q.a);
        span.in[k][0] = p.perspective ? v * r : v;
        const float slope = lengthMajor > 0.0f ? (q.b - q.a) / lengthMajor : 0.0f;
        span.ddx[k] = xMajor ? slope : 0.0f;
        span.ddy[k] = xMajor ? 0.0f : slope;
    }
    Finish(w, d, true, y, x, 1, s);
}

void Pixel_ShadePoint(const PendingWork& w, const Prim& p, SpanScratch& s)
{
    const DrawRecord& d = w.draws[p.draw];
    const Plane* pl = &w.planes[p.planes];
    s.depth[0] = pl[0].a;
    for (uint32_t k = 0; k < d.varyings; ++k) {
        s.span.in[k][0] = pl[2 + k].a;
        s.span.ddx[k] = s.span.ddy[k] = 0.0f;
    }
    Finish(w, d, true, p.minY, p.minX, 1, s);
}

} // namespace gpu
