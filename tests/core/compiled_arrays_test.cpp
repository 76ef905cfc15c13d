// Arrays through the kit: a[i], a[i] = v, self.a[i], self.a[i] = v and the
// two-index stores a[i][j] = v and self.grid[i][j] = v, with bad indices,
// growth, copy-on-write and the collector's barrier.
#include <gtest/gtest.h>

#include <string>

#include "compiled_fixture.h"
#include "core/array.h"
#include "core/gc.h"
#include "core/memory.h"
#include "gc_harness.h"
#include "support.h"

// function fill_grid(w, h) { for (i...) for (j...) self.grid[i][j] = i * 10 + j; }
HVL_SCRIPT(fill_grid, w, h)
{
    for (hvl::Value i(0); hvl::Lt(i, w); i = hvl::Add(i, 1))
        for (hvl::Value j(0); hvl::Lt(j, h); j = hvl::Add(j, 1))
            hvl::SetElement(self, HVL_VAR("grid"), RValue_AsInt32(&i), RValue_AsInt32(&j),
                            hvl::Add(hvl::Mul(i, 10), j));
    return result;
}

namespace {

using coretest::ReportOf;

// The array tokens of the test's own script context and of another one
// (records made under token 0 would be claimed by the first context to touch them).
constexpr int64_t kThisContext = 5;
constexpr int64_t kOtherContext = 6;

class CompiledArraysTest : public coretest::CompiledProgramTest {
protected:
    ArrayOwnerScope m_context{kThisContext};

