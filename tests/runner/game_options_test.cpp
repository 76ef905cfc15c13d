// OPTN, "options.ini" and the order in which the sources apply.
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "core/run_flags.h"
#include "core/script_call.h"
#include "core/value.h"
#include "datafile/header.h"
#include "datafile/options.h"
#include "loader_fixture.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "runner/game_options.h"
#include "runner/ini_file.h"
#include "world/collision_shape.h"

using namespace DataFile;

namespace {

// Checks how game settings reach the global option state from an OPTN chunk, from ini text and
// from the command line, and which source wins when several set the same thing. The fixture turns
// a chunk description into an image and loads it, or renders sections to text and parses that, so
// both routes run the real readers. These write to globals, so the fixture puts back what the
// tests change. The later tests need no fixture: they feed raw text to the ini parser, or build a
// temporary folder tree to see which library names are accepted.
class OptionsTest : public LoaderTest {
protected:
    // The margin starts at 10, a value none of the sources in these tests supply, so a check can
    // tell an applied margin from an untouched one.
    void SetUp() override
    {
        LoaderTest::SetUp();
        m_savedCommandLine = g_CommandLine;
        Timing_SetSleepMargin(10);
    }
    // The command line is restored as a whole because reading an ini writes to it too: the Debug
    // and VertexBufferMethod keys end up in g_CommandLine.
    void TearDown() override
    {
        g_CommandLine = m_savedCommandLine;
        g_GameOptions.flags = kOptnDefaultFlags;
        Options_Reset();
        Timing_SetSleepMargin(10);
        LoaderTest::TearDown();
    }
    // Builds an image holding a default GEN8 and the given OPTN. A false result means the load
    // itself failed, so callers assert it before looking at any option.
    bool LoadOptn(const OptnDesc& d)
    {
        Writer w;
        AddGen8(w, {});
        AddOptn(w, d);
        return Load(w.Build());
    }
    static void ReadIni(const std::vector<IniSection>& sections)
    {
        const std::string text = OptionsIni_Text(sections);
        IniFile ini;
        ini.Parse(text.data(), static_cast<uint32_t>(text.size()));
        Options_ReadIni(&ini);
    }

private:
    CommandLineSettings m_savedCommandLine;
};

} // namespace

TEST_F(OptionsTest, OptnSetsFlagsColourAndConstants)
{
    OptnDesc d;
    // The shifts use 1ull because bit 32 does not fit a 32-bit integer. The sum is 0x188200001, so
    // a reader that kept only the low word would fail the comparison below.
    d.flags = (1ull << 0) | (1ull << 21) | (1ull << 27) | (1ull << 31) | (1ull << 32);
    d.windowColour = 0x123456;
    d.constants = {{"@@DrawColour", "0xFF0000"}, {"@@SleepMargin", "7"},      {"@@VersionMajor", "1"},
                   {"@@VersionMinor", "2"},      {"@@VersionBuild", "3"},     {"@@VersionRevision", "4"},
                   {"custom", "value"},          {"@@sleepmargin", "99"}};
    ASSERT_TRUE(LoadOptn(d)) << Error();
    EXPECT_EQ(g_GameOptions.flags, d.flags);
    // The colour is given without a top byte and comes back opaque: 0x123456 becomes 0xFF123456.
    // The draw colour below gets no such byte: "0xFF0000" is 255 * 65536 = 16711680.
    EXPECT_EQ(g_GameOptions.windowColour, 0xFF123456u);
    EXPECT_EQ(g_GameOptions.drawColour, 16711680u);
    EXPECT_EQ(g_GameOptions.defaultDrawColour, 16711680u);
    // The margin is 7, not 99, although "@@sleepmargin" comes later in the list.
    EXPECT_EQ(Timing_GetSleepMargin(), 7);
    EXPECT_EQ(g_GameOptions.versionMajor, 1);
    EXPECT_EQ(g_GameOptions.versionRevision, 4);
    // Six of the eight constants are taken as settings; the other two stay as ordinary constants,
    // in list order.
    ASSERT_EQ(g_GameOptions.constantNames.size(), 2u); // names compare exactly
    EXPECT_STREQ(g_GameOptions.constantNames[0], "custom");
    EXPECT_STREQ(g_GameOptions.constantValues[0], "value");
    EXPECT_STREQ(g_GameOptions.constantNames[1], "@@sleepmargin");
    // The runtime switches follow the flags.
    EXPECT_TRUE(g_OptionErrorsFatal);
    EXPECT_FALSE(g_StrictNumberParsing);
    EXPECT_FALSE(Options_Flag(OPTION_ARRAY_COPY_ON_WRITE));
    EXPECT_TRUE(g_CollisionCompatMode);
    EXPECT_FALSE(g_MethodCallPassesSelfAsOther) << "bit 32: a bound method's other is the caller's other";
}

