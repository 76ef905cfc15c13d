/*
 * Reads the extension packages out of the game's data file, binds their functions to native
 * libraries and serves their versions and options. Extension_LoadChunk drives this:
 * Extension_ReadChunk fills s_packages through ExtnReader, then Extension_LoadAll opens the
 * libraries and fills the tables indexed by function id. Extension_FindFunctionId and
 * Extension_FunctionKind then lead from a name to an id to a binding slot. Extension_Initialize
 * and Extension_Finalize run the functions that the files name for start and end, and rely on
 * those tables. Extension_Register installs the routines as the extension service.
 */
#include "requests/extension.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "builtins/base64.h"
#include "builtins/sandbox.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/object.h"
#include "core/script_table.h"
#include "core/value.h"
#include "requests/extension_call.h"
#include "requests/process_library.h"
#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "world/instance.h"
#include "core/extension_service.h"

namespace {

// argc is kept as the file gives it and may exceed 16, but types has room for 16 arguments only;
// those the record does not describe keep the default 2. The result's type sits at index 16
// whatever argc is.
struct ExtFunction {
    std::string name;     // script-visible
    std::string external; // symbol in the library
    int32_t kind = 0;
    int32_t id = 0;
    int32_t argc = -1;
    int32_t types[17] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}; // 16 arguments, then the result
};

struct ExtFile {
    std::string fileName;
    int32_t kind = 0;
    std::string init;
    std::string final;
    std::vector<ExtFunction> functions;
};

struct ExtOption {
    std::string name;
    std::string value; // Base64
    int32_t type = 0;  // 0 boolean, 1 number, 2 text
};

struct ExtPackage {
    std::string name;
    std::string version;
    std::string label;
    std::string further;
    std::vector<ExtFile> files;
    std::vector<ExtOption> options;
};

// Upper bounds for the counts in the file; ExtnReader::List checks them before a vector is sized
// by the count.
constexpr uint32_t kMaxPackages = 4096;
constexpr uint32_t kMaxFiles = 4096;
constexpr uint32_t kMaxFunctions = 65536;
constexpr uint32_t kMaxOptions = 4096;
constexpr uint32_t kMaxArguments = 4096;

// The package table; a missing package (offset 0) is null.
std::vector<std::unique_ptr<ExtPackage>> s_packages;
// Per function id: its binding slot (-1 unbound), call kind (0 bound, -1 not) and record.
std::vector<int32_t> s_slotById;
std::vector<int32_t> s_kindById;
// These point into the function vectors owned by s_packages, so they are filled only once the
// packages are complete and are cleared along with them.
std::vector<const ExtFunction*> s_functionById;
std::string s_lastDiagnosedPath;
std::string s_lastDiagnosis;

// Extension_LoadAll passes over packages with this label and binds nothing for them. They keep
// their place in the table, and their options and compiled init and final scripts are still used.
bool IsSkippedLabel(const ExtPackage& p) { return p.label == "VuvoGames"; }

// ---- the chunk --------------------------------------------------------------------------

// Bounded reads of the data file; the first failure keeps its message.
// Records can be named by many list entries and texts by many records, so
// what the reads build is budgeted over the whole chunk: every list entry
// takes 4 bytes of its own in a sound file, and no text is named by more than
// a few fields (a function's name, its external name, a file's init and final).
class ExtnReader {
public:
    ExtnReader(const uint8_t* file, uint32_t size, std::string* error) : m_file(file), m_size(size), m_error(error) {}

