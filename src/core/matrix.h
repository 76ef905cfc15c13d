// 4x4 matrices of the graphics layer and the cameras: 16 single-precision
// floats, row-major (element k is row k / 4, column k % 4); points are row
// vectors multiplied on the left, so translation sits in elements 12..14 and
// in A x B the transform A acts first. Left-handed, depth 0 at the near plane
// and 1 at the far one; script angles are degrees (times 0.017453292 in
// single precision).
//
// Invariant: these routines are pure functions of their inputs (any thread).
#pragma once

constexpr float kDegToRad = 0.017453292f;

// out = a x b; out must be neither a nor b.
void Matrix_Multiply(float* out, const float* a, const float* b);
float* Matrix_MultiplyOut(float* out, const float* a, const float* b);
void Matrix_Identity(float* out);
void Matrix_BuildLookAt(float* out, const float* eye, const float* target, const float* up);
// Identity unless width, height are non-zero and the planes differ.
void Matrix_BuildOrthographic(float* out, float width, float height, float zNear, float zFar);
void Matrix_BuildPerspective(float* out, float width, float height, float zNear, float zFar);
void Matrix_BuildPerspectiveFov(float* out, float fovRadians, float aspect, float zNear, float zFar);
void Matrix_BuildRotationZ(float* out, float degrees);
// The adjugate over the determinant; a determinant of exactly 0 leaves m and answers false.
bool Matrix_Invert(float* m);
