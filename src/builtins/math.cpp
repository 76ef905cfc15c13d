/*
 * Supplies the numeric and vector builtins in two layers. The Math_ functions compute on plain
 * numbers; the wrappers after them fetch arguments from RValues, call a Math_ or standard function
 * and store the outcome in result. Templates such as Unary, Binary and Arc stamp out the wrappers
 * that differ only in the function called, and Function_Math_Init registers everything under its
 * script name. Distances, directions and normalised dot products run in float, most other
 * arithmetic in double. Math_Epsilon is shared state: math_set_epsilon changes it, and sqrt and
 * the arc functions judge their input by it.
 */
#include "builtins/math.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "builtins/argpad.h"
#include "builtins/array_builtins.h"
#include "builtins/random.h"
#include "builtins/string.h"
#include "builtins/type.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/value.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kPiF = 3.1415927f;
constexpr float kSnap = 1e-4f;
// Pins the exact float bits at compile time, so an edited literal cannot quietly shift directions
// and snapped lengths.
static_assert(std::bit_cast<uint32_t>(kPiF) == 0x40490FDBu);
static_assert(std::bit_cast<uint32_t>(kSnap) == 0x38D1B717u);

// The median's order: by the sign of a - b, a NaN difference counting as
// greater. It is not a strict weak order with NaNs, so sort with a merge that
// only ever compares in-range pairs.
inline bool After(double a, double b)
{
    // The test is negated so that a NaN difference, which fails the comparison, lands on true.
    // Equal values give false, which keeps the merge stable.
    const double d = a - b;
    return !(d <= 0.0);
}

// Bottom-up merge sort: runs of width 1, 2, 4 and so on are merged in pairs from v into tmp, which
// must hold n values. The loops are bounded by indices alone, so an inconsistent order caused by
// NaNs can misplace values but cannot step outside the array.
void MergeSort(double* v, double* tmp, int n)
{
    for (int width = 1; width < n; width *= 2) {
        for (int lo = 0; lo < n; lo += 2 * width) {
            // Both ends are cut at n for a short last run: with n = 5, width = 2 and lo = 4, mid
            // and hi are both 5, and the single leftover value is just copied.
            const int mid = lo + width < n ? lo + width : n;
            const int hi = lo + 2 * width < n ? lo + 2 * width : n;
            int i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                tmp[k++] = After(v[i], v[j]) ? v[j++] : v[i++];
            while (i < mid)
                tmp[k++] = v[i++];
            while (j < hi)
                tmp[k++] = v[j++];
        }
        // Needed after every pass, because the next width reads its runs from v.
        std::memcpy(v, tmp, sizeof(double) * n);
    }
}

} // namespace


void Math_SetEpsilon(double e)
{
    // Written as a negated range test so that NaN is refused too. A refused value leaves the old
    // epsilon in place.
    if (!(e >= 0.0 && e < 1.0))
        return;
    // Zero is swapped for 1e-11, so this setter never stores an epsilon of zero.
    Math_Epsilon = e == 0.0 ? 1e-11 : e;
}

// In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
double Math_Round(double x)
{
    // Infinities and NaN must leave here, since converting them to int64_t below is undefined.
    if (!std::isfinite(x))
        return x;
    const double r = std::nearbyint(x); // current rounding mode: ties to even
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // The two tests differ because int64_t holds -2^63 but not 2^63. Anything beyond gives 0
    // instead of an undefined conversion.
    if (r >= kLimit || r < -kLimit)
        return 0.0;
    // Through the integer, so -0 comes back as +0.
    return static_cast<double>(static_cast<int64_t>(r));
}

double Math_Sign(double x)
{
    if (x > 0.0)
        return 1.0;
    // Both zeros give +0. A NaN fails both comparisons and gives -1.
    return x == 0.0 ? 0.0 : -1.0;
}

double Math_Frac(double x)
{
    double whole;
    // The fraction keeps the sign of x: -1.25 gives -0.25, not the 0.75 that subtracting the floor
    // would give.
    return std::modf(x, &whole);
}

