/*
 * Turns script file names into real paths and answers what stands there: whether a font exists and
 * its bytes, which names match a mask, and a file's attribute bits. The font functions share
 * FontPath, which maps a name into the font folder before it looks at the disk. The search and the
 * attribute query share AttributesOf, so both derive the bits in the same way. FileFind_Collect
 * needs masks that are already mapped, while File_GetAttributes maps its name itself.
 */
#include "builtins/system_files.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "builtins/sandbox.h"
#include "core/memory.h"

const char* const kSystemFontFolder = "/usr/share/fonts/truetype/";

namespace {

// The mask 0x37 holds the four bits named here plus 0x04, which AttributesOf never sets.
constexpr int32_t kReadOnly = 0x01, kHidden = 0x02, kDirectory = 0x10, kArchive = 0x20, kKnownBits = 0x37;
constexpr size_t kMaxFoundName = 8191;

// The font's path: the plain name when such a file exists, else with ".ttf".
bool FontPath(const char* name, char* path)
{
    if (Sandbox_MapInto(kSystemFontFolder, name, path, false) && Sandbox_IsRegularFile(path)) return true;
    const std::string withExtension = std::string(name ? name : "") + ".ttf";
    return Sandbox_MapInto(kSystemFontFolder, withExtension.c_str(), path, false) && Sandbox_IsRegularFile(path);
}

int32_t AttributesOf(const char* path, const char* name)
{
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    int32_t bits = S_ISDIR(st.st_mode) ? kDirectory : kArchive;
    // Read-only means that this process may not write the file, whatever the mode bits say for
    // other users.
    if (access(path, W_OK) != 0) bits |= kReadOnly;
    if (name[0] == '.') bits |= kHidden;
    return bits;
}

bool Wanted(int32_t bits, int32_t attributes)
{
    // A directory is listed only when 0x10 is asked for. A file passes for 0 or 0x10 alone, else
    // it must share a bit: a writable visible file (0x20) passes 0x21 but not 0x02.
    if (bits & kDirectory) return (attributes & kDirectory) != 0;
    if (attributes == 0 || attributes == kDirectory) return true;
    return (bits & attributes & kKnownBits) != 0;
}

// The system's find-first masks: letter case is ignored, and a mask that
// ends in ".*" also matches the name without any extension ("*.*" is every name).
bool MaskMatches(const std::string& pattern, const char* name)
{
    if (fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0) return true;
    const size_t n = pattern.size();
    return n >= 2 && pattern.compare(n - 2, 2, ".*") == 0 &&
           fnmatch(pattern.substr(0, n - 2).c_str(), name, FNM_CASEFOLD) == 0;
}

void Search(std::vector<std::string>& list, const char* mask, int32_t attributes)
{
    if (!mask || !*mask) return;
    const std::string full = mask;
    const size_t cut = full.find_last_of("/\\");
    const std::string folder = cut == std::string::npos ? "." : full.substr(0, cut + 1);
    const std::string pattern = cut == std::string::npos ? full : full.substr(cut + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (std::strlen(name) > kMaxFoundName || !MaskMatches(pattern, name)) continue;
        const std::string path = folder + "/" + name;
        const int32_t bits = AttributesOf(path.c_str(), name);
        // The bits are -1 when stat fails, for example on a link whose target is gone; such an
        // entry is left out.
        if (bits < 0 || !Wanted(bits, attributes)) continue;
        if (std::find(list.begin(), list.end(), name) == list.end()) list.emplace_back(name);
    }
    closedir(dir);
}

} // namespace

bool SystemFont_Exists(const char* name)
{
    char path[kSandboxMaxPath];
    return FontPath(name, path);
}

uint8_t* SystemFont_Load(const char* name, size_t* size)
{
    *size = 0;
    char path[kSandboxMaxPath];
    SandboxBlock bytes;
    if (!FontPath(name, path) || !LoadSave_ReadWholeFile(path, bytes, size)) return nullptr;
    return static_cast<uint8_t*>(bytes.Release());
}

void FileFind_Collect(std::vector<std::string>& list, const char* saveAreaMask, const char* gameFolderMask,
                      int32_t attributes)
{
    // The save area goes first, so its names lead the list and an equal name from the game folder
    // adds nothing.
    Search(list, saveAreaMask, attributes);
    Search(list, gameFolderMask, attributes);
}

int32_t File_GetAttributes(const char* name)
{
    char path[kSandboxMaxPath];
    const char* base = name ? std::strrchr(name, '/') : nullptr;
    base = base ? base + 1 : (name ? name : "");
    // Mapped as file_find_first maps its masks: the save area, then the game folder.
    for (auto map : {&LoadSave_MapToSaveArea, &LoadSave_MapToGameFolder}) {
        if (!name || map(path, 1024, name) != 0 || !*path) continue;
        const int32_t bits = AttributesOf(path, base);
        // A found entry carries 0x10 or 0x20, so the 0 returned below can only mean that nothing
        // was found.
        if (bits >= 0) return bits & kKnownBits;
    }
    return 0;
}
