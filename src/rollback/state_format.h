// The save-state format shared by the writer and the reader: reference
// kinds, the instance record's layout, and the byte-level access both sides
// use on an IBuffer (little-endian, packed, alignment 1).
//
// Invariants:
// - StateOut writes at the buffer's position and grows a grow buffer by
//   doubling, so a state is written in amortised linear time.
// - StateIn never reads outside [position, limit) of its buffer: every read
//   is checked, and a failed read leaves the value zero and sets failed.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/hash_map.h"
#include "core/ibuffer.h"

// ReferenceKind: how an array or object that can be reached twice is written.
constexpr uint8_t REF_NEW = 0;       // first occurrence: RefID and contents follow
constexpr uint8_t REF_EXISTING = 1;  // a later occurrence: RefID only
constexpr uint8_t REF_SELF = 2;      // the instance whose record is being read
constexpr uint8_t REF_ANONYMOUS = 3; // new, without a RefID: contents follow

// The instance record's fixed part without and with the path and timeline block.
constexpr int32_t kInstanceRecordFixed = 194;
constexpr int32_t kPathBlockBytes = 52;
// The random generator's state after the input record.
constexpr int32_t kRandomStateBytes = 72;
// Frame (u64) and room (s32) open every state.
constexpr int32_t kStateHeaderBytes = 12;

// Identities of things (array owners, objects) as hash keys: the address
// mixed by the golden-ratio constant, since pool blocks lie 64 bytes apart.
struct IdentityHashTraits {
    static uint32_t Hash(const void* p)
    {
        return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(p) * 0x9E3779B97F4A7C55ull) >> 34) + 1u;
    }
    static bool Equal(const void* a, const void* b) { return a == b; }
};

// Writes fields at the buffer's position.
class StateOut
{
  public:
    explicit StateOut(IBuffer* buffer) : m_buffer(buffer) {}
    void Bytes(const void* bytes, int32_t n)
    {
        IBuffer* b = m_buffer;
        if (b->kind == BUFFER_GROW && b->position >= 0 && int64_t(b->position) + n <= b->size) {
            // The common case, without the buffer's general write path.
            CopySmall(b->data + b->position, static_cast<const uint8_t*>(bytes), n);
            b->position += n;
            if (b->usedSize < b->position) b->usedSize = b->position;
            return;
        }
        GrowAndWrite(bytes, n);
    }
    template <typename T> void Put(T value) { Bytes(&value, sizeof value); }
    void U8(uint8_t v) { Put(v); }
    void S16(int16_t v) { Put(v); }
    void S32(int32_t v) { Put(v); }
    void U32(uint32_t v) { Put(v); }
    void F32(float v) { Put(v); }
    void F64(double v) { Put(v); }
    void U64(uint64_t v) { Put(v); }
    // The text and its terminating zero.
    void String(const char* text)
    {
        const size_t n = text ? std::strlen(text) : 0;
        Bytes(text ? text : "", static_cast<int32_t>(n) + 1);
    }
    // Room for the next n bytes, for the caller to fill in place (the
    // position moves past them), or null when the buffer cannot take them
    // there (they then go through Bytes).
    uint8_t* Claim(int32_t n)
    {
        Reserve(n);
        IBuffer* b = m_buffer;
        if (b->kind != BUFFER_GROW || b->position < 0 || int64_t(b->position) + n > b->size) return nullptr;
        uint8_t* at = b->data + b->position;
        b->position += n;
        if (b->usedSize < b->position) b->usedSize = b->position;
        return at;
    }
    int32_t Position() const { return m_buffer->position; }
    // Overwrites an s32 written earlier at offset.
    void PatchS32(int32_t offset, int32_t v) { std::memcpy(m_buffer->data + offset, &v, sizeof v); }
    IBuffer* Buffer() const { return m_buffer; }

  private:
    // Names and texts are mostly short: up to 16 bytes are copied as two
    // overlapping words, inline, without a call; nothing past n is written.
    static void CopySmall(uint8_t* to, const uint8_t* from, int32_t n)
    {
        if (n > 16) {
            std::memcpy(to, from, static_cast<size_t>(n));
        } else if (n >= 8) {
            CopyEnds<uint64_t>(to, from, n);
        } else if (n >= 4) {
            CopyEnds<uint32_t>(to, from, n);
        } else {
            for (int32_t i = 0; i < n; ++i)
                to[i] = from[i];
        }
    }
    // n bytes (one to two words W) as the first and the last word, which overlap.
    template <typename W> static void CopyEnds(uint8_t* to, const uint8_t* from, int32_t n)
    {
        W head, tail;
        std::memcpy(&head, from, sizeof head);
        std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
    }
    // Bytes past the block's end: it grows first (a grow buffer), or the
    // buffer's general write path takes them.
    void GrowAndWrite(const void* bytes, int32_t n);
    void Reserve(int64_t n)
    {
        const int64_t need = static_cast<int64_t>(m_buffer->position) + n;
        if (m_buffer->kind != BUFFER_GROW || need <= m_buffer->size) return;
        int64_t grown = m_buffer->size > 64 ? m_buffer->size : 64;
        while (grown < need)
            grown *= 2;
        if (grown > kBufferMaxSize) grown = need;
        m_buffer->Resize(static_cast<int32_t>(grown));
    }
    IBuffer* m_buffer;
};

