/*
 * Checks the Arg readers, which turn one entry of an argument array into a C++ value or report an
 * error that names the running builtin. Inputs are built by hand with Num, Kind and Ref, and a
 * reader's outcome is compared as a value or, through ErrorOf, as message text. The Readers
 * fixture supplies the running builtin through a global, and the suppression test also sets and
 * clears the global error flags. State like this outlives a test, so whoever changes it has to put
 * it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/nursery.h"
#include "core/object.h"
#include "core/value.h"
#include "support.h"

namespace {

using coretest::ErrorOf;
using coretest::Kind;
using coretest::Num;

RValue Ref(uint32_t tag, int32_t index)
{
    RValue v{};
    RValue_InitRefTag(&v, tag, index);
    return v;
}

// Runs with "test_fn" as the running builtin.
class Readers : public ::testing::Test {
protected:
    void SetUp() override { g_pCurrentBuiltin = &m_entry; }
    // The entry is a member of the fixture and dies with it, so the global must not keep pointing
    // there. ReadersWithoutBuiltin also asserts that it is null.
    void TearDown() override { g_pCurrentBuiltin = nullptr; }
    BuiltinEntry m_entry{"test_fn", nullptr, -1};
};

// Owns the strings of one test and frees them at scope end. A list may hold at most six texts, the
// fixed size of v. Unused entries become undefined, so the destructor can pass all six to
// RValue_FreeIfRef without tracking how many were given.
struct Strings {
    RValue v[6]{};
    Strings(std::initializer_list<const char*> texts)
    {
        int i = 0;
        for (const char* t : texts) RValue_InitString(&v[i++], t);
        for (; i < 6; ++i) RValue_InitUndefined(&v[i]);
    }
    ~Strings()
    {
        for (RValue& x : v) RValue_FreeIfRef(&x);
    }
};

} // namespace

TEST_F(Readers, NumberReadersTable)
{
    // The int32 reader keeps the low 32 bits of the 64-bit value: 3000000000 becomes 3000000000 -
    // 4294967296 = -1294967296, and -30000000000 becomes 7 * 4294967296 - 30000000000 = 64771072.
    // The uint32 reader gives 0x80000000 for that last value, so the two are not interchangeable.
    // Kind rows carry raw payload bits: 0x3FF0000000000000 is the double 1.0. A reference reads as
    // its bare index.
    struct Row {
        RValue value;
        double real;
        int32_t i32;
        uint32_t u32;
        int64_t i64;
    } rows[] = {
        {Num(3.9), 3.9, 3, 3, 3},
        {Num(-3.9), -3.9, -3, 0xFFFFFFFDu, -3},
        {Num(3000000000.0), 3000000000.0, -1294967296, 3000000000u, 3000000000ll},
        {Num(-1.0), -1.0, -1, 4294967295u, -1},
        {Num(-3e10), -3e10, 0 /* set below */, 0x80000000u, -30000000000ll},
        {Kind(RV_INT32, 0xFFFFFFFFll), -1, -1, 0xFFFFFFFFu, -1},
        {Kind(RV_INT64, 0x100000002ll), 4294967298.0, 2, 2, 0x100000002ll},
        {Ref(0x2000001, 4), 4, 4, 4, 4},
        {Kind(RV_BOOL, 0x3FF0000000000000ll), 1, 1, 1, 1},
    };
    // -3e10 through 64 bits keeps the low 32 bits of -30000000000.
    rows[4].i32 = static_cast<int32_t>(static_cast<uint64_t>(-30000000000ll) & 0xFFFFFFFF);
    for (const Row& r : rows) {
        EXPECT_EQ(Arg_GetReal(&r.value, 0), r.real) << r.real;
        // The expected value is narrowed in the same way, because 3.9 as a float is not equal to
        // 3.9 as a double.
        EXPECT_EQ(Arg_GetFloat(&r.value, 0), static_cast<float>(r.real)) << r.real;
        EXPECT_EQ(Arg_GetInt32(&r.value, 0), r.i32) << r.real;
        EXPECT_EQ(Arg_GetUint32(&r.value, 0), r.u32) << r.real;
        EXPECT_EQ(Arg_GetInt64(&r.value, 0), r.i64) << r.real;
    }
    // The reader and the value conversion differ on purpose for large numbers.
    RValue big = Num(3000000000.0);
    // RValue_AsInt32 gives INT32_MIN for 3000000000, where Arg_GetInt32 wraps to -1294967296, so
    // replacing one with the other changes results.
    EXPECT_EQ(RValue_AsInt32(&big), INT32_MIN);
}

