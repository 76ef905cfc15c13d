// The SPRT chunk reader: fills the world's sprite table from the data file.
//
// The chunk is outside input: every count, offset and mask is bounded by the
// chunk or the file before it is used, a box must lie inside its frame with
// right >= left and bottom >= top, and damage fails the load with the
// chunk's name (the table is left empty). A frame entry must be one of the
// TPAG entries and is kept as its index in the graphics layer's entry table
// (which numbers them in TPAG order); stored masks are read in place, so the
// data file must outlive the table.
#pragma once

class ChunkReader;

bool Sprite_LoadChunk(ChunkReader& chunk);
