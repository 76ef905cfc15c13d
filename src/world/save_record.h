// Saved-game records through a buffer's typed access (each value aligned to
// the buffer's alignment): s32 (type 6), u32 (type 5), f32 (type 8), texts
// (type 11) and flags written as s32 0 or 1. Shared by the instance, layer,
// room and camera records.
//
// Invariant: after the first refused write nothing more is written; after
// the first failed read every value reads as 0 (texts as null) and ok stays
// false, so a record cut short loads nothing past its end.
#pragma once

#include <cstdint>

class IBuffer;

struct RecordWriter {
    IBuffer* buffer;
    bool ok = true;

    void S32(int32_t v);
    void U32(uint32_t v);
    void F32(float v);
    void Flag(bool v) { S32(v ? 1 : 0); }
    // A null text is written as the empty text.
    void String(const char* text);
};

struct RecordReader {
    IBuffer* buffer;
    bool ok = true;

    void S32(int32_t& out);
    void U32(uint32_t& out);
    void F32(float& out);
    int32_t S32() { int32_t v; S32(v); return v; }
    uint32_t U32() { uint32_t v; U32(v); return v; }
    float F32() { float v; F32(v); return v; }
    // A position, scale or angle: an infinite or NaN one (which would reach
    // the rasterizer) fails the read.
    float FiniteF32();
    bool Flag() { return S32() != 0; }
    // A memory-manager copy of the text (freed with MEM_FREE), or null.
    char* String();
    // Bytes left after the position (0 when run out).
    int64_t Remaining() const;
    // A count read from the record is believable only when every entry it
    // announces can still take `bytesEach` bytes; otherwise the record is cut
    // short (the reader fails).
    bool Plausible(int32_t count, int64_t bytesEach);
};

// Marks the buffer as run out: its position past the end.
void Record_MarkExhausted(IBuffer* buffer);
