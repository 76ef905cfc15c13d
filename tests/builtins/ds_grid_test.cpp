// ds_grid: sizes, cell operations, regions, disks, aggregates, searches,
// grid regions, sort, resize and release mode.
#include "ds_support_test.h"

#include <utility>
#include <vector>

#include "builtins/ds_grid.h"
#include "builtins/random.h"

using namespace dstest;

namespace {

using GridTest = DsTest;

// Cells of the grid as numbers, row by row ("x" for a non-number).
std::string Dump(Value& g)
{
    std::string out;
    // The size is asked of the builtins rather than remembered, so a resize or copy shows in the
    // text. With a side of zero or less the result has no cells.
    const int w = static_cast<int>(N(Ds("ds_grid_width", {g}))), h = static_cast<int>(N(Ds("ds_grid_height", {g})));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Value v = Ds("ds_grid_get", {g, Num(x), Num(y)});
            // Fractions are cut off by the cast, so only whole numbers show exactly. Three rows of
            // two cells look like "3 30|1 10|2 20".
            out += RValue_Kind(v.get()) == RV_NUMBER ? std::to_string(static_cast<int>(v.get()->val)) : "x";
            out += x + 1 < w ? " " : "";
        }
        out += y + 1 < h ? "|" : "";
    }
    return out;
}

Value MakeGrid(int w, int h, std::initializer_list<double> cells)
{
    Value g = Ds("ds_grid_create", {Num(w), Num(h)});
    int i = 0;
    for (double c : cells) {
        // Cells are given row by row: with w = 2, item 3 goes to column 3 % 2 = 1, row 3 / 2 = 1.
        // w must not be 0 when there are cells to set.
        Ds("ds_grid_set", {g, Num(i % w), Num(i / w), Num(c)});
        ++i;
    }
    return g;
}

TEST_F(GridTest, SizesIncludingEmptyAndRefused)
{
    // A width of 0 is a valid size, and the height of 5 is still remembered.
    Value g = Ds("ds_grid_create", {Num(0), Num(5)});
    EXPECT_EQ(N(Ds("ds_grid_height", {g})), 5);
    {
        ConsoleCapture console;
        EXPECT_EQ(K(Ds("ds_grid_get", {g, Num(0), Num(0)})), RV_UNDEFINED);
        EXPECT_NE(console.Text().find("Grid 0, index out of bounds reading [0,0] - size is [0,5]"), std::string::npos);
    }
    // Over no cells the mean is 0, but an extreme has no value to give and is undefined.
    EXPECT_EQ(N(Ds("ds_grid_get_mean", {g, Num(0), Num(0), Num(9), Num(9)})), 0);
    EXPECT_EQ(K(Ds("ds_grid_get_max", {g, Num(0), Num(0), Num(9), Num(9)})), RV_UNDEFINED);

    std::string err;
    Value bad = Ds("ds_grid_create", {Num(-1), Num(2)}, &err);
    EXPECT_EQ(err, "ds_grid_create :: invalid ds_grid size (-1, 2)");
    // A cell count that wraps a 32-bit product is refused, not allocated small.
    Ds("ds_grid_create", {Num(65536), Num(65537)}, &err);
    // 65536 x 65537 is 4295032832, which would shrink to 65536 in 32 bits.
    EXPECT_EQ(err, "ds_grid_create :: invalid ds_grid size (65536, 65537)");
    Value small = Ds("ds_grid_create", {Num(2), Num(2)});
    Ds("ds_grid_resize", {small, Num(100000), Num(100000)}, &err);
    EXPECT_EQ(err, "ds_grid_resize :: invalid ds_grid size (100000, 100000)");
    // A refused resize leaves the grid with its old size.
    EXPECT_EQ(N(Ds("ds_grid_width", {small})), 2);

    // Within the cap, a block the system cannot give is refused the same way.
    {
        // Shortage lasts until the end of this block. 1 << 27 cells and 8192 x 8192, which is 1 <<
        // 26, are refused here with the same message as a bad size, and the failed resize again
        // keeps the width of 2.
        callbyname::ScarceMemory scarce;
        Ds("ds_grid_create", {Num(1), Num(1 << 27)}, &err);
        EXPECT_EQ(err, "ds_grid_create :: invalid ds_grid size (1, 134217728)");
        Ds("ds_grid_resize", {small, Num(1 << 13), Num(1 << 13)}, &err);
        EXPECT_EQ(err, "ds_grid_resize :: invalid ds_grid size (8192, 8192)");
        EXPECT_EQ(N(Ds("ds_grid_width", {small})), 2);
    }
}

