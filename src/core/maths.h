// Small arithmetic that several areas share.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

// a modulo n taking the sign of n: for n > 0 the remainder in [0, n) (a frame
// or an offset wrapped into range). n is not 0; integer callers widen first
// where a + n could overflow.
template <typename T>
inline T Maths_Wrap(T a, T n)
{
    static_assert(std::is_arithmetic_v<T>);
    if constexpr (std::is_floating_point_v<T>) return std::fmod(std::fmod(a, n) + n, n);
    else return ((a % n) + n) % n;
}

// A frame index wrapped into a sprite's (or a tile set's) frames, [0, frames)
// for frames > 0, in 64 bits so that no sum overflows.
inline int32_t Maths_WrapFrame(int64_t frame, int32_t frames)
{
    return static_cast<int32_t>(Maths_Wrap<int64_t>(frame, frames));
}

// The frame a real position shows: its whole part wrapped as above, in double
// precision (exact for any finite position, however large). The caller
// refuses NaN and the infinities.
inline int32_t Maths_WrapFramePosition(double position, int32_t frames)
{
    return static_cast<int32_t>(Maths_Wrap(std::trunc(position), static_cast<double>(frames)));
}
