/*
 * Moves numbers to and from a buffer through a temporary RValue; the 32-bit forms go through the
 * double forms.
 */
#include "io/buffer_io.h"

#include "core/ibuffer.h"
#include "core/value.h"

bool BufferIO_Write(IBuffer* buffer, int32_t type, double value)
{
    RValue v{};
    RValue_InitReal(&v, value);
    return buffer->Write(type, &v) == BUFFER_OK;
}

bool BufferIO_WriteI32(IBuffer* buffer, int32_t value) { return BufferIO_Write(buffer, DT_S32, value); }

bool BufferIO_Read(IBuffer* buffer, int32_t type, double* out)
{
    RValue v{};
    RValue_InitUndefined(&v);
    if (buffer->Read(type, &v) != BUFFER_OK) return false;
    *out = RValue_AsReal(&v);
    return true;
}

bool BufferIO_ReadI32(IBuffer* buffer, int32_t* out)
{
    // A double holds any 32-bit integer exactly, so the detour loses nothing.
    double d = 0;
    if (!BufferIO_Read(buffer, DT_S32, &d)) return false;
    *out = static_cast<int32_t>(d);
    return true;
}
