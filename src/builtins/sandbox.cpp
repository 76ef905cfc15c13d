#include "builtins/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/builtin_variable.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/value.h"
#include "platform/command_line.h"
#include "platform/folders.h"
#include "platform/input_file.h"
#include "platform/job_manager.h"
#include "platform/support.h"

namespace {

// Whether the name may be looked up at all: not empty, and no ".." part that
// could climb out of the folder it is mapped into.
bool NameIsContained(const char* name)
{
    if (!name || !*name) return false;
    const char* p = name;
    while (*p) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\') ++end;
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

struct FileCloser {
    FILE* f;
    ~FileCloser()
    {
        if (f) std::fclose(f);
    }
};

} // namespace

SandboxBlock::~SandboxBlock() { MEM_FREE(m_data); }

void SandboxBlock::Reset(void* data)
{
    MEM_FREE(m_data);
    m_data = data;
}

namespace {
SandboxPaths MakePathDefaults()
{
    SandboxPaths p{};
    p.savePrefix = "";
    p.programDirectory = "";
    return p;
}
SandboxPaths s_paths = MakePathDefaults();
} // namespace

SandboxPaths& Sandbox_Paths() { return s_paths; }

void Sandbox_ResetPaths()
{
    VM_Free(s_paths.workingDirectory);
    s_paths = MakePathDefaults();
}

void Sandbox_ClearWorkingDirectory()
{
    VM_Free(s_paths.workingDirectory);
    s_paths.workingDirectory = nullptr;
}

void Sandbox_InitWorkingDirectory(const char* dataFilePath)
{
    if (s_paths.workingDirectory || !dataFilePath) return;
    const char* cut = std::strrchr(dataFilePath, '/');
    if (!cut) cut = std::strrchr(dataFilePath, '\\');
    if (!cut) {
        s_paths.workingDirectory = VM_StrDup("");
        return;
    }
    const size_t n = static_cast<size_t>(cut - dataFilePath) + 1;
    s_paths.workingDirectory = static_cast<char*>(MEM_ALLOC(n + 1));
    std::memcpy(s_paths.workingDirectory, dataFilePath, n);
    s_paths.workingDirectory[n] = 0;
    char line[74];
    std::memset(line, '#', 73);
    line[73] = 0;
    VM_DebugPrint("%s\n", line);
    VM_DebugPrint("####!!!!$$$$$$ pwd - %s\n", s_paths.workingDirectory);
    VM_DebugPrint("%s\n", line);
}

namespace {
// Directory texts end in "\\" unless they already end in a separator.
bool Directory(RValue* out, const char* dir)
{
    if (!dir) dir = "";
    const size_t n = std::strlen(dir);
    if (n > 0 && (dir[n - 1] == '/' || dir[n - 1] == '\\')) return Variable_OutText(out, dir);
    char* text = static_cast<char*>(MEM_ALLOC(n + 2));
    std::memcpy(text, dir, n);
    text[n] = '\\';
    text[n + 1] = 0;
    Variable_OutText(out, text);
    MEM_FREE(text);
    return true;
}
} // namespace

void Sandbox_BindBuiltinVariables()
{
    Variable_BuiltIn_Bind("game_save_id", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Directory(out, s_paths.savePrefix);
    }, nullptr);
    Variable_BuiltIn_Bind("working_directory", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Directory(out, s_paths.workingDirectory);
    }, nullptr);
    Variable_BuiltIn_Bind("temp_directory", +[](CInstance*, int32_t, RValue* out) -> bool {
        const char* dir = TempDirectory_Get();
        return dir ? Variable_OutText(out, dir) : Variable_OutUndefined(out);
    }, nullptr);
    Variable_BuiltIn_Bind("program_directory", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Directory(out, s_paths.programDirectory);
    }, nullptr);
}

const char* Sandbox_SaveArea()
{
    const char* prefix = s_paths.savePrefix;
    return prefix ? prefix : "";
}

const char* Sandbox_GameFolder()
{
    return s_paths.workingDirectory && *s_paths.workingDirectory ? s_paths.workingDirectory : "./";
}

