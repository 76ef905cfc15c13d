// The arc tangent of the particle move, several particles at a time: the
// C library's single-precision atan2 reproduced operation by operation (the
// classic reduction of |y / x| to five intervals, an odd polynomial of eleven
// terms, the quadrant put back with pi split in two), so each result has the
// bits std::atan2 gives on this system, four lanes at once.
//
// Invariants:
// - Every output equals std::atan2(y[k], x[k]) bit for bit. Lanes outside the
//   common case (a zero, subnormal, infinite or NaN operand, x exactly 1, or
//   a ratio |y / x| outside 2^-21 to 2^21) are handed to std::atan2 itself.
// - No state; any thread.
#pragma once

#include <cstdint>

void ParticleTrig_Atan2(const float* y, const float* x, float* out, int32_t n);
