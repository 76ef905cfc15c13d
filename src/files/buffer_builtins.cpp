/*
 * Turns script calls on buffers into work on IBuffer objects. The builtins read their arguments
 * through an ArgPad, typically find the buffer with BbArg or BbQuiet, and pass the job to IBuffer,
 * to the file and digest functions or to the buffer table. Where a fallback result is stored, it
 * goes in before the arguments are checked, so an early return leaves it in place. New buffers
 * reach the script as references to a table slot. Buffer_RegisterBuiltins ties each function to
 * its script name.
 */
#include "files/buffer_builtins.h"

#include <cstring>

#include "builtins/argpad.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/ibuffer.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/value.h"
#include "files/buffer_async.h"
#include "files/buffer_files.h"
#include "files/buffer_table.h"
#include "platform/console.h"

namespace
{

// The buffer an argument names: an index outside the table raises the
// reference reader's error, an empty slot the builtin's own message.
IBuffer* BbArg(const RValue* args, int i, const char* emptyMessage = "Illegal Buffer Index %d",
               int32_t* indexOut = nullptr)
{
    // Buffer_Count() is the capacity of the table, not the number of live buffers, so a freed
    // index below it passes the range check and is caught by the null test below.
    const int32_t index = Arg_GetRef(args, i, REFKIND_BUFFER, Buffer_Count(), nullptr, false);
    if (indexOut) *indexOut = index;
    IBuffer* b = GetIBuffer(index);
    // A message without %d is fine too, the extra index is then ignored. Callers can still get
    // null back after the report and have to test for it.
    if (!b) Runtime_ReportError(emptyMessage, index);
    return b;
}

// The buffer of a quiet argument (exists, get_type and friends): null, never an error.
IBuffer* BbQuiet(const RValue* arg)
{
    // Arg_GetRefIndex at the end sees only the kinds listed here, less strings and references of
    // another kind, which are settled before it. Anything else names no buffer.
    switch (RValue_Kind(arg)) {
    case RV_NUMBER:
    case RV_STRING:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
    case RV_REF:
        break;
    default:
        return nullptr;
    }
    if (RValue_Kind(arg) == RV_REF && RValue_RefTag(arg) != REFKIND_BUFFER) return nullptr;
    if (RValue_Kind(arg) == RV_STRING) {
        bool error = false;
        // Text is parsed as a number and loses its fraction, so "3.7" looks up slot 3, while text
        // that does not parse names no buffer.
        const double d = String_ToReal(RValue_GetText(arg), false, &error);
        if (error) return nullptr;
        return GetIBuffer(static_cast<int32_t>(d));
    }
    return GetIBuffer(Arg_GetRefIndex(arg, 0, REFKIND_BUFFER, true));
}

// Hands the buffer over to the table. Buffer_Adopt deletes it when no slot can be had, so callers
// must not touch b afterwards; result then keeps the -1 they stored before the call.
void BbSetNewBuffer(RValue& result, IBuffer* b)
{
    const int32_t slot = Buffer_Adopt(b);
    if (slot >= 0) Buffer_MakeRef(&result, slot);
}

// The result starts as -1 and becomes a reference only at the end, so a refused size, alignment or
// kind leaves -1. The kind is not checked here: CreateBuffer reports an unknown one and returns a
// negative slot.
void F_Create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    RValue_AssignReal(&result, -1);
    const int32_t size = Arg_GetInt32(a.get(), 0);
    const int32_t kind = Arg_GetInt32(a.get(), 1);
    const int32_t alignment = Arg_GetInt32(a.get(), 2);
    if (size < 0) {
        Runtime_ReportError("buffer_create: Illegal size %d", size);
        return;
    }
    // The bound of 1024 is the same figure that is added to the size in the memory test below.
    // That sum is made in 64 bits, so a size near the 32-bit limit cannot overflow it.
    if (alignment < 1 || alignment > 1024) {
        Runtime_ReportError("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    // A size that cannot be had is refused here, before anything is built.
    if (size > kBufferMaxSize || !MemoryManager::CanProvide(static_cast<uint64_t>(size) + 1024)) {
        Runtime_ReportError("buffer_create: cannot allocate %d bytes", size);
        return;
    }
    const int32_t slot = CreateBuffer(size, kind, alignment);
    if (slot >= 0) Buffer_MakeRef(&result, slot);
}

// An empty slot inside the table passes quietly, because Buffer_Delete treats it as already done.
// A buffer that still has users is reported there and stays alive.
void F_Delete(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t index = Arg_GetRef(a.get(), 0, REFKIND_BUFFER, Buffer_Count(), nullptr, false);
    Buffer_Delete(index);
}

// An argument of the wrong kind, an empty slot and a reference to something else all give false
// without an error, so a script can probe a value it is unsure of.
void F_Exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignBool(&result, BbQuiet(a.get()) != nullptr);
}

// The field is a template argument, so one body serves each int32_t member registered with it. A
// missing buffer gives -1 and no error, unlike F_Field.
template <int32_t IBuffer::*Field>
void F_QuietField(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignReal(&result, -1);
    if (IBuffer* b = BbQuiet(a.get())) RValue_AssignReal(&result, b->*Field);
}

// Same shape as F_QuietField, but the lookup goes through BbArg, so a bad index is reported; -1
// remains if execution goes on after the report.
template <int32_t IBuffer::*Field>
void F_Field(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignReal(&result, -1);
    if (IBuffer* b = BbArg(a.get(), 0)) RValue_AssignReal(&result, b->*Field);
}

void F_Resize(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    IBuffer* b = BbArg(a.get(), 0);
    const double size = Arg_GetReal(a.get(), 1);
    // Written as !(size >= 0) so that NaN, for which the comparison is false, is refused as well.
    // The range is tested while the size is still a double, since converting an out-of-range
    // double to int32_t is undefined.
    if (!(size >= 0) || size > static_cast<double>(kBufferMaxSize)) {
        Runtime_ReportError("buffer_resize: Illegal size %.0f", size);
        return;
    }
    if (b && b->Resize(static_cast<int32_t>(size)) < 0) Runtime_ReportError("buffer_resize: cannot resize to %.0f", size);
}

void F_SetUsedSize(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    IBuffer* b = BbArg(a.get(), 0);
    const int32_t size = Arg_GetInt32(a.get(), 1);
    if (size < 0) {
        Runtime_ReportError("Illegal size passed to buffer_set_used_size %d", size);
        return;
    }
    if (!b) return;
    // A smaller request does not lower the used size, and a larger one stops at the buffer's size.
    // With size 100 and 40 bytes used, a request of 60 gives 60, 10 leaves 40 and 500 gives 100.
    const int32_t raised = size > b->usedSize ? size : b->usedSize;
    b->usedSize = raised < b->size ? raised : b->size;
}

void F_GetAddress(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (IBuffer* b = BbArg(a.get(), 0)) {
        // RValue_InitPtr writes over the value, so a reference held in result is let go first. The
        // pointer is the buffer's own storage and must not be used after the buffer is deleted.
        RValue_FreeIfRef(&result);
        RValue_InitPtr(&result, b->data);
    }
}

void F_Sizeof(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignReal(&result, BufferDataType_Size(Arg_GetInt32(a.get(), 0)));
}

void F_Write(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    RValue_AssignReal(&result, -1);
    IBuffer* b = BbArg(a.get(), 0);
    const int32_t type = Arg_GetInt32(a.get(), 1);
    // An undefined value is refused before anything is written, and result keeps -1. Values of
    // other kinds are left for IBuffer::Write to judge.
    if (RValue_Kind(a.get() + 2) == RV_UNDEFINED) {
        Runtime_ReportError("%s: argument 3 incorrect type (%s) expecting a Number (VVGR)", "buffer_write", "undefined");
        return;
    }
    if (b) RValue_AssignReal(&result, b->Write(type, a.get() + 2));
}

void F_Read(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    RValue_AssignReal(&result, 0);
    IBuffer* b = BbArg(a.get(), 0);
    const int32_t type = Arg_GetInt32(a.get(), 1);
    if (!b) return;
    // A failed Read can leave the code -3 in result as a number, which is replaced by 0 and
    // reported. The status test is needed too: a stored value of -3 that was read correctly comes
    // with BUFFER_OK and must reach the script unchanged.
    if (b->Read(type, &result) != BUFFER_OK && RValue_Kind(&result) == RV_NUMBER && result.val == -3) {
        RValue_AssignReal(&result, 0);
        Runtime_ReportError("Attempting to read from outside the buffer, returning 0");
    }
}

void F_Peek(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    // Undefined is what the script sees when there is no buffer, where buffer_read falls back to
    // 0.
    RValue_SetUndefined(&result);
    IBuffer* b = BbArg(a.get(), 0);
    const int32_t offset = Arg_GetInt32(a.get(), 1);
    const int32_t type = Arg_GetInt32(a.get(), 2);
    if (b) b->Peek(offset, type, &result);
}

void F_Poke(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    IBuffer* b = BbArg(a.get(), 0);
    const int32_t offset = Arg_GetInt32(a.get(), 1);
    const int32_t type = Arg_GetInt32(a.get(), 2);
    // The value goes on as a raw RValue, because how it is converted depends on the type given.
    if (b) b->Poke(offset, type, a.get() + 3);
}

void F_Seek(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    RValue_AssignReal(&result, -1);
    IBuffer* b = BbArg(a.get(), 0);
    const int32_t base = Arg_GetInt32(a.get(), 1);
    const int32_t offset = Arg_GetInt32(a.get(), 2);
    if (b) RValue_AssignReal(&result, b->Seek(base, offset));
}

void F_Fill(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<5> a(argc, args);
    IBuffer* b = BbArg(a.get(), 0);
    const int32_t offset = Arg_GetInt32(a.get(), 1);
    const int32_t type = Arg_GetInt32(a.get(), 2);
    const int32_t size = Arg_GetInt32(a.get(), 4);
    // Scripts pass offset, type, value, size, while IBuffer::Fill takes the size before the type,
    // so the arguments change places here.
    if (b) b->Fill(offset, size, type, a.get() + 3, -1, true);
}

void F_Copy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<5> a(argc, args);
    RValue_AssignReal(&result, 0);
    // A report ends the builtin, also when errors are suppressed.
    IBuffer* src = BbArg(a.get(), 0, "Illegal Source Buffer Index %d");
    if (!src) return;
    const int32_t srcOffset = Arg_GetInt32(a.get(), 1);
    const int32_t size = Arg_GetInt32(a.get(), 2);
    // Looked up only after the source has passed, so a call with two bad indices reports the
    // source alone.
    IBuffer* dst = BbArg(a.get(), 3, "Illegal Destination Buffer Index %d");
    if (!dst) return;
    const int32_t dstOffset = Arg_GetInt32(a.get(), 4);
    if (src == dst) {
        Runtime_ReportError("Source and Destination buffers can't be the same");
        return;
    }
    src->CopyTo(srcOffset, size, dst, dstOffset);
}


