// Texture sampling. Point sampling takes texel floor(u * width); linear
// sampling places the coordinate at floor((u * width) * 256 - 128) in 1/256
// texels and weighs the four texels around it with integer weights (8-bit
// formats) or float weights (others). The level of detail comes from the
// gradients the shader passes; levels blend linearly in float.
//
// Sections:
// - address modes and sampling a level (SampleLevel)
// - texel rows copied (Sampler_CopyTexelRows, Sampler_CopyTexelBox)
// - the shader's sampling (PixelContext::Sample)
// - texel rows tinted by a flat colour (Sampler_ModulateTexelRows)
// - tinted boxes: texel boxes, separable boxes, small boxes
//   (Sampler_TintPlainBox)
// - stepped boxes and split quads' halves (Sampler_TintSteppedBoxes,
//   Sampler_ModulateTexelHalves)
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gpu/block_format.h"
#include "gpu/format.h"
#include "gpu/pipeline.h"
#include "gpu/simd.h"

namespace gpu {

using namespace simd;

namespace {

// ---- address modes and sampling a level ---------------------------------------------------------

constexpr float kCoordLimit = 1073741824.0f; // 2^30: keeps texel coordinates inside int32

int32_t AddressScalar(TextureAddressMode mode, int32_t i, int32_t n, bool* border)
{
    switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP: {
        int32_t m = i % n;
        return m < 0 ? m + n : m;
    }
    case D3D11_TEXTURE_ADDRESS_MIRROR: {
        int32_t m = i % (2 * n);
        if (m < 0) m += 2 * n;
        return m < n ? m : 2 * n - 1 - m;
    }
    case D3D11_TEXTURE_ADDRESS_BORDER:
        if (i < 0 || i >= n) {
            *border = true;
            return 0;
        }
        return i;
    default: return i < 0 ? 0 : (i >= n ? n - 1 : i);
    }
}

HV_SIMD_INLINE I8 AddressVector(TextureAddressMode mode, I8 i, int32_t n)
{
    if (mode == D3D11_TEXTURE_ADDRESS_WRAP) {
        if ((n & (n - 1)) == 0) return i & SplatI(n - 1);
        I8 r;
        for (int k = 0; k < kLanes; ++k) {
            int32_t m = i[k] % n;
            r[k] = m < 0 ? m + n : m;
        }
        return r;
    }
    i = i < SplatI(0) ? SplatI(0) : i;
    return i > SplatI(n - 1) ? SplatI(n - 1) : i;
}

HV_SIMD_INLINE F8 ClampCoord(F8 x) { return Clamp(x, Splat(-kCoordLimit), Splat(kCoordLimit)); }

// Runs fn(u, v, r, g, b, a, lanes) over the count coordinates eight at a time
// (lanes: how many of the eight are wanted).
template <class Fn>
HV_SIMD_INLINE void SampleInEights(int count, const float* u, const float* v, float* r, float* g, float* b, float* a,
                                   Fn&& fn)
{
    for (int i = 0; i < count; i += kLanes) fn(u + i, v + i, r + i, g + i, b + i, a + i, count - i);
}

// Eight texels: one load when the first `lanes` lie side by side in a row
// (the lanes past them read whatever follows, inside the level), else
// gathered one by one.
HV_SIMD_INLINE U8 Fetch8(const TextureViewRecord::Level& l, I8 ix, I8 iy, int lanes)
{
    // Side by side: ix - k and iy the same in every wanted lane k as in lane 0.
    const I8 step = ix - IotaI();
    I8 apart = (step != BroadcastFirst(step)) | (iy != BroadcastFirst(iy));
    if (lanes < kLanes) apart &= IotaI() < SplatI(lanes);
    if (AllZero(apart)) {
        const size_t at = size_t(iy[0]) * l.pitch + size_t(ix[0]) * 4;
        if (at + kLanes * 4 <= size_t(l.pitch) * l.height) return LoadU(l.data + at);
    }
    uint32_t texels[kLanes] = {};
    const int count = lanes < kLanes ? lanes : kLanes;
    for (int k = 0; k < count; ++k) std::memcpy(&texels[k], l.data + size_t(iy[k]) * l.pitch + size_t(ix[k]) * 4, 4);
    return LoadU(texels);
}

// Point sampling of 8-bit RGBA or BGRA texels (red at shift rs, blue at bs).
HV_SIMD_CLONES
void PointUnorm8(const TextureViewRecord::Level& l, const SamplerDesc& sd, int rs, int bs, const float* u,
                 const float* v, int n, float* r, float* g, float* b, float* a)
{
    const F8 w = Splat(float(l.width)), h = Splat(float(l.height));
    auto eight = [&](const float* us, const float* vs, float* ro, float* go, float* bo, float* ao, int lanes) __attribute__((always_inline)) {
        const I8 ix = AddressVector(sd.addressU, FloorInt(ClampCoord(Load(us) * w)), int32_t(l.width));
        const I8 iy = AddressVector(sd.addressV, FloorInt(ClampCoord(Load(vs) * h)), int32_t(l.height));
        const U8 t = Fetch8(l, ix, iy, lanes);
        Store(ro, Unorm8(t >> rs));
        Store(go, Unorm8(t >> 8));
        Store(bo, Unorm8(t >> bs));
        Store(ao, Unorm8(t >> 24));
    };
    SampleInEights(n, u, v, r, g, b, a, eight);
}

// Bilinear sampling of 8-bit texels with 8-bit fractions and integer weights.
HV_SIMD_CLONES
void LinearUnorm8(const TextureViewRecord::Level& l, const SamplerDesc& sd, int rs, int bs, const float* u,
                  const float* v, int n, float* r, float* g, float* b, float* a)
{
    const F8 w = Splat(float(l.width)), h = Splat(float(l.height));
    const F8 scale = Splat(1.0f / 65536.0f), inv255 = Splat(1.0f / 255.0f);
    const int shifts[4] = {rs, 8, bs, 24};
    auto eight = [&](const float* us, const float* vs, float* ro, float* go, float* bo, float* ao, int lanes) __attribute__((always_inline)) {
        float* out[4] = {ro, go, bo, ao};
        const I8 fu = FloorInt(ClampCoord((Load(us) * w) * Splat(256.0f) - Splat(128.0f)));
        const I8 fv = FloorInt(ClampCoord((Load(vs) * h) * Splat(256.0f) - Splat(128.0f)));
        const I8 fx = fu & SplatI(255), fy = fv & SplatI(255);
        const I8 x0 = AddressVector(sd.addressU, fu >> 8, int32_t(l.width));
        const I8 y0 = AddressVector(sd.addressV, fv >> 8, int32_t(l.height));
        if (AllZero(fx | fy)) {
            // Both weights are whole: the sum is the first texel times 65536.
            const U8 t = Fetch8(l, x0, y0, lanes);
            for (int ch = 0; ch < 4; ++ch)
                Store(out[ch], (ToFloat((I8)((t >> shifts[ch]) & 0xFF) << 16) * scale) * inv255);
            return;
        }
        const I8 x1 = AddressVector(sd.addressU, (fu >> 8) + SplatI(1), int32_t(l.width));
        const I8 y1 = AddressVector(sd.addressV, (fv >> 8) + SplatI(1), int32_t(l.height));
        const U8 t00 = Fetch8(l, x0, y0, lanes), t10 = Fetch8(l, x1, y0, lanes), t01 = Fetch8(l, x0, y1, lanes), t11 = Fetch8(l, x1, y1, lanes);
        const I8 gx = SplatI(256) - fx, gy = SplatI(256) - fy;
        for (int ch = 0; ch < 4; ++ch) {
            const int s = shifts[ch];
            const I8 c00 = (I8)((t00 >> s) & 0xFF), c10 = (I8)((t10 >> s) & 0xFF);
            const I8 c01 = (I8)((t01 >> s) & 0xFF), c11 = (I8)((t11 >> s) & 0xFF);
            const I8 c = (c00 * gx + c10 * fx) * gy + (c01 * gx + c11 * fx) * fy;
            Store(out[ch], (ToFloat(c) * scale) * inv255);
        }
    };
    SampleInEights(n, u, v, r, g, b, a, eight);
}

// Any format and address mode, one pixel at a time in float.
void SampleGeneric(const TextureViewRecord& t, const TextureViewRecord::Level& l, const SamplerDesc& sd, bool linear,
                   const float* u, const float* v, int n, float* r, float* g, float* b, float* a)
{
    const uint32_t bytes = Format_Bytes(t.format);
    const uint32_t blockBytes = Format_BlockBytes(t.format);
    auto fetch = [&](int32_t x, int32_t y, float out[4]) {
        bool border = false;
        x = AddressScalar(sd.addressU, x, int32_t(l.width), &border);
        y = AddressScalar(sd.addressV, y, int32_t(l.height), &border);
        if (border) {
            std::memcpy(out, sd.borderColor, sizeof(float) * 4);
            return;
        }
        if (blockBytes) {
            uint8_t texels[64];
            Block_Decode(t.format, l.data + size_t(y / 4) * l.pitch + size_t(x / 4) * blockBytes, texels);
            const uint8_t* p = texels + 4 * ((y & 3) * 4 + (x & 3));
            for (int ch = 0; ch < 4; ++ch) out[ch] = float(p[ch]) * kInv255;
            return;
        }
        Format_Load(t.format, l.data + size_t(y) * l.pitch + size_t(x) * bytes, out);
    };
    auto clampCoord = [](float x) {
        x = x > -kCoordLimit ? x : -kCoordLimit;
        return x < kCoordLimit ? x : kCoordLimit;
    };
    auto floorInt = [](float x) {
        int32_t i = int32_t(x);
        return float(i) > x ? i - 1 : i;
    };
    for (int i = 0; i < n; ++i) {
        float c[4];
        if (!linear) {
            fetch(floorInt(clampCoord(u[i] * float(l.width))), floorInt(clampCoord(v[i] * float(l.height))), c);
        } else {
            const int32_t fu = floorInt(clampCoord((u[i] * float(l.width)) * 256.0f - 128.0f));
            const int32_t fv = floorInt(clampCoord((v[i] * float(l.height)) * 256.0f - 128.0f));
            const float wx = float(fu & 255) * (1.0f / 256.0f), wy = float(fv & 255) * (1.0f / 256.0f);
            float c00[4], c10[4], c01[4], c11[4];
            fetch(fu >> 8, fv >> 8, c00);
            fetch((fu >> 8) + 1, fv >> 8, c10);
            fetch(fu >> 8, (fv >> 8) + 1, c01);
            fetch((fu >> 8) + 1, (fv >> 8) + 1, c11);
            for (int ch = 0; ch < 4; ++ch) {
                const float top = c00[ch] + (c10[ch] - c00[ch]) * wx;
                const float bottom = c01[ch] + (c11[ch] - c01[ch]) * wx;
                c[ch] = top + (bottom - top) * wy;
            }
        }
        r[i] = c[0];
        g[i] = c[1];
        b[i] = c[2];
        a[i] = c[3];
    }
}

// The source-over blend of eight-bit channels: (s * a + d * (255 - a)) / 255
// rounded half up, which is what the float blend gives for eight-bit
// operands (every one of the 2^24 cases agrees).
// Eight texels (U8) or four (U4).
typedef uint32_t U4 __attribute__((vector_size(16)));
template <typename V>
HV_SIMD_INLINE V AlphaBlendBytes(V src, V dst)
{
    typedef uint16_t H __attribute__((vector_size(sizeof(V))));
    // Whole-vector constants (a broadcast folded by the compiler): GCC loads
    // them from memory instead of building each again in every pass of the loop.
    const V evenBytes = V{} + 0x00FF00FFu;
    const H h255 = (H)evenBytes, h127 = (H)(V{} + 0x007F007Fu), h1 = (H)(V{} + 0x00010001u);
    const V a = src >> 24;
    const H a2 = (H)(a | (a << 16)), ia2 = h255 - a2;
    auto channels = [&](V s, V d) __attribute__((always_inline)) {
        const H n = (H)(s & evenBytes) * a2 + (H)(d & evenBytes) * ia2 + h127;
        return (V)((n + h1 + (n >> 8)) >> 8);
    };
    return channels(src, dst) | (channels(src >> 8, dst >> 8) << 8);
}

// What the source-over blend of eight texels comes to when their alphas agree:
// all 255 give the texels, all 0 leave the target as it is (the blend's own
// bytes in both cases), anything else needs the blend.
enum class Cover { Mixed, Opaque, Clear };
HV_SIMD_INLINE Cover CoverOf(U8 t)
{
#if defined(__SSE2__)
    // The alpha bytes of the lanes ANDed and ORed across the two halves,
    // then compared byte by byte: the sign bits of the alpha bytes decide.
    typedef uint32_t U4 __attribute__((vector_size(16)));
    const U4 lo = __builtin_shufflevector(t, t, 0, 1, 2, 3), hi = __builtin_shufflevector(t, t, 4, 5, 6, 7);
    const int opaque = _mm_movemask_epi8(_mm_cmpeq_epi8(__m128i(lo & hi), _mm_set1_epi32(-1)));
    if ((opaque & 0x8888) == 0x8888) return Cover::Opaque;
    const int clear = _mm_movemask_epi8(_mm_cmpeq_epi8(__m128i(lo | hi), _mm_setzero_si128()));
    return (clear & 0x8888) == 0x8888 ? Cover::Clear : Cover::Mixed;
#else
    // Each lane's alpha in its low byte and the alpha's complement in its
    // high byte, OR-ed across the lanes: a zero low byte means all clear, a
    // zero high byte all opaque.
    U8 v = (t >> 24) | (~t & 0xFF000000u);
    v |= __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3);
    v |= __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5);
    v |= __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
    const uint32_t all = v[0];
    if ((all >> 24) == 0) return Cover::Opaque;
    return (all & 0xFF) == 0 ? Cover::Clear : Cover::Mixed;
