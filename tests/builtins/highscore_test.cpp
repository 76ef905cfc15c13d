// The highscore table: insertion order, the file layout, loading and atomic
// saving in a save folder, damaged files (including a fuzz-style run of
// mutated files, also under the sanitizer build), and the builtins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "blocks_support.h"
#include "builtins/highscore.h"
#include "builtins/text_service.h"

namespace {

using blocks::Invoke;
using callbyname::Num;
using callbyname::Str;

// One place of the table, copied out by value so that a snapshot stays valid while later calls
// change the table.
struct Place {
    std::string name;
    int32_t value;
};

// Places count from 1 but the vector from 0, so t[0] is place 1.
std::vector<Place> Table()
{
    std::vector<Place> t;
    for (int32_t p = 1; p <= kHighscorePlaces; ++p) t.push_back({HighscoreTable_Name(p), HighscoreTable_Value(p)});
    return t;
}

// The size check comes first so that indexing b with a's positions stays in range.
bool SameTable(const std::vector<Place>& a, const std::vector<Place>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].value != b[i].value) return false;
    return true;
}

// An empty place reads as the name "<nobody>" with value 0, and the table is at its defaults only
// if every place reads so.
bool IsDefault()
{
    for (int32_t p = 1; p <= kHighscorePlaces; ++p)
        if (std::string(HighscoreTable_Name(p)) != "<nobody>" || HighscoreTable_Value(p) != 0) return false;
    return true;
}

// Builds the file's 32-bit field, low byte first: 168 becomes A8 00 00 00. The zero bytes are why
// file images are handled as std::string with a size and not as C strings.
std::string U32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

bool Parse(const std::string& bytes)
{
    return HighscoreTable_Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The table is global state, so it is reset both before and after each test. Each test also gets a
// save folder of its own, removed at the end.
class HighscoreTest : public callbyname::CollectedTest {
protected:
    void SetUp() override
    {
        CollectedTest::SetUp();
        blocks::RegisterBlocks();
        HighscoreTable_Reset();
        // mkdtemp overwrites the X characters in place, so the pattern must be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/hv_highscore_test_XXXXXX";
        m_folder = std::string(mkdtemp(pattern)) + "/";
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_folder);
        HighscoreTable_Reset();
        CollectedTest::TearDown();
    }
    // Ends with a slash, because file names are appended to it directly.
    std::string m_folder;
};

TEST_F(HighscoreTest, InsertionKeepsEqualValuesInArrivalOrder)
{
    EXPECT_TRUE(IsDefault());
    HighscoreTable_Add("first", 50);
    HighscoreTable_Add("top", 70);
    HighscoreTable_Add("second", 50);
    const std::vector<Place> t = Table();
    EXPECT_EQ(t[0].name, "top");
    EXPECT_EQ(t[0].value, 70);
    EXPECT_EQ(t[1].name, "first");
    EXPECT_EQ(t[2].name, "second");
    EXPECT_EQ(t[2].value, 50);
    for (int i = 3; i < 10; ++i) {
        EXPECT_EQ(t[i].name, "<nobody>");
        EXPECT_EQ(t[i].value, 0);
    }
    // The table holds 70, 50, 50 and seven zeros. Adding 1 to 12 in rising order pushes each new
    // value above the earlier ones, so places 4 to 10 end as 12 down to 6.
    for (int32_t v = 1; v <= 12; ++v) HighscoreTable_Add("x", v);
    EXPECT_EQ(HighscoreTable_Value(10), 6) << "place 10 drops out as the rest move down";
    EXPECT_TRUE(HighscoreTable_Changed());
}

TEST_F(HighscoreTest, ValuesNotAboveAnyEntryChangeNothing)
{
    // An entry must be greater than one already there to get a place. Against a table of zeros, 0
    // and -1 both fail, and the changed flag stays off.
    HighscoreTable_Add("zero", 0);
    HighscoreTable_Add("negative", -1);
    EXPECT_TRUE(IsDefault());
    EXPECT_FALSE(HighscoreTable_Changed());
    HighscoreTable_Add("one", 1);
    HighscoreTable_Clear();
    EXPECT_TRUE(IsDefault());
    EXPECT_TRUE(HighscoreTable_Changed()) << "clearing does not touch the changed flag";
}