    // Subtracting after the first test avoids a sum that could wrap: with a size of 100, offset 96
    // passes and 97 fails. The copy by memcpy allows offsets that are not aligned.
    bool U32(uint64_t offset, uint32_t& out, const char* what)
    {
        if (offset > m_size || m_size - offset < 4) return Fail(what, offset);
        std::memcpy(&out, m_file + offset, 4);
        return true;
    }
    // A zero-terminated text at offset (0: none, read as empty).
    bool Text(uint64_t at, std::string& out, const char* what)
    {
        // Two steps: the word at the given place holds the text's own file offset, and the text
        // lies there.
        uint32_t offset = 0;
        if (!U32(at, offset, what)) return false;
        out.clear();
        if (offset == 0) return true;
        if (offset >= m_size) return Fail(what, offset);
        // The search ends with the file, so a text without its closing zero fails instead of being
        // read past the buffer.
        const void* end = std::memchr(m_file + offset, 0, m_size - offset);
        if (!end) return Fail(what, offset);
        m_textBytes += static_cast<uint64_t>(static_cast<const char*>(end) - reinterpret_cast<const char*>(m_file + offset));
        // Many records may name one long text, so the copied bytes are summed: a file of 1000
        // bytes may yield 4000 bytes of text in all, and going beyond that fails before the copy
        // is made.
        if (m_textBytes > kTextsPerByte * uint64_t(m_size)) return Fail("text, more text than the file can hold", at);
        out.assign(reinterpret_cast<const char*>(m_file + offset),
                   static_cast<const char*>(end) - reinterpret_cast<const char*>(m_file + offset));
        return true;
    }
    // A count followed by that many u32 entries, all inside the file and at most cap.
    bool List(uint64_t offset, uint32_t cap, uint32_t& count, const char* what)
    {
        if (!U32(offset, count, what)) return false;
        // U32 has shown that 4 bytes fit at offset, so the subtraction cannot go below zero. With
        // a size of 100 and offset 80, 16 bytes follow the count and at most 4 entries pass.
        if (count > cap || (m_size - offset - 4) / 4 < count) return Fail(what, offset);
        m_entries += count;
        // The total runs over all lists of this reader, because several records may name the same
        // list: a file of 1000 bytes allows 250 entries together.
        if (m_entries > m_size / 4) return Fail("list, more records than the file can hold", offset);
        return true;
    }
    bool Fail(const char* what, uint64_t offset)
    {
        // Only the first failure writes its text, so callers may call Fail again for the enclosing
        // record without hiding the exact spot. The result is false in every case, ready to be
        // returned.
        if (m_error && m_error->empty()) {
            char text[160];
            std::snprintf(text, sizeof text, "EXTN: bad %s at offset %llu", what,
                          static_cast<unsigned long long>(offset));
            *m_error = text;
        }
        return false;
    }

private:
    static constexpr uint64_t kTextsPerByte = 4;

    const uint8_t* m_file;
    uint32_t m_size;
    std::string* m_error;
    uint64_t m_entries = 0;   // list entries read so far
    uint64_t m_textBytes = 0; // text bytes copied so far
};

// The record holds name, id, kind, result type and external name in 4-byte steps, the argument
// count at 20 and the types from 24 on. The ULL sums keep an offset near the top of 32 bits from
// wrapping round to the start of the file.
bool ReadFunction(ExtnReader& r, uint32_t at, ExtFunction& f)
{
    uint32_t id = 0, kind = 0, ret = 0, argc = 0;
    if (!r.Text(at, f.name, "function name") || !r.U32(at + 4ULL, id, "function id") ||
        !r.U32(at + 8ULL, kind, "function kind") || !r.U32(at + 12ULL, ret, "function return type") ||
        !r.Text(at + 16ULL, f.external, "function external name") ||
        !r.List(at + 20ULL, kMaxArguments, argc, "function argument list"))
        return false;
    // The id later indexes the tables that Extension_LoadAll sizes by the highest one, so this
    // bound also limits their size.
    if (id >= static_cast<uint32_t>(kExtensionMaxFunctionId)) return r.Fail("function id", at + 4ULL);
    f.id = static_cast<int32_t>(id);
    f.kind = static_cast<int32_t>(kind);
    f.argc = static_cast<int32_t>(argc);
    // Types past the sixteenth are not kept, though List has checked that they lie inside the
    // file.
    for (uint32_t i = 0; i < argc && i < 16; ++i) {
        uint32_t type = 0;
        if (!r.U32(at + 24ULL + 4ULL * i, type, "function argument type")) return false;
        f.types[i] = static_cast<int32_t>(type);
    }
    f.types[16] = static_cast<int32_t>(ret);
    return true;
}

