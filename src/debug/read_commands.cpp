/*
 * Answers a debugger's requests to read data structures, buffers and textures, and to overwrite
 * one element of a structure. Each command parses its request and writes its reply in the same
 * pass, and returns false as soon as a field cannot be read, when part of the reply may already be
 * written. The reading commands send the entry count first and answer in request order, with a
 * marker for whatever is missing, so one missing item does not stop the rest. Structures are
 * touched under DsLock, and reading and setting count positions in the same order.
 */
#include "debug/read_commands.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "builtins/ds_grid.h"
#include "builtins/ds_list.h"
#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "builtins/ds_stack_queue.h"
#include "core/array.h"
#include "core/ibuffer.h"
#include "core/object.h"
#include "debug/debug_session.h"
#include "core/value.h"
#include "debug/debug_wire.h"
#include "files/buffer_table.h"
#include "gfx/readback.h"
#include "gfx/surface.h"
#include "gfx/surface_table.h"
#include "gfx/texture.h"
#include "gfx/texture_page.h"

namespace {

// Sent where a size or a grid's column count would stand, so a reader must test for it before
// using the figure.
constexpr uint32_t kNotThere = 0xFFFFFFFFu;
constexpr int32_t kListMax = 50;   // entries of one answer
constexpr int64_t kGridWhole = 400; // cells of a grid sent whole
// Also the unit of a request's block number: block 2 starts at byte 2048.
constexpr int64_t kBufferBlock = 1024;

// The debugger's type numbers: 0 list, 1 map, 2 stack, 3 queue, 4 priority, 5 grid.
int32_t KindOf(uint32_t type)
{
    static constexpr int32_t kKinds[6] = {DS_KIND_LIST, DS_KIND_MAP, DS_KIND_STACK, DS_KIND_QUEUE, DS_KIND_PRIORITY,
                                          DS_KIND_GRID};
    return type < 6 ? kKinds[type] : -1;
}

// The live structure at an index of a kind's table, or null.
void* Structure(uint32_t type, uint32_t index)
{
    const int32_t kind = KindOf(type);
    DSSlotTable* table = kind > 0 ? DS_Table(kind) : nullptr;
    // A null slot is passed on as null, so it is answered just like an index past the end.
    if (!table || index >= static_cast<uint32_t>(table->length)) return nullptr;
    return table->slots[index];
}

// How many entries follow: the whole structure when it is small and no start
// was asked for, else at most 50 from start (negative: start lies beyond).
int64_t EntryCount(int64_t size, int32_t& start)
{
    // start is changed for the caller, which then indexes from 0. A structure of 50 entries goes
    // whole; one of 51 gives a count of 0 beside its real size.
    if (start < 0) {
        start = 0;
        return size <= kListMax ? size : 0;
    }
    const int64_t left = size - start;
    // Of 120 entries, start 100 gives 20 and start 60 gives 50. Start 130 gives -10: the callers'
    // loops do not run, and the count goes out as 0xFFFFFFF6.
    return left < kListMax + 1 ? left : kListMax;
}

// items points at the entry sent as number 0 and step is the direction in memory. items may be
// null when size is 0, since no entry is read then.
void WriteList(const RValue* items, int32_t size, int32_t start, int32_t step, DebugReply& out)
{
    const int64_t count = EntryCount(size, start);
    out.U32(static_cast<uint32_t>(size));
    out.U32(static_cast<uint32_t>(count));
    for (int64_t i = 0; i < count; ++i) Debug_WriteValue(out, items[(start + i) * step]);
}

void WriteContents(uint32_t type, void* s, int32_t start, DebugReply& out)
{
    switch (type) {
    case 0: {
        const auto* list = static_cast<CDS_List*>(s);
        WriteList(list->GetItem(0), list->Size(), start, 1, out);
        break;
    }
    case 1: {
        const auto* map = static_cast<CDS_Map*>(s);
        const int64_t count = EntryCount(map->Size(), start);
        out.U32(static_cast<uint32_t>(map->Size()));
        out.U32(static_cast<uint32_t>(count));
        int64_t at = 0;
        // Positions exist only as the order of this walk, which visits the whole map even when few
        // entries are wanted.
        map->ForEach([&](const DSMapNode* n) {
            if (at >= start && at < start + count) {
                Debug_WriteValue(out, n->key);
                Debug_WriteValue(out, n->value);
            }
            ++at;
        });
        break;
    }
    case 2: {
        // From the top of the stack down.
        const auto* stack = static_cast<CDS_Stack*>(s);
        const int32_t size = stack->Size();
        // With 5 entries items points at index 4, so start 1 reads index 3, the second from the
        // top.
        WriteList(size ? stack->Items() + size - 1 : nullptr, size, start, -1, out);
        break;
    }
    case 3: {
        const auto* queue = static_cast<CDS_Queue*>(s);
        // The queue's entry 0 is at its head index, not at the beginning of its storage.
        WriteList(queue->Items() + queue->HeadIndex(), queue->Size(), start, 1, out);
        break;
    }
    case 4: {
        const auto* pq = static_cast<CDS_Priority*>(s);
        const int64_t count = EntryCount(pq->Size(), start);
        out.U32(static_cast<uint32_t>(pq->Size()));
        out.U32(static_cast<uint32_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            Debug_WriteValue(out, pq->Values()[start + i]);
            const RValue& p = pq->Priorities()[start + i];
            // Any kind of number (a bool, an int32 or int64 too) by its value.
            const uint32_t k = RValue_Kind(&p);
            const bool number = k == RV_NUMBER || k == RV_BOOL || k == RV_INT32 || k == RV_INT64;
            // The priority follows its value as a bare double with no kind before it; one that is
            // not a number goes as 0, so every pair keeps the same shape.
            out.F64(number ? RValue_AsReal(&p) : 0.0);
        }
        break;
    }
    // Only type 5 gets here, as Structure gives null for unknown types. start names a column, not
    // an entry.
    default: {
        const auto* grid = static_cast<CDS_Grid*>(s);
        const int32_t w = grid->Width(), h = grid->Height();
        out.U32(static_cast<uint32_t>(w));
        out.U32(static_cast<uint32_t>(h));
        if (start >= w) {
            out.U32(kNotThere); // a column beyond the grid
            break;
        }
        // A 20 by 20 grid (400 cells) is sent whole, while 21 by 20 sends its size and 0 columns.
        // The product is taken in 64 bits so that large sides cannot overflow it.
        const int32_t columns = start >= 0 ? 1 : (int64_t(w) * h <= kGridWhole ? w : 0);
        out.U32(static_cast<uint32_t>(columns));
        const int32_t first = start < 0 ? 0 : start;
        for (int32_t x = first; x < first + columns; ++x)
            for (int32_t y = 0; y < h; ++y) Debug_WriteValue(out, *grid->Cell(x, y));
        break;
    }
    }
}

// The cell a set-element request names, or null.
RValue* ElementOf(uint32_t type, void* s, uint32_t position, uint32_t row)
{
    const auto pos = static_cast<int64_t>(position);
    switch (type) {
    // A position too large for int32 is passed as -1; the range check is left to GetItem.
    case 0: return static_cast<CDS_List*>(s)->GetItem(position > 0x7FFFFFFF ? -1 : static_cast<int32_t>(position));
    case 1: {
        RValue* found = nullptr;
        int64_t at = 0;
        static_cast<CDS_Map*>(s)->ForEach([&](DSMapNode* n) {
            // Counts nodes as WriteContents does, so a position from a reply finds the same entry
            // while the map is unchanged. Only the value can be set, not the key.
            if (at++ == pos) found = &n->value;
        });
        return found;
    }
    case 2: {
        auto* stack = static_cast<CDS_Stack*>(s);
        // Position 0 is the top, as in the reply: with 5 entries it is index 4.
        return pos < stack->Size() ? const_cast<RValue*>(stack->Items()) + (stack->Size() - 1 - pos) : nullptr;
    }
    case 3: {
        auto* queue = static_cast<CDS_Queue*>(s);
        return pos < queue->Size() ? const_cast<RValue*>(queue->Items()) + queue->HeadIndex() + pos : nullptr;
    }
    case 4: {
        auto* pq = static_cast<CDS_Priority*>(s);
        // Only the value is replaced; the entry keeps its priority.
        return pos < pq->Size() ? const_cast<RValue*>(pq->Values()) + pos : nullptr;
    }
    default: {
        auto* grid = static_cast<CDS_Grid*>(s);
        if (pos >= grid->Width() || static_cast<int64_t>(row) >= grid->Height()) return nullptr;
        return grid->Cell(static_cast<int32_t>(position), static_cast<int32_t>(row));
    }
    }
}

} // namespace

