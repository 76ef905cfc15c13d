// Source lines of byte code: the debug entries a unit's line record holds
// ({code offset, character offset} pairs, ascending by code offset), line
// tables of source texts ("#line" directives included) kept in a cache, and
// the text of one source line for error reports.
//
// Invariants:
// - Character offsets count decoded UTF-8 characters, not bytes.
// - A line table is built once per source text (keyed by its address) and
//   kept until DebugInfo_ClearLineTables; a text must outlive its table.
// - Main thread only.
#pragma once

#include <cstdint>
#include <string>

// One debug entry as the line record stores it.
struct DebugEntry {
    uint32_t codeOffset;
    uint32_t charOffset;
};

// The debug entries of a unit: `count` pairs at `entries`.
struct DebugEntries {
    const DebugEntry* entries = nullptr;
    int32_t count = 0;
};

// The last entry whose code offset is not above `codeOffset`; null when there
// is none.
const DebugEntry* DebugInfo_FindEntry(const DebugEntries& entries, uint32_t codeOffset);
// The line of an entry in a source text (-1 for a null entry or text); with
// `fileName`, the file of the last "#line" directive before it ("" when none).
int32_t DebugInfo_GetSourceLine(const DebugEntry* entry, const char* sourceText, std::string* fileName = nullptr);
// The text of the entry's line, at most 255 bytes (cut after the character
// that reaches them); "<unknown source line>" for a null entry or text.
std::string DebugInfo_GetSourceText(const DebugEntry* entry, const char* sourceText);
// Drops every cached line table (texts are going away).
void DebugInfo_ClearLineTables();
int32_t DebugInfo_LineTableCount();
