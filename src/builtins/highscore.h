// The ten-place highscore table and its file "hiscore.dat" in the save area:
// "HISC", the file's total length (u32), then ten entries of a name length
// (u32, 0 for no name), the name's bytes, 0xF0 padding to a multiple of 4 and
// the value (s32), little-endian.
//
// Invariants:
// - The table always holds exactly ten entries, place 1 first, values never
//   increasing from one place to the next when filled by Add.
// - A file is outside input: it is used only when it begins with the magic
//   and holds at least its stored length; its places are then read in order
//   until a name longer than 256 bytes or the end of the file, and the
//   places not reached keep what they held.
// - Saving replaces the file atomically; a file that cannot be written
//   leaves the table unsaved (and still changed).
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t kHighscorePlaces = 10;

// Every place "<nobody>" with 0; the changed flag cleared.
void HighscoreTable_Reset();
// Inserts above the first entry whose value is lower (equal values stay
// above); nothing when none is lower. Names are kept to at most 256 bytes
// (whole characters), the most a file may hold. Sets the changed flag.
void HighscoreTable_Add(const char* name, int32_t value);
// Every place "<nobody>" with 0; the changed flag is left alone.
void HighscoreTable_Clear();
// Place 1..10: the name ("" for none) and value; outside: "" and 0.
const char* HighscoreTable_Name(int32_t place);
int32_t HighscoreTable_Value(int32_t place);
bool HighscoreTable_Changed();

// The file's bytes for the current table.
std::string HighscoreTable_Serialize();
// Reads the places a file's bytes hold over the table (see above); false
// (table unchanged) when the file is not used at all.
bool HighscoreTable_Parse(const uint8_t* bytes, size_t size);
// "hiscore.dat" in the save folder ("" or null: no save area, nothing read or
// written). Load clears the changed flag; Save clears it once written.
bool HighscoreTable_Load(const char* saveFolder);
bool HighscoreTable_Save(const char* saveFolder);
// Save when a score was added since the last load or save (shut-down).
void HighscoreTable_SaveIfChanged(const char* saveFolder);

// Draws the table in the rectangle through the TextService (the text
// renderer's; nothing without it): ten rows, names left, values right-aligned.
void HighscoreTable_Draw(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
