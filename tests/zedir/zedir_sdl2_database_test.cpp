// The SDL2 controller database parser: platform fields, comments, CRLF, the
// three indexes, overwrites, and the bounds on outside text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "zedir/library.h"
#include "zedir_game.h"

namespace
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;

// The vendor and product index is keyed by digits 8-11 and 16-19 of the GUID, counted from 0: here
// "de28" and "ff11", joined as "de28ff11".
constexpr const char* kGuidA = "03000000de280000ff11000001000000"; // vendor de28, product ff11
// Differs from kGuidA in one digit, so the two are separate keys in by_guid but share one list in
// by_vendor_product.
constexpr const char* kGuidB = "03000000de280000ff11000002000000"; // the same ids
// Filed in by_description under its first 20 digits, "06000000414243444546", rather than by vendor
// and product.
constexpr const char* kNamed = "0600000041424344454647480000000a"; // a name-form GUID

// Reads through the runtime's own builtin, so a key that was never filed comes back as a value
// that is not an array, which Fields turns into "none".
hvl::Value Get(const hvl::Value& s, const std::string& key)
{
    return hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_get", s, hvl::String(key.c_str()));
}
// Picks one of the database's indexes by name. The array accessor of the same name is always
// written hvl::Index here, to keep the two apart.
hvl::Value Index(const char* which) { return Get(zedirtest::Member("__sdl2_database"), which); }
// A filed definition as its fields joined with "|" ("none" when absent).
std::string Fields(const hvl::Value& definition)
{
    // An empty array would give "" instead, so "none" means that no definition was filed at all.
    if (hvl::KindOf(definition) != RV_ARRAY) return "none";
    std::string out;
    for (int32_t i = 0; i < hvl::Length(definition); ++i) {
        // Kept in a local because RValue_GetText takes an address.
        const hvl::Value f = hvl::Index(definition, i);
        out += (i ? "|" : "") + std::string(RValue_GetText(&f));
    }
    return out;
}
// Enters by the script that has the 64 KiB bound. Each call adds to the database of the running
// game and does not reset it.
void Load(const std::string& text)
{
    hvl::Call(hvl_Script___input_load_sdl2_from_string, GlobalSelf(), GlobalSelf(), hvl::String(text.c_str()));
}

TEST(ZedirSdl2Database, LinesAreFiledForThisPlatform)
{
    const std::string a = kGuidA, b = kGuidB, named = kNamed;
    std::string manyFields;
    // The loop includes its upper bound, so it adds kMaxLineFields + 1 fields: over the limit even
    // before the GUID and the name are counted.
    for (int i = 0; i <= zedir::kMaxLineFields; ++i) manyFields += ",x";
    // When a line has several platform fields the last one decides: Windows then Linux is filed,
    // Linux then Windows is not. Rejected lines still count as found, so two bare GUIDs give "2
    // ... of which 0", while blank lines and comments are not counted.
    struct Row {
        std::string text;
        std::string key, index; // where to look, in which index
        // Compared for by_guid rows only; the rows for the other indexes leave it empty.
        std::string filed;
        std::string counts; // "<definitions> controller definitions found, of which <active>"
    } rows[] = {
        {a + ",Pad A,a:b0,,b:b1,platform:Linux,\n", a, "by_guid", a + "|Pad A|a:b0|b:b1|platform:Linux", "1 controller definitions found, of which 1"},
        {"\xEF\xBB\xBF" + a + ",Pad A,a:b0,platform:Linux\r\n\r\n", a, "by_guid", a + "|Pad A|a:b0|platform:Linux", "1 controller definitions found, of which 1"},
        {"# comment\n   # indented\n   \n" + a + ",Pad A,platform:Linux", a, "by_guid", a + "|Pad A|platform:Linux", "1 controller definitions found, of which 1"},
        {a + ",Pad A,a:b0,platform:Windows", a, "by_guid", "none", "1 controller definitions found, of which 0"},
        {a + ",Pad A,platform:Windows,platform:Linux", a, "by_guid", a + "|Pad A|platform:Windows|platform:Linux", "of which 1"},
        {a + ",Pad A,platform:Linux,platform:Windows", a, "by_guid", "none", "of which 0"},
        {a + ",Pad A,a:b0", a, "by_guid", a + "|Pad A|a:b0", "of which 1"},
        {a + ",First,platform:Linux\n" + b + ",Second,platform:Linux", "de28ff11", "by_vendor_product", "", "2 controller definitions found, of which 2"},
        {named + ",Named,platform:Linux", named.substr(0, 20), "by_description", "", "of which 1"},
        // Damaged lines: a GUID alone, too many fields, a line too long.
        {a + ",\n" + a, a, "by_guid", "none", "2 controller definitions found, of which 0"},
        {a + ",Pad" + manyFields, a, "by_guid", "none", "of which 0"},
        {a + ",Pad," + std::string(zedir::kMaxLineBytes, 'x'), a, "by_guid", "none", "of which 0"},
        // Keys beginning "@@" are the runtime's own (variable_struct_set raises): such a line is skipped.
        {"@@000000de280000ff11000001000000,Pad,platform:Linux", "@@000000de280000ff11000001000000", "by_guid", "none",
         "1 controller definitions found, of which 0"},
        {"03000000@@280000ff11000001000000,Pad,platform:Linux", "03000000@@280000ff11000001000000", "by_guid", "none",
         "of which 0"},
    };
    for (const Row& row : rows) {
        // A new game for each row, since definitions from an earlier row would stay filed and
        // change both the lookup and the counts.
        GameRun run;
        ASSERT_TRUE(run.Start());
        Load(row.text);
        const hvl::Value found = Get(Index(row.index.c_str()), row.key);
        // by_guid holds one definition for each GUID, so its fields can be compared. The other two
        // indexes hold a list of definitions, for which the row only asks that a list exists.
        if (row.index == "by_guid")
            EXPECT_EQ(Fields(found), row.filed) << row.text.substr(0, 60);
        else
            EXPECT_EQ(hvl::KindOf(found), RV_ARRAY) << row.text.substr(0, 60);
        // Matched as a part of the console text, which is why some rows give just the tail, "of
        // which 1".
        EXPECT_TRUE(run.Console().Has(row.counts)) << row.text.substr(0, 60) << "\n" << run.Console().Text();
    }
}

