// Zip archives through libzip over memory: scripts unpack archives into the
// save area (at once or asynchronously) and build new archives from files.
//
// Invariants:
// - An entry is written only when its name, with both separators read as
//   one, is relative, has no drive letter, no NUL and no ".." part.
// - Entry sizes are capped (kZipMaxEntry) and so is an archive's total
//   (kZipMaxTotal); the bytes read never exceed what the entry declared.
// - Every asynchronous unzip and zip save ends in exactly one Save-Load
//   event (72), an empty archive included.
// - The asynchronous forms read, unpack, build and write on job workers (at
//   once without job workers); the main thread only adopts the entries'
//   buffers, queues their saves a window at a time and completes them, and
//   prints what the workers noted, in order.
#pragma once

#include <cstdint>

constexpr int64_t kZipMaxEntry = int64_t(256) << 20;
constexpr int64_t kZipMaxTotal = int64_t(1) << 30;

// Whether an archive's entry name may be written below a folder.
bool Unzip_IsEntryPathInside(const char* name);
// Where an unzip lists the full paths of the entries it accepts: each entry
// whose index in the archive is below limit takes the next stride-byte slot
// of buffer (at most stride - 1 characters and a NUL); refused entries take
// none. The caller sizes the buffer for limit slots.
struct UnzipNames {
    int32_t limit = 0;
    int32_t stride = 0;
    char* buffer = nullptr;
};
// Unpacks the archive bytes into the save-area folder (already mapped):
// the entry count, or 0 when the bytes are no archive.
int32_t Zip_UnzipBytes(const uint8_t* bytes, int64_t size, const char* folder, const char* archiveName,
                       UnzipNames* names = nullptr);

void Zip_RegisterBuiltins();