#endif
}

void SampleLevel(const TextureViewRecord& t, uint32_t level, const SamplerDesc& sd, bool linear, const float* u,
                 const float* v, int n, float* r, float* g, float* b, float* a)
{
    const TextureViewRecord::Level& l = t.level[level];
    const bool fastAddress = (sd.addressU == D3D11_TEXTURE_ADDRESS_CLAMP || sd.addressU == D3D11_TEXTURE_ADDRESS_WRAP) &&
                             (sd.addressV == D3D11_TEXTURE_ADDRESS_CLAMP || sd.addressV == D3D11_TEXTURE_ADDRESS_WRAP);
    const bool rgba = t.format == DXGI_FORMAT_R8G8B8A8_UNORM, bgra = t.format == DXGI_FORMAT_B8G8R8A8_UNORM;
    if (fastAddress && (rgba || bgra)) {
        const int rs = rgba ? 0 : 16, bs = rgba ? 16 : 0;
        if (linear) LinearUnorm8(l, sd, rs, bs, u, v, n, r, g, b, a);
        else PointUnorm8(l, sd, rs, bs, u, v, n, r, g, b, a);
        return;
    }
    SampleGeneric(t, l, sd, linear, u, v, n, r, g, b, a);
}

} // namespace

// ---- texel rows copied --------------------------------------------------------------------------

// Texels with red and blue swapped, or as they are.
template <bool kSwap, typename V>
HV_SIMD_INLINE V SwapRedBlue(V t)
{
    return kSwap ? (t & 0xFF00FF00u) | ((t & 0xFFu) << 16) | ((t >> 16) & 0xFFu) : t;
}

// Eight texels (the first rest of them wanted) into the target at at, with
// roomLeft pixels of the row from there: replaced or blended source-over,
// red and blue swapped first where texture and target order them apart.
template <bool kSwap, bool kBlend>
HV_SIMD_INLINE void PutTexels(uint8_t* at, U8 t, int rest, int roomLeft)
{
    t = SwapRedBlue<kSwap>(t);
    if (rest >= kLanes) {
        if (kBlend) {
            const Cover c = CoverOf(t);
            if (c == Cover::Clear) return;
            if (c == Cover::Mixed) t = AlphaBlendBytes(t, LoadU(at));
        }
        StoreU(at, t);
        return;
    }
    // The last few: eight texels of the row when it has room for them (the
    // pixels past the span are this thread's, its band's, written back
    // unchanged), else just the few.
    const bool whole = roomLeft >= kLanes;
    U8 old = U8{};
    if (whole) old = LoadU(at);
    else std::memcpy(&old, at, size_t(rest) * 4);
    U8 out = kBlend ? AlphaBlendBytes(t, old) : t;
    const U8 keep = (U8)(IotaI() >= SplatI(rest));
    out = (out & ~keep) | (old & keep);
    if (whole) StoreU(at, out);
    else std::memcpy(at, &out, size_t(rest) * 4);
}

// Scalar ClampCoord, FloorInt and AddressVector (clamped or wrapped): the
// same operations as one lane of them.
HV_SIMD_INLINE int32_t TexelIndex(TextureAddressMode mode, float coord, int32_t n)
{
    float x = coord > -kCoordLimit ? coord : -kCoordLimit;
    x = x < kCoordLimit ? x : kCoordLimit;
    int32_t i = int32_t(x);
    if (float(i) > x) --i;
    if (mode == D3D11_TEXTURE_ADDRESS_WRAP) {
        if ((n & (n - 1)) == 0) return i & (n - 1);
        const int32_t m = i % n;
        return m < 0 ? m + n : m;
    }
    return i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
}

// Pixels [0, n) of a target row from texels tx0 on of level row rowY, read
// side by side.
template <bool kSwap, bool kBlend>
HV_SIMD_INLINE void CopyAlongLevelRow(uint8_t* row, int room, const TextureViewRecord::Level& l, int32_t rowY,
                                      int32_t tx0, int n)
{
    const uint8_t* texels = l.data + size_t(rowY) * l.pitch + size_t(tx0) * 4;
    int i = 0;
    for (; i + kLanes <= n; i += kLanes)
        PutTexels<kSwap, kBlend>(row + size_t(i) * 4, LoadU(texels + size_t(i) * 4), kLanes, room - i);
    if (i < n)
        PutTexels<kSwap, kBlend>(row + size_t(i) * 4, Fetch8(l, SplatI(tx0 + i) + IotaI(), SplatI(rowY), n - i),
                                 n - i, room - i);
}

// Rows y0 to y1 of a box at most four pixels wide (n) whose texels lie
// side by side from tx0 on level row rowOf(y): four lanes a row, where eight
// would load, blend and store twice the bytes to keep the rest as it was.
template <bool kSwap, bool kBlend, typename RowOf>
HV_SIMD_INLINE void CopyNarrowRows(const TexelRow& r, const TextureViewRecord::Level& l, int32_t y0, int32_t y1,
                                   int32_t x0, int n, int32_t tx0, RowOf rowOf)
{
    const bool whole = r.targetWidth - x0 >= 4; // room for four pixels from x0
    if (n == 4 && whole) {
        // Four pixels a row with room for them (a 4 x 4 sprite inside the
        // target): one load, blend and store a row, nothing kept.
        for (int32_t y = y0; y <= y1; ++y) {
            U4 t, old;
            std::memcpy(&t, l.data + size_t(rowOf(y)) * l.pitch + size_t(tx0) * 4, 16);
            uint8_t* at = r.target + size_t(y) * r.targetPitch + size_t(x0) * 4;
            t = SwapRedBlue<kSwap>(t);
            if (kBlend) {
                std::memcpy(&old, at, 16);
                t = AlphaBlendBytes(t, old);
            }
            std::memcpy(at, &t, 16);
        }
        return;
    }
    const U4 keep = (U4)(U4{0, 1, 2, 3} >= (U4{} + uint32_t(n)));
    const size_t bytes = size_t(n) * 4;
    for (int32_t y = y0; y <= y1; ++y) {
        const uint8_t* texels = l.data + size_t(rowOf(y)) * l.pitch + size_t(tx0) * 4;
        uint8_t* at = r.target + size_t(y) * r.targetPitch + size_t(x0) * 4;
        U4 t = U4{}, old = U4{};
        if (n == 4) std::memcpy(&t, texels, 16);
        else std::memcpy(&t, texels, bytes);
        if (whole) std::memcpy(&old, at, 16);
        else std::memcpy(&old, at, bytes);
        t = SwapRedBlue<kSwap>(t);
        U4 out = kBlend ? AlphaBlendBytes(t, old) : t;
        out = (out & ~keep) | (old & keep);
        if (whole) std::memcpy(at, &out, 16);
        else std::memcpy(at, &out, bytes);
    }
}