// The record holds file name, final name, init name and kind, then the function count at 16 and
// the function offsets from 20 on. Note that final stands before init.
bool ReadFile(ExtnReader& r, uint32_t at, ExtFile& file)
{
    uint32_t kind = 0, count = 0;
    if (!r.Text(at, file.fileName, "file name") || !r.Text(at + 4ULL, file.final, "finalisation name") ||
        !r.Text(at + 8ULL, file.init, "initialisation name") || !r.U32(at + 12ULL, kind, "file kind") ||
        !r.List(at + 16ULL, kMaxFunctions, count, "function list"))
        return false;
    file.kind = static_cast<int32_t>(kind);
    file.functions.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        if (!r.U32(at + 20ULL + 4ULL * i, offset, "function offset")) return false;
        // An empty entry is not allowed here, unlike in the package, file and option lists: offset
        // 0 fails the whole chunk.
        if (offset == 0 || !ReadFunction(r, offset, file.functions[i])) return r.Fail("function record", offset);
    }
    return true;
}

bool ReadPackage(ExtnReader& r, uint32_t at, ExtPackage& p)
{
    if (!r.Text(at, p.label, "package label") || !r.Text(at + 4ULL, p.name, "package name") ||
        !r.Text(at + 8ULL, p.version, "package version") || !r.Text(at + 12ULL, p.further, "package text"))
        return false;
    uint32_t filesAt = 0, optionsAt = 0, count = 0;
    if (!r.U32(at + 16ULL, filesAt, "file list offset") || !r.U32(at + 20ULL, optionsAt, "option list offset"))
        return false;
    if (filesAt != 0) {
        if (!r.List(filesAt, kMaxFiles, count, "file list")) return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t offset = 0;
            if (!r.U32(filesAt + 4ULL + 4ULL * i, offset, "file offset")) return false;
            if (offset == 0) continue;
            ExtFile file;
            if (!ReadFile(r, offset, file)) return r.Fail("file record", offset);
            p.files.push_back(std::move(file));
        }
    }
    if (optionsAt != 0) {
        if (!r.List(optionsAt, kMaxOptions, count, "option list")) return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t offset = 0, type = 0;
            if (!r.U32(optionsAt + 4ULL + 4ULL * i, offset, "option offset")) return false;
            if (offset == 0) continue;
            ExtOption option;
            if (!r.Text(offset, option.name, "option name") || !r.Text(offset + 4ULL, option.value, "option value") ||
                !r.U32(offset + 8ULL, type, "option type"))
                return r.Fail("option record", offset);
            option.type = static_cast<int32_t>(type);
            p.options.push_back(std::move(option));
        }
    }
    return true;
}

// ---- library files ----------------------------------------------------------------------

bool PathIsInside(const char* path, const char* folder)
{
    // Both paths are resolved first, so links are followed before they are compared. A path that
    // does not exist counts as outside.
    char realFolder[PATH_MAX];
    char realPath[PATH_MAX];
    if (!folder || !*folder || !realpath(folder, realFolder) || !realpath(path, realPath)) return false;
    const size_t n = std::strlen(realFolder);
    // The character behind the prefix must be a border: for the folder /a/save, /a/save/x.so is
    // inside and /a/save2/x.so is not. Length 1 is the root folder, whose own slash is the border.
    return std::strncmp(realPath, realFolder, n) == 0 && (realPath[n] == '/' || realPath[n] == '\0' || n == 1);
}

