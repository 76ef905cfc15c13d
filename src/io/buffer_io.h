// Typed integer reads and writes on a buffer for the input module's streams
// (the replay recording, the virtual-key section); the input file's records
// use core's little-endian byte words.
#pragma once

#include <cstdint>

#include "core/byte_order.h"

class IBuffer;

bool BufferIO_Write(IBuffer* buffer, int32_t type, double value);
bool BufferIO_WriteI32(IBuffer* buffer, int32_t value);
// A failed read (the stream is cut) answers false and leaves *out alone.
bool BufferIO_Read(IBuffer* buffer, int32_t type, double* out);
bool BufferIO_ReadI32(IBuffer* buffer, int32_t* out);
