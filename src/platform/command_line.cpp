/*
 * Turns one command-line text into a settings record. CommandLine_ParseInto resets part of the
 * record and then loops: the tokenizer cuts the next token, the parser lists it, and ApplyOption
 * sets fields, pulling further tokens from the same cursor when an option takes a value.
 * CommandLine_Parse does this on the process-wide record and then copies the console fields to the
 * console settings. Fields outside the reset carry over, so a second text adds to what the first
 * one set.
 */
#include "platform/command_line.h"

#include <cstdlib>
#include <cstring>

#include "platform/console.h"

CommandLineSettings g_CommandLine;

namespace {
// A byte read as a signed number of at most 0x20 separates tokens: space, the
// control bytes and every byte of 0x80 and above, so an unquoted non-ASCII
// byte ends a token (NUL ends the text).
bool IsSeparator(unsigned char c) { return static_cast<signed char>(c) <= 0x20; }

// Runs before the check for empty text, so a null or empty text clears these fields too. The
// parameter list is not among them: it is cleared only once there is text to parse.
void ResetParseDefaults(CommandLineSettings& s)
{
    // The overlay's second flag word and the physics reporter that -debug
    // set stay, as the switches outside this list do.
    s.newCodeExecution = true;
    // -audiodebug ors its bits into this word, so it has to start from zero on each parse.
    s.debugOverlayFlags = 0;
    s.debugMode = false;
    s.extensionTrace = false;
    s.record = false;
    s.playback = false;
    s.audio = true;
    s.inAWindow = false;
    s.help = false;
    s.unknownOptions.clear();
}

// Options that are parsed and have no effect here.
bool IsInertOption(const std::string& t)
{
    // Compared whole and case-sensitively. A listed name is merely kept out of unknownOptions; it
    // takes no value, so the token after it is parsed in its own right.
    static const char* const kInert[] = {"-software", "-intel", "-vanillaGFX", "-compresstextures", "-runTest"};
    for (const char* name : kInert)
        if (t == name) return true;
    return false;
}

// The cursor shared by the parse loop and the options that take values. It holds references, so
// the record and the text must outlive it.
struct Parser {
    CommandLineSettings& s;
    const std::string& text;
    // Index of the first byte not yet consumed.
    size_t pos = 0;

