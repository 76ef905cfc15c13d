// Builder of the sprite chunk SPRT: a count, one record offset per sprite
// (0 for an empty slot); each record {name, width, height, box left, right,
// bottom, top, three flags, box mode, collision kind, origin, frame count}
// then, in the old form, the frame-entry offsets (a count of 0 puts the
// count in the next word), in the extended form (frame count -1) {version,
// kind, playback speed, speed type, from version 2 the sequence offset,
// from version 3 the nine-slice offset} and the kind's block (an embedded
// sequence is a word, then a sequence record, after the record); bitmaps end
// with the mask count and the masks over the box; vector sprites hold their
// format version, the entries (from a version that has them) and the data;
// skeleton sprites the atlas-page entries and the skeleton block (format,
// a word not read, the two text lengths, the pages, the scrambled texts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datafile/sequences.h"
#include "datafile/writer.h"

namespace DataFile {

struct SpriteNineSliceDesc {
    int32_t left = 0, top = 0, right = 0, bottom = 0, enabled = 1;
    int32_t tileModes[5] = {};
};

struct SkeletonPageDesc {
    int32_t width = 0, height = 0, unused = 0;
};

// A skeleton block: formats 2 and 3 write every page record after the
// texts, formats 0 and 1 the first page's size before them (a format above
// 3 writes only the header). The texts are given plain and written scrambled.
struct SkeletonBlockDesc {
    uint32_t format = 2;
    std::string json{}, atlas{};
    std::vector<SkeletonPageDesc> pages{};
};
std::vector<uint8_t> SkeletonBlockBytes(const SkeletonBlockDesc& block);

struct SpriteDesc {
    OptText name{};
    int32_t width = 16, height = 16;
    int32_t left = 0, right = 15, bottom = 15, top = 0; // the box, in the record's order
    bool transparent = true, smooth = false, preload = true;
    int32_t bboxMode = 0, collisionKind = 1, xOrigin = 0, yOrigin = 0;
    std::vector<Label> frames{}; // TPAG entry labels; an invalid label writes 0
    bool countInNextWord = false; // old form only: frame count 0, the count follows
    bool extended = false;
    int32_t version = 3, kind = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    std::optional<SpriteNineSliceDesc> nineSlice{}; // version 3
    std::optional<SequenceDesc> sequence{};         // version 2: the sprite's own sequence
    std::vector<std::vector<uint8_t>> masks{};      // written as they are
    // Vector kinds (1, 3): the format version (entries follow from 8 for
    // kind 1, from 1 for kind 3), then the vector data as it is.
    int32_t vectorVersion = 8;
    std::vector<uint8_t> vectorData{};
    // Skeleton kind (2): `frames` are the atlas pages' entries.
    SkeletonBlockDesc skeleton{};
};

struct SprtLabels {
    Label body{};
    std::vector<Label> records{}; // invalid for empty slots
};
SprtLabels AddSprt(Writer& w, const std::vector<std::optional<SpriteDesc>>& sprites);

// The bytes of a mask over a box of w x h pixels (rows of (w + 7) / 8 bytes,
// leftmost pixel in the top bit) where `solid` says which pixel is set.
template <class Solid> std::vector<uint8_t> SpriteMaskBits(int32_t w, int32_t h, Solid&& solid)
{
    const int32_t rowBytes = (w + 7) / 8;
    std::vector<uint8_t> bits(size_t(rowBytes) * size_t(h), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (solid(x, y)) bits[size_t(y) * rowBytes + size_t(x) / 8] |= uint8_t(0x80u >> (x % 8));
    return bits;
}

// A mask as run-length bytes: bit 7 the value, bits 0-6 the run length - 1.
std::vector<uint8_t> SpriteMaskRuns(const std::vector<uint8_t>& bits);

} // namespace DataFile