TEST_F(OptionsTest, OptnInAnotherFormatChangesNothing)
{
    // Each pair makes a chunk that loads without error but whose contents are ignored.
    for (const auto& [marker, version] : {std::pair{INT32_MIN, 1}, std::pair{5, 2}}) {
        OptnDesc d;
        d.marker = marker;
        d.version = version;
        // With every bit set, applying these flags would also set bit 32, which the last check
        // needs clear.
        d.flags = ~0ull;
        d.constants = {{"@@SleepMargin", "3"}};
        ASSERT_TRUE(LoadOptn(d)) << Error();
        EXPECT_EQ(g_GameOptions.flags, kOptnDefaultFlags);
        EXPECT_EQ(Timing_GetSleepMargin(), 10);
        EXPECT_TRUE(g_MethodCallPassesSelfAsOther) << "bit 32 clear: the caller's self is other";
        RunnerFreeGame();
    }
}

TEST_F(OptionsTest, InAWindowNeverStartsInFullScreen)
{
    g_CommandLine.inAWindow = true;
    OptnDesc d;
    // Bit 0 requests full screen whatever the defaults hold, so only the command line can be what
    // turns it off.
    d.flags = kOptnDefaultFlags | 1u;
    ASSERT_TRUE(LoadOptn(d)) << Error();
    EXPECT_FALSE(Options_Flag(OPTION_FULLSCREEN));
}

// Defaults, then the command line, then "options.ini" for what the command
// line left, then OPTN.
TEST_F(OptionsTest, SleepMarginSourcesApplyInOrder)
{
    // A negative margin is clamped: -5 gives 0, not the 10 set up by the fixture.
    ReadIni({{"Windows", {{"SleepMargin", "-5"}}}});
    EXPECT_EQ(Timing_GetSleepMargin(), 0);

    // The flag, not the margin's value, is what makes the ini's 8 give way to 3.
    g_CommandLine.sleepMarginFromCommandLine = true;
    Timing_SetSleepMargin(3); // as -sleepmargin 3 left it
    ReadIni({{"Windows", {{"SleepMargin", "8"}}}});
    EXPECT_EQ(Timing_GetSleepMargin(), 3);

    OptnDesc d;
    // The command-line flag is still set here, yet 12 replaces 3: OPTN does not yield to it.
    d.constants = {{"@@SleepMargin", "12"}};
    ASSERT_TRUE(LoadOptn(d)) << Error();
    EXPECT_EQ(Timing_GetSleepMargin(), 12);
}

