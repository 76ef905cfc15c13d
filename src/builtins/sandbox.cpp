#include "builtins/sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "world/stand_ins.h"
#include "core/memory.h"
#include "platform/folders.h"
#include "platform/input_file.h"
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

const char* Sandbox_SaveArea()
{
    const char* prefix = Game_State().savePrefix;
    return prefix ? prefix : "";
}

const char* Sandbox_GameFolder()
{
    const GameState& g = Game_State();
    return g.workingDirectory && *g.workingDirectory ? g.workingDirectory : "./";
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
    if (!mustExist) return true;
    struct stat st;
    return stat(out, &st) == 0 && S_ISREG(st.st_mode);
}

bool Sandbox_FindFile(const char* name, char* out)
{
    return Sandbox_MapInto(Sandbox_SaveArea(), name, out, true) ||
           Sandbox_MapInto(Sandbox_GameFolder(), name, out, true);
}

bool Sandbox_ReadWhole(const char* path, SandboxBlock& bytes, size_t* size)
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

bool Sandbox_ReadFile(const char* name, SandboxBlock& bytes, size_t* size)
{
    char path[kSandboxMaxPath];
    return Sandbox_FindFile(name, path) && Sandbox_ReadWhole(path, bytes, size);
}

bool Sandbox_WriteFileAtomic(const char* path, const void* bytes, size_t size)
{
    const std::string folder = Path_GetDirectory(path, false);
    if (!folder.empty() && !Directory_Exists(folder) && !Directory_CreateRecursive(folder)) return false;
    std::string temp = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    FileCloser file{fdopen(fd, "wb")};
    if (!file.f) {
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    bool ok = size == 0 || std::fwrite(bytes, 1, size, file.f) == size;
    ok = std::fflush(file.f) == 0 && ok;
    ok = fsync(fileno(file.f)) == 0 && ok;
    ok = std::fclose(file.f) == 0 && ok;
    file.f = nullptr;
    if (ok) ok = std::rename(temp.c_str(), path) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}