    // The value of an option: the next token, or empty at the end.
    std::string Value()
    {
        // The next token is taken whatever it looks like: in "-game -headless" the file name
        // becomes "-headless" and headless mode stays off.
        std::string value;
        pos = Next(value);
        return value;
    }
    // Leaves pos alone; the caller stores the result, and a result equal to pos means the text has
    // ended.
    size_t Next(std::string& token)
    {
        const size_t next = CommandLine_NextToken(pos, text, token);
        // Tokens past the list's capacity are still parsed, just not listed.
        if (next != pos && s.parameters.size() < kCommandLineParamMax) s.parameters.push_back(token);
        return next;
    }
};

// The loop has already moved p.pos past t, so p.Value() reads what follows the option. A token
// that matches nothing and has no leading dash, such as the program path, changes no setting here.
void ApplyOption(Parser& p, const std::string& t)
{
    CommandLineSettings& s = p.s;
    if (t == "-debug") {
        // Order counts: "-debug -game x" turns debug mode on, "-game x -debug" does not. The flag
        // also survives from an earlier parse.
        if (!s.dataFilePathSet) {
            s.debugMode = true;
            s.debugOverlayFlags = kDebugOverlayShown;
            s.debugOverlayFlags2 = kDebugOverlayShown;
            s.installPhysicsErrorReporter = true;
        }
    } else if (t == "-trace") {
        s.trace = true;
    } else if (t == "-vmtrace") {
        s.vmTrace = true;
    } else if (t == "-ext") {
        s.extensionTrace = true;
    } else if (t == "-noerrors") {
        s.errorDialogs = false;
    } else if (t == "-oldexec") {
        s.newCodeExecution = false;
    } else if (t == "-noaudio") {
        s.audio = false;
    } else if (t == "-inawindow") {
        s.inAWindow = true;
    } else if (t == "-minidump") {
        s.crashHandler = true;
        // The last of -minidump, -fullminidump and -headless decides this: "-fullminidump
        // -headless" ends with false.
        s.fullMinidump = false;
    } else if (t == "-fullminidump") {
        s.crashHandler = true;
        s.fullMinidump = true;
    } else if (t == "-outputdebugstring") {
        s.outputDebugString = true;
    } else if (t == "-minidumpdir") {
        s.minidumpDir = p.Value();
        s.minidumpDirSet = true;
    } else if (t == "-game") {
        s.dataFilePath = p.Value();
        s.dataFilePathSet = true;
    } else if (t == "-exit") {
        s.exitText = p.Value();
        s.exitTextSet = true;
    } else if (t == "-dir") {
        s.dir = p.Value();
    } else if (t == "-vvdebugpath") {
        s.vvdebugPath = p.Value();
    } else if (t == "-record") {
        s.record = true;
        s.inputFile = p.Value();
    } else if (t == "-playback") {
        s.playback = true;
        s.inputFile = p.Value();
    } else if (t == "-audiodebug") {
        // Or-ed, not added: with -debug the sum would carry out of the shown
        // bit (0x40000000) and hide the overlay; given twice it would do the same.
        s.debugOverlayFlags |= 0x40000010;
    } else if (t == "-networkdebug") {
        s.networkDebug = true;
    } else if (t == "-debugger") {
        const std::string v = p.Value();
        char* end = nullptr;
        const long port = std::strtol(v.c_str(), &end, 10);
        // The whole value must be a number: "80x" leaves end on the x and gives -1. An empty value
        // would read as 0 with end on the terminator, hence its own test. "0" and "65535" pass;
        // "65536" gives -1, which also replaces a valid port given earlier.
        s.debuggerPort = !v.empty() && *end == '\0' && port >= 0 && port <= 65535 ? static_cast<int>(port) : -1;
    } else if (t == "-debugger-bind") {
        s.debuggerBind = p.Value();
    } else if (t == "-debugger-wait") {
        s.debuggerWait = true;
    } else if (t == "-output") {
        s.outputFile = p.Value();
        s.outputFileSet = true;
    } else if (t == "-debugoutput") {
        s.debugOutputFile = p.Value();
        s.debugOutputFileSet = true;
    } else if (t == "-headless") {
        // Includes the effects of -noerrors and -minidump. None of these fields is reset, so a
        // later parse without -headless does not undo them.
        s.headless = true;
        s.skipMainLoop = true;
        s.noSplash = true;
        s.crashHandler = true;
        s.fullMinidump = false;
        s.noFullCollections = true;
        s.errorDialogs = false;
        s.collectorEnabled = false;
    } else if (t == "-profiledump") {
        s.profileDumpFile = p.Value();
        s.profileDumpSet = true;
        // The second value, read in a statement of its own so that the file is sure to come first.
        // Text that does not start with a number gives 0.
        s.profileDumpSeconds = std::atoi(p.Value().c_str());
    } else if (t == "-sleepmargin") {
        // A missing or non-numeric value gives 0 here, not the default of 10.
        s.sleepMargin = std::atoi(p.Value().c_str());
        s.sleepMarginFromCommandLine = true;
    } else if (t == "-multivb") {
        s.vertexBufferMethodFromCommandLine = true;
        s.singleVertexBuffer = false;
    } else if (t == "-novb") {
        // Independent of -multivb: with both given, singleVertexBuffer is false and
        // noVertexBuffers is true.
        s.vertexBufferMethodFromCommandLine = true;
        s.noVertexBuffers = true;
    } else if (t == "-manualvsync") {
        s.manualVSync = true;
    } else if (t == "-nodirectinput") {
        s.noDirectInput = true;
    } else if (t == "-wallpaper") {
        s.wallpaper = true;
    } else if (t == "-monitor") {
        const std::string v = p.Value();
        if (v == "span") {
            s.monitorChoice = kMonitorSpan;
        } else if (v == "main") {
            s.monitorChoice = kMonitorMain;
        } else {
            // Everything but the two words counts as a number, so a missing value selects the
            // numbered choice with index 0.
            s.monitorChoice = kMonitorNumbered;
            s.monitorIndex = std::atoi(v.c_str());
        }
    } else if (t == "--help" || t == "-h") {
        s.help = true;
    } else if (t.size() > 1 && t[0] == '-' && !IsInertOption(t)) {
        // Kept to be named once; the run goes on as before.
        s.unknownOptions.push_back(t);
    }
}
} // namespace

