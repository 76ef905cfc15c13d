// Arrays: growth, bad indices, copy-on-write, two-index stores, property elements.
#include <gtest/gtest.h>

#include <string>

#include "core/array.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/object.h"
#include "core/value.h"
#include "platform/main_thread.h"

namespace {

class ArrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
        // A store decides whether to copy by looking at the current owner context, so the switch
        // and the context are both fixed here. Tests move to another context with ArrayOwnerScope.
        g_ArrayCopyOnWrite = true;
        g_CurrentArrayOwner = 1;
        // The record of the last bad index stays until overwritten. Without the reset a test could
        // pass on values left by an earlier one.
        g_ArrayIndexError = {};
    }
    void TearDown() override
    {
        g_CurrentArrayOwner = 0;
        GC_CollectAll();
    }
    static RValue Num(double d)
    {
        RValue v{};
        RValue_InitReal(&v, d);
        return v;
    }
};

// The message of the error a call reports.
template <typename F>
std::string ReportedMessage(F&& f)
{
    // Sees only errors that are thrown, so it cannot be used while g_bSuppressErrors is set. Other
    // exception types pass through to the test framework, and the fixed text at the end tells "no
    // error" apart from an empty message.
    try {
        f();
    } catch (const VVHVLException& e) {
        return e.Message();
    }
    return "(nothing reported)";
}

// Whether the value layer's copy hooks reach the array layer yet.
bool CopyHooksLive()
{
    RValue a{}, b{};
    RValue_NewArray(&a);
    const int32_t before = a.arr->refCount;
    RValue_CopyConstruct(&b, &a);
    // Compared before b is freed, since freeing it takes the count back down and would hide the
    // difference.
    const bool live = a.arr->refCount != before;
    RValue_FreeIfRef(&b);
    return live;
}

TEST_F(ArrayTest, WritingPastTheEndGrowsWithZeros)
{
    RValue a{};
    RValue_NewArray(&a);
    RValue seven = Num(7);
    // Storing at index 5 of an empty array makes the length 6. Indices 0 to 4 must become real
    // numbers of value 0, not undefined.
    Array_SetElement(&a, &seven, nullptr, 5);
    ASSERT_EQ(a.arr->length, 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(RValue_Kind(&a.arr->items[i]), RV_NUMBER);
        EXPECT_EQ(a.arr->items[i].val, 0.0);
    }
    EXPECT_EQ(a.arr->items[5].val, 7.0);
    // Appending one at a time keeps the visible length exact.
    for (int i = 6; i < 1000; ++i) Array_SetElement(&a, &seven, nullptr, i);
    EXPECT_EQ(a.arr->length, 1000);
}

