// The WebSocket client behind ws and wss sockets: the URL parser, and a
// client that connects to a server, asks for the upgrade and then exchanges
// whole text or binary messages.
//
// Invariants:
// - Everything runs on the calling (game) thread over a non-blocking
//   socket: the client advances only inside its own operations, never waits
//   except in WaitConnected, and keeps no thread.
// - Connected and failed are final. A close from the server (or a message
//   the client refuses) only sets the closed flag: sends are refused and
//   nothing more is received.
// - Every byte from the server is bounded: the upgrade reply's head at
//   kWsMaxRequest bytes, a refused upgrade's body at kWsMaxRefusalBody, one
//   message at kNetMaxPayload (the frame reader of the client side), and one
//   Receive reads at most kNetStreamBudget bytes.
// - wss trusts the system's store, and the authority in
//   NetSettings::testAuthorityPem when a test sets one. Queued sends hold at most
//   kWsMaxQueuedSend bytes; control frames wait for no more than one pong
//   (the latest ping's, as RFC 6455 allows) and one close, so a server that
//   pings and never reads holds a bounded few bytes. One Receive handles at
//   most kNetMessageBudget control frames.
// - A frame RFC 6455 says to fail (reserved bits without an extension, text
//   that is not UTF-8, bad masking or lengths, an unknown opcode) fails the
//   connection: a close frame with the code, then the closed flag, and
//   ConnectionFailed answers true from then on.
// - Frames the client sends are masked with keys from getrandom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/host_lookup.h"
#include "net/tls_session.h"
#include "net/websocket.h"
#include "platform/sockets.h"

constexpr size_t kWsMaxRefusalBody = 64u << 10;
constexpr size_t kWsMaxQueuedSend = 16u << 20;
// The longest sub-protocol text the request carries.
constexpr size_t kWsMaxProtocol = 500;

struct WebSocketURL {
    int32_t scheme = 0; // 0 ws, 1 wss
    std::string host;
    uint16_t port = 80;
    std::string path = "/";
};

// Throws std::runtime_error("Invalid WebSocket URL '<url>'") on a malformed URL.
WebSocketURL ParseWebSocketURL(const std::string& url, int32_t defaultScheme);

class WebSocketClient {
public:
    virtual ~WebSocketClient() = default;
    // 0 connecting, 1 connected, 2 failed.
    virtual int GetConnectState() = 0;
    // Waits at most ms milliseconds (negative: without limit) for the outcome.
    virtual int WaitConnected(int ms) = 0;
    // Whether the message went out or waits in the queue.
    virtual bool Send(const uint8_t* data, size_t size, bool text) = 0;
    // The next whole message; its bytes stay valid until the next Receive.
    virtual bool Receive(const uint8_t** data, size_t* size, bool* text) = 0;
    virtual bool IsConnectionClosed() = 0;
    // Whether the client failed the connection for what the server sent.
    virtual bool ConnectionFailed() const { return false; }
};

// The client over the platform's sockets, with TLS for wss.
class SocketWebSocketClient final : public WebSocketClient {
public:
    // Starts the connection; failures are printed and leave the client failed.
    SocketWebSocketClient(int32_t socketId, const WebSocketURL& url, const std::string* protocol);
    SocketWebSocketClient(const SocketWebSocketClient&) = delete;
    SocketWebSocketClient& operator=(const SocketWebSocketClient&) = delete;

    int GetConnectState() override;
    int WaitConnected(int ms) override;
    bool Send(const uint8_t* data, size_t size, bool text) override;
    bool Receive(const uint8_t** data, size_t* size, bool* text) override;
    bool IsConnectionClosed() override { return m_closed; }
    bool ConnectionFailed() const override { return m_protocolFailed; }

    // Bytes of the messages waiting behind the one in flight.
    size_t QueuedBytes() const { return m_queuedBytes; }
    // Bytes waiting to go out: the frame in flight, control frames and queued messages.
    size_t PendingBytes() const;

private:
    enum class Phase { kResolving, kConnecting, kSecuring, kUpgrading, kRefused, kOpen, kFailed };

    // Advances the lookup, connecting and the upgrade.
    void Advance();
    // Connects to the next address of the host that takes a connect;
    // false (printed) when none is left.
    bool ConnectNext();
    void Fail();
    // Reads what is there (at most max bytes) into *into; false when the
    // server has gone or the socket failed (errno kept), *got the count.
    bool ReadSome(std::string* into, size_t max, size_t* got);
    void TakeReplyHead();
    void FinishRefusal();
    // Writes the item in flight as far as the socket takes it; starts the
    // next queued item when the one in flight is done.
    void PumpSend();
    void WriteControl(uint8_t opcode, const uint8_t* payload, size_t size);
    void LoseConnection(const char* why);
    // Fails the connection with a close frame of the code and the console line.
    void FailConnection(uint16_t code);
    // The stream's bytes, through TLS for wss: as the platform's receive and send.
    int64_t RecvBytes(void* out, size_t size);
    int64_t SendBytes(const void* data, size_t size);
    // How much one receive should ask for.
    size_t ReadHint() const;

    struct Item {
        std::vector<uint8_t> bytes;
        bool text = false;
    };

    int32_t m_id;
    WebSocketURL m_url;
    SocketHandle m_sock;
    std::unique_ptr<TlsSession> m_tls; // wss
    Phase m_phase = Phase::kResolving;
    std::unique_ptr<HostLookup> m_lookup; // the host's addresses
    size_t m_nextAddress = 0;             // the next one to try
    bool m_connected = false;
    bool m_failed = false;
    bool m_closed = false;
    bool m_protocolFailed = false;
    // The answer to the latest ping, when one is due (an older one is not).
    bool m_pongDue = false;
    std::vector<uint8_t> m_pong;
    std::string m_key;      // Sec-WebSocket-Key
    std::string m_out;      // the upgrade request still to be written
    std::string m_in;       // the reply's head, then a refused upgrade's body
    std::deque<Item> m_queue;
    size_t m_queuedBytes = 0;
    std::vector<uint8_t> m_wire; // the frame going out (a message or a control frame), then at most a close
    size_t m_wireSent = 0;
    size_t m_bodyWant = kWsMaxRefusalBody;
    bool m_chunked = false; // the refused body comes in chunks
    std::vector<uint8_t> m_recv;
    WsFrameReader m_frames{true};
};
