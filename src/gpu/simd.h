// Eight-lane vectors for the pixel stages (vector extensions that GCC and
// clang both take): compiled for the baseline instruction set and, where the
// machine has it, for AVX2.
// Lanes use the same IEEE single-precision operations as scalar code (no
// contraction, no fast math), so every instruction set gives the same bits.
#pragma once

#include <cstdint>
#include <cstring>

// Vectors pass between inlined helpers only, never across a library boundary:
// the note about their calling convention without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// Helpers of the cloned loops are inlined into each clone: a helper left out
// of line would run the baseline instructions.
#define HV_SIMD_INLINE inline __attribute__((always_inline))

namespace gpu::simd {

typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef uint32_t U8 __attribute__((vector_size(32)));

constexpr int kLanes = 8;

inline F8 Load(const float* p)
{
    F8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(float* p, F8 v) { std::memcpy(p, &v, sizeof v); }
inline U8 LoadU(const void* p)
{
    U8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreU(void* p, U8 v) { std::memcpy(p, &v, sizeof v); }
// Scalar-to-vector arithmetic broadcasts (one instruction, where lane-by-lane
// construction would insert each lane).
inline F8 Splat(float x) { return F8{} + x; }
inline I8 SplatI(int32_t x) { return I8{} + x; }
inline F8 Iota() { return F8{0, 1, 2, 3, 4, 5, 6, 7}; }
inline I8 IotaI() { return I8{0, 1, 2, 3, 4, 5, 6, 7}; }

// max(x, lo) then min(x, hi) by comparison, so a NaN lane becomes lo.
inline F8 Clamp(F8 x, F8 lo, F8 hi)
{
    x = x > lo ? x : lo;
    return x < hi ? x : hi;
}
inline F8 Min(F8 a, F8 b) { return a < b ? a : b; }
inline F8 Max(F8 a, F8 b) { return a > b ? a : b; }
inline I8 ToInt(F8 x) { return __builtin_convertvector(x, I8); } // truncates
inline F8 ToFloat(I8 x) { return __builtin_convertvector(x, F8); }
inline F8 ToFloat(U8 x) { return __builtin_convertvector(__builtin_convertvector(x, I8), F8); }
// floor for lanes within +-2^30.
inline I8 FloorInt(F8 x)
{
    const I8 t = ToInt(x);
    return t + (I8)(ToFloat(t) > x); // a true comparison lane is -1
}

// Whether every lane is 0 (a horizontal OR by shuffles, no trip through memory).
inline bool AllZero(I8 v)
{
    v |= __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3);
    v |= __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5);
    v |= __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
    return v[0] == 0;
}
// Lane 0 in every lane.
inline I8 BroadcastFirst(I8 v) { return __builtin_shufflevector(v, v, 0, 0, 0, 0, 0, 0, 0, 0); }

typedef uint8_t B8 __attribute__((vector_size(8)));
// All ones in the lanes whose byte is non-zero.
HV_SIMD_INLINE U8 MaskFromBytes(uint64_t bytes)
{
    B8 b;
    std::memcpy(&b, &bytes, 8);
    return (U8)(__builtin_convertvector(b, U8) != 0u);
}

// UNORM8 channel to float, as the format table defines it.
inline F8 Unorm8(U8 bytes) { return ToFloat(bytes & 0xFF) * Splat(1.0f / 255.0f); }
// float to UNORM8 (clamped, rounded half up), as the format table defines it.
inline U8 ToUnorm8(F8 x)
{
    x = Clamp(x, Splat(0.0f), Splat(1.0f));
    return (U8)ToInt(x * Splat(255.0f) + Splat(0.5f));
}

} // namespace gpu::simd

// Hot loops get a baseline and an AVX2 body, chosen once at load time.
#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define HV_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define HV_SIMD_CLONES
#endif
