// The file sandbox as the builtin library uses it: script file names mapped
// into the save area or the game's folder, whole-file reads, and whole-file
// writes that replace a file atomically.
//
// Invariants:
// - A name is mapped only when it stays inside its folder: no ".." part, and
//   an absolute name only when it already lies in the folder. An empty folder
//   (no save area) maps nothing.
// - A whole-file write goes to a temporary file beside the target, is flushed
//   and then renamed over it, so a reader never sees a torn file.
#pragma once

#include <cstddef>

constexpr size_t kSandboxMaxPath = 4096;

// One memory-manager block, freed on every exit.
class SandboxBlock {
public:
    SandboxBlock() = default;
    ~SandboxBlock();
    SandboxBlock(const SandboxBlock&) = delete;
    SandboxBlock& operator=(const SandboxBlock&) = delete;
    void Reset(void* data);
    void* get() const { return m_data; }
    // Hands the block over to the caller (who frees it); the holder is empty after.
    void* Release()
    {
        void* data = m_data;
        m_data = nullptr;
        return data;
    }

private:
    void* m_data = nullptr;
};

// The save area (may be "") and the game's folder ("./" when none is known).
const char* Sandbox_SaveArea();
const char* Sandbox_GameFolder();
// The path of name inside folder (out holds kSandboxMaxPath bytes); false when
// the name may not be mapped or the path does not fit. With mustExist the path
// must also name a regular file.
bool Sandbox_MapInto(const char* folder, const char* name, char* out, bool mustExist);
// The existing file's path: in the save area when it is there, else in the game's folder.
bool Sandbox_FindFile(const char* name, char* out);
// The whole file, zero-terminated, in a memory-manager block; false when it
// cannot be read.
bool Sandbox_ReadWhole(const char* path, SandboxBlock& bytes, size_t* size);
// Sandbox_FindFile, then Sandbox_ReadWhole.
bool Sandbox_ReadFile(const char* name, SandboxBlock& bytes, size_t* size);
// Creates the folders of path, then writes the bytes atomically; false (and
// the old file untouched) when any step fails.
bool Sandbox_WriteFileAtomic(const char* path, const void* bytes, size_t size);