// Reads fields from [position, limit) of a buffer's bytes with checks.
class StateIn
{
  public:
    explicit StateIn(IBuffer* buffer)
        : m_data(buffer->data), m_pos(buffer->position < 0 ? 0 : buffer->position),
          m_limit(buffer->usedSize > buffer->size ? buffer->size : buffer->usedSize)
    {
        if (m_pos > m_limit) m_pos = m_limit;
    }
    bool Bytes(void* out, int64_t n)
    {
        if (n < 0 || n > Left()) {
            m_failed = true;
            std::memset(out, 0, n > 0 ? static_cast<size_t>(n) : 0);
            return false;
        }
        std::memcpy(out, m_data + m_pos, static_cast<size_t>(n));
        m_pos += n;
        return true;
    }
    // The next n bytes in place (the position moves past them), or null
    // (failed) when fewer are left.
    const uint8_t* Take(int64_t n)
    {
        if (n < 0 || n > Left()) return m_failed = true, nullptr;
        const uint8_t* at = m_data + m_pos;
        m_pos += n;
        return at;
    }
    // Whether n bytes at a and b are equal. Names and short texts are
    // compared inline, as their first and last words (which overlap).
    static bool SameBytes(const uint8_t* a, const uint8_t* b, int64_t n)
    {
        if (n > 16) return std::memcmp(a, b, static_cast<size_t>(n)) == 0;
        if (n >= 8) return SameEnds<uint64_t>(a, b, n);
        if (n >= 4) return SameEnds<uint32_t>(a, b, n);
        for (int64_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    bool Skip(int64_t n)
    {
        if (n < 0 || n > Left()) return m_failed = true, false;
        m_pos += n;
        return true;
    }
    template <typename T> T Get()
    {
        T v{};
        if (static_cast<int64_t>(sizeof v) <= Left()) {
            std::memcpy(&v, m_data + m_pos, sizeof v);
            m_pos += static_cast<int64_t>(sizeof v);
        } else {
            m_failed = true;
        }
        return v;
    }
    uint8_t U8() { return Get<uint8_t>(); }
    int16_t S16() { return Get<int16_t>(); }
    int32_t S32() { return Get<int32_t>(); }
    uint32_t U32() { return Get<uint32_t>(); }
    float F32() { return Get<float>(); }
    double F64() { return Get<double>(); }
    uint64_t U64() { return Get<uint64_t>(); }
    // A text ending in a zero inside the bytes left (pointer into the buffer),
    // or null (failed) when there is none.
    const char* String()
    {
        const int64_t zero = FindZero(m_data + m_pos, Left());
        if (zero < 0) {
            m_failed = true;
            return nullptr;
        }
        const char* text = reinterpret_cast<const char*>(m_data + m_pos);
        m_pos += zero + 1;
        return text;
    }
    int64_t Left() const { return m_limit - m_pos; }
    int64_t Position() const { return m_pos; }
    // The bytes and their end, for a walk that keeps its position in a
    // register and checks every read against Limit() itself.
    const uint8_t* Data() const { return m_data; }
    int64_t Limit() const { return m_limit; }
    // The offset of the first zero among the n bytes at p, or -1. Names and
    // texts are mostly short: their first eight bytes are tested inline.
    static int64_t FindZero(const uint8_t* p, int64_t n)
    {
        if (n >= 8) {
            uint64_t w;
            std::memcpy(&w, p, sizeof w);
            // The lowest flagged byte is always a zero one.
            const uint64_t zeros = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
            if (zeros) return __builtin_ctzll(zeros) >> 3;
        }
        const void* zero = n > 0 ? std::memchr(p, 0, static_cast<size_t>(n)) : nullptr;
        return zero ? static_cast<const uint8_t*>(zero) - p : -1;
    }
    void SetPosition(int64_t p) { m_pos = p; }
    bool Failed() const { return m_failed; }
    void Fail() { m_failed = true; }
    // Forgets a failed read (a caller that tried one and goes back to read again).
    void ClearFailed() { m_failed = false; }
    // Hands the position back to the buffer.
    void Commit(IBuffer* buffer) const { buffer->position = static_cast<int32_t>(m_pos); }

  private:
    template <typename W> static bool SameEnds(const uint8_t* a, const uint8_t* b, int64_t n)
    {
        W a0, a1, b0, b1;
        std::memcpy(&a0, a, sizeof a0);
        std::memcpy(&b0, b, sizeof b0);
        std::memcpy(&a1, a + n - sizeof a1, sizeof a1);
        std::memcpy(&b1, b + n - sizeof b1, sizeof b1);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    const uint8_t* m_data;
    int64_t m_pos;
    int64_t m_limit;
    bool m_failed = false;
};
