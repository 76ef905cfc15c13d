// The mapping database: the text format item by item (axes with halves and
// inversion, buttons, hats with masks, the platform, refused items), the
// text written back, lookups newest first, the value of one standard input
// from raw readings, and damaged text that must never index past an array.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "io/gamepad_mapping.h"
#include "runner/runner_test_support.h"

namespace {

std::unique_ptr<GamepadMapping> ParseLine(const std::string& line) { return GamepadMapping_Parse(line.data(), line.size()); }

const uint8_t kGuid[16] = {0x03, 0, 0, 0, 0x5e, 0x04, 0, 0, 0x8e, 0x02, 0, 0, 0, 0, 0, 0};
const char kGuidText[] = "030000005e0400008e02000000000000";

struct ItemCase {
    const char* item;
    int32_t input;
    GamepadMappingEntry entry; // kind, index, hatMask, flags
};

TEST(GamepadMappingText, ItemsParseToTheirEntries)
{
    const ItemCase cases[] = {
        {"a:b0", 0, {MAP_BUTTON, 0, -1, 0}},
        {"B:b12", 1, {MAP_BUTTON, 12, -1, 0}},               // keys in any case
        {"leftx:a0", 16, {MAP_AXIS, 0, -1, 0}},
        {"righty:a3~", 25, {MAP_AXIS, 3, -1, MAP_INVERTED}},
        {"lefttrigger:+a2", 6, {MAP_AXIS, 2, -1, MAP_POSITIVE}},
        {"dpleft:-a0", 14, {MAP_AXIS, 0, -1, MAP_NEGATIVE}},
        {"+leftx:h0.2", 17, {MAP_HAT, 0, 2, 0}},
        {"-lefty:b7", 21, {MAP_BUTTON, 7, -1, 0}},
        {"dpup:h1.1", 12, {MAP_HAT, 1, 1, 0}},
        {"misc6:b3", 39, {MAP_BUTTON, 3, -1, 0}},
        {"a:b", 0, {MAP_BUTTON, 0, -1, 0}},   // no digits read as 0
        {"x:a~", 2, {MAP_AXIS, 0, -1, MAP_INVERTED}},
        {"dpup:h0.16", 12, {MAP_HAT, 0, 16, 0}}, // a mask naming no direction is kept
        {"dpup:h0.0", 12, {MAP_HAT, 0, 0, 0}},
        {"dpup:h0.", 12, {MAP_HAT, 0, 0, 0}},
        // Refused: the entry stays unset.
        {"a:q3", 0, {}},                 // unknown letter
        {"a:b99999999999", 0, {}},       // index out of range
        {"a:b256", 0, {}},
        {"dpup:h0", 12, {}},             // hat without mask
        {"a:", 0, {}},                   // empty value
        {"a:+", 0, {}},
    };
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(c.item);
        auto m = ParseLine(std::string("G,N,") + c.item + ",");
        ASSERT_TRUE(m);
        const GamepadMappingEntry& e = m->entries[c.input];
        EXPECT_EQ(e.kind, c.entry.kind);
        EXPECT_EQ(e.index, c.entry.index);
        EXPECT_EQ(e.hatMask, c.entry.hatMask);
        EXPECT_EQ(e.flags, c.entry.flags);
    }
}

