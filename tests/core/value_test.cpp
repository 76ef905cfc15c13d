/*
 * Checks the 16-byte tagged value: how it shares and releases its payload, how text becomes
 * numbers, and how each kind converts, names itself and hashes. String values point at a counted
 * holder, so the ownership tests follow that count through copy, assign and free. The conversion
 * tests are mostly tables of input and expected result, followed by the exact error text for kinds
 * that are refused. Strictness of number parsing and suppression of errors are process-wide
 * globals, so a test that changes them must put them back before the next one runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/array.h"
#include "core/error.h"
#include "core/value.h"
#include "support.h"

namespace {

using coretest::ErrorOf;
using coretest::Kind;
using coretest::Num;

// A string value released at scope end.
struct Str {
    RValue v{};
    // A null text is allowed and gives a holder whose text pointer is null, which several tests
    // rely on.
    explicit Str(const char* text) { RValue_InitString(&v, text); }
    ~Str() { RValue_Free(&v); }
};

// Fixture for tests that switch g_StrictNumberParsing. The teardown restores strict mode even when
// a fatal assertion leaves the test early, so later tests do not inherit the loose mode.
class StrictParsing : public ::testing::Test {
protected:
    void TearDown() override { g_StrictNumberParsing = true; }
};

} // namespace

TEST(Value, LayoutAndReferenceKinds)
{
    static_assert(sizeof(RValue) == 16 && sizeof(RefString) == 16);
    // Of the sixteen kind numbers, three carry a counted reference. A new reference kind has to be
    // added here, because copy and free depend on this answer.
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(RValue_KindHoldsRef(k), k == RV_STRING || k == RV_ARRAY || k == RV_OBJECT) << k;
    EXPECT_FALSE(RValue_KindHoldsRef(RV_UNSET));
    // Marks in the upper kind bits do not change the test.
    EXPECT_TRUE(RValue_KindHoldsRef(RV_STRING | 0x40000000));
}

TEST(Value, StringSharingAndRelease)
{
    RValue a{}, b{}, c{};
    RValue_InitString(&a, "hello");
    ASSERT_EQ(a.str->m_refCount, 1);
    EXPECT_EQ(a.str->Length(), 5u);
    EXPECT_FALSE(a.str->IsStatic());
    // Copying shares the holder instead of duplicating the text: both values point at the same
    // block and its count goes from 1 to 2.
    RValue_CopyConstruct(&b, &a);
    EXPECT_EQ(b.str, a.str);
    EXPECT_EQ(a.str->m_refCount, 2);
    c.kind = RV_UNDEFINED;
    RValue_Assign(&c, &a);
    EXPECT_EQ(a.str->m_refCount, 3);
    // Self-assignment changes nothing.
    RValue_Assign(&c, &c);
    EXPECT_EQ(a.str->m_refCount, 3);
    // Assigning a number over a string releases it and leaves no stale pointer.
    RValue n = Num(4);
    RValue_Assign(&c, &n);
    EXPECT_EQ(a.str->m_refCount, 2);
    EXPECT_EQ(c.kind, RV_NUMBER);
    EXPECT_EQ(c.val, 4.0);
    RValue_Free(&b);
    // Free also clears the payload, so the value no longer points at a holder that others may
    // release.
    EXPECT_EQ(b.v64, 0);
    EXPECT_STREQ(RValue_GetText(&a), "hello");
    RValue_Free(&a); // last reference: holder and text freed (checked by the sanitizer build)
}

TEST(Value, AssigningASharedHolderKeepsItAlive)
{
    Str a("shared");
    RValue b{};
    // This second reference matters: the assignment below lets the count fall from 2 to 1 before
    // raising it again. With a single reference the release would free the holder that is about to
    // be taken.
    RValue_CopyConstruct(&b, &a.v);
    // b's old payload is the same holder: it is released first, then retaken.
    RValue_Assign(&b, &a.v);
    EXPECT_EQ(a.v.str->m_refCount, 2);
    EXPECT_STREQ(RValue_GetText(&b), "shared");
    RValue_Free(&b);
}

TEST(Value, StaticTextIsNeverFreed)
{
    static const char kText[] = "constant";
    RValue copies[4]{};
    {
        RValueConstString constant(kText);
        const RValue* c = constant.Get();
        ASSERT_EQ(c->kind, RV_STRING);
        EXPECT_TRUE(c->str->IsStatic());
        EXPECT_EQ(c->str->Length(), 8u);
        EXPECT_EQ(c->str->m_text, kText); // not copied
        // Copies of a static string count references like any other, but the text belongs to
        // kText. After four copies and four frees the count is back at 1 and the pointer is
        // unchanged.
        for (RValue& v : copies) RValue_CopyConstruct(&v, c);
        for (RValue& v : copies) RValue_Free(&v);
        EXPECT_EQ(c->str->m_refCount, 1);
        EXPECT_EQ(RValue_GetText(c), kText);
    }
    // Read after the constant has gone out of scope, to show that its destruction leaves the array
    // intact.
    EXPECT_STREQ(kText, "constant");
}

TEST(Value, SetStringMayReadItsOwnText)
{
    Str s("abc");
    // The source pointer lies inside the holder being replaced, so the new text must be copied
    // before the old holder is released.
    RValue_SetString(&s.v, RValue_GetText(&s.v));
    EXPECT_STREQ(RValue_GetText(&s.v), "abc");
    EXPECT_EQ(s.v.flags, 0u);
}

TEST(Value, HolderCopyOwnsItsText)
{
    RValue original{}, copy{};
    RValue_InitString(&original, "fixed");
    copy.kind = RV_UNDEFINED;
    // Makes a new holder with a count of 1 and its own text, unlike RValue_CopyConstruct, which
    // shares the holder. That is why the copy survives freeing the original on the next line.
    RValue_SetStringHolderCopy(&copy, original.str);
    RValue_Free(&original);
    EXPECT_STREQ(RValue_GetText(&copy), "fixed");
    EXPECT_EQ(copy.str->m_refCount, 1);
    RValue_Free(&copy);

    RValueConstString constant("static text");
    copy.kind = RV_UNDEFINED;
    RValue_SetStringHolderCopy(&copy, constant.Get()->str);
    EXPECT_EQ(copy.str->m_text, constant.Get()->str->m_text); // static text is shared
    RValue_Free(&copy);
}

TEST(Value, ConcatStringAndEmptyHolders)
{
    Str a("ab"), b("cd");
    RValue_ConcatString(&a.v, b.v.str);
    EXPECT_STREQ(RValue_GetText(&a.v), "abcd");
    EXPECT_EQ(a.v.str->Length(), 4u);
    // A null holder appends nothing and leaves the text as it was.
    RValue_ConcatString(&a.v, nullptr);
    EXPECT_STREQ(RValue_GetText(&a.v), "abcd");
    Str nul(nullptr);
    EXPECT_EQ(nul.v.str->m_text, nullptr);
    // RValue_GetText gives an empty string for a holder without text and for a value that is no
    // string, so callers can use the result without a null test.
    EXPECT_STREQ(RValue_GetText(&nul.v), "");
    RValue n = Num(1);
    EXPECT_STREQ(RValue_GetText(&n), "");
}

namespace {
// Counts destructor runs. It is shared by all OwnedThing objects, so the test sets it to zero
// before its first release.
int s_destroyed = 0;
struct OwnedThing : RValueOwned {
    ~OwnedThing() override { ++s_destroyed; }
};
} // namespace

TEST(Value, OwnedPointerIsDestroyedOnRelease)
{
    RValue v{};
    RValue_InitPtr(&v, new OwnedThing);
    // The flag is set after the initialiser and decides whether the release deletes the object;
    // the pointer kind alone does not.
    v.flags = RV_FLAG_OWNED;
    s_destroyed = 0;
    RValue_Free(&v);
    EXPECT_EQ(s_destroyed, 1);
    // Lives on the stack, so deleting it through the value would be an error. Its own destructor
    // runs at scope end, after the last check, and so does not disturb the count of 1.
    OwnedThing kept;
    RValue_InitPtr(&v, &kept);
    v.flags = 0; // not owned: the release leaves it alone
    RValue_Free(&v);
    EXPECT_EQ(s_destroyed, 1);
}

TEST(Value, InitialisersKeepFlags)
{
    RValue v{};
    v.flags = 7;
    // 0x100 has a low byte of 0 and becomes false, while 2 below becomes 1.0: a bool is stored as
    // a double that is 0 or 1.
    RValue_InitBool(&v, 0x100); // only the low byte counts
    EXPECT_EQ(v.kind, RV_BOOL);
    EXPECT_EQ(v.val, 0.0);
    RValue_InitBool(&v, 2);
    EXPECT_EQ(v.val, 1.0);
    RValue_InitUnset(&v);
    EXPECT_EQ(v.kind, RV_UNSET);
    // The initialisers write kind and payload only. Code that needs a fresh flags word must set it
    // itself.
    EXPECT_EQ(v.flags, 7u);
}

// ---- text to number ---------------------------------------------------------------------

TEST_F(StrictParsing, TextToRealTable)
{
    struct Row {
        const char* text;
        bool strict;
        bool ok;
        double value;
    } rows[] = {
        {"12", true, true, 12},       {"1_000", true, true, 1000}, {"0x1F", true, true, 31},
        {"0b101", true, true, 5},     {"0xff_FF", true, true, 65535}, {"ref 7", true, true, 7},
        {"12abc", true, false, 12},   {"12abc", false, true, 12},  {"", true, false, 0},
        {"-2.5e1", true, true, -25},  {"0x", true, false, 0},      {"0b2", true, false, 0},
        {"0b1_1", true, true, 3},     {"0x1_f", true, false, 1},   {"0x1_f", false, true, 1},
        {"  4", true, true, 4},       {"4 ", true, false, 4},      {"abc", false, false, 0},
        {"ref x", true, false, 0},
    };
    for (const Row& r : rows) {
        g_StrictNumberParsing = r.strict;
        // Starts at -1, a value no row expects, so the failing rows also prove that the output is
        // written. "12abc" in strict mode fails and still delivers 12.
        double d = -1;
        EXPECT_EQ(Text_ParseReal(r.text, &d), r.ok) << r.text;
        EXPECT_EQ(d, r.value) << r.text;
    }
    g_StrictNumberParsing = true;
    double d;
    EXPECT_TRUE(Text_ParseReal("inf", &d));
    EXPECT_TRUE(std::isinf(d));
    EXPECT_TRUE(Text_ParseReal("nan", &d));
    EXPECT_TRUE(std::isnan(d));
}

TEST_F(StrictParsing, TextToIntegerTables)
{
    struct Row {
        const char* text;
        bool strict;
        bool ok64;
        int64_t v64;
        bool ok32;
        int32_t v32;
    } rows[] = {
        {"42", true, true, 42, true, 42},
        {"1_000_000", true, true, 1000000, true, 1000000},
        {"0xFFFFFFFF", true, true, 0xFFFFFFFFll, true, -1},
        {"9223372036854775807", true, true, INT64_MAX, true, INT32_MAX},
        {"12abc", true, false, 12, false, 12},
        {"12abc", false, true, 12, false, 12}, // the 32-bit form is always strict
        {"ref 7", true, false, 0, false, 0},
        {"-5", true, true, -5, true, -5},
        {"", true, false, 0, false, 0},
    };
    // The two widths differ on large input: 0xFFFFFFFF wraps to -1 in 32 bits, while decimal
    // 9223372036854775807 is clamped to INT32_MAX. Unlike the real parser, neither accepts "ref
    // 7".
    for (const Row& r : rows) {
        g_StrictNumberParsing = r.strict;
        int64_t i64 = -1;
        int32_t i32 = -1;
        EXPECT_EQ(Text_ParseInt64(r.text, &i64), r.ok64) << r.text;
        EXPECT_EQ(i64, r.v64) << r.text;
        EXPECT_EQ(Text_ParseInt32(r.text, &i32), r.ok32) << r.text;
        EXPECT_EQ(i32, r.v32) << r.text;
    }
}

TEST(Value, StringToFormsSetTheFlagAndReportOnlyWhenAsked)
{
    // Starts as true so that the first check proves a successful conversion clears the flag,
    // rather than merely leaving it alone.
    bool err = true;
    EXPECT_EQ(String_ToReal("2.5", true, &err), 2.5);
    EXPECT_FALSE(err);
    EXPECT_EQ(String_ToReal("x", false, &err), 0.0);
    EXPECT_TRUE(err);
    // ErrorOf hands back the message raised by the call, so these checks fix the wording exactly.
    // The second argument asks for the report; with false, only the flag is set.
    EXPECT_EQ(ErrorOf([] {
                  bool e;
                  String_ToReal("x", true, &e);
              }),
              "unable to convert string \"x\" to float");
    EXPECT_EQ(ErrorOf([] {
                  bool e;
                  String_ToInt64("y", true, &e);
              }),
              "unable to convert string \"y\" to int64");
    EXPECT_EQ(ErrorOf([] {
                  bool e;
                  String_ToBool("yes", true, &e);
              }),
              "unable to convert string \"yes\" to bool");
    // The words true and false match in any letter case, but "yes" above is not accepted.
    EXPECT_TRUE(String_ToBool("TRUE", false, &err));
    EXPECT_FALSE(err);
    EXPECT_FALSE(String_ToBool("False", false, &err));
    EXPECT_FALSE(err);
}

// ---- conversions ------------------------------------------------------------------------

TEST_F(StrictParsing, AsRealTable)
{
    // sEmpty and sNull look alike but differ: the empty text is an error in strict mode, while the
    // holder without text reads as 0.
    Str s12("12"), sBad("12abc"), sEmpty(""), sRef("ref 7"), sNull(nullptr);
    RValue i32{}, i64{}, ref{}, boolean{};
    RValue_InitInt32(&i32, -7);
    RValue_InitInt64(&i64, int64_t(1) << 40);
    // The tag and the index are separate parts of a reference; conversion to a real gives the
    // index 3 and drops the tag.
    RValue_InitRefTag(&ref, 0x1000001, 3);
    RValue_InitBool(&boolean, 1);
    EXPECT_EQ(RValue_AsReal(&s12.v), 12);
    EXPECT_EQ(RValue_AsReal(&sRef.v), 7);
    EXPECT_EQ(RValue_AsReal(&sNull.v), 0);
    EXPECT_EQ(RValue_AsReal(&i32), -7);
    EXPECT_EQ(RValue_AsReal(&i64), 1099511627776.0);
    EXPECT_EQ(RValue_AsReal(&ref), 3);
    EXPECT_EQ(RValue_AsReal(&boolean), 1);
    EXPECT_EQ(ErrorOf([&] { RValue_AsReal(&sBad.v); }), "unable to convert string \"12abc\" to number");
    EXPECT_EQ(ErrorOf([&] { RValue_AsReal(&sEmpty.v); }), "unable to convert string \"\" to number");
    // The same "12abc" that raised an error above now gives the leading 12.
    g_StrictNumberParsing = false;
    EXPECT_EQ(RValue_AsReal(&sBad.v), 12);
    RValue undef = Kind(RV_UNDEFINED), unset = Kind(RV_UNSET), ptr = Kind(RV_PTR), arr = Kind(RV_ARRAY);
    EXPECT_EQ(ErrorOf([&] { RValue_AsReal(&undef); }), "REAL argument incorrect type undefined");
    EXPECT_EQ(ErrorOf([&] { RValue_AsReal(&ptr); }), "REAL argument incorrect type ptr");
    EXPECT_EQ(ErrorOf([&] { RValue_AsReal(&arr); }), "REAL argument incorrect type array");
    EXPECT_EQ(ErrorOf([&] { RValue_AsReal(&unset); }), "REAL argument is unset");
}

TEST_F(StrictParsing, AsInt32Table)
{
    // Doubles are cut toward zero, so -3.9 gives -3. NaN and values out of range give INT32_MIN
    // whatever their sign, so 3e10 does not clamp to INT32_MAX.
    struct Row {
        double d;
        int32_t expected;
    } rows[] = {{3.9, 3}, {-3.9, -3}, {3e10, INT32_MIN}, {-3e10, INT32_MIN}, {NAN, INT32_MIN},
                {2147483647.0, INT32_MAX}, {-2147483648.5, INT32_MIN}};
    for (const Row& r : rows) {
        RValue v = Num(r.d);
        EXPECT_EQ(RValue_AsInt32(&v), r.expected) << r.d;
    }
    // Wider payloads keep their low 32 bits without an error: 0x100000005 becomes 5 and
    // 0x1234500000007 becomes 7.
    RValue i64 = Kind(RV_INT64, 0x100000005ll), ptr = Kind(RV_PTR, 0x1234500000007ll);
    EXPECT_EQ(RValue_AsInt32(&i64), 5);
    EXPECT_EQ(RValue_AsInt32(&ptr), 7);
    Str bad("12abc"), good("0x10");
    g_StrictNumberParsing = false; // the 32-bit text form is strict regardless
    EXPECT_EQ(ErrorOf([&] { RValue_AsInt32(&bad.v); }), "unable to convert string \"12abc\" to integer");
    EXPECT_EQ(RValue_AsInt32(&good.v), 16);
    RValue arr = Kind(RV_ARRAY), undef = Kind(RV_UNDEFINED), unset = Kind(RV_UNSET), vec = Kind(RV_VEC3);
    EXPECT_EQ(ErrorOf([&] { RValue_AsInt32(&arr); }), "I32 argument is array");
    EXPECT_EQ(ErrorOf([&] { RValue_AsInt32(&undef); }), "I32 argument is undefined");
    EXPECT_EQ(ErrorOf([&] { RValue_AsInt32(&unset); }), "I32 argument is unset");
    EXPECT_EQ(ErrorOf([&] { RValue_AsInt32(&vec); }), "I32 argument incorrect type 4");
}

TEST(Value, AsInt64Table)
{
    // Infinities clamp by sign, but a finite value out of range gives INT64_MIN even when
    // positive, and NaN gives 0 here instead of the minimum. The last literal, 2^53 + 1, has no
    // exact double and is already rounded before the conversion.
    struct Row {
        double d;
        int64_t expected;
    } rows[] = {{NAN, 0}, {INFINITY, INT64_MAX}, {-INFINITY, INT64_MIN}, {1e30, INT64_MIN}, {-1e30, INT64_MIN},
                {-7.9, -7}, {9007199254740993.0, 9007199254740992ll}};
    for (const Row& r : rows) {
        RValue v = Num(r.d);
        EXPECT_EQ(RValue_AsInt64(&v), r.expected) << r.d;
    }
    RValue i32{};
    RValue_InitInt32(&i32, -2);
    EXPECT_EQ(RValue_AsInt64(&i32), -2);
    // The tag sits in the upper 32 bits and the index in the lower. The low word 0xFFFFFFFF is
    // read as a signed index, hence -1.
    RValue ref = Kind(RV_REF, (int64_t(0x2000002) << 32) | 0xFFFFFFFFll);
    EXPECT_EQ(RValue_AsInt64(&ref), -1);
    Str big("9223372036854775807");
    EXPECT_EQ(RValue_AsInt64(&big.v), INT64_MAX);
    RValue arr = Kind(RV_ARRAY), undef = Kind(RV_UNDEFINED), unset = Kind(RV_UNSET), nul = Kind(RV_NULL);
    EXPECT_EQ(ErrorOf([&] { RValue_AsInt64(&arr); }), "INT64 argument is array");
    EXPECT_EQ(ErrorOf([&] { RValue_AsInt64(&undef); }), "I64 argument is undefined");
    EXPECT_EQ(ErrorOf([&] { RValue_AsInt64(&unset); }), "I64 argument is unset");
    EXPECT_EQ(ErrorOf([&] { RValue_AsInt64(&nul); }), "I64 argument incorrect type 12");
}

TEST(Value, AsBoolTable)
{
    // The threshold is 0.5 and is itself false, so small positive numbers do not count as true.
    RValue half = Num(0.5), above = Num(0.51);
    EXPECT_FALSE(RValue_AsBool(&half));
    EXPECT_TRUE(RValue_AsBool(&above));
    Str t("TRUE"), one("1"), yes("yes");
    EXPECT_TRUE(RValue_AsBool(&t.v));
    EXPECT_TRUE(RValue_AsBool(&one.v));
    EXPECT_EQ(ErrorOf([&] { RValue_AsBool(&yes.v); }), "unable to convert string \"yes\" to bool");
    RValue undef = Kind(RV_UNDEFINED), ptr = Kind(RV_PTR, 8), nullPtr = Kind(RV_PTR, 0);
    RValue ref0 = Kind(RV_REF, int64_t(0x1000001) << 32), i64 = Kind(RV_INT64, -1);
    EXPECT_FALSE(RValue_AsBool(&undef));
    EXPECT_TRUE(RValue_AsBool(&ptr));
    EXPECT_FALSE(RValue_AsBool(&nullPtr));
    EXPECT_FALSE(RValue_AsBool(&ref0)); // a reference with index 0 is false
    // An int64 holding -1 answers false: the nonzero test applied to pointers is not applied here.
    EXPECT_FALSE(RValue_AsBool(&i64));
    RValue arr = Kind(RV_ARRAY), unset = Kind(RV_UNSET), it = Kind(RV_ITERATOR);
    EXPECT_EQ(ErrorOf([&] { RValue_AsBool(&arr); }), "bool argument is array");
    EXPECT_EQ(ErrorOf([&] { RValue_AsBool(&unset); }), "bool argument is unset");
    EXPECT_EQ(ErrorOf([&] { RValue_AsBool(&it); }), "bool argument incorrect type 14");
}

TEST(Value, AsPtrTable)
{
    // Text is read as hexadecimal without needing a prefix, so "ff" is 255. Text with no hex digit
    // gives 0 and no error.
    Str hex("ff"), junk("zz");
    EXPECT_EQ(RValue_AsPtr(&hex.v), 255);
    EXPECT_EQ(RValue_AsPtr(&junk.v), 0);
    // The int32 payload is sign-extended: the low word 0xFFFFFFFF becomes -1, not 4294967295.
    RValue n = Num(12.7), i32 = Kind(RV_INT32, 0xFFFFFFFFll);
    EXPECT_EQ(RValue_AsPtr(&n), 12);
    EXPECT_EQ(RValue_AsPtr(&i32), -1);
    RValue undef = Kind(RV_UNDEFINED), unset = Kind(RV_UNSET), nul = Kind(RV_NULL);
    EXPECT_EQ(ErrorOf([&] { RValue_AsPtr(&undef); }), "PTR argument is undefined");
    EXPECT_EQ(ErrorOf([&] { RValue_AsPtr(&unset); }), "PTR argument is unset");
    EXPECT_EQ(ErrorOf([&] { RValue_AsPtr(&nul); }), "PTR argument incorrect type 12");
}

TEST(Value, ConversionAnswersFallbackWhenErrorsAreSuppressed)
{
    // With errors suppressed a failed conversion returns normally and leaves g_bErrorPending set
    // for the caller to notice. Both globals are cleared at the end, as later tests expect errors
    // to be raised.
    g_bSuppressErrors = true;
    g_bErrorPending = false;
    Str bad("7up");
    EXPECT_EQ(RValue_AsReal(&bad.v), 7); // the value parsed so far
    EXPECT_TRUE(g_bErrorPending);
    g_bSuppressErrors = false;
    g_bErrorPending = false;
}

// ---- names, references, hashes ------------------------------------------------------------

TEST(Value, KindNames)
{
    // Indexed by kind number, so the order is fixed. The same numbers appear in the error texts:
    // "incorrect type 12" is null and 14 is iterator.
    const char* expected[16] = {"number", "string", "array", "ptr",   "vec3", "undefined", "struct",   "int32",
                                "vec4",   "vec44",  "int64", "accessor", "null", "bool",  "iterator", "ref"};
    for (uint32_t k = 0; k < 16; ++k) {
        RValue v = Kind(k);
        EXPECT_STREQ(RValue_KindName(&v), expected[k]);
    }
    RValue unset = Kind(RV_UNSET), odd = Kind(16);
    EXPECT_STREQ(RValue_KindName(&unset), "unknown");
    EXPECT_STREQ(RValue_KindName(&odd), "unknown");
}

TEST(Value, ReferenceKindTable)
{
    // Names are matched with their case, and an unknown one gives -1. The loop below needs names
    // to be unique, since a repeated name would lead back to the wrong tag.
    EXPECT_EQ(RefKind_FromName("ds_map"), 0x2000002);
    EXPECT_EQ(RefKind_FromName("DS_MAP"), -1);
    EXPECT_STREQ(RefKind_Name(0x2000003), "unknown");
    EXPECT_EQ(RefKind_Count(), 32);
    for (int i = 0; i < RefKind_Count(); ++i)
        EXPECT_EQ(RefKind_FromName(RefKind_Name(RefKind_TagAt(i))), RefKind_TagAt(i)) << i;
    RValue v{};
    // The single-number form packs a small kind number from bit 24 upwards and the index below it.
    // Number 14 with index 5 unpacks to tag 0x4000001 and index 5.
    RValue_InitRef(&v, (14u << 24) | 5);
    EXPECT_EQ(RValue_RefTag(&v), 0x4000001u);
    EXPECT_EQ(RValue_RefIndex(&v), 5);
    RValue_InitRef(&v, (1u << 24) | 5);
    EXPECT_EQ(RValue_RefTag(&v), 0x1000001u);
    EXPECT_EQ(RValue_RefIndex(&v), 5);
}

TEST(Value, Hashes)
{
    Str s("123456789"), nul(nullptr);
    // The reflected CRC-32 without its final inversion: the standard check value inverted.
    EXPECT_EQ(RValue_Hash(&s.v), uint64_t(~0xCBF43926u));
    RValue nullHolder = Kind(RV_STRING, 0);
    EXPECT_EQ(RValue_Hash(&nullHolder), 0u);
    RValue undef = Kind(RV_UNDEFINED), i32{};
    RValue_InitInt32(&i32, -1);
    EXPECT_EQ(RValue_Hash(&undef), 1u);
    // The int32 is sign-extended before hashing, so -1 sets all 64 bits.
    EXPECT_EQ(RValue_Hash(&i32), ~uint64_t(0));
    RValue n = Num(1.0);
    // A number hashes to the bit pattern of its double, here that of 1.0.
    EXPECT_EQ(RValue_Hash(&n), 0x3FF0000000000000u);
    RValue unset = Kind(RV_UNSET);
    EXPECT_EQ(ErrorOf([&] { RValue_Hash(&unset); }), "HASH argument is unset");
}

TEST(Value, ExtensionHashes)
{
    Str s("123456789"), empty("");
    RValue nullHolder = Kind(RV_STRING, 0);
    RValue i32{}, arr{};
    RValue_InitInt32(&i32, -2);
    RValue_NewArray(&arr, 2);
    // The rows hold plain copies that borrow the holders of s, empty and arr without taking a
    // reference, so no row is freed. Wide payloads are cut to 32 bits: the int64 leaves 9, and the
    // bool leaves 0 because the low half of 1.0 is zero. Empty text leaves the starting CRC value
    // 0xFFFFFFFF, while a null holder gives 0.
    struct Row {
        RValue value;
        uint32_t hash;
    } rows[] = {
        {Num(7.9), 7u},
        {Num(-7.9), static_cast<uint32_t>(-7)},
        {Num(3e10), 0x80000000u},
        {Num(NAN), 0x80000000u},
        {s.v, ~0xCBF43926u},
        {empty.v, 0xFFFFFFFFu},
        {nullHolder, 0u},
        {Kind(RV_UNDEFINED), 1u},
        {i32, static_cast<uint32_t>(-2)},
        {Kind(RV_INT64, 0x1234567800000009ll), 9u},
        {Kind(RV_BOOL, 0x3FF0000000000000ll), 0u},
        {arr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arr.arr->items))},
    };
    for (const Row& r : rows) EXPECT_EQ(RValue_HashForExtension(&r.value), r.hash) << RValue_KindName(&r.value);
    RValue unset = Kind(RV_UNSET);
    EXPECT_EQ(ErrorOf([&] { RValue_HashForExtension(&unset); }), "HASH argument is unset");
    RValue_FreeIfRef(&arr);
}

TEST(Value, StrDupAndBoundedLength)
{
    char* copy = VM_StrDup("text");
    EXPECT_STREQ(copy, "text");
    VM_Free(copy);
    EXPECT_EQ(VM_StrDup(nullptr), nullptr);
    // Has no terminator, so only the limit of 4 ends the scan. In the next check the terminator
    // comes first, and the limit of 10 is not reached.
    const char bytes[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(VM_StrNLen(bytes, 4), 4u);
    EXPECT_EQ(VM_StrNLen("ab", 10), 2u);
}
