/*
 * Edits a finished Image in place to give a loader broken input. Operations that take a tag go
 * through FindChunk, those that take a label through Where, and PutU32 writes the words. An Image
 * holds its raw bytes next to a list of chunk positions, tags and lengths. CorruptChunkLength,
 * RetagChunk and UnterminatedString change both together, while TruncateAt and AppendBytes change
 * only the bytes, so the list may no longer match the file afterwards.
 */
#include "datafile/damage.h"

#include <stdexcept>

namespace DataFile::Damage {

namespace {

// Stores the low byte first: 0x01020304 becomes 04 03 02 01. The bounds test comes before the
// first write, so a refused word leaves the bytes unchanged.
void PutU32(Image& image, size_t at, uint32_t v) {
    if (at + 4 > image.bytes.size()) throw std::out_of_range("damage past the end of the file");
    for (int i = 0; i < 4; ++i) image.bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// File offset of a label of this image; a label that names no chunk is refused.
uint32_t Where(const Image& image, Label at) {
    if (!at.Valid() || static_cast<size_t>(at.chunk) >= image.chunks.size())
        throw std::invalid_argument("the label names no chunk of this file");
    return image.AddressOf(at);
}

ChunkPlace* FindChunk(Image& image, std::string_view tag) {
    for (ChunkPlace& c : image.chunks)
        if (c.tag == tag) return &c;
    return nullptr;
}

} // namespace

void TruncateAt(Image& image, size_t size) {
    if (size < image.bytes.size()) image.bytes.resize(size);
}

void SetContainerLength(Image& image, uint32_t value) { PutU32(image, 4, value); }

void AppendBytes(Image& image, size_t count, uint8_t fill) { image.bytes.resize(image.bytes.size() + count, fill); }

bool CorruptChunkLength(Image& image, std::string_view tag, uint32_t value) {
    ChunkPlace* c = FindChunk(image, tag);
    if (!c) return false;
    // The length word follows the 4-byte tag in the chunk header.
    PutU32(image, c->header + 4, value);
    c->length = value;
    return true;
}

bool RetagChunk(Image& image, std::string_view tag, std::string_view newTag) {
    if (newTag.size() != 4) throw std::invalid_argument("chunk tags have 4 characters");
    ChunkPlace* c = FindChunk(image, tag);
    if (!c) return false;
    for (size_t i = 0; i < 4; ++i) image.bytes[c->header + i] = static_cast<uint8_t>(newTag[i]);
    c->tag = std::string(newTag);
    return true;
}

void OffsetPastEnd(Image& image, Label at, uint32_t beyond) {
    PutU32(image, Where(image, at), static_cast<uint32_t>(image.bytes.size()) + beyond);
}

// Example: with a 100-byte image, "abc" and `entry`, the length word 3 goes to 100 and the text to
// 104-106. The last chunk grows by 7, the container length becomes 107 - 8 = 99, and the word at
// `at` becomes 100.
void UnterminatedString(Image& image, Label at, std::string_view text, bool entry) {
    // This offset stays correct because bytes are only added at the end.
    const uint32_t where = Where(image, at);
    const auto start = static_cast<uint32_t>(image.bytes.size());
    if (entry) {
        image.bytes.resize(start + 4);
        PutU32(image, start, static_cast<uint32_t>(text.size()));
    }
    image.bytes.insert(image.bytes.end(), text.begin(), text.end());
    const auto added = static_cast<uint32_t>(image.bytes.size()) - start;
    // Where throws when the image has no chunks, so back() has an element here.
    ChunkPlace& last = image.chunks.back();
    last.length += added;
    PutU32(image, last.header + 4, last.length);
    // The container length leaves out its own 8-byte header.
    PutU32(image, 4, static_cast<uint32_t>(image.bytes.size()) - 8);
    PutU32(image, where, start);
}

void RandomEdit(Image& image, std::mt19937& random, size_t from, size_t length) {
    // Guards the modulo below against division by zero.
    if (length == 0) return;
    const size_t at = from + random() % length;
    switch (random() % 3) {
    case 0: image.bytes[at] = static_cast<uint8_t>(random()); break;
    case 1: image.bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
    default:
        // The word starts inside the range but may reach three bytes beyond it; where fewer than
        // four bytes remain in the file, nothing changes.
        if (at + 4 <= image.bytes.size()) {
            const uint32_t v =
                random() % 4 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(random() % (image.bytes.size() + 64));
            PutU32(image, at, v);
        }
    }
}

} // namespace DataFile::Damage
