// The TMLN chunk: one record per timeline index ({name, moment count, pairs
// {time, moment-record offset}}), read into the world's timeline table.
//
// Invariant: every count, offset and text is checked against the file before
// it is read; damage fails the load with a message naming the chunk, never a
// crash, and leaves an empty table.
#pragma once

class ChunkReader;

// The TMLN reader: a count, then one record offset per index (0: empty slot).
// False, with a load error, when a count or an offset does not fit the file.
bool TimeLine_LoadChunk(ChunkReader& chunk);