TEST_F(Readers, DigitLedStringsAreConverted)
{
    // Arg_GetFloat and Arg_GetReal disagree on "-5": the first converts it, the second reports it
    // as a string. Both outcomes are pinned below.
    Strings s({"12", "-5", "-", "abc", "", "99999999999999999"});
    EXPECT_EQ(Arg_GetReal(s.v, 0), 12);
    EXPECT_EQ(Arg_GetInt32(s.v, 0), 12);
    EXPECT_EQ(Arg_GetFloat(s.v, 1), -5.0f);
    EXPECT_EQ(ErrorOf([&] { Arg_GetReal(s.v, 1); }),
              "test_fn argument 2 incorrect type (string) expecting a Number (VVGR)");
    // A lone minus, plain letters and the empty text hold no number, so both readers must report
    // them.
    for (int i : {2, 3, 4}) {
        EXPECT_NE(ErrorOf([&] { Arg_GetFloat(s.v, i); }), "<none>") << i;
        EXPECT_NE(ErrorOf([&] { Arg_GetInt32(s.v, i); }), "<none>") << i;
    }
    // Large integer texts stay 64-bit.
    EXPECT_EQ(Arg_GetInt64(s.v, 5), 99999999999999999ll);
}

TEST_F(Readers, WrongKindMessages)
{
    Strings s({"abc"});
    RValue undef = Kind(RV_UNDEFINED), arr = Kind(RV_ARRAY), num = Num(1), vec = Kind(RV_VEC3), ptr = Kind(RV_PTR, 8);
    // The string sits at index 1 to show how indices are printed: Arg_GetReal calls it argument 2,
    // counting from one, while Arg_GetArray prints the raw index and calls it argument 1.
    RValue args2[2] = {num, s.v[0]};
    struct Row {
        std::function<void()> call;
        const char* text;
    } rows[] = {
        {[&] { Arg_GetReal(args2, 1); }, "test_fn argument 2 incorrect type (string) expecting a Number (VVGR)"},
        {[&] { Arg_GetFloat(&undef, 0); }, "test_fn argument 1 incorrect type (undefined) expecting a Number (VVGF)"},
        {[&] { Arg_GetInt32(&arr, 0); }, "test_fn argument 1 incorrect type (array) expecting a Number (VVGI32)"},
        {[&] { Arg_GetUint32(&ptr, 0); }, "test_fn argument 1 incorrect type (ptr) expecting a Number (VVGU32)"},
        {[&] { Arg_GetInt64(&undef, 0); }, "test_fn argument 1 incorrect type (undefined) expecting a Number"},
        {[&] { Arg_GetBool(args2, 1); }, "test_fn argument 2 incorrect type (string) expecting a Boolean (VVGB)"},
        {[&] { Arg_GetString(&vec, 0); }, "test_fn argument 1 incorrect type (vec3) expecting a String (VVGS)"},
        {[&] { Arg_GetPtr(&undef, 0); },
         "test_fn argument 1 incorrect type (undefined) expecting a Number or Pointer"},
        {[&] { Arg_GetPointer(&num, 0); }, "test_fn argument 1 incorrect type (number) expecting a Pointer"},
        {[&] { Arg_GetArray(&num, 0); }, "test_fn :: argument 0 is not an array"},
        {[&] { Arg_GetArray(args2, 1); }, "test_fn :: argument 1 is not an array"},
        {[&] { Arg_GetStruct(&num, 0); }, "test_fn argument 1 incorrect type (number) needs to be a struct"},
        {[&] { Arg_CheckInstanceContext(nullptr); }, "test_fn() must be called in an instance context"},
    };
    for (const Row& r : rows) EXPECT_EQ(ErrorOf(r.call), r.text);
}