// Copies count elements of size bytes: element e is read at srcOffset + e * srcStride and written
// at dstOffset + e * dstStride. With size 4, srcStride 12 and dstStride 4, the elements at source
// bytes 0, 12 and 24 land packed at 0, 4 and 8. Strides may be zero or negative. The arguments are
// widened to 64 bits, so the product of two 32-bit values cannot overflow.
void F_CopyStride(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<8> a(argc, args);
    RValue_AssignReal(&result, 0);
    const int32_t srcIndex = Arg_GetInt32(a.get(), 0);
    IBuffer* src = GetIBuffer(srcIndex);
    if (!src) {
        Runtime_ReportError("Illegal Source Buffer Index %d", srcIndex);
        return;
    }
    int64_t srcOffset = Arg_GetInt32(a.get(), 1);
    const int64_t size = Arg_GetInt32(a.get(), 2);
    const int64_t srcStride = Arg_GetInt32(a.get(), 3);
    const int64_t count = Arg_GetInt32(a.get(), 4);
    if (size < 0) {
        Runtime_ReportError("Size cannot be a negative number");
        return;
    }
    if (count < 0) {
        Runtime_ReportError("Count cannot be a negative number");
        return;
    }
    const int32_t dstIndex = Arg_GetInt32(a.get(), 5);
    IBuffer* dst = GetIBuffer(dstIndex);
    if (!dst) {
        Runtime_ReportError("Illegal Destination Buffer Index %d", dstIndex);
        return;
    }
    int64_t dstOffset = Arg_GetInt32(a.get(), 6);
    const int64_t dstStride = Arg_GetInt32(a.get(), 7);
    if (src == dst) {
        Runtime_ReportError("Source and Destination buffers can't be the same");
        return;
    }
    // Returns before the growth step, so an empty copy does not enlarge the destination. From here
    // on count - 1 is at least 0.
    if (size == 0 || count == 0) return;
    // Negative offsets count from the end; a buffer of size 0 has no end to count from.
    if (srcOffset < 0) {
        if (src->size <= 0) return;
        // In a source of 16 bytes an offset of -4 becomes 12, and so does -20, since whole turns
        // drop out.
        srcOffset = Maths_Wrap<int64_t>(srcOffset, src->size);
    }
    if (dstOffset < 0) {
        if (dst->size <= 0) return;
        dstOffset = Maths_Wrap<int64_t>(dstOffset, dst->size);
    }
    if (dst->kind == BUFFER_GROW) {
        const int64_t last = dstOffset + (count - 1) * dstStride;
        // The furthest write belongs to the last element when the stride is positive and to the
        // first when it is negative, hence the larger of the two. Offset 0, count 3, stride 8 and
        // size 4 give last = 16 and need = 20.
        const int64_t need = (last > dstOffset ? last : dstOffset) + size;
        // A growth that is refused (past the size limit, or memory the system
        // cannot give) leaves the copy to the room there is.
        if (need > dst->size && need <= kBufferMaxSize) dst->Resize(static_cast<int32_t>(need));
    }
    for (int64_t e = 0; e < count; ++e) {
        for (int64_t k = 0; k < size; ++k) {
            int64_t s = srcOffset + e * srcStride + k;
            int64_t d = dstOffset + e * dstStride + k;
            // Positions are checked byte by byte, so an element can run over the end of a wrap
            // buffer and continue at its start. In the other kinds the first byte out of range
            // ends the whole copy, and what was written before it stays.
            if (s < 0 || s >= src->size) {
                if (src->kind != BUFFER_WRAP || src->size <= 0) return;
                s = Maths_Wrap<int64_t>(s, src->size);
            }
            if (d < 0 || d >= dst->size) {
                if (dst->kind != BUFFER_WRAP || dst->size <= 0) return;
                d = Maths_Wrap<int64_t>(d, dst->size);
            }
            dst->data[d] = src->data[s];
            // Follows the highest byte written, plus one, so a negative stride or a wrap to the
            // start does not shrink the used size.
            if (dst->usedSize < d + 1) dst->usedSize = static_cast<int32_t>(d + 1);
        }
    }
}

