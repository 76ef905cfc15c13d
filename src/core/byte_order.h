// Little-endian words in byte images (data-file chunks, saved tables, packets):
// read byte by byte, so any address and any host order will do.
#pragma once

#include <cstdint>

inline uint32_t Bytes_ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline int32_t Bytes_GetI32(const uint8_t* p) { return static_cast<int32_t>(Bytes_ReadU32(p)); }

inline void Bytes_PutI32(uint8_t* p, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}