// A struct's method runs with the struct as self: it is no instance context,
// so builtins that read instance fields never read them from a struct.
// The refuse-immutable flag turns away an immutable array, and only then.
TEST_F(Readers, ArrayReaderAndImmutableArrays)
{
    RValue frozen{}, plain{};
    RValue_NewArray(&frozen, 1);
    RValue_NewArray(&plain, 1);
    frozen.arr->flags |= ARRAY_FLAG_IMMUTABLE;
    // The entries share the records of plain and frozen, which is why the checks can compare
    // record pointers and why only the two originals are freed at the end.
    RValue args[2] = {plain, frozen};
    EXPECT_EQ(Arg_GetArray(args, 0, true), plain.arr);
    EXPECT_EQ(Arg_GetArray(args, 1, false), frozen.arr);
    EXPECT_EQ(ErrorOf([&] { Arg_GetArray(args, 1, true); }), "test_fn :: argument 1 cannot be an immutable array");
    RValue_FreeIfRef(&frozen);
    RValue_FreeIfRef(&plain);
}

TEST_F(Readers, InstanceContextRefusesAStructSelf)
{
    RValue s{};
    RValue_NewStruct(&s);
    // The struct is passed under the instance type, as a struct method's self would arrive. The
    // object kind is what tells the two apart.
    CInstance* structSelf = reinterpret_cast<CInstance*>(s.obj);
    EXPECT_EQ(CInstance_ObjectKind(structSelf), OBJKIND_STRUCT);
    EXPECT_EQ(ErrorOf([&] { Arg_CheckInstanceContext(structSelf); }), "test_fn() must be called in an instance context");
}

TEST(ReadersWithoutBuiltin, NameIsUnknownFunction)
{
    // No fixture sets the builtin here, so this stops the test early if an earlier one left the
    // global set.
    ASSERT_EQ(g_pCurrentBuiltin, nullptr);
    RValue undef = Kind(RV_UNDEFINED);
    EXPECT_EQ(ErrorOf([&] { Arg_GetReal(&undef, 0); }),
              "Unknown Function argument 1 incorrect type (undefined) expecting a Number (VVGR)");
}

TEST_F(Readers, FallbacksWhenErrorsAreSuppressed)
{
    // Under suppression the readers return a fallback instead of throwing and leave
    // g_bErrorPending set. Index-like results fall back to -1, since 0 is a usable index.
    g_bSuppressErrors = true;
    RValue undef = Kind(RV_UNDEFINED), vec = Kind(RV_VEC4);
    EXPECT_EQ(Arg_GetReal(&vec, 0), 0.0);
    EXPECT_EQ(Arg_GetPtr(&undef, 0), -1);
    EXPECT_EQ(Arg_GetPointer(&undef, 0), nullptr);
    EXPECT_STREQ(Arg_GetString(&vec, 0), "");
    EXPECT_EQ(Arg_GetRefIndex(&undef, 0, 0x2000002), -1);
    EXPECT_TRUE(g_bErrorPending);
    // Both flags are global. Left set, suppression would keep later tests from seeing the errors
    // they expect.
    g_bSuppressErrors = false;
    g_bErrorPending = false;
}

TEST_F(Readers, BoolReader)
{
    // A number has to be above 0.5 to be true, so 0.5 is false and 0.6 is true. The bool value
    // holds the same 0.5 as payload bits and is still true, and undefined reads as false without a
    // report.
    RValue half = Num(0.5), more = Num(0.6), undef = Kind(RV_UNDEFINED), b = Kind(RV_BOOL, 0x3FE0000000000000ll);
    RValue ptr = Kind(RV_PTR, 16), ref0 = Ref(0x2000001, 0), i64 = Kind(RV_INT64, 2);
    EXPECT_FALSE(Arg_GetBool(&half, 0));
    EXPECT_TRUE(Arg_GetBool(&more, 0));
    EXPECT_FALSE(Arg_GetBool(&undef, 0));
    EXPECT_TRUE(Arg_GetBool(&b, 0)); // a bool is true unless 0.0
    EXPECT_TRUE(Arg_GetBool(&ptr, 0));
    EXPECT_FALSE(Arg_GetBool(&ref0, 0));
    EXPECT_TRUE(Arg_GetBool(&i64, 0));
}

