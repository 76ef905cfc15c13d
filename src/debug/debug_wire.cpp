/*
 * Reads request packets field by field and builds replies in a growing byte vector. Reader calls
 * funnel through Bytes, which checks the bound and moves the position, and failures go through
 * Fail, which makes later reads fail too. Writer calls funnel through Put, which enforces the cap.
 * A reply runs Begin, then its fields, then Finish; lengths and counts not known in advance are
 * written as 0 and patched later.
 */
#include "debug/debug_wire.h"

#include <cstring>

bool DebugReader::Fail(const char* reason)
{
    // The first reason is kept, since later failures merely follow from it.
    if (!m_failed) m_reason = reason;
    m_failed = true;
    return false;
}

bool DebugReader::Bytes(size_t size, const uint8_t*& out)
{
    if (m_failed) return false;
    // m_pos never passes m_size, so this subtraction cannot wrap, whereas m_pos + size could. With
    // 4 bytes left, a read of 8 fails and the position stays put.
    if (size > m_size - m_pos) return Fail("field past the end of the packet");
    out = m_data + m_pos;
    m_pos += size;
    return true;
}

bool DebugReader::Skip(size_t size)
{
    const uint8_t* unused = nullptr;
    return Bytes(size, unused);
}

bool DebugReader::U32(uint32_t& out)
{
    const uint8_t* p = nullptr;
    if (!Bytes(4, p)) return false;
    // Copied because a field may start at an unaligned address in the packet.
    std::memcpy(&out, p, 4);
    return true;
}

bool DebugReader::S32(int32_t& out)
{
    uint32_t v = 0;
    if (!U32(v)) return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool DebugReader::U64(uint64_t& out)
{
    const uint8_t* p = nullptr;
    if (!Bytes(8, p)) return false;
    std::memcpy(&out, p, 8);
    return true;
}

bool DebugReader::F64(double& out)
{
    const uint8_t* p = nullptr;
    if (!Bytes(8, p)) return false;
    std::memcpy(&out, p, 8);
    return true;
}

bool DebugReader::String(std::string_view& out)
{
    uint32_t length = 0;
    if (!U32(length)) return false;
    if (length == 0) return Fail("debug string without its zero byte");
    const uint8_t* p = nullptr;
    if (length > Left()) return Fail("debug string past the end of the packet");
    if (!Bytes(length, p)) return false;
    if (p[length - 1] != 0) return Fail("debug string without its zero byte");
    // The view points into the packet, so it must not outlive that buffer. "abc" arrives with
    // length 4 and yields 3 characters.
    out = std::string_view(reinterpret_cast<const char*>(p), length - 1);
    return true;
}

bool DebugReader::Count(uint32_t& out, size_t itemBytes)
{
    if (!U32(out)) return false;
    // Dividing avoids the overflow that multiplying could cause: 40 bytes left and 12-byte items
    // allow a count of 3 at most. An itemBytes of 0 skips the check.
    if (itemBytes != 0 && out > Left() / itemBytes) return Fail("count past the end of the packet");
    return true;
}

void DebugReply::Put(const void* bytes, size_t size)
{
    if (m_overflowed) return;
    // The first test covers a cap lowered below what is already written, where the subtraction
    // would wrap. A write that does not fit is dropped whole.
    if (m_bytes.size() > m_cap || size > m_cap - m_bytes.size()) {
        m_overflowed = true;
        return;
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    m_bytes.insert(m_bytes.end(), p, p + size);
}

void DebugReply::String(std::string_view text)
{
    U32(static_cast<uint32_t>(text.size() + 1));
    Put(text.data(), text.size());
    const uint8_t zero = 0;
    Put(&zero, 1);
}

void DebugReply::String(const char* text) { String(std::string_view(text ? text : "<null>")); }

size_t DebugReply::Placeholder()
{
    const size_t at = m_bytes.size();
    U32(0);
    return at;
}

void DebugReply::Patch(size_t at, uint32_t v)
{
    // If the placeholder itself overflowed, its position lies at the end of the bytes and the
    // patch is ignored.
    if (at + 4 <= m_bytes.size()) std::memcpy(m_bytes.data() + at, &v, 4);
}

void DebugReply::Begin(uint32_t command, bool withCommand)
{
    Clear();
    U32(kDebugMagic);
    U32(0);
    if (withCommand) U32(command);
}

// The length word sits at offset 4, after the magic, and counts the header too: a reply with just
// a command is 12 bytes.
void DebugReply::Finish() { Patch(4, static_cast<uint32_t>(m_bytes.size())); }

void DebugReply::Clear()
{
    m_bytes.clear();
    m_overflowed = false;
}
