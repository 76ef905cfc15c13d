// The library's text helpers (CSV tables, needles, the 2^32 wrap) and the
// GUID parse, with the bounds on outside text and a mutation loop over both.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "zedir/library.h"
#include "zedir_game.h"

namespace
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;

// The text passes through c_str(), so it would end at its first NUL; the inputs built in this file
// hold none.
hvl::Value Str(const std::string& text) { return hvl::String(text.c_str()); }
std::string CellText(const hvl::Value& v) { return RValue_GetText(&v); }

// Rows as "[a|b][c]".
std::string Rows(const hvl::Value& rows)
{
    // A table without rows gives "" and a row without cells gives "[]", so the expected strings
    // can tell the two apart.
    std::string out;
    for (int32_t i = 0; i < hvl::Length(rows); ++i) {
        const hvl::Value row = hvl::Index(rows, i);
        out += "[";
        for (int32_t j = 0; j < hvl::Length(row); ++j)
            out += (j ? "|" : "") + CellText(hvl::Index(row, j));
        out += "]";
    }
    return out;
}

std::string CsvRows(const std::string& text)
{
    // The global struct stands in as both self and other, as in the other script calls here.
    return Rows(hvl::Call(hvl_Script___input_csv_to_array, GlobalSelf(), GlobalSelf(), Str(text)));
}

std::string Member(const hvl::Value& s, const char* name)
{
    return CellText(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_get", s, hvl::String(name)));
}

// vendor/product/description.
std::string Guid(const std::string& guid, bool legacy = false, bool silent = false)
{
    // The result is a struct whose fields are read back by name. Legacy picks another layout, and
    // silent keeps the parse from tracing.
    const hvl::Value r = hvl::Call(hvl_Script___input_gamepad_guid_parse, GlobalSelf(), GlobalSelf(), Str(guid),
                                   hvl::Bool(legacy), hvl::Bool(silent));
    // Both slashes are written even when a field is empty: "de28/ff11/" has ids and no
    // description, and "//" means that nothing was extracted.
    return Member(r, "vendor") + "/" + Member(r, "product") + "/" + Member(r, "description");
}

TEST(ZedirHelpers, CsvToArray)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    // One byte over the line limit, so the length check alone must drop this line.
    const std::string longLine(zedir::kMaxLineBytes + 1, 'x');
    std::string manyCells;
    // The loop bound is inclusive, which makes one cell more than allowed: 65 for the limit of 64.
    // At two bytes a cell the line is 130 bytes long, far below the 4096 byte limit, so the cell
    // count is what refuses it.
    for (int i = 0; i <= zedir::kMaxLineFields; ++i) manyCells += "c,";
    struct Row {
        std::string text, rows;
    } rows[] = {
        {"a,b\nc,d", "[a|b][c|d]"},
        {"\n\na,b\n\n", "[a|b]"},
        // CRLF endings: the carriage return is dropped, blank CRLF lines give no row.
        {"a,b\r\nc,d\r\n\r\n", "[a|b][c|d]"},
        {"a,\r,b\r", "[a|\r|b]"}, // only a line's last carriage return goes
        {"a,,b", "[a|b]"},
        {",,\nx", "[][x]"},
        {" a , b ", "[ a | b ]"},
        {"\"a,b\",c", "[\"a|b\"|c]"},
        {"a\rb", "[a\rb]"},
        {"", ""},
        {"k\n" + longLine + "\nz", "[k][z]"},
        {"k\n" + manyCells + "\nz", "[k][z]"},
    };
    // The two oversized rows sit between "k" and "z" to show that a refused line costs its own row
    // and leaves its neighbours intact. Cutting the label at 40 characters keeps a failure on them
    // readable.
    for (const Row& row : rows) EXPECT_EQ(CsvRows(row.text), row.rows) << row.text.substr(0, 40);
    EXPECT_TRUE(run.Console().Has("Zedir: CSV line 2 is longer than 4096 bytes, ignored\n"));
    EXPECT_TRUE(run.Console().Has("Zedir: CSV line 2 has more than 64 cells, ignored\n"));
    // This text is also a single overlong line, which would give no rows either. The message
    // checked next is what shows that the limit on the whole text acted.
    EXPECT_EQ(CsvRows(std::string(zedir::kMaxTableBytes + 1, 'a')), "");
    EXPECT_TRUE(run.Console().Has("Zedir: CSV text is larger than 1048576 bytes, ignored\n"));
}

