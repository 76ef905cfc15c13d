#include "net/rely.h"

#include <algorithm>
#include <array>
#include <list>
#include <string>
#include <vector>

#include "net/socket_table.h"
#include "net/wire.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

constexpr uint8_t kRelyUnsequenced = 0;
constexpr uint8_t kRelySequenced = 1;
constexpr uint8_t kRelyAck = 2;
constexpr size_t kRelyMaxAcks = kRelyWindow - 1;

struct RelyPeer {
    std::string address;
    int32_t port = 0;
    int32_t socketId = 0;
    std::array<uint32_t, kRelyWindow> ring{};
    uint32_t ackedUpTo = 0;
    uint32_t next = 0;
    int64_t lastAck = 0;
    int64_t lastHeard = 0;
};

struct RelyResend {
    uint32_t sequence = 0;
    std::vector<uint8_t> datagram;
    std::string address;
    int32_t port = 0;
    int32_t socketId = 0;
    int64_t lastSent = 0;
    int resends = 0;
};

struct RelyState {
    uint32_t sequence = 1;
    std::vector<RelyPeer> peers;   // creation order
    std::list<RelyResend> resends; // oldest send first
};

RelyState& State()
{
    static RelyState s_state;
    return s_state;
}

// Single-precision seconds since then, as the intervals are kept.
float SecondsSince(int64_t then, int64_t now)
{
    return static_cast<float>(now - then) / 1000000.0f;
}

// A datagram of the type with the next sequence number and the body; the
// checksum covers everything after its own four bytes.
std::vector<uint8_t> MakeDatagram(uint8_t type, uint32_t* sequence, const uint8_t* body, size_t size)
{
    std::vector<uint8_t> d(12 + size);
    d[4] = type;
    *sequence = State().sequence++;
    Net_WriteU32(d.data() + 8, *sequence);
    if (size) std::copy(body, body + size, d.begin() + 12);
    Net_WriteU32(d.data(), Net_Crc32Jam(d.data() + 4, d.size() - 4));
    return d;
}

int64_t SendDatagram(int32_t socketId, const std::string& host, int32_t port, const std::vector<uint8_t>& d)
{
    return Network_SendUDP(socketId, host.c_str(), port, d.data(), static_cast<int32_t>(d.size()), false);
}

void Queue(int32_t socketId, const std::string& host, int32_t port, uint32_t sequence, std::vector<uint8_t> datagram)
{
    RelyResend e;
    e.sequence = sequence;
    e.datagram = std::move(datagram);
    e.address = host;
    e.port = port;
    e.socketId = socketId;
    e.lastSent = Timing_Microseconds();
    State().resends.push_back(std::move(e));
}

void FlushAcks(RelyPeer& peer)
{
    const uint32_t n = (peer.next + kRelyWindow - peer.ackedUpTo) % kRelyWindow;
    if (n == 0) return;
    std::vector<uint8_t> body(4 * n);
    for (uint32_t i = 0; i < n; ++i) Net_WriteU32(body.data() + 4 * i, peer.ring[(peer.ackedUpTo + i) % kRelyWindow]);
    uint32_t sequence = 0;
    std::vector<uint8_t> d = MakeDatagram(kRelyAck, &sequence, body.data(), body.size());
    SendDatagram(peer.socketId, peer.address, peer.port, d);
    // Acknowledgements are sequenced and resent like data, within the socket's cap.
    if (Rely_UnackedCount(peer.socketId) < kRelyMaxUnacked) Queue(peer.socketId, peer.address, peer.port, sequence, std::move(d));
    peer.ackedUpTo = peer.next;
    peer.lastAck = Timing_Microseconds();
}

// False for a duplicate.
bool NoteReceived(int32_t socketId, const char* address, int32_t port, uint32_t sequence)
{
    std::vector<RelyPeer>& peers = State().peers;
    const int64_t now = Timing_Microseconds();
    auto it = std::find_if(peers.begin(), peers.end(), [&](const RelyPeer& p) {
        return p.socketId == socketId && p.port == port && p.address == address;
    });
    bool fresh = false;
    if (it == peers.end()) {
        if (Rely_PeerCount(socketId) >= kRelyMaxPeers) {
            // Any sender with a good checksum makes a peer: the one heard from longest ago goes.
            auto oldest = peers.end();
            for (auto p = peers.begin(); p != peers.end(); ++p)
                if (p->socketId == socketId && (oldest == peers.end() || p->lastHeard < oldest->lastHeard)) oldest = p;
            peers.erase(oldest);
        }
        RelyPeer p;
        p.address = address;
        p.port = port;
        p.socketId = socketId;
        p.lastAck = now;
        peers.push_back(std::move(p));
        it = peers.end() - 1;
        fresh = true;
    }
    RelyPeer& peer = *it;
    peer.lastHeard = now;
    if (!fresh && std::find(peer.ring.begin(), peer.ring.end(), sequence) != peer.ring.end()) {
        g_DebugConsole.Output("Already received packet %d from %s:%d\n", static_cast<int>(sequence), address, port);
        return false;
    }
    peer.ring[peer.next] = sequence;
    peer.next = (peer.next + 1) % kRelyWindow;
    if ((peer.next + 1) % kRelyWindow == peer.ackedUpTo) FlushAcks(peer);
    return true;
}

} // namespace

