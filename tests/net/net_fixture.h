// The networking area over real loopback sockets: every delivered
// Networking event captured (its map's numbers and texts, and the bytes of
// its buffer), the debug console captured, the runtime clock manual, and
// plain POSIX peers for the tests' side of a connection.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/value.h"
#include "support/async_record.h"
#include "support/values.h"

// bytes: the buffer's contents, for data events.
using NetEvent = testsupport::AsyncRecord;

class NetTest : public ::testing::Test {
public:
    std::string console;
    std::vector<NetEvent> events;

protected:
    void SetUp() override;
    void TearDown() override;

    // Calls a builtin; a script error it raises is caught and kept in error.
    RValue Call(const char* name, std::vector<RValue> args);
    double CallNumber(const char* name, std::vector<RValue> args);
    std::string lastError;

    // One frame of the network: the socket step, then the delivery.
    void Frame();
    // Runs frames until pred holds (at most about five seconds); answers pred().
    bool FramesUntil(const std::function<bool()>& pred);
    bool ConsoleHas(const std::string& text) const { return console.find(text) != std::string::npos; }
    size_t CountEvents(int type) const;
    const NetEvent* LastEvent(int type) const;

    // A script buffer holding the bytes (kept until TearDown).
    RValue Buffer(const std::string& bytes);

    static RValue Text(const char* text) { return testsupport::Text(text); }
    static RValue Num(double value) { return testsupport::Num(value); }
};

// A plain blocking-free POSIX peer for the test's side.
struct RawPeer {
    int fd = -1;
    RawPeer() = default;
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;
    ~RawPeer();
    // A TCP connection to 127.0.0.1:port (or ::1 with v6).
    bool ConnectTcp(int port, bool v6 = false);
    // A UDP socket bound to an ephemeral loopback port; answers that port.
    int BindUdp(bool v6 = false);
    // A UDP socket bound to the numeric address and port (0: ephemeral);
    // answers the port, or -1.
    int BindUdpTo(const char* address, int port);
    bool SendAll(const std::string& bytes);
    // One send of what the socket takes now, without waiting: bytes taken.
    size_t SendSome(const std::string& bytes);
    bool SendTo(int port, const std::string& bytes, bool v6 = false);
    // What is readable now (waits up to ms for the first byte).
    std::string Read(int ms = 200);
    // Whether the peer closed the connection (waits up to ms).
    bool SeesClose(int ms = 2000);
};

// A listening loopback TCP socket on an ephemeral port.
struct LoopbackListener {
    int fd = -1;
    int port = 0;
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
};

// A framed packet of the payload.
std::string Framed(const std::string& payload);
// A masked frame as a browser sends it (unmasked when masked is false).
std::string WsClientFrame(int opcode, const std::string& payload, bool fin = true, bool masked = true);