TEST_F(GridTest, SidesOutsideTheIntegerRangeHoldNoCells)
{
    // Through a resize, and through text.
    Value g = Ds("ds_grid_create", {Num(2), Num(2)});
    // The smallest 32-bit integer is accepted as a width, and the grid then reports it unchanged.
    Ds("ds_grid_resize", {g, Num(-2147483648.0), Num(3)});
    EXPECT_EQ(N(Ds("ds_grid_width", {g})), INT32_MIN);
    Value r = Ds("ds_grid_create", {Num(1), Num(1)});
    Ds("ds_grid_read", {r, Str("5B020000" "00000080" "03000000")});
    EXPECT_EQ(N(Ds("ds_grid_width", {r})), INT32_MIN);
    // Pointers are used so that each pass works on the grid itself, one made by resizing and one
    // by reading text.
    for (Value* grid : {&g, &r}) {
        // Every region, disk, search and whole-grid operation visits nothing.
        EXPECT_EQ(N(Ds("ds_grid_get_sum", {*grid, Num(0), Num(0), Num(5), Num(5)})), 0);
        EXPECT_EQ(K(Ds("ds_grid_get_max", {*grid, Num(-5), Num(-5), Num(5), Num(5)})), RV_UNDEFINED);
        // A search that visits no cell answers -1, the same as one that finds nothing.
        EXPECT_EQ(N(Ds("ds_grid_value_x", {*grid, Num(0), Num(0), Num(5), Num(5), Num(0)})), -1);
        EXPECT_EQ(N(Ds("ds_grid_get_disk_sum", {*grid, Num(0), Num(0), Num(3)})), 0);
        Ds("ds_grid_set_region", {*grid, Num(0), Num(0), Num(5), Num(5), Num(1)});
        Ds("ds_grid_add_disk", {*grid, Num(0), Num(0), Num(3), Num(1)});
        Ds("ds_grid_set_grid_region", {*grid, *grid, Num(0), Num(0), Num(5), Num(5), Num(0), Num(0)});
        Ds("ds_grid_shuffle", {*grid});
        Ds("ds_grid_sort", {*grid, Num(0), Bool(true)});
        // The text is the same as the one r was read from, so nothing was added for cells.
        EXPECT_EQ(T(Ds("ds_grid_write", {*grid})), "5B02000000000080" "03000000");
    }
    DS_FreeAll();
}

TEST_F(GridTest, CellOperations)
{
    Value g = Ds("ds_grid_create", {Num(2), Num(2)});
    Ds("ds_grid_set", {g, Num(0), Num(0), Str("ab")});
    // What add does depends on both kinds: two strings are joined, while a number added to a
    // string replaces it, so the later add of 3 gives 3. Multiplying a string by a number leaves
    // it alone. The last steps are (3 + 4) x 2 = 14.
    Ds("ds_grid_add", {g, Num(0), Num(0), Str("cd")});
    EXPECT_EQ(T(Ds("ds_grid_get", {g, Num(0), Num(0)})), "abcd");
    Ds("ds_grid_multiply", {g, Num(0), Num(0), Num(3)});
    EXPECT_EQ(T(Ds("ds_grid_get", {g, Num(0), Num(0)})), "abcd");
    Ds("ds_grid_add", {g, Num(0), Num(0), Num(3)});
    EXPECT_EQ(N(Ds("ds_grid_get", {g, Num(0), Num(0)})), 3);
    Ds("ds_grid_add", {g, Num(0), Num(0), Num(4)});
    Ds("ds_grid_multiply", {g, Num(0), Num(0), Num(2)});
    EXPECT_EQ(N(Ds("ds_grid_get", {g, Num(0), Num(0)})), 14);
    // The post form answers with the value before the write, here 0, and the pre form with the new
    // one, 6.
    EXPECT_EQ(N(Ds("ds_grid_set_post", {g, Num(1), Num(1), Num(5)})), 0);
    EXPECT_EQ(N(Ds("ds_grid_set_pre", {g, Num(1), Num(1), Num(6)})), 6);
    // Joined texts stay within 1023 bytes.
    std::string long1(1000, 'a'), long2(1000, 'b');
    Ds("ds_grid_set", {g, Num(1), Num(0), Str(long1.c_str())});
    Ds("ds_grid_add", {g, Num(1), Num(0), Str(long2.c_str())});
    EXPECT_EQ(T(Ds("ds_grid_get", {g, Num(1), Num(0)})).size(), 1023u);
    ConsoleCapture console;
    // Column 2 is the first one outside a grid of width 2.
    Ds("ds_grid_set", {g, Num(2), Num(0), Num(1)});
    EXPECT_NE(console.Text().find("Grid 0, index out of bounds writing [2,0] - size is [2,2]"), std::string::npos);
}