// Compares whole parts between slashes of either kind: "a/../b" is found, "a..b" is not.
bool HasParentPart(const std::string& name)
{
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

// Where a candidate name may be loaded from: a file in the game's folder; an
// absolute path the data file declares; a bare name through the system's
// search. Never a file in the save area. Empty when refused.
std::string ResolveLibrary(const std::string& name, bool declared, std::string* shown)
{
    if (name.empty() || HasParentPart(name)) return {};
    char mapped[kSandboxMaxPath];
    std::string path;
    const bool absolute = name[0] == '/';
    // The game's folder is asked first, so a library there wins over a system one of the same
    // name.
    if (!absolute && Sandbox_MapInto(Sandbox_GameFolder(), name.c_str(), mapped, true)) {
        path = mapped;
    } else if (absolute) {
        if (!declared) return {};
        path = name;
    } else if (name.find_first_of("/\\") == std::string::npos) {
        // Not in the game's folder: the system's libraries, found by name.
        if (shown) *shown = std::string(Sandbox_GameFolder()) + name;
        // A name without a slash makes dlopen search the system's folders. There is no path to
        // hold against the save area, so this returns before that test; the path shown in messages
        // is still the one in the game's folder.
        return name;
    } else {
        return {};
    }
    if (shown) *shown = path;
    const char* saveArea = Sandbox_SaveArea();
    if (saveArea && *saveArea && PathIsInside(path.c_str(), saveArea)) return {};
    return path;
}

// The names a library is looked for under, in order: the name as given, then,
// for a name with an extension, its stem in each platform pattern.
std::vector<std::string> LibraryCandidates(const std::string& given)
{
    // For "foo.dll" the list is foo.dll, foo.so, libfoo.so, libfoo.dll, foo_x64.dll and so on, ten
    // in all. A stem too long for the buffer drops that pattern, so no name is tried in a cut
    // form.
    std::vector<std::string> candidates{given};
    const size_t dot = given.rfind('.');
    if (dot == std::string::npos) return candidates;
    const std::string cut = given.substr(0, dot);
    for (const char* pattern : {"%s.so", "lib%s.so", "lib%s.dll", "%s_x64.dll", "lib%s_x64.dll", "%s_arm.dll",
                                "lib%s_arm.dll", "%s_arm64.dll", "lib%s_arm64.dll"}) {
        char text[1024];
        const int n = std::snprintf(text, sizeof text, pattern, cut.c_str());
        if (n > 0 && static_cast<size_t>(n) < sizeof text) candidates.emplace_back(text);
    }
    return candidates;
}

// The numbers are the machine values of an ELF header.
const char* MachineName(uint16_t machine)
{
    switch (machine) {
    case 3: return "x86/I386";
    case 8: return "MIPS";
    case 20: return "POWERPC";
    case 21: return "POWERPC64";
    case 40: return "ARM";
    case 50: return "IA64";
    case 62: return "x64/AMD64";
    case 183: return "ARM64";
    case 243: return "RISCV";
    default: return "Unknown";
    }
}

// ---- options ----------------------------------------------------------------------------

ExtPackage* PackageAt(int32_t index)
{
    // Null stands both for an index outside the table and for an empty entry; the version and
    // option getters then leave their output as it was.
    if (index < 0 || index >= static_cast<int32_t>(s_packages.size())) return nullptr;
    return s_packages[static_cast<size_t>(index)].get();
}

void OptionValue(const ExtOption& option, RValue* out)
{
    // Four Base64 characters make at most three bytes, and the zeroed spare bytes keep the text
    // terminated: 8 characters give room for 10 bytes and fill at most 6.
    const int64_t room = static_cast<int64_t>(option.value.size()) * 3 / 4 + 4;
    std::vector<char> decoded(static_cast<size_t>(room), 0);
    Base64_Decode(option.value.c_str(), room, decoded.data(), true);
    // Only the exact text "True" is true. A number that cannot be parsed becomes 0, and a type
    // other than these three gives undefined.
    switch (option.type) {
    case 0: RValue_AssignBool(out, std::strcmp(decoded.data(), "True") == 0); break;
    case 1: RValue_AssignReal(out, std::strtod(decoded.data(), nullptr)); break;
    case 2: RValue_SetString(out, decoded.data()); break;
    default: RValue_SetUndefined(out); break;
    }
}

int32_t DefineHook(const char* dll, const char* function, int32_t callType, int32_t argc, const int32_t* kinds,
                   bool textResult)
{
    return Extension_DefineFunction(dll, function, callType, argc, kinds, textResult);
}

void OptionCountHook(int32_t package, RValue* out)
{
    Extension_GetOptionCount(package, out);
}

int FunctionIdHook(const char* name) { return Extension_FindFunctionId(name); }
int FunctionKindHook(int n, int* native) { return Extension_FunctionKind(n, native); }

// The self and other of the init and final functions: an instance at (0, 0)
// outside every list, made when a pass first needs it and freed at its end.
class PassInstance {
public:
    PassInstance() = default;
    ~PassInstance()
    {
        if (m_instance) Instance_Free(m_instance);
    }
    // A copy would free the same instance twice.
    PassInstance(const PassInstance&) = delete;
    PassInstance& operator=(const PassInstance&) = delete;
    CInstance* get()
    {
        // A pass in which no file names a function creates no instance; otherwise the same one
        // serves the whole pass.
        if (!m_instance) {
            m_instance = new CInstance(0, 0, 0, -1, false);
            GCObjectContainer_Keep(m_instance);
        }
        return m_instance;
    }

private:
    CInstance* m_instance = nullptr;
};

// Runs the compiled script "hvl_Script_<name>" when there is one: false when
// there is none; *ok false when it failed (its error reported).
bool RunCompiledScript(const std::string& name, CInstance* self, bool* ok)
{
    *ok = true;
    const int index = Script_FindIndex(("hvl_Script_" + name).c_str());
    if (index < 0) return false;
    RValue result;
    RValue_InitUndefined(&result);
    try {
        // An exception of the script ends here as a reported error, and the result is freed on
        // both ways out. The return value is still true then, which keeps the caller from looking
        // for a library function of the same name.
        Script_RunById(FUNCTION_ID_SCRIPT_BASE + index, self, self, 0, result, nullptr);
    } catch (const VVHVLException& e) {
        RValue_Free(&result);
        *ok = false;
        Runtime_ReportErrorText(e.Message());
        return true;
    }
    RValue_Free(&result);
    return true;
}

// Runs the init or final functions of every file; false after the first failure.
bool RunFileFunctions(bool init)
{
    // For each file that names a function, a compiled script of that name goes first, then a
    // function of the same package. Finding neither is an error that ends the pass, so later files
    // are not run. Init and final passes both go in table order.
    PassInstance self;
    for (const auto& package : s_packages) {
        if (!package) continue;
        for (const ExtFile& file : package->files) {
            const std::string& name = init ? file.init : file.final;
            if (name.empty()) continue;
            bool ok = true;
            if (RunCompiledScript(name, self.get(), &ok)) {
                if (!ok) return false;
                continue;
            }
            const ExtFunction* found = nullptr;
            // The function may be listed under another file of the package; the first match wins.
            for (const ExtFile& f : package->files)
                for (const ExtFunction& fn : f.functions)
                    if (!found && fn.name == name) found = &fn;
            if (!found) {
                Runtime_ReportError(init ? "Could not locate initialization function %s"
                                         : "Could not locate finalization function %s",
                                    name.c_str());
                return false;
            }
            int32_t slot = -1;
            // An id that Extension_LoadAll did not reach, such as one in a file it passed over, is
            // skipped here without an error.
            if (Extension_FunctionKind(found->id, &slot) != 0) continue; // unbound: passed over
            RValue result;
            RValue_InitReal(&result, 0);
            Extension_CallFunction(self.get(), self.get(), slot, 0, nullptr, result);
            RValue_Free(&result);
        }
    }
    return true;
}

} // namespace