// A row inside the range of pixels already found to read their level row
// side by side (the rows of a sprite after its first): settled with scalar
// arithmetic and copied, without the general set-up. False for any other row.
static HV_SIMD_INLINE bool CopyKnownRun(TexelRow& r, int32_t y, int32_t x0, int n)
{
    const TexelRun& run = r.run;
    if (!run.known || n < kLanes || x0 < run.from || x0 + n > run.to) return false;
    const Plane& uq = *r.u;
    const Plane& vq = *r.v;
    const float fy = (float(y) + 0.5f) - r.prim->refY;
    // PlaneAlongRow's row value of u and form of v.
    const float uValue = uq.b == 0.0f && uq.c == 0.0f ? uq.a : uq.a + uq.c * fy;
    uint32_t uBits;
    std::memcpy(&uBits, &uValue, sizeof uBits);
    if (uBits != run.uBits) return false;
    const float vBase = vq.a + vq.c * fy;
    const bool vFlat = vq.b == 0.0f && vq.c == 0.0f;
    if (!vFlat && !(vq.b == 0.0f && vBase != 0.0f)) return false;
    const TextureViewRecord::Level& l = *r.level;
    const int32_t rowY =
        TexelIndex(r.sampler->addressV, (vFlat ? vq.a : vBase) * float(l.height), int32_t(l.height));
    uint8_t* row = r.target + size_t(y) * r.targetPitch + size_t(x0) * 4;
    const int room = r.targetWidth - x0, tx0 = x0 + run.shift;
    if (r.swapRedBlue) {
        if (r.blend) CopyAlongLevelRow<true, true>(row, room, l, rowY, tx0, n);
        else CopyAlongLevelRow<true, false>(row, room, l, rowY, tx0, n);
    } else {
        if (r.blend) CopyAlongLevelRow<false, true>(row, room, l, rowY, tx0, n);
        else CopyAlongLevelRow<false, false>(row, room, l, rowY, tx0, n);
    }
    return true;
}

// A plane along one pixel row, valued at pixel centres exactly as the
// varyings of an affine triangle are for the shader (InterpolateTriangle):
// flat, flat along the row (where adding b * fx = +-0 changes nothing), or
// base + b * fx, with fx the centre's x less the reference x.
struct PlaneAlongRow {
    bool fixed;
    float rowValue; // the one value the row's form depends on (with q's b)
    F8 value, base, b;
    HV_SIMD_INLINE PlaneAlongRow(const Plane& q, float fy)
    {
        const float rowBase = q.a + q.c * fy;
        const bool flat = q.b == 0.0f && q.c == 0.0f;
        rowValue = flat ? q.a : rowBase;
        fixed = flat || (q.b == 0.0f && rowBase != 0.0f);
        value = Splat(flat ? q.a : rowBase);
        base = Splat(rowBase);
        b = Splat(q.b);
    }
    HV_SIMD_INLINE F8 At(F8 fx) const { return fixed ? value : base + b * fx; }
};

static HV_SIMD_INLINE void CopyTexelRow(TexelRow& r, int32_t y, int32_t x0, int n)
{
    const Prim& p = *r.prim;
    const TextureViewRecord::Level& l = *r.level;
    const SamplerDesc& sd = *r.sampler;
    const float fy = (float(y) + 0.5f) - p.refY;
    const F8 refX = Splat(p.refX), half = Splat(0.5f);
    const F8 w = Splat(float(l.width)), h = Splat(float(l.height));
    uint8_t* row = r.target + size_t(y) * r.targetPitch + size_t(x0) * 4;
    const int room = r.targetWidth - x0;
    const PlaneAlongRow u(*r.u, fy), v(*r.v, fy);
    // Texture rows usually lie level with target rows: the texel row is then
    // the same along the whole span.
    const I8 rowY = AddressVector(sd.addressV, FloorInt(ClampCoord(v.value * h)), int32_t(l.height));
    const uint8_t* texelRow = l.data + size_t(rowY[0]) * l.pitch;
    const int32_t lastRun = int32_t(l.width) - kLanes; // the last x from which eight texels fit in the row
    auto texelXs = [&](I8 xs) __attribute__((always_inline)) {
        const F8 fx = (ToFloat(xs) + half) - refX;
        return AddressVector(sd.addressU, FloorInt(ClampCoord(u.At(fx) * w)), int32_t(l.width));
    };
    // Read once: the row record is not const, so the compiler would read
    // them again after every store into the target.
    const bool swapRedBlue = r.swapRedBlue, blend = r.blend;
    auto blendInto = [&](uint8_t* at, U8 t, int rest, int i) __attribute__((always_inline)) {
        if (swapRedBlue) {
            if (blend) PutTexels<true, true>(at, t, rest, room - i);
            else PutTexels<true, false>(at, t, rest, room - i);
        } else {
            if (blend) PutTexels<false, true>(at, t, rest, room - i);
            else PutTexels<false, false>(at, t, rest, room - i);
        }
    };
    if (v.fixed && n >= kLanes) {
        // Sprites drawn 1:1 read one level row texel after texel: find that
        // out for the whole span first (the texel x of every pixel one more
        // than its left neighbour's), then copy without deciding per step.
        uint32_t uBits;
        std::memcpy(&uBits, &u.rowValue, sizeof uBits);
        // Whether pixels [a, b) read texel x + shift.
        auto along = [&](int32_t a, int32_t b, int32_t shift) __attribute__((always_inline)) {
            I8 apart = I8{};
            for (int32_t x = a; x < b; x += kLanes) {
                const I8 xs = SplatI(x) + IotaI();
                I8 off = texelXs(xs) ^ (xs + SplatI(shift));
                if (b - x < kLanes) off &= IotaI() < SplatI(b - x);
                apart |= off;
            }
            return AllZero(apart);
        };
        TexelRun& run = r.run;
        const int32_t x1 = x0 + n;
        bool runs;
        if (run.known && run.uBits == uBits && x0 < run.to && x1 > run.from) {
            // Overlapping the range found: the texel x there fixes the shift.
            runs = (x0 >= run.from || along(x0, run.from, run.shift)) && (x1 <= run.to || along(run.to, x1, run.shift));
            if (runs) run.from = std::min(run.from, x0), run.to = std::max(run.to, x1);
        } else {
            const int32_t shift = texelXs(SplatI(x0))[0] - x0;
            runs = along(x0, x1, shift);
            if (runs) run = TexelRun{true, uBits, x0, x1, shift};
        }
        if (runs) {
            const int32_t tx0 = x0 + run.shift;
            int i = 0;
            for (; i + kLanes <= n; i += kLanes)
                blendInto(row + size_t(i) * 4, LoadU(texelRow + size_t(tx0 + i) * 4), kLanes, i);
            if (i < n) blendInto(row + size_t(i) * 4, Fetch8(l, SplatI(tx0 + i) + IotaI(), rowY, n - i), n - i, i);
            return;
        }
    }
    I8 xs = SplatI(x0) + IotaI();
    for (int i = 0; i < n; i += kLanes, xs += I8{8, 8, 8, 8, 8, 8, 8, 8}) {
        const int rest = n - i;
        const I8 ix = texelXs(xs);
        U8 t;
        const I8 step = ix - IotaI();
        if (v.fixed && rest >= kLanes && ix[0] <= lastRun && AllZero(step != BroadcastFirst(step))) {
            t = LoadU(texelRow + size_t(ix[0]) * 4); // eight side by side in the level row
        } else {
            const F8 fx = (ToFloat(xs) + half) - refX;
            const I8 iy =
                v.fixed ? rowY : AddressVector(sd.addressV, FloorInt(ClampCoord(v.At(fx) * h)), int32_t(l.height));
            t = Fetch8(l, ix, iy, rest);
        }
        blendInto(row + size_t(i) * 4, t, rest, i);
    }
}

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
constexpr I4 kIota4 = {0, 1, 2, 3};

// TexelIndex four lanes at a time, each lane with its operations, for a
// clamp or a wrap by a power of two (the callers take other wraps lane by lane).
HV_SIMD_INLINE I4 TexelIndex4(TextureAddressMode mode, F4 coord, int32_t n)
{
    F4 x = coord > -kCoordLimit ? coord : F4{} - kCoordLimit;
    x = x < kCoordLimit ? x : F4{} + kCoordLimit;
    I4 i = __builtin_convertvector(x, I4);
    i += (I4)(__builtin_convertvector(i, F4) > x); // floor: a true lane is -1
    if (mode == D3D11_TEXTURE_ADDRESS_WRAP) return i & (n - 1);
    i = i < 0 ? I4{} : i;
    return i > n - 1 ? I4{} + (n - 1) : i;
}

// CopyNarrowRows in the texel order and blend of the row record.
template <typename RowOf>
HV_SIMD_INLINE void CopyNarrowRowsOf(const TexelRow& r, const TextureViewRecord::Level& l, int32_t y0, int32_t y1,
                                     int32_t x0, int n, int32_t tx0, RowOf rowOf)
{
    if (r.swapRedBlue) {
        if (r.blend) CopyNarrowRows<true, true>(r, l, y0, y1, x0, n, tx0, rowOf);
        else CopyNarrowRows<true, false>(r, l, y0, y1, x0, n, tx0, rowOf);
    } else {
        if (r.blend) CopyNarrowRows<false, true>(r, l, y0, y1, x0, n, tx0, rowOf);
        else CopyNarrowRows<false, false>(r, l, y0, y1, x0, n, tx0, rowOf);
    }
}

// The key of a narrow box's memo (NarrowBoxMemo): its inputs as words.
struct NarrowBoxKey {
    I4 words[5];
    bool Matches(const NarrowBoxMemo& memo) const
    {
        I4 apart = I4{};
        for (int k = 0; k < 5; ++k) {
            I4 kept;
            std::memcpy(&kept, memo.key + 4 * k, sizeof kept);
            apart |= kept ^ words[k];
        }
        return (apart[0] | apart[1] | apart[2] | apart[3]) == 0;
    }
};

