// What buffers do with files and texts: whole-file saves and loads through the
// save area, Base64, and the MD5, SHA-1 and CRC-32 digests of a range.
#pragma once

#include <cstdint>

class IBuffer;
struct RValue;

// Writes the used bytes of the range as a whole file in the save area
// (atomically); true when written.
bool BufferFile_Save(IBuffer* buffer, const char* name, int32_t offset, int32_t size);
// Reads the file (save area first, then the game folder) into the buffer at
// destOffset: 1 when the file was read (even when nothing fitted), else 0.
int32_t BufferFile_Load(IBuffer* buffer, const char* name, int32_t sourceOffset, int32_t sourceLength,
                        int32_t destOffset);
// Places bytes into the buffer as a file load does (offsets clamped, a grow
// buffer grows, a wrap buffer wraps).
void BufferFile_Place(IBuffer* buffer, const uint8_t* bytes, int32_t fileSize, int32_t sourceOffset,
                      int32_t sourceLength, int32_t destOffset);

// Base64 of the used range into result (a string).
void Buffer_Base64Encode(IBuffer* buffer, RValue* result, int32_t offset, int32_t size);
// Decodes text into the buffer at offset (count bytes, -1 all); false when
// nothing was decoded.
bool Buffer_Base64Decode(IBuffer* buffer, const char* text, int32_t offset, int32_t count);

// Digests over the buffer's whole size (a wrap buffer goes round).
void Buffer_MD5(IBuffer* buffer, RValue* result, int32_t offset, int32_t count);
void Buffer_SHA1(IBuffer* buffer, RValue* result, int32_t offset, int32_t count);
void Buffer_CRC32(IBuffer* buffer, RValue* result, int32_t offset, int32_t count);