TEST_F(OptionsTest, IniKeysOfDefaultAndWindows)
{
    ReadIni({{"DEFAULT",
              {{"OrientLandscape", "True"},
               {"OrientLandscapeFlipped", "False"},
               {"OrientPortrait", "true"},
               {"OrientPortraitFlipped", "5"},
               {"Debug", "1"},
               {"Trace", "0"}}},
             {"Windows", {{"VertexBufferMethod", "3"}, {"AlternateSyncMethod", "2"}}}});
    // The array runs landscape, landscape flipped, portrait, portrait flipped. "True" counts as
    // set, and so does a non-zero integer such as 5.
    EXPECT_TRUE(g_GameOptions.orientation[0]);
    EXPECT_FALSE(g_GameOptions.orientation[1]);
    EXPECT_FALSE(g_GameOptions.orientation[2]); // lower-case "true" reads as the integer 0
    EXPECT_TRUE(g_GameOptions.orientation[3]);
    EXPECT_TRUE(g_CommandLine.debugMode);
    EXPECT_EQ(g_CommandLine.debugOverlayFlags, 0x40000002u); // the overlay shown
    EXPECT_EQ(g_CommandLine.debugOverlayFlags2, 0x40000002u); // both words, as -debug sets them
    EXPECT_TRUE(g_CommandLine.installPhysicsErrorReporter);
    EXPECT_FALSE(g_CommandLine.trace);
    EXPECT_TRUE(g_CommandLine.singleVertexBuffer); // 3 changes nothing
    EXPECT_FALSE(g_CommandLine.noVertexBuffers);
    EXPECT_EQ(g_GameOptions.alternateSyncMethod, 2);

    ReadIni({{"Windows", {{"VertexBufferMethod", "1"}}}});
    EXPECT_FALSE(g_CommandLine.singleVertexBuffer);
    // With the flag set, method 2 from the ini is ignored.
    g_CommandLine.vertexBufferMethodFromCommandLine = true;
    ReadIni({{"Windows", {{"VertexBufferMethod", "2"}}}});
    EXPECT_FALSE(g_CommandLine.noVertexBuffers);
}

TEST(IniFileTest, SectionsKeysAndLineEnds)
{
    const char text[] = "; comment\n[DEFAULT]\r\n Debug = 1 \r\nName=\"a b\"\n[Windows]\nSleepMargin=4\n[DEFAULT]\nLate=x";
    IniFile ini;
    // The length leaves out the terminating zero, so the last line ends at the end of the buffer
    // with no line break.
    ini.Parse(text, sizeof text - 1);
    EXPECT_STREQ(ini.Find("DEFAULT", "Debug"), "1");
    EXPECT_STREQ(ini.Find("DEFAULT", "Name"), "a b");
    EXPECT_EQ(ini.Find("DEFAULT", "Late"), nullptr) << "a repeated header does not reopen its section";
    EXPECT_STREQ(ini.Find("Windows", "SleepMargin"), "4");
    EXPECT_EQ(ini.Find("Windows", "Debug"), nullptr);
    ASSERT_EQ(ini.SectionCount(), 2);
    EXPECT_STREQ(ini.SectionName(1), "Windows");
}

// The rules hand-edited files are read by: a key whose value is not on its
// line is dropped, a comment ends an unquoted value, a quoted one keeps it,
// names are taken as written, keys before the first header belong nowhere.
TEST(IniFileTest, HandEditedLines)
{
    const char text[] = "early=1\n[ spaced ]\nempty=\nnext=2\nvalue=3 ; note\nhash=4#x\nquoted=\"5;6\" tail\n"
                        "commented= ; nothing\nsingle='7'\n";
    IniFile ini;
    ini.Parse(text, sizeof text - 1);
    ASSERT_EQ(ini.SectionCount(), 1);
    EXPECT_STREQ(ini.SectionName(0), " spaced ");
    EXPECT_EQ(ini.Find(" spaced ", "early"), nullptr);
    EXPECT_EQ(ini.Find(" spaced ", "empty"), nullptr);
    EXPECT_STREQ(ini.Find(" spaced ", "next"), "2");
    // The blank before the comment sign is dropped with the comment, giving "3" and not "3 ".
    EXPECT_STREQ(ini.Find(" spaced ", "value"), "3");
    EXPECT_STREQ(ini.Find(" spaced ", "hash"), "4");
    EXPECT_STREQ(ini.Find(" spaced ", "quoted"), "5;6");
    EXPECT_EQ(ini.Find(" spaced ", "commented"), nullptr);
    EXPECT_STREQ(ini.Find(" spaced ", "single"), "7");
}