TEST_F(ArrayTest, BadIndicesReportInsteadOfMisbehaving)
{
    RValue a{};
    RValue_NewArray(&a, 3);
    RValue one = Num(1);

    // A negative index does not throw here: the store is dropped and g_ArrayIndexError keeps the
    // index and the length at that time.
    Array_SetElement(&a, &one, nullptr, -1);
    EXPECT_EQ(a.arr->length, 3);
    EXPECT_EQ(g_ArrayIndexError.set, 1);
    EXPECT_EQ(g_ArrayIndexError.index, -1);
    EXPECT_EQ(g_ArrayIndexError.length, 3);

    // RValue_ArrayElementRef never grows the array, so index 3 with length 3 is already an error,
    // whereas Array_SetElement would extend the array.
    EXPECT_EQ(ReportedMessage([&] { RValue_ArrayElementRef(&a, 3); }), "index out of bounds request 3 maximum size is 3");
    RValue n = Num(1);
    EXPECT_EQ(ReportedMessage([&] { RValue_ArrayElementRef(&n, 0); }), "trying to index variable that is not an array");
    EXPECT_NE(ReportedMessage([&] { RValue_GetWritableArray(&a, -4); }).find("index out of range"), std::string::npos);
    // A huge index is refused before anything is allocated.
    EXPECT_NE(ReportedMessage([&] { RValue_GetWritableArray(&a, 0x7FFFFFFF); }).find("index out of range"),
              std::string::npos);
    // 200000000 fits easily in an int32, so the refusal comes from a lower limit on array size and
    // not from overflow.
    EXPECT_NE(ReportedMessage([&] { Array_SetElement(&a, &one, nullptr, 200000000); }).find("index out of range"),
              std::string::npos);
    EXPECT_EQ(a.arr->length, 3);

    // Set only after the index checks, because from here on even a store to the valid index 0 is
    // refused.
    a.arr->flags |= ARRAY_FLAG_IMMUTABLE;
    EXPECT_EQ(ReportedMessage([&] { Array_SetElement(&a, &one, nullptr, 0); }), "Unable to write to immutable array");
    // While errors are suppressed the compiled path still answers a usable slot.
    g_bSuppressErrors = true;
    // With errors suppressed nothing is thrown, so the caller goes on to write through the
    // returned pointer. It must not be null, and the assignment below shows that it can be
    // written.
    RValue* slot = RValue_GetWritableArray(&a, -1);
    g_bSuppressErrors = false;
    ASSERT_NE(slot, nullptr);
    RValue_Assign(slot, &one);
}

TEST_F(ArrayTest, CopyOnWriteCopiesForAnotherContextOnly)
{
    // Without working hooks an assignment would not raise the reference count, b would not count
    // as a second holder, and the checks below would mean nothing.
    if (!CopyHooksLive()) GTEST_SKIP() << "the value layer's array hooks still have their stand-in bodies";
    RValue a{}, b{};
    RValue_NewArray(&a);
    RValue five = Num(5), one = Num(1);
    Array_SetElement(&a, &five, nullptr, 0); // owner context 1 takes the record
    RValue_Assign(&b, &a);
    {
        // A copy needs two things at once: a shared record and a writer from another owner
        // context. Here the record belongs to context 1, a and b share it, and context 2 writes,
        // so b moves to a record of its own and a keeps 5. The previous context returns when the
        // scope ends.
        ArrayOwnerScope other(2);
        Array_SetElement(&b, &one, nullptr, 0);
    }
    EXPECT_NE(a.arr, b.arr);
    EXPECT_EQ(a.arr->items[0].val, 5.0);
    EXPECT_EQ(b.arr->items[0].val, 1.0);
    // Same context, shared record: written in place.
    RValue c{};
    RValue_Assign(&c, &a);
    // The record is shared again, but the writer is context 1, its owner. No copy is made, so a
    // sees the new value too.
    Array_SetElement(&c, &one, nullptr, 0);
    EXPECT_EQ(c.arr, a.arr);
    EXPECT_EQ(a.arr->items[0].val, 1.0);
    // Sole owner from another context: written in place too.
    RValue d{};
    RValue_NewArray(&d, 1);
    {
        ArrayOwnerScope other(3);
        // Context 3 is foreign to this record, but d is its only holder. Nobody else could notice
        // the write, so the record must stay the same one.
        ArrayRecord* before = d.arr;
        Array_SetElement(&d, &five, nullptr, 0);
        EXPECT_EQ(d.arr, before);
    }
    RValue_FreeIfRef(&b);
    RValue_FreeIfRef(&c);
}

TEST_F(ArrayTest, GrowingThroughASharedArrayLeavesTheOtherOwnerAlone)
{
    RValue a{}, b{};
    RValue_NewArray(&a, 2);
    RValue_Assign(&b, &a);
    {
        ArrayOwnerScope other(2);
        RValue slot{};
        slot.kind = RV_UNDEFINED;
        // The two true arguments ask for an element to write into, which grows the array to 6 even
        // before a value is stored. The copy must come before the growth, or a would grow as well.
        ASSERT_TRUE(Array_GetElement(&slot, &b, nullptr, 5, true, true));
    }
    EXPECT_EQ(a.arr->length, 2);
    EXPECT_EQ(b.arr->length, 6);
    RValue_FreeIfRef(&b);
}