TEST(ZedirHelpers, StringContainsAndWrap)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    CInstance* g = GlobalSelf();
    // The first argument is the text searched and the rest are needles. One match is enough, and
    // with no needles the answer is false.
    auto contains = [&](auto&&... a) {
        return hvl::Truthy(hvl::Call(hvl_Script___input_string_contains, g, g, a...));
    };
    EXPECT_TRUE(contains(HVL_STR("abcdef"), HVL_STR("cd")));
    EXPECT_TRUE(contains(HVL_STR("abcdef"), HVL_STR("x"), HVL_STR("bc")));
    EXPECT_FALSE(contains(HVL_STR("abcdef")));
    EXPECT_FALSE(contains(HVL_STR("abcdef"), HVL_STR("x"), HVL_STR("y"), HVL_STR("z")));
    EXPECT_FALSE(contains(HVL_STR("Abc"), HVL_STR("abc")));
    // A number needle is compared as its text, so 123 is found in "abc123".
    EXPECT_TRUE(contains(HVL_STR("abc123"), 123));
    EXPECT_TRUE(contains(HVL_STR(""), HVL_STR("")));
    // Pairs of input and expected result. Whole multiples of 4294967296 are removed while sign and
    // fraction stay: 8589934594.5 less 2 * 4294967296 leaves 2.5, and -4294967297 leaves -1. A
    // value already inside the range, such as -1, is returned as it is and not moved to the
    // positive side.
    const double wraps[][2] = {{4294967297.0, 1}, {0, 0}, {-1, -1}, {1.5, 1.5}, {8589934594.5, 2.5},
                               {4294967296.0, 0}, {-4294967297.0, -1}};
    for (const auto& w : wraps)
        EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script___input_wrap_underflow, g, g, w[0])), w[1]) << w[0];
    EXPECT_TRUE(contains(HVL_STR("abc"), HVL_STR("")));
    // Any other kind goes through the runtime's conversion to a real, and its errors.
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script___input_wrap_underflow, g, g, HVL_STR("4294967299"))), 3);
    // Values that cannot become a real. The error must come out of the call instead of a default
    // number.
    const struct {
        hvl::Value value;
        const char* error;
    } refused[] = {
        {hvl::Undefined(), "REAL argument incorrect type undefined"},
        {hvl::NewArray(), "REAL argument incorrect type array"},
        {HVL_STR("fast"), "unable to convert string \"fast\" to number"},
    };
    // The expected text is searched for within the raised message, so whatever the runtime puts
    // around it does not matter.
    for (const auto& r : refused)
        EXPECT_NE(zedirtest::Raised([&] { hvl::Call(hvl_Script___input_wrap_underflow, g, g, r.value); }).find(r.error),
                  std::string::npos)
            << r.error;
}

TEST(ZedirHelpers, GuidParse)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    // Counting from 1, the normal layout has the vendor in characters 9 to 12 and the product in
    // 17 to 20: "03000000de280000ff11..." gives de28 and ff11. The legacy layout takes them from 1
    // to 4 and 5 to 8, so "5e048e02..." gives 5e04 and 8e02. The rows that answer a description
    // get the first 20 characters, or the whole text when it is shorter, as with "0300de28ff11".
    struct Row {
        const char* guid;
        bool legacy;
        const char* parsed;
        const char* trace; // "" for none
    } rows[] = {
        {"03000000de280000ff11000001000000", false, "de28/ff11/", ""},
        {"05000000de280000ff11000001000000", false, "de28/ff11/", ""},
        {"00000000000000000000000000000000", false, "//", "Warning! GUID was empty"},
        {"", false, "//", ""},
        {"03000000de280000ff11010001000000", false, "//",
         "Warning! GUID \"03000000de280000ff11010001000000\" does not fit expected pattern. VID+PID cannot be "
         "extracted"},
        // Characters are read by position, whatever the length or the digits.
        {"0600000041424344454647480000000", false, "//06000000414243444546", ""},
        {"0300000041424344454647480000000000", false, "//03000000414243444546", ""},
        {"03000000de28000gff11000001000000", false, "//03000000de28000gff11", ""},
        {"03000000de280000ff11000001000000zz", false, "de28/ff11/", ""},
        {"0300de28ff11", false, "//0300de28ff11", ""},
        {"0600000041424344454647480000000a", false, "//06000000414243444546", ""},
        {"0700000000de0000ff11000001000000", false, "00de/ff11/",
         "driver ID does not match expected (Found 0700, expect either 0300 or 0500)"},
        {"5e048e02000000000000504944564944", true, "5e04/8e02/", ""},
        {"5e048e02abcd00000000504944564944", true, "5e04/8e02/", ""}, // legacy, whatever 13-16 hold
    };
    for (const Row& row : rows) {
        // The console text keeps growing over the run, so the length before the parse marks where
        // this row's own output starts.
        const size_t before = run.Console().Text().size();
        EXPECT_EQ(Guid(row.guid, row.legacy), row.parsed) << row.guid;
        const std::string traced = run.Console().Text().substr(before);
        // A row with a trace needs it somewhere in the new output; a row without one must add no
        // output at all.
        if (*row.trace)
            EXPECT_NE(traced.find(row.trace), std::string::npos) << row.guid << ": " << traced;
        else
            EXPECT_EQ(traced, "") << row.guid;
        // Silent parses never trace and give the same result.
        const size_t quiet = run.Console().Text().size();
        EXPECT_EQ(Guid(row.guid, row.legacy, true), row.parsed) << row.guid;
        EXPECT_EQ(run.Console().Text().size(), quiet) << row.guid;
    }
}

