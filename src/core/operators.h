// Arithmetic, compound assignment, increment and comparison of dynamic values,
// as compiled script code performs them.
//
// Compound assignments change the left operand in place and answer it; when an
// operation fails by reporting (and the reporter returns), the left operand is
// left as it was, except real remainders by zero, which keep the NaN computed.
// Binary forms write a fresh result into `out`, which holds nothing on entry.
#pragma once

#include <cstdint>

struct RValue;

// The epsilon of every script number comparison (math_set_epsilon changes it).
extern double Math_Epsilon;

// Comparison results.
constexpr int RV_CMP_EQUAL = 0;
constexpr int RV_CMP_LESS = -1;
constexpr int RV_CMP_GREATER = 1; // also plain inequality where no order exists
constexpr int RV_CMP_INCOMPARABLE = -2;

// ---- compound assignment ----------------------------------------------------------------

RValue* RValue_AddAssign(RValue* left, const RValue* right);
RValue* RValue_SubAssign(RValue* left, const RValue* right);
RValue* RValue_MulAssign(RValue* left, const RValue* right);
RValue* RValue_DivAssign(RValue* left, const RValue* right);
RValue* RValue_ModAssign(RValue* left, const RValue* right);
RValue* RValue_AddAssignInt(RValue* left, int32_t c);
RValue* RValue_AddAssignReal(RValue* left, double c);
RValue* RValue_XorAssignInt(RValue* left, int64_t c);
RValue* RValue_Increment(RValue* value);
RValue* RValue_Decrement(RValue* value);

// ---- binary forms -------------------------------------------------------------------------

RValue* RValue_Add(RValue* out, const RValue* left, const RValue* right);
RValue* RValue_Sub(RValue* out, const RValue* left, const RValue* right);
RValue* RValue_Mul(RValue* out, const RValue* left, const RValue* right);
RValue* RValue_Div(RValue* out, const RValue* left, const RValue* right);
RValue* RValue_AddInt(RValue* out, const RValue* left, int32_t c);
RValue* RValue_SubInt(RValue* out, const RValue* left, int32_t c);
RValue* RValue_AddReal(RValue* out, const RValue* left, double c);
RValue* RValue_DivReal(RValue* out, const RValue* left, double c);
// c - value, c / value.
RValue* RValue_IntMinus(RValue* out, int32_t c, const RValue* value);
RValue* RValue_RealMinus(RValue* out, double c, const RValue* value);
RValue* RValue_RealDiv(RValue* out, double c, const RValue* value);

// ---- comparison ---------------------------------------------------------------------------

// 0 equal, -1 less, 1 greater (or unequal), -2 incomparable. In ordering mode
// failed text conversions and array misuse are reported; in equality mode they
// only make the result 1.
int RValue_Compare(const RValue* left, const RValue* right, double epsilon, bool ordering);

bool RValue_Equal(const RValue* left, const RValue* right);
bool RValue_EqualInt(const RValue* left, int32_t c);
bool RValue_EqualInt64(const RValue* left, int64_t c);
bool RValue_NotEqual(const RValue* left, const RValue* right);
bool RValue_NotEqualInt(const RValue* left, int32_t c);
bool RValue_NotEqualReal(const RValue* left, double c);
bool RValue_IntNotEqual(int32_t c, const RValue* right);
bool RValue_Less(const RValue* left, const RValue* right);
bool RValue_LessInt(const RValue* left, int32_t c);
bool RValue_LessInt64(const RValue* left, int64_t c);
bool RValue_LessEqual(const RValue* left, const RValue* right);
bool RValue_LessEqualInt(const RValue* left, int32_t c);
bool RValue_Greater(const RValue* left, const RValue* right);
bool RValue_GreaterInt(const RValue* left, int32_t c);
bool RValue_GreaterReal(const RValue* left, double c);
bool RValue_GreaterEqual(const RValue* left, const RValue* right);
bool RValue_GreaterEqualInt(const RValue* left, int32_t c);

// ---- helpers ---------------------------------------------------------------------------------

// Reports "invalid type for <op> lhs=<text> (type=<kind>), rhs=<text> (type=<kind>)".
void RValue_TypeError(const char* op, const RValue* left, const RValue* right);
// left becomes right's text repeated AsInt32(left) times (empty for counts <= 0).
void RValue_RepeatString(RValue* left, const RValue* right);
