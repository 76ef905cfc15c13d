// The test oracle of tile orientation, written apart from the tile quad: the
// image pixel that pixel (i, j) of an n x n tile shows for a cell word (turned
// a quarter clockwise by bit 30, then flipped by bit 29 and mirrored by bit 28;
// bit 31 means nothing).
#pragma once

#include <cstdint>

inline void TileOracle_ImagePixel(uint32_t word, int32_t n, int32_t i, int32_t j, int32_t* a, int32_t* b)
{
    *a = i, *b = j;
    if (word & 0x40000000u) *a = j, *b = n - 1 - i;
    if (word & 0x20000000u) *b = n - 1 - *b;
    if (word & 0x10000000u) *a = n - 1 - *a;
}
