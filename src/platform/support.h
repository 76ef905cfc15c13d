// Small helpers shared across the runtime: environment, path pieces and powers
// of two. (The 32-bit MurmurHash3 lives with the core's hash maps.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The variable's value, or nothing when it is not set.
std::optional<std::string> Platform_GetEnv(const char* name);
// The text before the last "\" or "/" (with it when keepSeparator); empty when
// there is no separator or the result would be empty.
std::string Path_GetDirectory(const std::string& path, bool keepSeparator);
// The smallest power of two >= n (n itself when it is one); 0 for 0 and for
// values above the largest 32-bit power of two.
uint32_t NextPowerOfTwo(uint32_t n);
// A real truncated toward zero into the integer range, saturating at its
// ends; NaN gives 0. For values from outside (data files, scripts) that a
// plain conversion would turn into undefined behaviour.
inline int32_t Saturate_Int32(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
// A real truncated toward zero as the processor's truncating conversion
// gives it: NaN and values outside the integer range give the most negative
// integer (a plain conversion of them is undefined behaviour).
inline int32_t Truncate_Int32(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(v);
}
inline int64_t Saturate_Int64(double v)
{
    if (!(v == v)) return 0;
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(v);
}
// Drawing depths: the range every drawn depth is kept to (draw_tile,
// draw_tilemap, layer_force_draw_depth, the layers' depths).
constexpr float kDepthLimit = 16000.0f;
// The depth limited to -16000..16000; a NaN comes back unchanged (both
// comparisons are false for it).
inline float ClampDepth(float depth)
{
    const float r = depth < -kDepthLimit ? -kDepthLimit : depth;
    return r > kDepthLimit ? kDepthLimit : r;
}
// Whether vertex buffers can be read back: never on this platform.
bool Platform_ReturnFalse();
