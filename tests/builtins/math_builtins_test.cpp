/*
 * Calls the numeric and random builtins by their script names and checks the value, the kind or
 * the error text that comes back. Plain cases sit in tables of name, arguments and expected
 * result; a loop passes the rows to Call and compares the Outcome. Where a draw is compared with
 * known words, the generator is seeded first. The epsilon, the seed lock and the error flags are
 * shared by the whole process, so the tests that change them restore or clear them before they
 * end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "builtins/random.h"
#include "call_by_name.h"

namespace {

using namespace callbyname;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

TEST(MathBuiltins, NumberResults)
{
    // Several rows fix a convention rather than plain arithmetic. Halves round to the even
    // neighbour, so 2.5 gives 2 and 3.5 gives 4. The median of an even count is the upper middle
    // value: 1, 3, 2, 4 sorts to 1, 2, 3, 4 and gives 3. Directions treat y as growing downwards,
    // so a target 10 below the start lies at 270 degrees. angle_difference(180, 0) gives -180,
    // which puts the half turn on the negative side.
    const NumberRow rows[] = {
        {"round", {Num(2.5)}, 2},
        {"round", {Num(3.5)}, 4},
        {"round", {Num(-0.5)}, 0.0}, // +0, never -0
        {"round", {Num(1e20)}, 0},
        {"round", {Num(kInf)}, kInf},
        {"sign", {Num(kNaN)}, -1},
        {"sign", {Num(-0.0)}, 0},
        {"abs", {Num(-0.0)}, 0.0},
        {"abs", {Num(-3)}, 3},
        {"floor", {Num(-1.5)}, -2},
        {"ceil", {Num(-0.5)}, -0.0},
        {"frac", {Num(-2.5)}, -0.5},
        {"sqr", {Num(-3)}, 9},
        {"exp", {Num(0)}, 1},
        {"ln", {Num(0)}, -kInf},
        {"ln", {Num(-1)}, kNaN},
        {"log2", {Num(1024)}, 10},
        {"log10", {Num(1000)}, 3},
        {"logn", {Num(2), Num(8)}, 3}, // base first
        {"power", {Num(2), Num(10)}, 1024},
        {"sqrt", {Num(16)}, 4},
        {"sqrt", {Num(-0.000001)}, 0}, // within the epsilon below zero
        {"sin", {Num(0)}, 0},
        {"cos", {Num(0)}, 1},
        {"tan", {Num(0)}, 0},
        {"arcsin", {Num(0.1)}, std::asin(double(0.1f))}, // read in single precision
        {"arccos", {Num(1.000005)}, 0},                   // within the default epsilon
        {"arccos", {Num(0.1)}, std::acos(0.1)},
        {"arctan", {Num(1)}, std::atan(1.0)},
        {"arctan2", {Num(1), Num(0)}, kPi / 2}, // y first
        {"dsin", {Num(90)}, 1},
        {"dcos", {Num(180)}, -1},
        {"dtan", {Num(45)}, std::tan(45 * kPi / 180)},
        {"darcsin", {Num(1)}, 90},
        {"darccos", {Num(-1.000005)}, 180},
        {"darctan", {Num(1)}, 45},
        {"darctan2", {Num(-1), Num(0)}, -90},
        {"degtorad", {Num(180)}, kPi},
        {"radtodeg", {Num(kPi)}, 180},
        {"clamp", {Num(5), Num(10), Num(0)}, 0}, // low above high gives high
        {"clamp", {Num(kNaN), Num(0), Num(1)}, kNaN},
        {"clamp", {Num(-3), Num(0), Num(1)}, 0},
        {"lerp", {Num(0), Num(10), Num(0.25)}, 2.5},
        {"lerp", {Num(0), Num(10), Num(2)}, 20},
        {"mean", {}, 0},
        {"mean", {Num(1), Num(2), Num(6)}, 3},
        {"median", {}, 0},
        {"median", {Num(1), Num(3), Num(2), Num(4)}, 3},
        {"median", {Num(5), Num(-1), Num(2)}, 2},
        {"min", {}, 0},
        {"max", {}, 0},
        {"min", {Num(3), Num(kNaN), Num(1)}, 1}, // a NaN never wins
        {"max", {Num(kNaN), Num(5)}, kNaN},      // a NaN first value is never replaced
        {"choose", {}, 0},
        {"point_distance", {Num(0), Num(0), Num(3), Num(4)}, 5},
        {"point_distance_3d", {Num(0), Num(0), Num(0), Num(2), Num(3), Num(6)}, 7},
        {"point_direction", {Num(0), Num(0), Num(0), Num(10)}, 270},
        {"point_direction", {Num(0), Num(0), Num(0), Num(-10)}, 90},
        {"point_direction", {Num(5), Num(5), Num(5), Num(5)}, 0},
        {"point_direction", {Num(0), Num(0), Num(-1), Num(0)}, 180},
        {"point_direction", {Num(0), Num(0), Num(1), Num(0)}, -0.0},
        {"lengthdir_x", {Num(10), Num(90)}, -0.0}, // -4.37e-07 snapped to the whole number
        {"lengthdir_y", {Num(10), Num(90)}, -10},
        {"lengthdir_y", {Num(10), Num(180)}, 0},
        {"dot_product", {Num(1), Num(2), Num(3), Num(4)}, 11},
        {"dot_product_3d", {Num(1), Num(2), Num(3), Num(4), Num(5), Num(6)}, 32},
        {"dot_product_normalised", {Num(3), Num(4), Num(6), Num(8)}, 1},
        {"dot_product_normalized", {Num(1), Num(0), Num(0), Num(1)}, 0},
        {"dot_product_3d_normalised", {Num(0), Num(0), Num(2), Num(0), Num(0), Num(-7)}, -1},
        {"dot_product_3d_normalized", {Num(0), Num(3), Num(0), Num(0), Num(5), Num(0)}, 1},
        {"angle_difference", {Num(10), Num(350)}, 20},
        {"angle_difference", {Num(350), Num(10)}, -20},
        {"angle_difference", {Num(180), Num(0)}, -180},
        {"math_get_epsilon", {}, 1e-05},
        {"random_range", {Num(3), Num(3)}, 3},
        {"irandom", {Num(0)}, 0},
    };
    for (const NumberRow& row : rows) {
        // The argument count helps to find the failing row, because a name can occur with
        // different counts: mean has one row without arguments and one with three.
        EXPECT_TRUE(SameNumber(Call(row.name, row.args), row.want))
            << row.name << " with " << row.args.size() << " arguments";
    }
}

struct ErrorRow {
    const char* name;
    std::vector<Value> args;
    // The full text is compared, so a change of wording, of the argument number or of the code in
    // brackets fails the row.
    const char* error;
};

// Argument numbers in the texts count from 1. In the rows with two bad arguments the number
// reveals the reading order: lengthdir_x names argument 2, so it reads the second one first, and
// point_distance names 3 although 2 is bad as well. darccos and darcsin report under the names
// arccos and arcsin.
TEST(MathBuiltins, ErrorTexts)
{
    const ErrorRow rows[] = {
        {"sqrt", {Num(-1)}, "Cannot apply sqrt to negative number."},
        {"sqrt", {Num(kNaN)}, "Cannot apply sqrt to NaN"},
        {"arccos", {Num(1.0001)}, "Error in function arccos()."},
        {"darccos", {Num(-2)}, "Error in function arccos()."},
        {"arcsin", {Num(kNaN)}, "Error in function arcsin()."},
        {"darcsin", {Num(1.5)}, "Error in function arcsin()."},
        {"abs", {Str("abc")}, "abs argument 1 incorrect type (string) expecting a Number (VVGR)"},
        // A missing argument reads as undefined instead of past the caller's array.
        {"abs", {}, "abs argument 1 incorrect type (undefined) expecting a Number (VVGR)"},
        {"clamp", {Num(1), Num(2)}, "clamp argument 3 incorrect type (undefined) expecting a Number (VVGR)"},
        {"arcsin", {Str("x")}, "arcsin argument 1 incorrect type (string) expecting a Number (VVGF)"},
        {"max", {Num(1), Str("x")}, "max argument 2 incorrect type (string) expecting a Number (VVGR)"},
        {"median", {Num(1), Num(2), Str("x")}, "median argument 3 incorrect type (string) expecting a Number (VVGR)"},
        // The geometry builtins read in a fixed order; the first bad one read is named.
        {"point_distance", {Num(0), Str("a"), Str("b"), Num(0)},
         "point_distance argument 3 incorrect type (string) expecting a Number (VVGF)"},
        {"point_distance_3d", {Num(0), Str("a"), Num(0), Num(0), Str("b"), Num(0)},
         "point_distance_3d argument 5 incorrect type (string) expecting a Number (VVGF)"},
        {"point_direction", {Str("a"), Num(0), Num(0), Str("b")},
         "point_direction argument 4 incorrect type (string) expecting a Number (VVGF)"},
        {"lengthdir_x", {Str("a"), Str("b")}, "lengthdir_x argument 2 incorrect type (string) expecting a Number (VVGF)"},
        {"logn", {Str("a"), Str("b")}, "logn argument 2 incorrect type (string) expecting a Number (VVGR)"},
        {"random_range", {Str("a"), Str("b")}, "random_range argument 2 incorrect type (string) expecting a Number (VVGR)"},
        {"irandom", {Str("x")}, "irandom argument 1 incorrect type (string) expecting a Number"},
        {"random_set_seed", {Str("x")}, "random_set_seed argument 1 incorrect type (string) expecting a Number (VVGU32)"},
    };
    for (const ErrorRow& row : rows) {
        const Outcome out = Call(row.name, row.args);
        // These are expectations and not assertions, so a failing row does not keep the later rows
        // from running.
        EXPECT_TRUE(out.raised) << row.name;
        EXPECT_EQ(out.error, row.error) << row.name;
    }
}

TEST(MathBuiltins, MinMaxChooseKeepTheArgumentItself)
{
    // The winner is handed back in its own kind. A result rebuilt as a double would arrive as
    // RV_NUMBER and fail here.
    Outcome out = Call("max", {I64(5), Num(2)});
    EXPECT_EQ(out.kind, RV_INT64);
    EXPECT_EQ(out.i64, 5);
    out = Call("min", {Num(2), I64(2)}); // a tie keeps the earlier value
    EXPECT_EQ(out.kind, RV_NUMBER);
    // -7 appears twice, first as a 64-bit integer and then as a double. The second merely equals
    // the current minimum and does not replace it, so the integer kind survives.
    out = Call("min", {Num(4), I64(-7), Num(-7)});
    EXPECT_EQ(out.kind, RV_INT64);
    EXPECT_EQ(out.i64, -7);

    out = Call("choose", {Str("only")});
    EXPECT_EQ(out.kind, RV_STRING);
    EXPECT_EQ(out.text, "only");
    // One generator step picks the argument: word mod count.
    Random_SetSeed(42);
    out = Call("choose", {Str("a"), Str("b"), Str("c")});
    // The first word after seed 42 is 0x1E96A764, or 513189732, which is divisible by 3. The index
    // is therefore 0 and the expected text is "a".
    EXPECT_EQ(out.text, std::string(1, char('a' + 0x1E96A764u % 3)));
}

// math_set_epsilon changes the tolerance that arccos works with. 1.0001 lies 0.0001 outside the
// domain: too far for the default 0.00001, but within 0.001, where it counts as 1 and gives 0.
TEST(MathBuiltins, EpsilonSettings)
{
    const double saved = Math_Epsilon;
    EXPECT_TRUE(Call("arccos", {Num(1.0001)}).raised);
    EXPECT_EQ(Call("math_set_epsilon", {Num(0.001)}).kind, RV_UNDEFINED);
    EXPECT_TRUE(SameNumber(Call("arccos", {Num(1.0001)}), 0));
    struct Row {
        double set;
        double want;
    } rows[] = {{0, 1e-11}, {1, 1e-11}, {-1, 1e-11}, {0.25, 0.25}, {kNaN, 0.25}};
    // The rows depend on their order, since the setting carries over from one to the next. 0
    // brings the value down to 1e-11, while NaN changes nothing and so still reads the 0.25 of the
    // row before it.
    for (const Row& row : rows) {
        Call("math_set_epsilon", {Num(row.set)});
        EXPECT_TRUE(SameNumber(Call("math_get_epsilon", {}), row.want)) << row.set;
    }
    // Failed expectations do not leave the test, so this line is still reached after one and later
    // tests find the old epsilon.
    Math_Epsilon = saved;
}

TEST(RandomBuiltins, SeedAndSequence)
{
    EXPECT_TRUE(SameNumber(Call("random_set_seed", {Num(42)}), 0));
    EXPECT_TRUE(SameNumber(Call("random_get_seed", {}), 42));
    const Outcome first = Call("random", {Num(1)});
    // random(1) divides one 32-bit word by 2 to the power 32, so the result stays below 1. For
    // this word it is about 0.1195.
    EXPECT_TRUE(SameNumber(first, 0x1E96A764u / 4294967296.0));
    // Seeding again with the same number restarts the sequence, so the first draw must come back
    // unchanged.
    Call("random_set_seed", {Num(42)});
    EXPECT_TRUE(SameNumber(Call("random", {Num(1)}), first.num));

    // irandom takes two steps, low word first.
    Call("random_set_seed", {Num(42)});
    // The second word supplies the high half with its top bit masked off, which keeps the 63-bit
    // value non-negative as a signed integer. The bound 9 is itself a possible result, so the draw
    // is taken modulo 10; here that leaves 2.
    const uint64_t v = (uint64_t(0x5E1BFA36u & 0x7FFFFFFF) << 32) | 0x1E96A764u;
    EXPECT_TRUE(SameNumber(Call("irandom", {Num(9)}), double(v % 10)));
    RandomState s;
    Random_GetState(s);
    // The state is checked as well as the result, so how far the draw moved the generator is
    // pinned too.
    EXPECT_EQ(s.index, 14u);

    // -1 reads as the largest unsigned seed.
    Call("random_set_seed", {Num(-1)});
    EXPECT_TRUE(SameNumber(Call("random_get_seed", {}), 4294967295.0));

    const Outcome r = Call("randomize", {});
    // The seed that randomize picks is not known beforehand, so its return value is compared with
    // what random_get_seed reports.
    EXPECT_TRUE(SameNumber(Call("random_get_seed", {}), r.num));
    const Outcome r2 = Call("randomise", {});
    EXPECT_TRUE(SameNumber(Call("random_get_seed", {}), r2.num));
}

TEST(RandomBuiltins, WholeNumbersIncludeBothEnds)
{
    struct Row {
        const char* name;
        std::vector<Value> args;
        // Comparing whole sets checks two things at once: no draw falls outside the range and no
        // value inside it is missing. A set of doubles treats -0 and 0 as the same element, so the
        // sign of a zero draw does not matter here.
        std::set<double> want;
    } rows[] = {
        {"irandom", {Num(-3)}, {-3, -2, -1, 0}},
        {"irandom", {Num(3)}, {0, 1, 2, 3}},
        {"irandom_range", {Num(5), Num(2)}, {2, 3, 4, 5}},
        {"irandom_range", {Num(-1), Num(1)}, {-1, 0, 1}},
    };
    Random_SetSeed(1234);
    for (const Row& row : rows) {
        std::set<double> seen;
        // No row has more than four possible values, so 400 draws make a missing one extremely
        // unlikely, and the fixed seed makes the outcome repeatable.
        for (int i = 0; i < 400; ++i)
            seen.insert(Call(row.name, row.args).num);
        EXPECT_EQ(seen, row.want) << row.name;
    }
    for (int i = 0; i < 400; ++i) {
        const double r = Call("random", {Num(-2)}).num;
        // Unlike the whole-number draws, the fractional ones leave one end out: random(-2) may
        // reach 0 but not -2. With its bounds swapped, random_range still includes the smaller
        // number, 1, and leaves out 5.
        EXPECT_TRUE(r <= 0 && r > -2) << r;
        const double rr = Call("random_range", {Num(5), Num(1)}).num;
        EXPECT_TRUE(rr >= 1 && rr < 5) << rr;
    }
}

// These bounds break the simple formulas. kMax + 1 and -kMin do not fit in a signed 64-bit
// integer, and the count of values from kMin to kMax is 2 to the power 64, which wraps to 0 in 64
// bits and would then be a zero divisor.
TEST(RandomBuiltins, FullInt64RangeNeitherOverflowsNorDividesByZero)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    Random_SetSeed(99);
    for (int i = 0; i < 50; ++i) {
        EXPECT_GE(Call("irandom", {I64(kMax)}).num, 0.0);
        EXPECT_LE(Call("irandom", {I64(kMin)}).num, 0.0);
        const Outcome whole = Call("irandom_range", {I64(kMin), I64(kMax)});
        EXPECT_FALSE(whole.raised);
        EXPECT_TRUE(std::isfinite(whole.num));
        const double top = Call("irandom_range", {I64(kMax), I64(kMax - 1)}).num;
        // As doubles, kMax and kMax - 1 both round to 2 to the power 63, so the comparison is made
        // on that rounded value.
        EXPECT_GE(top, double(kMax - 1));
    }
    // At the ends the draw is the plain 63-bit value, as for any smaller bound.
    Random_SetSeed(42);
    const uint64_t v = (uint64_t(0x5E1BFA36u & 0x7FFFFFFF) << 32) | 0x1E96A764u;
    EXPECT_TRUE(SameNumber(Call("irandom", {I64(kMax)}), double(v)));
    Random_SetSeed(42);
    EXPECT_TRUE(SameNumber(Call("irandom", {I64(kMin)}), -double(v)));
    Random_SetSeed(42);
    // v is at most kMax, so adding it to kMin cannot overflow. The sum is formed in integers and
    // converted afterwards, so it is rounded once.
    EXPECT_TRUE(SameNumber(Call("irandom_range", {I64(kMin), I64(kMax)}), double(kMin + int64_t(v))));
}

TEST(RandomBuiltins, LockedSeedIsReported)
{
    Random_SeedReadOnly = true;
    // Random_SetSeed does not look at the lock, as the checks for 5 below show. It is the two
    // builtins that enforce it.
    Random_SetSeed(5);
    for (const char* name : {"random_set_seed", "randomize"}) {
        const Outcome out = Call(name, {Num(9)});
        EXPECT_EQ(out.error, "The random number seed is set to be read-only") << name;
        // Reading the seed back shows that the refused call also left the generator's seed alone,
        // which the error text by itself would not prove.
        EXPECT_EQ(Random_GetSeed(), 5u) << name;
    }
    // With errors suppressed the report only marks a pending error and the
    // seeding still happens.
    g_bSuppressErrors = true;
    // Cleared first, so that a true value afterwards must come from the call below.
    g_bErrorPending = false;
    const Outcome out = Call("random_set_seed", {Num(9)});
    EXPECT_FALSE(out.raised);
    EXPECT_TRUE(g_bErrorPending);
    EXPECT_EQ(Random_GetSeed(), 9u);
    // The flags and the lock outlive this test. Left on, they would change how later tests see
    // errors and seeding.
    g_bSuppressErrors = false;
    g_bErrorPending = false;
    Random_SeedReadOnly = false;
}

} // namespace
