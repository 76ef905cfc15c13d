// CStream: the runtime's small growable byte stream (separate from script
// buffers): little-endian integers, doubles and length-prefixed texts,
// hexadecimal text in and out, and zlib-compressed blocks.
//
// Invariants:
// - 0 <= position; capacity bytes of memory (none for 0); growth doubles.
// - Reads never touch memory past the capacity: what is missing reads as
//   zero, and lengths read from the stream are clamped to the bytes there.
// - Inflation output is capped (kStreamMaxInflate and free memory).
// - One caller on one thread.
#pragma once

#include <cstdint>

#include "core/memory.h"

constexpr int64_t kStreamMaxInflate = int64_t(1) << 30;

class CStream {
public:
    HV_MEMORY_MANAGED;
    explicit CStream(int64_t initialCapacity = 0);
    // Over borrowed memory (not freed with the stream).
    CStream(uint8_t* memory, int64_t size, bool borrowed);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    int32_t GetCapacity() const;
    int32_t Seek(int64_t offset, int32_t base);
    int64_t WriteBlock(const void* bytes, int64_t n);
    void WriteInteger(int32_t v);
    void WriteInt64(int64_t v);
    void WriteDouble(double d);
    void WriteString(const char* text);
    int64_t ReadBytes(void* out, int64_t n);
    int32_t ReadInteger();
    int64_t ReadInt64();
    double ReadDouble();
    // A new memory-manager text (MEM_FREE it), or null for length 0.
    char* ReadString();
    // Replaces the content with the bytes of the text's leading hex pairs.
    void ReadHex(const char* text);
    // Upper-case hex of the first position bytes (MEM_FREE it), or null.
    char* ToHex() const;
    // Inflates the rest of this stream (a zlib stream) into out: zlib's code.
    int Inflate(CStream* out, int64_t limit = kStreamMaxInflate);

    bool borrowed = false;
    int64_t capacity = 0;
    int64_t position = 0;
    uint8_t* memory = nullptr;

private:
    bool Reserve(int64_t needed);
};

// A 32-bit length L then L bytes of a zlib stream (L = 0: the whole source):
// a new stream of the inflated bytes at position 0, or null.
CStream* ZDecompressStream(CStream* source);
