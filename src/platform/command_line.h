// The command line: a tokenizer over the UTF-8 command-line text and the parse
// of every option into the settings record. Acting on the options is left to
// start-up, except the console switches, which the parse applies itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kCommandLineTokenMax = 4095; // bytes kept of one token
constexpr size_t kCommandLineParamMax = 100;  // tokens kept in the parameter list

// Window monitor choice of -monitor.
enum : int { kMonitorMain = 0, kMonitorNumbered = 1, kMonitorSpan = 2, kMonitorDefault = -1 };

// The debug overlay's flag words as -debug sets them: shown (0x40000000), its
// FPS window open (0x2).
constexpr uint32_t kDebugOverlayShown = 0x40000002u;

struct CommandLineSettings {
    // Reset at the start of every parse.
    bool newCodeExecution = true;  // -oldexec clears
    unsigned debugOverlayFlags = 0;
    unsigned debugOverlayFlags2 = 0;
    bool debugMode = false;         // -debug (only before any data-file path)
    bool installPhysicsErrorReporter = false;
    bool extensionTrace = false;    // -ext
    bool record = false;            // -record
    bool playback = false;          // -playback
    bool audio = true;              // -noaudio clears
    bool inAWindow = false;         // -inawindow

    // Kept across passes (image defaults here).
    std::string dataFilePath;       // set by the entry before the parse; -game replaces
    bool dataFilePathSet = false;
    bool trace = false;             // -trace
    bool vmTrace = false;           // -vmtrace
    bool errorDialogs = true;       // -noerrors clears
    bool crashHandler = false;      // -minidump, -fullminidump, -headless
    bool fullMinidump = false;      // -fullminidump
    bool outputDebugString = false; // -outputdebugstring
    std::string minidumpDir;
    bool minidumpDirSet = false;
    std::string exitText;           // -exit
    bool exitTextSet = false;
    std::string dir;                // -dir (stored only)
    std::string vvdebugPath;        // -vvdebugpath (stored only)
    std::string inputFile;          // -record / -playback share it; the later wins
    std::string outputFile;         // -output
    bool outputFileSet = false;
    std::string debugOutputFile;    // -debugoutput
    bool debugOutputFileSet = false;
    bool networkDebug = false;      // -networkdebug
    int debuggerPort = -1;          // -debugger <port> (0: a port the system picks); -1 no debugger link
    std::string debuggerBind;       // -debugger-bind <address>; empty: 127.0.0.1 and ::1
    bool debuggerWait = false;      // -debugger-wait
    bool headless = false;          // -headless
    bool skipMainLoop = false;
    bool noSplash = false;
    bool noFullCollections = false;
    bool collectorEnabled = true;
    std::string profileDumpFile;    // -profiledump <file> <seconds>
    bool profileDumpSet = false;
    int profileDumpSeconds = 0;
    int sleepMargin = 10;           // -sleepmargin
    bool sleepMarginFromCommandLine = false;
    bool vertexBufferMethodFromCommandLine = false; // -multivb, -novb
    bool singleVertexBuffer = true; // -multivb clears
    bool noVertexBuffers = false;   // -novb
    bool manualVSync = false;       // -manualvsync (options.ini then skips AlternateSyncMethod)
    bool noDirectInput = false;     // -nodirectinput
    bool wallpaper = false;         // -wallpaper
    int monitorChoice = kMonitorDefault; // -monitor
    int monitorIndex = 0;

    bool help = false;              // --help, -h
    std::vector<std::string> unknownOptions; // tokens beginning with "-" that name no option

    // Every token of the last parse, program path included, in order.
    std::vector<std::string> parameters;
};

extern CommandLineSettings g_CommandLine;

// Reads one token starting at position: skips separators (bytes 0x01 to 0x20),
// then copies bytes up to a separator outside double quotes; quotes toggle and
// are dropped. Bytes of 0x80 and above belong to tokens, so UTF-8 paths stay
// whole. Answers the position after the token; at the end of the text, an
// empty token and position unchanged. (The parse lists each token read.)
size_t CommandLine_NextToken(size_t position, const std::string& text, std::string& token);

// The options, as "--help" prints them.
const char* CommandLine_HelpText();

// Parses the text into g_CommandLine and applies the console switches.
void CommandLine_Parse(const char* text);
// The same into any record (tests); applies nothing.
void CommandLine_ParseInto(CommandLineSettings& settings, const char* text);
