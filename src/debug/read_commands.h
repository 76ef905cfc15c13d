// The debugger's reads of data structures and buffers, and its one write
// (set element). Every index and position comes from the peer and is checked
// against the structure it names; sizes are computed in 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

class DebugHandles;
class DebugReader;
class DebugReply;
struct RValue;

// The value record of a value: objects and arrays by handle (0 without a
// handle table), pointers as 0; no address is ever sent.
void Debug_WriteValue(DebugReply& out, const RValue& v, DebugHandles* handles = nullptr);

// Command 13: n × {type, index, start}; false when malformed.
bool Debug_ReadDataStructures(DebugReader& r, DebugReply& out);
// Command 16: n × {buffer index, block}.
bool Debug_ReadBuffers(DebugReader& r, DebugReply& out);
// Command 17: type, index, position, row, value kind, then the value.
bool Debug_SetElement(DebugReader& r, DebugReply& out);
// Command 18: n × {id, kind}: the pixels of a surface's texture (kind 0) or
// a texture's, when loaded and RGBA; else s32 -1 (also for pixels that would
// not fit the reply).
bool Debug_ReadTextures(DebugReader& r, DebugReply& out);
