/*
 * Serves a debugger over sockets on the caller's thread, without waiting for data. Process takes
 * new connections, sends waiting reply bytes, then reads; received bytes go into the unpacker,
 * Drain cuts them into units, and Handle passes each to the session, whose reply goes out through
 * Send. A connection starts as greeted and counts as connected once its answer to the greeting is
 * accepted. During a hold, Drain only stores packets, and Release handles them later. A false
 * result from Read, Drain, Handle, Send or Flush means the connection is gone or was lost during
 * the hold, so callers stop at once.
 */
#include "debug/debug_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/console.h"

namespace {

// Bounds the time a sender that never pauses can take from a frame; what is left stays in the
// socket for the next call.
constexpr size_t kReadBudget = size_t(4) << 20; // bytes one Process reads
// Equal to the reply cap, so a reply of the largest size still fits an empty queue.
constexpr size_t kQueueCap = kDebugReplyCap;   // reply bytes waiting for the socket

bool BindListen(SocketHandle& s, const sockaddr_in6& address)
{
    const int on = 1;
    ::setsockopt(s.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return ::bind(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
           ::listen(s.Get(), 4) == 0;
}

} // namespace

DebugServer::~DebugServer()
{
    // Takes the connection's breakpoints out of the running code and tells the link, which closing
    // the socket alone would not do.
    if (m_client.Valid()) Disconnect();
}

bool DebugServer::Listen(const std::string& address, int port)
{
    std::vector<sockaddr_in6> addresses;
    if (address.empty()) {
        sockaddr_in6 v4{}, v6{};
        v4.sin6_family = v6.sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &v4.sin6_addr);
        v6.sin6_addr = in6addr_loopback;
        addresses = {v4, v6};
    } else {
        sockaddr_in6 a{};
        if (!Sockets_Resolve(address.c_str(), &a)) {
            g_DebugConsole.Output("Debugger: cannot resolve the address %s\n", address.c_str());
            return false;
        }
        addresses = {a};
    }
    for (sockaddr_in6& a : addresses) {
        // With port 0 the first listener gets a port from the system, and the second address is
        // then bound to that same number.
        a.sin6_port = htons(static_cast<uint16_t>(m_port > 0 ? m_port : port));
        SocketHandle s = Sockets_Create(true);
        if (!s.Valid() || !BindListen(s, a)) {
            // The first address must serve; the second (::1) may be missing on this machine.
            if (m_listeners.empty()) {
                g_DebugConsole.Output("Debugger: cannot listen on port %d (%s)\n", port, std::strerror(errno));
                return false;
            }
            continue;
        }
        if (m_port <= 0) m_port = Sockets_LocalPort(s.Get());
        m_listeners.push_back(std::move(s));
    }
    return true;
}

void DebugServer::Accept()
{
    for (SocketHandle& l : m_listeners) {
        for (;;) {
            const int fd = ::accept4(l.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) break;
            SocketHandle client(fd);
            if (m_client.Valid()) {
                // One debugger at a time: a second one is told so and closed.
                Sockets_Send(fd, kServerBye, sizeof kServerBye - 1);
                continue;
            }
            // The greeting is never queued: a socket that does not take it whole at once is
            // dropped.
            if (Sockets_Send(fd, kHandshakeGreeting, kHandshakeGreetingSize) != kHandshakeGreetingSize) continue;
            m_client = std::move(client);
            m_state = State::kGreeted;
            // Reset per connection, so an earlier debugger's bad packet does not count against
            // this one.
            m_malformed = 0;
            m_unpacker.Clear();
        }
    }
}

void DebugServer::Process()
{
    // Handling a packet can run script code that leads back here, and during a hold the stream
    // belongs to ServeHeld.
    if (m_busy || m_holding) return;
    // Cleared however the handling ends (a script error may throw through it).
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(m_busy);
    Accept();
    if (m_client.Valid() && Flush() && Read()) Flush();
}

bool DebugServer::Read()
{
    size_t budget = kReadBudget;
    while (budget > 0 && m_client.Valid()) {
        // Asks for at least one byte even when none is reported, because only a receive shows that
        // the other side has closed.
        const size_t readable = std::max<size_t>(static_cast<size_t>(Sockets_Available(m_client.Get())), 1);
        const size_t want = std::min({readable, budget, m_unpacker.Room()});
        // Budget and readable are at least 1 here, so 0 means the unpacker is full. A receive of
        // zero bytes would return 0 and be taken for a closed connection.
        if (want == 0) return Drain();
        const int64_t n = Sockets_Recv(m_client.Get(), m_unpacker.Tail(want), want);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            if (m_holding) {
                m_lostWhileHeld = true; // the main thread closes it
                return false;
            }
            Disconnect();
            return false;
        }
        if (n < 0) return true;
        m_unpacker.Commit(static_cast<size_t>(n));
        budget -= static_cast<size_t>(n);
        if (!Drain()) return false;
    }
    return m_client.Valid();
}

bool DebugServer::Drain()
{
    for (;;) {
        // Checked before the next cut, so a packet that cannot be kept is not taken out of the
        // unpacker.
        if (m_holding && m_held.size() >= kDebugHeldPackets) return true; // the rest waits in the stream
        NetUnit unit;
        const NetCut cut = m_state == State::kGreeted ? NetCut::kAnswer : NetCut::kFramed;
        const NetUnpack r = m_unpacker.Next(cut, &unit);
        if (r == NetUnpack::kNothing) return true;
        if (r == NetUnpack::kMalformed) {
            if (m_holding) {
                // Only counted, because Malformed may disconnect, which is main-thread work.
                ++m_heldMalformed;
                continue;
            }
            if (!Malformed("bad length word")) return false;
            continue;
        }
        if (m_holding) {
            m_held.emplace_back(unit.data, unit.data + unit.size);
            m_heldCount = m_held.size();
            continue;
        }
        if (m_state == State::kGreeted) {
            if (!Net_IsAnswer(unit.data, unit.size)) {
                g_DebugConsole.Output("ERROR: login failed\n");
                Disconnect();
                return false;
            }
            uint8_t acceptance[kHandshakeAcceptSize];
            Net_WriteAcceptance(acceptance);
            m_state = State::kConnected;
            if (!Send(acceptance, sizeof acceptance)) return false;
            DebugLink_OnConnected(true);
            continue;
        }
        if (!Handle(unit.data, unit.size)) return false;
    }
}