void F_Save(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    RValue_AssignReal(&result, 0);
    IBuffer* b = BbArg(a.get(), 0);
    const char* name = Arg_GetString(a.get(), 1);
    // The script result stays 0; compiled code that must know asks the outcome.
    if (!b || !BufferFile_Save(b, name, 0, -1)) Builtin_ReportFailure();
}

void F_SaveExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    IBuffer* b = BbArg(a.get(), 0);
    const char* name = Arg_GetString(a.get(), 1);
    const int32_t offset = Arg_GetInt32(a.get(), 2);
    const int32_t size = Arg_GetInt32(a.get(), 3);
    // The outcome is dropped here; unlike F_Save, a failed write is not passed to
    // Builtin_ReportFailure.
    if (b) BufferFile_Save(b, name, offset, size);
}

void F_Load(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignReal(&result, -1);
    const char* name = Arg_GetString(a.get(), 0);
    auto* b = new IBuffer();
    // The buffer is in no table slot yet, so a failed load can simply delete it; the script gets
    // -1 and the console a line, but no error is raised. An empty file counts as loaded and still
    // yields a buffer.
    if (!BufferFile_Load(b, name, 0, -1, 0)) {
        delete b;
        g_DebugConsole.Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name);
        return;
    }
    BbSetNewBuffer(result, b);
}