bool Extension_ReadChunk(const uint8_t* file, uint32_t fileSize, uint32_t body, uint32_t length, std::string* error)
{
    // Clearing first means a failed read leaves no packages of an earlier one. The new table is
    // built apart and moved in only after every record has been read.
    Extension_Clear();
    // Offsets in the records count from the start of the file and may lead outside the chunk, so
    // this reader spans the whole file. The chunk reader below serves only the package table and
    // keeps totals of its own.
    ExtnReader r(file, fileSize, error);
    // The sum is made in 64 bits, because a wrapped 32-bit sum could pass the test.
    if (static_cast<uint64_t>(body) + length > fileSize) return r.Fail("chunk length", body);
    ExtnReader chunk(file, body + length, error); // the package table stays inside the chunk
    uint32_t count = 0;
    if (!chunk.List(body, kMaxPackages, count, "package table")) return false;
    std::vector<std::unique_ptr<ExtPackage>> packages(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        if (!chunk.U32(body + 4ULL + 4ULL * i, offset, "package offset")) return false;
        // An empty entry stays null and is not dropped, so package indexes match the positions in
        // the data file.
        if (offset == 0) continue;
        packages[i] = std::make_unique<ExtPackage>();
        if (!ReadPackage(r, offset, *packages[i])) return r.Fail("package record", offset);
    }
    s_packages = std::move(packages);
    Extension_SetPackageCount(Extension_Count());
    return true;
}

