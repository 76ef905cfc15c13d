/*
 * Calls the Math_ routines directly with C++ numbers, without script values or builtin names in
 * between. Tables pair a function pointer and its inputs, or an already computed result, with the
 * expected number, and Same compares the two exactly, with no tolerance. Cases that need a
 * sequence, such as changing Math_Epsilon and then asking Math_InArcDomain, have a test of their
 * own. Math_Epsilon is shared by the process, so that test saves it and restores it at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "builtins/math.h"

namespace {

constexpr double kMathInf = std::numeric_limits<double>::infinity();
constexpr double kMathNaN = std::numeric_limits<double>::quiet_NaN();

// Same value, including the sign of zero; NaN matches NaN.
::testing::AssertionResult Same(double got, double want)
{
    // A plain == is not enough, since it takes -0 and 0 as equal and a NaN as unequal to itself.
    // If a number is wanted and a NaN arrives, got == want is false and the check fails.
    if (std::isnan(want) ? std::isnan(got) : (got == want && std::signbit(got) == std::signbit(want)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << (std::signbit(got) ? " (neg)" : "") << ", want "
                                         << want;
}

struct UnaryRow {
    const char* name;
    double (*fn)(double);
    double x;
    double want;
};

// The limits of round differ by sign: 2 to the power 63 is one too large for a signed 64-bit
// integer and gives 0, while its negative is the smallest such integer and is kept. Infinities and
// NaN pass through instead of giving 0.
const UnaryRow kUnary[] = {
    {"round", Math_Round, 0.5, 0.0},
    {"round", Math_Round, 1.5, 2.0},
    {"round", Math_Round, 2.5, 2.0},
    {"round", Math_Round, 3.5, 4.0},
    {"round", Math_Round, -2.5, -2.0},
    {"round", Math_Round, -0.5, 0.0}, // not -0
    {"round", Math_Round, -0.0, 0.0},
    {"round", Math_Round, 2.4999, 2.0},
    {"round", Math_Round, 1e20, 0.0}, // beyond the 64-bit range
    {"round", Math_Round, -1e20, 0.0},
    {"round", Math_Round, 9223372036854775808.0, 0.0},
    {"round", Math_Round, -9223372036854775808.0, -9223372036854775808.0},
    {"round", Math_Round, kMathInf, kMathInf},
    {"round", Math_Round, -kMathInf, -kMathInf},
    {"round", Math_Round, kMathNaN, kMathNaN},
    {"sign", Math_Sign, 3.0, 1.0},
    {"sign", Math_Sign, -0.0, 0.0},
    {"sign", Math_Sign, 0.0, 0.0},
    {"sign", Math_Sign, -1e-300, -1.0},
    {"sign", Math_Sign, kMathNaN, -1.0},
    {"frac", Math_Frac, 2.75, 0.75},
    {"frac", Math_Frac, -2.5, -0.5},
    {"frac", Math_Frac, kMathInf, 0.0},
    {"frac", Math_Frac, -kMathInf, -0.0},
    {"frac", Math_Frac, kMathNaN, kMathNaN},
    {"log2", Math_Log2, 8.0, 3.0},
    {"degtorad", Math_DegToRad, 180.0, 3.141592653589793},
    {"radtodeg", Math_RadToDeg, 3.141592653589793, 180.0},
    {"clampunit", Math_ClampUnit, 1.000005, 1.0},
    {"clampunit", Math_ClampUnit, -1.000005, -1.0},
    {"clampunit", Math_ClampUnit, 0.25, 0.25},
};

TEST(Math, UnaryRoutines)
{
    for (const UnaryRow& row : kUnary)
        EXPECT_TRUE(Same(row.fn(row.x), row.want)) << row.name << "(" << row.x << ")";
}

struct TernaryRow {
    const char* name;
    double (*fn)(double, double, double);
    double a, b, c;
    double want;
};

// From 10 to 20, t = 2 goes one full span past the end and gives 30, and t = -1 goes one span
// before the start and gives 0.
const TernaryRow kTernary[] = {
    {"clamp", Math_Clamp, 5, 0, 10, 5},
    {"clamp", Math_Clamp, -5, 0, 10, 0},
    {"clamp", Math_Clamp, 15, 0, 10, 10},
    {"clamp", Math_Clamp, 5, 10, 0, 0}, // low above high gives high
    {"clamp", Math_Clamp, kMathNaN, 0, 1, kMathNaN},
    {"lerp", Math_Lerp, 10, 20, 0.5, 15},
    {"lerp", Math_Lerp, 10, 20, 2, 30}, // t is not clamped
    {"lerp", Math_Lerp, 10, 20, -1, 0},
};

TEST(Math, TernaryRoutines)
{
    for (const TernaryRow& row : kTernary)
        EXPECT_TRUE(Same(row.fn(row.a, row.b, row.c), row.want))
            << row.name << "(" << row.a << ", " << row.b << ", " << row.c << ")";
    EXPECT_TRUE(Same(Math_Logn(2, 8), 3.0)); // base first
    // The expected value is the quotient itself and not 3, because dividing two rounded logarithms
    // can land just beside 3 and Same allows no tolerance.
    EXPECT_TRUE(Same(Math_Logn(10, 1000), std::log(1000.0) / std::log(10.0)));
}

TEST(Math, EpsilonAndArcDomain)
{
    const double saved = Math_Epsilon;
    // This holds if earlier tests in the same process have put the default back.
    EXPECT_EQ(Math_Epsilon, 1e-05);
    EXPECT_TRUE(Math_InArcDomain(1.000005));
    EXPECT_TRUE(Math_InArcDomain(-1.000005));
    EXPECT_FALSE(Math_InArcDomain(1.0001));
    EXPECT_FALSE(Math_InArcDomain(kMathNaN));

    // A row starts from the value the previous one left, so the order matters. 1.5 is not taken
    // over and the setting still reads 0.5 from the row before.
    struct Row {
        double set;
        double want;
    } rows[] = {
        {0.001, 0.001}, {0.0, 1e-11}, {1.0, 1e-11}, {-1.0, 1e-11}, {kMathNaN, 1e-11}, {0.5, 0.5}, {1.5, 0.5},
    };
    for (const Row& row : rows) {
        Math_SetEpsilon(row.set);
        EXPECT_EQ(Math_Epsilon, row.want) << row.set;
    }
    Math_SetEpsilon(0.001);
    EXPECT_TRUE(Math_InArcDomain(1.0001));
    Math_Epsilon = saved;
}

// The answer is the sorted value at index count / 2: 1, 2, 3, 4 has 3 at index 2, and -1, 5, 9 has
// 5 at index 1.
TEST(Math, MedianTakesTheUpperMiddle)
{
    double even[] = {1, 3, 2, 4};
    EXPECT_EQ(Math_Median(even, 4), 3.0);
    double odd[] = {9, -1, 5};
    EXPECT_EQ(Math_Median(odd, 3), 5.0);
    double one[] = {7};
    EXPECT_EQ(Math_Median(one, 1), 7.0);
    // With a count of 0 the null pointer must not be read; the answer is 0.
    EXPECT_EQ(Math_Median(nullptr, 0), 0.0);
    // NaNs make no consistent order, but sorting must stay in bounds and
    // answer one of the values.
    double mixed[] = {kMathNaN, 3, kMathNaN, 1, 2, kMathNaN, 0, kMathNaN, 5};
    // Comparisons with NaN are false both ways, which breaks the ordering a sort relies on, so no
    // exact median can be demanded. The numbers in the array run from 0 to 5, hence the bounds
    // below.
    const double m = Math_Median(mixed, 9);
    EXPECT_TRUE(std::isnan(m) || (m >= 0 && m <= 5)) << m;
}

struct FloatRow {
    const char* name;
    // Computed while the table is built, because the routines take different numbers of arguments
    // and do not fit one function pointer type.
    float got;
    float want;
};

// Snapping drops a tiny excess beyond a whole number and does not round up: 3.00005 becomes 3, but
// 2.99995 stays as it is. The parallel vectors (3, 4) and (6, 8) have the dot product 50 and the
// lengths 5 and 10, which gives 1.
TEST(Math, SinglePrecisionGeometry)
{
    const FloatRow rows[] = {
        {"direction down", Math_PointDirection(0, 0, 0, 10), 270.0f},
        {"direction up", Math_PointDirection(0, 0, 0, -10), 90.0f},
        {"direction same point", Math_PointDirection(5, 5, 5, 5), 0.0f},
        {"direction left", Math_PointDirection(0, 0, -1, 0), 180.0f},
        {"direction right", Math_PointDirection(0, 0, 1, 0), -0.0f},
        {"direction down-right", Math_PointDirection(0, 0, 1, 1), 315.0f},
        {"direction up-right", Math_PointDirection(0, 0, 1, -1), 45.0f},
        {"lengthdir_x 90", Math_LengthDirX(10, 90), -0.0f}, // -4.37e-07 snapped
        {"lengthdir_y 90", Math_LengthDirY(10, 90), -10.0f},
        {"lengthdir_y 180", Math_LengthDirY(10, 180), 0.0f},
        {"lengthdir_x 0", Math_LengthDirX(10, 0), 10.0f},
        {"snap past whole", Math_Snap(3.00005f), 3.0f},
        {"snap past whole negative", Math_Snap(-3.00005f), -3.0f},
        {"snap short of whole", Math_Snap(2.99995f), 2.99995f},
        {"angle_difference 10 350", Math_AngleDifference(10, 350), 20.0f},
        {"angle_difference 350 10", Math_AngleDifference(350, 10), -20.0f},
        {"angle_difference 180 0", Math_AngleDifference(180, 0), -180.0f},
        {"angle_difference 720 0", Math_AngleDifference(725, 0), 5.0f},
        {"distance 3-4-5", Math_PointDistance(1, 1, 4, 5), 5.0f},
        {"distance 3d", Math_PointDistance3D(0, 0, 0, 2, 3, 6), 7.0f},
        {"dot normalised", Math_DotProductNormalised(2, 0, 0, 5), 0.0f},
        {"dot normalised parallel", Math_DotProductNormalised(3, 4, 6, 8), 1.0f},
        {"dot 3d normalised", Math_DotProduct3DNormalised(0, 0, 2, 0, 0, -7), -1.0f},
    };
    // Same takes doubles. Widening a float keeps its value and sign, so the comparison is still
    // exact.
    for (const FloatRow& row : rows)
        EXPECT_TRUE(Same(row.got, row.want)) << row.name;
    EXPECT_TRUE(std::isnan(Math_Snap(std::nanf(""))));
    EXPECT_TRUE(std::isnan(Math_DotProductNormalised(0, 0, 1, 1))); // zero vector: no check
}

} // namespace