void Debug_WriteValue(DebugReply& out, const RValue& v, DebugHandles* handles)
{
    // The kind tells the reader how many bytes follow; a kind without a case below sends nothing
    // more, so both ends must agree on these widths.
    out.U32(v.kind);
    switch (RValue_Kind(&v)) {
    case RV_NUMBER:
    case RV_BOOL: out.F64(v.val); break;
    case RV_STRING: out.String(v.str ? v.str->m_text : nullptr); break;
    case RV_INT64:
    case RV_REF: out.U64(static_cast<uint64_t>(v.v64)); break;
    // An array is identified by its owner object's handle, and goes as 0 when it has no owner or
    // the caller gave no handles.
    case RV_ARRAY: out.U64(handles && v.arr && v.arr->owner ? handles->ForObject(v.arr->owner) : 0); break;
    // Pointers are places in the process: never sent.
    case RV_PTR: out.U64(0); break;
    case RV_OBJECT:
        out.U64(handles && v.obj ? handles->ForObject(v.obj) : 0);
        out.S32(v.obj ? v.obj->OBJECT_KIND : 0);
        break;
    case RV_INT32: out.S32(v.v32); break;
    default: break;
    }
}

bool Debug_ReadDataStructures(DebugReader& r, DebugReply& out)
{
    uint32_t n = 0;
    // Each entry is three four-byte fields: type, index and start.
    if (!r.Count(n, 12)) return false;
    out.U32(n);
    // Held for the whole loop, so no pointer from Structure is used outside the lock.
    DsLock lock;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t type = 0, index = 0;
        int32_t start = 0;
        if (!r.U32(type) || !r.U32(index) || !r.S32(start)) return false;
        out.U32(type);
        out.U32(index);
        // The echo shows a negative start as 0, but WriteContents gets the raw one, because the
        // sign is what asks for the whole structure.
        out.U32(static_cast<uint32_t>(std::max(start, 0)));
        void* s = Structure(type, index);
        if (!s) out.U32(kNotThere);
        else WriteContents(type, s, start, out);
    }
    return true;
}

