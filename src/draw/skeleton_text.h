// The scrambling of the two texts (skeleton JSON, atlas) in a skeleton
// sprite's block of the data file. The seed belongs to the block format:
// the data-file writer (tools/datafile) includes this header, so loader and
// writer share the one constant. Header only, with nothing of the runtime.
#pragma once

#include <cstddef>
#include <cstdint>

// The running key's first value for each of the two texts.
constexpr uint8_t kSkeletonTextSeed = 0x5A;

// The key after one byte: key * (key + 1) modulo 256.
constexpr uint8_t SkeletonText_NextKey(uint8_t key) { return uint8_t(unsigned(key) * (unsigned(key) + 1u)); }

// Scrambled byte = plain byte + key (modulo 256).
inline void SkeletonText_Scramble(uint8_t* bytes, size_t size)
{
    uint8_t key = kSkeletonTextSeed;
    for (size_t i = 0; i < size; ++i, key = SkeletonText_NextKey(key)) bytes[i] = uint8_t(bytes[i] + key);
}

// Plain byte = scrambled byte - key (modulo 256).
inline void SkeletonText_Unscramble(uint8_t* bytes, size_t size)
{
    uint8_t key = kSkeletonTextSeed;
    for (size_t i = 0; i < size; ++i, key = SkeletonText_NextKey(key)) bytes[i] = uint8_t(bytes[i] - key);
}
