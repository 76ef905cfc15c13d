/*
 * Loads the game's options from two sources: OPTN_Load reads flags, colours and constants from the
 * game data, and Options_ReadIni reads settings from an ini file. Both write g_GameOptions, and
 * some values go straight on to the parts that use them; ApplyFlags copies flag bits into runtime
 * globals, so it has to run after the flags change. Command-line choices win over the ini file's
 * vertex-buffer, sync and sleep-margin settings. The ini pass also finds libraries that the file
 * names, accepts them only inside the game's folder, and calls a function in them.
 */
#include "runner/game_options.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "builtins/sandbox.h"
#include "core/array.h"
#include "core/extension_service.h"
#include "core/run_flags.h"
#include "core/script_call.h"
#include "core/value.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "runner/data_file.h"
#include "runner/ini_file.h"
#include "world/collision_shape.h"

GameOptions g_GameOptions;

namespace {

// The runtime switches the flags drive.
void ApplyFlags()
{
    g_OptionErrorsFatal = Options_Flag(OPTION_ERRORS_FATAL);
    g_ArrayCopyOnWrite = Options_Flag(OPTION_ARRAY_COPY_ON_WRITE);
    // This switch and the method-call one below are the inverse of their flags: a clear bit turns
    // them on.
    g_StrictNumberParsing = !Options_Flag(OPTION_LENIENT_NUMBERS);
    g_CollisionCompatMode = Options_Flag(OPTION_COLLISION_COMPAT);
    g_MethodCallPassesSelfAsOther = !Options_Flag(OPTION_METHOD_KEEPS_OTHER);
}

void ClearConstants()
{
    for (char* t : g_GameOptions.constantNames) VM_Free(t);
    for (char* t : g_GameOptions.constantValues) VM_Free(t);
    ManagedVector<char*>().swap(g_GameOptions.constantNames);
    ManagedVector<char*>().swap(g_GameOptions.constantValues);
}

// The integer at the start of the text, as a C conversion reads it (0 when none).
int32_t IniInteger(const char* text)
{
    const long v = std::strtol(text, nullptr, 10);
    // Clamps where long is wider than 32 bits: 3000000000 becomes INT_MAX instead of wrapping to a
    // negative number.
    return static_cast<int32_t>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

// The two words must match exactly, case included. Other text counts by its leading integer, so
// "2" is true and "yes" is false.
bool IniTruth(const char* text)
{
    if (std::strcmp(text, "True") == 0) return true;
    if (std::strcmp(text, "False") == 0) return false;
    return IniInteger(text) != 0;
}

// Splits at both kinds of slash and looks for a part that is exactly "..". So "a/../b" is caught,
// while "a..b" and "..." are not.
bool HasParentComponent(const char* name)
{
    const char* p = name;
    while (*p) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\') ++end;
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
        p = *end ? end + 1 : end;
    }
    return false;
}

} // namespace

// Clears a fixed set of flag bits, then turns two on; bits outside both sets keep their values, as
// do the colours and version numbers.
void Options_Reset()
{
    constexpr uint64_t kCleared = (1ull << 0) | (1ull << 1) | (1ull << 3) | (1ull << 5) | (1ull << 15) |
                                  (1ull << 20) | (1ull << 21) | (1ull << 22);
    g_GameOptions.flags &= ~kCleared;
    g_GameOptions.flags |= (1ull << OPTION_SHOW_CURSOR) | (1ull << OPTION_ALT_ENTER_FULLSCREEN);
    ClearConstants();
    ApplyFlags();
}