static HV_SIMD_INLINE int32_t WordOf(float f)
{
    int32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// A box at most four pixels wide (a small sprite at 1:1) copied without the
// eight-lane set-up: its columns' texel x and its rows' texel rows worked out
// four lanes at a time, each lane with the operations the general copy
// takes. False, with nothing drawn, when the columns' texels do not lie side
// by side along level rows (the general copy then takes the box). Sixteen-byte
// vectors only, so one body serves every instruction set. A box at most four
// rows tall keeps its texel columns and rows in the memo, with the inputs
// they follow from; a box whose inputs are the memo's takes them from it.
static inline bool CopyNarrowBox(TexelRow& r, int32_t y0, int32_t y1, int32_t x0, int n, NarrowBoxMemo& memo)
{
    const Plane& uq = *r.u;
    const Plane& vq = *r.v;
    const TextureViewRecord::Level& l = *r.level;
    const SamplerDesc& sd = *r.sampler;
    const float refX = r.prim->refX, refY = r.prim->refY;
    const F4 fx = (__builtin_convertvector(kIota4 + x0, F4) + 0.5f) - refX;
    const F4 fy = (__builtin_convertvector(kIota4 + y0, F4) + 0.5f) - refY;
    const bool kept = y1 - y0 < 4;
    NarrowBoxKey key;
    if (kept) {
        key.words[0] = I4{WordOf(uq.a), WordOf(uq.b), WordOf(uq.c), WordOf(vq.a)};
        key.words[1] = I4{WordOf(vq.b), WordOf(vq.c), int32_t(l.width), int32_t(l.height)};
        key.words[2] = I4{int32_t(sd.addressU), int32_t(sd.addressV), n, y1 - y0};
        key.words[3] = (I4)fx;
        key.words[4] = (I4)fy;
        if (key.Matches(memo)) {
            const NarrowBoxMemo& m = memo;
            auto rowOf = [&](int32_t y) __attribute__((always_inline)) { return m.rows[y - y0]; };
            CopyNarrowRowsOf(r, l, y0, y1, x0, n, m.tx0, rowOf);
            return true;
        }
    }
    uint32_t uaBits;
    std::memcpy(&uaBits, &uq.a, sizeof uaBits);
    const bool uRowFree = (uq.b == 0.0f && uq.c == 0.0f) || (uq.c == 0.0f && uaBits != 0x80000000u);
    if (!uRowFree || vq.b != 0.0f) return false;
    // PlaneAlongRow's value of u, the same on every row.
    const float uBase = uq.a + uq.c * 0.0f;
    const bool uFlat = uq.b == 0.0f && uq.c == 0.0f, uFixed = uFlat || (uq.b == 0.0f && uBase != 0.0f);
    const float uValue = uFlat ? uq.a : uBase, width = float(l.width);
    const int32_t lw = int32_t(l.width);
    int32_t tx0;
    if (sd.addressU == D3D11_TEXTURE_ADDRESS_WRAP && (lw & (lw - 1)) != 0) {
        // A wrap by other than a power of two: column by column.
        auto texelX = [&](int k) __attribute__((always_inline)) {
            return TexelIndex(sd.addressU, (uFixed ? uValue : uBase + uq.b * fx[k]) * width, lw);
        };
        tx0 = texelX(0);
        for (int k = 1; k < n; ++k)
            if (texelX(k) != tx0 + k) return false;
    } else {
        // The four columns side by side.
        const I4 i = TexelIndex4(sd.addressU, (uFixed ? F4{} + uValue : uBase + uq.b * fx) * width, lw);
        const I4 iota = kIota4;
        tx0 = i[0];
        const I4 apart = (i ^ (iota + tx0)) & (iota < n);
        if ((apart[0] | apart[1] | apart[2] | apart[3]) != 0) return false;
    }
    if (tx0 + n > lw) return false;
    const bool vFlat = vq.b == 0.0f && vq.c == 0.0f;
    const int32_t lh = int32_t(l.height);
    const float height = float(l.height);
    if ((sd.addressV == D3D11_TEXTURE_ADDRESS_WRAP && (lh & (lh - 1)) != 0) || y1 - y0 >= kBandRows) {
        auto rowOf = [&](int32_t y) __attribute__((always_inline)) {
            const float fy = (float(y) + 0.5f) - refY;
            return TexelIndex(sd.addressV, (vFlat ? vq.a : vq.a + vq.c * fy) * height, lh);
        };
        CopyNarrowRowsOf(r, l, y0, y1, x0, n, tx0, rowOf);
        return true;
    }
    // The rows' texel rows four at a time (a band holds at most kBandRows rows).
    int32_t rows[kBandRows + 3];
    for (int32_t y = y0; y <= y1; y += 4) {
        const F4 fys = y == y0 ? fy : (__builtin_convertvector(kIota4 + y, F4) + 0.5f) - refY;
        const I4 i = TexelIndex4(sd.addressV, (vFlat ? F4{} + vq.a : vq.a + vq.c * fys) * height, lh);
        std::memcpy(rows + (y - y0), &i, sizeof i);
    }
    if (kept) {
        std::memcpy(memo.key, key.words, sizeof memo.key);
        memo.tx0 = tx0;
        std::memcpy(memo.rows, rows, sizeof memo.rows);
    }
    auto rowOf = [&](int32_t y) __attribute__((always_inline)) { return rows[y - y0]; };
    CopyNarrowRowsOf(r, l, y0, y1, x0, n, tx0, rowOf);
    return true;
}

HV_SIMD_CLONES
static void CopyWideBox(TexelRow& r, int32_t y0, int32_t y1, int32_t x0, int n)
{
    const Plane& uq = *r.u;
    const Plane& vq = *r.v;
    uint32_t uaBits;
    std::memcpy(&uaBits, &uq.a, sizeof uaBits);
    // u the same on every row (flat, or c = 0 and a not -0, which a + 0 * fy
    // could turn into +0) and v the same along each row (b = 0): the texel x
    // of each column is worked out once, the texel row once a row.
    constexpr int kBoxChunks = 32;
    const bool uRowFree = (uq.b == 0.0f && uq.c == 0.0f) || (uq.c == 0.0f && uaBits != 0x80000000u);
    if (!uRowFree || vq.b != 0.0f || n > kBoxChunks * kLanes) {
        for (int32_t y = y0; y <= y1; ++y)
            if (!CopyKnownRun(r, y, x0, n)) CopyTexelRow(r, y, x0, n);
        return;
    }
    const TextureViewRecord::Level& l = *r.level;
    const SamplerDesc& sd = *r.sampler;
    const PlaneAlongRow u(uq, 0.0f); // its row value is the same on every row
    const F8 refX = Splat(r.prim->refX), half = Splat(0.5f), w = Splat(float(l.width));
    I8 ix[kBoxChunks];
    const int chunks = (n + kLanes - 1) / kLanes;
    auto texelXs = [&](int c) __attribute__((always_inline)) {
        const F8 fx = (ToFloat(SplatI(x0 + c * kLanes) + IotaI()) + half) - refX;
        return AddressVector(sd.addressU, FloorInt(ClampCoord(u.At(fx) * w)), int32_t(l.width));
    };
    // The first pixel's texel x taken from the register, not read back from
    // the array (a small box pays for little else).
    const I8 first = texelXs(0);
    ix[0] = first;
    const int32_t tx0 = first[0];
    // Lane k of chunk c reads texel tx0 + 8c + k where the texels lie side by side.
    const I8 sideBySideXs = SplatI(tx0) + IotaI();
    I8 apart = first ^ sideBySideXs;
    if (n < kLanes) apart &= IotaI() < SplatI(n);
    for (int c = 1; c < chunks; ++c) {
        ix[c] = texelXs(c);
        I8 off = ix[c] ^ (sideBySideXs + SplatI(c * kLanes));
        if (n - c * kLanes < kLanes) off &= IotaI() < SplatI(n - c * kLanes);
        apart |= off;
    }
    // Texel x one more than its left neighbour's all along (a sprite at 1:1).
    const bool sideBySide = AllZero(apart) && tx0 + n <= int32_t(l.width);
    const bool vFlat = vq.b == 0.0f && vq.c == 0.0f;
    const int room = r.targetWidth - x0;
    const bool swapRedBlue = r.swapRedBlue, blend = r.blend;
    auto rowOf = [&](int32_t y) __attribute__((always_inline)) {
        const float fy = (float(y) + 0.5f) - r.prim->refY;
        return TexelIndex(sd.addressV, (vFlat ? vq.a : vq.a + vq.c * fy) * float(l.height), int32_t(l.height));
    };
    for (int32_t y = y0; y <= y1; ++y) {
        const int32_t rowY = rowOf(y);
        uint8_t* row = r.target + size_t(y) * r.targetPitch + size_t(x0) * 4;
        if (sideBySide) {
            if (swapRedBlue) {
                if (blend) CopyAlongLevelRow<true, true>(row, room, l, rowY, tx0, n);
                else CopyAlongLevelRow<true, false>(row, room, l, rowY, tx0, n);
            } else {
                if (blend) CopyAlongLevelRow<false, true>(row, room, l, rowY, tx0, n);
                else CopyAlongLevelRow<false, false>(row, room, l, rowY, tx0, n);
            }
            continue;
        }
        for (int c = 0; c < chunks; ++c) {
            const int i = c * kLanes, rest = n - i;
            const U8 t = Fetch8(l, ix[c], SplatI(rowY), rest < kLanes ? rest : kLanes);
            if (swapRedBlue) {
                if (blend) PutTexels<true, true>(row + size_t(i) * 4, t, rest, room - i);
                else PutTexels<true, false>(row + size_t(i) * 4, t, rest, room - i);
            } else {
                if (blend) PutTexels<false, true>(row + size_t(i) * 4, t, rest, room - i);
                else PutTexels<false, false>(row + size_t(i) * 4, t, rest, room - i);
            }
        }
    }
}

void Sampler_CopyTexelBox(TexelRow& r, int32_t y0, int32_t y1, int32_t x0, int n, NarrowBoxMemo& memo)
{
    if (n <= 4 && CopyNarrowBox(r, y0, y1, x0, n, memo)) return;
    CopyWideBox(r, y0, y1, x0, n);
}

HV_SIMD_CLONES
void Sampler_CopyTexelRows(TexelRow& r, const RowSpan* spans, int count)
{
    for (int k = 0; k < count; ++k)
        if (!CopyKnownRun(r, spans[k].y, spans[k].x0, spans[k].count))
            CopyTexelRow(r, spans[k].y, spans[k].x0, spans[k].count);
}

// ---- the shader's sampling ----------------------------------------------------------------------

void PixelContext::Sample(int textureSlot, int samplerSlot, const float* u, const float* v, int count,
                          const SampleGradients& gr, float* r, float* g, float* b, float* a) const
{
    const TextureViewRecord* t =
        HasTexture(textureSlot) ? static_cast<const TextureViewRecord*>(textures[textureSlot]) : nullptr;
    if (t == nullptr || t->levels == 0 || samplerSlot < 0 || samplerSlot >= kTextureSlots) {
        const size_t bytes = sizeof(float) * size_t(count);
        std::memset(r, 0, bytes);
        std::memset(g, 0, bytes);
        std::memset(b, 0, bytes);
        std::memset(a, 0, bytes);
        return;
    }
    const SamplerDesc& sd = *static_cast<const SamplerDesc*>(samplers[samplerSlot]);
    const bool aniso = sd.filter == D3D11_FILTER_ANISOTROPIC;
    const bool magLinear = aniso || (sd.filter & 0x4), minLinear = aniso || (sd.filter & 0x10);
    const bool mipLinear = aniso || (sd.filter & 0x1);
    if (t->levels == 1 && magLinear == minLinear) {
        SampleLevel(*t, 0, sd, magLinear, u, v, count, r, g, b, a);
        return;
    }
    // Level of detail from the gradients in texels of the first level.
    const float w = float(t->level[0].width), h = float(t->level[0].height);
    const float ax = gr.dudx * w, ay = gr.dvdx * h, bx = gr.dudy * w, by = gr.dvdy * h;
    const float rho = std::fmax(std::sqrt(ax * ax + ay * ay), std::sqrt(bx * bx + by * by));
    float lambda = rho > 0.0f ? std::log2(rho) : -128.0f;
    lambda += sd.mipLODBias;
    lambda = lambda > sd.minLOD ? lambda : sd.minLOD;
    lambda = lambda < sd.maxLOD ? lambda : sd.maxLOD;
    if (lambda <= 0.0f) {
        SampleLevel(*t, 0, sd, magLinear, u, v, count, r, g, b, a);
        return;
    }
    const float top = float(t->levels - 1);
    if (!mipLinear) {
        float l = std::floor(lambda + 0.5f);
        l = l < top ? l : top;
        SampleLevel(*t, uint32_t(l), sd, minLinear, u, v, count, r, g, b, a);
        return;
    }
    const float l0 = std::floor(lambda);
    if (l0 >= top) {
        SampleLevel(*t, uint32_t(top), sd, minLinear, u, v, count, r, g, b, a);
        return;
    }
    const float frac = lambda - l0;
    SampleLevel(*t, uint32_t(l0), sd, minLinear, u, v, count, r, g, b, a);
    alignas(32) float r1[kSpanMax], g1[kSpanMax], b1[kSpanMax], a1[kSpanMax];
    for (int start = 0; start < count; start += kSpanMax) {
        const int n = count - start < kSpanMax ? count - start : kSpanMax;
        SampleLevel(*t, uint32_t(l0) + 1, sd, minLinear, u + start, v + start, n, r1, g1, b1, a1);
        for (int i = 0; i < n; ++i) {
            r[start + i] = r[start + i] + (r1[i] - r[start + i]) * frac;
            g[start + i] = g[start + i] + (g1[i] - g[start + i]) * frac;
            b[start + i] = b[start + i] + (b1[i] - b[start + i]) * frac;
            a[start + i] = a[start + i] + (a1[i] - a[start + i]) * frac;
        }
    }
}

// ---- texel rows tinted by a flat colour ---------------------------------------------------------

// The pixel stage's work for a textured shader that tints its point-sampled
// texel by a flat colour, with the very operations it takes: the texel's
// channels as floats times the tint, clamped, then replaced or blended
// source-over in float and packed (Blend_Unorm8). Every pixel's result
// depends on its own coordinates alone, so the short spans of a thin line
// are taken eight pixels at a time across rows.
namespace {

struct TintStage {
    const TexelRow& r;
    F8 colour[4];
    int rs, bs;

    // The stage of row r and tint: its colour in every lane, the target's
    // red and blue places.
    static HV_SIMD_INLINE TintStage Of(const TexelRow& r, const TexelTint& tint)
    {
        const int rs = r.redShift;
        return TintStage{
            r, {Splat(tint.colour[0]), Splat(tint.colour[1]), Splat(tint.colour[2]), Splat(tint.colour[3])}, rs, 16 - rs};
    }

    // Eight texels' tinted colours into the target's eight texels old.
    // Without kClamp (for a tint UnitTint holds for, see there) the clamps,
    // which are then the identity, are left out.
    template <bool kClamp = true>
    HV_SIMD_INLINE U8 Tinted(U8 t, U8 old) const
    {
        F8 s[4];
        Source<kClamp>(t, s);
        return Over<kClamp>(s, old);
    }
    // Eight texels' tinted channels (red, green, blue, alpha), clamped (with kClamp).
    template <bool kClamp = true>
    HV_SIMD_INLINE void Source(U8 t, F8* s) const
    {
        const F8 zero = Splat(0.0f), one = Splat(1.0f);
        // Channels in the target's order: texels whose order differs are swapped first.
        if (r.swapRedBlue) t = (t & 0xFF00FF00u) | ((t & 0xFFu) << 16) | ((t >> 16) & 0xFFu);
        const int shift[4] = {rs, 8, bs, 24};
        for (int ch = 0; ch < 4; ++ch) {
            s[ch] = colour[ch] * Unorm8(t >> shift[ch]);
            if constexpr (kClamp) s[ch] = Clamp(s[ch], zero, one);
        }
    }
    // Tinted channels s replacing or blended over the target's texels old, packed.
    template <bool kClamp = true>
    HV_SIMD_INLINE U8 Over(const F8* source, U8 old) const
    {
        F8 s[4] = {source[0], source[1], source[2], source[3]};
        if (r.blend) {
            const int shift[4] = {rs, 8, bs, 24};
            const F8 fs = s[3], fd = Splat(1.0f) - s[3];
            for (int ch = 0; ch < 4; ++ch) s[ch] = s[ch] * fs + Unorm8(old >> shift[ch]) * fd;
        }
        auto pack = [](F8 x) __attribute__((always_inline)) {
            if constexpr (kClamp) return ToUnorm8(x);
            else return (U8)ToInt(x * Splat(255.0f) + Splat(0.5f));
        };
        return (pack(s[0]) << rs) | (pack(s[1]) << 8) | (pack(s[2]) << bs) | (pack(s[3]) << 24);
    }
    // The texels of eight pixels (fx: their centres' x less the reference x),
    // u and v as PlaneAlongRow gives them on each pixel's row (fy).
    HV_SIMD_INLINE U8 Texels(F8 fx, F8 fy, int lanes) const
    {
        return TexelsAt(Along(*r.u, fx, fy), Along(*r.v, fx, fy), lanes);
    }
    // The texels at coordinates u, v.
    HV_SIMD_INLINE U8 TexelsAt(F8 u, F8 v, int lanes) const
    {
        return Fetch8(*r.level, TexelX(u), TexelY(v), lanes);
    }
    // The level's texel column of coordinate u, and its texel row of v.
    HV_SIMD_INLINE I8 TexelX(F8 u) const
    {
        const int32_t n = int32_t(r.level->width);
        return AddressVector(r.sampler->addressU, FloorInt(ClampCoord(u * Splat(float(n)))), n);
    }
    HV_SIMD_INLINE I8 TexelY(F8 v) const
    {
        const int32_t n = int32_t(r.level->height);
        return AddressVector(r.sampler->addressV, FloorInt(ClampCoord(v * Splat(float(n)))), n);
    }
    // Pixels (laneX, laneY) given texels t, each read from the target,
    // tinted over it and written back.
    HV_SIMD_INLINE void Store(I8 laneX, I8 laneY, U8 t, int lanes) const
    {
        U8 old = U8{};
        uint8_t* at[kLanes];
        for (int k = 0; k < lanes; ++k) {
            at[k] = r.target + size_t(laneY[k]) * r.targetPitch + size_t(laneX[k]) * 4;
            uint32_t held;
            std::memcpy(&held, at[k], 4);
            old[k] = held; // a lane's address cannot be taken on every compiler
        }
        const U8 out = Tinted(t, old);
        for (int k = 0; k < lanes; ++k) {
            const uint32_t texel = out[k];
            std::memcpy(at[k], &texel, 4);
        }
    }
    // Along with each lane's own plane (a, b, c), none of them flat.
    static HV_SIMD_INLINE F8 AlongEach(F8 a, F8 b, F8 c, F8 fx, F8 fy)
    {
        const F8 base = a + c * fy, stepped = base + b * fx;
        const I8 fixed = (I8)(b == Splat(0.0f)) & (I8)(base != Splat(0.0f));
        return (F8)((fixed & (I8)base) | (~fixed & (I8)stepped));
    }
    static HV_SIMD_INLINE F8 Along(const Plane& q, F8 fx, F8 fy)
    {
        if (q.b == 0.0f && q.c == 0.0f) return Splat(q.a);
        const F8 base = Splat(q.a) + Splat(q.c) * fy, stepped = base + Splat(q.b) * fx;
        if (q.b != 0.0f) return stepped;
        const I8 fixed = (I8)(base != Splat(0.0f)); // flat along the row: b * fx would add +-0
        return (F8)((fixed & (I8)base) | (~fixed & (I8)stepped));
    }
};

} // namespace

HV_SIMD_CLONES
void Sampler_ModulateTexelRows(const TexelRow& r, const TexelTint& tint, const RowSpan* spans, int count)
{
    const TintStage stage = TintStage::Of(r, tint);
    const Prim& p = *r.prim;
    const F8 refX = Splat(p.refX), refY = Splat(p.refY), half = Splat(0.5f);
    // Pixels of short spans, gathered across rows.
    I8 laneX = I8{}, laneY = I8{};
    int lanes = 0;
    auto flush = [&]() __attribute__((always_inline)) {
        const F8 fx = (ToFloat(laneX) + half) - refX, fy = (ToFloat(laneY) + half) - refY;
        stage.Store(laneX, laneY, stage.Texels(fx, fy, lanes), lanes);
        lanes = 0;
    };
    for (int k = 0; k < count; ++k) {
        const int32_t y = spans[k].y, x0 = spans[k].x0, n = spans[k].count;
        if (n < kLanes) {
            for (int i = 0; i < n; ++i) {
                laneX[lanes] = x0 + i;
                laneY[lanes] = y;
                if (++lanes == kLanes) flush();
            }
            continue;
        }
        const F8 fy = Splat((float(y) + 0.5f) - p.refY);
        uint8_t* row = r.target + size_t(y) * r.targetPitch + size_t(x0) * 4;
        const int room = r.targetWidth - x0;
        I8 xs = SplatI(x0) + IotaI();
        for (int i = 0; i < n; i += kLanes, xs += SplatI(kLanes)) {
            const int rest = n - i;
            const U8 t = stage.Texels((ToFloat(xs) + half) - refX, fy, rest);
            uint8_t* at = row + size_t(i) * 4;
            // Eight texels of the row when it has room for them (the pixels
            // past the span are this thread's, written back unchanged).
            const bool whole = rest >= kLanes || room - i >= kLanes;
            U8 old = U8{};
            if (whole) old = LoadU(at);
            else std::memcpy(&old, at, size_t(rest) * 4);
            U8 out = stage.Tinted(t, old);
            if (rest < kLanes) {
                const U8 keep = (U8)(IotaI() >= SplatI(rest));
                out = (out & ~keep) | (old & keep);
            }
            if (whole) StoreU(at, out);
            else std::memcpy(at, &out, size_t(rest) * 4);
        }
    }
    if (lanes > 0) flush();
}

namespace {

// ---- tinted boxes -------------------------------------------------------------------------------

bool FinitePlane(const Plane& q) { return std::isfinite(q.a) && std::isfinite(q.b) && std::isfinite(q.c); }

// Whether every channel of a tint is finite.
HV_SIMD_INLINE bool FiniteTint(const TexelTint& tint)
{
    F4 c;
    std::memcpy(&c, tint.colour, sizeof c);
    const F4 limit = F4{} + 3.402823466e38f;
    const I4 in = (I4)(c >= -limit) & (I4)(c <= limit);
    return (in[0] & in[1] & in[2] & in[3]) != 0;
}

// Texels (ix, iy) of a level, every lane inside it: the lanes built in
// registers (eight narrow stores loaded back whole would wait for them).
HV_SIMD_INLINE U8 GatherTexels(const TextureViewRecord::Level& l, I8 ix, I8 iy)
{
    auto at = [&l, ix, iy](int k) __attribute__((always_inline)) {
        uint32_t t;
        std::memcpy(&t, l.data + size_t(iy[k]) * l.pitch + size_t(ix[k]) * 4, 4);
        return t;
    };
    return U8{at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7)};
}

// A box's pixels (rows y0 to y0 + rows - 1, at most a band's, columns x0 to
// x0 + n - 1, at most eight) tinted with the texel of their column's texel
// x (columns, lane k for column x0 + k) and their row's texel y (texelRow):
// a row (or, at most four wide, two rows) at a time, each row's texels read
// from and written to the target whole, with Tinted's operations on each
// pixel as the gathered lanes take them.
HV_SIMD_INLINE bool TintTexelBox(const TintStage& stage, const TexelRow& first, const TexelTint& tint, int32_t y0,
                                 int rows, int32_t x0, int n, I8 columns, const int32_t* texelRow)
{
    const I8 wanted = IotaI() < SplatI(n);
    // Texels whose alpha is 0 leave a blended target as it was (the tint
    // times 0 is 0 when finite, and each channel blends back to its own
    // byte): eight such pixels are not read or written.
    const bool clearSkips = first.blend && FiniteTint(tint);
    const TextureViewRecord::Level& level = *first.level;
    // One texel for the whole box (a texture of one texel, or a box inside
    // one): it is read and tinted once, and a clear one under a blend leaves
    // the box as it is.
    bool oneTexel = AllZero(wanted & (columns != SplatI(columns[0])));
    for (int i = 1; oneTexel && i < rows; ++i) oneTexel = texelRow[i] == texelRow[0];
    uint32_t texel = 0;
    // Set element by element: an array's zero initialiser is a block store,
    // which cost more than the small box's tint.
    const F8 zero = Splat(0.0f);
    F8 source[4] = {zero, zero, zero, zero};
    if (oneTexel) {
        std::memcpy(&texel, level.data + size_t(texelRow[0]) * level.pitch + size_t(columns[0]) * 4, 4);
        if (clearSkips && (texel >> 24) == 0) return true;
        stage.Source(U8{} + texel, source);
    }
    auto tinted = [&](U8 t, U8 old) __attribute__((always_inline)) {
        return oneTexel ? stage.Over(source, old) : stage.Tinted(t, old);
    };
    const size_t pitch = first.targetPitch;
    const int room = first.targetWidth - x0;
    uint8_t* const origin = first.target + size_t(y0) * pitch + size_t(x0) * 4;
    if (n > 4) {
        const bool whole = room >= kLanes;
        for (int i = 0; i < rows; ++i) {
            const U8 t = oneTexel ? U8{} + texel : GatherTexels(level, columns, SplatI(texelRow[i]));
            if (!oneTexel && clearSkips && AllZero(wanted & (I8)(t >> 24))) continue;
            uint8_t* at = origin + size_t(i) * pitch;
            U8 old = U8{};
            if (whole) old = LoadU(at);
            else std::memcpy(&old, at, size_t(n) * 4);
            const U8 out = (U8)(((I8)tinted(t, old) & wanted) | ((I8)old & ~wanted));
            if (whole) StoreU(at, out);
            else std::memcpy(at, &out, size_t(n) * 4);
        }
        return true;
    }
    // At most four wide: two rows in the eight lanes, four a row.
    const bool whole = room >= 4;
    const I8 pairColumns = __builtin_shufflevector(columns, columns, 0, 1, 2, 3, 0, 1, 2, 3);
    const I8 inRow = (I8{0, 1, 2, 3, 0, 1, 2, 3} < SplatI(n));
    const size_t bytes = size_t(n) * 4;
    for (int i = 0; i < rows; i += 2) {
        const bool two = i + 1 < rows;
        const int32_t yb = texelRow[two ? i + 1 : i];
        const I8 pairRows = I8{0, 0, 0, 0, 1, 1, 1, 1} * (yb - texelRow[i]) + SplatI(texelRow[i]);
        const I8 live = two ? inRow : inRow & (IotaI() < SplatI(4));
        const U8 t = oneTexel ? U8{} + texel : GatherTexels(level, pairColumns, pairRows);
        if (!oneTexel && clearSkips && AllZero(live & (I8)(t >> 24))) continue;
        uint8_t* at = origin + size_t(i) * pitch;
        U4 lo = U4{}, hi = U4{};
        if (whole) std::memcpy(&lo, at, 16);
        else std::memcpy(&lo, at, bytes);
        if (two) {
            if (whole) std::memcpy(&hi, at + pitch, 16);
            else std::memcpy(&hi, at + pitch, bytes);
        }
        const U8 old = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
        const U8 out = (U8)(((I8)tinted(t, old) & live) | ((I8)old & ~live));
        lo = __builtin_shufflevector(out, out, 0, 1, 2, 3);
        hi = __builtin_shufflevector(out, out, 4, 5, 6, 7);
        if (whole) std::memcpy(at, &lo, 16);
        else std::memcpy(at, &lo, bytes);
        if (two) {
            if (whole) std::memcpy(at + pitch, &hi, 16);
            else std::memcpy(at + pitch, &hi, bytes);
        }
    }
    return true;
}

// A split quad's box (columns [x0, x1], at most eight, rows [y0, y1], at most
// a band's) whose u planes have no row gradient and v planes no column
// gradient, in both halves (a particle's, unturned). With finite planes such
// a u gives a column the same value on every row but for the sign of a
// zero, which no texel index tells apart (and v a row likewise), so a
// pixel's texel is (texel x of its column, texel y of its row) by its half's
// planes. Where both halves give every column and row of the box the same
// texel x and y, the diagonal parts nothing: the box is tinted a row (or, at
// most four wide, two rows) at a time, each row's texels read from and
// written to the target whole, with Tinted's operations on each pixel as
// the gathered lanes take them. False, with nothing drawn, for any other box.
HV_SIMD_INLINE bool TintSeparableBox(const TintStage& stage, const TexelRow& first, const TexelRow& second,
                                     const TexelTint& tint, int32_t y0, int32_t y1, int32_t x0, int32_t x1)
{
    const Plane &ua = *first.u, &ub = *second.u, &va = *first.v, &vb = *second.v;
    if (!(ua.c == 0.0f && ub.c == 0.0f && va.b == 0.0f && vb.b == 0.0f)) return false;
    if (!FinitePlane(ua) || !FinitePlane(ub) || !FinitePlane(va) || !FinitePlane(vb)) return false;
    const int n = x1 - x0 + 1, rows = y1 - y0 + 1;
    if (n > kLanes || rows > kBandRows) return false;
    const Prim &a = *first.prim, &b = *second.prim;
    const F8 half = Splat(0.5f);
    const I8 wanted = IotaI() < SplatI(n);
    const F8 xFirst = Splat(float(x0)) + half, yFirst = Splat(float(y0)) + half;
    int32_t texelRow[kBandRows];
    I8 columns;
    if (n <= 4 && rows <= 4 && ua.b != 0.0f && ub.b != 0.0f && va.c != 0.0f && vb.c != 0.0f) {
        // A small box (a particle's, as a rule): both halves' columns in one
        // vector (the first's in lanes 0 to 3, the second's in 4 to 7), and
        // their rows in another, each lane by its half's plane.
        const I8 second4 = I8{0, 0, 0, 0, -1, -1, -1, -1}, four = I8{0, 1, 2, 3, 0, 1, 2, 3};
        auto halves = [second4](float fa, float fb) __attribute__((always_inline)) {
            return (F8)((~second4 & (I8)Splat(fa)) | (second4 & (I8)Splat(fb)));
        };
        const F8 refX = halves(a.refX, b.refX), refY = halves(a.refY, b.refY);
        const F8 x = ToFloat(SplatI(x0) + four) + half, y = ToFloat(SplatI(y0) + four) + half;
        const I8 both = stage.TexelX(
            TintStage::AlongEach(halves(ua.a, ub.a), halves(ua.b, ub.b), halves(ua.c, ub.c), x - refX, yFirst - refY));
        const I8 inRow = four < SplatI(n);
        if (!AllZero(inRow & (both != __builtin_shufflevector(both, both, 4, 5, 6, 7, 0, 1, 2, 3)))) return false;
        const I8 bothRows = stage.TexelY(
            TintStage::AlongEach(halves(va.a, vb.a), halves(va.b, vb.b), halves(va.c, vb.c), xFirst - refX, y - refY));
        const I8 inColumn = four < SplatI(rows);
        if (!AllZero(inColumn & (bothRows != __builtin_shufflevector(bothRows, bothRows, 4, 5, 6, 7, 0, 1, 2, 3))))
            return false;
        columns = __builtin_shufflevector(both, both, 0, 1, 2, 3, 0, 1, 2, 3);
        std::memcpy(texelRow, &bothRows, size_t(rows) * 4);
    } else {
        // Columns x0 + k, k < n (the lanes past them are not compared).
        const F8 x = ToFloat(SplatI(x0) + IotaI()) + half;
        columns = stage.TexelX(TintStage::Along(ua, x - Splat(a.refX), yFirst - Splat(a.refY)));
        const I8 columnsB = stage.TexelX(TintStage::Along(ub, x - Splat(b.refX), yFirst - Splat(b.refY)));
        if (!AllZero(wanted & (columns != columnsB))) return false;
        for (int i = 0; i < rows; i += kLanes) {
            const F8 y = ToFloat(SplatI(y0 + i) + IotaI()) + half;
            const I8 iy = stage.TexelY(TintStage::Along(va, xFirst - Splat(a.refX), y - Splat(a.refY)));
            const I8 iyB = stage.TexelY(TintStage::Along(vb, xFirst - Splat(b.refX), y - Splat(b.refY)));
            if (!AllZero((IotaI() < SplatI(rows - i)) & (iy != iyB))) return false;
            std::memcpy(texelRow + i, &iy, size_t(std::min(kLanes, rows - i)) * 4);
        }
    }
    return TintTexelBox(stage, first, tint, y0, rows, x0, n, columns, texelRow);
}

// The texel indices (before addressing) of the pixel centres first + k (k
// < count, at most eight) along one axis of a stepped box whose corners k0
// and k1 (fixed point) have the coordinates f0 and f1, on a level size
// texels long, addressed by mode. A half's plane (reference point its
// corner, gradient (f1 - f0) / (k1 - k0) rounded to a float) gives a pixel's
// coordinate times size within 4.1 * 2^-24 * size * (|f0| + |f1| + |f1 -
// f0|) of the exact value there (every rounding of its gradient, product,
// sum and scaling relative; the pixel's offset from the corner exact and at
// most the box's side), and this one (from corner k0 by a float step) within
// 6.1 * 2^-24 times the same: where the value found here lies further than
// 2^-19 times it from a whole number, both halves' floors are its floor.
// False where one does not (or one is beyond 2^29).
HV_SIMD_INLINE bool SteppedTexels(int32_t k0, int32_t k1, float f0, float f1, int32_t size, TextureAddressMode mode,
                                  int32_t first, int count, I8* out)
{
    const float n = float(size), d = f1 - f0;
    const float margin = n * (std::fabs(f0) + std::fabs(f1) + std::fabs(d)) * 0x1p-19f;
    if (!(margin < 0.25f)) return false;
    const F8 offset = ToFloat((SplatI(first) + IotaI()) * SplatI(kSubPixel) + SplatI(kSubPixel / 2 - k0));
    const F8 t = Splat(n * f0) + Splat(n * d / float(k1 - k0)) * offset;
    const I8 whole = FloorInt(t);
    const F8 part = t - ToFloat(whole);
    const I8 clear = (I8)(part > Splat(margin)) & (I8)(part < Splat(1.0f - margin)) & (I8)(t < Splat(0x1p29f)) &
                     (I8)(t > Splat(-0x1p29f));
    if (!AllZero((IotaI() < SplatI(count)) & ~clear)) return false;
    // Lanes past count are addressed too (inside the level), never drawn.
    *out = AddressVector(mode, whole, size);
    return true;
}

// SteppedTexels for a box of at most four columns (n) and four rows: both
// axes in one vector, the columns' in lanes 0 to 3 and the rows' in 4 to 7,
// each lane by its axis's operations: the columns' texel x and the rows'
// texel y in those lanes of *both (the lanes past n columns or past the
// rows addressed too, inside the level).
HV_SIMD_INLINE bool SteppedTexelsSmall(const SteppedBox& box, const TextureViewRecord::Level& level,
                                       const SamplerDesc& sampler, int32_t x0, int n, int32_t y0, int rows,
                                       I8* both)
{
    // Each scalar of the axes side by side, the columns' in lane 0 and the
    // rows' in lane 1 (lanes 2 and 3 repeat them), with the operations
    // SteppedTexels takes one axis at a time; a broadcast adds 0 as Splat does.
    const F4 size = F4{float(level.width), float(level.height), float(level.width), float(level.height)};
    const F4 f0 = F4{box.u0, box.v0, box.u0, box.v0}, f1 = F4{box.u1, box.v1, box.u1, box.v1};
    const F4 d = f1 - f0;
    const F4 sign = F4{} - 0.0f;
    auto abs = [sign](F4 x) __attribute__((always_inline)) { return (F4)((I4)x & ~(I4)sign); };
    const F4 margin4 = size * ((abs(f0) + abs(f1)) + abs(d)) * 0x1p-19f;
    const I4 far = ~(I4)(margin4 < 0.25f);
    if ((far[0] | far[1]) != 0) return false;
    const F4 span = F4{float(box.x1 - box.x0), float(box.y1 - box.y0), 1.0f, 1.0f};
    const F4 base4 = F4{} + size * f0, step4 = F4{} + size * d / span;
    const I4 lanes4 = I4{n, rows, 0, 0}, corner4 = I4{x0, y0, 0, 0};
    const I4 from4 = I4{kSubPixel / 2 - box.x0, kSubPixel / 2 - box.y0, 0, 0};
    auto halves = [](auto v4) __attribute__((always_inline)) {
        return __builtin_shufflevector(v4, v4, 0, 0, 0, 0, 1, 1, 1, 1);
    };
    const I8 four = I8{0, 1, 2, 3, 0, 1, 2, 3};
    const F8 offset = ToFloat((halves(corner4) + four) * SplatI(kSubPixel) + halves(from4));
    const F8 t = halves(base4) + halves(step4) * offset;
    const I8 whole = FloorInt(t);
    const F8 part = t - ToFloat(whole), margin = halves(F4{} + margin4);
    const I8 clear = (I8)(part > margin) & (I8)(part < Splat(1.0f) - margin) & (I8)(t < Splat(0x1p29f)) &
                     (I8)(t > Splat(-0x1p29f));
    if (!AllZero((four < halves(lanes4)) & ~clear)) return false;
    // Both axes clamped, or both wrapped by powers of two: each lane by its
    // axis's last texel, as AddressVector takes it.
    const int32_t w = int32_t(level.width), h = int32_t(level.height);
    const I8 last = halves(I4{w - 1, h - 1, 0, 0});
    const bool wrapU = sampler.addressU == D3D11_TEXTURE_ADDRESS_WRAP;
    const bool wrapV = sampler.addressV == D3D11_TEXTURE_ADDRESS_WRAP;
    if (!wrapU && !wrapV) {
        const I8 low = whole < SplatI(0) ? SplatI(0) : whole;
        *both = low > last ? last : low;
        return true;
    }
    if (wrapU && wrapV && (w & (w - 1)) == 0 && (h & (h - 1)) == 0) {
        *both = whole & last;
        return true;
    }
    const I8 second4 = I8{0, 0, 0, 0, -1, -1, -1, -1};
    const I8 ix = AddressVector(sampler.addressU, whole, w);
    const I8 iy = AddressVector(sampler.addressV, whole, h);
    *both = (~second4 & ix) | (second4 & iy);
    return true;
}

// Whether every channel of a tint lies in [0, 1] (none NaN): then each of
// TintStage::Tinted's clamps is the identity. A texel's channel times such
// a tint stays in [0, 1] (a -0 from a tint of -0 packs and blends as +0
// does); so does a blend s * fs + d * (1 - fs) of such values, each
// product rounded to at most its weight and the sum to at most 1 + 2^-25,
// which rounds to 1.
HV_SIMD_INLINE bool UnitTint(const TexelTint& tint)
{
    F4 c;
    std::memcpy(&c, tint.colour, sizeof c);
    const I4 in = (I4)(c >= F4{}) & (I4)(c <= F4{} + 1.0f);
    return (in[0] & in[1] & in[2] & in[3]) != 0;
}

// The sixteen texels of a small stepped box whose texels SteppedTexelsSmall
// found (both): its first two rows' (four columns each) in t[0], the next
// two rows' in t[1]. Each row's start in the level, then its texels at their
// columns' offsets from it.
HV_SIMD_INLINE void SmallBoxTexels(const TextureViewRecord::Level& level, I8 both, U8* t)
{
    const int32_t pitch = int32_t(level.pitch);
    const I8 offsets = both * I8{4, 4, 4, 4, pitch, pitch, pitch, pitch};
    const uint8_t* const rowAt[4] = {level.data + uint32_t(offsets[4]), level.data + uint32_t(offsets[5]),
                                     level.data + uint32_t(offsets[6]), level.data + uint32_t(offsets[7])};
    auto texel = [&rowAt, offsets](int row, int column) __attribute__((always_inline)) {
        uint32_t texel;
        std::memcpy(&texel, rowAt[row] + uint32_t(offsets[column]), 4);
        return texel;
    };
    for (int i = 0; i < 2; ++i)
        t[i] = U8{texel(2 * i, 0),     texel(2 * i, 1),     texel(2 * i, 2),     texel(2 * i, 3),
                  texel(2 * i + 1, 0), texel(2 * i + 1, 1), texel(2 * i + 1, 2), texel(2 * i + 1, 3)};
}

// A box's pixels (rows from origin's, columns from its, at most four of
// each) tinted with its texels t (SmallBoxTexels) where live, as
// TintTexelBox tints them, with no branch on the box's size (a particle's
// box is three or four pixels a side as it falls, which a branch would
// mispredict): two rows in the eight lanes, twice, a row past the box's
// last being its last row again, none of its lanes live, and written
// before that row itself. Unit: the tint is one UnitTint holds for.
template <bool kUnit>
HV_SIMD_INLINE void TintSmallBox(const TintStage& stage, uint8_t* origin, size_t pitch, bool whole, int rows, int n,
                                 const U8* t, const I8* live)
{
    const size_t bytes = size_t(n) * 4;
    for (int i = 0; i < 2; ++i) {
        uint8_t* const lo = origin + pitch * size_t(std::min(2 * i, rows - 1));
        uint8_t* const hi = origin + pitch * size_t(std::min(2 * i + 1, rows - 1));
        U4 oldLo = U4{}, oldHi = U4{};
        if (whole) {
            std::memcpy(&oldLo, lo, 16);
            std::memcpy(&oldHi, hi, 16);
        } else {
            std::memcpy(&oldLo, lo, bytes);
            std::memcpy(&oldHi, hi, bytes);
        }
        const U8 old = __builtin_shufflevector(oldLo, oldHi, 0, 1, 2, 3, 4, 5, 6, 7);
        const U8 tinted = stage.Tinted<!kUnit>(t[i], old);
        const U8 out = (U8)(((I8)tinted & live[i]) | ((I8)old & ~live[i]));
        const U4 outLo = __builtin_shufflevector(out, out, 0, 1, 2, 3);
        const U4 outHi = __builtin_shufflevector(out, out, 4, 5, 6, 7);
        if (whole) {
            std::memcpy(hi, &outHi, 16);
            std::memcpy(lo, &outLo, 16);
        } else {
            std::memcpy(hi, &outHi, bytes);
            std::memcpy(lo, &outLo, bytes);
        }
    }
}

} // namespace