TEST_F(GridTest, RegionsAndDisks)
{
    Value g = Ds("ds_grid_create", {Num(5), Num(5)});
    // A cell is in the disk when its distance from the centre is at most the radius: the centre
    // and its four neighbours are, the diagonal ones at about 1.41 are not.
    Ds("ds_grid_set_disk", {g, Num(2), Num(2), Num(1), Num(1)});
    EXPECT_EQ(Dump(g), "0 0 0 0 0|0 0 1 0 0|0 1 1 1 0|0 0 1 0 0|0 0 0 0 0");
    Ds("ds_grid_clear", {g, Num(0)});
    // Cells lie at whole coordinates, so none is at distance 0 from (2.5, 2.5) and nothing is set.
    Ds("ds_grid_set_disk", {g, Num(2.5), Num(2.5), Num(0), Num(1)});
    EXPECT_EQ(N(Ds("ds_grid_get_sum", {g, Num(0), Num(0), Num(4), Num(4)})), 0);
    // The corners may come in either order and are cut to the grid: 3 to 5 becomes columns and
    // rows 3 to 4, four cells of 2, which sum to 8.
    Ds("ds_grid_set_region", {g, Num(5), Num(5), Num(3), Num(3), Num(2)});
    EXPECT_EQ(N(Ds("ds_grid_get_sum", {g, Num(0), Num(0), Num(4), Num(4)})), 8);
    Ds("ds_grid_add_region", {g, Num(9), Num(9), Num(20), Num(20), Num(1)}); // outside: nothing
    EXPECT_EQ(N(Ds("ds_grid_get_sum", {g, Num(0), Num(0), Num(4), Num(4)})), 8);
    // The disk reaches over the corner of the grid, leaving (4, 4), (3, 4) and (4, 3): 3 x 2 = 6.
    EXPECT_EQ(N(Ds("ds_grid_get_disk_sum", {g, Num(4), Num(4), Num(1)})), 6);
    // A huge radius and centre never overflow the scan box.
    EXPECT_EQ(N(Ds("ds_grid_get_disk_sum", {g, Num(1e300), Num(-1e300), Num(1e308)})), 8);
    EXPECT_EQ(N(Ds("ds_grid_get_disk_sum", {g, Num(2), Num(2), Num(-1)})), 0);
}

TEST_F(GridTest, AggregatesAndSearches)
{
    Value g = MakeGrid(3, 1, {1, 5, 5});
    Value best = Ds("ds_grid_get_max", {g, Num(0), Num(0), Num(2), Num(0)});
    EXPECT_EQ(N(best), 5);
    // Both columns 1 and 2 hold 5; the search reports the first.
    EXPECT_EQ(N(Ds("ds_grid_value_x", {g, Num(0), Num(0), Num(2), Num(0), Num(5)})), 1);
    EXPECT_EQ(N(Ds("ds_grid_value_exists", {g, Num(0), Num(0), Num(2), Num(0), Num(7)})), 0);
    EXPECT_EQ(N(Ds("ds_grid_value_y", {g, Num(0), Num(0), Num(2), Num(0), Num(7)})), -1);
    EXPECT_EQ(N(Ds("ds_grid_value_disk_x", {g, Num(2), Num(0), Num(1), Num(5)})), 1);
    EXPECT_EQ(N(Ds("ds_grid_get_min", {g, Num(0), Num(0), Num(2), Num(0)})), 1);

    Value m = MakeGrid(3, 1, {2, 0, 4});
    Ds("ds_grid_set", {m, Num(1), Num(0), Str("x")});
    // The string is left out of the count as well as the sum: (2 + 4) / 2 = 3, not 6 / 3 = 2.
    EXPECT_EQ(N(Ds("ds_grid_get_mean", {m, Num(0), Num(0), Num(2), Num(0)})), 3);
    std::string err;
    // Unlike the mean, the sum does not skip a string but raises an error.
    Ds("ds_grid_get_sum", {m, Num(0), Num(0), Num(2), Num(0)}, &err);
    EXPECT_NE(err, "");
    ConsoleCapture console;
    Ds("ds_grid_get_max", {m, Num(0), Num(0), Num(2), Num(0)}, &err);
    EXPECT_NE(console.Text().find("Warning:: ds_grid_get_max called on grid with mix of strings and numerical values"),
              std::string::npos);
}