int64_t Rely_Send(int32_t socketId, const char* host, int32_t port, const uint8_t* data, size_t size)
{
    if (Rely_UnackedCount(socketId) >= kRelyMaxUnacked) return -1;
    uint32_t sequence = 0;
    std::vector<uint8_t> d = MakeDatagram(kRelySequenced, &sequence, data, size);
    const int64_t rc = SendDatagram(socketId, host ? host : "", port, d);
    Queue(socketId, host ? host : "", port, sequence, std::move(d));
    if (rc > 12) return rc - 12;
    return rc >= 0 ? -4 : rc;
}

bool Rely_Receive(int32_t socketId, const uint8_t* datagram, size_t length, const char* address, int32_t port,
                  const uint8_t** payload, size_t* payloadSize)
{
    if (length < 8) return false;
    if (Net_Crc32Jam(datagram + 4, length - 4) != Net_ReadU32(datagram)) {
        g_DebugConsole.Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
        return false;
    }
    const uint8_t type = datagram[4];
    if (type == kRelyUnsequenced) {
        *payload = datagram + 8;
        *payloadSize = length - 8;
        return true;
    }
    if (type != kRelySequenced && type != kRelyAck) {
        g_DebugConsole.Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
        return false;
    }
    if (length < 12) return false;
    const size_t count = (length - 12) / 4;
    if (type == kRelyAck && count > kRelyMaxAcks) {
        g_DebugConsole.Output("RELY: malformed packet from %s:%d (too many acknowledgements).  discarding!\n", address,
                              port);
        return false;
    }
    if (!NoteReceived(socketId, address, port, Net_ReadU32(datagram + 8))) return false;
    if (type == kRelySequenced) {
        *payload = datagram + 12;
        *payloadSize = length - 12;
        return true;
    }
    std::list<RelyResend>& resends = State().resends;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t acked = Net_ReadU32(datagram + 12 + 4 * i);
        const auto it = std::find_if(resends.begin(), resends.end(), [&](const RelyResend& e) {
            return e.sequence == acked && e.socketId == socketId;
        });
        if (it != resends.end()) resends.erase(it);
    }
    return false;
}

void Rely_Upkeep()
{
    if (State().peers.empty() && State().resends.empty()) return;
    const int64_t now = Timing_Microseconds();
    for (RelyPeer& peer : State().peers)
        if (SecondsSince(peer.lastAck, now) > static_cast<float>(kRelyAckInterval)) FlushAcks(peer);
    std::list<RelyResend>& resends = State().resends;
    while (!resends.empty() && SecondsSince(resends.front().lastSent, now) > static_cast<float>(kRelyResendInterval)) {
        RelyResend e = std::move(resends.front());
        resends.pop_front();
        if (e.resends >= kRelyMaxResends) continue;
        if (SendDatagram(e.socketId, e.address, e.port, e.datagram) < 0) continue;
        e.lastSent = now;
        ++e.resends;
        resends.push_back(std::move(e));
        break; // one resend a frame
    }
}

void Rely_ForgetSocket(int32_t socketId)
{
    std::vector<RelyPeer>& peers = State().peers;
    peers.erase(std::remove_if(peers.begin(), peers.end(), [&](const RelyPeer& p) { return p.socketId == socketId; }),
                peers.end());
    State().resends.remove_if([&](const RelyResend& e) { return e.socketId == socketId; });
}

size_t Rely_PeerCount(int32_t socketId)
{
    const std::vector<RelyPeer>& peers = State().peers;
    return static_cast<size_t>(
        std::count_if(peers.begin(), peers.end(), [&](const RelyPeer& p) { return p.socketId == socketId; }));
}

size_t Rely_UnackedCount(int32_t socketId)
{
    const std::list<RelyResend>& resends = State().resends;
    return static_cast<size_t>(
        std::count_if(resends.begin(), resends.end(), [&](const RelyResend& e) { return e.socketId == socketId; }));
}

void Rely_Reset()
{
    State().peers.clear();
    State().resends.clear();
    State().sequence = 1;
}
