// The reader of Zindle's sprite and tile-set lists (tools/zindle_assets):
// damaged lines refused with the list, the line and the reason; mutations of
// the game's own list read within the limits; the generators stopping with a
// reason on a missing or faulty list, an unknown face or too many pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "zindle_assets/graphics_assets.h"

namespace {

using namespace ZindleAssets;

// Feeds sprite and tile-set lists to the reader and to the graphics generators, and checks both
// what is accepted and how the rest is refused. A refusal is a false result plus an error text, so
// the tests look for the list, the line and the reason in that text. ParseSpriteList is tried on
// hand-made faults and then on random edits of a real list, while BuildGraphics reads its lists
// from files, so that test writes them to a temporary folder first.
TEST(ZindleSpriteList, DamagedLinesAreRefusedWithTheirLineAndReason)
{
    // A valid first line, so that a refusal can only come from the line under test, and the index
    // expected there is 1.
    const std::string first = "0 spr_0 32 32 16 16 1 0 0 31 31 rect e6194b ffffff\n";
    struct Case {
        std::string line, message;
    };
    // A case differs from a valid line in one respect, so its message tells which check fired. Box
    // edges are inclusive: on a width of 32 the right edge may be 31, and 32 is refused. A quoted
    // text is not counted as a field, hence 13 found where a colour is missing before it. The
    // zero-byte line is built with an explicit length of 14, as a plain C string would end at the
    // zero.
    const Case cases[] = {
        {"1 spr_1 32 32", "expected 14 fields, found 4"},
        {"1 spr_1 32 32 16 16 1 0 0 31 31 rect e6194b ffffff more", "too many fields"},
        {"1 spr_1 32 32 16 16 1 0 0 31 31 rect e6194b ffffff still more", "too many fields"},
        {"2 spr_2 32 32 16 16 1 0 0 31 31 rect e6194b ffffff", "index 2 where 1 was expected"},
        {"1 Spr! 32 32 16 16 1 0 0 31 31 rect e6194b ffffff", "the name must be"},
        {"1 spr_1 x 32 16 16 1 0 0 31 31 rect e6194b ffffff", "field 3 is not a whole number"},
        {"1 spr_1 99999999999 32 16 16 1 0 0 31 31 rect e6194b ffffff", "field 3 is not a whole number"},
        {"1 spr_1 0 32 16 16 1 0 0 31 31 rect e6194b ffffff", "the size must be"},
        {"1 spr_1 -4 32 16 16 1 0 0 31 31 rect e6194b ffffff", "the size must be"},
        {"1 spr_1 2048 32 16 16 1 0 0 31 31 rect e6194b ffffff", "the size must be"},
        {"1 spr_1 32 32 16 16 0 0 0 31 31 rect e6194b ffffff", "the frame count must be"},
        {"1 spr_1 32 32 16 16 17 0 0 31 31 rect e6194b ffffff", "the frame count must be"},
        {"1 spr_1 32 32 5000 16 1 0 0 31 31 rect e6194b ffffff", "the origin is too far"},
        {"1 spr_1 32 32 16 16 1 20 0 10 31 rect e6194b ffffff", "the collision box"},
        {"1 spr_1 32 32 16 16 1 0 0 32 31 rect e6194b ffffff", "the collision box"},
        {"1 spr_1 32 32 16 16 1 0 0 31 31 blob e6194b ffffff", "unknown shape 'blob'"},
        {"1 spr_1 32 32 16 16 1 0 0 31 31 rect e6194 ffffff", "six hexadecimal digits"},
        {"1 spr_1 32 32 16 16 1 0 0 31 31 rect e6194b gggggg", "six hexadecimal digits"},
        {"1 spr_1 32 32 16 16 1 0 0 31 31 button e6194b ffffff", "this shape needs a text"},
        {"1 spr_1 32 32 16 16 1 0 0 31 31 rect e6194b ffffff \"hi\"", "this shape takes no text"},
        {"1 spr_1 32 32 16 16 1 0 0 31 31 button e6194b ffffff \"hi", "no closing quote"},
        {"1 spr_1 32 32 16 16 1 0 0 31 31 button e6194b ffffff \"hi\" x", "something follows the text"},
        {"1 spr_1 32 32 16 16 1 0 0 31 31 button e6194b \"hi\"", "expected 14 fields, found 13"},
        {"1 spr_1 32 32 16 16 4 0 0 31 31 labels e6194b ffffff \"a|b\"", "one text item per frame"},
        {"1 spr_1 32 32 16 16 2 0 0 31 31 button e6194b ffffff \"hi\"", "a button, picture or text has one frame"},
        {"1 spr_1 32 32 16 16 1 0 0 31 31 rect e6194b ffffff badge", "a badge shows a disc, ring, arrow or diamond"},
        {"1 spr_1 32 32 16 16 1 0 0 31 31 disc e6194b ffffff badge still", "too many fields"},
        {"1 spr_1 32 32 16 16 2 0 0 31 31 text e6194b ffffff \"hi\"", "a button, picture or text has one frame"},
        {"1 spr_1 32 32 16 16 1 0 0 31 31 text e6194b ffffff", "this shape needs a text"},
        {"1 spr_1 " + std::string(600, '3'), "longer than 512 characters"},
        {std::string("1 spr_1 32\0 32", 14), "holds a zero byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string error;
        EXPECT_FALSE(ParseSpriteList(first + "# a comment\n" + c.line + "\n", error));
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(error.rfind("sprites line 3: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    std::string error;
    // Covers what the reader has to let through: a blank line, an indented comment, the optional
    // words after the colours, and a last line without a line break. Two frames need two label
    // items, which ONE|TWO supplies.
    const auto good = ParseSpriteList(first + "\n  # indented comment\n1 spr_1 64 40 0 0 2 1 2 62 38 labels 000000 "
                                               "ffffff still \"ONE|TWO\"\n2 spr_2 8 8 0 0 1 0 0 7 7 disc 000000 ffffff "
                                               "still badge",
                                      error);
    ASSERT_TRUE(good) << error;
    ASSERT_EQ(good->size(), 3u);
    EXPECT_EQ((*good)[1].text, "ONE|TWO");
    EXPECT_EQ((*good)[1].boxBottom, 38);
    EXPECT_TRUE((*good)[1].still);
    EXPECT_FALSE((*good)[1].badge);
    // Both optional words may stand together, and the badge is allowed because the shape is a
    // disc.
    EXPECT_TRUE((*good)[2].still && (*good)[2].badge);
}

// The generators stop with a clear reason instead of making part of the graphics.
TEST(ZindleSpriteList, TheGeneratorsStopOnAMissingListAFaultyListAnUnknownFaceOrTooManyPixels)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folderName[] = "/tmp/zindle_lists_XXXXXX";
    ASSERT_NE(mkdtemp(folderName), nullptr);
    const std::string folder = folderName;
    // Returns the path even if the file could not be opened; the generator would then report that
    // it cannot read it.
    const auto write = [&](const std::string& name, const std::string& text) {
        const std::string path = folder + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        return path;
    };
    const std::string one = write("one.txt", "0 spr_0 8 8 0 0 1 0 0 7 7 rect 000000 ffffff\n");
    // Four fields are enough to fail the count check. The file is passed as the tile-set list, so
    // the message has to name that list and not the sprites.
    const std::string damaged = write("damaged.txt", "0 ts_walls 32 32\n");
    std::string huge;
    // Every sprite is acceptable alone, at 1000 by 1000 with 16 frames. Together they come to 20 *
    // 16,000,000 = 320 million pixels, so only the check on the total can stop them.
    for (int i = 0; i < 20; ++i)
        huge += std::to_string(i) + " spr_" + std::to_string(i) + " 1000 1000 0 0 16 0 0 9 9 rect 000000 ffffff\n";
    const std::string big = write("big.txt", huge);
    const std::vector<FontRequest> sans = {{"fnt_a", "DejaVu Sans", 12}};
    struct Case {
        GraphicsLists lists;
        std::vector<FontRequest> fonts;
        std::string message;
    };
    // The sprite list comes first in a pair and the tile sets second. The lists and fonts not
    // under test are valid in each case, so the expected message is the first fault there is to
    // find.
    const Case cases[] = {
        {{folder + "/absent.txt", one}, sans, "cannot read " + folder + "/absent.txt"},
        {{one, damaged}, sans, "tile sets line 1: expected 14 fields"},
        {{one, one}, {{"fnt_b", "Comic Face", 12}}, "no DejaVu face is called 'Comic Face'"},
        {{big, one}, sans, "pixels, more than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string error;
        EXPECT_FALSE(BuildGraphics(c.lists, HV_DEJAVU_DIR, c.fonts, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    std::string error;
    // The same one-sprite file serves as both lists, which shows that the refusals above come from
    // the faults and not from the setup. So little content fits on one page.
    const auto made = BuildGraphics({one, one}, HV_DEJAVU_DIR, sans, error);
    ASSERT_TRUE(made) << error;
    EXPECT_EQ(made->pages.size(), 1u);
    std::filesystem::remove_all(folder);
}

// Mutations of the game's own list never crash the reader; whatever it
// accepts stays inside its limits.
TEST(ZindleSpriteList, MutatedListsAreReadWithinBounds)
{
    std::string error;
    std::string list;
    {
        FILE* f = std::fopen(HV_ZINDLE_DATA_DIR "/sprites.txt", "rb");
        ASSERT_NE(f, nullptr);
        char buffer[4096];
        // Reads until fread returns 0 and appends only the bytes it delivered, as the last block
        // is usually shorter than the buffer.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) list.append(buffer, n);
        std::fclose(f);
    }
    // The unedited list has to pass first; otherwise the refusals below would say nothing about
    // the edits.
    ASSERT_TRUE(ParseSpriteList(list, error)) << error;
    // A fixed seed gives the same edits on every run, so a failure can be repeated.
    std::mt19937 random(74);
    // Mostly characters that mean something to the reader, such as digits, the minus sign,
    // separators, quotes and the comment sign. Edits with them get past the first checks more
    // often than random bytes would.
    const char alphabet[] = "0123456789 -|\"\n#\tabz_";
    size_t accepted = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string text = list;
        // One to four edits a round keep most of the list intact, so that some of the results are
        // still accepted.
        for (int edits = 1 + int(random() % 4); edits > 0; --edits) {
            // The remainder needs a text that is not empty. At most three characters can be gone
            // before the fourth edit, so a list of four or more is enough.
            const size_t at = random() % text.size();
            // The array's closing zero is left out of the choice by the - 1.
            const char c = alphabet[random() % (sizeof alphabet - 1)];
            switch (random() % 3) {
            case 0: text[at] = c; break;
            case 1: text.insert(text.begin() + std::ptrdiff_t(at), c); break;
            default: text.erase(at, 1); break;
            }
        }
        const auto descriptions = ParseSpriteList(text, error);
        // A refusal is a fine outcome for a damaged list; only accepted ones have limits to check.
        if (!descriptions) continue;
        ++accepted;
        for (const SpriteDescription& s : *descriptions) {
            ASSERT_TRUE(s.width >= 1 && s.width <= kMaxSpriteSide && s.height >= 1 && s.height <= kMaxSpriteSide);
            ASSERT_TRUE(s.frames >= 1 && s.frames <= kMaxSpriteFrames);
            // Edges are inclusive, so the right one must stay below the width: at most 31 for 32
            // pixels. Left and right may be equal, which makes a box one pixel wide.
            ASSERT_TRUE(s.boxLeft >= 0 && s.boxLeft <= s.boxRight && s.boxRight < s.width);
            ASSERT_TRUE(s.boxTop >= 0 && s.boxTop <= s.boxBottom && s.boxBottom < s.height);
            if (s.shape == Shape::labels) {
                // The text is split into one item per frame, so code drawing frame i can take item
                // i without a further check.
                ASSERT_EQ(SplitText(s.text).size(), size_t(s.frames));
            }
        }
    }
    // If no edited list were accepted, the limits above would never have been tested and the loop
    // would pass without proving anything.
    EXPECT_GT(accepted, 0u);
}

} // namespace