TEST_F(HighscoreTest, LongNamesAreCutSoTheFileStaysReadable)
{
    const std::string accents = std::string(255, 'a') + "\xC3\xA9\xC3\xA9"; // the first é straddles byte 256
    // A plain cut at 256 bytes would keep the first byte of the é and lose its second. The cut
    // falls back to the character's start, leaving 255 bytes.
    HighscoreTable_Add(accents.c_str(), 10);
    HighscoreTable_Add(std::string(5000, 'b').c_str(), 20);
    EXPECT_EQ(std::string(HighscoreTable_Name(2)), std::string(255, 'a'));
    // 256 is also the longest name the parser accepts, so a name cut to exactly that length must
    // survive the round trip below.
    EXPECT_EQ(std::string(HighscoreTable_Name(1)).size(), 256u);
    const std::string bytes = HighscoreTable_Serialize();
    HighscoreTable_Reset();
    ASSERT_TRUE(Parse(bytes));
    EXPECT_EQ(HighscoreTable_Value(1), 20);
    EXPECT_EQ(std::string(HighscoreTable_Name(2)), std::string(255, 'a'));
}

TEST_F(HighscoreTest, FileLayout)
{
    HighscoreTable_Add("five5", 10);
    const std::string bytes = HighscoreTable_Serialize();
    // Each place is a name length, the name padded with F0 to a multiple of four, and the value.
    // "five5" takes 4 + 8 + 4 = 16 bytes, the nine "<nobody>" places 16 each without padding, and
    // the header 8, so the stated length of 168 counts the whole file.
    std::string want = "HISC" + U32(168) + U32(5) + "five5" + std::string(3, '\xF0') + U32(10);
    for (int i = 0; i < 9; ++i) want += U32(8) + "<nobody>" + U32(0);
    EXPECT_EQ(bytes, want);

    HighscoreTable_Add("neg", -5);
    HighscoreTable_Reset();
    EXPECT_TRUE(Parse(want));
    EXPECT_EQ(std::string(HighscoreTable_Name(1)), "five5");
    EXPECT_EQ(HighscoreTable_Value(1), 10);
    EXPECT_FALSE(HighscoreTable_Changed());

    // Entries without a name read back as empty names and are written as 0, 0.
    std::string noNames = "HISC" + U32(88);
    // The value is signed, stored as its 32-bit pattern, so -7 must come back as -7 and not as a
    // huge number.
    for (int i = 0; i < 10; ++i) noNames += U32(0) + U32(static_cast<uint32_t>(-7));
    ASSERT_TRUE(Parse(noNames));
    EXPECT_EQ(std::string(HighscoreTable_Name(3)), "");
    EXPECT_EQ(HighscoreTable_Value(3), -7);
    std::string zeros = "HISC" + U32(88);
    for (int i = 0; i < 10; ++i) zeros += U32(0) + U32(0);
    // The -7 values are not written back: a place with an empty name is saved with value 0.
    EXPECT_EQ(HighscoreTable_Serialize(), zeros);
}