void Extension_LoadAll()
{
    // The tables reach up to the highest id: ids 3 and 7 give 8 entries, with the gaps left at -1.
    // Without functions highest stays -1 and the tables are empty.
    int32_t highest = -1;
    for (const auto& p : s_packages)
        if (p && !IsSkippedLabel(*p))
            for (const ExtFile& f : p->files)
                for (const ExtFunction& fn : f.functions) highest = std::max(highest, fn.id);
    s_slotById.assign(static_cast<size_t>(highest + 1), -1);
    s_kindById.assign(static_cast<size_t>(highest + 1), -1);
    s_functionById.assign(static_cast<size_t>(highest + 1), nullptr);
    for (const auto& p : s_packages) {
        if (!p || IsSkippedLabel(*p)) continue;
        for (const ExtFile& f : p->files) {
            const size_t dot = f.fileName.rfind('.');
            // Names without an extension, and those whose extension starts with "hvl", are not
            // opened as libraries; their functions get no entry in the tables.
            if (dot == std::string::npos || f.fileName.compare(dot + 1, 3, "hvl") == 0) continue;
            std::string resolved;
            // A library the runtime provides itself is bound without a file.
            const void* provided = ProvidedLibrary_Find(f.fileName.c_str());
            if (provided) resolved = "(provided) " + f.fileName;
            void* library = provided ? const_cast<void*>(provided)
                                     : Extension_LoadLibrary(f.fileName.c_str(), true, &resolved);
            for (const ExtFunction& fn : f.functions) {
                // When two functions share an id, the later one replaces the earlier in all three
                // tables.
                const auto id = static_cast<size_t>(fn.id);
                s_functionById[id] = &fn;
                // When the library did not load, the slot stays -1 while the kind still becomes 0,
                // so a caller has to look at both to tell whether something is bound.
                s_slotById[id] = library ? Extension_Bind(library, resolved.c_str(), fn.external.c_str(), fn.argc,
                                                          fn.types, fn.types[16] == 1)
                                         : -1;
                s_kindById[id] = 0;
            }
            // This comes after all functions of the file are bound, and is left out for provided
            // libraries.
            if (library && !provided) Extension_CallInitialiseEntry(library, resolved.c_str());
        }
    }
}

bool Extension_LoadChunk(const uint8_t* file, uint32_t fileSize, uint32_t body, uint32_t length)
{
    std::string error;
    if (!Extension_ReadChunk(file, fileSize, body, length, &error)) {
        // No library is opened after a failed read, and the table has already been emptied.
        g_ReleaseConsole.Output("%s\n", error.c_str());
        return false;
    }
    Extension_LoadAll();
    return true;
}

// Empties the tables only; libraries opened earlier are not closed here.
void Extension_Clear()
{
    s_packages.clear();
    Extension_SetPackageCount(0);
    s_slotById.clear();
    s_kindById.clear();
    s_functionById.clear();
}

bool Extension_Initialize() { return RunFileFunctions(true); }
bool Extension_Finalize()
{
    // The result is held back so that the pipes are closed even when a final function failed.
    const bool ok = RunFileFunctions(false);
    // The provided process library's children run on; their pipes close with the game.
    ChildProcess_CloseAll();
    return ok;
}

int32_t Extension_Count() { return static_cast<int32_t>(s_packages.size()); }

int32_t Extension_Find(const char* name)
{
    // Empty entries are skipped but still count, so the answer is an index that the getters below
    // accept. A null name gives -1.
    for (size_t i = 0; name && i < s_packages.size(); ++i)
        if (s_packages[i] && s_packages[i]->name == name) return static_cast<int32_t>(i);
    return -1;
}

// Takes the first match in table order, whether or not the function was bound;
// Extension_FunctionKind answers that for the id. A null name gives -1.
int32_t Extension_FindFunctionId(const char* name)
{
    for (const auto& p : s_packages)
        if (p && name)
            for (const ExtFile& f : p->files)
                for (const ExtFunction& fn : f.functions)
                    if (fn.name == name) return fn.id;
    return -1;
}

// The slot is written in every case, so a caller that passes an unknown id reads -1 from both
// answers.
int32_t Extension_FunctionKind(int32_t n, int32_t* slot)
{
    *slot = -1;
    if (n < 0 || n >= static_cast<int32_t>(s_kindById.size())) return -1;
    *slot = s_slotById[static_cast<size_t>(n)];
    return s_kindById[static_cast<size_t>(n)];
}

void Extension_GetVersion(int32_t package, RValue* out)
{
    if (const ExtPackage* p = PackageAt(package)) RValue_SetString(out, p->version.c_str());
}

void Extension_GetOptionCount(int32_t package, RValue* out)
{
    if (const ExtPackage* p = PackageAt(package)) RValue_AssignReal(out, static_cast<double>(p->options.size()));
}

