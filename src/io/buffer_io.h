// Typed integer reads and writes on a buffer for the input module's streams
// (the replay recording, the virtual-key section), and little-endian integers
// in plain byte arrays (the input file's records).
#pragma once

#include <cstdint>

class IBuffer;

bool BufferIO_Write(IBuffer* buffer, int32_t type, double value);
bool BufferIO_WriteI32(IBuffer* buffer, int32_t value);
// A failed read (the stream is cut) answers false and leaves *out alone.
bool BufferIO_Read(IBuffer* buffer, int32_t type, double* out);
bool BufferIO_ReadI32(IBuffer* buffer, int32_t* out);

inline void Bytes_PutI32(uint8_t* p, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}

inline int32_t Bytes_GetI32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
