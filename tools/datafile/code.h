// Builders of the string table STRG, the code chunk CODE with its relocation
// chunks FUNC and VARI, the script table SCPT and the code lists GLOB and HVEN.
// Layouts that differ below format version 15 follow the writer's version.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace DataFile {

// STRG: makes the chunk the string pool. `constants` take table indices 0, 1,
// ... in order; every other text that the file refers to follows them.
Chunk& AddStrg(Writer& w, const std::vector<std::string>& constants = {});
// The table slot of string i in the pool chunk (for damage; after Build).
Label StrgSlot(const Writer& w, uint32_t index);

// One code entry. From version 15 an entry is 24 bytes {name, byte length,
// u16 locals, u16 argument field, offset of the instructions relative to the
// entry's byte 12, start}; the instructions of all entries follow the entries.
// Below 15 it is {name, byte length, instructions}.
struct CodeEntryDesc {
    OptText name{};
    std::vector<uint32_t> words{}; // instruction words
    uint16_t locals = 0;
    uint16_t arguments = 0;
    int32_t parent = -1;         // version 15 and above: share this entry's instructions
    uint32_t start = 0;          // version 15 and above: non-zero marks a child entry
};

struct CodeLabels {
    std::vector<Label> entries{};      // each entry record
    std::vector<Label> instructions{}; // each entry's first instruction word
    // The instruction word `word` of entry `entry`.
    Label Word(size_t entry, size_t word) const {
        return instructions.at(entry).Plus(static_cast<uint32_t>(4 * word));
    }
};

CodeLabels AddCode(Writer& w, const std::vector<CodeEntryDesc>& entries);

// FUNC entry: each occurrence is the Label of the instruction word that
// receives the function's id (e.g. CodeLabels::Word). The writer links the
// occurrences in order: each such word holds the byte distance to the next
// (0 for the last); the entry's first-occurrence offset is the word itself
// (version 15 and above) or the word 4 bytes before it (below 15).
struct FuncDesc {
    OptText name{};
    std::vector<Label> occurrences{};
};
// Version 15 and above: a count, then 12-byte entries; below 15: entries only.
Label AddFunc(Writer& w, const std::vector<FuncDesc>& functions);

// VARI entry: occurrences as for FUNC; the occurrence offset is 4 bytes before
// each word. The writer keeps the word's bits above the distance field
// (bits 28-31 from version 15, 29-31 below) and writes the distance below them.
struct VariDesc {
    OptText name{};          // absent: the name reference 0, which ends the table
    int32_t scopeKind = 0; // version 15 and above
    int32_t id = 0;        // version 15 and above
    std::vector<Label> occurrences{};
};
struct VariHead {          // version 15 and above
    uint32_t globals = 0;
    uint32_t instances = 0; // 0 is read as 2
    uint32_t maxLocals = 0;
};
Label AddVari(Writer& w, const std::vector<VariDesc>& variables, const VariHead& head = {});

// SCPT: a count, then one offset per script record {name, code index}; an
// absent script writes the offset 0.
struct ScriptDesc {
    OptText name{};
    uint32_t codeIndex = 0;
    bool constructor = false; // sets the code index's top bit
};
struct ScptLabels {
    Label body{};
    std::vector<Label> records{}; // invalid for absent scripts
};
ScptLabels AddScpt(Writer& w, const std::vector<std::optional<ScriptDesc>>& scripts);

// GLOB (game-start code) and HVEN (game-end code): a count, then the code indices.
Label AddGlob(Writer& w, const std::vector<int32_t>& codeIndices);
Label AddHven(Writer& w, const std::vector<int32_t>& codeIndices);

// SCPT and GLOB of a whole compiled-function table, in code-index order: every
// name starting "hvl_Script_" as a script (constructor as the table says),
// every "hvl_GlobalScript_" unit in GLOB. The table is read through the two
// callbacks, so the writer needs nothing of the runtime.
void AddCompiledCode(Writer& w, int32_t count, const char* (*nameAt)(int32_t), bool (*constructorAt)(int32_t));

} // namespace DataFile