TEST_F(Readers, StringReaderTextForms)
{
    Strings s({"own"});
    // A string value with no string object behind it must read as empty text.
    RValue nullHolder = Kind(RV_STRING, 0);
    EXPECT_EQ(Arg_GetString(s.v, 0), s.v[0].str->m_text); // no copy
    EXPECT_STREQ(Arg_GetString(&nullHolder, 0), "");
    // Whole numbers print without decimals and others with two, so 1/3 gives 0.33. 1e20 is whole
    // as well but lies beyond the 64-bit integer range, and it keeps its .00. The bool payload is
    // 2.0 and still prints as 1.
    struct Row {
        RValue value;
        const char* text;
    } rows[] = {
        {Num(3), "3"},
        {Num(2.5), "2.50"},
        {Num(1.0 / 3), "0.33"},
        {Num(1e20), "100000000000000000000.00"},
        {Num(NAN), "NaN"},
        {Num(-INFINITY), "-inf"},
        {Kind(RV_UNDEFINED), "undefined"},
        {Kind(RV_PTR, 0), "null"},
        {Kind(RV_INT32, 0xFFFFFFFFll), "-1"},
        {Kind(RV_INT64, 1ll << 40), "1099511627776"},
        {Kind(RV_BOOL, 0x4000000000000000ll), "1"},
        {Ref(0x1000001, 3), "ref sprite 3"},
    };
    // Held across the conversions in the loop: a converter that reused one buffer would overwrite
    // this text.
    const char* first = Arg_GetString(&rows[0].value, 0);
    for (const Row& r : rows) EXPECT_STREQ(Arg_GetString(&r.value, 0), r.text);
    // Texts stay readable for the rest of the frame.
    EXPECT_STREQ(first, "3");
    // Comes after the last use of first, because the converted texts last only until the reset.
    Nursery_Reset();
}

TEST_F(Readers, ReferenceReaders)
{
    RValue list = Ref(0x2000001, 2), map = Ref(0x2000002, 5), num = Num(3), undef = Kind(RV_UNDEFINED);
    EXPECT_EQ(Arg_GetRefIndex(&map, 0, 0x2000002), 5);
    // A plain number carries no tag to compare, so its value is taken as the index.
    EXPECT_EQ(Arg_GetRefIndex(&num, 0, 0x2000002), 3);
    EXPECT_EQ(ErrorOf([&] { Arg_GetRefIndex(&list, 0, 0x2000002); }),
              "test_fn argument 1 incorrect type (ds_list) expecting a ds_map");
    EXPECT_EQ(ErrorOf([&] { Arg_GetRefIndex(&undef, 0, 0x2000002); }),
              "test_fn argument 1 incorrect type (undefined) expecting a ds_map");
    EXPECT_EQ(ErrorOf([&] { Arg_GetRefIndex(&undef, 0, 0x2000003); }),
              "test_fn argument 1 incorrect type (undefined) expecting a unknown");
    EXPECT_EQ(Arg_GetRefIndex(&list, 0, 0x2000002, true), -1); // quiet

    int a = 1;
    // Slot 5 is null: index 5 passes the limit of 6 but is refused once this table is given.
    void* table[6] = {&a, &a, &a, &a, &a, nullptr};
    EXPECT_EQ(Arg_GetRef(&map, 0, 0x2000002, 6, nullptr, false), 5);
    EXPECT_EQ(ErrorOf([&] { Arg_GetRef(&map, 0, 0x2000002, 5, nullptr, false); }),
              "test_fn argument 1 invalid reference to (ds_map) - requested 5 max is 5");
    EXPECT_EQ(ErrorOf([&] { Arg_GetRef(&map, 0, 0x2000002, 6, table, false); }),
              "test_fn argument 1 invalid reference to (ds_map) - requested 5 max is 6");
    EXPECT_EQ(Arg_GetRef(&map, 0, 0x2000002, 0, nullptr, true), 5); // no check
    // Quiet only hides the kind message: the -1 is still an invalid reference.
    EXPECT_EQ(ErrorOf([&] { Arg_GetRef(&list, 0, 0x2000002, 6, nullptr, false, true); }),
              "test_fn argument 1 invalid reference to (ds_map) - requested -1 max is 6");
    // Here a callback judges the index in place of a limit, so the message names no maximum: 5 is
    // odd and passes, 4 is refused.
    auto odd = [](int32_t i) { return (i & 1) != 0; };
    EXPECT_EQ(Arg_GetRefChecked(&map, 0, 0x2000002, odd, false), 5);
    RValue even = Ref(0x2000002, 4);
    EXPECT_EQ(ErrorOf([&] { Arg_GetRefChecked(&even, 0, 0x2000002, odd, false); }),
              "test_fn argument 1 invalid reference to (ds_map) - requested 4");
}
