// The BGND chunk: one record per background index (name, three flags, the
// texture page entry that gives its size, and from record version 2 the tile
// set fields (the eighth is the collision sprite) with the tile id table),
// read into the world's background table.
//
// Invariant: every offset, count and text is checked against the file before
// it is read; damage fails the load with a message naming the chunk, never a
// crash, and leaves an empty table.
#pragma once

class ChunkReader;

// The BGND reader: a count, then one record offset per index (0: empty slot).
bool Background_LoadChunk(ChunkReader& chunk);