TEST_F(ArrayTest, CopiesAreShallowAndSourceCountDrops)
{
    RValue a{};
    RValue_NewArray(&a, 3);
    RValue s{};
    RValue_InitString(&s, "text");
    Array_SetElement(&a, &s, nullptr, 1);
    const int32_t count = a.arr->refCount;
    // Copies two elements from index 1 on for owner context 9, so items[0] of the copy is items[1]
    // of the source, the text.
    ArrayRecord* copy = Array_Copy(a.arr, 9, 1, 2);
    EXPECT_EQ(copy->length, 2);
    EXPECT_EQ(copy->writeOwner, 9);
    EXPECT_STREQ(RValue_GetText(&copy->items[0]), "text");
    // Array_Copy gives up one reference to its source on behalf of the value that moves to the
    // copy. A caller that still needs the source has to allow for that.
    EXPECT_EQ(a.arr->refCount, count - 1);
    RValue_FreeIfRef(&s);
}

TEST_F(ArrayTest, TwoIndexWriteOnNonArrayBuildsNestedArrays)
{
    RValue v = Num(3);
    RValue slot{};
    slot.kind = RV_UNDEFINED;
    // First half of storing 9 at v[2][1]. The number in v is replaced by an array of length 3, and
    // slot receives a pointer to element 2.
    ASSERT_TRUE(Array_GetElement(&slot, &v, nullptr, 2, true, true));
    ASSERT_EQ(RValue_Kind(&v), RV_ARRAY);
    EXPECT_EQ(v.arr->length, 3);
    ASSERT_EQ(RValue_Kind(&slot), RV_PTR);
    EXPECT_EQ(g_ArrayWriteHolder, v.arr->owner);
    RValue nine = Num(9);
    // Second half: the store goes through that pointer and turns element 2 into an array of length
    // 2. The pointer leads into the items of v, so v must not be resized between the two halves.
    Array_SetElement(static_cast<RValue*>(slot.ptr), &nine, nullptr, 1);
    RValue* inner = &v.arr->items[2];
    ASSERT_EQ(RValue_Kind(inner), RV_ARRAY);
    EXPECT_EQ(inner->arr->length, 2);
    EXPECT_EQ(inner->arr->items[1].val, 9.0);

    RValue out{};
    out.kind = RV_UNDEFINED;
    // With both flags false this is a plain read: past the end it returns false, yields 0 and
    // records the bad index, and the array keeps its length of 3.
    EXPECT_FALSE(Array_GetElement(&out, &v, nullptr, 7, false, false));
    EXPECT_EQ(g_ArrayIndexError.index, 7);
    EXPECT_EQ(g_ArrayIndexError.length, 3);
    EXPECT_EQ(out.val, 0.0);
}

int64_t g_getterIndex = 0;
void Getter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // -999 marks a call with the wrong number or kind of arguments. The variable starts at 0, the
    // index the test expects, so the result 42 is what proves that the getter ran.
    g_getterIndex = argc == 1 && RValue_Kind(&args[0]) == RV_INT64 ? args[0].v64 : -999;
    RValue_AssignReal(&result, 42);
}

TEST_F(ArrayTest, PropertyElementsReadThroughTheirGetter)
{
    VVObjectBase* owner = VVObjectBase::Allocate(0, RV_UNSET, OBJKIND_STRUCT, false);
    VVObjectBase* prop = VM_MakeNativeProperty(owner, reinterpret_cast<void*>(&Getter), nullptr);
    RValue a{};
    RValue_NewArray(&a, 2);
    RValue pv{};
    RValue_InitObject(&pv, prop);
    // Puts the property itself into the element, so that later reads of index 0 go through its
    // getter.
    Array_SetElementInPlace(&a, &pv, nullptr, 0);
    RValue out{};
    out.kind = RV_UNDEFINED;
    ASSERT_TRUE(Array_GetElement(&out, &a, nullptr, 0, false, false));
    EXPECT_EQ(out.val, 42.0);
    EXPECT_EQ(g_getterIndex, 0);
    // No setter: storing into the element reports.
    RValue one = Num(1);
    // The property was made with a null setter, so a store has nothing to call and must report.
    EXPECT_EQ(ReportedMessage([&] { Array_AssignElement(&a.arr->items[0], &one, nullptr, 0); }),
              "Unable to set property");
}

