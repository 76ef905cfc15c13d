/*
 * Numbers outgoing payloads, holds each datagram until it is acknowledged or given up, and filters
 * what arrives. Rely_Send builds a datagram, sends it and queues it; Rely_Receive checks an
 * incoming one and passes its number to the sender's peer record, whose ring both spots repeats
 * and collects numbers to acknowledge. Rely_Upkeep, run once a frame, flushes those
 * acknowledgements and resends or abandons overdue datagrams. All of this shares one RelyState,
 * whose lists, hash indexes and per-socket counts must change together, so single entries are
 * removed through DropPeer and Unqueue.
 */
#include "net/rely.h"

#include <algorithm>
#include <array>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/socket_table.h"
#include "net/wire.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/sockets.h"

namespace {

constexpr uint8_t kRelyUnsequenced = 0;
constexpr uint8_t kRelySequenced = 1;
constexpr uint8_t kRelyAck = 2;
// One less than the ring size, because equal ring positions mean nothing is pending: a full ring
// of 255 would look empty.
constexpr size_t kRelyMaxAcks = kRelyWindow - 1;

struct PeerKey {
    int32_t socketId;
    int32_t port;
    std::string address;
    bool operator==(const PeerKey&) const = default;
};

struct PeerKeyHash {
    size_t operator()(const PeerKey& k) const
    {
        // The casts to unsigned 32 bits keep a negative port from sign-extending over the socket
        // id in the upper half. The shift brings well-mixed upper bits down to where bucket
        // selection uses them.
        const uint64_t mixed = (uint64_t(uint32_t(k.socketId)) << 32 | uint32_t(k.port)) * 0x9E3779B97F4A7C55ull;
        return std::hash<std::string>()(k.address) ^ size_t(mixed >> 17);
    }
};

struct RelyPeer {
    PeerKey key;
    // Serves two purposes: the whole ring is the duplicate window, while the slots from ackedUpTo
    // up to, but not including, next still await acknowledgement.
    std::array<uint32_t, kRelyWindow> ring{};
    uint32_t ackedUpTo = 0;
    uint32_t next = 0;
    int64_t lastAck = 0;
    int64_t lastHeard = 0;
};

struct RelyResend {
    uint32_t sequence = 0;
    // Kept byte for byte, so a resend carries the same number and checksum and the receiver can
    // recognise it as a repeat.
    std::vector<uint8_t> datagram;
    std::string address;
    int32_t port = 0;
    int32_t socketId = 0;
    int64_t lastSent = 0;
    int resends = 0;
};

// What one socket holds: counts kept beside the lists so no check walks them.
struct SocketCounts {
    size_t peers = 0;
    size_t unacked = 0;
    uint64_t newPeersFrame = 0; // the frame newPeers counts
    size_t newPeers = 0;
};

struct RelyState {
    // One counter for all sockets and peers, which lets resendIndex use the number alone as its
    // key.
    uint32_t sequence = 1;
    uint64_t frame = 0;
    uint64_t ackLookups = 0;
    // A list, because the index stores iterators that must survive insertions and removals of
    // other entries.
    std::list<RelyPeer> peers; // creation order
    std::unordered_map<PeerKey, std::list<RelyPeer>::iterator, PeerKeyHash> peerIndex;
    std::list<RelyResend> resends; // oldest send first
    std::unordered_map<uint32_t, std::list<RelyResend>::iterator> resendIndex; // by sequence number
    std::unordered_map<int32_t, SocketCounts> sockets;
};

RelyState& State()
{
    static RelyState s_state;
    return s_state;
}

// Creates a zeroed entry for an unknown socket; the public count queries use find instead, so
// asking about a socket adds nothing.
SocketCounts& CountsOf(int32_t socketId) { return State().sockets[socketId]; }

// Single-precision seconds since then, as the intervals are kept.
float SecondsSince(int64_t then, int64_t now)
{
    // Subtracting as 64-bit integers first means only the small difference is rounded to float,
    // not the large clock values.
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
    // Must come last, since the checksum covers the type, the number and the body written above.
    Net_WriteU32(d.data(), Net_Crc32Jam(d.data() + 4, d.size() - 4));
    return d;
}

// The numeric text of the address a host resolves to, as a received
// datagram names its sender; the host itself when it does not resolve (its
// send then fails and says why).
std::string NumericAddress(const char* host)
{
    sockaddr_in6 resolved{};
    char text[128];
    if (!Sockets_Resolve(host, &resolved) ||
        !Sockets_AddressToText(reinterpret_cast<const sockaddr*>(&resolved), text, sizeof text))
        return host;
    return text;
}

int64_t Rely_SendDatagram(int32_t socketId, const std::string& host, int32_t port, const std::vector<uint8_t>& d)
{
    // Passing false for framed avoids the branch of Network_SendUDP that leads back to Rely_Send,
    // which would wrap and queue the finished datagram again.
    return Network_SendUDP(socketId, host.c_str(), port, d.data(), static_cast<int32_t>(d.size()), false);
}

void Queue(int32_t socketId, const std::string& host, int32_t port, uint32_t sequence, std::vector<uint8_t> datagram)
{
    RelyState& s = State();
    RelyResend e;
    e.sequence = sequence;
    e.datagram = std::move(datagram);
    e.address = host;
    e.port = port;
    e.socketId = socketId;
    e.lastSent = Timing_Microseconds();
    s.resends.push_back(std::move(e));
    s.resendIndex[sequence] = std::prev(s.resends.end());
    ++CountsOf(socketId).unacked;
}

void Unqueue(std::list<RelyResend>::iterator it)
{
    RelyState& s = State();
    // The count and the index entry are found through fields of the list node, so the node is
    // erased last.
    --CountsOf(it->socketId).unacked;
    s.resendIndex.erase(it->sequence);
    s.resends.erase(it);
}

void Rely_FlushAcks(RelyPeer& peer)
{
    // Pending count across the wrap: with next 3 and ackedUpTo 250, (3 + 255 - 250) % 255 = 8,
    // which is slots 250 to 254 and then 0 to 2.
    const uint32_t n = (peer.next + kRelyWindow - peer.ackedUpTo) % kRelyWindow;
    // Returns without touching lastAck, so a peer that has been quiet for over a second gets its
    // next number acknowledged at the following upkeep.
    if (n == 0) return;
    std::vector<uint8_t> body(4 * n);
    for (uint32_t i = 0; i < n; ++i) Net_WriteU32(body.data() + 4 * i, peer.ring[(peer.ackedUpTo + i) % kRelyWindow]);
    uint32_t sequence = 0;
    const std::vector<uint8_t> d = MakeDatagram(kRelyAck, &sequence, body.data(), body.size());
    // Sent once: a lost acknowledgement is made good when the data comes again.
    Rely_SendDatagram(peer.key.socketId, peer.key.address, peer.key.port, d);
    peer.ackedUpTo = peer.next;
    peer.lastAck = Timing_Microseconds();
}

// Puts a number among those the peer is to acknowledge.
void Pend(RelyPeer& peer, uint32_t sequence)
{
    peer.ring[peer.next] = sequence;
    peer.next = (peer.next + 1) % kRelyWindow;
    // Flushes at 254 pending numbers, before next can catch up with ackedUpTo and make them all
    // appear acknowledged.
    if ((peer.next + 1) % kRelyWindow == peer.ackedUpTo) Rely_FlushAcks(peer);
}

void DropPeer(std::list<RelyPeer>::iterator it)
{
    RelyState& s = State();
    --CountsOf(it->key.socketId).peers;
    s.peerIndex.erase(it->key);
    s.peers.erase(it);
}

// The peer of a sender, made when new (the socket's oldest goes at its cap).
RelyPeer& PeerFor(int32_t socketId, const char* address, int32_t port, int64_t now, bool* fresh)
{
    RelyState& s = State();
    PeerKey key{socketId, port, address};
    const auto found = s.peerIndex.find(key);
    *fresh = found == s.peerIndex.end();
    if (!*fresh) return *found->second;
    SocketCounts& counts = CountsOf(socketId);
    if (counts.peers >= kRelyMaxPeers) {
        // Any sender with a good checksum makes a peer: the one heard from longest ago goes.
        auto oldest = s.peers.end();
        // Walks the peers of all sockets, but only when a new sender meets a full socket. The cap
        // guarantees a match, so oldest is a real entry when dropped; on a tie the earlier created
        // peer goes.
        for (auto p = s.peers.begin(); p != s.peers.end(); ++p)
            if (p->key.socketId == socketId && (oldest == s.peers.end() || p->lastHeard < oldest->lastHeard)) oldest = p;
        DropPeer(oldest);
    }
    // The per-frame count restarts lazily, at the first new peer of a frame, so upkeep need not
    // visit every socket.
    if (counts.newPeersFrame != s.frame) counts.newPeersFrame = s.frame, counts.newPeers = 0;
    ++counts.newPeers;
    ++counts.peers;
    RelyPeer p;
    p.key = std::move(key);
    p.lastAck = now;
    s.peers.push_back(std::move(p));
    s.peerIndex.emplace(s.peers.back().key, std::prev(s.peers.end()));
    return s.peers.back();
}

// False for a duplicate. A duplicate data datagram is acknowledged again.
bool Rely_NoteReceived(int32_t socketId, const char* address, int32_t port, uint32_t sequence, bool data)
{
    const int64_t now = Timing_Microseconds();
    bool fresh = false;
    RelyPeer& peer = PeerFor(socketId, address, port, now, &fresh);
    peer.lastHeard = now;
    // A new peer's ring is all zeros, so searching it would mistake the number 0 for a repeat. A
    // number is forgotten once 255 later entries have overwritten it, and repeats put back by Pend
    // count among those.
    if (!fresh && std::find(peer.ring.begin(), peer.ring.end(), sequence) != peer.ring.end()) {
        g_DebugConsole.Output("Already received packet %d from %s:%d\n", static_cast<int>(sequence), address, port);
        if (data) Pend(peer, sequence);
        return false;
    }
    Pend(peer, sequence);
    return true;
}

} // namespace