bool Debug_ReadBuffers(DebugReader& r, DebugReply& out)
{
    uint32_t n = 0;
    if (!r.Count(n, 8)) return false;
    out.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        int32_t index = 0;
        uint32_t block = 0;
        if (!r.S32(index) || !r.U32(block)) return false;
        out.U32(static_cast<uint32_t>(index));
        const IBuffer* b = GetIBuffer(index);
        if (!b || b->size < 0 || (b->size > 0 && !b->data)) {
            out.U32(kNotThere);
            continue;
        }
        // An empty buffer answers its figures with no bytes.
        const int64_t size = b->size;
        int64_t start = static_cast<int64_t>(block) * kBufferBlock;
        // A block past the end gives the last one: for 2500 bytes start becomes 2048 and length
        // 452. With size 0 the division truncates to 0, so start and length are both 0.
        if (start >= size) start = ((size - 1) / kBufferBlock) * kBufferBlock;
        const int64_t length = std::min(size - start, kBufferBlock);
        out.U32(static_cast<uint32_t>(size));
        out.U32(static_cast<uint32_t>(b->kind));
        out.U32(static_cast<uint32_t>(b->alignment));
        out.U32(static_cast<uint32_t>(b->position));
        out.U32(static_cast<uint32_t>(start));
        out.U32(static_cast<uint32_t>(length));
        if (length > 0) out.Put(b->data + start, static_cast<size_t>(length));
    }
    return true;
}

