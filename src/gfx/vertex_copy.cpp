/*
 * Moves raw vertex bytes between binary buffers and vertex buffers, in both directions, behind
 * script functions that are registered at the end. The functions share one path: resolve the
 * indices, refuse frozen or unusable sides, find the format for its stride, bound the byte range,
 * then grow storage and copy. Creation fills a vertex buffer it has just made through
 * VertexBuffer_FillFromBuffer, while the update functions write into an existing one and settle
 * its totals in VcAfterCopy. The opposite direction hands the stored bytes to IBuffer::CopyMemory.
 */
#include "gfx/vertex_copy.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/ibuffer.h"
#include "core/value.h"
#include "files/buffer_table.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"

namespace {

// A format fit for byte copies (published, with a stride), or null.
const VertexFormat* VcUsableFormat(uint32_t id)
{
    const VertexFormat* f = VertexFormat_Find(id);
    // Ending a format straight after beginning it publishes one with stride 0, so finding the id
    // is not enough. VcOnComponent and VcAfterCopy divide by the stride and rely on this test
    // having been made.
    return f && f->stride > 0 ? f : nullptr;
}

// Copies size bytes of the binary buffer from offset into out: a wrap
// buffer goes round its whole size; any other clamps the offset into it and
// stops at its end, leaving the rest of out zero.
void VcCopyBytes(const IBuffer* b, int64_t offset, uint8_t* out, int64_t size)
{
    // Zeroing comes before the early return, so an empty source still yields defined, all-zero
    // vertices. The return also protects the wrap branch, which takes a remainder by the buffer
    // size.
    std::memset(out, 0, size_t(size));
    const int64_t have = b->size;
    if (have <= 0 || b->data == nullptr) return;
    if (b->kind == BUFFER_WRAP) {
        // The C++ remainder keeps the sign of the offset, so a negative one is moved up by one
        // round: with 10 bytes, offset -3 gives -3 and then 7, the third byte from the end.
        int64_t at = offset % have;
        if (at < 0) at += have;
        for (int64_t done = 0; done < size;) {
            // Each pass runs to the end of the source at most, and later passes start at 0. With
            // 10 bytes, offset 7 and size 8, the first pass copies 3 bytes and the second copies
            // 5.
            const int64_t n = std::min(size - done, have - at);
            std::memcpy(out + done, b->data + at, size_t(n));
            done += n;
            at = 0;
        }
        return;
    }
    // An offset at or past the end becomes have, which makes the copy length 0. With 10 bytes,
    // offset 7 and size 8, 3 bytes are copied and the last 5 stay zero.
    const int64_t at = std::clamp<int64_t>(offset, 0, have);
    std::memcpy(out, b->data + at, size_t(std::min(size, have - at)));
}

// Whether a byte position falls on a 4-byte component boundary of an element.
bool VcOnComponent(const VertexFormat* f, int64_t position)
{
    // The position is first reduced to an offset within one vertex. For float3, colour and float2
    // (offsets 0, 12 and 16, stride 24), position 40 gives 16, the start of the float2, and
    // passes; position 42 gives 18, two bytes into it, and fails.
    const int64_t in = position % f->stride;
    for (const VertexElement& e : f->elements)
        if (in >= e.offset && in < e.offset + VertexElement_TypeSize(e.type)) return (in - e.offset) % 4 == 0;
    return false;
}

// The destination after a copy that ended at end.
void VcAfterCopy(VertexBuffer* vb, const VertexFormat* f, int64_t end)
{
    vb->ResetAround(f->id, uint32_t(f->elementCount));
    // Both totals can only grow here, so overwriting the front of a longer buffer keeps its tail
    // counted. The vertex count rounds down: with stride 24, an end of 100 asks for a length of at
    // least 100 but only 4 vertices.
    vb->length = uint32_t(std::max<int64_t>(vb->length, end));
    vb->vertexCount = int32_t(std::max<int64_t>(vb->vertexCount, end / f->stride));
}

// Shared body of the two create functions; ext adds the offset and count arguments, and name goes
// into the messages. The result is set to -1 first and replaced by a handle only after the fill
// has succeeded, so each early return leaves -1 with the script.
void VcCreate(RValue& result, int argc, RValue* args, bool ext, const char* name)
{
    RValue_AssignReal(&result, -1.0);
    if (argc != (ext ? 4 : 2)) {
        Runtime_ReportError("%s: Illegal argument count", name);
        return;
    }
    const IBuffer* buffer = GetIBuffer(Arg_GetRefIndex(args, 0, REFKIND_BUFFER));
    if (buffer == nullptr) {
        Runtime_ReportError("%s: specified buffer doesn't exists", name);
        return;
    }
    const VertexFormat* f = VcUsableFormat(uint32_t(Arg_GetRefIndex(args, 1, kVertexFormatRefTag)));
    if (f == nullptr) {
        Runtime_ReportError("%s: specified vertex format doesn't exist", name);
        return;
    }
    int32_t offset = 0, count = -1;
    // This is only the size asked for at creation, with a floor of 256 bytes for small or empty
    // sources. VertexBuffer_FillFromBuffer resizes the storage to what the copy needs.
    int64_t size = std::max(buffer->usedSize, 256);
    if (ext) {
        offset = Arg_GetInt32(args, 2);
        count = Arg_GetInt32(args, 3);
        // A negative count means the whole used size, which is only defined from offset 0. The
        // extended form called with offset 0 and count -1 therefore behaves like the short form.
        if (count < 0 && offset != 0) {
            Runtime_ReportError("%s: vertex count cannot be negative", name);
            return;
        }
        if (count >= 0) size = int64_t(f->stride) * count;
    }
    // The product of stride and count is held in 64 bits, so an oversized request is seen here and
    // never narrowed to a smaller, wrong size.
    const int32_t index = size <= INT32_MAX ? VertexBuffer_Create(uint32_t(size)) : -1;
    VertexBuffer* vb = VertexBuffer_FromIndex(index);
    // The fill runs last, once the buffer is known to exist and to be writable. If it fails, the
    // new buffer is deleted again, so its index does not leak.
    if (vb == nullptr || vb->frozen || !VertexBuffer_FillFromBuffer(vb, buffer, f, offset, count)) {
        if (vb) VertexBuffer_Delete(index);
        Runtime_ReportError("%s: could not create vertex buffer", name);
        return;
    }
    VertexBuffer_MakeRef(&result, index);
}

void F_VertexCreateBufferFromBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    VcCreate(result, argc, args, false, "vertex_create_buffer_from_buffer");
}

void F_VertexCreateBufferFromBufferExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    VcCreate(result, argc, args, true, "vertex_create_buffer_from_buffer_ext");
}

void F_VertexUpdateBufferFromBuffer(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 3 || argc > 5) {
        Runtime_ReportError("vertex_update_buffer_from_buffer: Illegal argument count");
        return;
    }
    VertexBuffer* vb = VertexBuffer_FromIndex(Arg_GetRefIndex(args, 0, kVertexBufferRefTag));
    if (vb == nullptr) {
        Runtime_ReportError("vertex_update_buffer_from_buffer: Vertex Buffer index is out of range");
        return;
    }
    const int32_t destination = Arg_GetInt32(args, 1);
    if (destination < 0) {
        Runtime_ReportError("vertex_update_buffer_from_buffer: destination offset must be a positive number");
        return;
    }
    const IBuffer* buffer = GetIBuffer(Arg_GetRefIndex(args, 2, REFKIND_BUFFER));
    if (buffer == nullptr) {
        Runtime_ReportError("vertex_update_buffer_from_buffer: specified buffer doesn't exists");
        return;
    }
    const int32_t source = argc >= 4 ? Arg_GetInt32(args, 3) : 0;
    if (source < 0) {
        Runtime_ReportError("vertex_update_buffer_from_buffer: source offset must be a positive number");
        return;
    }
    if (vb->frozen) {
        Runtime_ReportError("vertex_update_buffer_from_buffer: cannot update a frozen vertex buffer");
        return;
    }
    const VertexFormat* f = VcUsableFormat(uint32_t(vb->format));
    if (f == nullptr) {
        Runtime_ReportError("vertex_update_buffer_from_buffer: unknown vertex buffer format");
        return;
    }
    // A missing or negative size means all used bytes. With 100 used bytes and source offset 80,
    // both size -1 and size 50 come out as 20 bytes.
    const int32_t size = argc >= 5 ? Arg_GetInt32(args, 4) : -1;
    // Bounded by the used bytes after the source offset (nothing when it lies beyond them).
    const int64_t n = std::min<int64_t>(size < 0 ? buffer->usedSize : size, int64_t(buffer->usedSize) - source);
    // An empty copy ends quietly before the alignment checks, so a misaligned destination is not
    // reported when there is nothing to write.
    if (n <= 0) return;
    const int64_t end = int64_t(destination) + n;
    // Both ends of the written range must lie on a component boundary, but not on a vertex
    // boundary, so a script may overwrite part of a vertex. The source offset has no such rule.
    if (!VcOnComponent(f, destination)) {
        Runtime_ReportError("vertex_update_buffer_from_buffer: destination offset must be aligned to a vertex element");
        return;
    }
    if (!VcOnComponent(f, end)) {
        Runtime_ReportError("vertex_update_buffer_from_buffer: destination size must be aligned to a vertex element");
        return;
    }
    if (vb->capacity < end && !vb->Resize(uint64_t(end))) {
        Runtime_ReportError("vertex_update_buffer_from_buffer: out of memory");
        return;
    }
    // The storage pointer is taken after Resize, since growing may move the bytes.
    std::memcpy(vb->storage.data() + destination, buffer->data + source, size_t(n));
    VcAfterCopy(vb, f, end);
}

