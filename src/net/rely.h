// Reliable UDP: sequenced datagrams with a checksum, resent until the
// receiver acknowledges them; received ones checked, de-duplicated and
// acknowledged before unpacking.
//
// Invariants:
// - Used only under "SocketMutex"; times come from the runtime clock.
// - Only data is queued for resending: an acknowledgement datagram goes out
//   once (it is sequenced, so the peer acknowledges it in turn), and a data
//   datagram received again is acknowledged again, for its sender evidently
//   missed the first acknowledgement.
// - An acknowledgement clears a datagram only when it comes through the
//   sending socket from the address and port the datagram went to (the host
//   resolved once, at the send, to the numeric text senders are named by).
// - A socket keeps at most kRelyMaxPeers peers (the one heard from longest
//   ago goes), takes at most kRelyNewPeersPerFrame new ones a frame (the
//   reader leaves the rest of the socket's datagrams for the next frame), and
//   keeps kRelyMaxUnacked unacknowledged datagrams (sends beyond answer -1);
//   an entry goes after kRelyMaxResends resends; a destroyed socket's peers
//   and entries go with it.
// - Work per datagram is bounded: a peer and an unacknowledged datagram are
//   found by hash (an acknowledgement datagram carries at most 254 numbers),
//   the duplicate window is 255 numbers.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kRelyMaxPeers = 256;
constexpr size_t kRelyNewPeersPerFrame = 64;
constexpr size_t kRelyMaxUnacked = 1024;
constexpr int kRelyMaxResends = 10;
constexpr uint32_t kRelyWindow = 255;
constexpr double kRelyResendInterval = 3.0;
constexpr double kRelyAckInterval = 1.0;

// Sends a framed payload as one sequenced datagram: payload bytes sent, -4
// when no more than the header went out, -1 when the socket is at its cap,
// or a negative send result.
int64_t Rely_Send(int32_t socketId, const char* host, int32_t port, const uint8_t* data, size_t size);
// The payload of a received datagram to unpack, or false (acknowledgements,
// duplicates, damaged or malformed datagrams).
bool Rely_Receive(int32_t socketId, const uint8_t* datagram, size_t length, const char* address, int32_t port,
                  const uint8_t** payload, size_t* payloadSize);
// How many new peers the socket may still take this frame: its reader reads
// no more datagrams than that, and leaves the rest for the next frame.
size_t Rely_NewPeersLeft(int32_t socketId);
// Acknowledgements due and one resend due (once per frame; a frame's count of
// new peers starts again here).
void Rely_Upkeep();
// Drops a socket's peers and entries.
void Rely_ForgetSocket(int32_t socketId);
// Counts for tests and checks.
size_t Rely_PeerCount(int32_t socketId);
size_t Rely_UnackedCount(int32_t socketId);
// Lookups made to match acknowledged numbers with unacknowledged datagrams,
// since the start (one a number).
uint64_t Rely_AckLookups();
// Everything (shut-down, tests); the sequence starts at 1 again.
void Rely_Reset();
