#include "anim/particle_trig.h"

#include <bit>
#include <cmath>
#include <cstring>

// Named, not anonymous: the area's sources are compiled in unity units.
namespace particle_trig
{

using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

// The library's constants, by their bits.
constexpr float kAtanHi[4] = {4.6364760399e-01f, 7.8539812565e-01f, 9.8279368877e-01f, 1.5707962513e+00f};
constexpr float kAtanLo[4] = {5.0121582440e-09f, 3.7748947079e-08f, 3.4473217170e-08f, 7.5497894159e-08f};
constexpr float kAT[11] = {3.3333334327e-01f,  -2.0000000298e-01f, 1.4285714924e-01f, -1.1111110449e-01f,
                           9.0908870101e-02f,  -7.6918758452e-02f, 6.6610731184e-02f, -5.8335702866e-02f,
                           4.9768779427e-02f,  -3.6531571299e-02f, 1.6285819933e-02f};
const float kPi = std::bit_cast<float>(0x40490fdbu);
const float kPiLo = std::bit_cast<float>(0xb3bbbd2eu);

F4 Splat(float v) { return F4{v, v, v, v}; }

// The bits of the lanes the vector path answers exactly: both operands normal
// and finite, x not 1, |y / x| inside (2^-21, 2^21) (where the library takes
// its plain path: no huge or tiny ratio shortcuts).
I4 CommonLanes(I4 ybits, I4 xbits, I4 rbits)
{
    const I4 ay = ybits & 0x7fffffff, ax = xbits & 0x7fffffff;
    const I4 normalY = (ay >= 0x00800000) & (ay < 0x7f800000);
    const I4 normalX = (ax >= 0x00800000) & (ax < 0x7f800000);
    const I4 notOne = xbits != 0x3f800000;
    const I4 ratio = (rbits > 0x35000000) & (rbits < 0x4a000000);
    return normalY & normalX & notOne & ratio;
}

// atan of r > 0 as the library's atanf works it out: each interval's
// reduction is (A r - B) / (B r + A) with the constants picked per lane
// (r itself below 7/16, -1 / r above 39/16), which are the same operations
// as the scalar branches.
F4 AtanPositive(F4 r)
{
    const I4 m0 = r < Splat(0.4375f), m1 = r < Splat(0.6875f), m2 = r < Splat(1.1875f), m3 = r < Splat(2.4375f);
    const F4 one = Splat(1), zero = Splat(0);
    const F4 a = m0 ? one : m1 ? Splat(2) : m3 ? one : zero;
    const F4 b = m0 ? zero : m2 ? one : m3 ? Splat(1.5f) : one;
    const F4 t = (a * r - b) / (b * r + a);
    const F4 z = t * t, w = z * z;
    const F4 s1 =
        z * (Splat(kAT[0]) +
             w * (Splat(kAT[2]) + w * (Splat(kAT[4]) + w * (Splat(kAT[6]) + w * (Splat(kAT[8]) + w * Splat(kAT[10]))))));
    const F4 s2 = w * (Splat(kAT[1]) + w * (Splat(kAT[3]) + w * (Splat(kAT[5]) + w * (Splat(kAT[7]) + w * Splat(kAT[9])))));
    const F4 hi = m1 ? Splat(kAtanHi[0]) : m2 ? Splat(kAtanHi[1]) : m3 ? Splat(kAtanHi[2]) : Splat(kAtanHi[3]);
    const F4 lo = m1 ? Splat(kAtanLo[0]) : m2 ? Splat(kAtanLo[1]) : m3 ? Splat(kAtanLo[2]) : Splat(kAtanLo[3]);
    const F4 sum = s1 + s2;
    const F4 small = t - t * sum;
    const F4 large = hi - ((t * sum - lo) - t);
    return m0 ? small : large;
}

// Four lanes; true when all four were the common case (out then holds them).
[[gnu::always_inline]] inline bool Atan2Four(const float* yp, const float* xp, float* out)
{
    F4 y, x;
    std::memcpy(&y, yp, sizeof y);
    std::memcpy(&x, xp, sizeof x);
    const I4 ybits = std::bit_cast<I4>(y), xbits = std::bit_cast<I4>(x);
    const F4 q = y / x;
    const I4 rbits = std::bit_cast<I4>(q) & 0x7fffffff;
    const F4 z = AtanPositive(std::bit_cast<F4>(rbits));
    const F4 pi = Splat(kPi), piLo = Splat(kPiLo);
    const I4 yNeg = ybits < 0, xNeg = xbits < 0;
    const F4 result = xNeg ? (yNeg ? (z - piLo) - pi : pi - (z - piLo)) : (yNeg ? -z : z);
    std::memcpy(out, &result, sizeof result);
    const I4 common = CommonLanes(ybits, xbits, rbits);
    return (common[0] & common[1] & common[2] & common[3]) != 0;
}

// The lanes of a group the vector path does not answer.
void PatchUncommon(const float* y, const float* x, float* out, int32_t n)
{
    F4 yv{}, xv{};
    std::memcpy(&yv, y, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(&xv, x, sizeof(float) * static_cast<size_t>(n));
    const I4 ybits = std::bit_cast<I4>(yv), xbits = std::bit_cast<I4>(xv);
    const I4 rbits = std::bit_cast<I4>(yv / xv) & 0x7fffffff;
    const I4 common = CommonLanes(ybits, xbits, rbits);
    for (int32_t k = 0; k < n; ++k)
        if (!common[k]) out[k] = std::atan2(y[k], x[k]);
}

} // namespace particle_trig

void ParticleTrig_Atan2(const float* y, const float* x, float* out, int32_t n)
{
    int32_t k = 0;
    // Two groups a round: their chains (two divisions, the polynomial) overlap.
    for (; k + 8 <= n; k += 8) {
        const bool first = particle_trig::Atan2Four(y + k, x + k, out + k);
        const bool second = particle_trig::Atan2Four(y + k + 4, x + k + 4, out + k + 4);
        if (!first) particle_trig::PatchUncommon(y + k, x + k, out + k, 4);
        if (!second) particle_trig::PatchUncommon(y + k + 4, x + k + 4, out + k + 4, 4);
    }
    for (; k < n; k += 4) {
        // The tail through a padded group (the padding is a common-case pair).
        const int32_t m = n - k < 4 ? n - k : 4;
        float ty[4] = {1, 1, 1, 1}, tx[4] = {2, 2, 2, 2}, to[4];
        for (int32_t j = 0; j < m; ++j) ty[j] = y[k + j], tx[j] = x[k + j];
        if (!particle_trig::Atan2Four(ty, tx, to)) particle_trig::PatchUncommon(ty, tx, to, m);
        for (int32_t j = 0; j < m; ++j) out[k + j] = to[j];
    }
}