int64_t Rely_Send(int32_t socketId, const char* host, int32_t port, const uint8_t* data, size_t size)
{
    if (Rely_UnackedCount(socketId) >= kRelyMaxUnacked) return -1;
    uint32_t sequence = 0;
    std::vector<uint8_t> d = MakeDatagram(kRelySequenced, &sequence, data, size);
    // Resolved once: resends go where the first send went, and only that
    // address may acknowledge it.
    const std::string destination = NumericAddress(host ? host : "");
    const int64_t rc = Rely_SendDatagram(socketId, destination, port, d);
    // Queued whatever the send returned, so a failed first send is still tried again by
    // Rely_Upkeep. The move has to follow the send, which reads the same bytes.
    Queue(socketId, destination, port, sequence, std::move(d));
    // The 12 header bytes are taken off: a 20-byte payload goes out as 32 and returns 20. An empty
    // payload sends just 12 and so returns -4, though it is queued.
    if (rc > 12) return rc - 12;
    return rc >= 0 ? -4 : rc;
}

bool Rely_Receive(int32_t socketId, const uint8_t* datagram, size_t length, const char* address, int32_t port,
                  const uint8_t** payload, size_t* payloadSize)
{
    if (length < 4) return false; // not even a checksum
    if (Net_Crc32Jam(datagram + 4, length - 4) != Net_ReadU32(datagram)) {
        g_DebugConsole.Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
        return false;
    }
    if (length < 8) return false;
    const uint8_t type = datagram[4];
    // Unsequenced datagrams have an 8-byte header and bypass the peer records: no duplicate check
    // and no acknowledgement. The payload points into the caller's datagram and lives only as long
    // as it does.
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
    // Rounds down, so one to three trailing bytes are ignored. The largest accepted
    // acknowledgement carries 254 numbers, or 12 + 1016 = 1028 bytes.
    const size_t count = (length - 12) / 4;
    if (type == kRelyAck && count > kRelyMaxAcks) {
        g_DebugConsole.Output("RELY: malformed packet from %s:%d (too many acknowledgements).  discarding!\n", address,
                              port);
        return false;
    }
    // Acknowledgements are noted too, so a repeated one stops here before its numbers are looked
    // up.
    if (!Rely_NoteReceived(socketId, address, port, Net_ReadU32(datagram + 8), type == kRelySequenced)) return false;
    if (type == kRelySequenced) {
        *payload = datagram + 12;
        *payloadSize = length - 12;
        return true;
    }
    RelyState& s = State();
    for (size_t i = 0; i < count; ++i) {
        ++s.ackLookups;
        const auto it = s.resendIndex.find(Net_ReadU32(datagram + 12 + 4 * i));
        if (it == s.resendIndex.end()) continue;
        // Numbers are one count from 1 and the checksum has no key: anyone
        // can name them, so only the datagram's own destination counts.
        const RelyResend& sent = *it->second;
        // Unqueue erases both the index entry and the node, so neither it nor sent may be used
        // afterwards.
        if (sent.socketId == socketId && sent.port == port && sent.address == address) Unqueue(it->second);
    }
    return false;
}