TEST(IniFileTest, RepeatsAcrossManySectionsKeepFileOrderAndFirstValues)
{
    // Sections listed once in the order they first appear; a key repeated in a
    // section answers its first value, and a repeated header's keys are discarded.
    std::string text;
    // Counting down makes file order differ from numeric order, so s2000 is at index 0 and s1 at
    // 1999.
    for (int i = 2000; i > 0; --i) text += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    // The empty header is a section of its own, at index 2000; the two repeats of s7 add none,
    // hence 2001.
    text += "[s7]\nk=again\nother=1\n[]\nk=nameless\n[s7]\nother=2\n";
    IniFile ini;
    ini.Parse(text.data(), static_cast<uint32_t>(text.size()));
    ASSERT_EQ(ini.SectionCount(), 2001);
    EXPECT_STREQ(ini.SectionName(0), "s2000");
    EXPECT_STREQ(ini.SectionName(1999), "s1");
    EXPECT_STREQ(ini.SectionName(2000), "");
    EXPECT_STREQ(ini.Find("s7", "k"), "7");
    EXPECT_EQ(ini.Find("s7", "other"), nullptr) << "keys under a repeated header are discarded";
    EXPECT_STREQ(ini.Find("", "k"), "nameless");
    EXPECT_STREQ(ini.Find("s1", "k"), "1");
    EXPECT_EQ(ini.Find("s0", "k"), nullptr);
    EXPECT_EQ(ini.Find("s7", "missing"), nullptr);
    // s70 exists but holds only k; sharing a prefix with s7 must not lend it other keys.
    EXPECT_EQ(ini.Find("s70", "other"), nullptr);
}

// A pre-graphics library must be a file inside the game's folder.
TEST(PreGraphicsLibraryTest, OnlyFilesInsideTheGameFolder)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("pregfx_" + std::to_string(::getpid()));
    const fs::path game = root / "game";
    fs::create_directories(game / "lib");
    std::ofstream((game / "lib" / "ok.so").string()) << "x";
    std::ofstream((root / "outside.so").string()) << "x";
    // The link lies inside the game folder but its target does not, so a check of the name alone
    // would accept it.
    fs::create_symlink(root / "outside.so", game / "link.so");
    const std::string folder = game.string() + "/";

    char out[PATH_MAX];
    EXPECT_TRUE(Options_PreGraphicsLibraryPath(folder.c_str(), "lib/ok.so", out, sizeof out));
    // Both sides are canonical paths, since the temporary folder may itself be reached through a
    // link.
    EXPECT_EQ(std::string(out), fs::canonical(game / "lib" / "ok.so").string());
    for (const char* name : {"../outside.so", "lib/../../outside.so", "/etc/passwd", "\\\\server\\x.dll", "C:x.dll",
                             "link.so", "missing.so", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Options_PreGraphicsLibraryPath(folder.c_str(), name, out, sizeof out));
    }

    // A "|" list: the first name that is a library file inside the folder.
    static std::string console;
    console.clear();
    // The lambda captures nothing; it can reach console because that is static.
    g_ConsoleSettings.outputCallback = [](const char* t) { console += t; };
    // The first two names are refused and the third is taken, so link.so does not affect the
    // result.
    EXPECT_TRUE(Options_PreGraphicsFind(folder.c_str(), "missing.so|../outside.so|lib/ok.so|link.so", out, sizeof out));
    EXPECT_EQ(std::string(out), fs::canonical(game / "lib" / "ok.so").string());
    EXPECT_FALSE(Options_PreGraphicsFind(folder.c_str(), "a.so|b.so", out, sizeof out));
    // The whole text is compared, which also shows that the successful search before it printed
    // nothing.
    EXPECT_EQ(console, "Failed to initialized extension, tried files: a.so|b.so.\n");
    // The library's load and call are the extension layer's (its tests).
    g_ConsoleSettings.outputCallback = nullptr;
    fs::remove_all(root);
}
