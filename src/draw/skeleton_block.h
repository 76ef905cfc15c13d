// The skeleton block of a kind-2 sprite record in the data file: format,
// the two text lengths, the pages, the scrambled JSON and atlas texts.
//
// Layout (little-endian, offsets from the block's start): u32 format F,
// u32 not read, u32 JSON length J, u32 atlas length A; formats 0 and 1:
// i32 not used, i32 page width, i32 page height, the texts at 28; formats
// 2 and 3: i32 page count P, the texts at 20, then P page records of 12
// bytes {width, height, not used}. Higher formats carry no skeleton.
//
// Invariants:
// - Outside input: every length and count is checked against the bytes the
//   chunk gives before anything is read or sized by it; nothing past the
//   block is read.
// - The texts come back unscrambled in owned copies; the file is not changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SkeletonBlockPage {
    int32_t width = 0, height = 0, unused = 0;
};

struct SkeletonBlock {
    uint32_t format = 0;
    std::string json, atlas;              // unscrambled
    std::vector<SkeletonBlockPage> pages; // one for formats 0 and 1
    size_t size = 0;                      // bytes the block takes
};

// Formats that carry a skeleton (0 to 3).
constexpr uint32_t kSkeletonBlockLastFormat = 3;

// Reads the block from `bytes` (at most `size` of them); false with the
// reason when it runs past them or a count is negative. A format above 3
// reads only its header and is reported through `format`.
bool SkeletonBlock_Read(const uint8_t* bytes, size_t size, SkeletonBlock& out, std::string* error);