double Math_Clamp(double v, double lo, double hi)
{
    // The lower bound is applied first, so hi wins when the bounds are crossed: v = 5, lo = 10, hi
    // = 3 gives m = 10 and then 3. A NaN v fails both comparisons and passes through.
    const double m = lo > v ? lo : v;
    return hi < m ? hi : m;
}

double Math_Lerp(double a, double b, double t)
{
    // t is not limited to 0..1: a = 10, b = 20, t = 1.5 gives 25.
    return t * (b - a) + a;
}

double Math_Log2(double x)
{
    return std::log(x) / std::log(2.0);
}

double Math_Logn(double n, double x)
{
    // Change of base through natural logarithms; a base of 1 makes the divisor 0.
    return std::log(x) / std::log(n);
}

double Math_DegToRad(double x)
{
    return x * kPi / 180.0;
}

double Math_RadToDeg(double x)
{
    return x * 180.0 / kPi;
}

// Widens [-1, 1] by the epsilon, so a value pushed slightly past the ends by rounding is accepted.
// NaN fails both comparisons.
bool Math_InArcDomain(double x)
{
    return x >= -1.0 - Math_Epsilon && x <= 1.0 + Math_Epsilon;
}

double Math_ClampUnit(double x)
{
    // NaN would come out as -1 here, so Math_InArcDomain has to be asked first, as ArcFunction
    // does.
    const double lo = x > -1.0 ? x : -1.0;
    return lo < 1.0 ? lo : 1.0;
}

// Sorts v in place, so the caller's order is lost. An even count takes the upper of the two middle
// values without averaging: 4, 1, 3, 2 is sorted to 1, 2, 3, 4 and gives v[2] = 3.
double Math_Median(double* v, int count)
{
    if (count <= 0)
        return 0.0;
    if (count > 1) {
        double* tmp = static_cast<double*>(MEM_ALLOC_RAW(sizeof(double) * count));
        MergeSort(v, tmp, count);
        MEM_FREE(tmp);
    }
    return v[count / 2];
}

// Removes a tiny fraction left by float trigonometry. The fraction is measured towards zero, so
// 63.00005 becomes 63, while 62.99995 has a fraction of about 0.99995 and is returned unchanged.
float Math_Snap(float v)
{
    float whole;
    const float f = std::modf(v, &whole);
    return std::fabs(f) < kSnap ? whole : v;
}

