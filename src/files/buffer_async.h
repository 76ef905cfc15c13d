// Asynchronous buffer saves and loads: queued by the builtins (alone or in a
// named group), done in the frame's asynchronous-event phase on the main
// thread, reported as a Save-Load event (72) with "id", "status" and "error".
//
// Invariants:
// - A queued load holds one user count on its buffer until its request
//   completes (or is refused), so the buffer cannot be deleted meanwhile.
// - Saves copy their bytes when queued; later buffer changes do not reach the
//   file. A shared save holds the bytes instead, which nothing changes.
// - One group at most is open; a group holds only saves or only loads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct HTTP_REQ_CONTEXT;

// A completion routine of a queued request: the default one posts the event.
using AsyncFileCompletion = int32_t (*)(HTTP_REQ_CONTEXT* node, void* data, int32_t* asyncLoad);

// Queue a save / load (Part of the groups when inGroup and a group is open):
// the request id, or -1 (also while a group is open: the id comes at its end).
int32_t Buffer_QueueSave(int32_t buffer, const char* name, int32_t offset, int32_t size,
                         AsyncFileCompletion completion, void* user, bool inGroup, const char* groupName);
int32_t Buffer_QueueLoad(int32_t buffer, const char* name, int32_t offset, int32_t size,
                         AsyncFileCompletion completion, void* user, bool inGroup, const char* groupName);
// Shared requests: their file work is done on a job worker (at once without
// job workers) and their completion comes in the asynchronous-event phase as
// any request's. A shared save writes bytes the buffer shares
// (Buffer_AdoptShared), copying nothing; a shared load reads the file into
// `into`, not into the buffer, which stands for the load (its user count is
// held, and a completion can tell whether it still exists). The request id,
// or -1 for a buffer that does not exist.
int32_t Buffer_QueueSaveShared(int32_t buffer, const char* name, std::shared_ptr<std::vector<uint8_t>> bytes,
                               AsyncFileCompletion completion, void* user);
int32_t Buffer_QueueLoadShared(int32_t buffer, const char* name, std::shared_ptr<std::vector<uint8_t>> into,
                               AsyncFileCompletion completion, void* user);
bool BufferAsyncGroup_IsOpen();
// Whether the finished request (as handed to a completion) succeeded, and the
// buffers of its files in order (count written to *n, at most max).
bool BufferAsync_Succeeded(const HTTP_REQ_CONTEXT* node);
int32_t BufferAsync_Buffers(const HTTP_REQ_CONTEXT* node, int32_t* out, int32_t max);
// The file name of the request's first file, as it was queued ("" when none).
const char* BufferAsync_FileName(const HTTP_REQ_CONTEXT* node);
// Releases the user counts a finished load request holds (completions that
// replace the default one call it).
void BufferAsync_ReleaseLoads(const HTTP_REQ_CONTEXT* node);
// Closes any open group and empties the pending lists (game end, tests).
void BufferAsync_Reset();
void BufferAsync_RegisterBuiltins();
