/*
 * Encodes and decodes packet headers, handshake messages, a checksum and WebSocket frames, and
 * cuts received bytes into units. For a stream the order is Room, Tail, Commit, then Next until it
 * yields no more units; Append does the Tail and Commit steps itself. The unpacker keeps one block
 * in which m_start <= m_size <= m_capacity: Next only moves m_start forward, and the following
 * Tail slides what is left to the front. Datagrams need no such state and are cut in place.
 */
#include "net/wire.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/byte_order.h"
#include "core/memory.h"

uint32_t Net_ReadU32(const uint8_t* p) { return Bytes_ReadU32(p); }

void Net_WriteU32(uint8_t* p, uint32_t v)
{
    // Shifting fixes the byte order whatever the host's own is: 300 (0x12C) goes out as 2C 01 00
    // 00.
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void Net_WriteHeader(uint8_t* out, uint32_t length)
{
    Net_WriteU32(out, kNetMagic);
    Net_WriteU32(out + 4, kNetHeaderSize);
    Net_WriteU32(out + 8, length);
}

bool Net_ReadFramedHeader(const uint8_t* p, size_t size, uint32_t* length)
{
    // The size test has to come first: before the first block exists, Missing passes a null
    // pointer with zero bytes.
    if (size < kNetHeaderSize || Net_ReadU32(p) != kNetMagic || Net_ReadU32(p + 4) != kNetHeaderSize)
        return false;
    *length = Net_ReadU32(p + 8);
    // *length is already written when this answers false, so callers must go by the result. The
    // bound also keeps kNetHeaderSize + length from wrapping in 32 bits.
    return *length <= kNetMaxPayload;
}

bool Net_ReadDebugHeader(const uint8_t* p, size_t size, uint32_t* length)
{
    if (size < kNetHeaderSize || Net_ReadU32(p) != kNetDebugMagic || Net_ReadU32(p + 4) != kNetDebugHeaderSize)
        return false;
    *length = Net_ReadU32(p + 8);
    // A shorter length would cut the packet inside its own words (0 would never move on).
    return *length >= 16 && *length <= kNetMaxPayload;
}

void Net_WriteAnswer(uint8_t* out)
{
    Net_WriteU32(out, kHandshakeA);
    Net_WriteU32(out + 4, kHandshakeB);
    Net_WriteU32(out + 8, kHandshakeAnswerSize);
    Net_WriteU32(out + 12, 0);
}

void Net_WriteAcceptance(uint8_t* out)
{
    Net_WriteU32(out, kHandshakeC);
    Net_WriteU32(out + 4, kHandshakeD);
    Net_WriteU32(out + 8, kHandshakeAcceptSize);
}

bool Net_IsAnswer(const uint8_t* p, size_t size)
{
    return size >= kHandshakeAnswerSize && Net_ReadU32(p) == kHandshakeA && Net_ReadU32(p + 4) == kHandshakeB &&
           Net_ReadU32(p + 8) == kHandshakeAnswerSize;
}

bool Net_IsAcceptance(const uint8_t* p, size_t size)
{
    // The size must match exactly here, whereas Net_IsAnswer accepts more bytes behind the
    // message.
    return size == kHandshakeAcceptSize && Net_ReadU32(p) == kHandshakeC && Net_ReadU32(p + 4) == kHandshakeD &&
           Net_ReadU32(p + 8) == kHandshakeAcceptSize;
}

bool Net_IsGreeting(const uint8_t* p, size_t size)
{
    return size == kHandshakeGreetingSize && std::memcmp(p, kHandshakeGreeting, kHandshakeGreetingSize) == 0;
}

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Each step consumes one low bit, so an entry is the effect of a whole byte. For 128 seven
        // plain shifts leave 1, and the eighth gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

} // namespace