size_t Rely_NewPeersLeft(int32_t socketId)
{
    const auto it = State().sockets.find(socketId);
    if (it == State().sockets.end() || it->second.newPeersFrame != State().frame) return kRelyNewPeersPerFrame;
    // The min keeps the unsigned subtraction from wrapping: 70 new peers give 64 - 64 = 0.
    return kRelyNewPeersPerFrame - std::min(it->second.newPeers, kRelyNewPeersPerFrame);
}

void Rely_Upkeep()
{
    RelyState& s = State();
    // Advanced before the early return, so the new-peer allowance also renews in frames with
    // nothing to do.
    ++s.frame;
    if (s.peers.empty() && s.resends.empty()) return;
    const int64_t now = Timing_Microseconds();
    for (RelyPeer& peer : s.peers)
        if (SecondsSince(peer.lastAck, now) > static_cast<float>(kRelyAckInterval)) Rely_FlushAcks(peer);
    // The front was sent longest ago, so if it is not due, none behind it is. Abandoned entries do
    // not use up the frame's one resend; the loop carries on to the next due entry.
    while (!s.resends.empty() && SecondsSince(s.resends.front().lastSent, now) > static_cast<float>(kRelyResendInterval)) {
        const auto head = s.resends.begin();
        // An entry gets its first send plus up to ten resends, then one more interval for an
        // acknowledgement before it is dropped. A resend that fails drops it at once.
        if (head->resends >= kRelyMaxResends || Rely_SendDatagram(head->socketId, head->address, head->port, head->datagram) < 0) {
            Unqueue(head);
            continue;
        }
        head->lastSent = now;
        ++head->resends;
        s.resends.splice(s.resends.end(), s.resends, head); // the index still points at it
        break; // one resend a frame
    }
}

