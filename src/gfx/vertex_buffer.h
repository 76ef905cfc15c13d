// Script vertex buffers and the vertex builder: a table of buffers, each
// holding vertices of one custom vertex format, filled vertex by vertex
// (vertex_begin, one writer per element, vertex_end) or by the copies of
// vertex_copy, optionally frozen into a device buffer, and drawn with
// vertex_submit: unfrozen through the shared vertex batch, frozen straight
// from the device buffer. The writers, the submits and vertex_freeze come
// in validating and fast routines; release mode swaps them.
//
// Invariants:
// - An unfrozen buffer's storage holds exactly capacity bytes; a frozen one
//   has no storage (capacity keeps its last value) and never changes again.
// - Nothing reads or writes outside a buffer's storage or device buffer:
//   every write is bounded by the storage, and a submit draws at most the
//   whole vertices that lie in it, whatever the counters say.
// - buildingFormat is -1 exactly when no build is open; format is -1 until
//   a build is ended or data is copied in. Formats are held by id only and
//   looked up on use, so deleting a format never leaves a dangling pointer.
// - A script number is never taken for an address: textures come as texture
//   ids or checked texture-page-entry handles.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct RValue;
struct GR_VertexBufferRecord;

constexpr uint32_t kVertexBufferRefTag = 0x8000002;

struct VertexBuffer {
    std::vector<uint8_t> storage;
    uint32_t capacity = 0;
    uint32_t length = 0;
    uint32_t elementCounter = 0;
    uint32_t elementsPerVertex = 0;
    int32_t writtenMask = 0;
    int32_t vertexCount = 0;
    bool frozen = false;
    int32_t buildingFormat = -1;
    int32_t format = -1;
    uint32_t buildStride = 0; // the building format's stride, kept for the fast writers
    std::unique_ptr<GR_VertexBufferRecord> device;

    VertexBuffer();
    ~VertexBuffer();
    // Storage of exactly size bytes (new bytes zero); false when refused.
    bool Resize(uint64_t size);
    // Closes any build around new data of the format (the copies' reset).
    void ResetAround(int32_t formatId, uint32_t elements);
};

// A new buffer with zero-filled storage of size bytes in the lowest free
// slot: its index, or -1 when the size cannot be had.
int32_t VertexBuffer_Create(uint32_t size);
// The buffer of an index, or null (out of range or empty slot).
VertexBuffer* VertexBuffer_FromIndex(int32_t index);
// Slots of the table (it grows, never shrinks): a reference below it is valid.
int32_t VertexBuffer_Count();
// Frees the buffer of an index and empties its slot (the batch keeps its copies).
void VertexBuffer_Delete(int32_t index);
// Draws count vertices (negative: all) from first; texture is the script's
// argument (a texture id, a texture-page-entry handle or -1).
void VertexBuffer_Submit(int32_t index, int32_t primitive, const RValue* texture, int32_t first, int32_t count);
void VertexBuffer_Freeze(VertexBuffer* buffer);
void VertexBuffer_SetReleaseMode(bool on);
bool VertexBuffer_ReleaseMode();
void VertexBuffer_ReleaseDeviceBuffers();
// Deletes every buffer (shut-down, tests).
void VertexBuffer_FreeAll();
// A vertex-buffer reference value.
void VertexBuffer_MakeRef(RValue* out, int32_t index);

void VertexBuffer_RegisterBuiltins();
