// Buffers and surfaces: a surface's pixels or depth values written into a
// buffer at its position, and a buffer's bytes from an offset uploaded as a
// surface's pixels or depth values; the four buffer builtins over them.
//
// Invariants:
// - Pixels are the colour texture's own kind (width x height x its bytes per
//   pixel), rows top first; depth values are 32-bit floats 0..1.
// - Reading writes row by row with a block write: a buffer that cannot grow
//   keeps the rows that fit. An upload needs every byte inside the buffer.
// - Main thread only.
#pragma once

#include <cstdint>

class IBuffer;

// A surface's pixels at the buffer's position; nothing for a surface that
// does not exist or has no texture.
void SurfaceBuffer_Get(IBuffer* buffer, int32_t surface);
// The same with the depth values; false when the surface has none or they
// cannot be read.
bool SurfaceBuffer_GetDepth(IBuffer* buffer, int32_t surface);
// The bytes from offset as the surface's pixels; nothing when the offset is
// negative or the pixels do not lie wholly in the buffer.
void SurfaceBuffer_Set(IBuffer* buffer, int32_t surface, int32_t offset);
// The same for the depth values; true when uploaded.
bool SurfaceBuffer_SetDepth(IBuffer* buffer, int32_t surface, int32_t offset);

// buffer_get_surface, buffer_get_surface_depth, buffer_set_surface,
// buffer_set_surface_depth (the "Buffers.." family).
void SurfaceBuffer_RegisterBuiltins();
