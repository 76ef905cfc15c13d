// Comma-separated files into a new ds_grid, and the load_csv builtin.
//
// Invariants:
// - Files are read only from the save area or the game's folder: a name is
//   mapped into one of them, and a name that would leave them is not found.
// - The grid has one column per field of the first non-blank line; blank
//   lines are skipped and later fields beyond the first line's count dropped.
#pragma once

#include <cstdint>

// The new grid's index, or -1 when the file exists nowhere (no message) or no
// grid of its size can be made.
int32_t CSV_LoadToGrid(const char* fileName);

// Registers load_csv.
void CSV_RegisterBuiltins();
