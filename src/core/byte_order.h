// Little-endian words in byte images (data-file chunks, saved tables, packets):
// read byte by byte, so any address and any host order will do.
#pragma once

#include <cstdint>

inline uint32_t Bytes_ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