TEST(GamepadMappingText, FieldsPlatformAndTheTextWrittenBack)
{
    runner_test::ConsoleCapture console;
    auto m = ParseLine("G,N,a:b0,leftx:-a1,platform:windows");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->guidText, "G");
    EXPECT_EQ(m->name, "N");
    EXPECT_EQ(m->ToString(), "G,N,platform:Windows,a:b0,leftx:a1,");
    const std::pair<const char*, int32_t> platforms[] = {
        {"Mac OS X", 1}, {"LINUX", 6}, {"android", 4}, {"windows", 0}, {"amiga", 0}};
    for (const auto& [name, code] : platforms) EXPECT_EQ(ParseLine(std::string("G,N,platform:") + name)->platform, code);
    EXPECT_EQ(ParseLine("G,N,platform:Linux")->ToString(), "G,N,platform:linux,");
    // An unknown key is skipped; an item without ":" ends the items.
    auto cut = ParseLine("G,N,a:b1,wheel:b2,stop,b:b3");
    EXPECT_EQ(cut->entries[0].kind, MAP_BUTTON);
    EXPECT_EQ(cut->entries[1].kind, MAP_NONE);
    // Not a mapping: fewer than two commas, or over-long.
    EXPECT_FALSE(ParseLine("foo,bar"));
    EXPECT_TRUE(console.Has("Unable to parse mapping string - foo,bar\n"));
    // A line of any length is read: its name is kept whole.
    const std::string longName(100000, 'x');
    auto longLine = ParseLine("G," + longName + ",a:b1,");
    ASSERT_TRUE(longLine);
    EXPECT_EQ(longLine->name, longName);
    EXPECT_EQ(longLine->entries[0].kind, MAP_BUTTON);
    console.Clear();
    ParseLine("G" + longName);
    // The line goes to the console as far as a console line carries (past 512 bytes).
    EXPECT_TRUE(console.Has("Unable to parse mapping string - G" + longName.substr(0, 2000)));
    console.Clear();
    ParseLine("G,N,a:q3");
    EXPECT_TRUE(console.Has("Unable to parse gamepad mapping value - q3"));
    console.Clear();
    ParseLine("G,N,a:+");
    EXPECT_TRUE(console.Has("Unable to parse gamepad mapping value - +"));
}

TEST(GamepadMappingDatabase, NewestFirstPlatformFilterAndComments)
{
    GamepadMapping_ClearDatabase();
    const std::string text = std::string("# Windows\r\n") + kGuidText + ",Pad,a:b0,b:b1,platform:Windows,\n\n" +
                             kGuidText + ",Pad2,a:b1,platform:Windows,\r\n" + "ffff0000000000000000000000000000,L,a:b0,platform:Linux,\n";
    EXPECT_EQ(GamepadMapping_ParseText(text.data(), text.size()), 3);
    const GamepadMapping* found = GamepadMapping_Find(kGuid);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Pad2");
    EXPECT_TRUE(found->inDatabase);
    uint8_t linux[16] = {0xff, 0xff};
    EXPECT_EQ(GamepadMapping_Find(linux), nullptr);
    EXPECT_EQ(GamepadMapping_DatabaseText(), "ffff0000000000000000000000000000,L,platform:linux,a:b0,\n" + std::string(kGuidText) +
                                                 ",Pad2,platform:Windows,a:b1,\n" + kGuidText +
                                                 ",Pad,platform:Windows,a:b0,b:b1,\n");
    // Upper-case digits in the text still match.
    std::string upper = kGuidText;
    for (char& c : upper) c = char(std::toupper(c));
    EXPECT_TRUE(GamepadMapping_AddText((upper + ",Up,a:b2").c_str()));
    EXPECT_EQ(GamepadMapping_Find(kGuid)->name, "Up");
    EXPECT_FALSE(GamepadMapping_AddText("one,field"));
    GamepadMapping_ClearDatabase();
}

TEST(GamepadMappingDatabase, FileFromTheGameFolderAndMissingFile)
{
    GamepadMapping_ClearDatabase();
    EXPECT_EQ(GamepadMapping_LoadFile("no_such_mappings.txt"), 0);
    EXPECT_EQ(GamepadMapping_DatabaseCount(), 0);
    GamepadMapping_ClearDatabase();
}