// Mutated tables and GUIDs: every row keeps its bounds, no cell holds a
// separator, and a parse answers ids of four characters at most.
TEST(ZedirHelpers, MutatedTextKeepsItsBounds)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    // The fixed seed lets a failing round come back on the next run of the same build.
    std::mt19937 rng(58);
    // Commas and carriage returns are repeated to make them likelier than other characters. The
    // \x01 has to stay last, because a hex escape swallows any hex digits that follow it.
    const std::string alphabet = "0123456789abcdefABCDEFxyz,,,\n\r\r \"\x01";
    // Starts as a valid GUID followed by mapping cells and a CRLF, so early rounds stay close to
    // real input.
    std::string seed = "03000000de280000ff11000001000000,a:b0,b:b1,platform:Linux,\r\n";
    for (int round = 0; round < 300; ++round) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            // The check avoids a modulo by zero once the edits have emptied the text. Position 0
            // is still valid for an insert, while the erase and overwrite cases test for empty
            // text themselves.
            const size_t at = text.empty() ? 0 : rng() % text.size();
            const char c = alphabet[rng() % alphabet.size()];
            switch (rng() % 4) {
            case 0:
                text.insert(at, 1 + rng() % 3, c);
                break;
            case 1:
                if (!text.empty()) text.erase(at, 1 + rng() % 4);
                break;
            case 2:
                if (!text.empty()) text[at] = c;
                break;
            default:
                // Repeating up to 199 characters of the text's own start multiplies cells and
                // lines, which moves rows towards the limits faster than single edits.
                text += text.substr(0, rng() % 200);
                break;
            }
        }
        // Mutations build up from round to round. A text of 8000 bytes or more is still tested
        // below, but the next round starts again from the last shorter one.
        if (text.size() < 8000) seed = text;
        const hvl::Value rows = hvl::Call(hvl_Script___input_csv_to_array, GlobalSelf(), GlobalSelf(), Str(text));
        for (int32_t i = 0; i < hvl::Length(rows); ++i) {
            const hvl::Value row = hvl::Index(rows, i);
            ASSERT_LE(hvl::Length(row), zedir::kMaxLineFields);
            for (int32_t j = 0; j < hvl::Length(row); ++j) {
                const std::string cell = CellText(hvl::Index(row, j));
                // Empty cells are dropped by the split, so none may appear here.
                ASSERT_FALSE(cell.empty());
                // A carriage return is not banned, since one inside a line belongs to its cell.
                // PrintToString makes control characters visible in the failure text.
                ASSERT_EQ(cell.find_first_of(",\n"), std::string::npos) << testing::PrintToString(cell) << " in " << testing::PrintToString(text);
                ASSERT_LE(cell.size(), static_cast<size_t>(zedir::kMaxLineBytes));
            }
        }
        // Ids of at most four characters, or a description of at most twenty.
        const std::string parsed = Guid(text.substr(0, 32 + rng() % 3), rng() % 2, true);
        // Neither the seed nor the alphabet holds a slash, so the first two found are the ones
        // Guid() put between the fields.
        const size_t slash = parsed.find('/'), second = parsed.find('/', slash + 1);
        ASSERT_LE(slash, 4u) << parsed;
        ASSERT_LE(second - slash - 1, 4u) << parsed;
        ASSERT_LE(parsed.size() - second - 1, 20u) << parsed;
    }
}

} // namespace