uint32_t Net_Crc32Jam(const uint8_t* data, size_t size)
{
    // With no bytes at all the result is this start value.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

bool BuildWebSocketFrame(uint8_t* out, size_t* size, const uint8_t* payload, size_t length, bool masked, bool text,
                         uint32_t maskKey)
{
    // A payload of 300 bytes takes a 4-byte header, or 8 when masked, so a masked frame needs 308
    // bytes. Its length bytes are 126 (with the mask bit, 0xFE), 0x01 and 0x2C.
    size_t header = length <= 125 ? 2 : (length < 65536 ? 4 : 10);
    if (masked) header += 4;
    if (header + length > *size) {
        *size = header + length;
        return false;
    }
    // The top bit marks a final frame; the low bits are the opcode, 1 for text and 2 for binary.
    out[0] = text ? 0x81 : 0x82;
    size_t at = 2;
    if (length <= 125) {
        out[1] = static_cast<uint8_t>(length);
    } else if (length < 65536) {
        out[1] = 126;
        out[2] = static_cast<uint8_t>(length >> 8);
        out[3] = static_cast<uint8_t>(length);
        at = 4;
    } else {
        out[1] = 127;
        for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<uint8_t>(static_cast<uint64_t>(length) >> (56 - 8 * i));
        at = 10;
    }
    uint8_t key[4] = {};
    if (masked) {
        out[1] |= 0x80;
        for (int i = 0; i < 4; ++i) key[i] = static_cast<uint8_t>(maskKey >> (8 * i));
        std::memcpy(out + at, key, 4);
        at += 4;
    }
    for (size_t i = 0; i < length; ++i) out[at + i] = masked ? static_cast<uint8_t>(payload[i] ^ key[i & 3]) : payload[i];
    *size = at + length;
    return true;
}

// ---- unpacker ----------------------------------------------------------------------------

NetUnpacker::~NetUnpacker()
{
    Release();
}

void NetUnpacker::Release()
{
    MEM_FREE(m_block);
    m_block = nullptr;
    m_capacity = m_size = m_start = m_faulted = 0;
}

size_t NetUnpacker::Room() const
{
    // Units already handed out do not count against the limit, because Tail reclaims their space.
    // The comparison keeps the subtraction from wrapping.
    const size_t pending = Pending();
    return pending >= kNetMaxPending ? 0 : kNetMaxPending - pending;
}

uint8_t* NetUnpacker::Tail(size_t size)
{
    const size_t pending = Pending();
    if (m_start > 0) {
        // Handed-out units are gone from here on: keep only what waits.
        if (pending) std::memmove(m_block, m_block + m_start, pending);
        m_size = pending;
        m_start = 0;
    }
    const size_t need = m_size + size;
    if (need > m_capacity) {
        // Doubling keeps repeated small reads from copying the block each time: 4000 bytes held in
        // a block of 4096 plus 200 more need 4200, and the new block gets 8192.
        size_t capacity = std::max<size_t>({need, 2 * m_capacity, 4096});
        // A large packet whose bytes are coming gets room for all of it at
        // once, so its block is not copied again at every doubling; only the
        // pages a read may fill are mapped.
        if (m_size >= (1u << 16) && Missing() > 0) {
            // m_start is zero by now, so the header that Missing accepted begins at m_block.
            const uint32_t length = Net_ReadU32(m_block + 8);
            capacity = std::max<size_t>(need, kNetHeaderSize + length);
        }
        capacity = std::min<size_t>(capacity, std::max<size_t>(need, kNetMaxPending));
        auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, false));
        if (m_size) std::memcpy(block, m_block, m_size);
        MEM_FREE(m_block);
        m_block = block;
        m_capacity = capacity;
        // The copy has touched only these bytes of the new block; the rest still counts as
        // unmapped.
        m_faulted = m_size;
    }
    // Fresh pages of a large block that this read may fill are mapped in
    // one call, rather than faulted in one by one.
    if (need > m_faulted && m_capacity >= kNetLargeBlock) {
        MemoryManager::Prefault(m_block + m_faulted, need - m_faulted);
        m_faulted = need;
    }
    return m_block + m_size;
}

size_t NetUnpacker::Fresh(size_t size) const
{
    const size_t pending = Pending();
    const size_t end = pending + size;
    if (end > m_capacity) return end >= kNetLargeBlock ? size : 0; // a new block
    if (m_capacity < kNetLargeBlock) return 0;
    // In a 2 MiB block mapped up to 1,000,000 with 900,000 pending, a read of 300,000 ends at
    // 1,200,000 and counts 200,000. The inner min gives 0 when the mapped part reaches past the
    // end.
    return end - std::min(end, std::max(m_faulted, pending));
}

void NetUnpacker::Commit(size_t size)
{
    m_size = std::min(m_capacity, m_size + size);
}

