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
// The byte at the position, or 0xFF at or past the end (the position moves on either way).
int32_t BufferedFile_ReadByte(BufferedFile* file);
// Writes text with every line feed not preceded by a carriage return written
// as CR LF; the bytes written.
int64_t BufferedFile_WriteText(BufferedFile* file, const char* text);
// Skips white space, then reads a number as strtod does (0 when none); the
// bytes consumed.
int32_t BufferedFile_ReadReal(BufferedFile* file, double* result);
bool BufferedFile_AtEnd(const BufferedFile* file);
// At the end, or at a carriage return or line feed.
bool BufferedFile_AtLineEnd(const BufferedFile* file);

// Registers the text and binary file builtins.
void FileHandles_RegisterBuiltins();
// Closes every binary file (saving written ones); text files are dropped.
void FileHandles_Shutdown();
