// The data-structure text format: a little-endian byte stream of int32,
// reals, int64 and counted strings written out as upper-case hex. The bytes
// are persisted by games (save files, INI entries, network messages), so
// every byte is fixed.
//
// Readers treat the text as hostile: only known kinds are read, counts never
// exceed the bytes left, nesting is bounded and a damaged text leaves the
// structure empty with a console report; a wrong version leaves it as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/stream.h"

struct RValue;
class CDS_List;
class CDS_Map;
class CDS_Stack;
class CDS_Queue;
class CDS_Priority;
class CDS_Grid;

// Read modes: 0 current (x03), 1 legacy, 2 first version (x01), 3 second (x02).
constexpr int DS_MODE_CURRENT = 0;
constexpr int DS_MODE_LEGACY = 1;
constexpr int DS_MODE_V1 = 2;
constexpr int DS_MODE_V2 = 3;
// Deepest nesting of arrays a reader accepts.
constexpr int DS_MAX_READ_DEPTH = 64;

// Appends one value; false when the stream could not grow to take all of it.
bool DS_WriteValue(CStream& stream, const RValue* value);
// dst (released first) := one value; false when the stream is damaged
// (a count beyond the bytes left or nesting too deep).
bool DS_ReadValue(RValue* dst, CStream& stream, int mode, int depth = 0);

// The write builtins' texts (result released first, becomes a string); a
// text longer than a string can be, or one the memory cannot take, is
// reported in the running builtin's name instead.
void DS_ListWriteText(const CDS_List* list, RValue* result);
void DS_MapWriteText(const CDS_Map* map, RValue* result);
void DS_StackWriteText(const CDS_Stack* stack, RValue* result);
void DS_QueueWriteText(const CDS_Queue* queue, RValue* result);
void DS_PriorityWriteText(const CDS_Priority* prio, RValue* result);
void DS_GridWriteText(const CDS_Grid* grid, RValue* result);

// The readers: false when refused (wrong version, or damaged: then empty).
bool DS_ListReadText(CDS_List* list, const char* text, bool legacy);
bool DS_MapReadText(CDS_Map* map, const char* text);
bool DS_StackReadText(CDS_Stack* stack, const char* text, bool legacy);
bool DS_QueueReadText(CDS_Queue* queue, const char* text, bool legacy);
bool DS_PriorityReadText(CDS_Priority* prio, const char* text, bool legacy);
bool DS_GridReadText(CDS_Grid* grid, const char* text, bool legacy);