bool NetUnpacker::Append(const uint8_t* data, size_t size)
{
    if (size > Room()) return false;
    // Returning before Tail means an empty append moves nothing, so a unit handed out earlier
    // stays valid.
    if (size == 0) return true;
    std::memcpy(Tail(size), data, size);
    Commit(size);
    return true;
}

size_t NetUnpacker::Missing() const
{
    const size_t pending = Pending();
    uint32_t length = 0;
    if (!Net_ReadFramedHeader(m_block + m_start, pending, &length)) return 0;
    const size_t whole = kNetHeaderSize + length;
    return whole > pending ? whole - pending : 0;
}

void NetUnpacker::Clear()
{
    m_size = m_start = 0;
    if (m_capacity > (1u << 16)) Release(); // a large packet's block is not kept
}

uint8_t* NetUnpacker::Surrender(const uint8_t* unit, size_t size)
{
    // The unit must be the latest one cut, since its end has to meet m_start. A 40,000-byte unit
    // may take a 65,536-byte block with it, but a 30,000-byte one may not.
    if (!m_block || size < kNetAdoptMin || unit < m_block || unit + size != m_block + m_start ||
        m_capacity > 2 * size)
        return nullptr;
    auto* fresh = static_cast<uint8_t*>(MemoryManager::Alloc(m_capacity, __FILE__, __LINE__, false));
    // Nothing has changed yet, so on failure the unit is still valid and can be copied.
    if (!fresh) return nullptr;
    uint8_t* block = m_block;
    const size_t pending = Pending();
    if (pending) std::memcpy(fresh, block + m_start, pending);
    m_block = fresh;
    m_size = m_faulted = pending;
    m_start = 0;
    // This is the start of the block, not of the unit: a framed payload begins 12 bytes in. The
    // caller must free this pointer.
    return block;
}

NetUnpack NetUnpacker::Next(NetCut cut, NetUnit* out)
{
    const size_t pending = Pending();
    const uint8_t* p = pending ? m_block + m_start : nullptr;
    auto take = [&](size_t from, size_t size, size_t advance) {
        out->data = p + from;
        out->size = static_cast<uint32_t>(size);
        m_start += advance; // the unit's bytes stay until the next Append
        return NetUnpack::kUnit;
    };
    switch (cut) {
    case NetCut::kWhole:
        if (pending == 0) return NetUnpack::kNothing;
        return take(0, pending, pending);
    case NetCut::kAnswer:
        if (pending < kHandshakeAnswerSize) return NetUnpack::kNothing;
        return take(0, kHandshakeAnswerSize, kHandshakeAnswerSize);
    case NetCut::kFramed:
        break;
    }
    // Too few bytes to judge either header, so wait rather than call the stream malformed.
    if (pending < kNetHeaderSize) return NetUnpack::kNothing;
    uint32_t length = 0;
    if (Net_ReadFramedHeader(p, pending, &length)) {
        if (pending < kNetHeaderSize + length) return NetUnpack::kNothing;
        // The header is skipped but consumed: length 100 yields 100 bytes and advances 112. Length
        // 0 still yields an empty unit.
        return take(kNetHeaderSize, length, kNetHeaderSize + length);
    }
    if (Net_ReadDebugHeader(p, pending, &length)) {
        if (pending < length) return NetUnpack::kNothing;
        // A debugger packet's length includes its header, so the unit keeps it.
        return take(0, length, length);
    }
    Clear();
    return NetUnpack::kMalformed;
}

NetUnit UnpackFramedDatagram(const uint8_t* data, size_t size)
{
    NetUnit unit{data, static_cast<uint32_t>(size)};
    uint32_t length = 0;
    // The subtraction cannot wrap, as the header check requires 12 bytes. Bytes behind the payload
    // are left out: 50 bytes announcing 30 give 30, and the last 8 are dropped.
    if (Net_ReadFramedHeader(data, size, &length) && size - kNetHeaderSize >= length) {
        unit.data = data + kNetHeaderSize;
        unit.size = length;
    }
    return unit;
}

NetUnit UnpackDatagram(const uint8_t* data, size_t size)
{
    NetUnit unit = UnpackFramedDatagram(data, size);
    uint32_t length = 0;
    // An unmoved data pointer means no framed header was removed, so a payload that itself looks
    // like a debugger packet is not cut again.
    if (unit.data == data && Net_ReadDebugHeader(data, size, &length) && size >= length) unit.size = length;
    return unit;
}
