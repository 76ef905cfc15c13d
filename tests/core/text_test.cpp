// Text forms of values, arrays, structs and methods; the visited set; builders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/array.h"
#include "core/error.h"
#include "core/container_text.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/method.h"
#include "core/nursery.h"
#include "core/operators.h"
#include "core/object.h"
#include "core/value.h"
#include "core/value_text.h"
#include "platform/main_thread.h"
#include "support.h"

namespace {

class TextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
    }
    void TearDown() override
    {
        EXPECT_EQ(VisitedSet_Count(), 0);
        GC_CollectAll();
    }
};

std::string TextOf(const RValue& v)
{
    TextBuilder b;
    TextBuilder_AppendValue(&b, &v);
    std::string s = b.text ? b.text : "";
    EXPECT_EQ(s.size(), b.length);
    TextBuilder_Free(&b);
    return s;
}

using coretest::Num;

TEST_F(TextTest, ScalarForms)
{
    struct Row {
        RValue value;
        const char* text;
    };
    RValue ref{};
    RValue_InitRefTag(&ref, 0x1000001, 3);
    RValue i64{};
    RValue_InitInt64(&i64, -5);
    const Row rows[] = {
        {Num(3), "3"},
        {Num(2.5), "2.50"},
        {Num(1.0 / 3.0), "0.33"},
        {Num(1e15), "1000000000000000"},
        {Num(1e20), "100000000000000000000.00"},
        {Num(-0.0), "0"},
        {Num(-INFINITY), "-inf"},
        {Num(NAN), "NaN"},
        {ref, "ref sprite 3"},
        {i64, "-5"},
    };
    for (const Row& row : rows) EXPECT_EQ(TextOf(row.value), row.text);
}

TEST_F(TextTest, ArraysQuoteStringsAndNest)
{
    RValue a{}, inner{}, s{};
    RValue_NewArray(&a);
    RValue_NewArray(&inner);
    RValue one = Num(1), twoHalf = Num(2.5);
    RValue_InitString(&s, "a");
    Array_SetElement(&a, &one, nullptr, 0);
    Array_SetElement(&a, &s, nullptr, 1);
    Array_SetElement(&inner, &twoHalf, nullptr, 0);
    Array_SetElement(&a, &inner, nullptr, 2);
    EXPECT_EQ(TextOf(a), "[ 1,\"a\",[ 2.50 ] ]");
    EXPECT_EQ(TextOf(s), "a") << "a string at top level has no quotes";
    RValue empty{};
    RValue_NewArray(&empty);
    EXPECT_EQ(TextOf(empty), "[  ]");
    RValue_FreeIfRef(&s);
}

TEST_F(TextTest, CyclesPrintWarningsInstead)
{
    RValue a{};
    RValue_NewArray(&a, 1);
    Array_SetElementInPlace(&a, &a, nullptr, 0);
    EXPECT_EQ(TextOf(a), "[ \"Warning: recursive array found\" ]");

    RValue s{};
    RValue_NewStruct(&s);
    InitStructObject(s.obj);
    s.obj->AddRValue("me", &s);
    EXPECT_EQ(TextOf(s), "{ me : \"Warning: recursive struct found\" }");

    // A struct inside an array inside the struct.
    RValue t{};
    RValue_NewStruct(&t);
    InitStructObject(t.obj);
    RValue arr{};
    RValue_NewArray(&arr, 1);
    Array_SetElementInPlace(&arr, &t, nullptr, 0);
    t.obj->AddRValue("list", &arr);
    EXPECT_EQ(TextOf(t), "{ list : [ \"Warning: recursive struct found\" ] }");
}

TEST_F(TextTest, StructsAndMethods)
{
    RValue s{};
    RValue_NewStruct(&s);
    InitStructObject(s.obj);
    s.obj->AddString("name", "bob");
    EXPECT_EQ(TextOf(s), "{ name : \"bob\" }");
    s.obj->AddString("@@hidden@@", "x");
    EXPECT_EQ(TextOf(s), "{ name : \"bob\" }");

    RValue plain{};
    RValue_NewStruct(&plain); // no prototype: no "toString", no text
    EXPECT_EQ(TextOf(plain), "");
    // A "toString" that is no function appends nothing; one of a kind the
    // callable test does not know (an array) reports.
    plain.obj->AddReal("toString", 3);
    EXPECT_EQ(TextOf(plain), "");
    RValue arr{};
    RValue_NewArray(&arr);
    plain.obj->AddRValue("toString", &arr);
    RValue_FreeIfRef(&arr);
    EXPECT_EQ(coretest::ErrorOf([&] { TextOf(plain); }), "unhandled type for JS_IsCallable 2");

    RValue m{};
    VM_MakeNativeMethod(&m, nullptr, "jump");
    EXPECT_EQ(TextOf(m), "function jump");
    VM_MakeNativeMethod(&m, nullptr, nullptr);
    EXPECT_EQ(TextOf(m), "function");
}

