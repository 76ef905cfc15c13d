// Whole small input files of the asset tools, read with a size bound.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ZindleAudio {

// The file's bytes; nothing, with `error` naming the file, when it cannot be
// read or is longer than maxBytes.
std::optional<std::string> ReadBoundedFile(const std::string& path, size_t maxBytes, std::string& error);

} // namespace ZindleAudio