TEST(GamepadMappingValue, InputsFromRawReadings)
{
    auto m = ParseLine("G,N,dpleft:-a0,righty:a3~,lefttrigger:a2,dpup:h0.1,a:b1,+leftx:b0,-leftx:b2,lefty:a1,b:b40,x:a30,");
    ASSERT_TRUE(m);
    float axes[4] = {0, 0, 0, 1};
    float buttons[3] = {0, 1, 0};
    int32_t hats[1] = {0};
    const auto v = [&](int32_t input) { return getMappedPadValueForMappingInput(*m, input, axes, 4, buttons, 3, hats, 1); };
    EXPECT_FLOAT_EQ(v(14), 0.0f); // dpleft at rest
    axes[0] = -1.0f;
    EXPECT_FLOAT_EQ(v(14), 1.0f);
    axes[0] = 0.5f;
    EXPECT_FLOAT_EQ(v(14), 0.0f); // the wrong side: skipped
    EXPECT_FLOAT_EQ(v(25), -1.0f); // righty inverted
    EXPECT_FLOAT_EQ(v(6), 0.5f);   // trigger at rest
    axes[2] = 1.0f;
    EXPECT_FLOAT_EQ(v(6), 1.0f);
    EXPECT_FLOAT_EQ(v(12), 0.0f);
    hats[0] = 3;
    EXPECT_FLOAT_EQ(v(12), 1.0f);
    EXPECT_FLOAT_EQ(v(0), 1.0f); // a is raw button 1
    // leftx: the positive half (button 0, up) decides first.
    EXPECT_FLOAT_EQ(v(16), 0.0f);
    buttons[0] = 1.0f;
    EXPECT_FLOAT_EQ(v(16), 1.0f);
    axes[1] = -0.5f;
    EXPECT_FLOAT_EQ(v(19), -0.5f); // a full axis keeps its value
    // Indices beyond the raw counts read 0.
    EXPECT_FLOAT_EQ(v(1), 0.0f);
    EXPECT_FLOAT_EQ(v(2), 0.0f);
    EXPECT_FLOAT_EQ(v(kMappingInputs), 0.0f);
    uint8_t marks[4];
    GamepadMapping_MarkButtons(*m, marks, 3);
    EXPECT_EQ(std::vector<uint8_t>(marks, marks + 3), (std::vector<uint8_t>{1, 1, 1}));
    GamepadMapping_MarkAxes(*m, marks, 4);
    EXPECT_EQ(std::vector<uint8_t>(marks, marks + 4), (std::vector<uint8_t>{1, 1, 1, 1}));
}

// Damaged mapping text: mutated and random lines through the parser, the
// database and the value computation with small raw arrays. Under the
// sanitizers any read past an array fails the test.
TEST(GamepadMappingFuzz, DamagedTextNeverReadsPastTheRawArrays)
{
    runner_test::ConsoleCapture console;
    GamepadMapping_ClearDatabase();
    const std::string seeds[] = {
        std::string(kGuidText) + ",Pad,a:b0,b:b1,dpup:h0.1,dpdown:h0.4,leftx:a0,lefty:a1~,+rightx:b5,-rightx:h1.8,lefttrigger:+a2,platform:Windows,",
        "G,N,a:b255,b:a255~,x:h255.15,-leftx:-a9,+lefty:+a200,",
    };
    std::mt19937 rng(1234);
    const char alphabet[] = "ab~h.+-:,0123456789\r\n#xyz";
    for (int round = 0; round < 3000; ++round) {
        std::string line = seeds[size_t(round) % 2];
        const int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits && !line.empty(); ++e) {
            const size_t at = rng() % line.size();
            switch (rng() % 3) {
            case 0: line[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
            case 1: line.erase(at, 1 + rng() % 4); break;
            default: line.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
            }
        }
        GamepadMapping_ParseText(line.data(), line.size());
        if (auto m = GamepadMapping_Parse(line.data(), line.size(), false)) {
            // Raw arrays exactly as long as their counts, on the heap so that a stray read is caught.
            std::vector<float> axes(rng() % 3), buttons(rng() % 3);
            std::vector<int32_t> hats(rng() % 2, 15);
            for (int32_t input = -1; input <= kMappingInputs; ++input)
                (void)getMappedPadValueForMappingInput(*m, input, axes.data(), int32_t(axes.size()), buttons.data(),
                                                       int32_t(buttons.size()), hats.data(), int32_t(hats.size()));
            uint8_t marks[2];
            GamepadMapping_MarkAxes(*m, marks, 2);
            GamepadMapping_MarkButtons(*m, marks, 2);
            (void)m->ToString();
        }
    }
    EXPECT_GT(GamepadMapping_DatabaseCount(), 0);
    (void)GamepadMapping_Find(kGuid);
    GamepadMapping_ClearDatabase();
}

} // namespace