void F_LoadExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    IBuffer* b = BbArg(a.get(), 0);
    const char* name = Arg_GetString(a.get(), 1);
    const int32_t offset = Arg_GetInt32(a.get(), 2);
    // The script's offset is a place in the buffer, not in the file, which is read from its start
    // to its end.
    if (b) BufferFile_Load(b, name, 0, -1, offset);
}

void F_LoadPartial(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<5> a(argc, args);
    IBuffer* b = BbArg(a.get(), 0);
    const char* name = Arg_GetString(a.get(), 1);
    const int32_t srcOffset = Arg_GetInt32(a.get(), 2);
    const int32_t srcLength = Arg_GetInt32(a.get(), 3);
    const int32_t dstOffset = Arg_GetInt32(a.get(), 4);
    // The source pair picks the part of the file and dstOffset the place in the buffer. A negative
    // length means up to the end of the file.
    if (b) BufferFile_Load(b, name, srcOffset, srcLength, dstOffset);
}

using RangeOp = void (*)(IBuffer*, RValue*, int32_t, int32_t);
// Gives the digests and the Base64 encoder, which share the RangeOp signature, the form of a
// builtin. No fallback is stored in result, so it stays as the caller passed it when there is no
// buffer or when Op writes nothing.
template <RangeOp Op>
void F_Range(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    IBuffer* b = BbArg(a.get(), 0);
    const int32_t offset = Arg_GetInt32(a.get(), 1);
    const int32_t size = Arg_GetInt32(a.get(), 2);
    if (b) Op(b, &result, offset, size);
}