HV_SIMD_CLONES
bool Sampler_TintPlainBox(const TexelRow& first, const TexelRow& second, const TexelTint& tint, int32_t y0,
                          int32_t y1, int32_t x0, int32_t x1)
{
    const TintStage stage = TintStage::Of(first, tint);
    return TintSeparableBox(stage, first, second, tint, y0, y1, x0, x1);
}

namespace {

// ---- stepped boxes and split quads' halves ------------------------------------------------------

// Whether a box of n columns and rows rows over level takes SteppedTexelsSmall
// and TintSmallBox (their texel offsets worked out in 32 bits).
HV_SIMD_INLINE bool SmallStepped(const TextureViewRecord::Level& level, int n, int rows)
{
    return n <= 4 && rows <= 4 && size_t(level.pitch) * level.height <= size_t(INT32_MAX);
}

// A small stepped box (rows from y0, columns from x0) tinted with the
// texels SteppedTexelsSmall found (both).
HV_SIMD_INLINE void TintSmallStepped(const TexelRow& row, const TextureViewRecord::Level& level,
                                     const TexelTint& tint, int32_t y0, int32_t x0, int n, int rows, I8 both)
{
    U8 t[2];
    SmallBoxTexels(level, both, t);
    const I8 inRow = I8{0, 1, 2, 3, 0, 1, 2, 3} < SplatI(n);
    const I8 live[2] = {inRow & (I8{0, 0, 0, 0, 1, 1, 1, 1} < SplatI(rows)),
                        inRow & (I8{2, 2, 2, 2, 3, 3, 3, 3} < SplatI(rows))};
    // Texels whose alpha is 0 leave a blended target as it was (see
    // TintTexelBox): a box none of whose live texels has any is left before
    // its rows are read (a particle's shape is mostly clear).
    if (row.blend && AllZero((live[0] & (I8)(t[0] >> 24)) | (live[1] & (I8)(t[1] >> 24))) && FiniteTint(tint))
        return;
    const TintStage stage = TintStage::Of(row, tint);
    uint8_t* const origin = row.target + size_t(y0) * row.targetPitch + size_t(x0) * 4;
    const bool whole = row.targetWidth - x0 >= 4;
    if (UnitTint(tint)) TintSmallBox<true>(stage, origin, row.targetPitch, whole, rows, n, t, live);
    else TintSmallBox<false>(stage, origin, row.targetPitch, whole, rows, n, t, live);
}

SteppedBox SteppedBoxOf(const PrimBox& b) { return SteppedBox{b.x0, b.y0, b.x1, b.y1, b.u0, b.u1, b.v0, b.v1}; }

// Sampler_TintSteppedBox's work, inlined into the call for one box and the
// call for a run of them (level and sampler: row's).
HV_SIMD_INLINE bool TintSteppedBox(const TexelRow& row, const TextureViewRecord::Level& level,
                                   const SamplerDesc& sampler, const TexelTint& tint, const SteppedBox& box,
                                   int32_t y0, int32_t y1, int32_t x0, int32_t x1)
{
    const int n = x1 - x0 + 1, rows = y1 - y0 + 1;
    if (n > kLanes || rows > kBandRows) return false;
    if (SmallStepped(level, n, rows)) {
        I8 both;
        if (!SteppedTexelsSmall(box, level, sampler, x0, n, y0, rows, &both)) return false;
        TintSmallStepped(row, level, tint, y0, x0, n, rows, both);
        return true;
    }
    I8 columns;
    int32_t texelRow[kBandRows];
    if (!SteppedTexels(box.x0, box.x1, box.u0, box.u1, int32_t(level.width), sampler.addressU, x0, n, &columns))
        return false;
    for (int i = 0; i < rows; i += kLanes) {
        I8 iy;
        if (!SteppedTexels(box.y0, box.y1, box.v0, box.v1, int32_t(level.height), sampler.addressV, y0 + i,
                           rows - i, &iy))
            return false;
        std::memcpy(texelRow + i, &iy, size_t(std::min(kLanes, rows - i)) * 4);
    }
    return TintTexelBox(TintStage::Of(row, tint), row, tint, y0, rows, x0, n, columns, texelRow);
}

} // namespace