// A file is used when it begins with the magic and holds its stated length;
// its places are then read until a name longer than 256 bytes or the end of
// the file, and the places not reached keep what they held.
TEST_F(HighscoreTest, DamagedFilesKeepThePlacesNotReached)
{
    HighscoreTable_Add("keep", 99);
    const std::vector<Place> before = Table();
    const std::string good = HighscoreTable_Serialize();
    std::string longName = good;
    // Offset 8 is the first place's name length, just after the magic and the stated length. With
    // 300 there, reading stops before any place is taken, yet the file still counts as used.
    longName.replace(8, 4, U32(300));
    std::string laterLong = "HISC" + U32(0);
    laterLong += U32(1) + "a" + std::string(3, '\xF0') + U32(5);
    laterLong += U32(2) + "bb" + std::string(2, '\xF0') + U32(4);
    // 257 is the first length over the limit. The 260 bytes that follow are really present, so it
    // is the limit that stops the reading and not the end of the file.
    laterLong += U32(257) + std::string(260, 'n') + U32(1);
    // The stated length can only be filled in once the whole image is built.
    laterLong.replace(4, 4, U32(static_cast<uint32_t>(laterLong.size())));
    std::vector<Place> firstTwo = before;
    firstTwo[0] = {"a", 5};
    firstTwo[1] = {"bb", 4};
    // The file ends inside the third place ("<nobody>" of the saved table).
    std::string cutShort = "HISC" + U32(8) + U32(1) + "a" + std::string(3, '\xF0') + U32(5) +
                           U32(2) + "bb" + std::string(2, '\xF0') + U32(4) + U32(8) + "<nob";
    std::string overstated = good;
    // One byte more than the file holds is enough for it to be refused, while a stated length that
    // is too small is accepted, even one below the 8-byte header.
    overstated.replace(4, 4, U32(static_cast<uint32_t>(good.size() + 1)));
    std::string understated = good;
    understated.replace(4, 4, U32(40));
    struct Case {
        std::string bytes;
        bool used;
        const std::vector<Place>* table;
    };
    const Case cases[] = {
        {"", false, &before},
        {"HIS", false, &before},
        {"HISC", false, &before},
        {"HISX" + good.substr(4), false, &before},
        {good.substr(0, good.size() - 1), false, &before},
        {good.substr(0, 30), false, &before},
        {overstated, false, &before},
        {longName, true, &before},
        {laterLong, true, &firstTwo},
        {cutShort, true, &firstTwo},
        {understated, true, &before},
        {"HISC" + U32(3) + good.substr(8), true, &before},
        {good + "trailing", true, &before},
    };
    for (const Case& c : cases) {
        HighscoreTable_Reset();
        HighscoreTable_Add("keep", 99);
        EXPECT_EQ(Parse(c.bytes), c.used) << c.bytes.size();
        EXPECT_TRUE(SameTable(Table(), *c.table)) << c.bytes.size();
        // Adding "keep" sets the changed flag. A used file clears it, even when no place was read
        // from it; a refused file leaves it set.
        EXPECT_EQ(HighscoreTable_Changed(), !c.used) << c.bytes.size();
    }
}

TEST_F(HighscoreTest, MutatedFilesNeverBreakTheTable)
{
    // The name lengths come out as 0, 7, 1, 8, 2, 9, 3, 10, 4 and 11, which covers an empty name
    // and every amount of padding. The values fall from 100 to 91, so each entry lands below the
    // one before.
    for (int i = 0; i < 10; ++i) HighscoreTable_Add(std::string(static_cast<size_t>(i * 7 % 13), 'a' + i).c_str(), 100 - i);
    const std::string good = HighscoreTable_Serialize();
    const std::vector<Place> original = Table();
    // The fixed seed repeats the same mutations on each run of a build, so a reported round can be
    // reproduced.
    std::mt19937 rng(20240229);
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string bytes = good;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 5) {
            case 0: bytes[rng() % bytes.size()] = static_cast<char>(rng()); break;
            case 1: bytes.resize(rng() % (bytes.size() + 1)); break;
            case 2: bytes.insert(rng() % (bytes.size() + 1), 1 + rng() % 8, static_cast<char>(rng())); break;
            case 3:
                // Overwrites four bytes anywhere after the header, aligned or not, so it can hit a
                // length, a name or a value. The last start is size - 4: with 12 bytes the only
                // choice is offset 8.
                if (bytes.size() >= 12) bytes.replace(8 + (rng() % (bytes.size() - 11)), 4, U32(rng()));
                break;
            // Lengths from 0 to 399 fall on both sides of the real size, so both accepted and
            // refused files turn up.
            default: bytes.replace(4, 4, U32(static_cast<uint32_t>(rng() % 400))); break;
            }
            // Further edits need a full header: an empty string would make the modulo divide by
            // zero, and replace at offset 4 throws on a string shorter than that.
            if (bytes.size() < 8) break;
        }
        HighscoreTable_Reset();
        for (const Place& p : original) HighscoreTable_Add(p.name.c_str(), p.value);
        const std::vector<Place> before = Table();
        if (Parse(bytes)) {
            ++accepted;
            for (const Place& p : Table()) EXPECT_LE(p.name.size(), 256u);
        } else {
            // A refused file must leave the table exactly as it was, not partly overwritten.
            ASSERT_TRUE(SameTable(Table(), before)) << "round " << round;
        }
    }
    // Guards against a run in which every file was refused and the reading of places was never
    // exercised.
    EXPECT_GT(accepted, 0);
}

