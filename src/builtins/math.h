// Numeric routines behind the math builtins, and the script comparison
// epsilon. Geometry works in single precision, as scripts expect: results are
// widened to double only when stored.
#pragma once

#include <cstdint>

// Math_Epsilon (core): tolerance of every script number equality, of the
// arcsine/arccosine domain test and of the sqrt negative test. Always in
// (0, 1); 1e-5 at start.
#include "core/operators.h"

// Applies math_set_epsilon: e < 0, e >= 1 or NaN change nothing; exactly 0
// becomes 1e-11; anything else is taken as is.
void Math_SetEpsilon(double e);

// Nearest integer, ties to even; infinities and NaN pass; a result beyond the
// 64-bit integer range gives 0; never answers -0.
double Math_Round(double x);
// 1, 0 (for either zero) or -1 (also for NaN).
double Math_Sign(double x);
// x minus its integer part toward zero, sign of x; infinities give signed 0.
double Math_Frac(double x);
// m = lo > v ? lo : v, then hi < m ? hi : m (lo > hi gives hi; NaN v stays NaN).
double Math_Clamp(double v, double lo, double hi);
double Math_Lerp(double a, double b, double t);
double Math_Log2(double x);
// Logarithm of x to base n.
double Math_Logn(double n, double x);
double Math_DegToRad(double x);
double Math_RadToDeg(double x);

// Arcsine/arccosine domain: accepted within Math_Epsilon of [-1, 1] (NaN never).
bool Math_InArcDomain(double x);
// Clamps an accepted argument into [-1, 1].
double Math_ClampUnit(double x);

// Sorts v ascending by the sign of a - b (a NaN difference counts as greater)
// and answers the element at count / 2; 0 for no values.
double Math_Median(double* v, int count);

// A float within 1e-4 past a whole number, away from zero, becomes that number.
float Math_Snap(float v);
float Math_PointDistance(float x1, float y1, float x2, float y2);
float Math_PointDistance3D(float x1, float y1, float z1, float x2, float y2, float z2);
// Degrees in [0, 360), counter-clockwise with y growing downwards.
float Math_PointDirection(float x1, float y1, float x2, float y2);
float Math_LengthDirX(float len, float dir);
float Math_LengthDirY(float len, float dir);
float Math_DotProductNormalised(float x1, float y1, float x2, float y2);
float Math_DotProduct3DNormalised(float x1, float y1, float z1, float x2, float y2, float z2);
// Signed difference a - b in [-180, 180) for ordinary angles.
float Math_AngleDifference(float a, float b);

// Registers the math family of builtins (numeric, random, geometry and epsilon).
void Function_Math_Init();
