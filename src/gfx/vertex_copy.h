// Vertex-buffer copies: vertex buffers made from, or overwritten and
// extended with, the raw bytes of binary buffers and of other vertex
// buffers, and binary buffers made from or filled with a vertex buffer's
// bytes. Bytes are copied as they lie; only the byte ranges are checked
// against whole components and vertices.
//
// Invariants:
// - Every copy is bounded by both sides: never more than the source holds
//   (its used size, or its whole vertices) and never past the destination
//   storage, which grows at most once per call to the exact end.
// - A copy leaves the destination as a just-closed build; a refused or
//   empty copy changes nothing. Frozen buffers are never a side of a copy.
// - Formats of stride 0 are refused, so no vertex count divides by zero.
// - Main thread only.
#pragma once

#include <cstdint>

class IBuffer;
struct VertexBuffer;
struct VertexFormat;

// Fills a fresh buffer from a binary buffer: offset 0 and a negative count
// take the used size (whole vertices counted); otherwise count vertices are
// read from offset (a wrap buffer wraps, others clamp and leave zeros).
// False when the storage cannot be had.
bool VertexBuffer_FillFromBuffer(VertexBuffer* vb, const IBuffer* buffer, const VertexFormat* format, int32_t offset,
                                 int32_t count);

void VertexCopy_RegisterBuiltins();