void F_VertexUpdateBufferFromVertex(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 3 || argc > 5) {
        Runtime_ReportError("vertex_update_buffer_from_vertex: Illegal argument count");
        return;
    }
    const int32_t dstIndex = Arg_GetRefIndex(args, 0, kVertexBufferRefTag);
    VertexBuffer* dst = VertexBuffer_FromIndex(dstIndex);
    if (dst == nullptr) {
        Runtime_ReportError("vertex_update_buffer_from_vertex: destination vertex buffer index is out of range");
        return;
    }
    const int32_t dstVertex = Arg_GetInt32(args, 1);
    if (dstVertex < 0) {
        Runtime_ReportError("vertex_update_buffer_from_vertex: destination vertex cannot be a negative number");
        return;
    }
    const int32_t srcIndex = Arg_GetRefIndex(args, 2, kVertexBufferRefTag);
    const VertexBuffer* src = VertexBuffer_FromIndex(srcIndex);
    if (src == nullptr) {
        Runtime_ReportError("vertex_update_buffer_from_vertex: source vertex buffer index is out of range");
        return;
    }
    // memcpy must not be given overlapping ranges, and growing the destination would also change
    // the storage being read, so a buffer cannot be copied onto itself.
    if (src == dst) {
        Runtime_ReportError("vertex_update_buffer_from_vertex: source and destination cannot be the same vertex buffer");
        return;
    }
    if (dst->frozen) {
        Runtime_ReportError("vertex_update_buffer_from_vertex: destination vertex buffer cannot be frozen");
        return;
    }
    if (src->frozen) {
        Runtime_ReportError("vertex_update_buffer_from_vertex: source vertex buffer cannot be frozen");
        return;
    }
    const VertexFormat* f = VcUsableFormat(uint32_t(src->format));
    if (f == nullptr) {
        Runtime_ReportError("vertex_update_buffer_from_vertex: unknown source vertex buffer format");
        return;
    }
    // The formats are compared by content, so two ids built from the same elements are accepted.
    // An equal format also has the same stride, which is why df needs no stride test before
    // VcAfterCopy divides by it.
    const VertexFormat* df = VertexFormat_Find(uint32_t(dst->format));
    if (df && !df->Equals(*f)) {
        Runtime_ReportError(
            "vertex_update_buffer_from_vertex: source and destination vertex buffers must use the same vertex format");
        return;
    }
    const int32_t srcVertex = argc >= 4 ? Arg_GetInt32(args, 3) : 0;
    if (srcVertex < 0) {
        Runtime_ReportError("vertex_update_buffer_from_vertex: source vertex cannot be a negative number");
        return;
    }
    const int32_t given = argc >= 5 ? Arg_GetInt32(args, 4) : -1;
    // The arithmetic is widened to 64 bits before multiplying, because a vertex index times the
    // stride can exceed 32 bits.
    const int64_t stride = f->stride, from = int64_t(srcVertex) * stride;
    const int64_t count = given >= 0 ? given : src->vertexCount;
    // Bounded by the source's vertices and by what its storage really holds.
    int64_t n = std::min(count * stride, int64_t(src->vertexCount) * stride - from);
    // With 10 source vertices of 24 bytes, start 8 and count 5, the request of 120 bytes is cut to
    // the 48 that follow byte 192. A start past the end makes n negative, which the next test
    // treats as nothing to copy.
    n = std::min(n, int64_t(src->storage.size()) - from);
    if (n <= 0) return;
    const int64_t end = int64_t(dstVertex) * stride + n;
    if (dst->capacity < end && !dst->Resize(uint64_t(end))) {
        Runtime_ReportError("vertex_update_buffer_from_vertex: out of memory");
        return;
    }
    std::memcpy(dst->storage.data() + int64_t(dstVertex) * stride, src->storage.data() + from, size_t(n));
    // A destination whose own (equal) format exists keeps it; one without takes the source's.
    VcAfterCopy(dst, df ? df : f, end);
}

