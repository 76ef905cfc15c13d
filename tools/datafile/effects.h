// Builder of the effect-description chunk FEDS: a word not read (1), a
// count, one entry offset per effect (0 for an empty slot), each entry
// {lookup name, info text}: the info is the effect's JSON description.
#pragma once

#include <optional>
#include <vector>

#include "datafile/writer.h"

namespace DataFile {

struct EffectDesc {
    OptText name{};
    OptText info{};
};

struct FedsLabels {
    Label body{};
    std::vector<Label> entries{}; // invalid for empty slots
};

FedsLabels AddFeds(Writer& w, const std::vector<std::optional<EffectDesc>>& effects);

} // namespace DataFile
