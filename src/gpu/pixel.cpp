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

HV_SIMD_CLONES
void InterpolateTriangle(const Prim& p, const Plane* pl, uint32_t varyings, bool wantDepth, int32_t y, int32_t x,
                         int n, SpanScratch& s)
{
    PixelSpan& span = s.span;
    const float fy = (float(y) + 0.5f) - p.refY;
    const F8 refX = Splat(p.refX);
    const F8 half = Splat(0.5f);
    if (wantDepth) {
        const F8 base = Splat(pl[0].a + pl[0].c * fy), b = Splat(pl[0].b);
        for (int i = 0; i < n; i += kLanes) {
            const F8 fx = (ToFloat(SplatI(x + i) + IotaI()) + half) - refX;
            Store(s.depth + i, base + b * fx);
        }
    }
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
            const F8 base = Splat(q.a + q.c * fy), b = Splat(q.b);
            for (int i = 0; i < n; i += kLanes) {
                const F8 fx = (ToFloat(SplatI(x + i) + IotaI()) + half) - refX;
                Store(out + i, base + b * fx);
            }
        }
        return;
    }
    // Perspective: each varying is (its plane over w) * (1 / the plane of 1 / w).
    alignas(32) float rcp[kSpanMax];
    const Plane& qp = pl[1];
    const F8 qBase = Splat(qp.a + qp.c * fy), qb = Splat(qp.b);
    for (int i = 0; i < n; i += kLanes) {
        const F8 fx = (ToFloat(SplatI(x + i) + IotaI()) + half) - refX;
        Store(rcp + i, Splat(1.0f) / (qBase + qb * fx));
    }
    const float fx0 = (float(x) + 0.5f) - p.refX;
    const float q0 = (qp.a + qp.c * fy) + qp.b * fx0;
    for (uint32_t k = 0; k < varyings; ++k) {
        const Plane& q = pl[2 + k];
        const F8 base = Splat(q.a + q.c * fy), b = Splat(q.b);
        float* out = span.in[k];
        for (int i = 0; i < n; i += kLanes) {
            const F8 fx = (ToFloat(SplatI(x + i) + IotaI()) + half) - refX;
            Store(out + i, (base + b * fx) * Load(rcp + i));
        }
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

struct Rgba {
    F8 c[4];
};

inline F8 Factor(Blend f, int ch, const Rgba& s, const Rgba& d, const float* bf)
{
    const F8 one = Splat(1.0f);
    switch (f) {
    case D3D11_BLEND_ZERO: return Splat(0.0f);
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
    case D3D11_BLEND_BLEND_FACTOR: return Splat(bf[ch]);
    case D3D11_BLEND_INV_BLEND_FACTOR: return one - Splat(bf[ch]);
    default: return Splat(0.0f);
    }
}

inline F8 Combine(BlendOp op, F8 s, F8 fs, F8 d, F8 fd)
{
    switch (op) {
    case D3D11_BLEND_OP_SUBTRACT: return s * fs - d * fd;
    case D3D11_BLEND_OP_REV_SUBTRACT: return d * fd - s * fs;
    case D3D11_BLEND_OP_MIN: return Min(s, d);
    case D3D11_BLEND_OP_MAX: return Max(s, d);
    default: return s * fs + d * fd;
    }
}

inline Rgba Blend8(const RenderTargetBlendDesc& b, const float* bf, const Rgba& s, const Rgba& d)
{
    if (!b.blendEnable) return s;
    Rgba r;
    for (int ch = 0; ch < 4; ++ch) {
        const bool alpha = ch == 3;
        const Blend fs = alpha ? b.srcBlendAlpha : b.srcBlend;
        const Blend fd = alpha ? b.destBlendAlpha : b.destBlend;
        r.c[ch] = Combine(alpha ? b.blendOpAlpha : b.blendOpColour, s.c[ch], Factor(fs, ch, s, d, bf), d.c[ch],
                          Factor(fd, ch, s, d, bf));
    }
    return r;
}

// Eight texels of a row, or the n that remain at its end (never past it:
// the next row may belong to another thread).
inline U8 LoadTexels(const uint8_t* at, int n)
{
    if (n >= kLanes) return LoadU(at);
    uint32_t tmp[kLanes] = {};
    std::memcpy(tmp, at, size_t(n) * 4);
    return LoadU(tmp);
}
inline void StoreTexels(uint8_t* at, int n, U8 v)
{
    if (n >= kLanes) {
        StoreU(at, v);
        return;
    }
    uint32_t tmp[kLanes];
    StoreU(tmp, v);
    std::memcpy(at, tmp, size_t(n) * 4);
}

// Eight-bit targets: red at byte shift rs, blue at bs (RGBA 0/16, BGRA 16/0).
HV_SIMD_CLONES
void Blend_Unorm8(const DrawRecord& d, uint8_t* row, int n, const PixelSpan& span, int rs, int bs)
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
        if (i + kLanes > n) liveBits &= ~uint64_t(0) >> (8 * (i + kLanes - n));
        if (liveBits == 0) continue;
        const U8 live = MaskFromBytes(liveBits);
        if (replace || alphaBlend) {
            Rgba s;
            for (int ch = 0; ch < 4; ++ch) s.c[ch] = Clamp(Load(span.out[ch] + i), zero, one);
            U8 old = U8{};
            if (alphaBlend || liveBits != 0x0101010101010101ull) old = LoadTexels(row + size_t(i) * 4, n - i);
            Rgba r = s;
            if (alphaBlend) {
                const F8 fs = s.c[3], fd = one - s.c[3];
                r.c[0] = s.c[0] * fs + Unorm8(old >> rs) * fd;
                r.c[1] = s.c[1] * fs + Unorm8(old >> 8) * fd;
                r.c[2] = s.c[2] * fs + Unorm8(old >> bs) * fd;
                r.c[3] = s.c[3] * fs + Unorm8(old >> 24) * fd;
            }
            const U8 packed = (ToUnorm8(r.c[0]) << rs) | (ToUnorm8(r.c[1]) << 8) | (ToUnorm8(r.c[2]) << bs) |
                              (ToUnorm8(r.c[3]) << 24);
            StoreTexels(row + size_t(i) * 4, n - i, (packed & live) | (old & ~live));
            continue;
        }
        const U8 old = LoadTexels(row + size_t(i) * 4, n - i);
        Rgba s, dst;
        for (int ch = 0; ch < 4; ++ch) s.c[ch] = Clamp(Load(span.out[ch] + i), zero, one);
        dst.c[0] = Unorm8(old >> rs);
        dst.c[1] = Unorm8(old >> 8);
        dst.c[2] = Unorm8(old >> bs);
        dst.c[3] = Unorm8(old >> 24);
        const Rgba r = Blend8(b, d.blendFactor, s, dst);
        U8 packed = (ToUnorm8(r.c[0]) << rs) | (ToUnorm8(r.c[1]) << 8) | (ToUnorm8(r.c[2]) << bs) |
                    (ToUnorm8(r.c[3]) << 24);
        packed = (packed & ~keep) | (old & keep);
        StoreTexels(row + size_t(i) * 4, n - i, (packed & live) | (old & ~live));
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
        Rgba s, dv;
        for (int ch = 0; ch < 4; ++ch) {
            s.c[ch] = Splat(src[ch]);
            dv.c[ch] = Splat(dst[ch]);
        }
        const Rgba r = Blend8(d.blend, d.blendFactor, s, dv);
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
    for (int i = 0; i < kSpanMax; i += 8) {
        const uint64_t ones = 0x0101010101010101ull;
        std::memcpy(span.live + i, &ones, 8); // lanes past n are never read as live
    }
    d.run(d.context, span);
    if (d.depthActive) DepthStencil(w, d, front, y, x, n, s);
    Texture2D* target = w.colour;
    if (target == nullptr) return;
    const Format f = target->Desc().format;
    uint8_t* row = target->Data(0) + size_t(y) * target->RowPitch(0) + size_t(x) * Format_Bytes(f);
    if (f == DXGI_FORMAT_R8G8B8A8_UNORM) Blend_Unorm8(d, row, n, span, 0, 16);
    else if (f == DXGI_FORMAT_B8G8R8A8_UNORM) Blend_Unorm8(d, row, n, span, 16, 0);
    else Blend_Generic(d, f, row, n, span);
}

} // namespace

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
    const float lengthMajor =
        float(std::max(std::abs(int64_t(p.x1) - p.x0), std::abs(int64_t(p.y1) - p.y0))) / kSubPixel;
    const bool xMajor = std::abs(int64_t(p.x1) - p.x0) >= std::abs(int64_t(p.y1) - p.y0);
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
