// CSV files into grids: quoting, line breaks, blank lines, ragged rows,
// malformed text, and where files are looked up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "builtins/sandbox.h"
#include "builtins/csv.h"
#include "builtins/ds_grid.h"
#include "builtins/ds_registry.h"
#include "call_by_name.h"
#include "core/gc.h"
#include "platform/main_thread.h"
#include "support/temp_folder.h"

namespace {

using Folder = testsupport::TempFolder;

// The grid as rows of cell texts; cells that are not strings show as "#<number>".
std::vector<std::vector<std::string>> Cells(int32_t index)
{
    int32_t length = 0;
    // The index goes into the table unchecked, so callers assert a non-negative index, or a grid
    // reference, before they come here.
    void** table = DS_GetGridTable(&length);
    const auto* grid = static_cast<CDS_Grid*>(table[index]);
    std::vector<std::vector<std::string>> rows;
    for (int32_t y = 0; y < grid->Height(); ++y) {
        std::vector<std::string> row;
        for (int32_t x = 0; x < grid->Width(); ++x) {
            const RValue* c = grid->Cell(x, y);
            // The loader stores each field it reads as a string, so a numeric cell is one that no
            // field reached: in the row "d" of a three-column file the last two cells show as
            // "#0".
            row.push_back(RValue_Kind(c) == RV_STRING ? RValue_GetText(c) : "#" + std::to_string(int(c->val)));
        }
        rows.push_back(row);
    }
    return rows;
}

int32_t Width(int32_t index)
{
    // Width is read on its own because a grid without rows gives an empty list of cells, which
    // says nothing about its width.
    int32_t length = 0;
    return static_cast<CDS_Grid*>(DS_GetGridTable(&length)[index])->Width();
}

class CsvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        GC_Init();
        SandboxPaths& g = Sandbox_Paths();
        m_savedWorking = g.workingDirectory;
        m_savedSave = g.savePrefix;
        // The sandbox keeps bare pointers into the strings of m_game and m_save. Both folders must
        // therefore outlive their use, and TearDown puts the old pointers back before the members
        // are destroyed.
        g.workingDirectory = const_cast<char*>(m_game.Path().c_str());
        g.savePrefix = m_save.Path().c_str();
    }
    void TearDown() override
    {
        SandboxPaths& g = Sandbox_Paths();
        g.workingDirectory = m_savedWorking;
        g.savePrefix = m_savedSave;
        // Grids that a test leaves undestroyed are released here, so an early return from a failed
        // ASSERT leaks nothing into the next test.
        DS_FreeAll();
    }

    Folder m_game;
    Folder m_save;
    char* m_savedWorking = nullptr;
    const char* m_savedSave = nullptr;
};

using Grid = std::vector<std::vector<std::string>>;

