// The debugger link's wire forms: a bounded reader over one request packet
// and the reply writer.
//
// Invariants:
// - Every read is checked against the packet's end; a failed read leaves the
//   reader failed (every later read fails too) with the reason kept.
// - A count is accepted only when that many items of their least size fit in
//   the bytes left, so nothing is reserved or looped over beyond the packet.
// - A debug string is a u32 of its byte length plus one, the text and a zero
//   byte; its length must fit the packet and the zero must be there.
// - A reply never grows past kDebugReplyCap; past it the writer only marks
//   that it overflowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

constexpr uint32_t kDebugMagic = 0xBE11C0DE;
constexpr uint32_t kDebugRequestHeader = 16;
constexpr uint32_t kDebugRequestMin = 16;
constexpr uint32_t kDebugRequestMax = 16u << 20;
constexpr size_t kDebugReplyCap = size_t(64) << 20;

class DebugReader {
public:
    DebugReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool U32(uint32_t& out);
    bool S32(int32_t& out);
    bool U64(uint64_t& out);
    bool F64(double& out);
    // A debug string; the view excludes the zero byte.
    bool String(std::string_view& out);
    bool Bytes(size_t size, const uint8_t*& out);
    // A u32 count of items of at least itemBytes bytes each.
    bool Count(uint32_t& out, size_t itemBytes);
    bool Skip(size_t size);

    size_t Left() const { return m_failed ? 0 : m_size - m_pos; }
    size_t Position() const { return m_pos; }
    bool Failed() const { return m_failed; }
    const char* Reason() const { return m_reason; }
    bool Fail(const char* reason);

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
    const char* m_reason = "";
};

class DebugReply {
public:
    void U32(uint32_t v) { Put(&v, 4); }
    void S32(int32_t v) { Put(&v, 4); }
    void U64(uint64_t v) { Put(&v, 8); }
    void F32(float v) { Put(&v, 4); }
    void F64(double v) { Put(&v, 8); }
    void U16(uint16_t v) { Put(&v, 2); }
    // A debug string ("<null>" for null).
    void String(const char* text);
    void String(std::string_view text);
    void Put(const void* bytes, size_t size);
    // A u32 0 to patch later; answers its position.
    size_t Placeholder();
    void Patch(size_t at, uint32_t v);

    // Starts a reply {magic, length, command} (or {magic, length} without one).
    void Begin(uint32_t command, bool withCommand = true);
    // Writes the length word.
    void Finish();
    void Clear();

    size_t Size() const { return m_bytes.size(); }
    size_t Capacity() const { return m_bytes.capacity(); }
    // A smaller cap (tests of the cap).
    void SetCap(size_t cap) { m_cap = cap < kDebugReplyCap ? cap : kDebugReplyCap; }
    size_t Cap() const { return m_cap; }
    const uint8_t* Data() const { return m_bytes.data(); }
    bool Overflowed() const { return m_overflowed; }

private:
    std::vector<uint8_t> m_bytes;
    bool m_overflowed = false;
    size_t m_cap = kDebugReplyCap;
};
