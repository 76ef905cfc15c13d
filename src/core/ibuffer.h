// IBuffer: a block of bytes with one read/write position, a kind that decides
// what happens at its end, and an alignment to which typed reads and writes
// round the position (little-endian). The runtime's saved state (instances,
// rooms, game saves), script buffers, buffer-backed files and archives all
// use it; the buffer table and the builtins sit in the file layer above.
//
// Invariants:
// - 0 <= usedSize <= size <= kBufferMaxSize; 0 <= phase < alignment.
// - data is rawStorage rounded up to the alignment (buffers over caller
//   memory: the memory itself). The alignment is a power of two from 1 to 512
//   and never changes.
// - A typed access aligns the position first and keeps it aligned even when
//   it then fails; a failed write or read changes nothing else.
// - Positions and sizes are computed in 64 bits and capped, so no seek,
//   resize or write past the end can overflow; a wrap buffer of size 0 never
//   loops (its typed accesses fail).
// - usedSize only shrinks through Resize to a smaller size.
// - Main thread only (or under the buffer-table lock).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory.h"

struct RValue;

// Buffer kinds.
constexpr int32_t BUFFER_FIXED = 0;
constexpr int32_t BUFFER_GROW = 1;
constexpr int32_t BUFFER_WRAP = 2;
constexpr int32_t BUFFER_FAST = 3;
constexpr int32_t BUFFER_VBUFFER = 4;

// Data types (BufferDataType) of the typed access.
constexpr int32_t DT_U8 = 1;
constexpr int32_t DT_S8 = 2;
constexpr int32_t DT_U16 = 3;
constexpr int32_t DT_S16 = 4;
constexpr int32_t DT_U32 = 5;
constexpr int32_t DT_S32 = 6;
constexpr int32_t DT_F16 = 7;
constexpr int32_t DT_F32 = 8;
constexpr int32_t DT_F64 = 9;
constexpr int32_t DT_BOOL = 10;
constexpr int32_t DT_CSTRING = 11;
constexpr int32_t DT_U64 = 12;
constexpr int32_t DT_CHARS = 13;

// Result codes of the typed operations.
constexpr int32_t BUFFER_OK = 0;
constexpr int32_t BUFFER_ERROR = -1;    // bad type, missing text, or a read that did not fit
constexpr int32_t BUFFER_NO_ROOM = -2;  // a write that does not fit a buffer that cannot grow
constexpr int32_t BUFFER_BAD_TYPE = -4; // a fast buffer given a type other than DT_U8, or a bad block mode

// The largest size a buffer may reach: size + alignment stays a 32-bit size.
constexpr int64_t kBufferMaxSize = INT32_MAX - 512;
// What one decompression may produce at most (also bounded by free memory).
constexpr int64_t kBufferMaxDecompressed = int64_t(1) << 30;

// Bytes of one value of the type: 0 for the texts and unknown types.
int32_t BufferDataType_Size(int32_t type);
// IEEE 754 binary16 of the value (narrowed to single precision first; round to
// nearest, ties away from zero) and back.
uint16_t Half_FromDouble(double d);
float Half_ToFloat(uint16_t h);

class IBuffer
{
  public:
    HV_MEMORY_MANAGED;

    // An empty grow buffer of alignment 1 (loads and decodes fill it).
    IBuffer();
    // size bytes (zero-filled, owned) of the kind; the alignment is the
    // smallest power of two not below (alignmentRequest modulo 512).
    IBuffer(int32_t size, int32_t kind, int32_t alignmentRequest);
    // Over caller memory (no rounding); freed with the buffer when owns.
    IBuffer(void* memory, int32_t size, int32_t kind, int32_t alignmentRequest, bool owns);
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Typed write of value at the aligned position: BUFFER_OK or a failure code.
    int32_t Write(int32_t type, const RValue* value);
    // Typed read at the aligned position into result (old contents released).
    // A read past the end of a buffer that does not wrap gives the number -3.
    int32_t Read(int32_t type, RValue* result);
    // Reads at offset without aligning or moving; result untouched when nothing fits.
    void Peek(int32_t offset, int32_t type, RValue* result);
    // Writes at offset without aligning, growing or moving.
    void Poke(int32_t offset, int32_t type, const RValue* value);
    // base 0 from the start, 1 relative, 2 from the end; answers the new position.
    int32_t Seek(int32_t base, int32_t offset);
    // mode must be 1; grows a grow buffer to max(2 * size, position + length).
    int32_t WriteBlock(int32_t mode, const void* bytes, int32_t length);
    // Raw copies at the position, no alignment; answer the bytes moved.
    int64_t WriteBytes(const void* bytes, int64_t elementSize, int64_t count);
    int64_t ReadBytes(void* out, int64_t elementSize, int64_t count);
    // Type 11 write of text; a null text writes the one-character text "\x04".
    int32_t WriteString(const char* text);
    // A memory-manager copy of a type 11 read (freed with MEM_FREE), or null.
    char* ReadString();
    // Reallocates to newSize bytes (kept bytes copied, the rest zero); answers
    // the used size, or -1 (nothing changed) for a negative or too large size.
    int32_t Resize(int32_t newSize);

