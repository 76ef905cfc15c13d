// Builder of the path chunk PATH: a count, one record offset per path (0 for
// an empty slot), each record {name, kind, closed, precision, point count,
// points {x, y, speed}}.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "datafile/writer.h"

namespace DataFile {

struct PathPointDesc {
    float x = 0, y = 0, speed = 100;
};

struct PathDesc {
    OptText name{};
    uint32_t kind = 0;      // 0 straight, 1 smooth; written as given
    uint32_t closed = 1;    // any nonzero value is closed
    uint32_t precision = 4; // written as given
    std::vector<PathPointDesc> points{};
};

struct PathLabels {
    Label body{};
    std::vector<Label> records{}; // invalid for empty slots
};

PathLabels AddPath(Writer& w, const std::vector<std::optional<PathDesc>>& paths);

} // namespace DataFile
