// Structures and the collector: structs and arrays held only by a structure
// survive collections; destroying or clearing the structure lets them go.
#include "ds_support_test.h"

#include "core/array.h"
#include "core/gc.h"
#include "core/object.h"
#include "platform/main_thread.h"

using namespace dstest;

namespace {

class DsGcTest : public DsTest {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
        // A full collection before the test starts, so that it does not begin with garbage left
        // over from an earlier one.
        GC_CollectAll();
        DsTest::SetUp();
    }
    void TearDown() override
    {
        // The base clean-up runs first, so the final collection comes after it and can take what
        // it let go.
        DsTest::TearDown();
        GC_StopThread();
        GC_CollectAll();
    }
    static Value NewStruct()
    {
        Value v;
        RValue_NewStruct(v.get());
        InitStructObject(v.get()->obj);
        return v;
    }
    static Value NewArray()
    {
        Value v;
        RValue_NewArray(v.get(), 2);
        return v;
    }
};

// Gives the object to look for in the object table. An array is tracked through its owner, a
// struct is the object itself, so v must be one or the other.
VVObjectBase* Holder(const Value& v)
{
    return RValue_Kind(v.get()) == RV_ARRAY ? static_cast<VVObjectBase*>(v.get()->arr->owner) : v.get()->obj;
}

// Whether the object is still in the table (the collector may move entries).
bool Alive(VVObjectBase* o)
{
    // Only addresses are compared and o is never read, so asking about an object that has already
    // been freed is allowed.
    for (int32_t i = 0; i < ObjectTable_Capacity(); ++i)
        if (ObjectTable_At(i) == o)
            return true;
    return false;
}

struct Holding {
    const char* kind;
    // item is 0 or 1 and keeps the two values apart where a position is needed: it is the key in a
    // map and the column in a grid. The others ignore it.
    void (*store)(Value& ds, const Value& v, int item);
    const char* destroy;
};

TEST_F(DsGcTest, ValuesHeldOnlyByAStructureSurviveCollections)
{
    const Holding rows[] = {
        {"list", [](Value& ds, const Value& v, int) { Ds("ds_list_add", {ds, v}); }, "ds_list_destroy"},
        {"map", [](Value& ds, const Value& v, int item) { Ds("ds_map_add", {ds, Num(item), v}); }, "ds_map_destroy"},
        {"stack", [](Value& ds, const Value& v, int) { Ds("ds_stack_push", {ds, v}); }, "ds_stack_destroy"},
        {"queue", [](Value& ds, const Value& v, int) { Ds("ds_queue_enqueue", {ds, v}); }, "ds_queue_destroy"},
        {"priority", [](Value& ds, const Value& v, int) { Ds("ds_priority_add", {ds, v, Num(1)}); }, "ds_priority_destroy"},
        {"grid", [](Value& ds, const Value& v, int item) { Ds("ds_grid_set", {ds, Num(item), Num(1), v}); }, "ds_grid_destroy"},
    };
    for (const Holding& row : rows) {
        const std::string kind = row.kind;
        // A grid needs its size at creation; the other names are built from the kind, "list"
        // giving ds_list_create.
        Value ds = kind == "grid" ? Ds("ds_grid_create", {Num(2), Num(2)}) : Ds(("ds_" + kind + "_create").c_str(), {});
        VVObjectBase* held[2];
        {
            // The inner block ends the life of s and a, after which the structure alone holds the
            // two values. The raw pointers taken from them hold nothing.
            Value s = NewStruct(), a = NewArray();
            row.store(ds, s, 0);
            row.store(ds, a, 1);
            held[0] = Holder(s);
            held[1] = Holder(a);
        }
        GC_CollectAll();
        GC_CollectAll();
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(Alive(held[i])) << row.kind << " item " << i;
        // The second half proves that the structure was what kept them: a collector that freed
        // nothing would pass the first half.
        Ds(row.destroy, {ds});
        GC_CollectAll();
        GC_CollectAll();
        for (int i = 0; i < 2; ++i)
            EXPECT_FALSE(Alive(held[i])) << row.kind << " item " << i << " outlived its structure";
    }
}

TEST_F(DsGcTest, PoppedStructLeavesTheStacksHoldAndCopiesKeepTheirOwn)
{
    Value stack = Ds("ds_stack_create", {});
    VVObjectBase* obj;
    {
        Value s = NewStruct();
        Ds("ds_stack_push", {stack, s});
        obj = s.get()->obj;
    }
    Value copy = Ds("ds_stack_create", {});
    Ds("ds_stack_copy", {copy, stack});
    // The popped value is a temporary that is gone at the end of the statement, so only the copy
    // can keep the struct alive during the next collection.
    Ds("ds_stack_pop", {stack});
    GC_CollectAll();
    EXPECT_TRUE(Alive(obj)); // the copy still holds it
    Ds("ds_stack_clear", {copy});
    GC_CollectAll();
    GC_CollectAll();
    EXPECT_FALSE(Alive(obj));
}

TEST_F(DsGcTest, StructsDoNotSurviveTheTextFormat)
{
    Value list = Ds("ds_list_create", {});
    Ds("ds_list_add", {list, NewStruct()});
    const std::string text = T(Ds("ds_list_write", {list}));
    EXPECT_EQ(text, "2F0100000100000006000000");
    Value back = Ds("ds_list_create", {});
    // Reading into a new list means its item can come only from the text. The struct's place is
    // kept, but what comes back at index 0 is undefined.
    Ds("ds_list_read", {back, Str(text.c_str())});
    EXPECT_EQ(K(Ds("ds_list_find_value", {back, Num(0)})), RV_UNDEFINED);
}

} // namespace
