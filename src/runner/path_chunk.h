// The PATH chunk: a count, then one record offset per path index (0: empty
// slot), each record {name offset, kind, closed, precision, point count,
// points {x, y, speed}}, read into the path table.
//
// Invariant: every count, offset, name and point table is checked against
// the chunk and the file before it is read; damage fails the load with a
// message naming the chunk, never a crash, and leaves an empty table.
#pragma once

class ChunkReader;

// False, with a load error, when a count or an offset does not fit.
bool Path_LoadChunk(ChunkReader& chunk);