// ---- the script-facing mappings ----------------------------------------------------------------

namespace {

struct GrantNode {
    std::string path;
    bool folder;
};
std::vector<GrantNode> s_grants[2];
// The grants are read by mappings on job workers too (asynchronous file work).
std::mutex s_grantLock;
bool s_sandboxOn = true;

bool SbIsSep(char c) { return c == '/' || c == '\\'; }

// Whether the name is absolute by any platform's rule.
bool SbIsAbsolute(const std::string& n)
{
    if (!n.empty() && SbIsSep(n[0])) return true;
    return n.size() > 2 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':' && SbIsSep(n[2]);
}

// Names this file system cannot hold as absolute paths: drive letters and the
// "\\?\" prefix.
bool SbIsForeignAbsolute(const std::string& n)
{
    if (n.rfind("\\\\?\\", 0) == 0) return true;
    return n.size() >= 2 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':';
}

// Lexical resolution: joined to base when relative, separators unified, "."
// and ".." removed (".." at the root stays at the root).
std::string SbResolve(const std::string& base, const std::string& name)
{
    const std::string joined = SbIsAbsolute(name) ? name : base + "/" + name;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= joined.size()) {
        size_t j = i;
        while (j < joined.size() && !SbIsSep(joined[j])) ++j;
        const std::string part = joined.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// The folder as an absolute resolved path without a trailing separator.
std::string SbFolder(const char* folder)
{
    if (!folder || !*folder) return {};
    std::string f = folder;
    if (!SbIsAbsolute(f)) f = Platform_GetCurrentDirectory() + "/" + f;
    return SbResolve("/", f);
}

// The rest of path after folder ("" for the folder itself), when path lies
// inside folder on a component boundary.
bool SbInside(const std::string& path, const std::string& folder, std::string* rest)
{
    if (folder.empty()) return false;
    if (folder == "/") {
        *rest = path.substr(1);
        return true;
    }
    if (path.compare(0, folder.size(), folder) != 0) return false;
    if (path.size() == folder.size()) {
        rest->clear();
        return true;
    }
    if (path[folder.size()] != '/') return false;
    *rest = path.substr(folder.size() + 1);
    return true;
}

std::string SbJoin(const std::string& folder, const std::string& rest)
{
    if (rest.empty()) return folder;
    return folder == "/" ? "/" + rest : folder + "/" + rest;
}

int SbEmit(char* out, size_t outSize, const std::string& path)
{
    if (out && outSize) *out = 0;
    if (!out || path.size() + 1 > outSize) return 0; // refused, never cut
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

// Whether path, lexically inside folder, also lies inside it on disk: each
// part that exists is looked at without following it, and a symbolic link
// must lead (all the way) somewhere inside the folder's real location. A
// dangling link is refused too: creating a file through it would follow it.
// Parts that do not exist yet are made as plain folders and files.
bool SbStaysInside(const std::string& folder, const std::string& path)
{
    std::string rest;
    if (!SbInside(path, folder, &rest) || rest.empty()) return true;
    char real[PATH_MAX];
    if (!realpath(folder.c_str(), real)) return true; // no area on disk yet: nothing in it can lead out
    const std::string realFolder = real;
    std::string walked = folder;
    for (size_t i = 0; i <= rest.size();) {
        const size_t j = std::min(rest.find('/', i), rest.size());
        walked += '/';
        walked.append(rest, i, j - i);
        i = j + 1;
        struct stat st;
        if (lstat(walked.c_str(), &st) != 0) return true;
        if (!S_ISLNK(st.st_mode)) continue;
        std::string inside;
        if (!realpath(walked.c_str(), real) || !SbInside(real, realFolder, &inside)) return false;
    }
    return true;
}

// The refusal of a name that a link leads out of the save area.
bool SbRefuseOutside(const std::string& path)
{
    VM_DebugPrint("Error! '%s' is outside the save area (a symbolic link leads out of it).\n", path.c_str());
    return false;
}

} // namespace

bool Sandbox_IsRegularFile(const char* path)
{
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void GrantedPaths_Add(GrantList list, const char* path, bool folder)
{
    if (!path || !*path) return;
    const std::lock_guard<std::mutex> lock(s_grantLock);
    s_grants[list].push_back({SbResolve("/", path), folder});
}

namespace
{

// Whether a granted folder of the list holds the resolved path (the grant
// lock held).
bool SbUnderGrantedFolder(GrantList list, const std::string& resolved)
{
    std::string rest;
    for (const GrantNode& g : s_grants[list])
        if (g.folder && SbInside(resolved, g.path, &rest)) return true;
    return false;
}

} // namespace

bool GrantedPaths_HasFolderPrefix(GrantList list, const char* path)
{
    if (!path || !*path) return false;
    const std::string p = SbResolve("/", path);
    const std::lock_guard<std::mutex> lock(s_grantLock);
    return SbUnderGrantedFolder(list, p);
}

bool GrantedPaths_Contains(GrantList list, const char* path)
{
    if (!path || !*path) return false;
    const std::string p = SbResolve("/", path);
    const std::lock_guard<std::mutex> lock(s_grantLock);
    if (SbUnderGrantedFolder(list, p)) return true;
    for (const GrantNode& g : s_grants[list])
        if (!g.folder && p == g.path) return true;
    return false;
}

void GrantedPaths_Clear()
{
    const std::lock_guard<std::mutex> lock(s_grantLock);
    s_grants[0].clear();
    s_grants[1].clear();
}

void Sandbox_SetEnabled(bool on) { s_sandboxOn = on; }
bool Sandbox_Enabled() { return s_sandboxOn; }

bool Sandbox_RefusedInWallpaper(const char* name)
{
    if (!g_CommandLine.wallpaper) return false;
    Runtime_ReportError("Error :: %s invalid in a Live Wallpaper\n", name);
    return true;
}

int LoadSave_MapToGameFolder(char* out, size_t outSize, const char* name)
{
    if (out && outSize) *out = 0;
    if (!name || !*name) return -1;
    const std::string n = name;
    // With the sandbox off a ".." part is resolved in the text like any other.
    if (SbIsForeignAbsolute(n) || (s_sandboxOn && !NameIsContained(name))) return 0;
    const std::string game = SbFolder(Sandbox_GameFolder());
    const std::string work = SbFolder(Platform_GetCurrentDirectory().c_str());
    const std::string f = SbResolve(game, n);
    std::string rest;
    if (SbInside(f, game, &rest)) return SbEmit(out, outSize, f);
    if (SbInside(f, work, &rest)) return SbEmit(out, outSize, SbJoin(game, rest));
    if (!s_sandboxOn || GrantedPaths_Contains(GRANT_READ, f.c_str())) return SbEmit(out, outSize, f);
    return 0;
}

int LoadSave_MapToSaveArea(char* out, size_t outSize, const char* name)
{
    if (out && outSize) *out = 0;
    if (!name || !*name) return -1;
    const std::string save = SbFolder(Sandbox_SaveArea());
    const std::string n = name;
    // With the sandbox on, ".." is refused rather than resolved: on this file
    // system a ".." after a linked folder leads somewhere else than the text
    // suggests. Without a save area there is no folder to resolve against.
    if (save.empty() || SbIsForeignAbsolute(n) || (s_sandboxOn && !NameIsContained(name))) {
        VM_DebugPrint("Error! not allowing file operation with filename '%s'.\n", name);
        return 0;
    }
    const std::string f = SbResolve(save, n);
    const bool granted = GrantedPaths_Contains(GRANT_WRITE, f.c_str());
    if (s_sandboxOn) {
        std::string rest;
        std::string dest;
        // The save area is tested first: it may itself lie inside the
        // working folder, and a name already in it must not be re-rooted.
        if (SbInside(f, save, &rest)) dest = f;
        else if (SbInside(f, SbFolder(Sandbox_GameFolder()), &rest)) dest = SbJoin(save, rest);
        else if (SbInside(f, SbFolder(Platform_GetCurrentDirectory().c_str()), &rest)) dest = SbJoin(save, rest);
        if (!dest.empty()) {
            if (!SbStaysInside(save, dest)) {
                SbRefuseOutside(dest);
                return 0;
            }
            if (granted) VM_DebugPrint("Warning! Save location - redirected to: '%s'\n", dest.c_str());
            return SbEmit(out, outSize, dest);
        }
    }
    if (!s_sandboxOn || granted) return SbEmit(out, outSize, f);
    VM_DebugPrint("Error! not allowing file operation with filename '%s'.\n", f.c_str());
    return 0;
}

bool LoadSave_ExistsInGameFolder(const char* name)
{
    char path[kSandboxMaxPath];
    return LoadSave_MapToGameFolder(path, sizeof path, name) == 0 && Sandbox_IsRegularFile(path);
}

bool LoadSave_ExistsInSaveArea(const char* name)
{
    char path[kSandboxMaxPath];
    return LoadSave_MapToSaveArea(path, sizeof path, name) == 0 && Sandbox_IsRegularFile(path);
}

bool LoadSave_ReadFromGameFolder(const char* name, SandboxBlock& bytes, size_t* size)
{
    char path[kSandboxMaxPath];
    return LoadSave_MapToGameFolder(path, sizeof path, name) == 0 && *path &&
           LoadSave_ReadWholeFile(path, bytes, size);
}

bool LoadSave_ReadFromSaveArea(const char* name, SandboxBlock& bytes, size_t* size)
{
    char path[kSandboxMaxPath];
    return LoadSave_MapToSaveArea(path, sizeof path, name) == 0 && *path &&
           LoadSave_ReadWholeFile(path, bytes, size);
}

bool LoadSave_ReadFromEither(const char* name, SandboxBlock& bytes, size_t* size)
{
    if (LoadSave_ExistsInSaveArea(name) && LoadSave_ReadFromSaveArea(name, bytes, size)) return true;
    return LoadSave_ReadFromGameFolder(name, bytes, size);
}

bool LoadSave_WriteToSaveArea(const char* name, const void* bytes, size_t size)
{
    char path[kSandboxMaxPath];
    return LoadSave_MapToSaveArea(path, sizeof path, name) == 0 && *path &&
           Sandbox_WriteFileAtomic(path, bytes, size);
}

bool LoadSave_DeleteInSaveArea(const char* name)
{
    char path[kSandboxMaxPath];
    return LoadSave_MapToSaveArea(path, sizeof path, name) == 0 && Sandbox_IsRegularFile(path) && unlink(path) == 0;
}

bool LoadSave_MapExisting(char* out, size_t outSize, const char* name)
{
    if (LoadSave_ExistsInSaveArea(name)) return LoadSave_MapToSaveArea(out, outSize, name) == 0 && *out;
    if (LoadSave_ExistsInGameFolder(name)) return LoadSave_MapToGameFolder(out, outSize, name) == 0 && *out;
    return LoadSave_MapToSaveArea(out, outSize, name) == 0 && *out;
}

bool Sandbox_MapInto(const char* folder, const char* name, char* out, bool mustExist)
{
    if (!folder || !*folder || !NameIsContained(name)) return false;
    const size_t folderLen = std::strlen(folder);
    const bool absolute = name[0] == '/' || name[0] == '\\';
    const bool sep = folder[folderLen - 1] == '/' || folder[folderLen - 1] == '\\';
    int n;
    if (absolute) {
        if (std::strncmp(name, folder, folderLen) != 0) return false;
        if (!sep && name[folderLen] != '/' && name[folderLen] != '\\') return false;
        n = std::snprintf(out, kSandboxMaxPath, "%s", name);
    } else {
        n = std::snprintf(out, kSandboxMaxPath, "%s%s%s", folder, sep ? "" : "/", name);
    }
    if (n < 0 || static_cast<size_t>(n) >= kSandboxMaxPath) return false;
    for (char* c = out; *c; ++c)
        if (*c == '\\') *c = '/';
    if (std::strcmp(folder, Sandbox_SaveArea()) == 0) {
        const std::string area = SbFolder(folder);
        if (!SbStaysInside(area, SbFolder(out))) return SbRefuseOutside(out);
    }
    if (!mustExist) return true;
    struct stat st;
    return stat(out, &st) == 0 && S_ISREG(st.st_mode);
}

bool Sandbox_FindFile(const char* name, char* out)
{
    struct stat st;
    if (LoadSave_MapToSaveArea(out, kSandboxMaxPath, name) == 0 && *out && stat(out, &st) == 0 && S_ISREG(st.st_mode))
        return true;
    return LoadSave_MapToGameFolder(out, kSandboxMaxPath, name) == 0 && *out && stat(out, &st) == 0 &&
           S_ISREG(st.st_mode);
}

bool LoadSave_ReadWholeFile(const char* path, SandboxBlock& bytes, size_t* size)
{
    // Outside input: only a regular file (a FIFO would block the read), and
    // only when its size can be provided at all.
    InputFile file;
    if (file.Open(path) != InputFile::kOpen || !MemoryManager::CanProvide(file.Size() + 1)) return false;
    bytes.Reset(MEM_ALLOC_RAW(file.Size() + 1));
    char* data = static_cast<char*>(bytes.get());
    if (!data || !file.ReadAt(0, data, file.Size())) return false;
    data[file.Size()] = 0;
    *size = static_cast<size_t>(file.Size());
    return true;
}

namespace {

struct ReadFileJob {
    std::string path;
    LoadSaveReadDone done;
    void* user;
};

void LoadSave_ReadFileAsyncJob(void* argument)
{
    const std::unique_ptr<ReadFileJob> job(static_cast<ReadFileJob*>(argument));
    SandboxBlock bytes;
    size_t size = 0;
    // A block past what the callback's size can say is not handed over.
    if (!job->path.empty() && LoadSave_ReadWholeFile(job->path.c_str(), bytes, &size) && size <= UINT32_MAX)
        job->done(bytes.Release(), static_cast<uint32_t>(size), job->user);
    else
        job->done(nullptr, 0, job->user);
}

} // namespace

bool LoadSave_ReadFileAsync(const char* name, LoadSaveReadDone done, void* user)
{
    if (!name || !done || !g_pJobManager) return false;
    char path[kSandboxMaxPath];
    LoadSave_MapToGameFolder(path, sizeof path, name);
    auto job = std::make_unique<ReadFileJob>(ReadFileJob{path, done, user});
    if (g_pJobManager->Submit(&LoadSave_ReadFileAsyncJob, job.get()) < 0) return false;
    job.release(); // the job's own now
    return true;
}

bool Sandbox_ReadFile(const char* name, SandboxBlock& bytes, size_t* size)
{
    char path[kSandboxMaxPath];
    return Sandbox_FindFile(name, path) && LoadSave_ReadWholeFile(path, bytes, size);
}

namespace
{
SandboxWriteFault s_writeFault = SandboxWriteFault::kNoFault; // tests only

// What a write's temporary file adds to its target's name; six letters or
// digits of mkstemp follow.
constexpr char kTemporaryMark[] = ".hvtmp.";
constexpr size_t kTemporaryMarkLength = sizeof kTemporaryMark - 1;
constexpr size_t kTemporaryRandom = 6;
// How far and how much the start-up sweep looks.
constexpr int kSweepDepth = 16;
constexpr int kSweepEntries = 100000;

// Whether a name is a temporary of a write (of base, when base is given).
bool IsTemporaryName(const char* name, const char* base)
{
    const size_t n = std::strlen(name);
    if (n <= kTemporaryMarkLength + kTemporaryRandom) return false;
    const size_t stem = n - kTemporaryMarkLength - kTemporaryRandom;
    if (std::memcmp(name + stem, kTemporaryMark, kTemporaryMarkLength) != 0) return false;
    for (size_t i = n - kTemporaryRandom; i < n; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return !base || (std::strlen(base) == stem && std::memcmp(name, base, stem) == 0);
}

// Removes a temporary that no write holds any more: a regular file of this
// user (never through a link), whose lock its writer held until its rename
// and which nothing holds now. A live write keeps its own.
void RemoveIfStale(int dirFd, const char* name)
{
    const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat held, named;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        unlinkat(dirFd, name, 0);
    close(fd); // lets go of the lock
}

// The temporaries in a folder (of base only, when given), and with depth > 0
// those of its folders too, never through a link; *budget bounds the entries looked at.
void SweepFolder(int dirFd, const char* base, int depth, int* budget)
{
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return;
    }
    std::vector<std::string> folders;
    while (const dirent* e = readdir(dir)) {
        if (--*budget < 0) break;
        if (e->d_type == DT_DIR) {
            if (depth > 0 && std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                folders.emplace_back(e->d_name);
        } else if ((e->d_type == DT_REG || e->d_type == DT_UNKNOWN) && IsTemporaryName(e->d_name, base)) {
            RemoveIfStale(dirfd(dir), e->d_name);
        }
    }
    for (const std::string& folder : folders) {
        const int sub = openat(dirfd(dir), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) SweepFolder(sub, base, depth - 1, budget);
    }
    closedir(dir);
}

// A new temporary beside path, locked for the write's life: its descriptor, or -1.
int CreateTemporary(const std::string& path, std::string* temp)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        *temp = path + kTemporaryMark + std::string(kTemporaryRandom, 'X');
        const int fd = mkstemp(temp->data());
        if (fd < 0) return -1;
        // A sweep that opened the name before this lock may have removed it:
        // then the name is gone (or another file's), and a new one is made.
        struct stat held, named;
        if (flock(fd, LOCK_EX) == 0 && fstat(fd, &held) == 0 && lstat(temp->c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return fd;
        close(fd);
    }
    return -1;
}

} // namespace

void Sandbox_InjectWriteFault(SandboxWriteFault fault) { s_writeFault = fault; }

void Sandbox_SweepTemporaries(const char* folder)
{
    if (!folder || !*folder) return;
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int budget = kSweepEntries;
    if (fd >= 0) SweepFolder(fd, nullptr, kSweepDepth, &budget);
}

bool Sandbox_WriteFileAtomic(const char* path, const void* bytes, size_t size)
{
    const std::string folder = Path_GetDirectory(path, false);
    if (!folder.empty() && !Directory_Exists(folder) && !Directory_CreateRecursive(folder)) return false;
    {
        // What an interrupted write of this name left behind goes first.
        const int dirFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string base = std::string(path).substr(folder.empty() ? 0 : folder.size() + 1);
        int budget = kSweepEntries;
        if (dirFd >= 0) SweepFolder(dirFd, base.c_str(), 0, &budget);
    }
    std::string temp;
    const int fd = CreateTemporary(path, &temp);
    if (fd < 0) return false;
    // The lock lives with this descriptor until the rename is done.
    const int lockFd = dup(fd);
    FileCloser file{fdopen(fd, "wb")};
    if (!file.f || lockFd < 0) {
        if (!file.f) close(fd);
        if (lockFd >= 0) close(lockFd);
        unlink(temp.c_str());
        return false;
    }
    bool ok = size == 0 || std::fwrite(bytes, 1, size, file.f) == size;
    ok = std::fflush(file.f) == 0 && ok;
    ok = fsync(fileno(file.f)) == 0 && ok;
    ok = std::fclose(file.f) == 0 && ok;
    file.f = nullptr;
    if (s_writeFault == SandboxWriteFault::kFailAfterTemp) ok = false;
    if (s_writeFault == SandboxWriteFault::kStopBeforeRename) raise(SIGSTOP);
    if (ok) ok = s_writeFault != SandboxWriteFault::kFailRename && std::rename(temp.c_str(), path) == 0;
    if (!ok) unlink(temp.c_str());
    close(lockFd);
    return ok;
}