bool OPTN_Load(ChunkReader& chunk)
{
    const uint64_t body = chunk.Body();
    if (!chunk.BodyHas(64)) return false;
    if (chunk.I32(body) >= 0 || chunk.I32(body + 4) != 2) return false;
    const uint32_t count = chunk.U32(body + 60);
    // The fixed part is 64 bytes, followed by 8 bytes per constant (name offset, then value
    // offset): 3 constants need 88 bytes.
    if (!chunk.BodyHas(64 + 8ull * count)) return false;
    // Every constant must be readable before anything changes.
    for (uint32_t i = 0; i < count && chunk.Ok(); ++i) {
        chunk.Text(chunk.U32(body + 64 + 8ull * i));
        chunk.Text(chunk.U32(body + 68 + 8ull * i));
    }
    if (!chunk.Ok()) return false;

    uint64_t flags = chunk.U64(body + 8);
    // The command line's masks come before the flags are stored, so that the sandbox call and
    // ApplyFlags below see the final bits. In a live wallpaper the game data therefore cannot
    // switch the sandbox off.
    if (g_CommandLine.inAWindow) flags &= ~(1ull << OPTION_FULLSCREEN);
    if (g_CommandLine.wallpaper) flags &= ~(1ull << Option_DisableSandbox);
    g_GameOptions.flags = flags;
    Sandbox_SetEnabled(!Options_Flag(Option_DisableSandbox));
    // Forces the top byte to FF whatever the file holds: 0x00102030 becomes 0xFF102030.
    g_GameOptions.windowColour = chunk.U32(body + 20) | 0xFF000000u;
    ApplyFlags();

    auto name = [&](uint32_t i) { return chunk.Text(chunk.U32(body + 64 + 8ull * i)); };
    // Turns a null text into "", so the number conversions and the copy below always get a string.
    auto value = [&](uint32_t i) {
        const char* v = chunk.Text(chunk.U32(body + 68 + 8ull * i));
        return v ? v : "";
    };
    auto is = [](const char* n, const char* what) { return n && std::strcmp(n, what) == 0; };
    // First walk: the values other parts read at once.
    for (uint32_t i = 0; i < count; ++i) {
        const char* n = name(i);
        if (is(n, "@@SleepMargin")) {
            Timing_SetSleepMargin(IniInteger(value(i)));
        } else if (is(n, "@@DrawColour")) {
            // Base 0 lets the text choose its notation: 0x for hexadecimal, a leading 0 for octal,
            // otherwise decimal.
            const auto colour = static_cast<uint32_t>(std::strtoul(value(i), nullptr, 0));
            g_GameOptions.drawColour = g_GameOptions.defaultDrawColour = colour;
            g_GameOptions.drawColourGiven = true;
        }
    }
    // Second walk: the version and the rest.
    ClearConstants();
    for (uint32_t i = 0; i < count; ++i) {
        const char* n = name(i);
        // Already handled in the first walk; without this skip they would end up among the game's
        // constants.
        if (is(n, "@@SleepMargin") || is(n, "@@DrawColour")) continue;
        if (is(n, "@@VersionMajor")) g_GameOptions.versionMajor = IniInteger(value(i));
        else if (is(n, "@@VersionMinor")) g_GameOptions.versionMinor = IniInteger(value(i));
        else if (is(n, "@@VersionBuild")) g_GameOptions.versionBuild = IniInteger(value(i));
        else if (is(n, "@@VersionRevision")) g_GameOptions.versionRevision = IniInteger(value(i));
        else {
            // Name and value are pushed together so that one index serves both lists. Repeated
            // names are all kept, in file order.
            g_GameOptions.constantNames.push_back(VM_StrDup(n ? n : ""));
            g_GameOptions.constantValues.push_back(VM_StrDup(value(i)));
        }
    }
    return true;
}

// Builds the real path of a library and accepts it only inside the folder. The name is checked as
// text first, then the joined path is resolved. The folder is joined without a separator, so it
// must be empty or end in one. Writes to out only on success.
bool Options_PreGraphicsLibraryPath(const char* folder, const char* name, char* out, uint32_t outSize)
{
    if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\') return false;
    if (std::strchr(name, ':') != nullptr || HasParentComponent(name)) return false;
    char joined[PATH_MAX];
    const int n = std::snprintf(joined, sizeof joined, "%s%s", folder, name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof joined) return false;
    // A link inside the folder may still lead out of it: compare real paths.
    char realFolder[PATH_MAX];
    char realFile[PATH_MAX];
    if (realpath(folder[0] ? folder : ".", realFolder) == nullptr) return false;
    // realpath fails for a file that does not exist, so this is also the existence test that
    // Options_PreGraphicsFind relies on to move on to the next name.
    if (realpath(joined, realFile) == nullptr) return false;
    const size_t f = std::strlen(realFolder);
    // A matching prefix is not enough: "/game2/x.so" begins with "/game" but has '2' where a slash
    // must follow. The second test covers a folder that is the root itself, whose path already
    // ends in a slash.
    const bool inside = std::strncmp(realFile, realFolder, f) == 0 && (realFile[f] == '/' || realFolder[f - 1] == '/');
    if (!inside || std::strlen(realFile) >= outSize) return false;
    std::strcpy(out, realFile);
    return true;
}

bool Extension_PreGraphicsCall(const char* library, const char* function, const char* argument)
{
    // Loaded as a package's library is: refused in a live wallpaper, and a
    // failure printed with the file's diagnosis.
    void* handle = ExtensionService_Get().loadLibrary(library);
    if (handle == nullptr) return false;
    // The plain name, then its two decorated forms.
    char decorated[2][256];
    std::snprintf(decorated[0], sizeof decorated[0], "_%s@%d", function, 4);
    std::snprintf(decorated[1], sizeof decorated[1], "?%s@@YAXAEAURValue@@PEAVCInstance@@1HPEAU1@@Z", function);
    using Entry = void (*)(const char*);
    // The three names are tried in order and the first one found is kept.
    Entry entry = nullptr;
    for (const char* name : {function, static_cast<const char*>(decorated[0]), static_cast<const char*>(decorated[1])})
        if (entry == nullptr) entry = reinterpret_cast<Entry>(dlsym(handle, name));
    if (entry == nullptr) {
        g_ReleaseConsole.Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", function,
                                library, "1");
        return false;
    }
    entry(argument);
    // The library stays loaded: what it set up must outlive this call.
    return true;
}

