// Block-compressed texel formats (BC1, BC2, BC3, BC7): 4 x 4 texel blocks of
// 8 bytes (BC1) or 16 bytes (the others). The device stores them as blocks
// and decodes the block under a texel when it samples.
//
// Invariants:
// - A level of w x h texels holds ceil(w / 4) x ceil(h / 4) blocks: partial
//   blocks at the right and bottom edges are stored whole.
// - Decoding reads exactly one block and writes 16 RGBA8 texels; any bit
//   pattern decodes (reserved BC7 modes give transparent black).
#pragma once

#include <cstdint>

#include "gpu/types.h"

namespace gpu {

// Bytes per 4 x 4 block; 0 for formats that are not block-compressed.
uint32_t Format_BlockBytes(Format format);
// Bytes of one row of blocks and of a whole level of w x h texels.
uint32_t Format_BlockRowBytes(Format format, uint32_t width);
uint64_t Format_BlockLevelBytes(Format format, uint32_t width, uint32_t height);

// Decodes one block into 16 texels, rows of four, bytes R, G, B, A.
void Block_Decode(Format format, const uint8_t* block, uint8_t out[64]);
void Block_DecodeBC1(const uint8_t* block, uint8_t out[64]);
void Block_DecodeBC2(const uint8_t* block, uint8_t out[64]);
void Block_DecodeBC3(const uint8_t* block, uint8_t out[64]);
void Block_DecodeBC7(const uint8_t* block, uint8_t out[64]);

// The partition tables of BC7 with their anchor texels (tests check them
// against each other): subset of texel i of partition p for 2 and 3 subsets.
int Block_BC7Subset(int subsets, int partition, int texel);
int Block_BC7Anchor(int subsets, int partition, int subset);

} // namespace gpu
