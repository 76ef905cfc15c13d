// The matrix builtins and the script matrix stack (depth 0..50; level 0 is
// the base). Script matrices are arrays of 16 numbers in the row-major order
// of gfx/matrix.h; the builtins read doubles, compute in single precision
// and answer new arrays.
//
// Invariants:
// - A refused call changes no state.
// - The base is the identity after registration, a clear and a pop below 0.
#pragma once

#include <cstdint>

constexpr int32_t kMatrixStackMax = 50;

void GFX_RegisterMatrixBuiltins();
int32_t MatrixStack_Depth();
const float* MatrixStack_Level(int32_t level);
