// The bytes the runtime's sockets put on the wire and take from it: framed
// packets, the handshake messages, WebSocket frames the server side builds,
// the reliable-UDP checksum, and the unpacker that cuts received bytes into
// units.
//
// Invariants:
// - The runtime's own integers are little-endian; WebSocket lengths are big-endian.
// - A framed length with its top bit set, or above kNetMaxPayload, is
//   malformed; the unpacker's pending block never holds more than
//   kNetHeaderSize + kNetMaxPayload bytes.
// - A unit handed out points into the unpacker's block and stays valid until
//   the next Append, Tail or Clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kNetMagic = 0xDEADC0DE;
constexpr uint32_t kNetHeaderSize = 12;
constexpr uint32_t kNetDebugMagic = 0xBE11C0DE;
constexpr uint32_t kNetDebugHeaderSize = 44;
// Largest payload (and debugger packet) a peer may announce.
constexpr uint32_t kNetMaxPayload = 16u << 20;
// Smallest unit whose block an event may take instead of a copy.
constexpr size_t kNetAdoptMin = 16u << 10;
// Largest pending block of a framed stream.
constexpr uint32_t kNetMaxPending = kNetHeaderSize + kNetMaxPayload;
// Pending blocks from this size on are large: their pages are mapped ahead
// of the reads, and the pages never mapped before are what a read costs most.
constexpr size_t kNetLargeBlock = 1u << 20;

// The handshake words: answer (A, B) and acceptance (C, D).
constexpr uint32_t kHandshakeA = 0x4C4F5648;
constexpr uint32_t kHandshakeB = 1;
constexpr uint32_t kHandshakeC = 0x4B4F5648;
constexpr uint32_t kHandshakeD = 1;
constexpr char kHandshakeGreeting[] = "HV:Morvel-Connect"; // sent with its zero: 18 bytes
constexpr uint32_t kHandshakeGreetingSize = 18;
constexpr uint32_t kHandshakeAnswerSize = 16;
constexpr uint32_t kHandshakeAcceptSize = 12;
constexpr char kServerBye[] = "HV:BYE"; // sent without its zero: 6 bytes

uint32_t Net_ReadU32(const uint8_t* p);
void Net_WriteU32(uint8_t* p, uint32_t v);

// The 12-byte header of a framed packet of length bytes.
void Net_WriteHeader(uint8_t* out, uint32_t length);
// Whether the first size bytes start with a framed header: the magic, the
// header size and a payload length of at most kNetMaxPayload, given in
// *length (the payload itself need not be there yet).
bool Net_ReadFramedHeader(const uint8_t* p, size_t size, uint32_t* length);
// Whether the first size bytes start with a debugger packet's words: its
// magic, its header size and a whole length (header included) of 16 bytes
// to kNetMaxPayload, given in *length.
bool Net_ReadDebugHeader(const uint8_t* p, size_t size, uint32_t* length);
// The 16-byte answer and the 12-byte acceptance.
void Net_WriteAnswer(uint8_t* out);
void Net_WriteAcceptance(uint8_t* out);
// Whether the first 16 bytes hold words A, B and 16 (the last 4 are not looked at).
bool Net_IsAnswer(const uint8_t* p, size_t size);
bool Net_IsAcceptance(const uint8_t* p, size_t size);
// Whether 18 bytes compare equal to the greeting as a zero-terminated text.
bool Net_IsGreeting(const uint8_t* p, size_t size);

// Reflected CRC-32 of 0x04C11DB7 from 0xFFFFFFFF without the final inversion.
uint32_t Net_Crc32Jam(const uint8_t* data, size_t size);

// Builds one final WebSocket frame (binary, or text) into out. When header
// plus payload exceed *size, sets *size to what is needed and answers false
// without writing. Masked frames take maskKey's bytes, least significant first.
bool BuildWebSocketFrame(uint8_t* out, size_t* size, const uint8_t* payload, size_t length, bool masked, bool text,
                         uint32_t maskKey = 0);

// One unit cut from received bytes.
struct NetUnit {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// How the next unit of a stream is cut.
enum class NetCut {
    kWhole,       // everything pending is one unit (raw sockets, the HTTP upgrade request)
    kAnswer,      // the first 16 bytes (the handshake answer)
    kFramed,      // framed packets and debugger packets
};

enum class NetUnpack {
    kUnit,      // *out holds one unit
    kNothing,   // nothing (more) to yield yet
    kMalformed, // the stream is out of step; what is pending was dropped
};

// Received bytes of one stream, kept between reads until they make units.
class NetUnpacker {
public:
    NetUnpacker() = default;
    ~NetUnpacker();
    NetUnpacker(const NetUnpacker&) = delete;
    NetUnpacker& operator=(const NetUnpacker&) = delete;

    // Bytes more the block can take now (framed streams stay within kNetMaxPending).
    size_t Room() const;
    // Appends received bytes; false (nothing taken) when they do not fit Room().
    bool Append(const uint8_t* data, size_t size);
    // Room for size more bytes (size <= Room()) at the end of what waits, to
    // receive into directly; Commit then says how many were written.
    uint8_t* Tail(size_t size);
    void Commit(size_t size);
    NetUnpack Next(NetCut cut, NetUnit* out);
    void Clear();
    // The block itself, for the caller to keep (freed with MEM_FREE), when the
    // unit just handed out ends where the next one starts, is at least
    // kNetAdoptMin bytes and fills at least half of the block: a large
    // packet then reaches its event without a copy. The unpacker goes on in
    // a fresh block of the same capacity holding what waits behind the unit.
    // Null (the caller copies the unit) otherwise.
    uint8_t* Surrender(const uint8_t* unit, size_t size);
    size_t Pending() const { return m_size - m_start; }
    // Bytes the framed packet whose header waits still lacks (0 without one).
    size_t Missing() const;
    // Bytes the block takes without growing, after what waits.
    size_t Spare() const { return m_capacity - Pending(); }
    // Bytes of a read of size (through Tail) that would land on pages of a
    // large block never mapped before (reads into small blocks count none).
    size_t Fresh(size_t size) const;

private:
    void Release();

    uint8_t* m_block = nullptr; // MemoryManager block, not cleared
    size_t m_capacity = 0;
    size_t m_size = 0;    // bytes held
    size_t m_start = 0;   // first byte not yet handed out
    size_t m_faulted = 0; // pages of the block mapped up to here
};

// One datagram: a whole framed packet gives its payload, a debugger packet
// itself; anything else (malformed or incomplete) is yielded whole, as it came.
NetUnit UnpackDatagram(const uint8_t* data, size_t size);
// The same without the debugger form: only a whole framed packet is reduced
// (what a datagram server posts).
NetUnit UnpackFramedDatagram(const uint8_t* data, size_t size);
