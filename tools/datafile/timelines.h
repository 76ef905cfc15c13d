// Builder of the timeline chunk TMLN: a count, one record offset per timeline
// (0 for an empty slot), each record {name, moment count, pairs {time, moment
// offset}}; a moment record is {0, action offset} and its action record's
// ninth word is the code index, as the object events write it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "datafile/writer.h"

namespace DataFile {

struct MomentDesc {
    int32_t time = 0;
    int32_t codeIndex = -1; // -1: the moment has no code
    bool hasAction = true;  // false: the action offset 0
};

struct TimelineDesc {
    OptText name{};
    std::vector<MomentDesc> moments{}; // written in this order
};

struct TmlnLabels {
    Label body{};
    std::vector<Label> records{}; // invalid for empty slots
};

TmlnLabels AddTmln(Writer& w, const std::vector<std::optional<TimelineDesc>>& timelines);

} // namespace DataFile
