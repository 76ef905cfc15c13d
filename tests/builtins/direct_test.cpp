// The direct forms against their table builtins: one table of cases, each run
// through both, with the generator state compared for the random forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "builtins/array_builtins.h"
#include "builtins/direct.h"
#include "builtins/random.h"
#include "call_by_name.h"
#include "core/array.h"
#include "core/gc.h"
#include "platform/main_thread.h"

namespace {

using namespace callbyname;

// Items are stored one by one from index 0, so the array ends as long as the list: Arr({4, 5, 6})
// has length 3, the figure that the out of range messages in the cases quote.
Value Arr(std::vector<double> items)
{
    Value v;
    ArrayBuiltins_NewResult(*v.get());
    for (size_t i = 0; i < items.size(); ++i) {
        Value item = Num(items[i]);
        Array_SetElementInPlace(v.get(), item.get(), nullptr, static_cast<int32_t>(i));
    }
    return v;
}

// The kind says array but the record pointer is null, a state set by writing the fields directly.
// It passes a test of the kind alone, so it reaches checks that an ordinary number such as Num(7)
// does not.
Value NoRecordArray()
{
    Value v;
    v.get()->kind = RV_ARRAY;
    v.get()->arr = nullptr;
    return v;
}

// A pointer value to another value, as the array read path hands one out for
// compiled code to pass on.
Value PtrTo(Value& target)
{
    Value v;
    // The reference is made to the caller's own slot, which is why target comes in by reference;
    // the pointer value must not be used after target is gone.
    RValue_InitSlotRef(v.get(), target.get());
    return v;
}

// How compiled code converts a value before calling a direct form.
double D(std::vector<Value>& a, size_t i) { return RValue_AsReal(a[i].get()); }
// The direction and length forms take single precision, so the narrowing happens here, before the
// call. It is also why the expected result for length 3 at 33 degrees is rounded through float.
float F(std::vector<Value>& a, size_t i) { return static_cast<float>(RValue_AsReal(a[i].get())); }

// Calls the direct form of a builtin; a result that is no value is a number.
Outcome CallDirect(const std::string& name, std::vector<Value>& a)
{
    Outcome out;
    Value result;
    // The argument conversions sit inside the try together with the call, so an error from either
    // one is recorded as the outcome of the direct form.
    try {
        double n = 0;
        bool isValue = false;
        // max and min take a count and an array of pointers. The pointers lead into a, so a must
        // not grow or shrink while they are in use; with no arguments the count is 0.
        std::vector<RValue*> ptrs;
        for (Value& v : a)
            ptrs.push_back(v.get());
        if (name == "abs") n = Direct_abs(D(a, 0));
        else if (name == "sign") n = Direct_sign(D(a, 0));
        else if (name == "clamp") n = Direct_clamp(D(a, 0), D(a, 1), D(a, 2));
        else if (name == "degtorad") n = Direct_degtorad(D(a, 0));
        else if (name == "point_direction") n = Direct_point_direction(F(a, 0), F(a, 1), F(a, 2), F(a, 3));
        else if (name == "lengthdir_x") n = Direct_lengthdir_x(F(a, 0), F(a, 1));
        else if (name == "lengthdir_y") n = Direct_lengthdir_y(F(a, 0), F(a, 1));
        else if (name == "random_range") n = Direct_random_range(D(a, 0), D(a, 1));
        else if (name == "irandom_range")
            n = Direct_irandom_range(RValue_AsInt64(a[0].get()), RValue_AsInt64(a[1].get()));
        else if (name == "string_byte_at") n = Direct_string_byte_at(RValue_GetText(a[0].get()), RValue_AsInt32(a[1].get()));
        else {
            // These forms write to result themselves, or not at all in the case of array_set, so n
            // must not be stored over it afterwards. After a successful array_set the result is
            // still the undefined value it started as.
            isValue = true;
            if (name == "max") Direct_max(*result.get(), static_cast<int32_t>(ptrs.size()), ptrs.data());
            else if (name == "min") Direct_min(*result.get(), static_cast<int32_t>(ptrs.size()), ptrs.data());
            else if (name == "array_get")
                Direct_array_get(*result.get(), ptrs[0], RValue_AsInt32(ptrs[1]), a.size() > 2 && RValue_AsBool(ptrs[2]));
            else if (name == "array_set") Direct_array_set(ptrs[0], RValue_AsInt32(ptrs[1]), ptrs[2]);
            else ADD_FAILURE() << "no direct form for " << name;
        }
        if (!isValue) RValue_InitReal(result.get(), n);
    } catch (const VVHVLException& e) {
        // The result keeps whatever it held when the error came; Check looks only at the error
        // text of a raised outcome, so the kind read below does no harm.
        out.raised = true;
        out.error = e.Message();
    }
    out.kind = RValue_Kind(result.get());
    // Only the field that belongs to the kind is filled. An int64 goes to i64 and leaves num at
    // its default, which is why the max case expecting RV_INT64 has 0 as its number.
    if (out.kind == RV_NUMBER || out.kind == RV_BOOL) out.num = result.get()->val;
    else if (out.kind == RV_INT64) out.i64 = result.get()->v64;
    else if (out.kind == RV_STRING) out.text = RValue_GetText(result.get());
    return out;
}

constexpr double kAny = 12345.678; // the answer is drawn: the two forms only have to agree
constexpr double kDirectNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDirectInf = std::numeric_limits<double>::infinity();

// What one form does: an error (reader errors name the builtin, given here
// without its name), or a result of a kind with a number.
struct Expect {
    // Empty means that a result is expected; any other text means the call must raise, and then
    // kind and num are not looked at.
    std::string error;
    bool readerError = false;
    uint32_t kind = RV_NUMBER;
    double num = 0;
};
Expect N(double d) { return Expect{"", false, RV_NUMBER, d}; }
// For results that are not plain numbers, such as the bool that min returns for false among 4 and
// 2.
Expect K(uint32_t kind, double d = 0) { return Expect{"", false, kind, d}; }
Expect Undefined() { return Expect{"", false, RV_UNDEFINED, 0}; }
Expect Err(const char* text) { return Expect{text, false, RV_UNDEFINED, 0}; }
// The tail starts with a space because Check puts the name directly before it: "max" and "
// argument 2 incorrect type..." make one message.
Expect ReaderErr(const char* tail) { return Expect{tail, true, RV_UNDEFINED, 0}; }

struct Case {
    const char* name;
    std::function<std::vector<Value>()> args; // fresh values for each form
    Expect table;
    Expect direct; // where the direct form answers otherwise; else same as table
    // While this is false the direct field is ignored, so a row can leave it as {} even though
    // that would read as a plain 0.
    bool differs = false;
};

// Compares one outcome with its expectation. who is the name that reader errors begin with, while
// form and name serve only to label a failure.
void Check(const char* form, const char* who, const Outcome& got, const Expect& want, const char* name)
{
    SCOPED_TRACE(std::string(form) + " " + name);
    if (!want.error.empty()) {
        // A failed ASSERT leaves only this function, so the text is not compared when nothing was
        // raised, and the caller still goes on to the other form.
        ASSERT_TRUE(got.raised) << "no error";
        const std::string expected = want.readerError ? std::string(who) + want.error : want.error;
        EXPECT_EQ(got.error, expected);
        return;
    }
    ASSERT_FALSE(got.raised) << got.error;
    EXPECT_EQ(got.kind, want.kind);
    // An undefined result has no number to compare, and a drawn one has no known value.
    if (want.kind != RV_UNDEFINED && want.num != kAny) {
        // NaN is unequal to itself, so it needs its own test. The sign bit is compared because 0.0
        // == -0.0 holds: abs of -0.0 must give 0.0, while lengthdir_x(10, 90) must give -0.0.
        const bool same = std::isnan(want.num) ? std::isnan(got.num)
                                               : got.num == want.num && std::signbit(got.num) == std::signbit(want.num);
        EXPECT_TRUE(same) << "got " << got.num << " want " << want.num;
    }
}

class DirectFormsTest : public CollectedTest {
protected:
    void SetUp() override
    {
        // This override hides the base version, so the base set-up has to be called explicitly.
        CollectedTest::SetUp();
        RegisterOnce();
    }
};

TEST_F(DirectFormsTest, AgreeWithTheirTableBuiltins)
{
    const double pi = 3.141592653589793;
    // The rows sit on edges. clamp(5, 10, 0) gives 0, so with crossed limits the upper one has the
    // last word. Angles run with y pointing down: from (0, 0) to (0, 10) is 270. Byte positions
    // count from 1 and are pulled into the text: 10 in "abc" gives 99, the last byte, and -3 gives
    // 97, the first. In max, the int64 3 is kept over an equal later 3 and a NaN; in min, a
    // leading NaN stays.
    const Case cases[] = {
        {"abs", [] { return std::vector<Value>{Num(-2.5)}; }, N(2.5), {}},
        {"abs", [] { return std::vector<Value>{Num(-0.0)}; }, N(0.0), {}},
        {"abs", [] { return std::vector<Value>{Num(-kDirectInf)}; }, N(kDirectInf), {}},
        {"sign", [] { return std::vector<Value>{Num(kDirectNaN)}; }, N(-1), {}},
        {"sign", [] { return std::vector<Value>{Num(-0.0)}; }, N(0), {}},
        {"sign", [] { return std::vector<Value>{Num(7)}; }, N(1), {}},
        {"clamp", [] { return std::vector<Value>{Num(5), Num(10), Num(0)}; }, N(0), {}},
        {"clamp", [] { return std::vector<Value>{Num(kDirectNaN), Num(0), Num(1)}; }, N(kDirectNaN), {}},
        {"clamp", [] { return std::vector<Value>{Num(0.5), Num(0), Num(1)}; }, N(0.5), {}},
        {"degtorad", [] { return std::vector<Value>{Num(180)}; }, N(pi), {}},
        {"point_direction", [] { return std::vector<Value>{Num(0), Num(0), Num(0), Num(10)}; }, N(270), {}},
        {"point_direction", [] { return std::vector<Value>{Num(0), Num(0), Num(1), Num(-1)}; }, N(45), {}},
        {"lengthdir_x", [] { return std::vector<Value>{Num(10), Num(90)}; }, N(-0.0), {}},
        {"lengthdir_y", [] { return std::vector<Value>{Num(10), Num(90)}; }, N(-10), {}},
        {"lengthdir_x", [] { return std::vector<Value>{Num(3), Num(33)}; }, N(double(float(3 * std::cos(33 * pi / 180)))),
         {}},
        {"random_range", [] { return std::vector<Value>{Num(5), Num(-3)}; }, N(kAny), {}},
        {"random_range", [] { return std::vector<Value>{Num(2), Num(2)}; }, N(2), {}},
        {"random_range", [] { return std::vector<Value>{Num(kDirectNaN), Num(2)}; }, N(kDirectNaN), {}},
        {"irandom_range", [] { return std::vector<Value>{Num(3), Num(1)}; }, N(kAny), {}},
        {"irandom_range", [] { return std::vector<Value>{Num(-4), Num(-4)}; }, N(-4), {}},
        {"irandom_range", [] { return std::vector<Value>{I64(INT64_MIN), I64(INT64_MAX)}; }, N(kAny), {}},
        {"string_byte_at", [] { return std::vector<Value>{Str("abc"), Num(10)}; }, N(99), {}},
        {"string_byte_at", [] { return std::vector<Value>{Str("abc"), Num(-3)}; }, N(97), {}},
        {"string_byte_at", [] { return std::vector<Value>{Str("\xC3\xA9"), Num(2)}; }, N(0xA9), {}},
        {"string_byte_at", [] { return std::vector<Value>{Str(""), Num(1)}; }, N(0), {}},
        {"max", [] { return std::vector<Value>{}; }, N(0), {}},
        {"max", [] { return std::vector<Value>{Num(1), I64(3), Num(3), Num(kDirectNaN)}; }, K(RV_INT64), {}},
        {"min", [] { return std::vector<Value>{Num(kDirectNaN), Num(-1)}; }, N(kDirectNaN), {}},
        {"min", [] { return std::vector<Value>{Num(4), Bool(false), Num(2)}; }, K(RV_BOOL, 0), {}},
        {"max", [] { return std::vector<Value>{Num(1), Str("x")}; },
         ReaderErr(" argument 2 incorrect type (string) expecting a Number (VVGR)"), {}},
        {"min", [] { return std::vector<Value>{Value::Undef(), Num(1)}; },
         ReaderErr(" argument 1 incorrect type (undefined) expecting a Number (VVGR)"), {}},
        {"array_get", [] { return std::vector<Value>{Arr({4, 5, 6}), Num(1)}; }, N(5), {}},
        {"array_get", [] { return std::vector<Value>{Arr({4, 5, 6}), Num(-1)}; },
         Err("array_get :: Index [-1] out of range [3]"), {}},
        {"array_get", [] { return std::vector<Value>{Arr({4}), Num(1)}; }, Err("array_get :: Index [1] out of range [1]"),
         {}},
        {"array_get", [] { return std::vector<Value>{Num(7), Num(0)}; },
         Err("array_get :: argument 0 is not an array 0(00000000)"), Undefined(), true},
        {"array_get", [] { return std::vector<Value>{NoRecordArray(), Num(0)}; }, Err("array_get :: takes 2 arguments"),
         Undefined(), true},
        {"array_set", [] { return std::vector<Value>{Num(7), Num(0), Num(1)}; },
         Err("array_set :: argument 0 is not an array"), {}},
        {"array_set", [] { return std::vector<Value>{NoRecordArray(), Num(0), Num(1)}; },
         Err("array_set :: takes 3 arguments"), {}},
        {"array_set", [] { return std::vector<Value>{Arr({1}), Num(-2), Num(1)}; },
         Err("array_set :: variable Index [-2] out of range [1]"), {}},
        {"array_set", [] { return std::vector<Value>{Arr({1}), Num(3), Num(9)}; }, Undefined(), {}},
    };

    for (const Case& c : cases) {
        RandomState before, afterTable, afterDirect;
        // Seeding anew for each row makes its draws independent of how many the rows before it
        // used.
        Random_SetSeed(77);
        Random_GetState(before);
        std::vector<Value> tableArgs = c.args();
        const Outcome t = Call(c.name, tableArgs);
        Random_GetState(afterTable);
        // The generator is put back to where the table form began, so both forms draw the same
        // numbers; without this the kAny rows could not be expected to agree.
        Random_SetState(before);
        // array_set changes the array it is given, so the direct form must not get the one that
        // the table form has already written to.
        std::vector<Value> directArgs = c.args();
        const Outcome d = CallDirect(c.name, directArgs);
        Random_GetState(afterDirect);

        Check("table", c.name, t, c.table, c.name);
        // A reader error from the direct form starts with "Unknown Function" where the table form
        // gives the builtin's name.
        Check("direct", "Unknown Function", d, c.differs ? c.direct : c.table, c.name);
        EXPECT_EQ(std::memcmp(&afterTable, &afterDirect, sizeof(RandomState)), 0) << c.name << ": generator steps differ";
        // When both forms gave a result they are also compared with each other. For rows with kAny
        // this is the only check on the number itself.
        if (!c.differs && !t.raised && !d.raised) {
            EXPECT_EQ(t.kind, d.kind) << c.name;
            const bool same = (std::isnan(t.num) && std::isnan(d.num)) || t.num == d.num;
            EXPECT_TRUE(same) << c.name << ": table " << t.num << " direct " << d.num;
        }
    }
}

TEST_F(DirectFormsTest, RandomFormsStepTheGeneratorLikeTheirBuiltins)
{
    RandomState start, afterOne;
    Random_SetSeed(5);
    Random_GetState(start);
    // The bounds come in reverse order and both ends are included, so the only answers are 1, 2
    // and 3.
    for (int i = 0; i < 200; ++i) {
        const double v = Direct_irandom_range(3, 1);
        EXPECT_TRUE(v == 1 || v == 2 || v == 3) << v;
    }
    // The state saved before the loop is restored twice, once for a single direct call and once
    // for two plain steps. Equal states at the end show that one irandom_range call advances the
    // generator by exactly two steps.
    Random_SetState(start);
    Direct_irandom_range(3, 1);
    Random_GetState(afterOne);
    Random_SetState(start);
    Random_Next();
    Random_Next();
    RandomState twoSteps;
    Random_GetState(twoSteps);
    EXPECT_EQ(std::memcmp(&afterOne, &twoSteps, sizeof(RandomState)), 0);
}

TEST_F(DirectFormsTest, ArraySetGrowsAndArrayGetForWritingGivesTheElement)
{
    Value a = Arr({1});
    Value v = Num(9);
    // Writing index 3 of an array of length 1 makes it 4 long; the skipped element at index 2
    // reads as 0.
    Direct_array_set(a.get(), 3, v.get());
    // An ASSERT, because the next lines read items[3], which exists only if the array has grown.
    ASSERT_EQ(a.get()->arr->length, 4);
    EXPECT_EQ(a.get()->arr->items[3].val, 9);
    EXPECT_EQ(a.get()->arr->items[2].val, 0);

    // Through a pointer value both forms read the array it points at.
    Value p = PtrTo(a);
    const Outcome t = Call("array_get", {p, Num(3)});
    std::vector<Value> args{p, Num(3)};
    const Outcome d = CallDirect("array_get", args);
    EXPECT_FALSE(t.raised || d.raised);
    EXPECT_EQ(t.num, 9);
    EXPECT_EQ(d.num, 9);

    // With the write flag: a pointer to the element.
    Value r;
    Direct_array_get(*r.get(), p.get(), 3, true);
    ASSERT_EQ(RValue_Kind(r.get()), RV_PTR);
    // The address must be that of the array's own element, not of a copy, so that a write through
    // the pointer changes the array.
    EXPECT_EQ(static_cast<RValue*>(r.get()->ptr), &a.get()->arr->items[3]);
}

} // namespace