void Extension_GetOptionNames(int32_t package, RValue* out)
{
    const ExtPackage* p = PackageAt(package);
    if (!p) return;
    RValue_NewArray(out, static_cast<int32_t>(p->options.size()));
    // Names keep the order of the option list, so element i belongs to p->options[i].
    for (size_t i = 0; i < p->options.size(); ++i) {
        RValue name;
        RValue_InitString(&name, p->options[i].name.c_str());
        Array_SetElementInPlace(out, &name, nullptr, static_cast<int32_t>(i));
        RValue_Free(&name);
    }
}

void Extension_GetOptions(int32_t package, RValue* out)
{
    const ExtPackage* p = PackageAt(package);
    if (!p) return;
    RValue_NewStruct(out);
    VVObjectBase* object = RValue_ToInstance(out);
    for (const ExtOption& option : p->options) {
        RValue value;
        RValue_InitReal(&value, 0);
        // Each value is decoded anew from its Base64 text; no decoded form is kept.
        OptionValue(option, &value);
        if (object) object->AddRValue(option.name.c_str(), &value);
        RValue_Free(&value);
    }
}

// With duplicate names the first option wins. An unknown package or name leaves out untouched, so
// the caller must have set it beforehand.
void Extension_GetOptionValue(int32_t package, const char* name, RValue* out)
{
    const ExtPackage* p = PackageAt(package);
    if (!p || !name) return;
    for (const ExtOption& option : p->options)
        if (option.name == name) {
            OptionValue(option, out);
            return;
        }
}

// Tries the same names as Extension_LoadLibrary but opens nothing. Absolute names are refused
// because declared is false, and resolved is written only on a hit.
void* Extension_HeldLibraryByName(const char* name, std::string* resolved)
{
    for (const std::string& candidate : LibraryCandidates(name ? name : "")) {
        const std::string path = ResolveLibrary(candidate, false, nullptr);
        if (path.empty()) continue;
        if (void* held = Extension_HeldLibrary(path.c_str())) {
            if (resolved) *resolved = path;
            return held;
        }
    }
    return nullptr;
}

// Answers the first candidate that is already held or that dlopen accepts, and null after all have
// failed. An absolute path is tried only when declared is true. In wallpaper mode every request is
// refused before any path is looked at.
void* Extension_LoadLibrary(const char* name, bool declared, std::string* resolved)
{
    if (g_CommandLine.wallpaper) {
        g_ReleaseConsole.Output("Unable to load DLL %s in Live Wallpaper\n", name ? name : "");
        return nullptr;
    }
    const std::vector<std::string> candidates = LibraryCandidates(name ? name : "");
    std::string firstShown;
    std::string message; // why the name as given did not load
    int code = 0;
    for (const std::string& candidate : candidates) {
        std::string shown;
        const std::string path = ResolveLibrary(candidate, declared, &shown);
        const bool first = firstShown.empty();
        // Only the first candidate's path and error are kept for the message, so it tells why the
        // name as given failed and not why the last pattern did.
        if (first) firstShown = shown.empty() ? candidate : shown;
        if (path.empty()) {
            if (first) {
                code = ENOENT;
                message = "refused or not found in the game's folder";
            }
            continue;
        }
        // Written before each try, so on success it names the path that was taken; after a
        // complete failure it is set back to the first name.
        if (resolved) *resolved = path;
        if (void* held = Extension_HeldLibrary(path.c_str())) return held;
        errno = 0;
        // RTLD_NOW makes an unresolved symbol fail here, while other candidates can still be
        // tried, and not at the first call. RTLD_LOCAL keeps the library's symbols from resolving
        // those of libraries loaded later.
        if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        const char* error = dlerror();
        if (first) {
            code = errno;
            message = error ? error : "";
        }
    }
    if (resolved) *resolved = firstShown;
    // Repeated failures on one path reuse the last diagnosis, so the file is not inspected each
    // time; the error line is still printed.
    if (s_lastDiagnosedPath != firstShown) {
        s_lastDiagnosedPath = firstShown;
        s_lastDiagnosis = Extension_DiagnoseLibrary(firstShown.c_str());
    }
    g_ReleaseConsole.Output("LoadLibraryW(\"%s\") failed with error code %d (\"%s\")%s%s\n", firstShown.c_str(), code,
                            message.empty() ? "?" : message.c_str(), s_lastDiagnosis.empty() ? "" : ". ", s_lastDiagnosis.c_str());
    return nullptr;
}

