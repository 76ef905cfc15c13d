// Audio-group files ("audiogroup%d.dat") for the audio tests: the container
// header, then one "AUDO" chunk whose table points at length-prefixed entries.
#pragma once

#include <cstdint>
#include <vector>

namespace DataFile {

// An empty entry gets offset 0 (none) in the table.
std::vector<uint8_t> AudioGroupFileImage(const std::vector<std::vector<uint8_t>>& entries);

} // namespace DataFile