TEST(ZedirSdl2Database, LaterLinesOverwriteAGuidAndListsKeepTheFirst)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    const std::string a = kGuidA, b = kGuidB;
    Load(a + ",From file,platform:Linux\n" + b + ",Other,platform:Linux");
    // The same GUID again: by_guid replaces its entry, but the shared list gains one more.
    Load(a + ",From environment,platform:Linux");
    EXPECT_EQ(Fields(Get(Index("by_guid"), a)), a + "|From environment|platform:Linux");
    EXPECT_TRUE(run.Console().Has("Zedir: Warning! Overwriting GUID \"" + a + "\" with "));
    const hvl::Value list = Get(Index("by_vendor_product"), "de28ff11");
    // Two entries from the first load and one from the second. The assertion also guards the read
    // of element 0 below.
    ASSERT_EQ(hvl::Length(list), 3);
    // The replaced definition stays first in the list, so the list and by_guid now disagree about
    // this GUID.
    EXPECT_EQ(Fields(hvl::Index(list, 0)), a + "|From file|platform:Linux");
    // Every line loaded here names its platform, so the warning for a missing one must not appear.
    EXPECT_FALSE(run.Console().Has("Zedir: Warning! Platform not found for "));
}

// The database file above 4 MiB and the environment's text above 64 KiB are refused whole.
TEST(ZedirSdl2Database, OversizedTextIsRefused)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    const std::string line = std::string(kGuidA) + ",Pad,platform:Linux\n";
    // The filler is a comment as far as the parser is concerned, so the size alone can be the
    // reason for refusing the valid line before it.
    Load(line + std::string(zedir::kMaxEnvironmentBytes, '#'));
    EXPECT_TRUE(run.Console().Has("Zedir: SDL2 database string is larger than 65536 bytes, ignored\n"));
    const std::string file = line + std::string(zedir::kMaxDatabaseBytes, '#');
    // The internal script is called directly because Load would stop this text at the smaller
    // environment bound, and the database bound would never be reached.
    hvl::Call(hvl_Script___input_load_sdl2_from_string_internal, GlobalSelf(), GlobalSelf(),
              hvl::String(file.c_str()));
    EXPECT_TRUE(run.Console().Has("Zedir: SDL2 database text is larger than 4194304 bytes, ignored\n"));
    // Had either text been cut to its limit instead of refused, the valid line at its start would
    // have been filed.
    EXPECT_EQ(Fields(Get(Index("by_guid"), kGuidA)), "none");
    // The same line by itself is accepted, so a refusal leaves the loader usable.
    Load(line);
    EXPECT_EQ(Fields(Get(Index("by_guid"), kGuidA)), std::string(kGuidA) + "|Pad|platform:Linux");
}

// The file loader: a missing file is reported in a message and answered
// false; a file of the mark alone is the mark as text, which trimming drops.
// A line without a platform field is traced whole and still filed.
TEST(ZedirSdl2Database, FileLoading)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    const hvl::Value missing = hvl::Call(hvl_Script___input_load_sdl2_from_file, GlobalSelf(), GlobalSelf(),
                                         HVL_STR("absent.txt"));
    // The kind is checked as well, because a falsy value of another kind would pass the next line.
    EXPECT_EQ(hvl::KindOf(missing), RV_BOOL);
    EXPECT_FALSE(hvl::Truthy(missing));
    const std::vector<std::string> dialogs = run.Backend().DialogLog();
    // Calling back() on an empty vector is undefined, so the test has to stop here if no message
    // was shown.
    ASSERT_FALSE(dialogs.empty());
    EXPECT_NE(dialogs.back().find("Could not load external SDL2 database \"absent.txt\""), std::string::npos)
        << dialogs.back();

    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the loader opens the file.
    std::ofstream(run.Path("mark.txt"), std::ios::binary) << "\xEF\xBB\xBF";
    // The search below starts from this offset, so a count printed earlier in the run cannot
    // satisfy it.
    const size_t before = run.Console().Text().size();
    // Loading succeeds even though the file yields no definitions: true means the file was read,
    // not that something was filed.
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script___input_load_sdl2_from_file, GlobalSelf(), GlobalSelf(),
                                      HVL_STR("mark.txt"))));
    EXPECT_NE(run.Console().Text().find("Zedir: 0 controller definitions found, of which 0", before),
              std::string::npos);

    Load(std::string(kGuidA) + ",Pad A,a:b0");
    // The definition is traced in the runtime's array notation, with its fields already split.
    EXPECT_TRUE(run.Console().Has(std::string("Zedir: Warning! Platform not found for [ \"") + kGuidA +
                                  "\",\"Pad A\",\"a:b0\" ]\n"));
    EXPECT_EQ(Fields(Get(Index("by_guid"), kGuidA)), std::string(kGuidA) + "|Pad A|a:b0");
}

} // namespace