TEST_F(HighscoreTest, SavedAtomicallyAndLoadedFromTheSaveFolder)
{
    EXPECT_FALSE(HighscoreTable_Load(m_folder.c_str())) << "no file yet";
    EXPECT_TRUE(IsDefault());
    HighscoreTable_Add("saved", 1234);
    HighscoreTable_SaveIfChanged(m_folder.c_str());
    EXPECT_FALSE(HighscoreTable_Changed());
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
        ++files;
        EXPECT_EQ(entry.path().filename(), "hiscore.dat") << "no temporary file is left behind";
    }
    EXPECT_EQ(files, 1);

    HighscoreTable_Reset();
    EXPECT_TRUE(HighscoreTable_Load(m_folder.c_str()));
    EXPECT_EQ(std::string(HighscoreTable_Name(1)), "saved");
    EXPECT_EQ(HighscoreTable_Value(1), 1234);

    // A damaged file on disk loads nothing; the table keeps the defaults.
    std::ofstream(m_folder + "hiscore.dat", std::ios::binary) << "HISC" << U32(9999);
    HighscoreTable_Reset();
    EXPECT_FALSE(HighscoreTable_Load(m_folder.c_str()));
    EXPECT_TRUE(IsDefault());

    // No save area: nothing is read or written anywhere.
    HighscoreTable_Add("lost", 5);
    EXPECT_FALSE(HighscoreTable_Save(""));
    EXPECT_FALSE(HighscoreTable_Save(nullptr));
    // A save that fails keeps the flag set, so the entries still count as unsaved.
    EXPECT_TRUE(HighscoreTable_Changed());
}

std::vector<std::string> s_drawn;
void DrawText(float x, float y, const char* text)
{
    s_drawn.push_back(std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)) + ":" + text);
}
// Ten units per byte gives text a known width, from which the right-aligned positions can be
// worked out.
float TextWidth(const char* text) { return 10.0f * static_cast<float>(std::string(text).size()); }

TEST_F(HighscoreTest, Builtins)
{
    Invoke("highscore_add", {Str("ann"), Num(300)});
    // The fraction is dropped, so 200.7 is stored as 200.
    Invoke("highscore_add", {Str("bob"), Num(200.7)});
    EXPECT_EQ(Invoke("highscore_name", {Num(1)}).Text(), "ann");
    EXPECT_EQ(Invoke("highscore_value", {Num(2)}).Num(), 200);
    EXPECT_EQ(Invoke("highscore_name", {Num(3)}).Text(), "<nobody>");
    EXPECT_EQ(Invoke("highscore_name", {Num(0)}).Text(), "");
    EXPECT_EQ(Invoke("highscore_value", {Num(11)}).Num(), 0);

    s_drawn.clear();
    Invoke("draw_highscore", {Num(0), Num(0), Num(100), Num(100)}); // no text renderer: nothing drawn
    EXPECT_TRUE(s_drawn.empty());
    TextService_ReplaceForTest({DrawText, TextWidth, nullptr});
    Invoke("draw_highscore", {Num(5), Num(20), Num(200), Num(125)});
    // Put back before the assertion below, which would otherwise leave the test with the fake
    // renderer still installed.
    TextService_Reset();
    // Ten places, each drawn as a name and then a value. The height 125 - 20 = 105 gives a whole
    // row step of 10, so the last row is at 20 + 9 * 10 = 110. Values end at the right edge: "300"
    // is 30 wide and starts at 200 - 30 = 170, "0" at 190.
    ASSERT_EQ(s_drawn.size(), 20u);
    EXPECT_EQ(s_drawn[0], "5,20:ann");
    EXPECT_EQ(s_drawn[1], "170,20:300");
    EXPECT_EQ(s_drawn[3], "170,30:200");
    EXPECT_EQ(s_drawn[19], "190,110:0");

    Invoke("highscore_clear", {});
    EXPECT_TRUE(IsDefault());
}

} // namespace