TEST_F(TextTest, VisitedSetStaysSortedAndIgnoresUnknownRemovals)
{
    int cells[20];
    for (int i = 19; i >= 0; --i) VisitedSet_Add(&cells[(i * 7) % 20]);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(VisitedSet_Contains(&cells[i]));
    int other;
    VisitedSet_Remove(&other); // prints a diagnostic, changes nothing
    EXPECT_EQ(VisitedSet_Count(), 20);
    for (int i = 0; i < 20; ++i) VisitedSet_Remove(&cells[i]);
    EXPECT_EQ(VisitedSet_Count(), 0);
}

TEST_F(TextTest, BuilderGrowsAndStaysTerminated)
{
    TextBuilder b;
    for (int i = 0; i < 200; ++i) {
        RValue v = Num(i);
        TextBuilder_AppendValue(&b, &v);
    }
    EXPECT_EQ(b.text[b.length], '\0');
    EXPECT_EQ(std::string(b.text).substr(0, 12), "012345678910");
    EXPECT_GT(b.capacity, b.length);
    TextBuilder_Free(&b);
    EXPECT_EQ(b.text, nullptr);
}

TEST_F(TextTest, AnUnsetValueReportsAndAppendsNothing)
{
    RValue unset{};
    RValue_InitUnset(&unset);
    std::string message;
    try {
        TextOf(unset);
    } catch (const VVHVLException& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, "STRING argument is unset");
    g_bSuppressErrors = true;
    EXPECT_EQ(TextOf(unset), "");
    g_bSuppressErrors = false;
    g_bErrorPending = false;
}

// The scratch arena: bumped allocations, the release of the latest one only,
// and a frame reset that keeps the size the frame's last chunk had.
TEST(Nursery, ReleasesOnlyTheLatestAndSettlesAtTheLastChunkSize)
{
    Nursery_Reset();
    // Larger than anything earlier frames needed: a chunk of half again its size.
    constexpr uint32_t n = 1u << 20;
    auto* a = static_cast<char*>(Nursery_Alloc(n));
    auto* b = static_cast<char*>(Nursery_Alloc(n / 4));
    EXPECT_EQ(b, a + n) << "the rest of the chunk serves the next request";
    Nursery_Release(a); // not the latest: nothing
    auto* c = static_cast<char*>(Nursery_Alloc(8));
    EXPECT_EQ(c, b + n / 4);
    Nursery_Release(c);
    EXPECT_EQ(Nursery_Alloc(8), c) << "the latest allocation's bytes came back";
    a[0] = 1; // still writable: nothing was freed before the reset
    Nursery_Reset();
    // The main block now has the last chunk's size (n * 1.5): it holds n and
    // n / 2 back to back, and one more byte needs a chunk of its own.
    auto* d = static_cast<char*>(Nursery_Alloc(n));
    auto* e = static_cast<char*>(Nursery_Alloc(n / 2));
    EXPECT_EQ(e, d + n);
    auto* f = static_cast<char*>(Nursery_Alloc(1));
    EXPECT_NE(f, e + n / 2);
    Nursery_Reset();
}

// Joining or printing texts past the longest string (31 bits of length) is
// refused with an error before anything is copied, never wrapped around.
TEST_F(TextTest, TextsPastTheLongestStringAreRefused)
{
    // One zero-filled block that is never written: its pages stay untouched.
    char* block = static_cast<char*>(std::calloc(size_t(REFSTRING_MAX_LENGTH) + 1, 1));
    ASSERT_NE(block, nullptr);
    auto holder = [&](uint32_t length) {
        RValue v{};
        RefString_InitConstant(&v, block);
        v.str->m_size = length | REFSTRING_STATIC_BIT;
        return v;
    };
    RValue half = holder(0x40000000u);
    RValue other = holder(0x40000000u);
    RValue longest = holder(REFSTRING_MAX_LENGTH);

    EXPECT_EQ(coretest::ErrorOf([&] { RValue_AddAssign(&half, &other); }),
              "string concatenation :: resulting string is too long");
    EXPECT_EQ(RValue_Kind(&half), RV_STRING);
    EXPECT_EQ(half.str->Length(), 0x40000000u) << "the left value is unchanged";

    RValue a{};
    RValue_NewArray(&a);
    Array_SetElement(&a, &longest, nullptr, 0); // printed in quotes: one byte too many
    EXPECT_EQ(coretest::ErrorOf([&] { TextOf(a); }), "resulting string is too long");
    EXPECT_EQ(g_TextQuoteDepth, 0);

    RValue_Free(&a);
    RValue_Free(&half);
    RValue_Free(&other);
    RValue_Free(&longest);
    std::free(block);
}

} // namespace