// The vertex bytes a buffer really holds: its vertex count times the stride,
// cut to its storage (the fast writers may count past it).
int32_t VcStoredBytes(const VertexBuffer* vb, uint32_t stride)
{
    // A negative count is treated as 0 before it becomes unsigned, where it would turn huge. With
    // 5 vertices of 24 bytes counted but 96 bytes stored, the result is 96, not 120.
    const uint64_t counted = uint64_t(std::max(vb->vertexCount, 0)) * stride;
    return int32_t(std::min<uint64_t>({counted, vb->storage.size(), uint64_t(INT32_MAX)}));
}

// buffer_create_from_vertex_buffer(_ext): a new binary buffer holding the
// vertices from start (all of them for the short form).
template <bool Ext>
void F_BufferCreateFromVertexBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Ext ? "buffer_create_from_vertex_buffer_ext" : "buffer_create_from_vertex_buffer";
    RValue_AssignReal(&result, -1);
    const VertexBuffer* vb = VertexBuffer_FromIndex(Arg_GetRefIndex(args, 0, kVertexBufferRefTag));
    if (vb == nullptr) {
        Runtime_ReportError("%s: Specified vertex buffer doesn't exist.", name);
        return;
    }
    if (vb->frozen) {
        Runtime_ReportError("%s: Can't create buffer from frozen vertex buffer.", name);
        return;
    }
    if (vb->vertexCount <= 0 || vb->format == -1) {
        Runtime_ReportError("%s: Can't create buffer from empty vertex buffer.", name);
        return;
    }
    const int32_t kind = Arg_GetInt32(args, 1);
    const int32_t alignment = Arg_GetInt32(args, 2);
    if (alignment < 1 || alignment > 1024) {
        Runtime_ReportError("%s: Illegal alignment size", name);
        return;
    }
    int32_t start = 0, count = vb->vertexCount;
    if (Ext) {
        start = Arg_GetInt32(args, 3);
        count = Arg_GetInt32(args, 4);
        if (count <= 0) {
            Runtime_ReportError("%s: Specified number of verts invalid.", name);
            return;
        }
        if (start < 0 || start >= vb->vertexCount) {
            Runtime_ReportError("%s: Specified start vertex out of range.", name);
            return;
        }
        // The start was checked above, so at least one vertex remains. With 10 vertices, start 7
        // and count 5, the count becomes 3.
        count = std::min(count, vb->vertexCount - start);
    }
    // The short form has no format check of its own, but cannot size the
    // buffer without a format: it stops with the same report.
    const VertexFormat* f = VcUsableFormat(uint32_t(vb->format));
    const int64_t size = f ? int64_t(count) * f->stride : 0;
    if (f == nullptr || size > INT32_MAX) {
        Runtime_ReportError("%s: vertex format is invalid.", name);
        return;
    }
    const int32_t slot = CreateBuffer(int32_t(size), kind, alignment);
    IBuffer* buffer = GetIBuffer(slot);
    if (buffer == nullptr) {
        Runtime_ReportError("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return;
    }
    Buffer_MakeRef(&result, slot);
    // The new buffer is sized from the vertex count, while the source length given here is what
    // the storage holds; the two differ when the count runs ahead of the storage.
    IBuffer::CopyMemory(buffer, vb->storage.data(), VcStoredBytes(vb, f->stride), start * int32_t(f->stride),
                        int32_t(size), 0, false, false, false);
}

