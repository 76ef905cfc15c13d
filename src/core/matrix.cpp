/*
 * Builds, multiplies and inverts 4x4 float matrices in arrays that the caller owns; nothing is
 * allocated or kept between calls. Each builder writes all sixteen elements, so out may start
 * uninitialised. The projection builders write the identity first and return with it when Usable
 * rejects their sizes or planes. The look-at builder derives its axes through Normalise and Cross,
 * while inversion replaces its argument in place.
 */
#include "core/matrix.h"

#include <cmath>
#include <cstring>

// Row r of out needs row r of a but all four rows of b, so writing into b would spoil the rows
// still to come.
void Matrix_Multiply(float* out, const float* a, const float* b)
{
    for (int r = 0; r < 4; ++r) {
        const float a0 = a[r * 4 + 0], a1 = a[r * 4 + 1], a2 = a[r * 4 + 2], a3 = a[r * 4 + 3];
        out[r * 4 + 0] = a0 * b[0] + a1 * b[4] + a2 * b[8] + a3 * b[12];
        out[r * 4 + 1] = a0 * b[1] + a1 * b[5] + a2 * b[9] + a3 * b[13];
        out[r * 4 + 2] = a0 * b[2] + a1 * b[6] + a2 * b[10] + a3 * b[14];
        out[r * 4 + 3] = a0 * b[3] + a1 * b[7] + a2 * b[11] + a3 * b[15];
    }
}

// Returns out, so the product can be passed straight on as an argument.
float* Matrix_MultiplyOut(float* out, const float* a, const float* b)
{
    Matrix_Multiply(out, a, b);
    return out;
}

void Matrix_Identity(float* out)
{
    std::memset(out, 0, sizeof(float) * 16);
    out[0] = out[5] = out[10] = out[15] = 1.0f;
}

namespace {
// Scales to unit length: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). A zero vector is left
// as it is, which avoids dividing by zero.
void Normalise(float* v)
{
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}
void Cross(float* out, const float* a, const float* b)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A NaN plane pair counts as different.
bool Usable(float w, float h, float n, float f) { return w != 0.0f && h != 0.0f && !(n == f); }
} // namespace

// The eye and target must differ and up must not be parallel to the view direction, or a cross
// product vanishes and leaves no usable axis.
void Matrix_BuildLookAt(float* out, const float* eye, const float* target, const float* up)
{
    float z[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    Normalise(z);
    float u[3] = {up[0], up[1], up[2]};
    Normalise(u);
    float x[3];
    // The operand order fixes the handedness: up (0, 1, 0) and forward (0, 0, 1) give x = (1, 0,
    // 0), and then z cross x gives back (0, 1, 0).
    Cross(x, u, z);
    Normalise(x);
    float y[3];
    Cross(y, z, x);
    Normalise(y);
    // The axes go in as columns, so a row vector times this matrix yields its dot product with
    // each axis.
    out[0] = x[0], out[1] = y[0], out[2] = z[0], out[3] = 0.0f;
    out[4] = x[1], out[5] = y[1], out[6] = z[1], out[7] = 0.0f;
    out[8] = x[2], out[9] = y[2], out[10] = z[2], out[11] = 0.0f;
    // Moves the eye to the origin: with the eye at (0, 0, -10) looking along +z, out[14] is 10, so
    // the world origin lands at depth 10.
    out[12] = -Dot(x, eye), out[13] = -Dot(y, eye), out[14] = -Dot(z, eye), out[15] = 1.0f;
}

void Matrix_BuildOrthographic(float* out, float w, float h, float n, float f)
{
    Matrix_Identity(out);
    if (!Usable(w, h, n, f)) return;
    out[0] = 2.0f / w;
    out[5] = 2.0f / h;
    // With n = 1 and f = 101 the scale is 0.01 and the offset -0.01, so z = 1 maps to 0 and z =
    // 101 to 1.
    out[10] = 1.0f / (f - n);
    out[14] = n / (n - f);
    out[15] = 1.0f;
}

void Matrix_BuildPerspective(float* out, float w, float h, float n, float f)
{
    Matrix_Identity(out);
    if (!Usable(w, h, n, f)) return;
    // Clears the identity's out[15] too; it must be 0 so that w comes from z alone.
    std::memset(out, 0, sizeof(float) * 16);
    out[0] = 2.0f * n / w;
    out[5] = 2.0f * n / h;
    out[10] = f / (f - n);
    // Copies z into w for the later divide. With n = 1 and f = 101, z = 101 gives 1.01 * 101 -
    // 1.01 = 101, and dividing by w = 101 gives depth 1.
    out[11] = 1.0f;
    out[14] = -n * f / (f - n);
}

void Matrix_BuildPerspectiveFov(float* out, float fov, float aspect, float n, float f)
{
    Matrix_Identity(out);
    if (!Usable(fov, aspect, n, f)) return;
    std::memset(out, 0, sizeof(float) * 16);
    // Cotangent of half the vertical angle: a quarter turn gives s = 1, and an aspect of 2 then
    // makes out[0] 0.5.
    const float s = 1.0f / std::tan(fov * 0.5f);
    out[0] = s / aspect;
    out[5] = s;
    out[10] = f / (f - n);
    out[11] = 1.0f;
    out[14] = -n * f / (f - n);
}

void Matrix_BuildRotationZ(float* out, float degrees)
{
    const float r = degrees * kDegToRad;
    std::memset(out, 0, sizeof(float) * 16);
    out[0] = std::cos(r);
    // With row vectors this sign turns (1, 0) into (0, -1) at 90 degrees.
    out[1] = -std::sin(r);
    out[4] = std::sin(r);
    out[5] = std::cos(r);
    out[10] = 1.0f;
    out[15] = 1.0f;
}

bool Matrix_Invert(float* m)
{
    // Every cofactor reads the original m, so the results gather here and m stays intact until the
    // determinant is known.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row, reusing the first column of the adjugate. A diagonal of 2, 2,
    // 2, 1 has inv[0] = 4 and det = 8, so m[0] becomes 0.5.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f) return false;
    for (int i = 0; i < 16; ++i) m[i] = inv[i] / det;
    return true;
}