float Math_PointDistance(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

float Math_PointDistance3D(float x1, float y1, float z1, float x2, float y2, float z2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float dz = z2 - z1;
    return std::sqrt((dx * dx + dy * dy) + dz * dz);
}

float Math_PointDirection(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    // Vertical lines skip atan2 and give exactly 90 (up, y falling) or 270 (down); two equal
    // points give 0.
    if (dx == 0.0f) {
        if (dy > 0.0f)
            return 270.0f;
        return dy < 0.0f ? 90.0f : 0.0f;
    }
    const float a = std::atan2(dy, dx) * 180.0f / kPiF;
    // Flips the sign because y grows downwards, and brings the angle into 0..360: dx = 1, dy = -1
    // has a = -45 and returns 45; dx = 1, dy = 1 has a = 45 and returns 315.
    return a <= 0.0f ? -a : 360.0f - a;
}

float Math_LengthDirX(float len, float dir)
{
    // With len = 100 and dir = 90 the float cosine is tiny but not zero; the snap makes the
    // product zero.
    return Math_Snap(len * std::cos(dir * kPiF / 180.0f));
}

float Math_LengthDirY(float len, float dir)
{
    // Negated to match Math_PointDirection: direction 90 points up, towards smaller y.
    return Math_Snap(-(len * std::sin(dir * kPiF / 180.0f)));
}

float Math_DotProductNormalised(float x1, float y1, float x2, float y2)
{
    const float dot = x1 * x2 + y1 * y2;
    // For (3, 4) and (4, 3) this is 24 / (5 * 5) = 0.96. A zero-length vector leads to 0 / 0,
    // which is NaN.
    return dot / (std::sqrt(x2 * x2 + y2 * y2) * std::sqrt(x1 * x1 + y1 * y1));
}

float Math_DotProduct3DNormalised(float x1, float y1, float z1, float x2, float y2, float z2)
{
    const float dot = (x1 * x2 + y1 * y2) + z1 * z2;
    return dot / (std::sqrt((x2 * x2 + y2 * y2) + z2 * z2) * std::sqrt((x1 * x1 + y1 * y1) + z1 * z1));
}

// The signed shortest turn from b to a, in [-180, 180). The inner fmod keeps its input's sign, so
// 540 is added to make the value positive before the outer one. For a = 10, b = 350: -340 + 540 =
// 200, and 200 - 180 = 20. Opposite angles give -180.
float Math_AngleDifference(float a, float b)
{
    return std::fmod(std::fmod(a - b, 360.0f) + 540.0f, 360.0f) - 180.0f;
}

// ---- builtins ---------------------------------------------------------------

namespace {

using Fn1 = double (*)(double);

// F is a template argument, so each instantiation is a plain function with the builtin signature
// that Code_Function_Add takes.
template <Fn1 F>
void Unary(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignReal(&result, F(Arg_GetReal(a.get(), 0)));
}

double Abs(double x) { return std::fabs(x); }
double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }
double Sqr(double x) { return x * x; }
double Exp(double x) { return std::exp(x); }
double Ln(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Atan(double x) { return std::atan(x); }
// The degree forms convert the angle before the call; DAtan converts the result instead, since
// there the angle comes out.
double DSin(double x) { return std::sin(Math_DegToRad(x)); }
double DCos(double x) { return std::cos(Math_DegToRad(x)); }
double DTan(double x) { return std::tan(Math_DegToRad(x)); }
double DAtan(double x) { return Math_RadToDeg(std::atan(x)); }

void F_Sqrt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const double x = Arg_GetReal(a.get(), 0);
    // Tested first because NaN fails both later comparisons and would otherwise come out as
    // sqrt(0).
    if (std::isnan(x)) {
        Runtime_ReportError("Cannot apply sqrt to NaN");
        return;
    }
    if (x < -Math_Epsilon) {
        Runtime_ReportError("Cannot apply sqrt to negative number.");
        return;
    }
    // Values within the epsilon below zero count as zero.
    RValue_AssignReal(&result, std::sqrt(x > 0.0 ? x : 0.0));
}

// The inverse sine/cosine family: accepted within Math_Epsilon of [-1, 1],
// clamped, then scaled (1 for radians, 180 / pi for degrees).
void ArcFunction(RValue& result, double x, bool sine, bool degrees)
{
    // NaN is turned away here as well. Unlike F_Sqrt, this error path also stores a result, 0.
    if (!Math_InArcDomain(x)) {
        Runtime_ReportError(sine ? "Error in function arcsin()." : "Error in function arccos().");
        RValue_AssignReal(&result, 0.0);
        return;
    }
    // With an epsilon of 1e-5, x = 1.000001 passes the test above and becomes 1, so asin gives pi
    // / 2 instead of NaN.
    const double c = Math_ClampUnit(x);
    const double r = sine ? std::asin(c) : std::acos(c);
    RValue_AssignReal(&result, degrees ? Math_RadToDeg(r) : r);
}

void F_Arcsin(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // The value is rounded to float and widened again, so the late digits can differ from a double
    // reading.
    ArcFunction(result, static_cast<double>(Arg_GetFloat(a.get(), 0)), true, false);
}

// arccos, darcsin and darccos (arcsin reads its argument as a float).
template <bool kSine, bool kDegrees>
void Arc(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    ArcFunction(result, Arg_GetReal(a.get(), 0), kSine, kDegrees);
}

using Fn2 = double (*)(double, double);
using Fn3 = double (*)(double, double, double);

// F of the arguments, read in order.
template <Fn2 F>
void Binary(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    // Separate statements fix the reading order, which C++ would leave open if both reads were
    // written as arguments of F.
    const double x = Arg_GetReal(a.get(), 0);
    const double y = Arg_GetReal(a.get(), 1);
    RValue_AssignReal(&result, F(x, y));
}

template <Fn3 F>
void Ternary(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    const double x = Arg_GetReal(a.get(), 0);
    const double y = Arg_GetReal(a.get(), 1);
    const double z = Arg_GetReal(a.get(), 2);
    RValue_AssignReal(&result, F(x, y, z));
}

double Atan2(double y, double x) { return std::atan2(y, x); }
double DAtan2(double y, double x) { return Math_RadToDeg(std::atan2(y, x)); }
double Power(double x, double y) { return std::pow(x, y); }

void F_Logn(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const double x = Arg_GetReal(a.get(), 1); // the value is read before the base
    const double n = Arg_GetReal(a.get(), 0);
    RValue_AssignReal(&result, Math_Logn(n, x));
}

// min and max: the result is a copy of the winning argument itself (its kind
// kept); ties keep the earlier one and a NaN never wins.
template <bool Max>
void Extreme(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Works on args directly, so the empty call must leave before args[0] is read.
    if (argc <= 0) {
        RValue_AssignReal(&result, 0.0);
        return;
    }
    // best holds the number used for comparing, while result takes the whole RValue. A NaN in
    // first place stays, since no later comparison with it succeeds.
    double best = Arg_GetReal(args, 0);
    RValue_Assign(&result, &args[0]);
    for (int i = 1; i < argc; ++i) {
        const double v = Arg_GetReal(args, i);
        if (Max ? v > best : v < best) {
            best = v;
            RValue_Assign(&result, &args[i]);
        }
    }
}

void F_Mean(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    double sum = 0.0;
    for (int i = 0; i < argc; ++i)
        sum += Arg_GetReal(args, i);
    // The test also avoids dividing by zero when there are no arguments.
    RValue_AssignReal(&result, argc > 0 ? sum / argc : 0.0);
}

// The values of a variadic call, in a block that a reader's error (thrown)
// cannot leak.
class DoubleBlock {
public:
    // Up to 16 values fit in the object itself and need no allocation. The storage starts
    // uninitialised, so it must be filled before it is read.
    explicit DoubleBlock(int count)
        : m_data(count > kInline ? static_cast<double*>(MEM_ALLOC_RAW(sizeof(double) * count)) : m_inline)
    {
    }
    ~DoubleBlock()
    {
        // The pointer itself records ownership: only a block from MEM_ALLOC_RAW is freed.
        if (m_data != m_inline)
            MEM_FREE(m_data);
    }
    // A copied m_data would point into the other object's array, or free the same block twice.
    DoubleBlock(const DoubleBlock&) = delete;
    DoubleBlock& operator=(const DoubleBlock&) = delete;
    double* data() { return m_data; }

private:
    static constexpr int kInline = 16;
    double m_inline[kInline];
    double* m_data;
};

void F_Median(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc <= 0) {
        RValue_AssignReal(&result, 0.0);
        return;
    }
    // Math_Median reorders its input, so it works on these copies and the script's arguments stay
    // as they were.
    DoubleBlock values(argc);
    for (int i = 0; i < argc; ++i)
        values.data()[i] = Arg_GetReal(args, i);
    RValue_AssignReal(&result, Math_Median(values.data(), argc));
}