TEST_F(CsvTest, TextsBecomeGridsOfStrings)
{
    struct Row {
        const char* label;
        std::string text;
        int32_t width;
        Grid cells;
    };
    // The first line fixes the width: "a,b" gives 2, so the "e" of "c,d,e" is dropped, while
    // "a,b,c" gives 3 and a later "d" is padded. Text without any fields still gives a grid of
    // width 1 and height 0, not a failure.
    const Row rows[] = {
        {"quoted comma and doubled quote", "a,\"b,\"\"c\"\"\"\n", 2, {{"a", "b,\"c\""}}},
        {"break inside quotes", "\"x\ny\",z\nq,r\n", 2, {{"x\ny", "z"}, {"q", "r"}}},
        {"CR LF with a blank line", "a,b\r\n\r\nc,d\r\n", 2, {{"a", "b"}, {"c", "d"}}},
        {"extra field dropped", "a,b\nc,d,e", 2, {{"a", "b"}, {"c", "d"}}},
        {"short row keeps zeros", "a,b,c\nd\n", 3, {{"a", "b", "c"}, {"d", "#0", "#0"}}},
        {"last line without break, CR only", "a\rb\r\nc", 1, {{"a"}, {"b"}, {"c"}}},
        {"lines of one quoted field", "\"x\"\n\"y\"\n", 1, {{"x"}, {"y"}}},
        {"empty fields", ",\n,x\n", 2, {{"", ""}, {"", "x"}}},
        {"unterminated quote runs to the end", "a,\"bc\nd,e", 2, {{"a", "bc\nd,e"}}},
        {"empty file", "", 1, {}},
        {"only blank lines", "\r\n\n\r", 1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each pass overwrites the same file, so a row sees just its own text.
        m_game.Write("t.csv", row.text);
        const int32_t index = CSV_LoadToGrid("t.csv");
        ASSERT_GE(index, 0);
        EXPECT_EQ(Width(index), row.width);
        EXPECT_EQ(Cells(index), row.cells);
        DS_DestroySlot(DS_KIND_GRID, index);
    }
}

TEST_F(CsvTest, FilesAreFoundInTheSaveAreaFirstThenTheGameFolderOnly)
{
    m_game.Write("both.csv", "game");
    m_save.Write("both.csv", "save");
    const std::string gamePath = m_game.Write("only_game.csv", "g1,g2");
    std::filesystem::create_directory(m_game.Path() + "sub");
    m_game.Write("sub/nested.csv", "n");

    int32_t i = CSV_LoadToGrid("both.csv");
    ASSERT_GE(i, 0);
    EXPECT_EQ(Cells(i), (Grid{{"save"}}));
    i = CSV_LoadToGrid(gamePath.c_str()); // an absolute name inside the game folder
    ASSERT_GE(i, 0);
    EXPECT_EQ(Cells(i), (Grid{{"g1", "g2"}}));
    // A backslash counts as a folder separator, whatever the host system uses.
    i = CSV_LoadToGrid("sub\\nested.csv");
    ASSERT_GE(i, 0);
    EXPECT_EQ(Cells(i), (Grid{{"n"}}));

    // Names that do not exist, or that would leave both folders, are not found.
    EXPECT_EQ(CSV_LoadToGrid("missing.csv"), -1);
    EXPECT_EQ(CSV_LoadToGrid(""), -1);
    EXPECT_EQ(CSV_LoadToGrid("sub"), -1);
    // This name would resolve to both.csv inside the game folder, yet it is refused: a ".." step
    // is not followed even when it ends up inside.
    EXPECT_EQ(CSV_LoadToGrid("sub/../both.csv"), -1);
    // The path ends in a separator, so parent_path only strips that and filename then gives the
    // folder's own name. The result climbs out of one folder and names the save folder as its
    // sibling.
    const std::string escape = "../" + std::filesystem::path(m_save.Path()).parent_path().filename().string() + "/both.csv";
    EXPECT_EQ(CSV_LoadToGrid(escape.c_str()), -1);
    EXPECT_EQ(CSV_LoadToGrid("/etc/passwd"), -1);
}

TEST_F(CsvTest, LoadCsvBuiltinAnswersAGridReferenceOrMinusOne)
{
    static const bool registered = [] {
        CSV_RegisterBuiltins();
        return true;
    }();
    (void)registered;
    m_game.Write("b.csv", "1,2\n");

    using callbyname::Call;
    // Call starts from an undefined result, so the -1 checked below shows that the builtin stores
    // its answer before it raises the error.
    const callbyname::Outcome bad = Call("load_csv", {callbyname::Num(3)});
    EXPECT_EQ(bad.error, "load_csv - parameter should be a filename");
    EXPECT_EQ(bad.kind, RV_NUMBER);
    EXPECT_EQ(bad.num, -1);

    EXPECT_TRUE(callbyname::SameNumber(Call("load_csv", {callbyname::Str("nope.csv")}), -1));

    // Call keeps only numbers, 64-bit integers and strings and then frees the result, so a grid
    // reference has to be fetched by calling the VM directly.
    int id = -1;
    ASSERT_TRUE(Code_FunctionIdByName("load_csv", &id));
    callbyname::Value name = callbyname::Str("b.csv");
    RValue* args[] = {name.get()};
    callbyname::Value result;
    VM_CallBuiltin(nullptr, nullptr, *result.get(), 1, id, args);
    ASSERT_EQ(RValue_Kind(result.get()), RV_REF);
    EXPECT_EQ(RValue_RefTag(result.get()), DS_TAG_GRID);
    EXPECT_EQ(Cells(RValue_RefIndex(result.get())), (Grid{{"1", "2"}}));
}

} // namespace