HV_SIMD_CLONES
bool Sampler_TintSteppedBox(const TexelRow& row, const TexelTint& tint, const SteppedBox& box, int32_t y0,
                            int32_t y1, int32_t x0, int32_t x1)
{
    return TintSteppedBox(row, *row.level, *row.sampler, tint, box, y0, y1, x0, x1);
}

HV_SIMD_CLONES
uint32_t Sampler_TintSteppedBoxes(const TexelRow& row, const PendingWork& work, uint32_t first, uint32_t count)
{
    // What every box of the run reads besides its own records, copied once:
    // read through pointers, each box would read it again after the last
    // one's stores (bytes, which may alias anything).
    const TexelRow local = row;
    const TextureViewRecord::Level level = *row.level;
    const SamplerDesc sampler = *row.sampler;
    const Prim* const prims = work.prims.data() + first;
    const PrimBox* const boxes = work.boxes.data();
    const TexelTint* const tints = work.texelTints.data() + first;
    // The boxes in groups: first the texels of each small one of the group
    // are found, then the group is tinted in order. Two short chains of work
    // a box in place of one long one: the processor takes several boxes'
    // set-ups, and then several boxes' texels, at once.
    constexpr uint32_t kGroup = 16;
    I8 found[kGroup];
    for (uint32_t from = 0; from < count; from += kGroup) {
        const uint32_t to = std::min(count, from + kGroup);
        uint32_t sure = to; // the first small box the stepping cannot be sure of
        for (uint32_t k = from; k < to; ++k) {
            const Prim& p = prims[k];
            const int n = p.maxX - p.minX + 1, rows = p.maxY - p.minY + 1;
            if (!SmallStepped(level, n, rows)) continue;
            if (!SteppedTexelsSmall(SteppedBoxOf(boxes[p.planes]), level, sampler, p.minX, n, p.minY, rows,
                                    &found[k - from])) {
                sure = k;
                break;
            }
        }
        for (uint32_t k = from; k < sure; ++k) {
            const Prim& p = prims[k];
            const int n = p.maxX - p.minX + 1, rows = p.maxY - p.minY + 1;
            if (SmallStepped(level, n, rows))
                TintSmallStepped(local, level, tints[k], p.minY, p.minX, n, rows, found[k - from]);
            else if (!TintSteppedBox(local, level, sampler, tints[k], SteppedBoxOf(boxes[p.planes]), p.minY,
                                     p.maxY, p.minX, p.maxX))
                return k;
        }
        if (sure < to) return sure;
    }
    return count;
}