// Goes from coarse tests to fine ones and answers the first that fails. An empty text means the
// header fits this game, so the cause lies elsewhere; the caller then adds nothing to its message.
std::string Extension_DiagnoseLibrary(const char* path)
{
    struct stat st {};
    if (!path || stat(path, &st) != 0) return "File doesn't exist.";
    if (S_ISDIR(st.st_mode)) return "Path points to a directory, not a file.";
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; only a regular file is
    // then read.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "Couldn't open the file for inspection.";
    uint8_t head[64] = {};
    const ssize_t got = S_ISREG(st.st_mode) ? pread(fd, head, sizeof head, 0) : -1;
    close(fd);
    if (st.st_size == 0) return "The file is empty.";
    if (st.st_size <= 64) return "The file is too small to be a valid DLL.";
    // The machine number lies in bytes 18 and 19, so at least 20 bytes are needed.
    if (got < 20) return "Couldn't check the PE signature for the file.";
    // The literal is split because E is a hexadecimal digit and would otherwise become part of the
    // \x escape.
    if (std::memcmp(head, "\x7f" "ELF", 4) != 0) {
        char text[160];
        // The bytes are printed last to first, to match the expected value as a little-endian
        // word: a file that starts with 4d 5a 90 00 shows 0x00905a4d.
        std::snprintf(text, sizeof text, "The file is not a valid DLL (expected a 0x464c457f signature, got 0x%02x%02x%02x%02x).",
                      head[3], head[2], head[1], head[0]);
        std::string out = text;
        if (head[0] == 'M' && head[1] == 'Z') out += " Looks like a Windows binary (PE).";
        else if ((head[0] == 0xCE || head[0] == 0xCF) && head[1] == 0xFA && head[2] == 0xED && head[3] == 0xFE)
            out += " Looks like a Mac binary (DyLib).";
        else if (head[0] == 0xCA && head[1] == 0xFE && head[2] == 0xBA && head[3] == 0xBE)
            out += " Looks like a Mac binary (DyLib).";
        return out;
    }
    uint16_t machine = 0;
    std::memcpy(&machine, head + 18, 2);
    constexpr uint16_t kOwnMachine = 62;
    // Byte 4 is the ELF class, where 2 means 64-bit; machine and class must both fit.
    if (machine == kOwnMachine && head[4] == 2) return "";
    // Only the machines a game's libraries are built for are sure; any other
    // value may be a misread header.
    const bool known = machine == 3 || machine == 50 || machine == kOwnMachine || machine == 183;
    char text[200];
    // Type 183 gives "Machine type mismatch - DLL is type 183 (ARM64), game is type 62
    // (x64/AMD64)."; type 8 is named MIPS but starts with "Possible machine type".
    std::snprintf(text, sizeof text, "%s mismatch - DLL is type %u (%s), game is type %u (%s).",
                  known ? "Machine type" : "Possible machine type", machine, MachineName(machine), kOwnMachine,
                  MachineName(kOwnMachine));
    return text;
}

void Extension_Register()
{
    ExtensionService_Install(ExtensionService{
        .functionIdByName = &FunctionIdHook,
        .functionKind = &FunctionKindHook,
        .callFunction = [](CInstance* self, CInstance* other, int slot, int argc, RValue* args, RValue& result) {
            Extension_CallFunction(self, other, slot, argc, args, result);
        },
        .loadChunk = &Extension_LoadChunk,
        .initialize = &Extension_Initialize,
        .finalise = &Extension_Finalize,
        .findPackage = &Extension_Find,
        .packageVersion = &Extension_GetVersion,
        .optionCount = &OptionCountHook,
        .optionNames = &Extension_GetOptionNames,
        .options = &Extension_GetOptions,
        .optionValue = &Extension_GetOptionValue,
        .defineExternal = &DefineHook,
        .freeLibrary = &Extension_FreeLibrary,
        .loadLibrary = [](const char* path) {
            // The service has no place for the resolved path, so it is dropped here. A path that
            // arrives this way counts as declared, which allows absolute ones.
            std::string resolved;
            return Extension_LoadLibrary(path, true, &resolved);
        },
    });
}
