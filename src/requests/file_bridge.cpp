#include "requests/file_bridge.h"

#include <cstring>

#include "builtins/sandbox.h"

bool FileBridge_MapSaveFile(const char* name, char* out, size_t outSize)
{
    char mapped[kSandboxMaxPath];
    if (!name || !Sandbox_MapInto(Sandbox_SaveArea(), name, mapped, false)) return false;
    const size_t n = std::strlen(mapped);
    if (n >= outSize) return false;
    std::memcpy(out, mapped, n + 1);
    return true;
}

bool FileBridge_WriteSaveFile(const char* path, const void* bytes, size_t size)
{
    return Sandbox_WriteFileAtomic(path, bytes, size);
}

// No buffer table yet: references name no buffer, so requests send no buffer
// body and never write into one.
IBuffer* FileBridge_Buffer(const RValue*, int32_t* index)
{
    if (index) *index = -1;
    return nullptr;
}

IBuffer* FileBridge_BufferAt(int32_t) { return nullptr; }

void FileBridge_BufferUse(int32_t, int32_t) {}