void F_Choose(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Also keeps the random draw below from being asked for a number out of zero.
    if (argc <= 0) {
        RValue_AssignReal(&result, 0.0);
        return;
    }
    const uint32_t drawn = Random_NextIntMod(argc);
    int index = static_cast<int>(std::floor(static_cast<float>(drawn)));
    // A float holds all whole numbers exactly only up to 2^24, so a large draw can round up:
    // 16777219 becomes 16777220. The cap keeps index inside args.
    if (index > argc - 1)
        index = argc - 1;
    RValue_Assign(&result, &args[index]);
}

void F_PointDistance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    // The second point's coordinate is read before the first's on each axis. As a reader can
    // throw, this order decides which bad argument is reported.
    const float x2 = Arg_GetFloat(a.get(), 2);
    const float x1 = Arg_GetFloat(a.get(), 0);
    const float y2 = Arg_GetFloat(a.get(), 3);
    const float y1 = Arg_GetFloat(a.get(), 1);
    RValue_AssignReal(&result, Math_PointDistance(x1, y1, x2, y2));
}

void F_PointDistance3D(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<6> a(argc, args);
    const float x2 = Arg_GetFloat(a.get(), 3);
    const float x1 = Arg_GetFloat(a.get(), 0);
    const float y2 = Arg_GetFloat(a.get(), 4);
    const float y1 = Arg_GetFloat(a.get(), 1);
    const float z2 = Arg_GetFloat(a.get(), 5);
    const float z1 = Arg_GetFloat(a.get(), 2);
    RValue_AssignReal(&result, Math_PointDistance3D(x1, y1, z1, x2, y2, z2));
}

