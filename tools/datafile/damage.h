// Damaged files on request, for the loader's error tests. Each operation works
// on a built Image and changes exactly what its name says.
#pragma once

#include <cstdint>
#include <random>
#include <string_view>

#include "datafile/writer.h"

namespace DataFile::Damage {

// Keeps the first `size` bytes (no-op when the file is shorter).
void TruncateAt(Image& image, size_t size);
// The container length field (bytes 4-7) := value; the chunks stay as they are.
void SetContainerLength(Image& image, uint32_t value);
// Appends bytes after the last chunk without changing any length, so the file
// is longer than the container says.
void AppendBytes(Image& image, size_t count, uint8_t fill = 0);
// The body length field of the first chunk with `tag` := value. False when
// there is no such chunk.
bool CorruptChunkLength(Image& image, std::string_view tag, uint32_t value);
// The first chunk with `tag` gets `newTag` (4 characters), e.g. an unknown tag.
bool RetagChunk(Image& image, std::string_view tag, std::string_view newTag);
// The u32 at `at` := the file size + beyond: an offset past the end.
void OffsetPastEnd(Image& image, Label at, uint32_t beyond = 0);
// Appends `text` with no terminator at the very end of the file (inside the
// last chunk, whose length and the container length grow to match) and points
// the u32 at `at` to it; with `entry` a u32 length precedes the text and the
// reference names that length word (the string table's form).
void UnterminatedString(Image& image, Label at, std::string_view text, bool entry = false);

// One random edit of a byte in [from, from + length): a new value, a flipped
// bit, or a whole word (at most the file size + 64, sometimes 0xFFFFFFFF:
// an offset or a count), for the loaders' mutation tests.
void RandomEdit(Image& image, std::mt19937& random, size_t from, size_t length);

} // namespace DataFile::Damage