// What the last getter or setter call received.
struct PropertyCall {
    int calls = 0;
    CInstance* self = nullptr;
    int argc = -1;
    // A getter call fills only the first entry, because it receives the index alone.
    uint32_t kinds[2] = {};
    int64_t index = 0;
    double value = 0;
};
PropertyCall g_call;
void RecordingGetter(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The new record is built in full from the old one before it is assigned, so the call count
    // carries on.
    g_call = {g_call.calls + 1, self, argc, {RValue_Kind(&args[0]), 0}, args[0].v64, 0};
    RValue_AssignReal(&result, 5);
}
void RecordingSetter(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    // A setter receives the value in args[0] and the index in args[1], while a getter finds the
    // index in args[0].
    g_call = {g_call.calls + 1, self, argc, {RValue_Kind(&args[0]), RValue_Kind(&args[1])}, args[1].v64, args[0].val};
}

// The getter and setter paths of property elements: the context or the given
// self as self, the index as an int64 (the whole-value marker too), the
// reports of a null self and of a missing routine, and a property bound to the
// method prototype, which calls nothing.
TEST_F(ArrayTest, PropertyRoutinesTakeTheirSelfAndIndexOrReport)
{
    VVObjectBase* owner = VVObjectBase::Allocate(0, RV_UNSET, OBJKIND_STRUCT, false);
    // A second object apart from owner, so that the recorded self shows whether the bound context
    // or the caller's self was used.
    auto* caller = reinterpret_cast<CInstance*>(VVObjectBase::Allocate(0, RV_UNSET, OBJKIND_STRUCT, false));
    auto value = [](VVObjectBase* p) {
        RValue v{};
        RValue_InitObject(&v, p);
        return v;
    };
    // The four properties differ in one respect each: bound has a context, loose has none, blind
    // has no routines, and onPrototype has the method prototype as its context.
    RValue bound = value(VM_MakeNativeProperty(owner, reinterpret_cast<void*>(&RecordingGetter),
                                               reinterpret_cast<void*>(&RecordingSetter)));
    RValue loose = value(VM_MakeNativeProperty(nullptr, reinterpret_cast<void*>(&RecordingGetter),
                                               reinterpret_cast<void*>(&RecordingSetter)));
    RValue blind = value(VM_MakeNativeProperty(owner, nullptr, nullptr));
    RValue onPrototype = value(VM_MakeNativeProperty(Method_GetPrototype(), reinterpret_cast<void*>(&RecordingGetter),
                                                     nullptr));
    RValue a{};
    RValue_NewArray(&a, 4);
    Array_SetElementInPlace(&a, &bound, nullptr, 0);
    Array_SetElementInPlace(&a, &loose, nullptr, 1);
    Array_SetElementInPlace(&a, &blind, nullptr, 2);
    Array_SetElementInPlace(&a, &onPrototype, nullptr, 3);
    RValue out{};
    out.kind = RV_UNDEFINED;

    // Reads: the bound context is self; without one the given self is.
    g_call = {};
    ASSERT_TRUE(Array_GetElement(&out, &a, caller, 0, false, false));
    EXPECT_EQ(g_call.self, reinterpret_cast<CInstance*>(owner));
    EXPECT_EQ(g_call.argc, 1);
    EXPECT_EQ(g_call.kinds[0], RV_INT64);
    EXPECT_EQ(g_call.index, 0);
    ASSERT_TRUE(Array_GetElement(&out, &a, caller, 1, false, false));
    EXPECT_EQ(g_call.self, caller);
    EXPECT_EQ(g_call.index, 1);
    // Without a bound context the given self is the only candidate, so a null one must be reported
    // before the getter is reached.
    EXPECT_EQ(ReportedMessage([&] { Array_GetElement(&out, &a, nullptr, 1, false, false); }),
              "Dynamically bound property called with NULL self");
    EXPECT_EQ(ReportedMessage([&] { Array_GetElement(&out, &a, caller, 2, false, false); }), "Unable to get property");
    // Bound to the method prototype: nothing is called, the result stays.
    const int calls = g_call.calls;
    // 77 is planted because the getter would answer 5, so an untouched result can be told from a
    // fresh one.
    RValue_AssignReal(&out, 77);
    ASSERT_TRUE(Array_GetElement(&out, &a, caller, 3, false, false));
    EXPECT_EQ(g_call.calls, calls);
    EXPECT_EQ(out.val, 77.0);
    // A property value read whole passes the no-index marker.
    ASSERT_TRUE(Array_GetElement(&out, &bound, caller, ARRAY_INDEX_NONE, false, false));
    EXPECT_EQ(g_call.index, static_cast<int64_t>(ARRAY_INDEX_NONE));
    // 5 in place of the 77 left above shows that the getter did run this time.
    EXPECT_EQ(out.val, 5.0);

    // Writes: the value, then the index as an int64.
    RValue nine = Num(9);
    // Element 0 holds a property, so the store becomes a setter call with two arguments, and the
    // bound context wins over caller as self.
    Array_SetElement(&a, &nine, caller, 0);
    EXPECT_EQ(g_call.self, reinterpret_cast<CInstance*>(owner));
    EXPECT_EQ(g_call.argc, 2);
    EXPECT_EQ(g_call.kinds[0], RV_NUMBER);
    EXPECT_EQ(g_call.value, 9.0);
    EXPECT_EQ(g_call.kinds[1], RV_INT64);
    EXPECT_EQ(g_call.index, 0);
    EXPECT_TRUE(Array_IsPropertyValue(&a.arr->items[0])) << "the setter stores, the element stays the property";
    // A property target itself (no array) is written through its setter.
    Array_SetElement(&loose, &nine, caller, ARRAY_INDEX_NONE);
    EXPECT_EQ(g_call.self, caller);
    EXPECT_EQ(g_call.index, static_cast<int64_t>(ARRAY_INDEX_NONE));
    EXPECT_EQ(ReportedMessage([&] { Array_SetElement(&a, &nine, nullptr, 1); }),
              "Dynamically bound property called with NULL self");
    EXPECT_EQ(ReportedMessage([&] { Array_SetElement(&a, &nine, caller, 2); }), "Unable to set property");
}

TEST_F(ArrayTest, ElementOrNullReportsAnUnsetValueOnly)
{
    RValue unset{};
    RValue_InitUnset(&unset);
    EXPECT_EQ(ReportedMessage([&] { Array_ElementOrNull(&unset, 0); }), "ARRAY argument is unset");
    RValue n = Num(1);
    // The inner check covers the return value and the outer one the silence: a value that is no
    // array gives null without a report.
    EXPECT_EQ(ReportedMessage([&] { EXPECT_EQ(Array_ElementOrNull(&n, 0), nullptr); }), "(nothing reported)");
    RValue a{};
    RValue_NewArray(&a, 2);
    // With length 2 only indices 0 and 1 exist. Both neighbours, 2 and -1, give null quietly, so
    // callers have to test the pointer.
    EXPECT_EQ(Array_ElementOrNull(&a, 2), nullptr);
    EXPECT_EQ(Array_ElementOrNull(&a, -1), nullptr);
    EXPECT_EQ(Array_ElementOrNull(&a, 1), &a.arr->items[1]);
}

} // namespace
