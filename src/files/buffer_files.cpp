/*
 * Moves bytes between buffers and the world outside: files, Base64 text and digests. Saves and the
 * encoder take their range from IBuffer::UsedRange, the digests walk theirs with
 * IBuffer::ForEachPiece, and incoming data goes through IBuffer::CopyMemory. A file load first
 * reads the wanted part into a temporary block, so a failed read leaves the buffer as it was.
 */
#include "files/buffer_files.h"

#include <algorithm>
#include <cstring>

#include "builtins/base64.h"
#include "builtins/hash.h"
#include "builtins/sandbox.h"
#include "core/ibuffer.h"
#include "core/memory.h"
#include "core/value.h"
#include "platform/input_file.h"

namespace
{

// The reflected CRC-32 register, continued over pieces (same table as CalcCRC32).
uint32_t BfCrcStep(uint32_t crc, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // The mask 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch. Nothing is inverted here, which lets the next
        // piece carry on from the returned register.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

} // namespace

bool BufferFile_Save(IBuffer* buffer, const char* name, int32_t offset, int32_t size)
{
    int32_t from = 0, n = 0;
    // A range without used bytes still writes the file, with no content.
    if (!buffer->UsedRange(offset, size, &from, &n)) return LoadSave_WriteToSaveArea(name, "", 0);
    return LoadSave_WriteToSaveArea(name, buffer->data + from, static_cast<size_t>(n));
}

void BufferFile_Place(IBuffer* buffer, const uint8_t* bytes, int32_t fileSize, int32_t sourceOffset,
                      int32_t sourceLength, int32_t destOffset)
{
    if (fileSize <= 0) return;
    // An offset past the end moves back to the last byte: with 10 bytes, offset 12 and length -1,
    // src is 9 and n is cut from 10 to 1.
    int64_t src = sourceOffset < 0 ? 0 : (sourceOffset >= fileSize ? fileSize - 1 : sourceOffset);
    int64_t n = sourceLength < 0 ? fileSize : sourceLength;
    if (n > fileSize - src) n = fileSize - src;
    // A wrap buffer wraps the offset as given; the copy raises a negative one
    // to 0 for the other kinds.
    IBuffer::CopyMemory(buffer, bytes, fileSize, static_cast<int32_t>(src), static_cast<int32_t>(n), destOffset, true,
                        buffer->kind == BUFFER_WRAP, buffer->kind == BUFFER_WRAP);
}

int32_t BufferFile_Load(IBuffer* buffer, const char* name, int32_t sourceOffset, int32_t sourceLength,
                        int32_t destOffset)
{
    if (!name || std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0) return 0;
    char path[kSandboxMaxPath];
    InputFile file;
    if (!LoadSave_MapExisting(path, sizeof path, name) || file.Open(path) != InputFile::kOpen) return 0;
    const uint64_t fileSize = file.Size();
    // An empty file counts as read and leaves the buffer alone. Returning here also keeps the
    // unsigned fileSize - 1 below from wrapping round.
    if (fileSize == 0) return 1;
    // Only the range asked for is read, so a file past a buffer's 32-bit size
    // still gives what a buffer can take; a range longer than any buffer can
    // hold is refused, never cut.
    const uint64_t src = sourceOffset < 0 ? 0 : std::min<uint64_t>(uint64_t(sourceOffset), fileSize - 1);
    const uint64_t n = std::min<uint64_t>(sourceLength < 0 ? fileSize : uint64_t(sourceLength), fileSize - src);
    if (n > static_cast<uint64_t>(kBufferMaxSize) || !MemoryManager::CanProvide(n)) return 0;
    SandboxBlock bytes;
    bytes.Reset(MEM_ALLOC_RAW(n));
    if (!bytes.get() || !file.ReadAt(src, bytes.get(), n)) return 0;
    // The block holds just the wanted part, so it is placed as if it were a whole file; passing
    // sourceOffset again would skip bytes twice.
    BufferFile_Place(buffer, static_cast<const uint8_t*>(bytes.get()), static_cast<int32_t>(n), 0, -1, destOffset);
    return 1;
}

void Buffer_Base64Encode(IBuffer* buffer, RValue* result, int32_t offset, int32_t size)
{
    int32_t from = 0, n = 0;
    if (!buffer->UsedRange(offset, size, &from, &n)) {
        RValue_SetString(result, "");
        return;
    }
    // One more than the encoded length, for the ending zero: 5 bytes encode to 8 characters, so 9
    // are allocated.
    const int64_t len = Base64_EncodedLength(n) + 1;
    auto* text = static_cast<char*>(MEM_ALLOC_RAW(static_cast<uint64_t>(len)));
    if (!text) return;
    Base64_Encode(buffer->data + from, n, text, len);
    RValue_SetString(result, text);
    MEM_FREE(text);
}

bool Buffer_Base64Decode(IBuffer* buffer, const char* text, int32_t offset, int32_t count)
{
    if (!text) return false;
    const int64_t n = Base64_DecodedSize(text);
    // Text that gives nothing, or more than a buffer can hold, is turned away before the buffer is
    // touched.
    if (n <= 0 || n > kBufferMaxSize) return false;
    auto* bytes = static_cast<uint8_t*>(MEM_ALLOC_RAW(static_cast<uint64_t>(n) + 1));
    if (!bytes) return false;
    Base64_Decode(text, n, bytes, false);
    // All n bytes have been decoded by now and count limits only the copy, so true means that the
    // text decoded, not that each byte found room.
    IBuffer::CopyMemory(buffer, bytes, static_cast<int32_t>(n), 0, count, offset, true, buffer->kind == BUFFER_WRAP,
                        false);
    MEM_FREE(bytes);
    return true;
}

void Buffer_MD5(IBuffer* buffer, RValue* result, int32_t offset, int32_t count)
{
    // An empty buffer leaves result unwritten, while the SHA-1 and CRC-32 functions below set it
    // even then.
    if (buffer->size <= 0) return;
    MD5Context ctx;
    MD5_Init(ctx);
    buffer->ForEachPiece(offset, count,
                         [](void* user, const uint8_t* p, size_t n) { MD5_Update(*static_cast<MD5Context*>(user), p, n); },
                         &ctx);
    MD5_Final(ctx);
    char hex[33];
    MD5_Hex(ctx, hex);
    RValue_SetString(result, hex);
}

void Buffer_SHA1(IBuffer* buffer, RValue* result, int32_t offset, int32_t count)
{
    SHA1Context ctx;
    SHA1_Reset(ctx);
    buffer->ForEachPiece(offset, count,
                         [](void* user, const uint8_t* p, size_t n) {
                             if (n) SHA1_Input(*static_cast<SHA1Context*>(user), p, n);
                         },
                         &ctx);
    // Starts as an empty string, which is what the script gets if SHA1_Result fails. The 41
    // characters are 40 hex digits and the ending zero.
    char hex[41] = "";
    if (SHA1_Result(ctx)) SHA1_Hex(ctx, hex);
    RValue_SetString(result, hex);
}

void Buffer_CRC32(IBuffer* buffer, RValue* result, int32_t offset, int32_t count)
{
    // Starts from all ones, and the register is returned without the usual final inversion: the
    // text 123456789 gives 0x340BC6D9, the complement of the common CRC-32 value 0xCBF43926.
    uint32_t crc = 0xFFFFFFFFu;
    buffer->ForEachPiece(offset, count,
                         [](void* user, const uint8_t* p, size_t n) {
                             auto* c = static_cast<uint32_t*>(user);
                             *c = BfCrcStep(*c, p, n);
                         },
                         &crc);
    RValue_FreeIfRef(result);
    RValue_InitReal(result, crc);
}
