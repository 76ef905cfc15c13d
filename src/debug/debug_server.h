// The debugger link's server: listening sockets on loopback (or on one given
// address), one debugger connection at a time with the runtime's handshake,
// debugger packets cut from the stream, replies sent whole or queued.
//
// Invariants:
// - A packet is 16 bytes to 16 MiB (the cut refuses any other length word).
// - A packet that breaks a bound is dropped with a console line; the second
//   such packet of a connection closes it.
// - A reply over kDebugReplyCap is not sent: the connection is closed with a
//   console line naming the command.
// - Process never runs inside itself (the paused loop may call it while a
//   frame is running, never while a packet is being handled).
// - While held (a modal dialog blocks the main thread), only ServeHeld runs,
//   on the debugger's thread: it sends waiting replies, accepts no one, and
//   keeps at most kDebugHeldPackets complete packets; a lost connection or a
//   malformed packet is dealt with by Release, on the main thread, which
//   then handles the kept packets in order and reads on (a debugger that
//   left while held is let go then, whether or not the thread saw it go).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "debug/debug_session.h"
#include "net/wire.h"
#include "platform/sockets.h"

constexpr size_t kDebugHeldPackets = 64;

class DebugServer {
public:
    DebugServer() = default;
    ~DebugServer();
    DebugServer(const DebugServer&) = delete;
    DebugServer& operator=(const DebugServer&) = delete;

    // Listens on the address (empty: 127.0.0.1 and ::1) and port (0: one the
    // system picks); false with a console line when nothing listens.
    bool Listen(const std::string& address, int port);
    int Port() const { return m_port; }
    bool Connected() const { return m_state == State::kConnected; }
    // Accepts, reads and handles what has arrived, and sends what waits.
    void Process();
    // Closes the connection (the link is told).
    void Disconnect();
    // The modal-dialog hold: Hold and Release on the main thread around the
    // thread that calls ServeHeld.
    void Hold() { m_holding = true; }
    void ServeHeld();
    void Release();
    size_t HeldPackets() const { return m_heldCount; }
    DebugSession& Session() { return m_session; }
    // The bytes its receive, reply and send buffers hold on to.
    size_t BufferBytes() const
    {
        return m_unpacker.Pending() + m_unpacker.Spare() + m_reply.Capacity() + m_queue.capacity();
    }
    // A smaller reply cap (tests of the cap).
    void SetReplyCap(size_t cap) { m_reply.SetCap(cap); }

private:
    enum class State { kNone, kGreeted, kConnected };
    void Accept();
    bool Read();
    // Handles what the unpacker holds; false when the connection went.
    bool Drain();
    bool Handle(const uint8_t* data, size_t size);
    bool Malformed(const char* reason);
    bool Send(const uint8_t* data, size_t size);
    bool Flush();

    std::vector<SocketHandle> m_listeners;
    SocketHandle m_client;
    NetUnpacker m_unpacker;
    State m_state = State::kNone;
    int m_port = -1;
    int m_malformed = 0;
    bool m_busy = false;
    std::vector<uint8_t> m_queue; // reply bytes the socket did not take yet
    size_t m_queueStart = 0;
    DebugSession m_session;
    DebugReply m_reply;
    bool m_holding = false;
    std::vector<std::vector<uint8_t>> m_held; // complete packets kept while held
    std::atomic<size_t> m_heldCount{0};       // their number, readable from the main thread
    int m_heldMalformed = 0;
    bool m_lostWhileHeld = false;
};

// What the server tells the link.
void DebugLink_OnConnected(bool connected);
