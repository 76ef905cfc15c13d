/*
 * Checks how a raw command line becomes settings, first token by token and then for whole lines.
 * The token tests loop over the tokenizer, handing each returned position back in, while the parse
 * tests run a line into a CommandLineSettings and look at the fields it left. Some parse twice
 * into one object, because part of the fields fall back to defaults on a new pass and others keep
 * their value. The last test works on the global settings and puts them back at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/console.h"

namespace {

// Stops when the tokenizer returns the position it was given, its sign that no token is left. An
// empty token can't be that sign: a pair of quotes followed by x gives an empty token first, yet
// the position moves on.
std::vector<std::string> Tokens(const std::string& text)
{
    std::vector<std::string> out;
    std::string token;
    size_t pos = 0;
    for (;;) {
        const size_t next = CommandLine_NextToken(pos, text, token);
        if (next == pos) break;
        out.push_back(token);
        pos = next;
    }
    return out;
}

using V = std::vector<std::string>;

// Quotes turn the separators off and on without ending a token, so text on both sides of a quote
// mark joins up, and a quote left open runs to the end of the text. A run of spaces and control
// bytes outside quotes makes one break, not several empty tokens.
TEST(CommandLineTokens, SplitAtSpacesAndControlsOutsideQuotes)
{
    const struct {
        std::string text;
        V tokens;
    } rows[] = {
        {"zindle -game \"my  game/data.win\" -debug", {"zindle", "-game", "my  game/data.win", "-debug"}},
        {"zindle -game my  game/data.win", {"zindle", "-game", "my", "game/data.win"}},
        {"  \t\r\n-a\x01-b  ", {"-a", "-b"}},
        {"pre\"fix mid\"dle", {"prefix middle"}},
        {"\"\" x", {"", "x"}},
        {"\"unterminated quote", {"unterminated quote"}},
        // A byte of 0x80 and above separates outside quotes: an unquoted
        // non-ASCII character cuts the path; quoted it stays whole.
        {"caf\xc3\xa9/d\xc3\xa4ta.win -x", {"caf", "/d", "ta.win", "-x"}},
        {"\"caf\xc3\xa9/d\xc3\xa4ta.win\" -x", {"caf\xc3\xa9/d\xc3\xa4ta.win", "-x"}},
        {"   ", {}},
        {"", {}},
    };
    for (const auto& r : rows) EXPECT_EQ(Tokens(r.text), r.tokens) << r.text;
    std::string token = "stale";
    EXPECT_EQ(CommandLine_NextToken(3, "abc", token), 3u);
    EXPECT_EQ(token, "");
}

// The 5000 x's give one token of kCommandLineTokenMax characters. If the returned position stopped
// at the cut, the leftover x's would turn up as further tokens and the count of 2 would fail.
TEST(CommandLineTokens, LongTokensAreCutButConsumed)
{
    const std::string text = std::string(5000, 'x') + " next";
    const V t = Tokens(text);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].size(), kCommandLineTokenMax);
    EXPECT_EQ(t[1], "next");
}

// One row per option: the command line and what it must have set.
struct OptionRow {
    const char* line;
    bool (*check)(const CommandLineSettings&);
};

TEST(CommandLineParse, EveryOptionSetsItsSwitch)
{
    const OptionRow rows[] = {
        {"p -debug", [](const CommandLineSettings& s) {
             // The next row names a data file first, and debug mode then stays off. Further down,
             // overlay bits are merged with OR: 0x40000002 and 0x40000010 give 0x40000012, where
             // adding would give 0x80000012, and a repeated -audiodebug changes nothing.
             return s.debugMode && s.debugOverlayFlags == 0x40000002u && s.debugOverlayFlags2 == 0x40000002u &&
                    s.installPhysicsErrorReporter;
         }},
        {"p -game g.win -debug", [](const CommandLineSettings& s) { return !s.debugMode && s.dataFilePath == "g.win"; }},
        {"p -trace", [](const CommandLineSettings& s) { return s.trace; }},
        {"p -vmtrace", [](const CommandLineSettings& s) { return s.vmTrace; }},
        {"p -ext", [](const CommandLineSettings& s) { return s.extensionTrace; }},
        {"p -noerrors", [](const CommandLineSettings& s) { return !s.errorDialogs; }},
        {"p -oldexec", [](const CommandLineSettings& s) { return !s.newCodeExecution; }},
        {"p -noaudio", [](const CommandLineSettings& s) { return !s.audio; }},
        {"p -inawindow", [](const CommandLineSettings& s) { return s.inAWindow; }},
        {"p -minidump", [](const CommandLineSettings& s) { return s.crashHandler && !s.fullMinidump; }},
        {"p -fullminidump", [](const CommandLineSettings& s) { return s.crashHandler && s.fullMinidump; }},
        {"p -outputdebugstring", [](const CommandLineSettings& s) { return s.outputDebugString; }},
        {"p -minidumpdir a -minidumpdir \"b c\"",
         [](const CommandLineSettings& s) { return s.minidumpDirSet && s.minidumpDir == "b c"; }},
        {"p -game a.win -game b.win", [](const CommandLineSettings& s) { return s.dataFilePath == "b.win"; }},
        {"p -exit next.win", [](const CommandLineSettings& s) { return s.exitTextSet && s.exitText == "next.win"; }},
        {"p -dir d -vvdebugpath v", [](const CommandLineSettings& s) { return s.dir == "d" && s.vvdebugPath == "v"; }},
        {"p -record in.rec", [](const CommandLineSettings& s) { return s.record && s.inputFile == "in.rec"; }},
        {"p -record r -playback pb",
         [](const CommandLineSettings& s) { return s.record && s.playback && s.inputFile == "pb"; }},
        {"p -software -intel -vanillaGFX -compresstextures -runTest -unknown",
         [](const CommandLineSettings& s) { return s.parameters.size() == 7 && !s.debugMode; }},
        {"p -audiodebug", [](const CommandLineSettings& s) { return s.debugOverlayFlags == 0x40000010u; }},
        {"p -debug -audiodebug",
         [](const CommandLineSettings& s) { return s.debugOverlayFlags == 0x40000012u; }},
        {"p -audiodebug -audiodebug", [](const CommandLineSettings& s) { return s.debugOverlayFlags == 0x40000010u; }},
        {"p -networkdebug", [](const CommandLineSettings& s) { return s.networkDebug; }},
        {"p -output o.txt", [](const CommandLineSettings& s) { return s.outputFileSet && s.outputFile == "o.txt"; }},
        {"p -debugoutput d.txt",
         [](const CommandLineSettings& s) { return s.debugOutputFileSet && s.debugOutputFile == "d.txt"; }},
        {"p -headless", [](const CommandLineSettings& s) {
             return s.headless && s.skipMainLoop && s.noSplash && s.crashHandler && !s.fullMinidump &&
                    s.noFullCollections && !s.errorDialogs && !s.collectorEnabled;
         }},
        {"p -profiledump prof.txt 5",
         [](const CommandLineSettings& s) { return s.profileDumpFile == "prof.txt" && s.profileDumpSeconds == 5; }},
        {"p -profiledump prof.txt", [](const CommandLineSettings& s) {
             return s.profileDumpSet && s.profileDumpFile == "prof.txt" && s.profileDumpSeconds == 0;
         }},
        {"p -sleepmargin 3", [](const CommandLineSettings& s) { return s.sleepMargin == 3 && s.sleepMarginFromCommandLine; }},
        {"p -sleepmargin x", [](const CommandLineSettings& s) { return s.sleepMargin == 0; }},
        {"p -multivb", [](const CommandLineSettings& s) {
             return s.vertexBufferMethodFromCommandLine && !s.singleVertexBuffer;
         }},
        {"p -novb", [](const CommandLineSettings& s) { return s.vertexBufferMethodFromCommandLine && s.noVertexBuffers; }},
        {"p -manualvsync", [](const CommandLineSettings& s) { return s.manualVSync; }},
        {"p -nodirectinput", [](const CommandLineSettings& s) { return s.noDirectInput; }},
        {"p -wallpaper", [](const CommandLineSettings& s) { return s.wallpaper; }},
        {"p -monitor span", [](const CommandLineSettings& s) { return s.monitorChoice == kMonitorSpan; }},
        {"p -monitor main", [](const CommandLineSettings& s) { return s.monitorChoice == kMonitorMain; }},
        {"p -monitor 2", [](const CommandLineSettings& s) {
             return s.monitorChoice == kMonitorNumbered && s.monitorIndex == 2;
         }},
        {"p -monitor Main", [](const CommandLineSettings& s) {
             // Words match by exact case, so Main isn't the main choice. It is taken as a number
             // instead, and text without digits gives 0, as with -sleepmargin x above.
             return s.monitorChoice == kMonitorNumbered && s.monitorIndex == 0;
         }},
        {"p -game", [](const CommandLineSettings& s) { return s.dataFilePathSet && s.dataFilePath.empty(); }},
        {"p -DEBUG", [](const CommandLineSettings& s) { return !s.debugMode; }}, // case-sensitive
    };
    for (const OptionRow& r : rows) {
        // Needs to be a fresh object for each row: some fields survive a parse, so an option from
        // one row could satisfy or spoil the check of a later one.
        CommandLineSettings s;
        CommandLine_ParseInto(s, r.line);
        EXPECT_TRUE(r.check(s)) << r.line;
    }
}

// The help says what the options do: -profiledump's period is in seconds,
// and -noerrors turns off the scripts' error dialogs only.
TEST(CommandLineParse, TheHelpSaysWhatTheOptionsDo)
{
    const std::string help = CommandLine_HelpText();
    EXPECT_NE(help.find("-profiledump <file> <seconds>"), std::string::npos) << help;
    EXPECT_EQ(help.find("<frames>"), std::string::npos) << help;
    // The run of spaces is part of the match, so moving the help's columns breaks this check.
    EXPECT_NE(help.find("-noerrors            no script error dialogs"), std::string::npos) << help;
}

// The same line turns debug mode on when the settings start out empty, as the option table shows.
// Here a path set before the parse holds it back.
TEST(CommandLineParse, DebugNeedsNoDataFileBesideTheProgram)
{
    CommandLineSettings s;
    s.dataFilePath = "/opt/game/data.win"; // found beside the program before the parse
    s.dataFilePathSet = true;
    CommandLine_ParseInto(s, "p -debug");
    EXPECT_FALSE(s.debugMode);
}

TEST(CommandLineParse, ParameterListKeepsEveryTokenInOrder)
{
    CommandLineSettings s;
    CommandLine_ParseInto(s, "/usr/bin/zindle -game \"a b.win\" -noaudio");
    EXPECT_EQ(s.parameters, V({"/usr/bin/zindle", "-game", "a b.win", "-noaudio"}));
    // A null line still resets the parse defaults, so audio is back on after -noaudio, but the
    // parameter list of the previous pass stays, hence the 4.
    CommandLine_ParseInto(s, nullptr); // nothing but the parse defaults
    EXPECT_EQ(s.parameters.size(), 4u);
    EXPECT_TRUE(s.audio);
    // Builds 152 tokens, p, 150 times x and then -noaudio, so that the option comes after the list
    // is full.
    std::string many = "p";
    for (int i = 0; i < 150; ++i) many += " x";
    many += " -noaudio";
    CommandLine_ParseInto(s, many.c_str());
    EXPECT_EQ(s.parameters.size(), kCommandLineParamMax);
    EXPECT_FALSE(s.audio); // options past the list's end still count
}

// The second line has no options, so whatever is still set afterwards was carried over from the
// first pass: here the trace switch and the second overlay word.
TEST(CommandLineParse, ParseDefaultsComeBackEachPassOthersAccumulate)
{
    CommandLineSettings s;
    CommandLine_ParseInto(s, "p -noaudio -oldexec -trace -inawindow -ext -record r -debug");
    CommandLine_ParseInto(s, "p");
    EXPECT_FALSE(s.debugMode);
    EXPECT_EQ(s.debugOverlayFlags, 0u);
    // Also proves that -debug took effect in the first pass, so the 0 in debugOverlayFlags is a
    // reset and not an option that was ignored.
    EXPECT_EQ(s.debugOverlayFlags2, 0x40000002u); // not among the parse defaults
    EXPECT_TRUE(s.audio);
    EXPECT_TRUE(s.newCodeExecution);
    EXPECT_FALSE(s.inAWindow);
    EXPECT_FALSE(s.extensionTrace);
    EXPECT_FALSE(s.record);
    EXPECT_TRUE(s.trace);
}

TEST(CommandLineParse, ConsoleSwitchesReachTheConsoles)
{
    // The parse below writes to both globals, which outlive this test. EXPECT checks carry on
    // after a failure, so the restoring lines at the end are still reached.
    const ConsoleSettings saved = g_ConsoleSettings;
    const CommandLineSettings savedLine = g_CommandLine;
    CommandLine_Parse("p -output \"/tmp/a b/out.txt\" -debugoutput dbg.txt -outputdebugstring");
    EXPECT_TRUE(g_ConsoleSettings.outputFileSet);
    EXPECT_EQ(g_ConsoleSettings.outputFile, "/tmp/a b/out.txt"); // as given, not reinterpreted
    EXPECT_EQ(g_ConsoleSettings.debugOutputFile, "dbg.txt");
    EXPECT_TRUE(g_ConsoleSettings.outputDebugString);
    testing::internal::CaptureStdout();
    // Log files and debug output go off before anything is printed, so no file is written at the
    // paths given above.
    g_ConsoleSettings.outputFileSet = false;
    g_ConsoleSettings.debugOutputFileSet = false;
    g_ConsoleSettings.outputDebugString = false;
    // Nothing here called Console_EnableStartupOutput(true): the line gets through because the
    // parse turned the startup console on.
    g_pStartupConsole->Output("Start Frame\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Start Frame\n");
    // This switch lies outside ConsoleSettings, so copying the saved settings back wouldn't undo
    // it.
    Console_EnableStartupOutput(false);
    g_ConsoleSettings = saved;
    g_CommandLine = savedLine;
}

} // namespace
