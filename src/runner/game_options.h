// Game options: the OPTN chunk of the data file and "options.ini" beside it.
// Order of application: built-in defaults, the command line, "options.ini"
// (only for values no command-line option set), then OPTN.
#pragma once

#include <cstdint>

#include "core/managed_vector.h"

class ChunkReader;
class IniFile;

// Option-flag bits of OPTN (two carry the names the system's interfaces give them).
enum : uint32_t {
    OPTION_FULLSCREEN = 0,
    OPTION_SHOW_CURSOR = 4,
    OPTION_ALT_ENTER_FULLSCREEN = 9,
    OPTION_PAUSE_INACTIVE = 15,
    OPTION_ERRORS_FATAL = 21,
    OPTION_COLLISION_COMPAT = 27,
    Option_DisableSandbox = 28,
    OPTION_ARRAY_COPY_ON_WRITE = 29,
    Option_AllowTrailingJSON = 30,
    OPTION_LENIENT_NUMBERS = 31,
    OPTION_METHOD_KEEPS_OTHER = 32, // set: a bound method's other is the caller's other, not its self
    OPTION_AUDIO_ERRORS_PRINTED = 33,
};

// Invariant: constant texts are owned copies (MemoryManager).
struct GameOptions {
    uint64_t flags = (1ull << OPTION_SHOW_CURSOR) | (1ull << OPTION_ALT_ENTER_FULLSCREEN) |
                     (1ull << OPTION_ARRAY_COPY_ON_WRITE);
    uint32_t windowColour = 0xFF000000u; // 0xAABBGGRR, alpha always 0xFF
    uint32_t drawColour = 0;
    uint32_t defaultDrawColour = 0;
    bool drawColourGiven = false; // "@@DrawColour" was in the options
    int32_t versionMajor = 0, versionMinor = 0, versionBuild = 0, versionRevision = 0;
    ManagedVector<char*> constantNames;  // constants nothing else reads, in file order
    ManagedVector<char*> constantValues;
    // "options.ini" ([DEFAULT] Orient*): landscape, landscape flipped, portrait, portrait flipped.
    bool orientation[4] = {true, true, true, true};
    int32_t alternateSyncMethod = 0;
};
extern GameOptions g_GameOptions;

inline bool Options_Flag(uint32_t bit) { return (g_GameOptions.flags >> bit) & 1u; }

// The chunk pass's reset: bits 0, 1, 3, 5, 15, 20, 21 and 22 off, cursor shown,
// Alt+Enter on, constant lists emptied.
void Options_Reset();
// Reads OPTN; false (nothing changed) when the body is not in the format read.
bool OPTN_Load(ChunkReader& chunk);
// Applies "options.ini" (null: nothing): the pre-graphics calls and the
// "Windows" keys, then the "DEFAULT" keys.
void Options_ReadIni(const IniFile* ini);
void Options_ReadIniWindows(const IniFile* ini);

// The path of a pre-graphics library named by "options.ini": only a relative
// name inside the game's folder is accepted (no absolute path, drive, ".."
// component, or link leading out). False (nothing written) otherwise.
bool Options_PreGraphicsLibraryPath(const char* folder, const char* name, char* out, uint32_t outSize);
// The first of the "|"-separated names that is a library file inside the
// folder, into out; false (with the debug console's line) when none is.
bool Options_PreGraphicsFind(const char* folder, const char* files, char* out, uint32_t outSize);
// Loads the library as the extension packages' libraries are loaded (the
// extension service) and calls its export (the plain name, then its decorated
// forms) with the text; false, with the output console's line, when either is
// missing.
bool Extension_PreGraphicsCall(const char* library, const char* function, const char* argument);
// One "PreGraphicsInitFile" entry of "options.ini": the first of its
// "|"-separated names that is a file inside the game's folder (none: a
// message) is loaded and its "PreGraphicsInitialisation" called with the argument.
void Extension_PreGraphicsInit(const char* files, const char* argument);
