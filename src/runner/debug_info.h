// The debug-information file beside the data file (same container; chunks
// DBGI, SCPT and INST): line records, source texts and instance names by index.
// Invariant: every answer lies inside the file; a damaged file is dropped whole.
#pragma once

#include <cstdint>

// Takes the block (a MemoryManager block, now owned). A file whose size does
// not match its container, or with a damaged chunk, is dropped; false then.
bool DebugChunk_Load(uint8_t* bytes, uint32_t size);
void DebugChunk_Free();
bool DebugChunk_Loaded();
// The whole file as loaded (null and 0 when none), for the debugger link.
const uint8_t* DebugChunk_File(uint32_t* size);
// The line record of a code index: its word count, then that many 32-bit
// words (little-endian); null when there is none.
const uint8_t* DebugInfo_GetCodeRecord(int32_t codeIndex);
// The source text of a code index (SCPT), or null.
const char* DebugChunk_GetSourceText(int32_t codeIndex);
// The debugger's name of instance entry i (INST), or null.
const char* DebugChunk_GetInstanceName(int32_t i);
