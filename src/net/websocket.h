// The server side of WebSocket (RFC 6455): the HTTP upgrade request a
// browser opens with, and the frames it sends afterwards.
//
// Invariants:
// - An upgrade request is read up to its blank line and never beyond
//   kWsMaxRequest bytes; header lines are bounds-checked and values trimmed.
// - A frame reader holds at most one frame's bytes (header and at most
//   kNetMaxPayload of payload) and one message being assembled (at most
//   kNetMaxPayload bytes). A message handed out stays valid until the next
//   Append.
// - A frame above the limit, a message that grows past it, a control frame
//   above 125 bytes or fragmented, and a frame masked the wrong way (a
//   browser's must be masked, a server's must not) close the connection
//   (kViolation with the close code 1009 or 1002). A server's frames are
//   held to the rest of RFC 6455 too, as no extension is ever negotiated:
//   reserved bits set close with 1002, a text message that is not UTF-8
//   with 1007.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kWsMaxRequest = 8192;
constexpr uint16_t kWsCloseProtocolError = 1002;
constexpr uint16_t kWsCloseInvalidData = 1007;
constexpr uint16_t kWsClosePolicy = 1008;
constexpr uint16_t kWsCloseTooBig = 1009;

enum class WsUpgrade {
    kIncomplete, // the blank line has not arrived yet
    kAccepted,   // *key holds Sec-WebSocket-Key
    kFailed,     // *reason holds the failure's text
    kTooLarge,   // more than kWsMaxRequest bytes without a blank line
};

// Reads a request (what arrived so far). *consumed gets the request's length
// including its blank line (bytes after it are the first frames).
WsUpgrade WsUpgrade_Parse(const uint8_t* data, size_t size, std::string* key, const char** reason,
                          size_t* consumed);
// Base64 of SHA-1 of the key and the protocol's fixed text.
std::string WsUpgrade_AcceptValue(const std::string& key);
// The 101 reply for an accept value.
std::string WsUpgrade_Reply(const std::string& accept);

// Whether the bytes are UTF-8 as RFC 3629 has it (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool Ws_IsUtf8(const uint8_t* data, size_t size);

enum class WsRead {
    kNothing,  // no whole message yet
    kMessage,  // a whole data message (*out)
    kPing,     // a ping: answer with a pong of *out's bytes
    kClosed,   // a close frame (code in out->closeCode, -1 none); the rest of the read is dropped
    kUnknown,  // an unknown opcode (out->opcode, out->header, out->size = bytes left); the rest is dropped
    kViolation // the connection must close with out->closeCode
};

struct WsMessage {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool text = false;
    int closeCode = -1;
    int opcode = 0;
    int header = 0;
};

class WsFrameReader {
public:
    // fromServer: the reader of a client, which takes unmasked frames only.
    explicit WsFrameReader(bool fromServer = false) : m_fromServer(fromServer) {}
    // Bytes the reader can take now.
    size_t Room() const;
    // False (nothing taken) when the bytes do not fit Room().
    bool Append(const uint8_t* data, size_t size);
    WsRead Next(WsMessage* out);
    size_t Pending() const { return m_bytes.size() - m_start; }

private:
    void DropPending();
    // Room in the message being assembled for need bytes.
    void Grow(size_t need);

    std::vector<uint8_t> m_bytes;
    size_t m_start = 0;
    std::vector<uint8_t> m_message; // fragments so far
    bool m_assembling = false;
    bool m_text = false;
    bool m_fromServer;
};
