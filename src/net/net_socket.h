// vvSocket: one endpoint: a TCP or UDP socket a script made, a client a
// server accepted, or a server's listening socket. It connects (with or
// without the handshake), reads and unpacks received bytes into Networking
// events, and sends framed, raw, UDP, broadcast and WebSocket data.
//
// Invariants:
// - Used only under "SocketMutex" (Sockets_Mutex).
// - The operating-system socket is always non-blocking. A stream send that
//   cannot go out whole keeps the rest in the send queue, which the
//   per-frame step drains; a send that would take the queue past
//   kNetMaxQueued answers -1 and queues nothing.
// - One frame reads at most kNetStreamBudget bytes of a stream (at most
//   kNetFreshBudget of them onto fresh pages of a large pending block) and
//   kNetDatagramBudget datagrams, and hands on at most kNetMessageBudget
//   messages of a socket (a packet, a WebSocket message or control frame);
//   the rest waits, in order, for the next frame, which hands it on before it
//   reads again.
// - Malformed data is reported at most kNetWarningsPerSecond times a second
//   per socket (the rest counted and summed up); a WebSocket peer that sends
//   more than kNetMaxMalformedInARow malformed messages without a good one
//   between is disconnected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/websocket.h"
#include "net/websocket_client.h"
#include "net/wire.h"
#include "platform/sockets.h"

class vvServer;

constexpr size_t kNetMaxQueued = 4u << 20;
constexpr size_t kNetStreamBudget = 1u << 20;
// Of those, at most this many may land on fresh pages of a large pending
// block (a large packet on its way): a mebibyte of fresh pages costs several
// milliseconds, so a peer announcing a huge length is read at this pace.
constexpr size_t kNetFreshBudget = 256u << 10;
constexpr int kNetDatagramBudget = 256;
constexpr int kNetMessageBudget = 256;
constexpr int kNetWarningsPerSecond = 3;
constexpr int kNetMaxMalformedInARow = 64;

// SocketType.
constexpr int32_t kSocketTcp = 0;
constexpr int32_t kSocketUdp = 1;
constexpr int32_t kSocketBluetooth = 2;
constexpr int32_t kSocketWs = 6;
constexpr int32_t kSocketWss = 7;
// Kinds 0, 3, 6 and 7 behave as streams; every other kind as datagrams.
bool Net_IsStreamKind(int32_t kind);

// Server-side client states.
constexpr int32_t kClientNew = 0;
constexpr int32_t kClientGreeted = 1;
constexpr int32_t kClientConnected = 2;
constexpr int32_t kClientClosed = 3;
constexpr int32_t kClientUpgrading = 4;

class vvSocket {
public:
    explicit vvSocket(int32_t kind);
    // An accepted client of a server.
    vvSocket(int32_t kind, SocketHandle accepted, vvServer* owner);
    vvSocket(const vvSocket&) = delete;
    vvSocket& operator=(const vvSocket&) = delete;
    ~vvSocket();

    // Makes the operating-system socket when there is none: 0, or -1 (kinds
    // without a transport answer -1 without a message).
    int CreateSocket();
    // Binds to the wildcard address and port (one retry with address reuse).
    int Bind(int port);
    int Listen(int backlog);
    void Close();

    // Connects: 0 when connected (and, with the handshake, after it
    // completed), or started while the asynchronous setting is on; -1 on failure.
    int ConnectWrap(const char* host, int port, bool handshake);
    // The plain connect of a raw TCP or UDP socket: no handshake, no
    // WebSocket, the same answers.
    int ConnectRaw(const char* host, int port);
    // Advances a pending connect or handshake (once per frame).
    void ProcessConnection();
    // Reads what a frame may read and hands each unit on (a data event, or
    // the owning server's packet handler). False when the peer has gone
    // (accepted clients) or nothing could be read.
    bool ReadStream();
    // Reads what a frame may read of a datagram socket; a datagram server's
    // main socket hands each datagram to the server.
    void ReadDatagrams(vvServer* server = nullptr);

