// Builders of the audio chunks: SOND (a count, one record offset per sound, 0
// for an empty slot; each record 40 bytes {name, kind, 0, file name, 0, gain,
// 0, group, index in group, duration}), AGRP (a count, record offsets; each
// record the group's name) and AUDO (a count, entry offsets; each entry a
// 32-bit length and that many bytes of encoded audio, 0 for an empty slot).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "datafile/writer.h"

namespace DataFile {

struct SoundDesc {
    OptText name{};
    int32_t kind = 103; // 100 streamed from its own file (the only kind whose file name is read)
    OptText file{};
    float gain = 1.0f;
    int32_t group = 0;
    int32_t indexInGroup = 0;
    float duration = 0.0f;
};

// Empty optionals are empty slots (offset 0).
Label AddSond(Writer& w, const std::vector<std::optional<SoundDesc>>& sounds);
Label AddAgrp(Writer& w, const std::vector<std::optional<OptText>>& groups);
Label AddAudo(Writer& w, const std::vector<std::vector<uint8_t>>& entries);

} // namespace DataFile
