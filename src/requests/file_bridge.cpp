#include "requests/file_bridge.h"

#include <cstring>

#include "builtins/sandbox.h"
#include "core/arg.h"
#include "core/ibuffer.h"
#include "core/value.h"
#include "files/buffer_table.h"
#include "platform/console.h"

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

// A buffer is named by a buffer reference or, as the buffer builtins read it,
// by a number; other values name none.
IBuffer* FileBridge_Buffer(const RValue* value, int32_t* index)
{
    if (index) *index = -1;
    if (!value) return nullptr;
    switch (RValue_Kind(value)) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
        break;
    case RV_REF:
        if (RValue_RefTag(value) != REFKIND_BUFFER) return nullptr;
        break;
    default:
        return nullptr;
    }
    const int32_t at = Arg_GetRefIndex(value, 0, REFKIND_BUFFER, true);
    IBuffer* buffer = GetIBuffer(at);
    if (buffer && index) *index = at;
    return buffer;
}

IBuffer* FileBridge_BufferAt(int32_t index) { return GetIBuffer(index); }

// Main thread only (request creation and delivery), as buffer_delete reads it.
void FileBridge_BufferUse(int32_t index, int32_t delta)
{
    IBuffer* buffer = GetIBuffer(index);
    if (!buffer) return;
    buffer->userCount += delta;
    if (buffer->userCount < 0) {
        g_DebugConsole.Output("Decrementing buffer ref count to less than zero\n");
        buffer->userCount = 0;
    }
}
