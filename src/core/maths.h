// Small arithmetic that several areas share.
#pragma once

#include <cmath>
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