TEST_F(GridTest, EveryWriteOutsideAndEveryMixedScanNamesItself)
{
    // Each writing builtin prints the writing line, changes nothing and
    // answers undefined; each extreme names itself in its mixed-kind warning.
    Value g = MakeGrid(2, 1, {1, 2});
    Ds("ds_grid_set", {g, Num(1), Num(0), Str("s")});
    for (const char* name : {"ds_grid_set", "ds_grid_set_pre", "ds_grid_set_post", "ds_grid_add", "ds_grid_multiply"}) {
        // A new capture for each name, so that a message from one builtin cannot satisfy the check
        // for the next.
        ConsoleCapture console;
        EXPECT_EQ(K(Ds(name, {g, Num(0), Num(1), Num(9)})), RV_UNDEFINED) << name;
        EXPECT_NE(console.Text().find("Grid 0, index out of bounds writing [0,1] - size is [2,1]"), std::string::npos)
            << name;
        EXPECT_EQ(Dump(g), "1 x") << name;
    }
    struct Row {
        const char* name;
        // The arguments after the grid: two corners for a region, or a centre and radius for a
        // disk. Both shapes cover the number in column 0 and the string in column 1.
        std::vector<Value> shape;
        uint32_t want; // the comparison orders a number above a string
    } rows[] = {
        {"ds_grid_get_max", {Num(0), Num(0), Num(1), Num(0)}, RV_NUMBER},
        {"ds_grid_get_min", {Num(0), Num(0), Num(1), Num(0)}, RV_STRING},
        {"ds_grid_get_disk_max", {Num(0), Num(0), Num(1)}, RV_NUMBER},
        {"ds_grid_get_disk_min", {Num(0), Num(0), Num(1)}, RV_STRING},
    };
    for (const Row& row : rows) {
        std::vector<Value> args{g};
        args.insert(args.end(), row.shape.begin(), row.shape.end());
        ConsoleCapture console;
        Value got = Ds(row.name, args);
        EXPECT_EQ(K(got), row.want) << row.name;
        EXPECT_NE(console.Text().find(std::string("Warning:: ") + row.name +
                                      " called on grid with mix of strings and numerical values\n"),
                  std::string::npos)
            << row.name << ": " << console.Text();
    }
    std::string err;
    // The error text begins with the builtin's own name.
    Ds("ds_grid_get_sum", {g, Num(0), Num(0), Num(1), Num(0)}, &err);
    EXPECT_EQ(err, "ds_grid_get_sum argument 1 incorrect type (string) expecting a Number (VVGR)");
}

TEST_F(GridTest, GridRegionsShiftWithoutSmearing)
{
    Value g = MakeGrid(4, 1, {1, 2, 3, 0});
    // Source and target overlap, one column to the right. Copying in place from left to right
    // would read cells already overwritten and give "1 1 1 1".
    Ds("ds_grid_set_grid_region", {g, g, Num(0), Num(0), Num(2), Num(0), Num(1), Num(0)});
    EXPECT_EQ(Dump(g), "1 1 2 3");
    Value h = MakeGrid(4, 1, {1, 2, 3, 4});
    // The same shift to the left, where a copy from right to left would be the one to smear,
    // giving "4 4 4 4".
    Ds("ds_grid_set_grid_region", {h, h, Num(1), Num(0), Num(3), Num(0), Num(0), Num(0)});
    EXPECT_EQ(Dump(h), "2 3 4 4");
    Value d = Ds("ds_grid_create", {Num(2), Num(2)});
    // Columns 0 and 1 would land at -2 and -1 and are dropped; columns 2 and 3, both 4, are added
    // to row 1.
    Ds("ds_grid_add_grid_region", {d, h, Num(0), Num(0), Num(3), Num(0), Num(-2), Num(1)});
    EXPECT_EQ(Dump(d), "0 0|4 4");
    // Column 0 lands on the largest 32-bit integer and the next ones would pass it. The positions
    // must not wrap round into the grid, so d stays as it was.
    Ds("ds_grid_set_grid_region", {d, h, Num(0), Num(0), Num(3), Num(0), Num(2147483647.0), Num(0)});
    EXPECT_EQ(Dump(d), "0 0|4 4");
}