void F_Base64Decode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignReal(&result, -1);
    // The text first: a wrong argument raises before anything is made.
    const char* text = Arg_GetString(a.get(), 0);
    auto* b = new IBuffer();
    if (!Buffer_Base64Decode(b, text, 0, -1)) {
        delete b;
        return;
    }
    BbSetNewBuffer(result, b);
}

void F_Base64DecodeExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    IBuffer* b = BbArg(a.get(), 0);
    const char* text = Arg_GetString(a.get(), 1);
    const int32_t offset = Arg_GetInt32(a.get(), 2);
    // Text that decodes to nothing leaves the buffer as it was; the -1 asks for all decoded bytes.
    if (b) Buffer_Base64Decode(b, text, offset, -1);
}

// The new buffer of buffer_compress and buffer_decompress, made like its source.
void BbFromMemory(RValue& result, IBuffer* src, uint8_t* memory, int32_t length)
{
    // A failed compression or decompression shows as null or as a length of 0. No buffer is made
    // then, and result keeps the -1 of the caller.
    if (!memory || length <= 0) {
        MEM_FREE(memory);
        return;
    }
    const int32_t slot = CreateBufferFromMemory(memory, length, true, src->kind, src->alignment);
    // A fast buffer has storage of its own into which the bytes were copied, so the block is still
    // ours to free. For the other kinds the new buffer owns the block, and freeing it here would
    // leave that buffer with a dangling pointer.
    if (src->kind == BUFFER_FAST) MEM_FREE(memory);
    if (slot >= 0) Buffer_MakeRef(&result, slot);
}

