// The two places where requests meet the file layer: the save-area path of a
// downloaded file and the bytes of a buffer. Each is one small routine so the
// full buffer table and save area replace what stands here today in one spot.
//
// Invariant: a refused mapping or an unknown buffer answers false / null; the
// callers then send no body or report "status" -1.
#pragma once

#include <cstddef>
#include <cstdint>

struct RValue;
class IBuffer;

// The save-area path of a script file name (out holds outSize bytes); false
// when the sandbox refuses it or it does not fit.
bool FileBridge_MapSaveFile(const char* name, char* out, size_t outSize);
// Writes bytes to a path made by FileBridge_MapSaveFile (folders created,
// replaced atomically); false when any step fails.
bool FileBridge_WriteSaveFile(const char* path, const void* bytes, size_t size);
// The buffer a reference value names, with its index; null when it names none.
IBuffer* FileBridge_Buffer(const RValue* value, int32_t* index);
// The buffer at index (still alive), or null.
IBuffer* FileBridge_BufferAt(int32_t index);
// Raises (+1) or lowers (-1) a buffer's user count while a request holds it.
void FileBridge_BufferUse(int32_t index, int32_t delta);