TEST_F(GridTest, SortResizeShuffleAndCopy)
{
    Value g = MakeGrid(2, 3, {3, 30, 1, 10, 2, 20});
    // Columns 2 and -1 do not exist in a grid of width 2, and sorting by them leaves the order
    // alone.
    Ds("ds_grid_sort", {g, Num(2), Num(1)});
    Ds("ds_grid_sort", {g, Num(-1), Num(1)});
    EXPECT_EQ(Dump(g), "3 30|1 10|2 20");
    // Whole rows move together, ordered by the chosen column: 1 keeps its 10 and 3 its 30. The
    // last argument is 1 for ascending and 0 for descending.
    Ds("ds_grid_sort", {g, Num(0), Num(1)});
    EXPECT_EQ(Dump(g), "1 10|2 20|3 30");
    Ds("ds_grid_sort", {g, Num(1), Num(0)});
    EXPECT_EQ(Dump(g), "3 30|2 20|1 10");

    Value r = MakeGrid(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Cells keep their coordinates: column 2 is cut off and the new row 3 is filled with 0.
    Ds("ds_grid_resize", {r, Num(2), Num(4)});
    EXPECT_EQ(Dump(r), "1 2|4 5|7 8|0 0");
    Ds("ds_grid_shuffle", {r});
    // A shuffle moves cells without losing or doubling them, so the sum stays 1 + 2 + 4 + 5 + 7 +
    // 8 = 27.
    EXPECT_EQ(N(Ds("ds_grid_get_sum", {r, Num(0), Num(0), Num(1), Num(3)})), 27);
    Value c = Ds("ds_grid_create", {Num(1), Num(1)});
    // The target takes on the size of the source, growing from 1 x 1 to 2 x 3.
    Ds("ds_grid_copy", {c, g});
    EXPECT_EQ(Dump(c), "3 30|2 20|1 10");
    // A grid copied onto itself keeps its cells, strings too.
    Ds("ds_grid_set", {c, Num(1), Num(2), Str("kept")});
    Ds("ds_grid_copy", {c, c});
    EXPECT_EQ(Dump(c), "3 30|2 20|1 x");
    EXPECT_EQ(T(Ds("ds_grid_get", {c, Num(1), Num(2)})), "kept");
}

TEST_F(GridTest, ShuffleDrawsFourCoordinatesForEachOfEightStepsPerCell)
{
    // x1, x2, y1, y2 in that order, 8 x width x height times, each a draw of
    // the one generator: cells (x1, y1) and (x2, y2) swap.
    Value g = MakeGrid(2, 3, {0, 1, 2, 3, 4, 5});
    Random_SetSeed(7);
    Ds("ds_grid_shuffle", {g});
    // The draw that follows the shuffle shows how far the generator has moved; it matches later
    // only if the shuffle used as many draws as the loop below.
    const uint32_t next = Random_Next();
    Random_SetSeed(7);
    // Held by column first, so cells[0] is the left column of the rows 0 1, 2 3 and 4 5.
    int cells[2][3] = {{0, 2, 4}, {1, 3, 5}};
    for (int i = 0; i < 8 * 6; ++i) {
        // Each draw has its own initialiser, which fixes the order x1, x2, y1, y2. As arguments of
        // one call their order would not be settled by the language.
        const uint32_t x1 = Random_NextIntMod(2), x2 = Random_NextIntMod(2);
        const uint32_t y1 = Random_NextIntMod(3), y2 = Random_NextIntMod(3);
        std::swap(cells[x1][y1], cells[x2][y2]);
    }
    EXPECT_EQ(next, Random_Next());
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(N(Ds("ds_grid_get", {g, Num(x), Num(y)})), cells[x][y]) << x << "," << y;
}

TEST_F(GridTest, ReleaseModeDropsMessagesButKeepsBoundsTests)
{
    Value g = MakeGrid(2, 2, {1, 2, 3, 4});
    // The switch affects the grid routines as a whole, not just this grid, so it is turned back
    // below before messages are expected again.
    DS_SwitchGridRoutines(true);
    {
        ConsoleCapture console;
        EXPECT_EQ(K(Ds("ds_grid_get", {g, Num(5), Num(-7)})), RV_UNDEFINED);
        Ds("ds_grid_set", {g, Num(1000000), Num(1000000), Num(9)});
        EXPECT_EQ(console.Text(), "");
    }
    // The writes and reads outside have left the last cell inside the grid as it was.
    EXPECT_EQ(N(Ds("ds_grid_get", {g, Num(1), Num(1)})), 4);
    DS_SwitchGridRoutines(false);
    ConsoleCapture console;
    Ds("ds_grid_get", {g, Num(5), Num(0)});
    EXPECT_NE(console.Text().find("index out of bounds reading"), std::string::npos);
}

TEST_F(GridTest, CreateForTheCsvLoader)
{
    Value v;
    // Called directly with width 3 and height 2. The value it fills carries the grid tag and is
    // accepted by the builtins like one from ds_grid_create.
    DS_GridCreate(*v.get(), 3, 2);
    EXPECT_EQ(RValue_RefTag(v.get()), DS_TAG_GRID);
    EXPECT_EQ(N(Ds("ds_grid_width", {v})), 3);
}

} // namespace