void F_Compress(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    RValue_AssignReal(&result, -1);
    IBuffer* b = BbArg(a.get(), 0, "Error in buffer_compress(): Illegal Buffer Index");
    const int32_t offset = Arg_GetInt32(a.get(), 1);
    const int32_t size = Arg_GetInt32(a.get(), 2);
    if (!b) return;
    // Starts at 0, so an output length that is not set counts as a failure in BbFromMemory.
    int32_t length = 0;
    uint8_t* out = b->Compress(offset, size, &length);
    BbFromMemory(result, b, out, length);
}

void F_Decompress(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignReal(&result, -1);
    IBuffer* b = BbArg(a.get(), 0, "Error in buffer_decompress(): Illegal Buffer Index");
    if (!b) return;
    int32_t length = 0;
    uint8_t* out = b->Decompress(&length);
    BbFromMemory(result, b, out, length);
}

} // namespace

// The number at the end of each entry equals the ArgPad size in its function, so the two have to
// change together. The templates are listed once per field or operation, as F_Field is for the
// size and the position.
void Buffer_RegisterBuiltins()
{
    Code_Function_Add("buffer_create", F_Create, 3);
    Code_Function_Add("buffer_delete", F_Delete, 1);
    Code_Function_Add("buffer_exists", F_Exists, 1);
    Code_Function_Add("buffer_get_type", F_QuietField<&IBuffer::kind>, 1);
    Code_Function_Add("buffer_get_alignment", F_QuietField<&IBuffer::alignment>, 1);
    Code_Function_Add("buffer_get_size", F_Field<&IBuffer::size>, 1);
    Code_Function_Add("buffer_tell", F_Field<&IBuffer::position>, 1);
    Code_Function_Add("buffer_resize", F_Resize, 2);
    Code_Function_Add("buffer_set_used_size", F_SetUsedSize, 2);
    Code_Function_Add("buffer_get_address", F_GetAddress, 1);
    Code_Function_Add("buffer_sizeof", F_Sizeof, 1);
    Code_Function_Add("buffer_write", F_Write, 3);
    Code_Function_Add("buffer_read", F_Read, 2);
    Code_Function_Add("buffer_peek", F_Peek, 3);
    Code_Function_Add("buffer_poke", F_Poke, 4);
    Code_Function_Add("buffer_seek", F_Seek, 3);
    Code_Function_Add("buffer_fill", F_Fill, 5);
    Code_Function_Add("buffer_copy", F_Copy, 5);
    Code_Function_Add("buffer_copy_stride", F_CopyStride, 8);
    Code_Function_Add("buffer_save", F_Save, 2);
    Code_Function_Add("buffer_save_ext", F_SaveExt, 4);
    Code_Function_Add("buffer_load", F_Load, 1);
    Code_Function_Add("buffer_load_ext", F_LoadExt, 3);
    Code_Function_Add("buffer_load_partial", F_LoadPartial, 5);
    BufferAsync_RegisterBuiltins();
    Code_Function_Add("buffer_md5", F_Range<Buffer_MD5>, 3);
    Code_Function_Add("buffer_sha1", F_Range<Buffer_SHA1>, 3);
    Code_Function_Add("buffer_crc32", F_Range<Buffer_CRC32>, 3);
    Code_Function_Add("buffer_base64_encode", F_Range<Buffer_Base64Encode>, 3);
    Code_Function_Add("buffer_base64_decode", F_Base64Decode, 1);
    Code_Function_Add("buffer_base64_decode_ext", F_Base64DecodeExt, 3);
    Code_Function_Add("buffer_compress", F_Compress, 3);
    Code_Function_Add("buffer_decompress", F_Decompress, 1);
}
