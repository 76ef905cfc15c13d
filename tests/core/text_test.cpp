// Text forms of values, arrays, structs and methods; the visited set; builders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/array.h"
#include "core/container_text.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/method.h"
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

} // namespace
