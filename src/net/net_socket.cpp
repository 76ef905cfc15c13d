/*
 * Runs one network endpoint through its life, whether it is a socket the script opened or a client
 * a server accepted; a set `owner` marks the second kind. Connects finish either inside the call
 * or, with asynchronous connects on, in ProcessConnection, which carries the connection through
 * the optional handshake and posts one result. Incoming stream bytes go from ReadStream into the
 * unpacker, are cut into units by DrainUnits and leave through Deliver or the owning server's
 * HandlePacket; WebSocket frames are first taken apart into messages, and datagrams have their own
 * path. Per-frame budgets bound the reading, and `m_backlog` marks units that wait for the next
 * frame. Sends go straight to the system while the queue is empty, and what it does not take waits
 * in the queue for FlushQueue.
 */
#include "net/net_socket.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include "core/ibuffer.h"
#include "files/buffer_table.h"
#include "net/net_server.h"
#include "net/rely.h"
#include "net/socket_table.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"

namespace {

// Also the size of each block in the datagram batch. A UDP length field ends at 65535, so no
// datagram is cut short by it.
constexpr size_t kScriptReceiveBlock = 65536;
// An accepted client starts smaller to keep many clients cheap; ReadStream grows the buffer when a
// read wants more.
constexpr size_t kClientReceiveBlock = 4096;
// The least a stream read asks for.
constexpr size_t kStreamReadChunk = 16384;

// Real microseconds: a synchronous wait the script asked for lasts real
// time, whatever clock the frame runs on.
int64_t RealMicroseconds()
{
    // The steady clock does not jump when the system time is set. Its values only mean something
    // as differences, and must not be mixed with those of Timing_Microseconds.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Prints sixteen bytes a row: the offset, the hex values, then the letters and digits with a dot
// for any other byte.
void HexDump(const char* label, const uint8_t* data, size_t size)
{
    g_DebugConsole.Output("%s", label);
    for (size_t row = 0; row < size; row += 16) {
        // A full row takes 12 characters for the offset, 48 for the hex, 1 for the tab and 32 for
        // the text: 93 and the terminator, which fits the 112 here. A wider row needs a larger
        // buffer.
        char line[16 * 5 + 32];
        int at = std::snprintf(line, sizeof line, "%08x :: ", static_cast<unsigned>(row));
        const size_t end = std::min(size, row + 16);
        for (size_t i = row; i < end; ++i) at += std::snprintf(line + at, sizeof line - at, " %02x", data[i]);
        at += std::snprintf(line + at, sizeof line - at, "\t");
        for (size_t i = row; i < end; ++i)
            at += std::snprintf(line + at, sizeof line - at, " %c", std::isalnum(data[i]) ? data[i] : '.');
        g_DebugConsole.Output("%s\n", line);
    }
}

// The address text of a connect: numeric host and the port.
void ConnectText(const sockaddr_in6& a, char* out, size_t capacity)
{
    char host[64];
    Sockets_AddressToText(reinterpret_cast<const sockaddr*>(&a), host, sizeof host);
    const bool v6 = std::strchr(host, ':') != nullptr;
    std::snprintf(out, capacity, v6 ? "[%s]:%d" : "%s:%d", host, ntohs(a.sin6_port));
}

} // namespace

// Answers from the kind alone, so it holds before any system socket exists.
bool Net_IsStreamKind(int32_t kind)
{
    return kind == 0 || kind == 3 || kind == kSocketWs || kind == kSocketWss;
}

// Opens nothing. The descriptor is made by CreateSocket, when Connect or SendTo needs one.
vvSocket::vvSocket(int32_t socketKind) : kind(socketKind), m_recv(kScriptReceiveBlock) {}

// Takes over the accepted descriptor. The owner set here is what the read and send paths test to
// tell a server's client from a script's own socket.
vvSocket::vvSocket(int32_t socketKind, SocketHandle accepted, vvServer* server)
    : kind(socketKind), sock(std::move(accepted)), owner(server), m_recv(kClientReceiveBlock)
{
}

vvSocket::~vvSocket() = default;

// Makes the descriptor for the kinds that have a transport and gives it its options; 0 means it is
// ready, -1 that something failed.
int vvSocket::CreateSocket()
{
    // An open descriptor is kept as it is, so Connect need not ask first whether there is one.
    if (sock.Valid()) return 0;
    if (kind != kSocketTcp && kind != kSocketUdp && kind != kSocketWs && kind != kSocketWss) return -1;
    bool optionFailed = false;
    sock = Sockets_Create(kind != kSocketUdp, &optionFailed);
    if (!sock.Valid()) {
        // A socket that could not take both families has printed its own line.
        if (!optionFailed) g_DebugConsole.Output("Error: Can't create socket\n");
        return -1;
    }
    // Turns off Nagle's algorithm, so a small packet leaves at once and does not wait for earlier
    // data to be acknowledged. On failure the descriptor is closed again, so Valid() does not
    // report a socket without the option.
    if (kind != kSocketUdp) {
        const int on = 1;
        if (::setsockopt(sock.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
            g_DebugConsole.Output("Error (0x%8x): Could not set socket option\n", errno);
            sock.Close();
            return -1;
        }
    }
    // The stored time-outs (120 ms each until network_set_timeout changes them).
    return SetTimeouts(readTimeout, writeTimeout);
}

int vvSocket::Bind(int bindPort)
{
    // Without a system socket (a kind without a transport) both binds fail with their lines.
    bool retried = false;
    // The first attempt's error is kept apart because the retry may overwrite errno; the second
    // line below prints errno for the retry.
    int firstError = 0;
    const int rc = Sockets_BindAny(sock.Get(), bindPort, &retried, &firstError);
    // Both attempts are over by now: these lines only report what Sockets_BindAny did, and its
    // final answer is returned unchanged.
    if (retried) {
        g_DebugConsole.Output("Error (0x%8x): Can't bind port\n", firstError);
        g_DebugConsole.Output("Setting SO_REUSEADDR and retrying...");
        if (rc != 0) g_DebugConsole.Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", errno);
    }
    return rc;
}

int vvSocket::Listen(int backlog)
{
    if (sock.Valid() && ::listen(sock.Get(), backlog) == 0) return 0;
    g_DebugConsole.Output("Error: Can't listen to socket\n");
    return -1;
}

// Unsent bytes go with the descriptor, or they would be sent at the head of the next connection.
// The WebSocket client is left alone; callers that end both call DropWebSocket too.
void vvSocket::Close()
{
    sock.Close();
    m_queue.clear();
    m_queueStart = 0;
}

// ---- connecting --------------------------------------------------------------------------

int vvSocket::Connect(const char* host, int connectPort)
{
    sockaddr_in6 a{};
    if (!Sockets_Resolve(host, &a)) return -1;
    a.sin6_port = htons(static_cast<uint16_t>(connectPort));
    ConnectText(a, address, sizeof address);
    port = connectPort;
    if (CreateSocket() != 0) return -1;
    SetLinger(); // closing a connected socket resets its connection; a failure is only reported
    int rc;
    // A signal can interrupt the call before it has decided anything, so only that error is tried
    // again.
    do {
        rc = ::connect(sock.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    } while (rc != 0 && errno == EINTR);
    // EINPROGRESS is the normal answer of a non-blocking connect; any other error is final here.
    if (rc != 0 && errno != EINPROGRESS) {
        g_DebugConsole.Output("Socket(%d): Connection to %s failed (%u)\n", id, host, static_cast<unsigned>(errno));
        Close();
        return -1;
    }
    // Taken from the frame clock because ProcessConnection measures against the same clock. The
    // synchronous wait below keeps its own deadline in real time.
    connectStart = Timing_Microseconds();
    // Returning 0 here means only that the attempt has begun. ProcessConnection finishes it and
    // posts the result.
    if (Net_Settings().asyncConnect) {
        connectPending = true;
        return 0;
    }
    // Synchronous: the script asked to wait; poll every millisecond, letting
    // servers of this program accept meanwhile.
    const int64_t deadline = RealMicroseconds() + int64_t(Net_Settings().connectTimeoutMs) * 1000;
    for (;;) {
        short events = 0;
        // A connecting socket becomes writable when the attempt ends, whether it succeeded or not,
        // so the pending error must be read to tell which.
        const int ready = Sockets_Poll(sock.Get(), POLLOUT, 0, &events);
        if (ready > 0) {
            bool known = false;
            const int error = Sockets_PendingError(sock.Get(), &known);
            if (known && error == 0) return 0;
            if (known)
                g_DebugConsole.Output("Socket(%d): Connection to %s failed (%u)\n", id, host, static_cast<unsigned>(error));
            else
                g_DebugConsole.Output("Socket(%d): Connection to %s failed (unknown error)\n", id, host);
            Close();
            return -1;
        }
        // A failed poll ends the wait like a passed deadline and prints the same line.
        if (ready < 0 || RealMicroseconds() > deadline) {
            g_DebugConsole.Output("Socket(%d): Connection to %s failed (timeout)\n", id, host);
            Close();
            return -1;
        }
        Network_ProcessServers();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Begins the connection in a client object of its own. The pending flag makes ProcessConnection
// watch it; a synchronous caller must clear the flag itself.
void vvSocket::StartWebSocket()
{
    wsClient = std::make_unique<SocketWebSocketClient>(id, url, wsProtocol.empty() ? nullptr : &wsProtocol);
    wsConnectPending = true;
}

// The flag goes with the client: left set, it would make ProcessConnection read the absent client
// as a failed connect and post an event for it.
void vvSocket::DropWebSocket()
{
    wsClient.reset();
    wsConnectPending = false;
}

int vvSocket::ConnectWebSocket(const char* target, int connectPort)
{
    try {
        url = ParseWebSocketURL(target, kind == kSocketWss ? 1 : 0);
    } catch (const std::exception& e) {
        g_DebugConsole.Output("%s\n", e.what());
        return -1;
    }
    // A wss socket does not fall back to an insecure URL. The scheme is raised, and port 80 moves
    // to 443, while a port such as 8080 stays as given.
    if (kind == kSocketWss && url.scheme == 0) {
        g_DebugConsole.Output("Socket type is eSocketType_wss, but URL (%s) is insecure - upgrading to wss://\n", target);
        url.scheme = 1;
        if (url.port == 80) url.port = 443;
    }
    // Applied after the change of scheme, so a port the script passes wins over the URL's and is
    // not moved: an explicit 80 stays 80.
    if (connectPort != 0) url.port = static_cast<uint16_t>(connectPort);
    // The connection is the client's: the socket itself names no peer, so
    // its events carry an empty address and port 0.
    connectStart = Timing_Microseconds();
    // The old client is gone before the new one is built. Assignment alone would construct the new
    // one first and let both exist for a moment.
    DropWebSocket();
    StartWebSocket();
    if (Net_Settings().asyncConnect) return 0;
    g_DebugConsole.Output("Socket(%d): Waiting for synchronous connection to %s to complete...\n", id, url.host.c_str());
    const int64_t deadline = RealMicroseconds() + int64_t(Net_Settings().connectTimeoutMs) * 1000;
    // Each round waits up to 50 ms for a decision, then lets this program's servers run. State 0
    // is undecided, 1 is connected and any other value has failed; a state still 0 at the deadline
    // is treated as a failure.
    int state;
    while ((state = wsClient->WaitConnected(50)) == 0 && RealMicroseconds() <= deadline) Network_ProcessServers();
    // The caller gets the outcome as the return value, so ProcessConnection must not find the flag
    // and post an event as well.
    wsConnectPending = false;
    if (state == 1) return 0;
    DropWebSocket();
    return -1;
}

// The framed connect: opens the connection by kind, then runs the handshake here, or leaves it to
// ProcessConnection when connects are asynchronous. It answers 0 or a negative number.
int vvSocket::ConnectWrap(const char* host, int connectPort, bool handshake)
{
    wantHandshake = handshake;
    handshakeRunning = false;
    const bool webSocket = kind == kSocketWs || kind == kSocketWss;
    const int rc = webSocket ? ConnectWebSocket(host, connectPort) : Connect(host, connectPort);
    if (rc != 0) {
        if (!webSocket) g_DebugConsole.Output("Socket ConnectWrap failed error:%d\n", rc);
        // Folds a positive error into -1, so a caller may test for a negative answer alone.
        return rc > 0 ? -1 : rc;
    }
    if (Net_Settings().asyncConnect) {
        g_DebugConsole.Output("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n",
                              handshake ? 1 : 0, id);
        return 0;
    }
    // The handshake is stepped from this loop with `handshakeRunning` still false, which keeps
    // ProcessConnection from stepping it too.
    if (wantHandshake) {
        handshakeStep = 0;
        for (;;) {
            // Real time is passed on each round, the first of which also stores it as the start of
            // the step. One handshake has to stay on one clock, or its time-outs would compare
            // unrelated values.
            const int r = ProcessHVSHandshake(RealMicroseconds());
            if (r == 2) break;
            if (r == 0) {
                DropWebSocket();
                Close();
                return -1;
            }
            // When the peer is a server of this same program, this call is what lets it answer;
            // without it the loop would wait for itself until the time-out.
            Network_ProcessServers();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    g_DebugConsole.Output("Socket(%d): Synchronous connection completed\n", id);
    return 0;
}

int vvSocket::ConnectRaw(const char* host, int connectPort)
{
    // A handshake an earlier framed connect wanted is not this connect's.
    wantHandshake = false;
    handshakeRunning = false;
    return Connect(host, connectPort);
}

// Reads exactly n bytes or takes nothing from a stream: 2 means they are in `out`, 1 that they
// have not all come yet, 0 that they will not come. The handshake can thus repeat a step without
// keeping partial input.
int vvSocket::ReadExact(uint8_t* out, size_t n)
{
    if (kind == kSocketWs || kind == kSocketWss) {
        const uint8_t* data = nullptr;
        size_t size = 0;
        bool text = false;
        if (!wsClient) return 0;
        if (!wsClient->Receive(&data, &size, &text)) return wsClient->IsConnectionClosed() ? 0 : 1;
        // Over WebSocket each handshake block must be one message of exactly this size. A message
        // of another length has already been taken from the client, so the step fails at once.
        if (size != n) return 0;
        std::memcpy(out, data, n);
        return 2;
    }
    if (!sock.Valid()) return 0;
    // Counting before receiving leaves a partial block in the system's buffer. With 10 of 16 bytes
    // there, nothing is read and the next call counts again.
    if (static_cast<size_t>(Sockets_Available(sock.Get())) < n) {
        // A peer that closed before sending enough never will.
        short events = 0;
        Sockets_Poll(sock.Get(), POLLIN | POLLRDHUP, 0, &events);
        // The count is asked a second time because the last bytes may have arrived, together with
        // the close, between the first count and the poll.
        if ((events & (POLLRDHUP | POLLHUP | POLLERR)) && static_cast<size_t>(Sockets_Available(sock.Get())) < n)
            return 0;
        return 1;
    }
    return Sockets_Recv(sock.Get(), out, n) == static_cast<int64_t>(n) ? 2 : 0;
}

// Takes at most one step of the client's side per call: 1 asks to be called again, 2 is done, 0
// has failed. Step 0 starts the timer, step 1 waits for the greeting and answers it, step 3 waits
// for the acceptance. The caller closes the connection on 0.
int vvSocket::ProcessHVSHandshake(int64_t now)
{
    const int64_t timeoutMs = Net_Settings().connectTimeoutMs;
    // Whole milliseconds are compared. With a limit of 3000, 3,000,999 microseconds still count as
    // 3000 and pass, while 3,001,000 time out.
    auto timedOut = [&](int step) {
        if ((now - stepStart) / 1000 <= timeoutMs) return false;
        g_DebugConsole.Output("Socket(%d): Handshake step %d timed out (start=%lld, now=%lld).\n", id, step,
                              static_cast<long long>(stepStart), static_cast<long long>(now));
        return true;
    };
    if (handshakeStep == 0) {
        stepStart = now;
        if (!wantHandshake) {
            g_DebugConsole.Output("ProcessHVSHandshake shouldn't happen %d\n", id);
            return 2;
        }
        g_DebugConsole.Output("Starting HVS handshake for socket(%d) at t=%lld\n", id, static_cast<long long>(now));
        handshakeStep = 1;
        return 1;
    }
    if (handshakeStep == 1) {
        uint8_t greeting[kHandshakeGreetingSize];
        const int r = ReadExact(greeting, sizeof greeting);
        if (r == 1) return timedOut(1) ? 0 : 1;
        if (r == 0 || !Net_IsGreeting(greeting, sizeof greeting)) {
            g_DebugConsole.Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", id);
            return 0;
        }
        uint8_t answer[kHandshakeAnswerSize];
        Net_WriteAnswer(answer);
        // Bytes that had to be queued count as sent; only a refused send fails the step.
        // FlushQueue passes the rest on later.
        if (Send(answer, sizeof answer) < 0) return 0;
        g_DebugConsole.Output("Socket(%d): Handshake step 1 completed.\n", id);
        // The wait for the acceptance gets the full time-out of its own, not what the greeting
        // left over.
        stepStart = now;
        handshakeStep = 3;
        return 1;
    }
    // Reached with step 3, which the log lines call step 2.
    uint8_t acceptance[kHandshakeAcceptSize];
    const int r = ReadExact(acceptance, sizeof acceptance);
    if (r == 1) return timedOut(2) ? 0 : 1;
    if (r == 2 && Net_IsAcceptance(acceptance, sizeof acceptance)) {
        g_DebugConsole.Output("ProcessHVSHandshakeData2 returning true %d\n", id);
        g_DebugConsole.Output("Socket(%d): Handshake completed.\n", id);
        return 2;
    }
    // Only a result of 2 has filled the buffer; after a failed read its bytes are not set and must
    // not be printed.
    if (r == 2)
        g_DebugConsole.Output("ProcessHVSHandshakeData2 failed SIG1 %d SIG2 %d Size %d\n",
                              static_cast<int>(Net_ReadU32(acceptance)), static_cast<int>(Net_ReadU32(acceptance + 4)),
                              static_cast<int>(Net_ReadU32(acceptance + 8)));
    g_DebugConsole.Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", id);
    return 0;
}

// Runs once the transport stands. Without a handshake the script hears of the connection now; with
// one, the event waits until ProcessConnection has seen the handshake end.
void vvSocket::Connected()
{
    if (!wantHandshake) {
        Network_PostConnectResult(this, true);
        return;
    }
    handshakeStep = 0;
    handshakeRunning = true;
}

// Moves an asynchronous connect forward without waiting. The stages below fall through, so one
// call can finish the connect and begin the handshake. Bytes left from earlier sends are retried
// first, also on sockets with no connect under way.
void vvSocket::ProcessConnection()
{
    FlushQueue();
    if (!connectPending && !wsConnectPending && !handshakeRunning) return;
    const int64_t now = Timing_Microseconds();
    const bool timedOut = now - connectStart > int64_t(Net_Settings().connectTimeoutMs) * 1000;
    if (connectPending) {
        short events = 0;
        // A socket closed in the meantime counts as a failed poll, so its pending connect still
        // ends with an event.
        const int ready = sock.Valid() ? Sockets_Poll(sock.Get(), POLLOUT, 0, &events) : -1;
        if (ready == 0 && !timedOut) return;
        // Cleared before any result is posted, so one attempt reports once.
        connectPending = false;
        bool known = false;
        const int error = ready > 0 ? Sockets_PendingError(sock.Get(), &known) : 0;
        // Success needs a writable socket and an error value that could be read and is zero. A
        // ready of 0 gets this far only when the time is up.
        const bool failed = ready <= 0 || error != 0 || !known;
        if (ready == 0) {
            g_DebugConsole.Output("Socket(%d): Socket connection timed out (start=%lld, now=%lld)\n", id,
                                  static_cast<long long>(connectStart), static_cast<long long>(now));
        } else if (failed) {
            if (known) g_DebugConsole.Output("Socket(%d): Connection failed (%u)\n", id, static_cast<unsigned>(error));
            else g_DebugConsole.Output("Socket(%d): Connection failed (unknown error)\n", id);
        }
        if (failed) {
            Close();
            Network_PostConnectResult(this, false);
            return;
        }
        // Connected: a wanted handshake takes its first step in this same frame.
        Connected();
    }
    if (wsConnectPending) {
        // State 2 stands in for a client that no longer exists and leads to the failure below.
        const int state = wsClient ? wsClient->GetConnectState() : 2;
        if (state == 0 && !timedOut) return;
        if (state == 0)
            g_DebugConsole.Output("Socket(%d): WebSocket connection timed out (start=%lld, now=%lld)\n", id,
                                  static_cast<long long>(connectStart), static_cast<long long>(now));
        wsConnectPending = false;
        // An attempt that timed out is still in state 0 and is dropped here along with the failed
        // ones.
        if (state != 1) {
            DropWebSocket();
            Network_PostConnectResult(this, false);
            return;
        }
        Connected();
    }
    // The first step sets its own start time, so a slow connect does not shorten the time the
    // handshake has.
    if (handshakeRunning) {
        const int r = ProcessHVSHandshake(now);
        if (r == 1) return;
        handshakeRunning = false;
        // Whichever transport carried the handshake is ended before the script is told of the
        // failure.
        if (r == 0) {
            DropWebSocket();
            Close();
        }
        Network_PostConnectResult(this, r == 2);
    }
}

// ---- reading -----------------------------------------------------------------------------

void vvSocket::WarnMalformed()
{
    // Counts up until a good unit resets it. TakeWebSocketBytes closes a connection whose run
    // grows too long, whether or not a line was printed.
    ++m_malformedInARow;
    const int64_t now = Timing_Microseconds();
    // Opens a new one-second window; a clock that went backwards opens one too, or warnings could
    // stay silent for long. The suppressed count is printed only when another malformed message
    // arrives after its window.
    if (now - m_warnSecond >= 1000000 || now < m_warnSecond) {
        if (m_unwarned > 0)
            g_DebugConsole.Output("WARNING: %lld more malformed messages discarded on socket %d\n",
                                  static_cast<long long>(m_unwarned), id);
        m_warnSecond = now;
        m_warned = 0;
        m_unwarned = 0;
    }
    // With a limit of 5, for example, 12 bad messages in one second print 5 lines and count the
    // other 7.
    if (m_warned >= kNetWarningsPerSecond) {
        ++m_unwarned;
        return;
    }
    ++m_warned;
    g_DebugConsole.Output("WARNING: Discarding malformed data on socket %d - are you mixing raw/non-raw network APIs?\n",
                          id);
}

// Not a plain question: when nothing is left it also sets the backlog flag, which tells the next
// frame to go on with what was already read.
bool vvSocket::BudgetSpent()
{
    if (m_messagesLeft > 0) return false;
    m_backlog = true;
    return true;
}

// Hands on the units that lie complete in the unpacker, until the budget or the data ends. False
// means malformed data only; on true, `m_backlog` tells a pause for the budget from a drained
// block.
bool vvSocket::DrainUnits(int messageType)
{
    for (;;) {
        if (BudgetSpent()) return true;
        // Chosen again for each unit because handling one can change the client's state. The bytes
        // behind a handshake answer may already be packets, to be cut the normal way.
        const NetCut cut = owner && state == kClientGreeted ? NetCut::kAnswer : (raw ? NetCut::kWhole : NetCut::kFramed);
        NetUnit unit;
        const NetUnpack r = unpacker.Next(cut, &unit);
        if (r == NetUnpack::kNothing) {
            m_backlog = false;
            return true;
        }
        if (r == NetUnpack::kMalformed) {
            WarnMalformed();
            return false;
        }
        // Charged before the unit is handed on, so callers can tell from the remaining count
        // whether any unit came out.
        --m_messagesLeft;
        m_malformedInARow = 0;
        if (owner) {
            owner->HandlePacket(this, unit.data, unit.size, messageType);
            // The server may have dropped this client while handling the packet; the rest of its
            // units must not be reported.
            if (state == kClientClosed) return true;
        } else {
            Deliver(unit.data, unit.size, messageType);
        }
    }
}

void vvSocket::SendWebSocketClose(uint16_t code)
{
    // 0x88 is a final frame with the close opcode, 2 is its payload length, and the code follows
    // high byte first: 1002 becomes 03 EA.
    const uint8_t close[4] = {0x88, 2, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    Send(close, sizeof close);
    // The callers give up the connection right after this, so a queued close frame has its last
    // chance to leave here.
    FlushQueue();
}

// The server's side of an upgraded connection: frames become messages, and messages become units.
// A call with no data resumes work held back by the budget. False tells the caller to end the
// connection.
bool vvSocket::TakeWebSocketBytes(const uint8_t* data, size_t size)
{
    if (size > 0 && !frames.Append(data, size)) return false;
    for (;;) {
        // A value of 0 or more means a message is part way through the unpacker, 2 for text and 1
        // for binary. It must be finished before the next frame is read, or two messages would run
        // together.
        if (m_wsDrainType >= 0) {
            // A message is whole in itself: bytes of it that do not unpack
            // are discarded and the next message starts afresh.
            const int left = m_messagesLeft;
            // The number left beforehand is compared afterwards. A message that gave no unit is
            // then charged one, so a stream of empty or useless messages also uses up the budget.
            const bool ok = DrainUnits(m_wsDrainType);
            if (state == kClientClosed) return true;
            if (ok && m_backlog) return true; // the rest of the message waits for the next frame
            // Bytes still pending after a clean drain are the start of a packet the message did
            // not finish. They are discarded, since the next message may not complete them.
            if (ok && unpacker.Pending() > 0) WarnMalformed();
            if (m_messagesLeft == left) --m_messagesLeft; // a message costs one at least
            unpacker.Clear();
            m_wsDrainType = -1;
            if (m_malformedInARow > kNetMaxMalformedInARow) {
                g_DebugConsole.Output("Socket(%d): too much malformed data, connection closed\n", id);
                SendWebSocketClose(kWsClosePolicy);
                return false;
            }
        }
        if (BudgetSpent()) return true;
        WsMessage m;
        switch (frames.Next(&m)) {
        case WsRead::kNothing:
            m_backlog = false;
            return true;
        case WsRead::kMessage:
            // A message the unpacker does not take is dropped with a warning, and is charged so
            // that such messages cannot keep the loop going.
            if (unpacker.Append(m.data, m.size)) {
                m_wsDrainType = m.text ? 2 : 1;
            } else {
                WarnMalformed();
                --m_messagesLeft;
            }
            break;
        // A ping costs a message too, which bounds the pongs of one frame. 0x8A is a final pong
        // frame; the buffer and the single length byte rely on the protocol's limit of 125 bytes
        // for a control frame.
        case WsRead::kPing: {
            --m_messagesLeft;
            uint8_t pong[2 + 125];
            pong[0] = 0x8A;
            pong[1] = static_cast<uint8_t>(m.size);
            std::memcpy(pong + 2, m.data, m.size);
            Send(pong, 2 + m.size);
            break;
        }
        case WsRead::kClosed:
            m_backlog = false;
            if (m.closeCode >= 0) g_DebugConsole.Output("Socket(%d): Connection closed, error code %d.\n", id, m.closeCode);
            else g_DebugConsole.Output("Socket(%d): Connection closed, no error.\n", id);
            return true;
        case WsRead::kUnknown:
            m_backlog = false;
            g_DebugConsole.Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", id,
                                  m.opcode, m.header, static_cast<int>(m.size));
            return true;
        // The peer is told the reason before false makes the caller end the connection.
        case WsRead::kViolation:
            m_backlog = false;
            SendWebSocketClose(static_cast<uint16_t>(m.closeCode));
            return false;
        }
    }
}

// Reads a script's own ws or wss socket, whose client object has already put the frames together.
// It answers whether a message was taken in this call, not whether the connection still stands.
bool vvSocket::ReadWebSocketClient()
{
    if (!wsClient) return false;
    m_messagesLeft = kNetMessageBudget;
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool text = false;
    // Whole messages, within the frame's budgets of bytes and messages (a
    // message counts at least a framed header, as on a framed stream): a
    // server that keeps sending cannot stall the frame; the rest waits in
    // the client, or in the unpacker for a message cut part way.
    size_t taken = 0;
    bool any = false;
    for (;;) {
        if (m_wsDrainType >= 0) {
            // A framed socket's message is unpacked whole: every packet it
            // holds goes on; bytes that make none are discarded.
            const int left = m_messagesLeft;
            const bool ok = DrainUnits(m_wsDrainType);
            if (ok && m_backlog) break; // the rest of the message waits for the next frame
            // An unchanged count means the whole message gave no unit. It is charged one here,
            // while a message that gave some units and left a remainder only earns a warning.
            if (m_messagesLeft == left) {
                --m_messagesLeft;
                g_DebugConsole.Output("Got a WebSocket message, but UnpackHVS() didn't like it, dropping!\n");
            } else if (ok && unpacker.Pending() > 0) {
                WarnMalformed();
            }
            unpacker.Clear();
            m_wsDrainType = -1;
        }
        // Receive comes last on purpose: it takes a message out of the client, so it must not run
        // once a budget is spent.
        if (BudgetSpent() || taken >= kNetStreamBudget || !wsClient->Receive(&data, &size, &text)) break;
        any = true;
        taken += size + kNetHeaderSize;
        const int type = text ? 2 : 1;
        uint32_t length = 0;
        // The length in the header must account for the message exactly. Several packets in one
        // message, or a partial one, fail this test and go through the unpacker, which costs a
        // copy.
        if (raw || (Net_ReadFramedHeader(data, size, &length) && size == kNetHeaderSize + length)) {
            // A raw message, or one holding one whole packet (the usual case), goes on as it is.
            --m_messagesLeft;
            m_malformedInARow = 0;
            if (raw) Deliver(data, size, type);
            else Deliver(data + kNetHeaderSize, length, type);
            continue;
        }
        unpacker.Append(data, size); // a message is at most a packet's cap
        // Nothing is delivered yet: the next round of the loop finds this type set and drains the
        // message.
        m_wsDrainType = type;
    }
    // A connection the client failed for what the server sent posts nothing,
    // as no client socket hears of its connection's end: its sends answer -1.
    return any;
}

// Reads what one stream may read in a frame. False ends the connection for the caller; true covers
// both an idle socket and one whose budget ran out. A script's WebSocket goes to
// ReadWebSocketClient, where false can simply mean that no message came.
bool vvSocket::ReadStream()
{
    if (!owner && (kind == kSocketWs || kind == kSocketWss)) return ReadWebSocketClient();
    if (!sock.Valid() || state == kClientClosed) return false;
    m_messagesLeft = kNetMessageBudget;
    if (m_backlog) {
        // What an earlier frame read goes on first, in order.
        const bool ok = owner && kind == kSocketWs && state != kClientUpgrading ? TakeWebSocketBytes(nullptr, 0)
                                                                                : DrainUnits(-1);
        if (state == kClientClosed) return true;
        if (!ok) {
            if (!owner) Close();
            return false;
        }
        // While old units still wait, no new bytes are read. They stay in the system's buffer,
        // which in time slows the sender through TCP's own flow control.
        if (m_backlog) return true;
    }
    size_t budget = kNetStreamBudget;
    size_t fresh = kNetFreshBudget;
    // A raw stream's reads of one frame gather into one event.
    const bool gather = raw && !(owner && state == kClientGreeted);
    while (budget > 0 && m_messagesLeft > 0) {
        // Worked out afresh in each round, since the upgrade can complete in the middle of this
        // loop and change how the next bytes are read.
        const bool upgrading = owner && state == kClientUpgrading;
        const bool webSocket = owner && kind == kSocketWs && !upgrading;
        size_t room;
        // One byte beyond the cap may be read, so that a request over the limit can be noticed at
        // all. With a cap of 8192, an empty request leaves room for 8193 bytes and one of 8192
        // leaves room for 1.
        if (upgrading) room = kWsMaxRequest + 1 - std::min(request.size(), kWsMaxRequest);
        else if (webSocket) room = frames.Room();
        else room = unpacker.Room();
        // A read asks for a chunk more than the unit on its way still lacks,
        // or for all the block holds already; one that comes back short
        // found the socket drained, so no second call asks again (nor a call
        // to size the read first).
        size_t want = kStreamReadChunk;
        if (!upgrading && !webSocket) want = std::max(unpacker.Missing() + kStreamReadChunk, unpacker.Spare());
        else want = std::max(want, m_recv.size());
        // The smallest limit wins, so a read cannot exceed the frame's remaining bytes or the
        // space of its destination.
        want = std::min({want, budget, room});
        // Bytes onto never-mapped pages of a large block go at their own pace.
        const size_t wantFresh = upgrading || webSocket ? 0 : unpacker.Fresh(want);
        // Cuts off only the excess. If a read of 60000 would touch 40000 fresh bytes and 10000 are
        // allowed, it shrinks by 30000 to 30000.
        if (wantFresh > fresh) want -= wantFresh - fresh;
        const size_t warm = want - std::min(want, wantFresh);
        // No room or budget is left for a read. What a raw stream has gathered must still be
        // delivered; other streams drained theirs after each read.
        if (want == 0) return !gather || DrainUnits(-1);
        bool ok;
        bool drained;
        if (!upgrading && !webSocket) {
            // Framed and raw streams receive straight into the pending block.
            const int64_t n = Sockets_Recv(sock.Get(), unpacker.Tail(want), want);
            if (n <= 0) {
                // n == 0: the peer has gone, after what this frame gathered.
                const bool waiting = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
                // The reason for stopping was worked out above this call because handing on data
                // can overwrite errno.
                if (gather) DrainUnits(-1);
                return waiting;
            }
            unpacker.Commit(static_cast<size_t>(n));
            budget -= static_cast<size_t>(n);
            fresh -= std::min(fresh, static_cast<size_t>(n) - std::min(static_cast<size_t>(n), warm));
            drained = static_cast<size_t>(n) < want;
            // A raw stream holds its units back while full reads keep coming and both budget and
            // room remain. Any other read is drained at once.
            ok = gather && !drained && budget > 0 && unpacker.Room() > 0 ? true : DrainUnits(-1);
        } else {
            if (want > m_recv.size()) m_recv.resize(want);
            const int64_t n = Sockets_Recv(sock.Get(), m_recv.data(), want);
            if (n == 0) return false;
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
            budget -= static_cast<size_t>(n);
            drained = static_cast<size_t>(n) < want;
            if (upgrading) {
                ok = owner->TakeUpgradeBytes(this, m_recv.data(), static_cast<size_t>(n));
                // The upgrade has finished and `request` still holds bytes. They are handled now,
                // because the socket may have nothing more to read and they would otherwise lie
                // there.
                if (ok && state != kClientUpgrading && state != kClientClosed && !request.empty()) {
                    const std::string early = std::move(request); // frames sent right behind the request
                    // A moved-from string has no promised content, so it is emptied explicitly.
                    request.clear();
                    ok = TakeWebSocketBytes(reinterpret_cast<const uint8_t*>(early.data()), early.size());
                }
            } else {
                ok = TakeWebSocketBytes(m_recv.data(), static_cast<size_t>(n));
            }
        }
        if (state == kClientClosed) return true; // the server dropped it; it frees it
        if (!ok) {
            if (!owner) Close(); // a client socket out of step reads no more
            return false;
        }
        if (drained) return true;
    }
    return true;
}

// Reads up to the frame's budget of datagrams. With a server, each goes to its HandlePacket as it
// came; without one, it passes the reliable layer if that is on, is unpacked and posted.
void vvSocket::ReadDatagrams(vvServer* server)
{
    if (!sock.Valid()) return;
    // Up to eight datagrams a call: when fewer come, the socket is drained
    // and no second call asks again. The blocks are not cleared: only the
    // pages datagrams land on are ever mapped.
    constexpr int kBatch = 8;
    if (!m_datagrams) m_datagrams = std::make_unique_for_overwrite<uint8_t[]>(kBatch * kScriptReceiveBlock);
    uint8_t* blocks[kBatch];
    for (int k = 0; k < kBatch; ++k) blocks[k] = m_datagrams.get() + k * kScriptReceiveBlock;
    // The counter moves once per datagram in the inner loop, so empty and swallowed ones use up
    // the budget as well.
    for (int i = 0; i < kNetDatagramBudget;) {
        int want = std::min(kBatch, kNetDatagramBudget - i);
        // A burst of new reliable senders is met a few at a time: the rest wait.
        if (reliable && !server) want = static_cast<int>(std::min<size_t>(want, Rely_NewPeersLeft(id)));
        if (want == 0) return;
        sockaddr_storage from[kBatch];
        int64_t lengths[kBatch];
        const int got = Sockets_RecvFromBatch(sock.Get(), blocks, kScriptReceiveBlock, want, lengths, from);
        if (got <= 0) return;
        for (int k = 0; k < got; ++k, ++i) {
            // A sender's text is made once while it keeps sending.
            if (std::memcmp(&from[k], &m_lastFrom, sizeof m_lastFrom) != 0) {
                std::memcpy(&m_lastFrom, &from[k], sizeof m_lastFrom);
                Sockets_AddressToText(reinterpret_cast<const sockaddr*>(&from[k]), m_lastFromText,
                                      sizeof m_lastFromText);
            }
            // Written for each datagram before it is handed on, since Deliver takes the sender
            // from these members and not from arguments.
            std::memcpy(address, m_lastFromText, sizeof address);
            port = Sockets_AddressPort(reinterpret_cast<const sockaddr*>(&from[k]));
            const uint8_t* payload = blocks[k];
            size_t size = static_cast<size_t>(lengths[k]);
            // An empty datagram carries nothing to post.
            if (size == 0) continue;
            if (server) {
                otherPort = port;
                server->HandlePacket(this, payload, size, -1);
                continue;
            }
            // The layer may point payload and size at a smaller part of the block. On false this
            // datagram has nothing to post.
            if (reliable && !Rely_Receive(id, blocks[k], size, address, port, &payload, &size)) continue;
            const NetUnit unit = UnpackDatagram(payload, size);
            Deliver(unit.data, unit.size, -1);
        }
        if (got < want) return;
    }
}

void vvSocket::Deliver(const uint8_t* data, size_t size, int messageType)
{
    if (g_CommandLine.networkDebug) HexDump("RCV : ", data, size);
    // A large unit that fills the pending block goes to its event with the block.
    uint8_t* block = unpacker.Surrender(data, size);
    // The script sees the server's id beside the client's own, or -1 for a socket no server owns.
    Network_PostDataEvent(id, owner ? owner->id : -1, data, static_cast<int32_t>(size), address, port, messageType,
                          block);
}

// ---- sending -----------------------------------------------------------------------------

void vvSocket::FlushQueue()
{
    // Sends waiting bytes in order until the queue is empty or the system takes no more.
    while (Queued() > 0 && sock.Valid()) {
        const int64_t n = Sockets_Send(sock.Get(), m_queue.data() + m_queueStart, Queued());
        // A connection that failed will not take the rest, so the queue is dropped rather than
        // tried again on each call.
        if (n < 0) {
            m_queue.clear();
            m_queueStart = 0;
            return;
        }
        if (n == 0) break;
        m_queueStart += static_cast<size_t>(n);
    }
    if (Queued() == 0) {
        m_queue.clear();
        // Sent bytes are only skipped over at first. They are cut off once they exceed half the
        // queue: with 100000 bytes held, 40000 sent stay in place, but 60000 sent make the last
        // 40000 move to the front. This keeps the copying below the amount sent.
        m_queueStart = 0;
    } else if (m_queueStart > m_queue.size() / 2) {
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_queueStart));
        m_queueStart = 0;
    }
}

int64_t vvSocket::Send(const void* data, size_t size)
{
    return SendParts(data, size, nullptr, 0);
}

// Sends two blocks as one run of bytes. The answer is the full total even if part of it was only
// queued, or -1 when the send was refused or failed.
int64_t vvSocket::SendParts(const void* first, size_t firstSize, const void* second, size_t secondSize)
{
    if (wsClient && !owner) {
        // A ws or wss socket's stream is its messages: one binary message each.
        std::vector<uint8_t> message(static_cast<const uint8_t*>(first), static_cast<const uint8_t*>(first) + firstSize);
        if (secondSize) message.insert(message.end(), static_cast<const uint8_t*>(second),
                                       static_cast<const uint8_t*>(second) + secondSize);
        return wsClient->Send(message.data(), message.size(), false) ? static_cast<int64_t>(message.size()) : -1;
    }
    if (!sock.Valid()) return -1;
    const size_t total = firstSize + secondSize;
    size_t sent = 0;
    // A direct send is allowed only with an empty queue; otherwise new bytes would overtake older
    // ones and break the stream.
    if (Queued() == 0) {
        const int64_t n = Sockets_SendParts(sock.Get(), first, firstSize, second, secondSize);
        if (n < 0) {
            Sockets_ReportError(errno);
            return -1;
        }
        sent = static_cast<size_t>(n);
        if (sent == total) return static_cast<int64_t>(total);
    }
    // What stays behind waits in the queue. Once bytes of this send went
    // out, the rest must follow to keep the stream in step.
    if (sent == 0 && Queued() + total > kNetMaxQueued) return -1;
    const auto* a = static_cast<const uint8_t*>(first);
    const auto* b = static_cast<const uint8_t*>(second);
    // Queues exactly what did not go out. With parts of 12 and 100 bytes, 5 sent leave 7 and all
    // 100; 20 sent leave nothing of the first and 92 of the second, from offset 8.
    if (sent < firstSize) m_queue.insert(m_queue.end(), a + sent, a + firstSize);
    const size_t intoSecond = sent > firstSize ? sent - firstSize : 0;
    if (secondSize > intoSecond) m_queue.insert(m_queue.end(), b + intoSecond, b + secondSize);
    return static_cast<int64_t>(total);
}

int64_t vvSocket::SendPacket(const void* data, size_t size)
{
    if (g_CommandLine.networkDebug) HexDump("WRI : ", static_cast<const uint8_t*>(data), size);
    // Header and payload in one send, without copying the payload.
    uint8_t header[kNetHeaderSize];
    Net_WriteHeader(header, static_cast<uint32_t>(size));
    // The answer counts the header as well as the payload. On a script's WebSocket both travel in
    // one binary message.
    return SendParts(header, sizeof header, data, size);
}

// Sends one datagram: 0 when it went out whole, -2 when it could not be sent, -3 when the system
// took only part.
int64_t vvSocket::SendTo(const char* host, int toPort, const void* data, size_t size)
{
    sockaddr_in6 to{};
    int resolverError = 0;
    // A name that does not resolve fails quietly: the callers report the -2.
    if (!Sockets_Resolve(host, &to, &resolverError)) return -2;
    to.sin6_port = htons(static_cast<uint16_t>(toPort));
    // A socket that has not been used yet gets its descriptor with its first send.
    if (!sock.Valid() && CreateSocket() != 0) return -2;
    const int64_t n = Sockets_SendTo(sock.Get(), data, size, to);
    if (n < 0) {
        Sockets_ReportError(errno);
        return -2;
    }
    return static_cast<size_t>(n) == size ? 0 : -3;
}

int64_t vvSocket::SendUDP(const char* host, int toPort, const void* data, size_t size, bool framed)
{
    const void* block = data;
    size_t length = size;
    if (framed) {
        // Header and payload must leave as one datagram, so they are copied together. The scratch
        // buffer is kept between calls to avoid allocating each time.
        m_scratch.resize(kNetHeaderSize + size);
        Net_WriteHeader(m_scratch.data(), static_cast<uint32_t>(size));
        if (size) std::memcpy(m_scratch.data() + kNetHeaderSize, data, size);
        block = m_scratch.data();
        length = m_scratch.size();
    }
    const int64_t rc = SendTo(host, toPort, block, length);
    // Success answers the length on the wire, header included, while an error code from SendTo
    // passes through unchanged.
    return rc < 0 ? rc : static_cast<int64_t>(length);
}

// Sends one message, with the packet header in front when framed. Unlike SendPacket it answers the
// payload size alone, without the header.
int64_t vvSocket::SendWebSocket(const void* data, size_t size, bool framed, bool text)
{
    if (!owner && !wsClient) return -1;
    const auto* payload = static_cast<const uint8_t*>(data);
    size_t length = size;
    std::vector<uint8_t> packet;
    if (framed) {
        packet.resize(kNetHeaderSize + size);
        Net_WriteHeader(packet.data(), static_cast<uint32_t>(size));
        if (size) std::memcpy(packet.data() + kNetHeaderSize, data, size);
        payload = packet.data();
        length = packet.size();
    }
    if (!owner) return wsClient->Send(payload, length, text) ? static_cast<int64_t>(size) : -1;
    size_t frameSize = m_scratch.size();
    // The first try uses the scratch buffer as large as it is. When that does not fit, `frameSize`
    // holds the size needed and the frame is built again after the resize.
    if (!BuildWebSocketFrame(m_scratch.data(), &frameSize, payload, length, false, text)) {
        m_scratch.resize(frameSize);
        BuildWebSocketFrame(m_scratch.data(), &frameSize, payload, length, false, text);
    }
    return Send(m_scratch.data(), frameSize) == static_cast<int64_t>(frameSize) ? static_cast<int64_t>(size) : -1;
}

// Sends to the IPv4 broadcast address and, with multicast on, to each adapter as well. The parts
// are independent, and the last failure decides the answer; 0 means none failed.
int vvSocket::Broadcast(int toPort, const void* data, size_t size)
{
    // A kind without a system socket fails at the option like any other refusal.
    int answer = 0;
    // The system refuses broadcasts without this option. It is set once and remembered; a refusal
    // is tried again on the next call.
    if (!broadcastOn) {
        const int on = 1;
        if (::setsockopt(sock.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            g_DebugConsole.Output("Error setting SO_BROADCAST option (%u)\n", static_cast<unsigned>(errno));
            answer = -1;
        } else {
            broadcastOn = true;
        }
    }
    if (broadcastOn) {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(static_cast<uint16_t>(toPort));
        // The socket speaks IPv6, so the IPv4 address is written in mapped form: bytes 10 and 11
        // are FF and the last four hold 255.255.255.255.
        to.sin6_addr.s6_addr[10] = to.sin6_addr.s6_addr[11] = 0xFF;
        std::memset(&to.sin6_addr.s6_addr[12], 0xFF, 4);
        const int64_t n = Sockets_SendTo(sock.Get(), data, size, to);
        if (n < 0) {
            g_DebugConsole.Output("Error sending broadcast message to 255.255.255.255:%d (%u)\n", toPort,
                                  static_cast<unsigned>(errno));
            answer = -2;
        } else if (static_cast<size_t>(n) != size) {
            answer = -3;
        }
    }
    if (multicast)
        for (const uint32_t index : Net_Adapters()) {
            sockaddr_in6 to{};
            to.sin6_family = AF_INET6;
            to.sin6_port = htons(static_cast<uint16_t>(toPort));
            inet_pton(AF_INET6, "ff02::1", &to.sin6_addr);
            // A link-local address such as ff02::1 exists on every link, so the adapter must be
            // named in each send.
            to.sin6_scope_id = index;
            if (Sockets_SendTo(sock.Get(), data, size, to) < 0) {
                g_DebugConsole.Output("Failed to send multicast message to [FF02::1%%%u]:%d: (%u)\n", index, toPort,
                                      static_cast<unsigned>(errno));
                answer = -2;
            }
        }
    return answer;
}

// Brings the joined groups in line with the target list: adapters no longer wanted are left first,
// then new ones are joined.
void vvSocket::SyncMulticast(const std::vector<uint32_t>& target)
{
    if (!sock.Valid()) return;
    ipv6_mreq group{};
    inet_pton(AF_INET6, "ff02::1", &group.ipv6mr_multiaddr);
    for (auto it = joinedGroups.begin(); it != joinedGroups.end();) {
        if (std::find(target.begin(), target.end(), *it) != target.end()) {
            ++it;
            continue;
        }
        group.ipv6mr_interface = *it;
        if (::setsockopt(sock.Get(), IPPROTO_IPV6, IPV6_LEAVE_GROUP, &group, sizeof group) != 0)
            g_DebugConsole.Output("[Socket %d] Failed to leave multicast group FF02::1%%%u (error code %u)\n", id, *it,
                                  static_cast<unsigned>(errno));
        // Forgotten even if leaving failed, as can happen with an adapter that has gone; it would
        // otherwise be tried again at each call.
        it = joinedGroups.erase(it);
    }
    for (const uint32_t index : target) {
        // Only successful joins are recorded, so an adapter that failed is tried again at the next
        // call, and one already joined is not joined twice.
        if (joinedGroups.count(index)) continue;
        group.ipv6mr_interface = index;
        if (::setsockopt(sock.Get(), IPPROTO_IPV6, IPV6_JOIN_GROUP, &group, sizeof group) != 0)
            g_DebugConsole.Output("[Socket %d] Failed to join multicast group FF02::1%%%u (error code %u)\n", id, index,
                                  static_cast<unsigned>(errno));
        else
            joinedGroups.insert(index);
    }
}

void vvSocket::SetMulticast(bool on, const std::vector<uint32_t>& adapters)
{
    // The flag is kept for any kind, but only a UDP socket joins groups. Turning it off passes an
    // empty list, which leaves every group joined so far.
    multicast = on;
    if (kind == kSocketUdp) SyncMulticast(on ? adapters : std::vector<uint32_t>{});
}

int vvSocket::SetTimeouts(int readMs, int writeMs)
{
    readTimeout = readMs;
    writeTimeout = writeMs;
    // Kept for the socket made later; the system has none to take them now.
    if (!sock.Valid()) return -1;
    // Sockets never block, so these only matter to the system's own bookkeeping.
    const timeval r{readMs / 1000, (readMs % 1000) * 1000};
    // A timeval wants seconds and microseconds apart: 1500 ms becomes 1 and 500000, and 120 ms
    // becomes 0 and 120000.
    const timeval w{writeMs / 1000, (writeMs % 1000) * 1000};
    if (::setsockopt(sock.Get(), SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) != 0) return -1;
    if (::setsockopt(sock.Get(), SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w) != 0) return -1;
    return 0;
}

int vvSocket::SetLinger()
{
    // Lingering on with zero seconds makes a close discard unsent data and reset the connection,
    // so the port does not stay in TIME_WAIT.
    const linger l{1, 0};
    if (::setsockopt(sock.Get(), SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) {
        g_DebugConsole.Output("Error (0x%08x): Could not set socket option\n", errno);
        return -1;
    }
    return 0;
}

void vvSocket::UpdatePeerName()
{
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    // If the peer cannot be read, the address and port known before stay as they were.
    if (!sock.Valid() || ::getpeername(sock.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
    Sockets_AddressToText(reinterpret_cast<const sockaddr*>(&a), address, sizeof address);
    otherPort = Sockets_AddressPort(reinterpret_cast<const sockaddr*>(&a));
}