    // One send of a stream, through the send queue: size, or -1.
    int64_t Send(const void* data, size_t size);
    // The same for two blocks that go out back to back (header and payload).
    int64_t SendParts(const void* first, size_t firstSize, const void* second, size_t secondSize);
    // Drains the send queue as far as the socket takes it.
    void FlushQueue();
    size_t Queued() const { return m_queue.size() - m_queueStart; }
    int64_t SendPacket(const void* data, size_t size);
    int64_t SendTo(const char* host, int port, const void* data, size_t size);
    int64_t SendUDP(const char* host, int port, const void* data, size_t size, bool framed);
    // A WebSocket message to an accepted client: one frame, binary or text.
    int64_t SendWebSocket(const void* data, size_t size, bool framed, bool text);
    int Broadcast(int port, const void* data, size_t size);
    // Joins FF02::1 on the target's interfaces and leaves the others.
    void SyncMulticast(const std::vector<uint32_t>& target);
    void SetMulticast(bool on, const std::vector<uint32_t>& adapters);
    int SetTimeouts(int readMs, int writeMs);
    int SetLinger();
    void UpdatePeerName();
    // Posts the data event of one unit.
    void Deliver(const uint8_t* data, size_t size, int messageType);
    // Whether messages read in an earlier frame still wait to be handed on.
    bool Backlogged() const { return m_backlog; }

    int32_t kind;
    SocketHandle sock;
    int32_t state = kClientNew;
    bool raw = false;
    bool reliable = false;
    bool multicast = false;
    bool broadcastOn = false;
    bool connectPending = false;
    bool wantHandshake = false;
    bool handshakeRunning = false;
    bool wsConnectPending = false; // the WebSocket client is connecting
    int32_t handshakeStep = 0;
    int64_t stepStart = 0;
    int64_t connectStart = 0;
    int64_t acceptedAt = 0; // when a server accepted this client
    short polledEvents = 0; // the readiness its server sampled for it in this pass
    int32_t id = -1;
    char address[64] = {};
    int32_t port = 0;
    int32_t otherPort = 0;
    int32_t readTimeout = 120;
    int32_t writeTimeout = 120;
    std::string wsProtocol;
    WebSocketURL url;                         // a ws or wss socket's parsed URL
    std::unique_ptr<WebSocketClient> wsClient; // a ws or wss socket's connection
    vvServer* owner = nullptr;
    std::set<uint32_t> joinedGroups;
    NetUnpacker unpacker;
    WsFrameReader frames;
    std::string request; // the upgrade request while it arrives

private:
    int Connect(const char* host, int port);
    void StartWebSocket();
    // Gives the WebSocket client up (its socket goes at once).
    void DropWebSocket();
    // ConnectWrap of ws and wss sockets.
    int ConnectWebSocket(const char* target, int port);
    // Hands the connection's outcome on: the handshake when wanted, else the result.
    void Connected();
    // 0 failed, 1 in progress, 2 completed.
    int ProcessHVSHandshake(int64_t now);
    // 2 n bytes read, 1 not yet, 0 mismatch.
    int ReadExact(uint8_t* out, size_t n);
    // Hands the units the unpacker has to the owner or to delivery, while
    // the frame's message budget lasts; false when the stream went out of step.
    bool DrainUnits(int messageType);
    // Reports malformed data (at a bounded rate) and counts it.
    void WarnMalformed();
    // One close frame with the code to a WebSocket server's client.
    void SendWebSocketClose(uint16_t code);
    // The messages of a ws or wss client socket.
    bool ReadWebSocketClient();
    // The bytes of one WebSocket read (accepted clients of a WebSocket server).
    bool TakeWebSocketBytes(const uint8_t* data, size_t size);
    // Whether the frame's message budget is spent; marks the backlog then.
    bool BudgetSpent();

    std::vector<uint8_t> m_recv;    // receive block
    std::unique_ptr<uint8_t[]> m_datagrams; // a datagram socket's receive blocks, one a datagram of a call
    std::vector<uint8_t> m_scratch; // framing block
    std::vector<uint8_t> m_queue;   // bytes a stream send could not hand over yet
    sockaddr_in6 m_lastFrom{};      // the last datagram's sender and its text
    char m_lastFromText[sizeof address] = {};
    size_t m_queueStart = 0;
    int m_messagesLeft = kNetMessageBudget; // of this frame's budget
    bool m_backlog = false;
    int m_wsDrainType = -1; // the message type of a WebSocket message still in the unpacker, -1 none
    // Malformed-data reports: the second they count in, those printed and
    // those left out in it, and malformed messages since the last good unit.
    int64_t m_warnSecond = 0;
    int m_warned = 0;
    int64_t m_unwarned = 0;
    int m_malformedInARow = 0;
};
