// The kit's own 2 x 2 matrix arithmetic over bones, shared by the bone and
// constraint units (skeleton space while a skeleton updates).
//
// Invariants:
// - A Matrix2 holds two columns, (a, c) the x axis and (b, d) the y axis, as a
//   bone's world matrix does.
// - Invert never divides by a zero or non-finite determinant: it answers false
//   and leaves out as it was. The wraps pass a non-finite angle through
//   unchanged.
#pragma once

#include <cmath>

#include "skeleton/skeleton.h"

namespace bone_math {

constexpr float kDegRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadDeg = 180.0f / 3.14159265358979323846f;

// Columns (a, c) and (b, d): the x and y axes.
struct Matrix2 {
    float a, b, c, d;
};

inline Matrix2 Multiply(const Matrix2& p, const Matrix2& q)
{
    return {p.a * q.a + p.b * q.c, p.a * q.b + p.b * q.d, p.c * q.a + p.d * q.c, p.c * q.b + p.d * q.d};
}

// The inverse, or false for a matrix without one.
inline bool Invert(const Matrix2& m, Matrix2& out)
{
    const float determinant = m.a * m.d - m.b * m.c;
    if (determinant == 0 || !std::isfinite(determinant)) return false;
    const float inverse = 1 / determinant;
    out = {m.d * inverse, -m.b * inverse, -m.c * inverse, m.a * inverse};
    return true;
}

inline void Apply(const Matrix2& m, float x, float y, float& outX, float& outY)
{
    outX = m.a * x + m.b * y;
    outY = m.c * x + m.d * y;
}

// x axis at rotation + shearX scaled by scaleX, y axis at rotation + 90 + shearY by scaleY.
inline Matrix2 LocalMatrix(float rotation, float scaleX, float scaleY, float shearX, float shearY)
{
    const float rx = (rotation + shearX) * kDegRad;
    const float ry = (rotation + 90 + shearY) * kDegRad;
    return {std::cos(rx) * scaleX, std::cos(ry) * scaleY, std::sin(rx) * scaleX, std::sin(ry) * scaleY};
}

inline Matrix2 WorldOf(const spBone* bone) { return {bone->a, bone->b, bone->c, bone->d}; }

inline void SetWorld(spBone* bone, const Matrix2& m)
{
    bone->a = m.a, bone->b = m.b, bone->c = m.c, bone->d = m.d;
}

// An angle in degrees brought into [-180, 180] (a whole number of turns off).
inline float WrapDegrees(float degrees)
{
    if (!std::isfinite(degrees)) return degrees;
    return degrees - 360 * std::round(degrees / 360);
}

inline float WrapRadians(float radians)
{
    constexpr float kTurn = 6.28318530717958647692f;
    if (!std::isfinite(radians)) return radians;
    return radians - kTurn * std::round(radians / kTurn);
}

// The part of a parent's world matrix a bone's local matrix is multiplied by,
// as the bone's transform mode keeps it.
Matrix2 ModeParent(spTransformMode mode, const Matrix2& parent);
// That of the bone (the identity for the root).
Matrix2 ModeParentOf(const spBone* bone);

// Turns the bone's world matrix by radians (both axes).
inline void Turn(spBone* bone, float radians)
{
    const float cosine = std::cos(radians), sine = std::sin(radians);
    const float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
    bone->a = cosine * a - sine * c;
    bone->b = cosine * b - sine * d;
    bone->c = sine * a + cosine * c;
    bone->d = sine * b + cosine * d;
}

} // namespace bone_math
