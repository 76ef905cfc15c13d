/*
 * Makes, tests and deletes folders, keeps the run's temporary and cache directories, and cuts
 * paths into pieces. The two kept directories live in s_temp and s_cache, whose made flag says
 * whether the path may be used. TempDirectory_Create must succeed before TempDirectory_Get answers
 * a path, while CacheDirectory_Get makes its folder on demand. TempDirectory_Remove relies on
 * Directory_Destroy, which works depth first and does not follow links it finds inside.
 */
#include "platform/folders.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/support.h"

namespace {
struct KeptDirectory {
    std::string path;
    bool made = false;
};
KeptDirectory s_temp;
KeptDirectory s_cache;

constexpr size_t kTempPathMax = 261;

// The system's temporary folder with a trailing separator; false when it is
// too long. (The environment cannot fail to answer here: /tmp is the fallback.)
bool TempFolder(std::string& out)
{
    const auto env = Platform_GetEnv("TMPDIR");
    // An empty TMPDIR counts as unset, so out always has a last character for the test below.
    out = env && !env->empty() ? *env : "/tmp";
    if (out.back() != '/') out += '/';
    // At most 260 characters pass, the trailing separator included.
    return out.size() < kTempPathMax;
}

size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }
} // namespace

void TempDirectory_Create(const std::string& projectName)
{
    std::string folder;
    if (!TempFolder(folder)) {
        g_DebugConsole.Output("Unable to create temporary directory - buffer too short for GetTempPath() path\n");
        return;
    }
    const std::string base = projectName.empty() ? "Holvane" : projectName;
    // mkdir is itself the test for a free name, so two processes starting in the same second
    // cannot share a folder. If "/tmp/Game.1700000000/" exists, "/tmp/Game.1700000001/" is tried
    // next. Only EEXIST continues the loop: another error, such as a missing parent, would repeat
    // for every number.
    for (long long n = static_cast<long long>(std::time(nullptr));; ++n) {
        char path[1024];
        std::snprintf(path, sizeof path, "%s%s.%lld/", folder.c_str(), base.c_str(), n);
        if (mkdir(path, 0700) == 0) {
            s_temp.path = path;
            s_temp.made = true;
            return;
        }
        if (errno != EEXIST) {
            g_DebugConsole.Output("Unable to create temporary directory %s (%u)\n", path, unsigned(errno));
            return;
        }
    }
}

// The pointer is into s_temp, so it must not be kept past TempDirectory_Remove or another
// TempDirectory_Create.
const char* TempDirectory_Get() { return s_temp.made ? s_temp.path.c_str() : nullptr; }

void TempDirectory_Remove()
{
    if (!s_temp.made) return;
    Directory_Destroy(s_temp.path);
    // Forgotten even if some of it could not be deleted; TempDirectory_Get answers null from here
    // on.
    s_temp = KeptDirectory{};
}

const char* CacheDirectory_Get(const std::string& projectName)
{
    // The first folder made is the answer from then on, even for another project name.
    if (s_cache.made) return s_cache.path.c_str();
    if (projectName.empty()) return nullptr;
    std::string folder;
    if (!TempFolder(folder)) {
        g_DebugConsole.Output("Unable to create cache directory - buffer too short for GetTempPath() path\n");
        return nullptr;
    }
    const std::string bare = folder + projectName; // no trailing "/": lstat must not follow a link
    const std::string path = bare + "/";
    // A folder that already exists is accepted here; the lstat check below decides whether it may
    // be used.
    if (mkdir(bare.c_str(), 0700) != 0 && errno != EEXIST) {
        g_DebugConsole.Output("Unable to create cache directory %s (%u)\n", path.c_str(), unsigned(errno));
        return nullptr;
    }
    // The temporary folder is shared between users: use the folder only when
    // it is a real folder of ours, not a link or someone else's.
    struct stat st;
    if (lstat(bare.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        g_DebugConsole.Output("Unable to create cache directory %s (%u)\n", path.c_str(), unsigned(EACCES));
        return nullptr;
    }
    s_cache.path = path;
    s_cache.made = true;
    return s_cache.path.c_str();
}

bool Directory_Exists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Directory_Create(const std::string& path) { return !path.empty() && mkdir(path.c_str(), 0777) == 0; }

bool Directory_CreateRecursive(const std::string& path)
{
    if (path.empty()) return false;
    if (Directory_Exists(path)) return true;
    const size_t cut = LastSeparator(path);
    const std::string parent = cut == std::string::npos ? std::string() : path.substr(0, cut);
    // Parents are made from the outside in: for "a/b/c" the calls go down to "a", then "a", "a/b"
    // and "a/b/c" are created in that order.
    if (!parent.empty() && !Directory_CreateRecursive(parent)) return false;
    // Looked up again because a path may end in a separator: for "a/b/" the parent is "a/b", and
    // making it has already made the whole path.
    if (Directory_Exists(path) || Directory_Create(path)) return true;
    // Saved at once, since the stat in Directory_Exists may overwrite errno.
    const int error = errno;
    // Another thread (a job writing beside this one) may have made it in between.
    if (Directory_Exists(path)) return true;
    g_DebugConsole.Output("Error creating directory %s (error code %u)\n", path.c_str(), unsigned(error));
    return false;
}

bool Directory_Destroy(const std::string& path)
{
    // A link named as the folder is removed itself: its target is never entered.
    struct stat top;
    if (lstat(path.c_str(), &top) != 0) return false;
    if (S_ISLNK(top.st_mode)) return unlink(path.c_str()) == 0;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    // The path cannot be empty here: lstat fails on an empty path.
    const std::string prefix = path.back() == '/' ? path : path + "/";
    bool ok = true;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string child = prefix + name;
        struct stat st;
        if (lstat(child.c_str(), &st) != 0) {
            ok = false;
            break;
        }
        // The type comes from lstat, so a link to a folder is unlinked like a file. The first
        // failure stops the walk and leaves the remaining entries, and so this folder, in place.
        ok = S_ISDIR(st.st_mode) ? Directory_Destroy(child) : unlink(child.c_str()) == 0;
        if (!ok) break;
    }
    closedir(dir);
    return ok && rmdir(path.c_str()) == 0;
}

bool File_Exists(const std::string& path)
{
    struct stat st;
    // stat follows links, so a link counts as what it points to, and a broken link as nothing.
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISCHR(st.st_mode) &&
           !S_ISBLK(st.st_mode);
}

int File_Rename(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()); }

std::string Platform_GetCurrentDirectory()
{
    char buffer[4096];
    // Empty when the folder no longer exists or its path does not fit the buffer.
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

std::string Platform_ExecutablePath()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminator and cuts a long path silently, so a completely filled buffer is
    // taken as cut off.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

std::string Path_GetDrive(const std::string& path)
{
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
}

std::string Path_GetExtension(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    const size_t sep = LastSeparator(path);
    // A dot before the last separator belongs to a folder name: "save.d/data" has no extension,
    // while "save.d/data.tar.gz" gives ".gz".
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return std::string();
    return path.substr(dot);
}

std::string Path_GetName(const std::string& path)
{
    const size_t sep = LastSeparator(path);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}
