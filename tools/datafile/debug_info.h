// Builders of the debug-information file's chunks: DBGI (line records by code
// index), SCPT (source text by code index) and INST (instance names). Use them
// on a Writer made with TextPlacement::Inline: that file has no string table,
// and its text offsets are offsets into the debug-information file itself.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "datafile/writer.h"

namespace DataFile {

struct DebugInfoDesc {
    std::vector<int32_t> recordIndex{};                           // one per code index
    std::vector<std::optional<std::vector<uint32_t>>> records{};  // absent: offset 0
};

struct DbgiLabels {
    Label body{};
    Label recordCount{};          // the u32 M
    std::vector<Label> records{}; // each record's word count; invalid when absent
};
// {N, N record indices, M, M record offsets}; a record is a word count and the words.
DbgiLabels AddDbgi(Writer& w, const DebugInfoDesc& desc);

// A count, then per entry the offset of a one-word record holding a text
// offset; an absent entry writes the offset 0.
Label AddDebugScpt(Writer& w, const std::vector<OptText>& sources);
Label AddInst(Writer& w, const std::vector<OptText>& names);

} // namespace DataFile
