// The language tables of the LANG chunk: entry names and, per language, its
// name, region and one text per entry. Nothing in the runtime reads them yet
// beyond the state; they are kept as the file gives them.
//
// Invariants:
// - Counts are checked against the chunk and every text must end inside the
//   file before anything is kept; damage fails the load with the chunk's name
//   and leaves no tables (state -1).
// - Main thread only.
#pragma once

#include <cstdint>
#include <span>

class ChunkReader;

struct Language {
    const char* name;
    const char* region;
    std::span<const char* const> texts; // one per entry
};

// Reads the chunk. A language or entry count of zero or below keeps no
// table (state -1); false when the chunk is damaged.
bool LANG_Load(ChunkReader& chunk);
void Language_Free();
// 0 when tables were read, -1 otherwise.
int32_t Language_State();
std::span<const char* const> Language_EntryNames();
int32_t Language_Count();
// The language at index, or a language of null texts outside the table.
Language Language_At(int32_t index);