HV_SIMD_CLONES
void Sampler_ModulateTexelHalves(const TexelRow& first, const TexelRow& second, const TexelTint& tint,
                                 const Edge& diagonal, int32_t y0, int32_t y1, int32_t x0, int32_t x1)
{
    const TintStage stage = TintStage::Of(first, tint);
    const Prim &a = *first.prim, &b = *second.prim;
    const F8 refXa = Splat(a.refX), refYa = Splat(a.refY), refXb = Splat(b.refX), refYb = Splat(b.refY);
    const F8 half = Splat(0.5f);
    I8 laneX = I8{}, laneY = I8{}, inFirst = I8{};
    int lanes = 0;
    // Each lane's coordinates by its half's planes, from its half's reference point.
    auto flush = [&]() __attribute__((always_inline)) {
        const F8 x = ToFloat(laneX) + half, y = ToFloat(laneY) + half;
        const F8 fxa = x - refXa, fya = y - refYa, fxb = x - refXb, fyb = y - refYb;
        const I8 ua = (I8)TintStage::Along(*first.u, fxa, fya), ub = (I8)TintStage::Along(*second.u, fxb, fyb);
        const I8 va = (I8)TintStage::Along(*first.v, fxa, fya), vb = (I8)TintStage::Along(*second.v, fxb, fyb);
        const F8 u = (F8)((inFirst & ua) | (~inFirst & ub)), v = (F8)((inFirst & va) | (~inFirst & vb));
        stage.Store(laneX, laneY, stage.TexelsAt(u, v, lanes), lanes);
        lanes = 0;
    };
    const int64_t da = int64_t(diagonal.a) * kSubPixel;
    for (int32_t y = y0; y <= y1; ++y) {
        // The diagonal's edge value at the row's first pixel centre, stepped along the row.
        int64_t e = int64_t(diagonal.a) * (int64_t(x0) * kSubPixel + kSubPixel / 2) +
                    int64_t(diagonal.b) * (int64_t(y) * kSubPixel + kSubPixel / 2) + diagonal.c;
        for (int32_t x = x0; x <= x1; ++x, e += da) {
            laneX[lanes] = x;
            laneY[lanes] = y;
            inFirst[lanes] = e >= 0 ? -1 : 0;
            if (++lanes == kLanes) flush();
        }
    }
    if (lanes > 0) flush();
}

} // namespace gpu