// buffer_copy_from_vertex_buffer(vertex buffer, start vertex, vertex count,
// destination, destination offset).
void F_BufferCopyFromVertexBuffer(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetRefIndex(args, 0, kVertexBufferRefTag);
    const int32_t start = Arg_GetInt32(args, 1);
    int32_t count = Arg_GetInt32(args, 2);
    // The destination is resolved along with the other arguments but tested last, so a fault in
    // the vertex buffer or the range is reported before a bad destination.
    IBuffer* destination = GetIBuffer(Arg_GetRef(args, 3, REFKIND_BUFFER, Buffer_Count(), nullptr, false));
    const int32_t offset = Arg_GetInt32(args, 4);
    const VertexBuffer* vb = VertexBuffer_FromIndex(index);
    if (vb == nullptr) {
        Runtime_ReportError("buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index");
        return;
    }
    if (vb->frozen) {
        Runtime_ReportError("buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer.");
        return;
    }
    if (vb->vertexCount <= 0) {
        Runtime_ReportError("buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer.");
        return;
    }
    if (count <= 0) {
        Runtime_ReportError("buffer_copy_from_vertex_buffer: Specified number of verts invalid.");
        return;
    }
    if (start < 0 || start >= vb->vertexCount) {
        Runtime_ReportError("buffer_copy_from_vertex_buffer: Specified start vertex out of range.");
        return;
    }
    count = std::min(count, vb->vertexCount - start);
    const VertexFormat* f = VcUsableFormat(uint32_t(vb->format));
    if (f == nullptr) {
        Runtime_ReportError("buffer_copy_from_vertex_buffer: vertex format is invalid.");
        return;
    }
    if (destination == nullptr) {
        Runtime_ReportError("buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index");
        return;
    }
    // An oversized range is cut to INT32_MAX here, whereas creating a buffer of that size is
    // refused.
    const int64_t bytes = std::min<int64_t>(int64_t(count) * f->stride, INT32_MAX);
    IBuffer::CopyMemory(destination, vb->storage.data(), VcStoredBytes(vb, f->stride), start * int32_t(f->stride),
                        int32_t(bytes), offset, true, destination->kind == BUFFER_WRAP, false);
}

} // namespace

bool VertexBuffer_FillFromBuffer(VertexBuffer* vb, const IBuffer* buffer, const VertexFormat* f, int32_t offset,
                                 int32_t count)
{
    // Callers may pass a format straight from VertexFormat_Find, so the stride is tested again
    // before the division below.
    if (f->stride == 0) return false;
    int64_t size;
    int64_t vertices;
    if (offset == 0 && count < 0) {
        // The used size is copied whole, even when it ends inside a vertex: 100 bytes at stride 24
        // give a length of 100 and 4 vertices. The copy is also held to the allocated size of the
        // source.
        size = buffer->usedSize;
        vertices = size / f->stride;
        if (!vb->Resize(uint64_t(size))) return false;
        if (size > 0) std::memcpy(vb->storage.data(), buffer->data, size_t(std::min<int64_t>(size, buffer->size)));
    } else {
        if (count < 0) return false;
        size = int64_t(f->stride) * count;
        vertices = count;
        if (!vb->Resize(uint64_t(size))) return false;
        if (size > 0) VcCopyBytes(buffer, offset, vb->storage.data(), size);
    }
    // The format and totals are written only after Resize and the copy have succeeded, so a failed
    // call does not announce vertices that were never stored.
    vb->ResetAround(f->id, uint32_t(f->elementCount));
    vb->length = uint32_t(size);
    vb->vertexCount = int32_t(vertices);
    return true;
}

void VertexCopy_RegisterBuiltins()
{
    // The two update functions register -1 because they take 3 to 5 arguments and check argc
    // themselves.
    Code_Function_Add("vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, 2);
    Code_Function_Add("vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, 4);
    Code_Function_Add("vertex_update_buffer_from_buffer", F_VertexUpdateBufferFromBuffer, -1);
    Code_Function_Add("vertex_update_buffer_from_vertex", F_VertexUpdateBufferFromVertex, -1);
    Code_Function_Add("buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer<false>, 3);
    Code_Function_Add("buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBuffer<true>, 5);
    Code_Function_Add("buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5);
}
