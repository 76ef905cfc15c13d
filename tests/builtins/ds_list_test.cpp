// ds_list: growth, positions, the set forms, marks, sort, shuffle and copies.
#include "ds_support_test.h"

#include <algorithm>
#include <optional>

#include "builtins/ds_list.h"
#include "builtins/random.h"

using namespace dstest;

namespace {

using ListTest = DsTest;

TEST(ListClassTest, AddGrowsBySixteenThenByAnEighth)
{
    CDS_List list;
    std::vector<int32_t> capacities;
    RValue one{};
    RValue_InitReal(&one, 1);
    // The 129th add is the one that must grow past 128; there an eighth of the capacity is 16, so
    // the block goes to 144.
    for (int i = 0; i < 129; ++i) {
        const int32_t before = list.Capacity();
        list.Add(&one);
        if (list.Capacity() != before)
            capacities.push_back(list.Capacity());
    }
    const std::vector<int32_t> want = {16, 32, 48, 64, 80, 96, 112, 128, 144};
    EXPECT_EQ(capacities, want);
}

TEST_F(ListTest, PositionsOutsideTheListAndTheSetForms)
{
    Value l = Ds("ds_list_create", {});
    Ds("ds_list_add", {l, Num(1), Num(2)});
    Ds("ds_list_insert", {l, Num(2), Num(3)}); // at count: appends
    Ds("ds_list_insert", {l, Num(4), Num(9)}); // beyond: nothing
    // The list went from [1, 2] to [1, 2, 3]: position 2 equalled the count, while position 4 lay
    // past it and the 9 was dropped.
    EXPECT_EQ(N(Ds("ds_list_size", {l})), 3);
    EXPECT_EQ(N(Ds("ds_list_find_value", {l, Num(2)})), 3);
    EXPECT_EQ(K(Ds("ds_list_find_value", {l, Num(3)})), RV_UNDEFINED);
    EXPECT_EQ(N(Ds("ds_list_mark_as_list", {l, Num(7)})), -1);
    Ds("ds_list_delete", {l, Num(0)});
    EXPECT_EQ(N(Ds("ds_list_find_value", {l, Num(0)})), 2);

    std::string err;
    // The delete left [2, 3], so position 2 is now one past the end: ds_list_replace reports it,
    // where the set forms below extend the list.
    Ds("ds_list_replace", {l, Num(2), Num(0)}, &err);
    EXPECT_EQ(err, "ds_list_replace :: Trying to access an out-of-bounds index [| 2]");

    Value e = Ds("ds_list_create", {});
    // Setting position 5 of an empty list makes six items, and the five skipped ones read as the
    // number 0, not undefined.
    Ds("ds_list_set", {e, Num(5), Str("x")});
    EXPECT_EQ(N(Ds("ds_list_size", {e})), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(N(Ds("ds_list_find_value", {e, Num(i)})), 0);
    // The post form answers the value it pushes out (x) and the pre form the value it stores (z);
    // the y is stored in between and never answered.
    EXPECT_EQ(T(Ds("ds_list_set_post", {e, Num(5), Str("y")})), "x");
    EXPECT_EQ(T(Ds("ds_list_set_pre", {e, Num(5), Str("z")})), "z");
    EXPECT_EQ(T(Ds("ds_list_find_value", {e, Num(5)})), "z");
    {
        // For a negative position ds_list_set writes to the console with the list's index, 1 here
        // because l took slot 0; the post form raises an error instead.
        ConsoleCapture console;
        Ds("ds_list_set", {e, Num(-1), Num(0)}, &err);
        EXPECT_NE(console.Text().find("LIST 1 index is negative (-1)"), std::string::npos);
    }
    err.clear();
    Ds("ds_list_set_post", {e, Num(-1), Num(0)}, &err);
    EXPECT_EQ(err, "DS_LIST index is negative (-1)\n");
    // Position 2147483647 would need a count one higher, which an int32 cannot hold, so the size
    // must still be 6.
    Ds("ds_list_set", {e, Num(2147483647.0), Num(0)}, &err);
    EXPECT_EQ(N(Ds("ds_list_size", {e})), 6);
}

TEST_F(ListTest, AFarPositionIsRefusedAndLeavesTheListAsItWas)
{
    // Beyond the cap, or (with 32 MiB to give) a block the memory cannot
    // hold: the set forms report and change nothing. A near one still extends.
    struct Row {
        const char* builtin;
        double pos;
        bool scarce, refused;
    };
    const Row rows[] = {
        {"ds_list_set", CDS_List::kMaxItems + 1.0, false, true},
        {"ds_list_set_pre", 81336043, false, true},
        {"ds_list_set_post", 2147483647.0, false, true},
        {"ds_list_set", 3000000, true, true}, // 48 MiB of items
        {"ds_list_set_pre", 3000000, true, true},
        {"ds_list_set_post", 3000000, true, true},
        {"ds_list_set", 100000, true, false},
    };
    for (const Row& row : rows) {
        const std::string where = std::string(row.builtin) + " at " + std::to_string(row.pos);
        Value l = Ds("ds_list_create", {});
        Ds("ds_list_add", {l, Num(1), Str("two"), Num(3)});
        const CDS_List* list = DS_GetList(RValue_RefIndex(l.get()));
        ASSERT_NE(list, nullptr);
        // Capacity and written text are taken before the call, so a refusal that had already
        // swapped the block or moved the count would show up.
        const int32_t capacity = list->Capacity();
        const std::string before = T(Ds("ds_list_write", {l}));
        std::string err;
        {
            // The optional builds the memory limit only for rows that want it, and the inner scope
            // ends it before the checks need memory again.
            std::optional<callbyname::ScarceMemory> scarce;
            if (row.scarce)
                scarce.emplace();
            Ds(row.builtin, {l, Num(row.pos), Num(7)}, &err);
        }
        if (row.refused) {
            EXPECT_EQ(err, "DS_LIST index is too large (" + std::to_string(static_cast<int32_t>(row.pos)) + ")\n")
                << where;
            EXPECT_EQ(T(Ds("ds_list_write", {l})), before) << where;
            EXPECT_EQ(list->Capacity(), capacity) << where;
        } else {
            EXPECT_EQ(err, "") << where;
            EXPECT_EQ(N(Ds("ds_list_size", {l})), row.pos + 1) << where;
            EXPECT_EQ(N(Ds("ds_list_find_value", {l, Num(row.pos)})), 7) << where;
        }
        Ds("ds_list_destroy", {l}); // one slot for every row
    }
}

TEST_F(ListTest, OtherGrowthTheMemoryCannotGiveLeavesTheListAsItWas)
{
    // A full list of 2,100,016 items (33.6 MB): with 32 MiB to give, the
    // block an add, an insert or a copy would ask for is refused and nothing
    // changes.
    const double count = 2100016;
    struct Row {
        const char* builtin;
        bool copy; // into a new list
    } rows[] = {{"ds_list_add", false}, {"ds_list_insert", false}, {"ds_list_copy", true}};
    for (const Row& row : rows) {
        Value l = Ds("ds_list_create", {});
        // Position 2099999 makes 2100000 items; fifteen zeros and the text then bring the count to
        // 2100016 and use up the spare slots, so the next add needs a new block.
        Ds("ds_list_set", {l, Num(count - 17), Num(0)}); // 16 slots to spare
        for (int i = 0; i < 15; ++i)
            Ds("ds_list_add", {l, Num(0)});
        Ds("ds_list_add", {l, Str("last")});
        // dest holds one item of its own, so a copy that emptied it before failing would show in
        // its size.
        Value dest = Ds("ds_list_create", {});
        Ds("ds_list_add", {dest, Num(5)});
        std::string err;
        {
            callbyname::ScarceMemory scarce;
            if (row.copy)
                Ds(row.builtin, {dest, l}, &err);
            else if (std::string(row.builtin) == "ds_list_add")
                Ds(row.builtin, {l, Num(7)}, &err);
            else
                Ds(row.builtin, {l, Num(0), Num(7)}, &err);
        }
        // Unlike the set forms, these three fail without an error, so the size and the end items
        // are the only signs that nothing moved.
        EXPECT_EQ(err, "") << row.builtin;
        EXPECT_EQ(N(Ds("ds_list_size", {l})), count) << row.builtin;
        EXPECT_EQ(N(Ds("ds_list_find_value", {l, Num(0)})), 0) << row.builtin;
        EXPECT_EQ(T(Ds("ds_list_find_value", {l, Num(count - 1)})), "last") << row.builtin;
        EXPECT_EQ(N(Ds("ds_list_size", {dest})), 1) << row.builtin;
        Ds("ds_list_destroy", {l});
        Ds("ds_list_destroy", {dest});
    }
}

TEST_F(ListTest, ShuffleDrawsTwoPositionsForEachOfEightSwapsPerItem)
{
    // Every draw advances the one generator: a shuffle of n items takes 16 n
    // draws (one item still takes 16; none takes nothing).
    for (int n : {0, 1, 3}) {
        Value l = Ds("ds_list_create", {});
        for (int i = 0; i < n; ++i)
            Ds("ds_list_add", {l, Num(i)});
        Random_SetSeed(42);
        Ds("ds_list_shuffle", {l});
        // Equal next numbers from equal seeds mean equal draws used: for n = 3 that is 3 items * 8
        // swaps * 2 positions = 48.
        const uint32_t next = Random_Next();
        Random_SetSeed(42);
        for (int i = 0; i < 16 * n; ++i)
            Random_Next();
        EXPECT_EQ(next, Random_Next()) << n;
    }
}

TEST_F(ListTest, MarksDecideWhatAClearDestroys)
{
    Value l = Ds("ds_list_create", {}), m = Ds("ds_map_create", {}), m2 = Ds("ds_map_create", {});
    Ds("ds_list_add", {l, m, m2});
    Value marked = Ds("ds_list_mark_as_map", {l, Num(0)});
    // The mark sits in the top byte of the stored kind and is masked off in the value handed back.
    EXPECT_EQ(K(marked) & 0xFF000000u, 0u);
    EXPECT_EQ(N(Ds("ds_list_is_map", {l, Num(0)})), 1);
    EXPECT_EQ(N(Ds("ds_list_is_list", {l, Num(0)})), 0);
    // This mark joins the map mark and does not replace it, so item 0 carries both when the list
    // is cleared.
    Ds("ds_list_mark_as_list", {l, Num(0)});
    EXPECT_EQ(N(Ds("ds_list_is_list", {l, Num(0)})), 1);
    Ds("ds_list_mark_as_map", {l, Num(1)});
    Ds("ds_list_delete", {l, Num(1)}); // released, m2 stays alive
    EXPECT_EQ(N(Ds("ds_exists", {m2, Num(1)})), 1);
    Ds("ds_list_clear", {l}); // both marks: destroyed as a map
    EXPECT_EQ(N(Ds("ds_exists", {m, Num(1)})), 0);
    EXPECT_EQ(N(Ds("ds_list_size", {l})), 0);
}

TEST_F(ListTest, SortShuffleAndCopies)
{
    Value l = Ds("ds_list_create", {});
    Ds("ds_list_add", {l, Num(3), Num(1), Num(2)});
    Ds("ds_list_sort", {l, Num(1)});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(N(Ds("ds_list_find_value", {l, Num(i)})), i + 1);
    Ds("ds_list_sort", {l, Num(0)});
    EXPECT_EQ(N(Ds("ds_list_find_value", {l, Num(0)})), 3);

    Value big = Ds("ds_list_create", {});
    for (int i = 0; i < 40; ++i)
        Ds("ds_list_add", {big, Num(i)});
    Ds("ds_list_shuffle", {big});
    std::vector<double> items;
    for (int i = 0; i < 40; ++i)
        items.push_back(N(Ds("ds_list_find_value", {big, Num(i)})));
    // Sorting a copy of the shuffled items must give 0 to 39 again, so no item was lost or
    // doubled.
    std::sort(items.begin(), items.end());
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(items[i], i);

    Value s = Ds("ds_list_create", {});
    Ds("ds_list_add", {s, Str("kept"), Num(2)});
    // Releasing the destination before reading the source would lose the text here, as both are
    // the same list.
    Ds("ds_list_copy", {s, s});
    EXPECT_EQ(T(Ds("ds_list_find_value", {s, Num(0)})), "kept");
    Ds("ds_list_copy", {big, s}); // shrinks the copy's block to the source's
    EXPECT_EQ(N(Ds("ds_list_size", {big})), 2);
    EXPECT_EQ(T(Ds("ds_list_find_value", {big, Num(0)})), "kept");
}

} // namespace
