// The checksum of a saved state: a Fletcher-32 variant over signed 16-bit
// little-endian words, folded after every block of 360 words. The sums wrap
// as 32-bit two's complement, so every input has a defined answer.
#pragma once

#include <cstdint>

// Empty input gives 0xFFFFFFFF; "abc" gives 0xC52562C4.
uint32_t StateChecksum(const uint8_t* data, int32_t size);
// The same sum with the 256-bit steps (wide, where the processor has them) or
// only the narrow ones: StateChecksum takes the wide ones when it can.
uint32_t StateChecksumWith(const uint8_t* data, int32_t size, bool wide);