bool DebugServer::Handle(const uint8_t* data, size_t size)
{
    // A framed (non-debugger) packet reaches here as its bare payload.
    if (size < kDebugRequestMin || Net_ReadU32(data) != kDebugMagic || Net_ReadU32(data + 4) != kNetDebugHeaderSize)
        return Malformed("not a debugger packet");
    // Read before processing so the message below can name it; an overflowing reply has been
    // cleared by then.
    const uint32_t command = Net_ReadU32(data + 12);
    switch (ProcessDebugPacket(m_session, data, size, m_reply)) {
    case DebugPacketOutcome::kMalformed: return Malformed(m_session.reason);
    case DebugPacketOutcome::kReplyTooLarge:
        g_DebugConsole.Output("Debugger: the reply to command %u passes %zu bytes; the connection is closed\n", command,
                              m_reply.Cap());
        Disconnect();
        return false;
    case DebugPacketOutcome::kHandled: break;
    }
    if (!m_client.Valid()) return false; // the packet's work ended the connection
    // Commands such as pause, resume and step leave the reply empty, and nothing is sent for them.
    return m_reply.Size() == 0 || Send(m_reply.Data(), m_reply.Size());
}

// True means the packet was dropped and the connection goes on, so callers can return this answer
// as their own.
bool DebugServer::Malformed(const char* reason)
{
    ++m_malformed;
    if (m_malformed >= 2) {
        g_DebugConsole.Output("Debugger: malformed packet (%s); a second one closes the connection\n", reason);
        Disconnect();
        return false;
    }
    g_DebugConsole.Output("Debugger: malformed packet dropped (%s)\n", reason);
    return true;
}

bool DebugServer::Send(const uint8_t* data, size_t size)
{
    // Sends directly only when nothing waits; otherwise these bytes would overtake earlier replies
    // and break the stream.
    if (m_queueStart == m_queue.size()) {
        m_queue.clear();
        m_queueStart = 0;
        const int64_t n = Sockets_Send(m_client.Get(), data, size);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            Disconnect();
            return false;
        }
        const size_t sent = n > 0 ? static_cast<size_t>(n) : 0;
        data += sent;
        size -= sent;
        if (size == 0) return true;
    }
    // Only unsent bytes count. If the socket takes 60 of 100 bytes, the other 40 are queued.
    if (size > kQueueCap - (m_queue.size() - m_queueStart)) {
        g_DebugConsole.Output("Debugger: the debugger does not read its replies; the connection is closed\n");
        Disconnect();
        return false;
    }
    m_queue.insert(m_queue.end(), data, data + size);
    return true;
}

bool DebugServer::Flush()
{
    while (m_queueStart < m_queue.size()) {
        const int64_t n = Sockets_Send(m_client.Get(), m_queue.data() + m_queueStart, m_queue.size() - m_queueStart);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (m_holding) m_lostWhileHeld = true; // the main thread closes it
            else Disconnect();
            return false;
        }
        // A full socket is no failure: m_queueStart marks where the next call goes on.
        if (n <= 0) return true;
        m_queueStart += static_cast<size_t>(n);
    }
    m_queue.clear();
    m_queueStart = 0;
    return true;
}

void DebugServer::ServeHeld()
{
    // Requires a finished handshake, so a greeted client's answer waits until the hold ends.
    if (!m_holding || m_lostWhileHeld || m_state != State::kConnected || !m_client.Valid()) return;
    if (Flush()) Read();
}

void DebugServer::Release()
{
    // Cleared first, or Drain would store packets again instead of handling them. The held list
    // has no lock, so the thread must have left ServeHeld by now.
    m_holding = false;
    std::vector<std::vector<uint8_t>> held;
    held.swap(m_held);
    m_heldCount = 0;
    const int malformed = m_heldMalformed;
    m_heldMalformed = 0;
    // The kept packets are discarded unhandled, since nobody is left to receive the replies.
    if (m_lostWhileHeld) {
        m_lostWhileHeld = false;
        Disconnect();
        return;
    }
    // Bad packets are counted before any kept one is handled: two of them close the connection and
    // the kept packets are dropped.
    for (int i = 0; i < malformed; ++i)
        if (!Malformed("bad length word")) return;
    for (const std::vector<uint8_t>& packet : held)
        if (!Handle(packet.data(), packet.size())) return;
    // Packets past the kept ones may already wait in the unpacker; reading
    // on also notices a debugger that left before the thread saw it go.
    if (Drain() && Read()) Flush();
}

void DebugServer::Disconnect()
{
    // Remembered before the state is reset: the link hears only of connections that finished the
    // handshake, and a repeated call tells it nothing.
    const bool wasConnected = m_state == State::kConnected;
    m_client.Close();
    m_state = State::kNone;
    m_unpacker.Clear();
    m_queue.clear();
    m_queueStart = 0;
    // Breakpoints and handles belong to one connection; the next debugger starts without them.
    m_session.ClearBreakpoints();
    m_session.handles.Clear();
    if (wasConnected) DebugLink_OnConnected(false);
}
