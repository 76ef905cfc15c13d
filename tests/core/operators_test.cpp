/*
 * Runs the value operators over tables of operands and checks the kind and payload of each result,
 * or the exact error text. RunRows takes a row, applies its operator to a copy of the left operand
 * under ErrorOf, and compares the text from Show, or the error, with the expected string. Val owns
 * the operands, so references are counted and released as in ordinary use. Constant forms, binary
 * forms and comparisons have loops or checks of their own. Some tests change global state (error
 * suppression, the memory source, Math_Epsilon) and put it back at their end, because later tests
 * read the same globals.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "core/array.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/operators.h"
#include "core/value.h"
#include "support.h"

namespace {

// An owning value for table rows.
struct Val {
    RValue v{};
    Val() { RValue_InitUndefined(&v); }
    // Rows are copied out of an initializer list into the vector, and each copy runs its own
    // destructor, so every copy needs a reference of its own.
    Val(const Val& o) { RValue_CopyConstruct(&v, &o.v); }
    // The target already holds a value here, so this uses the assigning form; the constructing
    // form is for a fresh target.
    Val& operator=(const Val& o)
    {
        RValue_Assign(&v, &o.v);
        return *this;
    }
    // For a left operand this releases whatever the operator stored in it, not the value it
    // started with.
    ~Val() { RValue_FreeIfRef(&v); }
    static Val Num(double d)
    {
        Val x;
        RValue_InitReal(&x.v, d);
        return x;
    }
    static Val I32(int32_t i)
    {
        Val x;
        RValue_InitInt32(&x.v, i);
        return x;
    }
    static Val I64(int64_t i)
    {
        Val x;
        RValue_InitInt64(&x.v, i);
        return x;
    }
    static Val Bool(bool b)
    {
        Val x;
        RValue_InitBool(&x.v, b);
        return x;
    }
    static Val Str(const char* s)
    {
        Val x;
        RValue_InitString(&x.v, s);
        return x;
    }
    // Writes kind and payload directly, for values that no init function here makes: a null
    // pointer, a string or array without a record, a raw reference. The destructor still runs on
    // it, so a string or array made this way must keep payload 0.
    static Val Kind(uint32_t k, int64_t payload = 0)
    {
        Val x;
        // The fresh Val is undefined and owns nothing, so overwriting its kind leaks nothing.
        x.v.kind = k;
        x.v.v64 = payload;
        return x;
    }
};

Val N(double d) { return Val::Num(d); }
Val I32(int32_t i) { return Val::I32(i); }
Val I64(int64_t i) { return Val::I64(i); }
Val S(const char* s) { return Val::Str(s); }
// The value of a row operand (temporaries live to the end of the full expression).
const RValue* P(const Val& x) { return &x.v; }

// Text form for comparing results: kind name and payload.
std::string Show(const RValue& v)
{
    // Large enough for the numeric forms; strings have no length limit and return on their own
    // path.
    char buf[128];
    switch (RValue_Kind(&v)) {
    case RV_NUMBER:
        // 17 significant digits tell any two doubles apart, yet a whole value still prints
        // plainly, as "number 8".
        std::snprintf(buf, sizeof buf, "number %.17g", v.val);
        break;
    case RV_INT32:
        std::snprintf(buf, sizeof buf, "int32 %d", v.v32);
        break;
    case RV_INT64:
        std::snprintf(buf, sizeof buf, "int64 %lld", static_cast<long long>(v.v64));
        break;
    case RV_STRING:
        return std::string("string ") + RValue_GetText(&v);
    default:
        return RValue_KindName(&v);
    }
    return buf;
}

using coretest::ErrorOf;

using CompoundOp = RValue* (*)(RValue*, const RValue*);

// One operator call. The row owns both operands, so they outlive the call and can still be printed
// if the check fails.
struct OpRow {
    const char* name;
    CompoundOp op;
    Val left;
    Val right;
    const char* result; // Show() of the result, or the exact error text
};

void RunRows(const std::vector<OpRow>& rows)
{
    for (const OpRow& r : rows) {
        // The operator writes its result into the left operand. Working on a copy keeps the row's
        // own value for the failure message.
        Val left = r.left;
        std::string got;
        std::string err = ErrorOf([&] { r.op(&left.v, &r.right.v); });
        got = err == "<none>" ? Show(left.v) : err;
        EXPECT_EQ(got, r.result) << r.name << " " << Show(r.left.v) << " , " << Show(r.right.v);
    }
}

} // namespace

// The left kind decides the conversion: 5 += "3" gives 8, but "3" += 5 is an error. Int32 widens
// to int64 or real with the right operand, but never because of overflow: INT_MAX + 1 wraps to
// -2147483648. A bool on the right of an int32 keeps int32, while a bool on the left gives a
// number.
TEST(Operators, AddTable)
{
    RunRows({
        {"+=", RValue_AddAssign, N(5), S("3"), "number 8"},
        {"+=", RValue_AddAssign, S("3"), N(5), "unable to add a number to string"},
        {"+=", RValue_AddAssign, S("a"), S("b"), "string ab"},
        {"+=", RValue_AddAssign, I32(2), N(0.5), "number 2.5"},
        {"+=", RValue_AddAssign, I32(2), I64(3), "int64 5"},
        {"+=", RValue_AddAssign, I32(INT_MAX), I32(1), "int32 -2147483648"},
        {"+=", RValue_AddAssign, I32(1), Val::Bool(true), "int32 2"},
        {"+=", RValue_AddAssign, I64(2), N(0.5), "number 2.5"},
        {"+=", RValue_AddAssign, I64(2), I32(-3), "int64 -1"},
        {"+=", RValue_AddAssign, Val::Bool(true), N(1), "number 2"},
        {"+=", RValue_AddAssign, N(1), Val(), "REAL argument incorrect type undefined"},
        {"+=", RValue_AddAssign, Val(), N(1), "invalid type for += lhs=undefined (type=5), rhs=1 (type=0)"},
    });
}

// Unlike +=, -= converts a numeric string on the left: "10" - 4 is 6. A count times a string
// repeats it, only with the count on the left, and a count of 0 or below gives an empty string.
// Int32 products wrap: 65536 * 65536 is 2^32, whose low 32 bits are 0.
TEST(Operators, SubMulTable)
{
    RunRows({
        {"-=", RValue_SubAssign, S("10"), N(4), "number 6"},
        {"-=", RValue_SubAssign, I32(INT_MIN), I32(1), "int32 2147483647"},
        {"-=", RValue_SubAssign, I32(1), I64(3), "int64 -2"},
        {"-=", RValue_SubAssign, I64(1), N(0.5), "number 0.5"},
        {"-=", RValue_SubAssign, Val::Kind(RV_PTR), N(1), "invalid type for -= lhs=null (type=3), rhs=1 (type=0)"},
        {"*=", RValue_MulAssign, N(3), S("ab"), "string ababab"},
        {"*=", RValue_MulAssign, I32(2), S("ab"), "string abab"},
        {"*=", RValue_MulAssign, N(0), S("ab"), "string "},
        {"*=", RValue_MulAssign, N(-1), S("ab"), "string "},
        {"*=", RValue_MulAssign, S("ab"), N(3), "invalid type for *= lhs=ab (type=1), rhs=3 (type=0)"},
        {"*=", RValue_MulAssign, I32(65536), I32(65536), "int32 0"},
        {"*=", RValue_MulAssign, I32(3), I64(4), "int64 12"},
        {"*=", RValue_MulAssign, I32(3), N(0.5), "number 1.5"},
        {"*=", RValue_MulAssign, I64(3), I32(-4), "int64 -12"},
        {"*=", RValue_MulAssign, I64(3), N(0.5), "number 1.5"},
    });
}

// Integer division truncates toward zero (-7 / 2 is -3) and a remainder takes the sign of the left
// operand (-7 % 3 is -1). Dividing by zero is an error for integers but gives inf for reals; a
// remainder by zero is an error for both. The smallest integer divided by -1 has no representable
// quotient and is undefined in plain C++, so the rows pin the wrapped quotient and a remainder of
// 0.
TEST(Operators, DivModTable)
{
    RunRows({
        {"/=", RValue_DivAssign, I32(7), I32(2), "int32 3"},
        {"/=", RValue_DivAssign, I32(-7), I32(2), "int32 -3"},
        {"/=", RValue_DivAssign, I32(7), N(2), "number 3.5"},
        {"/=", RValue_DivAssign, I32(7), I32(0), "divide by zero"},
        {"/=", RValue_DivAssign, I64(7), I64(0), "divide by zero"},
        {"/=", RValue_DivAssign, I32(INT_MIN), I32(-1), "int32 -2147483648"},
        {"/=", RValue_DivAssign, I64(INT64_MIN), I64(-1), "int64 -9223372036854775808"},
        {"/=", RValue_DivAssign, I64(9), I32(2), "int64 4"},
        {"/=", RValue_DivAssign, I64(9), Val::Kind(RV_PTR), "invalid type for /= lhs=9 (type=10), rhs=null (type=3)"},
        {"/=", RValue_DivAssign, N(1), Val::Kind(RV_PTR), "invalid type for /= lhs=1 (type=0), rhs=null (type=3)"},
        {"/=", RValue_DivAssign, N(1), N(0), "number inf"},
        {"/=", RValue_DivAssign, S("9"), N(2), "number 4.5"},
        {"%=", RValue_ModAssign, I32(-7), I32(3), "int32 -1"},
        {"%=", RValue_ModAssign, N(7.5), N(2), "number 1.5"},
        {"%=", RValue_ModAssign, N(-7.5), N(2), "number -1.5"},
        {"%=", RValue_ModAssign, N(5), N(0), "unable to mod by 0"},
        {"%=", RValue_ModAssign, N(5), N(NAN), "unable to mod by 0"},
        {"%=", RValue_ModAssign, I32(5), I32(0), "unable to mod by 0"},
        {"%=", RValue_ModAssign, I64(5), I32(0), "unable to mod by 0"},
        {"%=", RValue_ModAssign, I32(INT_MIN), I32(-1), "int32 0"},
        {"%=", RValue_ModAssign, I64(INT64_MIN), I64(-1), "int64 0"},
        {"%=", RValue_ModAssign, I32(7), I64(4), "int64 3"},
        {"%=", RValue_ModAssign, I64(-7), I32(4), "int64 -3"},
        {"%=", RValue_ModAssign, I32(7), N(2.5), "number 2"},
        {"%=", RValue_ModAssign, S("7"), N(4), "number 3"},
        {"%=", RValue_ModAssign, I32(1), Val::Kind(RV_PTR), "invalid type for %= lhs=1 (type=7), rhs=null (type=3)"},
    });
}

TEST(Operators, FailedOperationLeavesTheLeftOperand)
{
    Val s = S("3");
    // Same record and a count still at 1 afterwards: the failed add neither replaced the string
    // nor kept an extra reference.
    RefString* holder = s.v.str;
    EXPECT_EQ(ErrorOf([&] { RValue_AddAssign(&s.v, P(N(5))); }), "unable to add a number to string");
    EXPECT_EQ(s.v.str, holder);
    EXPECT_EQ(holder->m_refCount, 1);
    // With errors suppressed, a real remainder by zero keeps the NaN it computed.
    g_bSuppressErrors = true;
    Val n = N(5);
    RValue_ModAssign(&n.v, P(N(0)));
    EXPECT_TRUE(std::isnan(n.v.val));
    Val i = I32(5);
    // Integer division has no NaN to store, so the suppressed error leaves the 5 in place.
    RValue_DivAssign(&i.v, P(I32(0)));
    EXPECT_EQ(Show(i.v), "int32 5");
    // Both flags are global. The checks above are all EXPECT, which do not leave the test, so this
    // reset is reached even when one fails.
    g_bSuppressErrors = false;
    g_bErrorPending = false;
}

// A repetition's size is weighed before anything is made: past the string
// limit (the length would not fit), or past what the system can give, it is
// a script error and the left operand stays as it was.
TEST(Operators, StringRepetitionIsBoundedBeforeItIsMade)
{
    RunRows({
        {"*=", RValue_MulAssign, I32(INT32_MAX), S("a"), "string repetition :: resulting string is too long"},
        {"*=", RValue_MulAssign, N(1 << 30), S("abcd"), "string repetition :: resulting string is too long"},
        {"*=", RValue_MulAssign, I32(1 << 20), S(""), "string "},
    });
    // From here the system seems to have 16 MiB free. 8388608 copies of 4 bytes need 33554432
    // bytes (32 MiB) and are refused, although that is below the string limit; 1048576 copies need
    // 4 MiB and pass.
    MemoryManager::SetAvailableSource([]() -> uint64_t { return 16u << 20; });
    Val n = N(8 << 20);
    EXPECT_EQ(ErrorOf([&] { RValue_MulAssign(&n.v, P(S("abcd"))); }),
              "string repetition :: not enough memory for a string of 33554432 bytes");
    EXPECT_EQ(Show(n.v), "number 8388608");
    Val fits = N(1 << 20);
    EXPECT_EQ(ErrorOf([&] { RValue_MulAssign(&fits.v, P(S("abcd"))); }), "<none>");
    EXPECT_EQ(fits.v.str->Length(), 4u << 20);
    // Five bytes: the last copy of "abcd" and the terminating zero after it.
    EXPECT_EQ(std::memcmp(fits.v.str->m_text + (4u << 20) - 4, "abcd", 5), 0);
    // The source is global, so the 16 MiB figure must not remain for later tests.
    MemoryManager::SetAvailableSource(nullptr);
}

TEST(Operators, ConstantForms)
{
    struct Row {
        Val left;
        int which; // 0 +int, 1 +real, 2 ^int, 3 ++, 4 --
        const char* result;
    } rows[] = {
        {S("a"), 0, "unable to add a number to string"},
        {I32(INT_MAX), 0, "int32 -2147483647"},
        {I64(1), 0, "int64 3"},
        {Val::Bool(true), 0, "number 3"},
        {Val(), 0, "invalid type for += lhs=undefined (type=5), rhs=2 (type=0)"},
        {I32(1), 1, "number 3.5"},
        {I64(1), 1, "number 3.5"},
        {S("a"), 1, "unable to add a number to string"},
        {I32(0xF0), 2, "int32 15"},
        {I64(0xF0), 2, "int64 15"},
        {N(240.7), 2, "number 15"},
        {Val(), 2, "invalid type for ^= lhs=undefined (type=5), rhs=255 (type=10)"},
        {S("4"), 3, "number 5"},
        {I32(INT_MAX), 3, "int32 -2147483648"},
        {I64(INT64_MIN), 4, "int64 9223372036854775807"},
        {Val::Bool(false), 4, "number -1"},
        {Val(), 3, "invalid type for ++ lhs=undefined (type=5), rhs=undefined (type=5)"},
        {Val(), 4, "invalid type for -- lhs=undefined (type=5), rhs=undefined (type=5)"},
    };
    for (Row& r : rows) {
        // These forms also change their operand in place, so the row's value stays for the
        // message.
        Val left = r.left;
        std::string err = ErrorOf([&] {
            switch (r.which) {
            case 0: RValue_AddAssignInt(&left.v, 2); break;
            case 1: RValue_AddAssignReal(&left.v, 2.5); break;
            case 2: RValue_XorAssignInt(&left.v, 0xFF); break;
            case 3: RValue_Increment(&left.v); break;
            default: RValue_Decrement(&left.v); break;
            }
        });
        EXPECT_EQ(err == "<none>" ? Show(left.v) : err, r.result) << Show(r.left.v) << " op " << r.which;
    }
}

TEST(Operators, BinaryFormsBuildFreshResults)
{
    Val l = S("ab"), r = S("cd");
    RValue out{};
    RValue_Add(&out, &l.v, &r.v);
    EXPECT_EQ(Show(out), "string abcd");
    EXPECT_EQ(Show(l.v), "string ab");
    // The result owns a new string, which must be released before the variable is used again.
    RValue_FreeIfRef(&out);
    // A failing binary form releases its copy of the left (checked by the sanitizer build).
    EXPECT_EQ(ErrorOf([&] { RValue_Add(&out, &l.v, P(N(1))); }), "unable to add a number to string");
    // Back at 1: the copy of the left made for the failed add holds no reference any more.
    EXPECT_EQ(l.v.str->m_refCount, 1);
    // The constant is the left operand: 10 - 4. The result is a number although the right side is
    // int32.
    RValue_IntMinus(&out, 10, P(I32(4)));
    EXPECT_EQ(Show(out), "number 6");
    RValue_RealDiv(&out, 1.0, P(N(4)));
    EXPECT_EQ(Show(out), "number 0.25");
    // The binary constant form yields a number here, while the compound += 2 on an int32 keeps
    // int32.
    RValue_SubInt(&out, P(I32(4)), 1);
    EXPECT_EQ(Show(out), "number 3");
    RValue_AddReal(&out, P(N(1)), 0.5);
    EXPECT_EQ(Show(out), "number 1.5");
    RValue_DivReal(&out, P(I32(3)), 2.0);
    EXPECT_EQ(Show(out), "number 1.5");
}

// ---- comparison ------------------------------------------------------------------------------------

// Array values hold live records: the array layer follows every copy and release.
Val RealArray()
{
    Val x;
    // Each call makes a separate record, so two empty arrays from here compare unequal.
    RValue_NewArray(&x.v);
    return x;
}

// Runs every pair in equality mode and, unless the row says it reports, in ordering mode. Results
// are 0 for equal, -1 or 1 for an order, and -2 for an undefined value against a number. NaN gives
// 1 from either side and against itself, so swapping operands does not always swap the sign.
TEST(Operators, CompareTable)
{
    Val arrA = RealArray(), arrB = RealArray(), arrNone = Val::Kind(RV_ARRAY, 0);
    // Pointers order backwards: 0x10 against 0x20 gives 1, and the swapped pair -1.
    Val ptrLo = Val::Kind(RV_PTR, 0x10), ptrHi = Val::Kind(RV_PTR, 0x20);
    // Both share the low half 3 and differ only in the high half, so the -1 between them shows
    // that the high half counts too.
    Val ref3 = Val::Kind(RV_REF, (int64_t(0x1000001) << 32) | 3), ref3b = Val::Kind(RV_REF, (int64_t(0x1000002) << 32) | 3);
    // A string without a record equals "", but against "abc" it gives 1 in both directions.
    Val nulHolder = Val::Kind(RV_STRING, 0);
    // Operands are held by reference, so the named values must outlive the table.
    struct Row {
        const Val& l;
        const Val& r;
        int eq;  // equality mode result
        int ord; // ordering mode result (kReports: the ordering form reports)
    };
    // Outside the range -2 to 1 of the results in the table, so it cannot be mistaken for one.
    constexpr int kReports = 9;
    Val n1 = N(1), n2 = N(2), nNan = N(NAN), nInf = N(INFINITY), nNegInf = N(-INFINITY), und;
    Val i1 = I32(1), i2 = I32(2), l1 = I64(1), l2 = I64(2), bt = Val::Bool(true), bf = Val::Bool(false);
    Val s10 = S("10"), sAbc = S("abc"), sAbd = S("abd"), sEmpty = S(""), sTrue = S("true"), s1 = S("1");
    Val iMax = I32(INT_MAX), iMin = I32(INT_MIN), n10 = N(10), n11 = N(11), l10 = I64(10);
    const Row rows[] = {
        {n1, n1, 0, 0},         {n1, n2, -1, -1},       {n2, n1, 1, 1},       {nNan, nNan, 1, 1},
        {nNan, n1, 1, 1},       {n1, nNan, 1, 1},       {nInf, nInf, 0, 0},   {nNegInf, nInf, -1, -1},
        {und, und, 0, 0},       {und, n1, -2, -2},      {n1, und, -2, -2},    {arrA, arrA, 0, 0},
        {arrA, arrB, 1, 1},     {arrA, und, 1, 1},      {arrNone, und, 0, 0}, {bt, n1, 0, 0},
        {n1, l2, -1, -1},       {l2, n1, 1, 1},         {n1, i1, 0, 0},       {i2, n1, 1, 1},
        {i1, l2, -1, -1},       {l2, i1, 1, 1},         {iMax, iMin, 1, 1},   {bt, i1, 0, 0},
        {bf, l1, -1, -1},       {ref3, ref3, 0, 0},     {ref3, ref3b, -1, -1}, {ref3, i2, 1, 1},
        {sAbc, sAbd, -1, -1},   {sAbd, sAbc, 1, 1},     {sAbc, sAbc, 0, 0},   {nulHolder, sEmpty, 0, 0},
        {nulHolder, sAbc, 1, 1}, {sAbc, nulHolder, 1, 1}, {s10, n10, 0, 0},    {n11, s10, 1, 1},
        {s10, i2, 1, 1},        {s10, l10, 0, 0},   {sTrue, bt, 0, 0},    {s1, bf, 1, 1},
        {ptrLo, ptrHi, 1, 1},   {ptrHi, ptrLo, -1, -1}, {ptrLo, ptrLo, 0, 0}, {n1, sEmpty, 1, kReports},
        {n1, ptrLo, -1, -1},    {ptrLo, n1, 1, 1},      {sAbc, und, 1, 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(RValue_Compare(&r.l.v, &r.r.v, 0.00001, false), r.eq) << Show(r.l.v) << " vs " << Show(r.r.v);
        if (r.ord == kReports) continue;
        // A comparison that reports yields no result to check, so the error text is checked after
        // it as well.
        std::string err = ErrorOf([&] {
            EXPECT_EQ(RValue_Compare(&r.l.v, &r.r.v, 0.00001, true), r.ord) << Show(r.l.v) << " vs " << Show(r.r.v);
        });
        EXPECT_EQ(err, "<none>") << Show(r.l.v) << " vs " << Show(r.r.v);
    }
}

TEST(Operators, ComparisonOperatorsAndEpsilon)
{
    // In doubles 0.1 + 0.2 misses 0.3 by about 5.6e-17: equal within the default epsilon, unequal
    // once the epsilon is 0.
    Val a = N(0.1), b = N(0.2), c = N(0.3), sum;
    RValue_Add(&sum.v, &a.v, &b.v);
    EXPECT_TRUE(RValue_Equal(&sum.v, &c.v));
    EXPECT_TRUE(RValue_EqualInt(P(N(1.000001)), 1));
    EXPECT_FALSE(RValue_EqualInt(P(N(1.0001)), 1));
    // The epsilon is global; it is saved here and put back after the one check that needs 0.
    double saved = Math_Epsilon;
    Math_Epsilon = 0;
    EXPECT_FALSE(RValue_Equal(&sum.v, &c.v));
    Math_Epsilon = saved;

    Val nan = N(NAN), five = N(5), und;
    EXPECT_FALSE(RValue_Equal(&nan.v, &nan.v));
    // NaN compares as 1 from either side, so "greater" holds in both directions.
    EXPECT_TRUE(RValue_Greater(&nan.v, &five.v));
    EXPECT_TRUE(RValue_Greater(&five.v, &nan.v));
    EXPECT_TRUE(RValue_Equal(&und.v, &und.v));
    EXPECT_FALSE(RValue_EqualInt(&und.v, 0));
    EXPECT_FALSE(RValue_IntNotEqual(0, P(N(0))));
    EXPECT_TRUE(RValue_NotEqualInt(&und.v, 0)); // -2 counts as unequal
    // Undefined against 0 compares as -2. A plain test for a negative result would wrongly make it
    // less, so -2 has to be told apart from -1.
    EXPECT_FALSE(RValue_LessInt(&und.v, 0));
    EXPECT_FALSE(RValue_LessEqualInt(&und.v, 0));
    // Subtracting these in 32 bits would wrap to -1 and turn the order round.
    EXPECT_TRUE(RValue_GreaterInt(P(I32(INT_MAX)), INT_MIN));
    EXPECT_TRUE(RValue_LessInt64(P(I64(-1)), 0));
    EXPECT_TRUE(RValue_EqualInt64(P(I64(INT64_MAX)), INT64_MAX));
    EXPECT_TRUE(RValue_GreaterEqualInt(P(N(3)), 3));
    EXPECT_TRUE(RValue_LessEqual(P(S("abc")), P(S("abd"))));
    EXPECT_TRUE(RValue_Less(P(S("abc")), P(S("abd"))));
    EXPECT_TRUE(RValue_GreaterEqual(P(S("b")), P(S("a"))));
    EXPECT_TRUE(RValue_NotEqualReal(P(N(1)), 2.0));
    EXPECT_TRUE(RValue_GreaterReal(P(N(3)), 2.5));
}

// Unset operands are an error in both modes. An array against a number, or a string that is no
// number, is merely unequal under ==, but an error when ordered.
TEST(Operators, ComparisonErrors)
{
    Val unset = Val::Kind(RV_UNSET), arr = RealArray(), s = S("10a"), one = N(1), ten = N(10);
    EXPECT_EQ(ErrorOf([&] { RValue_Equal(&unset.v, &one.v); }), "Cannot compare unset variables");
    EXPECT_EQ(ErrorOf([&] { RValue_Less(&one.v, &unset.v); }), "Cannot compare unset variables");
    EXPECT_FALSE(RValue_Equal(&arr.v, &one.v));
    EXPECT_EQ(ErrorOf([&] { RValue_Less(&arr.v, &one.v); }), "Illegal array use");
    // Starts true, so the false below can only come from the comparison having run to its end.
    bool eq = true;
    EXPECT_EQ(ErrorOf([&] { eq = RValue_Equal(&s.v, &ten.v); }), "<none>");
    EXPECT_FALSE(eq);
    EXPECT_EQ(ErrorOf([&] { RValue_Less(&s.v, &ten.v); }), "unable to convert string \"10a\" to float");
}