// Answers a string literal, which the caller must not free. The list is written by hand, so a new
// option in ApplyOption needs its line here too.
const char* CommandLine_HelpText()
{
    return "Usage: zindle [options]\n"
           "  -game <file>         the data file (default \"data.win\" beside the program)\n"
           "  -headless            start up without a window or main loop; no dialogs\n"
           "  -noerrors            no script error dialogs (the errors are printed only)\n"
           "  -output <file>       append the release console to a file\n"
           "  -debugoutput <file>  append the debug console (with the start-up steps) to a file\n"
           "  -exit <text>         handed over on a restart\n"
           "  -record <file>       write every frame's keyboard and mouse input to the file\n"
           "  -playback <file>     play such a file back instead of the window's input\n"
           "  -debugger <port>     serve a debugger on 127.0.0.1 and ::1 (0: any free port)\n"
           "  -debugger-bind <address>  serve it on that address instead (the peer can read\n"
           "                       and change the game's state)\n"
           "  -debugger-wait       hold start-up until the debugger has sent its breakpoints\n"
           "  -h, --help           print this text\n"
           "Also parsed: -debug -trace -vmtrace -ext -oldexec -noaudio -inawindow -minidump\n"
           "  -fullminidump -outputdebugstring -minidumpdir -dir -vvdebugpath\n"
           "  -profiledump <file> <seconds> -sleepmargin <n> -multivb -novb -compresstextures\n"
           "  -manualvsync -nodirectinput -runTest -software -intel -audiodebug -networkdebug\n"
           "  -vanillaGFX -wallpaper -monitor\n"
           "Environment: HOLVANE_HEADLESS=1 forces the headless backend; HOLVANE_HTTP_LIMIT=<bytes>\n"
           "  caps what one HTTP reply may bring (default 64 MiB); HOLVANE_HTTP_TIMEOUT=<ms> ends a\n"
           "  whole request (default 600000, 0 none); HOLVANE_HTTP_LOW_SPEED=<bytes>,<seconds> ends\n"
           "  a reply slower than that many bytes a second over that period (default 16,60; 0 none).\n";
}

size_t CommandLine_NextToken(size_t position, const std::string& text, std::string& token)
{
    token.clear();
    size_t i = position;
    const size_t n = text.size();
    while (i < n && text[i] != '\0' && IsSeparator(static_cast<unsigned char>(text[i]))) ++i;
    // Answers the original position even if separators were skipped, so trailing blanks do not
    // look like one more token.
    if (i >= n || text[i] == '\0') return position;
    bool quoted = false;
    for (; i < n && text[i] != '\0'; ++i) {
        const char c = text[i];
        // Quotes can open and close inside a token: "a b"c gives the single token a bc. An
        // unclosed quote runs to the end of the text, and no escape exists for a literal quote.
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsSeparator(static_cast<unsigned char>(c))) break;
        // Longer tokens are cut; the rest of the token is still consumed.
        if (token.size() < kCommandLineTokenMax) token.push_back(c);
    }
    // Stands on the separator or at the end; the next call skips the separator.
    return i;
}

void CommandLine_ParseInto(CommandLineSettings& settings, const char* text)
{
    ResetParseDefaults(settings);
    if (text == nullptr || text[0] == '\0') return;
    settings.parameters.clear();
    // The parser refers to this copy, which therefore has to live as long as the loop.
    const std::string line(text);
    Parser p{settings, line};
    std::string token;
    for (;;) {
        const size_t next = p.Next(token);
        // The end shows in the unmoved position, not in an empty token: a pair of quotes with
        // nothing between them is an empty token that does move it.
        if (next == p.pos) break;
        // Moved before the option is applied, so that Value() starts behind the option; the loop
        // then goes on behind the values it took.
        p.pos = next;
        ApplyOption(p, token);
    }
}

void CommandLine_Parse(const char* text)
{
    CommandLine_ParseInto(g_CommandLine, text);
    // These copies hold what g_CommandLine has gathered so far: a switch missing from this text
    // keeps the value of an earlier parse.
    ConsoleSettings& c = g_ConsoleSettings;
    c.outputDebugString = g_CommandLine.outputDebugString;
    c.outputFile = g_CommandLine.outputFile;
    c.outputFileSet = g_CommandLine.outputFileSet;
    c.debugOutputFile = g_CommandLine.debugOutputFile;
    c.debugOutputFileSet = g_CommandLine.debugOutputFileSet;
    // Switches on only; a parse never turns the start-up console off again.
    if (g_CommandLine.debugOutputFileSet) Console_EnableStartupOutput(true);
}