    static hvl::Value Numbers(std::initializer_list<int> values)
    {
        hvl::Value a;
        int i = 0;
        for (int v : values) hvl::SetIndex(a, i++, hvl::Value(v));
        return a;
    }
    static int Length(const RValue& a) { return RValue_Kind(&a) == RV_ARRAY && a.arr ? a.arr->length : -1; }
};

TEST_F(CompiledArraysTest, IndexReadsAndReportsBadIndices)
{
    hvl::Value a = Numbers({4, 5, 6});
    EXPECT_TRUE(hvl::Eq(hvl::Index(a, 2), 6));
    struct Case {
        int index;
        const char* report;
    } cases[] = {{3, "index out of bounds request 3 maximum size is 3"},
                 {-1, "index out of bounds request -1 maximum size is 3"}};
    for (const Case& c : cases) EXPECT_EQ(ReportOf([&] { hvl::Index(a, c.index); }), c.report);
    EXPECT_EQ(ReportOf([&] { hvl::Index(hvl::Value(7), 0); }), "trying to index variable that is not an array");
}

TEST_F(CompiledArraysTest, SetIndexMakesGrowsAndReports)
{
    hvl::Value a; // undefined becomes an array
    hvl::SetIndex(a, 5, hvl::String("last"));
    ASSERT_EQ(Length(a), 6);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(hvl::Eq(hvl::Index(a, i), 0)) << i;
    EXPECT_STREQ(RValue_GetText(&a.arr->items[5]), "last");
    EXPECT_EQ(ReportOf([&] { hvl::SetIndex(a, -1, hvl::Value(1)); }), "index out of range: negative array index -1");
    EXPECT_EQ(Length(a), 6);
    // A value that lives in the array being grown survives the growth.
    hvl::SetIndex(a, 1000, a.arr->items[5]);
    ASSERT_EQ(Length(a), 1001);
    EXPECT_STREQ(RValue_GetText(&a.arr->items[1000]), "last");
    EXPECT_EQ(a.arr->items[5].str, a.arr->items[1000].str);
}

TEST_F(CompiledArraysTest, AFarIndexTheMemoryCannotHoldIsReportedAndChangesNothing)
{
    hvl::Value a = Numbers({1, 2});
    // 16 MiB to give: 3,000,000 elements would take 48.
    MemoryManager::SetAvailableSource([]() -> uint64_t { return 16u << 20; });
    const std::string report = ReportOf([&] { hvl::SetIndex(a, 3000000, hvl::Value(9)); });
    hvl::SetIndex(a, 100000, hvl::Value(9)); // a near one still grows
    MemoryManager::SetAvailableSource(nullptr);
    EXPECT_EQ(report, "index out of range: not enough memory for array index 3000000");
    EXPECT_EQ(Length(a), 100001);
    EXPECT_EQ(ReportOf([&] { hvl::SetIndex(a, ARRAY_MAX_LENGTH, hvl::Value(9)); }),
              "index out of range: array index " + std::to_string(ARRAY_MAX_LENGTH) + " exceeds the largest length " +
                  std::to_string(ARRAY_MAX_LENGTH));
}

TEST_F(CompiledArraysTest, CopyOnWriteBetweenScriptContexts)
{
    hvl::Value a = Numbers({1, 2});
    hvl::Value b = a; // shares the record
    {
        // Another script context writes through b: b gets its own copy.
        ArrayOwnerScope owner(kOtherContext);
        hvl::SetIndex(b, 0, hvl::Value(9));
        hvl::SetIndex(b, 0, 1, hvl::Value(8)); // and a two-index store copies nothing more of a
    }
    EXPECT_NE(a.arr, b.arr);
    EXPECT_TRUE(hvl::Eq(hvl::Index(a, 0), 1));
    EXPECT_EQ(Length(hvl::Index(b, 0)), 2);
    // The owning context writes the shared record in place.
    hvl::Value c = a;
    hvl::SetIndex(c, 1, hvl::Value(7));
    EXPECT_EQ(a.arr, c.arr);
    EXPECT_TRUE(hvl::Eq(hvl::Index(a, 1), 7));
}

TEST_F(CompiledArraysTest, MemberElementsReadWriteAndReport)
{
    hvl::Value s = hvl::NewStruct();
    CInstance* self = hvl::AsInstance(s);
    hvl::SetElement(self, HVL_VAR("list"), 3, hvl::Value(30)); // a missing member becomes an array
    hvl::Value list = hvl::Get(self, HVL_VAR("list"));
    ASSERT_EQ(Length(list), 4);
    EXPECT_TRUE(hvl::Eq(hvl::GetElement(self, HVL_VAR("list"), 3), 30));
    EXPECT_TRUE(hvl::Eq(hvl::GetElement(self, HVL_VAR("list"), 0), 0));
    EXPECT_EQ(ReportOf([&] { hvl::GetElement(self, HVL_VAR("list"), 4); }),
              "index out of bounds request 4 maximum size is 4");
    EXPECT_EQ(ReportOf([&] { hvl::SetElement(self, HVL_VAR("list"), -2, hvl::Value(1)); }),
              "index out of range: negative array index -2");
    EXPECT_EQ(g_ArrayIndexError.set, 0);
    // The member was shared with `list`: from another context the write copies.
    {
        ArrayOwnerScope owner(kOtherContext);
        hvl::SetElement(self, HVL_VAR("list"), 0, hvl::Value(5));
    }
    EXPECT_TRUE(hvl::Eq(hvl::Index(list, 0), 0));
    EXPECT_TRUE(hvl::Eq(hvl::GetElement(self, HVL_VAR("list"), 0), 5));
}

TEST_F(CompiledArraysTest, TwoIndexStoresMakeInnerArraysInPlace)
{
    // a[2][1] = v on a value that is no array: a has 3 elements, a[2] has 2.
    hvl::Value a(4);
    {
        ArrayOwnerScope owner(77); // "@@array_set_owner@@" has marked the context
        hvl::SetIndex(a, 2, 1, hvl::String("v"));
    }
    ASSERT_EQ(Length(a), 3);
    EXPECT_TRUE(hvl::Eq(hvl::Index(a, 0), 0));
    hvl::Value row = hvl::Index(a, 2);
    ASSERT_EQ(Length(row), 2);
    EXPECT_TRUE(hvl::Eq(hvl::Index(row, 0), 0));
    EXPECT_STREQ(RValue_GetText(&row.arr->items[1]), "v");
    EXPECT_EQ(a.arr->writeOwner, 77);
    EXPECT_EQ(row.arr->writeOwner, 77);
    // An existing row of the same context grows in place; bad indices report.
    {
        ArrayOwnerScope owner(77);
        hvl::SetIndex(a, 2, 4, hvl::Value(1));
    }
    EXPECT_EQ(hvl::Index(a, 2).arr, row.arr);
    EXPECT_EQ(Length(row), 5);
    EXPECT_EQ(ReportOf([&] { hvl::SetIndex(a, -1, 0, hvl::Value(1)); }), "index out of range: negative array index -1");
    EXPECT_EQ(ReportOf([&] { hvl::SetIndex(a, 0, -3, hvl::Value(1)); }), "index out of range: negative array index -3");
    EXPECT_EQ(GC_RootDepth(), 0) << "the report left the outer array's root entry behind";
    EXPECT_EQ(Length(hvl::Index(a, 0)), 0) << "the element became an array before the bad inner index";

    // self.grid[i][j] through a compiled loop.
    hvl::Value s = hvl::NewStruct();
    CInstance* self = hvl::AsInstance(s);
    hvl::Call(hvl_Script_fill_grid, self, self, 3, 4);
    hvl::Value grid = hvl::Get(self, HVL_VAR("grid"));
    ASSERT_EQ(Length(grid), 3);
    for (int i = 0; i < 3; ++i) {
        hvl::Value r = hvl::GetElement(self, HVL_VAR("grid"), i);
        ASSERT_EQ(Length(r), 4);
        for (int j = 0; j < 4; ++j) EXPECT_TRUE(hvl::Eq(hvl::Index(r, j), i * 10 + j)) << i << "," << j;
    }
    // A row shared with a local is copied before the store, from another context.
    hvl::Value shared = hvl::GetElement(self, HVL_VAR("grid"), 1);
    {
        ArrayOwnerScope owner(kOtherContext);
        hvl::SetElement(self, HVL_VAR("grid"), 1, 0, hvl::Value(-1));
    }
    EXPECT_TRUE(hvl::Eq(hvl::Index(shared, 0), 10));
    EXPECT_TRUE(hvl::Eq(hvl::Index(hvl::GetElement(self, HVL_VAR("grid"), 1), 0), -1));
    // A report from the inner store unwinds through both holders of the member path.
    EXPECT_EQ(ReportOf([&] { hvl::SetElement(self, HVL_VAR("grid"), 0, -2, hvl::Value(1)); }),
              "index out of range: negative array index -2");
    EXPECT_EQ(GC_RootDepth(), 0);
}

TEST_F(CompiledArraysTest, TwoIndexStoreIntoAnOldHolderKeepsTheYoungValue)
{
    coretest::StartCheckedCollector();
    {
        // The locals are gone before the last collection.
        hvl::Value old;
        {
            gctest::GenerationScope generation(4);
            old = hvl::NewStruct();
            hvl::SetElement(hvl::AsInstance(old), HVL_VAR("grid"), 0, 0, hvl::Value(1));
        }
        gctest::Root("kit_old", old);
        // A young row and a young struct land in old arrays.
        hvl::SetElement(hvl::AsInstance(old), HVL_VAR("grid"), 2, 1, gctest::Tagged(5));
        hvl::Value t = gctest::Tagged(6);
        hvl::SetElement(hvl::AsInstance(old), HVL_VAR("grid"), 0, 3, t);
        t = hvl::Undefined();
        GC_Collect(0);
        hvl::Value row2 = hvl::GetElement(hvl::AsInstance(old), HVL_VAR("grid"), 2);
        hvl::Value row0 = hvl::GetElement(hvl::AsInstance(old), HVL_VAR("grid"), 0);
        EXPECT_TRUE(gctest::HasTag(&row2.arr->items[1], 5));
        EXPECT_TRUE(gctest::HasTag(&row0.arr->items[3], 6));
    }
    gctest::Unroot("kit_old");
    coretest::StopCheckedCollector();
}

} // namespace