bool Debug_SetElement(DebugReader& r, DebugReply& out)
{
    uint32_t type = 0, index = 0, position = 0, row = 0, kind = 0;
    if (!r.U32(type) || !r.U32(index) || !r.U32(position) || !r.U32(row) || !r.U32(kind)) return false;
    RValue value;
    value.flags = 0;
    // Kind 1 is followed by text; any other kind is read as a double.
    if (kind == 1) {
        std::string_view text;
        if (!r.String(text)) return false;
        // The view need not end in a zero byte, hence the copy; the text stops at the first zero
        // byte inside it.
        RValue_InitString(&value, std::string(text).c_str());
    } else {
        double d = 0;
        if (!r.F64(d)) return false;
        RValue_InitReal(&value, d);
    }
    bool set = false;
    {
        DsLock lock;
        void* s = Structure(type, index);
        if (RValue* cell = s ? ElementOf(type, s, position, row) : nullptr) {
            // The old content must be released before the copy overwrites the cell, or its
            // reference would be lost.
            RValue_FreeIfRef(cell);
            DS_CopyIn(cell, &value);
            set = true;
        }
    }
    // Runs whether or not a cell was found, so a string made for a missing cell is released too.
    RValue_FreeIfRef(&value);
    // A missing structure or cell is answered with 0; false is kept for a malformed request.
    out.U32(set ? 1 : 0);
    return true;
}

namespace {

// The RGBA texture an entry of command 18 names: a surface's (kind 0) or a
// texture id's, loaded (not a lent fallback); null otherwise.
GRTexture* TextureFor(uint32_t id, uint32_t kind, int32_t& textureId, int32_t& surfaceId)
{
    textureId = static_cast<int32_t>(id);
    surfaceId = -1;
    if (kind == 0) {
        const SurfaceRecord* surface = SurfaceTable_Find(static_cast<int32_t>(id));
        if (!surface) return nullptr;
        surfaceId = textureId;
        textureId = surface->colourTexture;
    }
    const TexturePage* page = Texture_GetEntry(textureId);
    // The caller counts four bytes a pixel, so other texture formats must be turned away here.
    if (!page || page->borrowed || !page->texture || page->texture->kind != kSurfaceRGBA8) return nullptr;
    return page->texture;
}

} // namespace

bool Debug_ReadTextures(DebugReader& r, DebugReply& out)
{
    uint32_t n = 0;
    if (!r.Count(n, 8)) return false;
    out.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t id = 0, kind = 0;
        if (!r.U32(id) || !r.U32(kind)) return false;
        int32_t textureId = -1, surfaceId = -1;
        GRTexture* texture = TextureFor(id, kind, textureId, surfaceId);
        const uint64_t bytes = texture ? uint64_t(uint32_t(texture->width)) * uint32_t(texture->height) * 4 : 0;
        // Pixels that could not fit the reply are not read back at all.
        std::vector<uint8_t> pixels;
        // The 20 bytes are the five fields sent before the pixels. The min keeps the unsigned
        // subtraction from wrapping once the reply has passed its cap.
        if (bytes > 0 && bytes + 20 <= out.Cap() - std::min(out.Cap(), out.Size()))
            pixels = Texture_ReadbackRect(texture, 0, 0, texture->width, texture->height);
        // Also catches a readback of the wrong length. The -1 stands in place of the texture id
        // and is the entry's whole answer.
        if (pixels.empty() || pixels.size() != bytes) {
            out.S32(-1);
            continue;
        }
        out.S32(textureId);
        out.S32(surfaceId);
        out.U32(static_cast<uint32_t>(texture->width));
        out.U32(static_cast<uint32_t>(texture->height));
        out.U32(static_cast<uint32_t>(bytes));
        out.Put(pixels.data(), pixels.size());
    }
    return true;
}