// Tries the names of a list separated by '|' and answers the first that resolves. For "a.so|b.so"
// the walk takes 0 to 4, then 5 to 9, and stops at 10. An empty list still makes one pass, with an
// empty name that is refused.
bool Options_PreGraphicsFind(const char* folder, const char* files, char* out, uint32_t outSize)
{
    const std::string list = files ? files : "";
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find('|', start);
        if (end == std::string::npos) end = list.size();
        if (Options_PreGraphicsLibraryPath(folder, list.substr(start, end - start).c_str(), out, outSize)) return true;
        start = end + 1;
    }
    g_DebugConsole.Output("Failed to initialized extension, tried files: %s.\n", list.c_str());
    return false;
}

// One file is chosen by its path alone; if it then fails to load, the remaining names are not
// tried.
void Extension_PreGraphicsInit(const char* files, const char* argument)
{
    char path[PATH_MAX];
    if (Options_PreGraphicsFind(GameData_Folder(), files, path, sizeof path))
        Extension_PreGraphicsCall(path, "PreGraphicsInitialisation", argument);
}

void Options_ReadIniWindows(const IniFile* ini)
{
    if (ini == nullptr) return;
    for (int32_t s = 0; s < ini->SectionCount(); ++s) {
        const char* section = ini->SectionName(s);
        const char* file = ini->Find(section, "PreGraphicsInitFile");
        // Any section may name a library; those without the key are passed over.
        if (file == nullptr) continue;
        const char* arg = ini->Find(section, "PreGraphicsInitArg");
        Extension_PreGraphicsInit(file, arg ? arg : "");
    }

    // The ini value counts only when the command line did not choose a method.
    if (!g_CommandLine.vertexBufferMethodFromCommandLine) {
        if (const char* v = ini->Find("Windows", "VertexBufferMethod")) {
            switch (IniInteger(v)) {
            case 0: g_CommandLine.singleVertexBuffer = true; g_CommandLine.noVertexBuffers = false; break;
            case 1: g_CommandLine.singleVertexBuffer = false; g_CommandLine.noVertexBuffers = false; break;
            // Leaves singleVertexBuffer as it was, unlike the two cases above, which set both
            // switches.
            case 2: g_CommandLine.noVertexBuffers = true; break;
            default: break;
            }
        }
    }
    if (!g_CommandLine.manualVSync)
        if (const char* v = ini->Find("Windows", "AlternateSyncMethod"))
            g_GameOptions.alternateSyncMethod = IniInteger(v);
    if (!g_CommandLine.sleepMarginFromCommandLine)
        if (const char* v = ini->Find("Windows", "SleepMargin")) {
            const int32_t margin = IniInteger(v);
            // A negative margin is raised to 0 before it reaches the clock.
            Timing_SetSleepMargin(margin < 0 ? 0 : margin);
        }
}

// Does nothing without an ini file. A missing key leaves its setting as it was, so this can run on
// top of options already loaded.
void Options_ReadIni(const IniFile* ini)
{
    if (ini == nullptr) return;
    Options_ReadIniWindows(ini);
    static const char* const kOrient[4] = {"OrientLandscape", "OrientLandscapeFlipped", "OrientPortrait",
                                           "OrientPortraitFlipped"};
    for (int i = 0; i < 4; ++i)
        if (const char* v = ini->Find("DEFAULT", kOrient[i])) g_GameOptions.orientation[i] = IniTruth(v);
    // Debug mode, and the debug overlay shown, as -debug gives them.
    if (const char* v = ini->Find("DEFAULT", "Debug"))
        if (IniInteger(v) != 0) {
            // The key can turn debug mode on but not off: a 0 in the file leaves a command-line
            // choice in force. Trace below works the same way.
            g_CommandLine.debugMode = true;
            g_CommandLine.debugOverlayFlags = kDebugOverlayShown;
            g_CommandLine.debugOverlayFlags2 = kDebugOverlayShown;
            g_CommandLine.installPhysicsErrorReporter = true;
        }
    if (const char* v = ini->Find("DEFAULT", "Trace"))
        if (IniInteger(v) != 0) g_CommandLine.trace = true;
}