void F_PointDirection(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    // Read from last to first, so here a bad y2 is reported ahead of the others.
    const float y2 = Arg_GetFloat(a.get(), 3);
    const float x2 = Arg_GetFloat(a.get(), 2);
    const float y1 = Arg_GetFloat(a.get(), 1);
    const float x1 = Arg_GetFloat(a.get(), 0);
    RValue_AssignReal(&result, Math_PointDirection(x1, y1, x2, y2));
}

// lengthdir_x and lengthdir_y: the direction is read before the length.
template <float (*F)(float, float)>
void LengthDir(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const float dir = Arg_GetFloat(a.get(), 1);
    const float len = Arg_GetFloat(a.get(), 0);
    RValue_AssignReal(&result, F(len, dir));
}

void F_DotProduct(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    const double x1 = Arg_GetReal(a.get(), 0);
    const double y1 = Arg_GetReal(a.get(), 1);
    const double x2 = Arg_GetReal(a.get(), 2);
    const double y2 = Arg_GetReal(a.get(), 3);
    // Computed in double, unlike the normalised forms, which read floats.
    RValue_AssignReal(&result, x1 * x2 + y1 * y2);
}

void F_DotProduct3D(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<6> a(argc, args);
    double v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = Arg_GetReal(a.get(), i);
    // Slots 0..2 are the first vector and 3..5 the second; the brackets fix the order of the
    // additions and so the rounding.
    RValue_AssignReal(&result, (v[0] * v[3] + v[1] * v[4]) + v[2] * v[5]);
}

void F_DotProductNormalised(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    float v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = Arg_GetFloat(a.get(), i);
    RValue_AssignReal(&result, Math_DotProductNormalised(v[0], v[1], v[2], v[3]));
}

void F_DotProduct3DNormalised(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<6> a(argc, args);
    float v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = Arg_GetFloat(a.get(), i);
    RValue_AssignReal(&result, Math_DotProduct3DNormalised(v[0], v[1], v[2], v[3], v[4], v[5]));
}

void F_MathSetEpsilon(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // A value outside [0, 1) is ignored without an error.
    Math_SetEpsilon(Arg_GetReal(a.get(), 0));
}

void F_MathGetEpsilon(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignReal(&result, Math_Epsilon);
}

void F_AngleDifference(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const float x = Arg_GetFloat(a.get(), 0);
    const float y = Arg_GetFloat(a.get(), 1);
    RValue_AssignReal(&result, Math_AngleDifference(x, y));
}

} // namespace

