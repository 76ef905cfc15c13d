// Buffer-backed files and the script's file handles: a file is read whole into
// a buffer when opened, every read and write goes to that buffer, and a file
// opened for writing is saved whole (atomically, through the save area) when
// closed. Handles 1 to 31 for text files and 1 to 31 for binary files.
//
// Invariants:
// - Nothing reaches the disk before the close of a written file.
// - A handle's file and name are owned by its slot and freed at its close.
#pragma once

#include <cstdint>

class IBuffer;

struct BufferedFile {
    IBuffer* buffer = nullptr; // owned: grow, alignment 1, the whole file
    bool textMode = false;
    char* saveName = nullptr;  // the path saved at close (writable files)
    int32_t writeFlag = 0;
    ~BufferedFile();
};

// Opens path (already mapped) with a C-library style mode; null for a
// read-only mode of a missing file.
BufferedFile* BufferedFile_Open(const char* path, const char* mode);
// Saves a writable file (true when written), then frees it.
bool BufferedFile_Close(BufferedFile* file);

// Registers the text and binary file builtins.
void FileHandles_RegisterBuiltins();
// Closes every binary file (saving written ones); text files are dropped.
void FileHandles_Shutdown();
