// The tilemap builtins: tilemap elements on layers (create, destroy, find),
// their properties, cells by position in cells or in the room, filling and
// resizing the grid, the tile cell word taken apart and put together, and the
// global tile mask.
//
// Invariants:
// - Cells still encoded in the data file are decoded before any cell is read
//   or written; the element keeps the decoded grid.
// - Positions outside the grid or outside the map change nothing.
// - A grid never holds more than TILEMAP_MAX_CELLS words.
// - Main thread only.
#pragma once

#include <cstdint>

// The largest grid a script may make: its size in bytes fits in 31 bits.
constexpr int64_t TILEMAP_MAX_CELLS = 0x7FFFFFFF / 4;

#include "world/layer_builtin_rows.h"

// Adds the rows of the tilemap and tile cell builtins (registered in their fixed order by
// Layers_RegisterBuiltins).
void LayerBuiltins_AddTilemaps(LayerBuiltinRows& rows);