void Function_Math_Init()
{
    // The family registers in order; the type, array and string groups live
    // with their routines.
    Function_Type_RegisterReflection();
    // Runs between the reflection group and the random functions to keep the family's order.
    Function_Array_Init();
    Code_Function_Add("random", F_Random, 1);
    Code_Function_Add("random_range", F_RandomRange, 2);
    Code_Function_Add("irandom", F_IRandom, 1);
    Code_Function_Add("irandom_range", F_IRandomRange, 2);
    Code_Function_Add("random_set_seed", F_RandomSetSeed, 1);
    Code_Function_Add("random_get_seed", F_RandomGetSeed, 0);
    // Both spellings share one function, as do the normalised and normalized names further down.
    Code_Function_Add("randomize", F_Randomize, 0);
    Code_Function_Add("randomise", F_Randomize, 0);

    Code_Function_Add("abs", Unary<Abs>, 1);
    Code_Function_Add("round", Unary<Math_Round>, 1);
    Code_Function_Add("floor", Unary<Floor>, 1);
    Code_Function_Add("ceil", Unary<Ceil>, 1);
    Code_Function_Add("sign", Unary<Math_Sign>, 1);
    Code_Function_Add("frac", Unary<Math_Frac>, 1);
    Code_Function_Add("sqrt", F_Sqrt, 1);
    Code_Function_Add("sqr", Unary<Sqr>, 1);
    Code_Function_Add("exp", Unary<Exp>, 1);
    Code_Function_Add("ln", Unary<Ln>, 1);
    Code_Function_Add("log2", Unary<Math_Log2>, 1);
    Code_Function_Add("log10", Unary<Log10>, 1);
    Code_Function_Add("sin", Unary<Sin>, 1);
    Code_Function_Add("cos", Unary<Cos>, 1);
    Code_Function_Add("tan", Unary<Tan>, 1);
    Code_Function_Add("arcsin", F_Arcsin, 1);
    Code_Function_Add("arccos", Arc<false, false>, 1);
    Code_Function_Add("arctan", Unary<Atan>, 1);
    Code_Function_Add("arctan2", Binary<Atan2>, 2);
    Code_Function_Add("dsin", Unary<DSin>, 1);
    Code_Function_Add("dcos", Unary<DCos>, 1);
    Code_Function_Add("dtan", Unary<DTan>, 1);
    Code_Function_Add("darcsin", Arc<true, true>, 1);
    Code_Function_Add("darccos", Arc<false, true>, 1);
    Code_Function_Add("darctan", Unary<DAtan>, 1);
    Code_Function_Add("darctan2", Binary<DAtan2>, 2);
    Code_Function_Add("degtorad", Unary<Math_DegToRad>, 1);
    Code_Function_Add("radtodeg", Unary<Math_RadToDeg>, 1);
    Code_Function_Add("power", Binary<Power>, 2);
    Code_Function_Add("logn", F_Logn, 2);
    // The count of -1 goes with functions that work from argc themselves instead of a fixed
    // ArgPad.
    Code_Function_Add("min", Extreme<false>, -1);
    Code_Function_Add("max", Extreme<true>, -1);
    Code_Function_Add("mean", F_Mean, -1);
    Code_Function_Add("median", F_Median, -1);
    Code_Function_Add("choose", F_Choose, -1);
    Code_Function_Add("clamp", Ternary<Math_Clamp>, 3);
    Code_Function_Add("lerp", Ternary<Math_Lerp>, 3);

    // Conversions: "string" and "string_format" sit among the type conversions.
    Function_Type_RegisterRealBool();
    Code_Function_Add("string", F_String, -1);
    Function_Type_RegisterInt64PtrHandle();
    Code_Function_Add("string_format", F_StringFormat, 3);
    Function_Type_RegisterChars();
    Function_String_Init();

    Code_Function_Add("point_distance", F_PointDistance, 4);
    Code_Function_Add("point_direction", F_PointDirection, 4);
    Code_Function_Add("lengthdir_x", LengthDir<Math_LengthDirX>, 2);
    Code_Function_Add("lengthdir_y", LengthDir<Math_LengthDirY>, 2);
    Code_Function_Add("point_distance_3d", F_PointDistance3D, 6);
    Code_Function_Add("dot_product", F_DotProduct, 4);
    Code_Function_Add("dot_product_normalised", F_DotProductNormalised, 4);
    Code_Function_Add("dot_product_normalized", F_DotProductNormalised, 4);
    Code_Function_Add("dot_product_3d", F_DotProduct3D, 6);
    Code_Function_Add("dot_product_3d_normalised", F_DotProduct3DNormalised, 6);
    Code_Function_Add("dot_product_3d_normalized", F_DotProduct3DNormalised, 6);
    Code_Function_Add("math_set_epsilon", F_MathSetEpsilon, 1);
    Code_Function_Add("math_get_epsilon", F_MathGetEpsilon, 0);
    Code_Function_Add("angle_difference", F_AngleDifference, 1);
    Function_Type_RegisterWeakRefs();
}