    // ---- bulk operations ----
    // Copies count bytes (negative: all) of source into dest at destOffset;
    // answers the offset after the last byte, or -1 when nothing could be copied.
    static int32_t CopyMemory(IBuffer* dest, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                              int32_t count, int32_t destOffset, bool mayGrow, bool destWraps, bool sourceWraps);
    // buffer_copy: size bytes from sourceOffset of this buffer into dest.
    void CopyTo(int32_t sourceOffset, int32_t size, IBuffer* dest, int32_t destOffset);
    // Repeats the encoded value over the range, aligned (elementLength <= 0)
    // or every elementLength bytes.
    void Fill(int32_t offset, int32_t size, int32_t type, const RValue* value, int32_t elementLength,
              bool zeroPadding);
    // The range of used bytes that saves, encodes and compression cover: the
    // offset clamped into them, a negative size meaning all. False when empty.
    bool UsedRange(int32_t offset, int32_t size, int32_t* from, int32_t* count) const;
    // Calls visit for each piece of the digest range over the whole size (a
    // wrap buffer goes round; the others clamp).
    void ForEachPiece(int32_t offset, int32_t count, void (*visit)(void* user, const uint8_t* bytes, size_t n),
                      void* user) const;
    // zlib stream of the used range (memory-manager block, caller frees), or null.
    uint8_t* Compress(int32_t offset, int32_t count, int32_t* outLength) const;
    // Inflates the used bytes (a zlib stream); null when it fails or would
    // produce more than limit bytes.
    uint8_t* Decompress(int32_t* outLength, int64_t limit = kBufferMaxDecompressed) const;

    uint8_t* rawStorage = nullptr;
    int32_t rawSize = 0;
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t alignment = 1;
    int32_t kind = BUFFER_GROW;
    int32_t position = 0;
    int32_t usedSize = 0;
    int32_t phase = 0; // wrap buffers: the current lap's distance from an alignment boundary
    bool ownsStorage = true;
    int32_t userCount = 0; // pending asynchronous loads into this buffer

  private:
    void AlignPosition();
    // Brings a position inside a wrap buffer, advancing the phase per lap.
    int64_t WrapForward(int64_t p);
    // Grows a grow buffer by doubling to hold need bytes.
    bool GrowTo(int64_t need);
    void StoreWrapped(const uint8_t* bytes, int64_t length);
    void NoteUsed(int64_t end);
};

// Single typed values of saved records (types 6 and 9): false when the
// buffer refused the write or the read did not fit.
bool IBuffer_WriteS32(IBuffer* buffer, int64_t value);
bool IBuffer_WriteF64(IBuffer* buffer, double value);
bool IBuffer_ReadS32(IBuffer* buffer, int32_t* out);
bool IBuffer_ReadF64(IBuffer* buffer, double* out);

// ---- the value stream of saved games ------------------------------------------------------
// One value: its kind (u32), then number and bool as f64; string as a type 11
// text; array as its length (s32) and each element in this form; ptr, int64
// and ref as u64; int32 as s32; struct as its member count (s32) and each
// member's name (type 11) and value in this form; other kinds nothing more.

// Writes the value; false when the buffer refused a write.
bool RValue_WriteToBuffer(const RValue* value, IBuffer* buffer);
// Reads one value into value (old contents released). False, with value
// undefined, when the stream is cut short or names an impossible array.
bool RValue_ReadFromBuffer(RValue* value, IBuffer* buffer);

// The global variables of a saved game: their count (s32), then each set
// global's name (type 11) and value in the form above.
bool Variable_SaveGlobals(IBuffer* buffer);
// Sets every global the stream names; false when it is cut short or damaged
// (globals read before the damage stay set).
bool Variable_LoadGlobals(IBuffer* buffer);