void Rely_ForgetSocket(int32_t socketId)
{
    RelyState& s = State();
    for (auto it = s.peers.begin(); it != s.peers.end();) {
        const auto next = std::next(it);
        if (it->key.socketId == socketId) DropPeer(it);
        it = next;
    }
    for (auto it = s.resends.begin(); it != s.resends.end();) {
        const auto next = std::next(it);
        if (it->socketId == socketId) Unqueue(it);
        it = next;
    }
    // Must follow both loops: DropPeer and Unqueue decrement through CountsOf, which would
    // recreate an erased entry at zero and wrap its count to a huge value, making Rely_Send refuse
    // the socket.
    s.sockets.erase(socketId);
}

size_t Rely_PeerCount(int32_t socketId)
{
    const auto it = State().sockets.find(socketId);
    return it == State().sockets.end() ? 0 : it->second.peers;
}

size_t Rely_UnackedCount(int32_t socketId)
{
    const auto it = State().sockets.find(socketId);
    return it == State().sockets.end() ? 0 : it->second.unacked;
}

uint64_t Rely_AckLookups() { return State().ackLookups; }

void Rely_Reset()
{
    RelyState& s = State();
    s.peers.clear();
    s.peerIndex.clear();
    s.resends.clear();
    s.resendIndex.clear();
    s.sockets.clear();
    // Restarting the numbers relies on the index being empty, as reused numbers would collide with
    // old entries. The frame and lookup counters run on.
    s.sequence = 1;
}
