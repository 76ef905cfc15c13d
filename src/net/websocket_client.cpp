/*
 * Opens a WebSocket connection to a server and carries messages over it without blocking the
 * caller, except in WaitConnected. Advance is a state machine that goes through name lookup, TCP
 * connect, an optional TLS handshake and the HTTP upgrade, doing as much per call as the socket
 * allows; GetConnectState and WaitConnected drive it. Once the phase is open, Send queues
 * messages, PumpSend turns them into masked frames in m_wire, and Receive reads bytes into
 * m_frames and hands out one message a call. Receive also pumps the queue and answers pings, so it
 * has to be called regularly even by a program that mainly sends. Errors before the connection
 * opens end in Fail, later ones in LoseConnection.
 */
#include "net/websocket_client.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "builtins/base64.h"
#include "net/net_socket.h"
#include "net/socket_table.h"
#include "net/wire.h"
#include "platform/console.h"

namespace {

// Throws, so the parser goes on after a call to it only with a URL that has passed the check.
[[noreturn]] void BadUrl(const std::string& url)
{
    throw std::runtime_error("Invalid WebSocket URL '" + url + "'");
}

void RandomBytes(void* out, size_t size)
{
    auto* p = static_cast<uint8_t*>(out);
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
    // asks again for what is left.
    while (size > 0) {
        const ssize_t n = ::getrandom(p, size, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return; // the kernel always has entropy after boot; a key of zeros stays valid framing
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
}

bool SameNoCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// The value of a header in a reply's head (names compared without case).
bool HeaderValue(std::string_view head, std::string_view name, std::string_view* value)
{
    // The search starts behind the first line feed, which skips the status line. The first header
    // with the name wins, and *value points into head, so it lasts only as long as the reply's
    // buffer is unchanged.
    size_t at = head.find('\n');
    while (at != std::string_view::npos && at + 1 < head.size()) {
        const size_t start = at + 1;
        at = head.find('\n', start);
        std::string_view line = head.substr(start, (at == std::string_view::npos ? head.size() : at) - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || !SameNoCase(line.substr(0, colon), name)) continue;
        std::string_view v = line.substr(colon + 1);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
        *value = v;
        return true;
    }
    return false;
}

// A chunked body as far as it has come: the bytes of its chunks into *body
// (at most max); true once the last chunk (size 0) arrived, the body
// reached max or a chunk's size line is not one.
bool Unchunk(std::string_view raw, size_t max, std::string* body)
{
    // The caller passes everything received so far each time, so the body is rebuilt from the
    // first chunk on every call. "4\r\nWiki\r\n0\r\n" gives "Wiki", then meets size 0 and returns
    // true.
    body->clear();
    for (;;) {
        const size_t eol = raw.find("\r\n");
        if (eol == std::string_view::npos) return raw.size() > 64; // a size line this long is not one
        size_t size = 0;
        size_t digits = 0;
        // Digits stop at the first character that is not hexadecimal, so the size line "1a;x"
        // reads as 26 and the extension is ignored.
        for (; digits < eol && std::isxdigit(static_cast<unsigned char>(raw[digits])); ++digits) {
            // Above this value a multiplication by 16 would lose the top bits, so the line is
            // treated as no size at all.
            if (size > (SIZE_MAX >> 4)) return true;
            size = size * 16 + static_cast<size_t>(std::isdigit(static_cast<unsigned char>(raw[digits]))
                                                       ? raw[digits] - '0'
                                                       : std::tolower(raw[digits]) - 'a' + 10);
        }
        if (digits == 0) return true;
        if (size == 0) return true;
        raw.remove_prefix(eol + 2);
        const size_t take = std::min(size, raw.size());
        // body is shorter than max whenever this line is reached, since reaching max returns just
        // below; the subtraction cannot wrap. An incomplete chunk still adds the part that has
        // come.
        body->append(raw.substr(0, std::min(take, max - body->size())));
        if (body->size() >= max) return true;
        // The next size line begins after the chunk's data and its CRLF, so both must be here
        // before the loop moves on.
        if (raw.size() < size + 2) return false;
        raw.remove_prefix(size + 2);
    }
}

} // namespace

WebSocketURL ParseWebSocketURL(const std::string& url, int32_t defaultScheme)
{
    WebSocketURL u;
    u.scheme = defaultScheme;
    size_t hostStart = 0;
    if (url.size() >= 3) {
        for (size_t i = 0; i + 2 < url.size(); ++i) {
            if (url[i] != ':' || url[i + 1] != '/' || url[i + 2] != '/') continue;
            const std::string scheme = url.substr(0, i);
            if (scheme == "ws") u.scheme = 0;
            else if (scheme == "wss") u.scheme = 1;
            else BadUrl(url);
            hostStart = url.find_first_not_of('/', i + 1);
            if (hostStart == std::string::npos) BadUrl(url); // nothing after "://"
            break;
        }
    }
    // find_first_of gives npos when neither a port nor a path follows, and min turns that into the
    // end of the text.
    const size_t hostEnd = std::min(url.find_first_of(":/", hostStart), url.size());
    if (hostEnd == hostStart) BadUrl(url);
    u.host = url.substr(hostStart, hostEnd - hostStart);
    size_t at = hostEnd;
    if (at < url.size() && url[at] == ':') {
        ++at;
        uint32_t port = 0;
        const size_t digits = at;
        while (at < url.size() && url[at] >= '0' && url[at] <= '9') {
            port = port * 10 + static_cast<uint32_t>(url[at] - '0');
            // Tested after each digit, so port stays small enough that the next multiplication
            // cannot overflow however many digits follow.
            if (port > 65535) BadUrl(url);
            ++at;
        }
        // A colon with no digit behind it, as in "host:/a", is refused rather than given the
        // default port.
        if (at == digits) BadUrl(url);
        u.port = static_cast<uint16_t>(port);
    } else {
        u.port = u.scheme == 1 ? 443 : 80;
    }
    if (at == url.size()) u.path = "/";
    else if (url[at] == '/') u.path = url.substr(at);
    else BadUrl(url);
    return u;
}

SocketWebSocketClient::SocketWebSocketClient(int32_t socketId, const WebSocketURL& url, const std::string* protocol)
    : m_id(socketId), m_url(url)
{
    // What goes into the request's lines must not end them early.
    auto lineSafe = [](const std::string& text) {
        return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    };
    // A refused host, path or protocol does not throw: the object is left in the failed state, and
    // GetConnectState answers 2.
    if (!lineSafe(m_url.host) || !lineSafe(m_url.path) ||
        (protocol && (!lineSafe(*protocol) || protocol->size() > kWsMaxProtocol))) {
        g_DebugConsole.Output("Socket(%d): Error add request headers (error code %u)\n", m_id, static_cast<unsigned>(EINVAL));
        Fail();
        return;
    }
    // The 16 bytes become 24 base64 characters, which fit key with a terminator. m_key is kept
    // because TakeReplyHead computes the expected accept value from it.
    uint8_t nonce[16];
    RandomBytes(nonce, sizeof nonce);
    char key[32];
    Base64_Encode(nonce, sizeof nonce, key, sizeof key);
    m_key = key;
    m_out = "GET " + m_url.path + " HTTP/1.1\r\nHost: " + m_url.host + ":" + std::to_string(m_url.port) +
            "\r\nUser-Agent: Holvane\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + m_key +
            "\r\nSec-WebSocket-Version: 13\r\n";
    if (protocol) m_out += "Sec-WebSocket-Protocol: " + *protocol + "\r\n";
    m_out += "\r\n";
    // The name is looked up off the game thread; a numeric address starts
    // the connect at once.
    m_lookup = std::make_unique<HostLookup>(m_url.host);
    Advance();
}

// Ends an attempt that has not opened. The TLS session was started on this socket's descriptor, so
// it is let go before the socket closes. Callers log first, as errno may change here.
void SocketWebSocketClient::Fail()
{
    m_failed = true;
    m_phase = Phase::kFailed;
    m_tls.reset();
    m_sock.Close();
    m_in.clear();
    m_in.shrink_to_fit();
    m_out.clear();
}

bool SocketWebSocketClient::ReadSome(std::string* into, size_t max, size_t* got)
{
    *got = 0;
    // A full buffer is no error: *got stays 0, which ends the callers' read loops.
    if (max == 0) return true;
    const size_t want = std::min(ReadHint(), max);
    const size_t old = into->size();
    // The string is grown for the read and then cut back to what arrived, so a failed or empty
    // read leaves it as it was.
    into->resize(old + want);
    const int64_t n = RecvBytes(into->data() + old, want);
    into->resize(old + static_cast<size_t>(std::max<int64_t>(n, 0)));
    if (n > 0) *got = static_cast<size_t>(n);
    // A read of 0 is the end of the stream and sets no errno, so one is set here for the callers
    // that log it.
    if (n == 0) {
        errno = ECONNRESET;
        return false;
    }
    return n > 0 || errno == EAGAIN || errno == EWOULDBLOCK;
}

int64_t SocketWebSocketClient::RecvBytes(void* out, size_t size)
{
    // Callers rely on one convention for both routes: above 0 is a byte count, 0 the end of the
    // stream, and below 0 an error in errno, where EAGAIN means nothing has come yet.
    return m_tls ? m_tls->Read(out, size) : Sockets_Recv(m_sock.Get(), out, size);
}

int64_t SocketWebSocketClient::SendBytes(const void* data, size_t size)
{
    // Here 0 means that nothing could be taken now and the caller tries again later, unlike
    // RecvBytes, where it is the end of the stream.
    return m_tls ? m_tls->Write(data, size) : Sockets_Send(m_sock.Get(), data, size);
}

size_t SocketWebSocketClient::ReadHint() const
{
    // Through TLS what the socket holds says little about the plain bytes.
    if (m_tls) return 16u << 10;
    // At least one byte is asked for even when none is waiting, because only a read shows that the
    // peer has closed.
    return std::min<size_t>(std::max(Sockets_Available(m_sock.Get()), 1), kNetStreamBudget);
}

// Starts a connect to the next address that accepts the attempt. True means under way, not
// connected: Advance learns the outcome by polling. m_nextAddress moves on before each attempt, so
// no address is tried twice.
bool SocketWebSocketClient::ConnectNext()
{
    const std::vector<sockaddr_in6>& addresses = m_lookup->Addresses();
    int error = 0;
    while (m_nextAddress < addresses.size()) {
        sockaddr_in6 a = addresses[m_nextAddress++];
        a.sin6_port = htons(m_url.port);
        m_sock = Sockets_Create(true);
        if (!m_sock.Valid()) {
            error = errno;
            continue;
        }
        // Frames are often small, and without this option the kernel may hold one back until
        // earlier data is acknowledged.
        const int on = 1;
        ::setsockopt(m_sock.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        int rc = -1;
        do {
            rc = ::connect(m_sock.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0 || errno == EINPROGRESS) return true;
        error = errno;
        m_sock.Close();
    }
    g_DebugConsole.Output("Socket(%d): Error opening WebSocket connection (error code %u)\n", m_id,
                          static_cast<unsigned>(error));
    return false;
}

// Each block falls through to the next when its phase is done, so one call can go from lookup to
// open. A return without Fail means the socket or the lookup has no more for now, and the next
// call resumes in the same phase.
void SocketWebSocketClient::Advance()
{
    if (m_phase == Phase::kResolving) {
        if (!m_lookup->Wait(0)) return;
        // A name that does not resolve fails the request as a refused
        // connection does, with the resolver's code.
        if (m_lookup->Addresses().empty()) {
            g_DebugConsole.Output("Socket(%d): WebSocket connection failed (error code %u)\n", m_id,
                                  static_cast<unsigned>(m_lookup->Error()));
            return Fail();
        }
        if (!ConnectNext()) return Fail();
        m_phase = Phase::kConnecting;
    }
    if (m_phase == Phase::kConnecting) {
        short events = 0;
        // A connecting socket becomes writable both when it succeeds and when it fails, so the
        // pending error has to tell the two apart.
        const int ready = Sockets_Poll(m_sock.Get(), POLLOUT, 0, &events);
        if (ready == 0) return;
        bool known = false;
        const int error = ready > 0 ? Sockets_PendingError(m_sock.Get(), &known) : errno;
        // An address that refuses gives way to the next one the name has.
        if ((ready < 0 || error != 0) && m_nextAddress < m_lookup->Addresses().size()) {
            if (!ConnectNext()) return Fail();
            return;
        }
        if (ready < 0 || error != 0) {
            g_DebugConsole.Output("Socket(%d): WebSocket connection failed (error code %u)\n", m_id,
                                  static_cast<unsigned>(error));
            return Fail();
        }
        m_phase = Phase::kUpgrading;
        // The phase is already set for a plain connection; scheme 1 puts the handshake in between,
        // and kUpgrading follows once that is done.
        if (m_url.scheme == 1) {
            m_tls = std::make_unique<TlsSession>();
            std::string reason;
            if (!m_tls->Start(m_sock.Get(), m_url.host, Net_Settings().testAuthorityPem, &reason)) {
                g_DebugConsole.Output("Socket(%d): Error opening WinHTTP request (%s)\n", m_id, reason.c_str());
                return Fail();
            }
            m_phase = Phase::kSecuring;
        }
    }
    if (m_phase == Phase::kSecuring) {
        std::string reason;
        const int r = m_tls->Handshake(&reason);
        if (r < 0) {
            g_DebugConsole.Output("Socket(%d): WebSocket connection failed (%s)\n", m_id, reason.c_str());
            return Fail();
        }
        if (r == 0) return;
        m_phase = Phase::kUpgrading;
    }
    if (m_phase == Phase::kUpgrading) {
        if (!m_out.empty()) {
            const int64_t n = SendBytes(m_out.data(), m_out.size());
            if (n < 0) {
                g_DebugConsole.Output("Socket(%d): Error opening WebSocket connection (error code %u)\n", m_id,
                                      static_cast<unsigned>(errno));
                return Fail();
            }
            // A partial send keeps the unsent rest in m_out. An empty m_out is thus the sign that
            // the request is out and the reply can be read.
            m_out.erase(0, static_cast<size_t>(n));
            if (!m_out.empty()) return;
        }
        size_t got = 0;
        do {
            // Read no further than the head may reach: bytes behind it are frames.
            if (!ReadSome(&m_in, kWsMaxRequest + 1 - m_in.size(), &got)) {
                g_DebugConsole.Output("Socket(%d): Bad response (error code %u)\n", m_id, static_cast<unsigned>(errno));
                return Fail();
            }
            // The return matters: TakeReplyHead may have changed the phase, emptied m_in or run
            // Advance itself, so the size tests below no longer apply.
            if (m_in.find("\r\n\r\n") != std::string::npos) return TakeReplyHead();
        } while (got > 0 && m_in.size() <= kWsMaxRequest);
        // The read above allows one byte more than the limit, and that byte shows the excess: 8192
        // bytes without a blank line still wait, 8193 fail.
        if (m_in.size() > kWsMaxRequest) {
            g_DebugConsole.Output("Socket(%d): Error getting response status code (error code %u)\n", m_id,
                                  static_cast<unsigned>(EMSGSIZE));
            return Fail();
        }
        return;
    }
    if (m_phase == Phase::kRefused) {
        size_t got = 0;
        bool alive = true;
        // A chunked body arrives with its size lines: it ends at its last chunk.
        const size_t room = m_chunked ? kWsMaxRefusalBody * 2 : kWsMaxRefusalBody;
        do {
            // min keeps the subtraction from wrapping when m_in already holds more than room;
            // ReadSome then gets a max of 0 and the loop ends.
            alive = ReadSome(&m_in, room - std::min(m_in.size(), room), &got);
        } while (alive && got > 0);
        if (m_chunked) {
            std::string body;
            const bool whole = Unchunk(m_in, kWsMaxRefusalBody, &body);
            if (whole || !alive || m_in.size() >= room) {
                m_in = std::move(body);
                // m_in now holds the decoded body, so the wanted length becomes its full size and
                // FinishRefusal prints all of it.
                m_bodyWant = m_in.size();
                FinishRefusal();
            }
            return;
        }
        // Without a Content-Length, m_bodyWant is the upper limit, so the body normally ends when
        // the server closes the connection.
        if (!alive || m_in.size() >= m_bodyWant) FinishRefusal();
    }
}

// Needs the blank line to be in m_in already, as Advance has checked. Status 101 with the right
// accept value opens the connection, another status leads to kRefused so that the server's
// explanation can be logged, and the rest fails.
void SocketWebSocketClient::TakeReplyHead()
{
    const size_t end = m_in.find("\r\n\r\n") + 4;
    const std::string_view head(m_in.data(), end);
    unsigned status = 0;
    // In "HTTP/1.1 101 Switching Protocols" the first space is at 8, and sscanf reads 101 behind
    // it. Without a space find gives npos, which fails the test before sscanf uses it.
    const bool statusRead = head.size() > 12 && head.substr(0, 5) == "HTTP/" && head.find(' ') < 10 &&
                            std::sscanf(m_in.c_str() + head.find(' '), " %3u", &status) == 1;
    if (!statusRead) {
        g_DebugConsole.Output("Socket(%d): Error getting response status code (error code %u)\n", m_id,
                              static_cast<unsigned>(EPROTO));
        return Fail();
    }
    if (status != 101) {
        g_DebugConsole.Output("Socket(%d): Bad HTTP response code from server (%u)\n", m_id, status);
        std::string_view length;
        m_bodyWant = kWsMaxRefusalBody;
        std::string_view coding;
        m_chunked = HeaderValue(head, "Transfer-Encoding", &coding) && coding.find("chunked") != std::string_view::npos;
        if (!m_chunked && HeaderValue(head, "Content-Length", &length))
            m_bodyWant = std::min<size_t>(std::strtoull(std::string(length).c_str(), nullptr, 10), kWsMaxRefusalBody);
        // head, length and coding point into m_in, so they must not be used after this line.
        m_in.erase(0, end);
        if (!m_chunked && m_in.size() > kWsMaxRefusalBody) m_in.resize(kWsMaxRefusalBody);
        m_phase = Phase::kRefused;
        // The body may have come along with the head, in which case no further data would arrive
        // to wait for, so it is handled at once.
        return Advance();
    }
    std::string_view accept;
    const char* problem = nullptr;
    if (!HeaderValue(head, "Sec-WebSocket-Accept", &accept)) problem = "no Sec-WebSocket-Accept";
    else if (accept != WsUpgrade_AcceptValue(m_key)) problem = "wrong Sec-WebSocket-Accept";
    if (problem) {
        g_DebugConsole.Output("Socket(%d): WebSocket upgrade failed (%s)\n", m_id, problem);
        return Fail();
    }
    g_DebugConsole.Output("Socket(%d): WebSocket connection established\n", m_id);
    // Frames the server sent right behind its reply.
    m_frames.Append(reinterpret_cast<const uint8_t*>(m_in.data()) + end, m_in.size() - end);
    // Append has copied the frames into the reader, so the reply's buffer can go.
    m_in.clear();
    m_in.shrink_to_fit();
    // Send and Receive test m_connected while PumpSend tests the phase, so both are set together.
    m_connected = true;
    m_phase = Phase::kOpen;
}

void SocketWebSocketClient::FinishRefusal()
{
    // Bytes beyond the announced length are not part of the body and stay out of the log.
    std::string_view body(m_in.data(), std::min(m_in.size(), m_bodyWant));
    while (!body.empty()) {
        const size_t eol = body.find('\n');
        const std::string line(body.substr(0, eol));
        g_DebugConsole.Output("Socket(%d): %s\n", m_id, line.c_str());
        body.remove_prefix(eol == std::string_view::npos ? body.size() : eol + 1);
    }
    // Comes last because it empties m_in, which body points into. Until then GetConnectState
    // answers 0, so the caller sees the failure only after the text is logged.
    Fail();
}

// Gives 1 once connected, 2 after a failure and 0 while under way, and does the connecting work
// itself when polled. A connection lost later still gives 1, since LoseConnection sets m_closed
// and leaves m_connected alone.
int SocketWebSocketClient::GetConnectState()
{
    if (!m_connected && !m_failed) Advance();
    return m_connected ? 1 : m_failed ? 2 : 0;
}

int SocketWebSocketClient::WaitConnected(int ms)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (;;) {
        const int state = GetConnectState();
        if (state != 0) return state;
        int wait = -1;
        // A negative ms waits without limit, and 0 makes one attempt. Of 500 ms with 120 spent,
        // 380 are left for the next wait, so repeated wake-ups do not lengthen the total.
        if (ms >= 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (spent >= ms) return 0;
            wait = static_cast<int>(ms - spent);
        }
        // There is no socket to poll before the name is resolved, so the wait is on the lookup.
        if (m_phase == Phase::kResolving) {
            m_lookup->Wait(wait);
            continue;
        }
        short events = 0;
        const bool writing = m_phase == Phase::kConnecting || !m_out.empty() || (m_tls && m_tls->WantsWrite());
        const short wanted = writing ? POLLOUT : POLLIN;
        Sockets_Poll(m_sock.Get(), wanted, wait, &events);
    }
}

void SocketWebSocketClient::LoseConnection(const char* why)
{
    // Only the first loss is logged and acted on. FailConnection depends on this, as its PumpSend
    // may already have lost the connection.
    if (m_closed) return;
    if (why) g_DebugConsole.Output("%s", why);
    else g_DebugConsole.Output("Socket(%d) - Lost connection to %s\n", m_id, m_url.host.c_str());
    m_closed = true;
    m_queue.clear();
    m_queuedBytes = 0;
}

// Appends a masked control frame to m_wire behind whatever is still unsent, so a half-sent frame
// is not broken up. A close with a two-byte payload takes 8 bytes: 88 82, four key bytes and the
// masked code.
void SocketWebSocketClient::WriteControl(uint8_t opcode, const uint8_t* payload, size_t size)
{
    uint8_t frame[2 + 4 + 125];
    size = std::min<size_t>(size, 125);
    frame[0] = static_cast<uint8_t>(0x80 | opcode);
    frame[1] = static_cast<uint8_t>(0x80 | size);
    RandomBytes(frame + 2, 4);
    for (size_t i = 0; i < size; ++i) frame[6 + i] = payload[i] ^ frame[2 + (i & 3)];
    m_wire.insert(m_wire.end(), frame, frame + 6 + size);
}

// Builds at most one new frame per call, and only after the one before has gone out whole. The
// rest of the queue waits for later calls, which is why Receive calls this each time.
void SocketWebSocketClient::PumpSend()
{
    if (m_phase != Phase::kOpen) return;
    if (m_wireSent == m_wire.size()) {
        // The frame in flight went out whole: a due pong goes first, then the next message.
        m_wire.clear();
        m_wireSent = 0;
        if (m_pongDue) {
            m_pongDue = false;
            WriteControl(0xA, m_pong.data(), m_pong.size());
        } else if (!m_queue.empty()) {
            Item& item = m_queue.front();
            size_t frameSize = 0;
            // The first call, without a buffer, only yields the frame's size; the second writes
            // the frame and masks it with a fresh key.
            BuildWebSocketFrame(nullptr, &frameSize, item.bytes.data(), item.bytes.size(), true, item.text);
            m_wire.resize(frameSize);
            uint32_t key = 0;
            RandomBytes(&key, sizeof key);
            BuildWebSocketFrame(m_wire.data(), &frameSize, item.bytes.data(), item.bytes.size(), true, item.text, key);
            // item refers to the front of the queue, so its size is taken off before the pop
            // destroys it.
            m_queuedBytes -= item.bytes.size();
            m_queue.pop_front();
        }
    }
    while (m_wireSent < m_wire.size()) {
        const int64_t n = SendBytes(m_wire.data() + m_wireSent, m_wire.size() - m_wireSent);
        if (n < 0) {
            g_DebugConsole.Output("WinHttpWebSocketSend: %u\n", static_cast<unsigned>(errno));
            m_wire.clear();
            m_wireSent = 0;
            LoseConnection(nullptr);
            return;
        }
        // The socket takes no more for now; m_wireSent keeps the place for the next call.
        if (n == 0) return;
        m_wireSent += static_cast<size_t>(n);
    }
    m_wire.clear();
    m_wireSent = 0;
}

size_t SocketWebSocketClient::PendingBytes() const
{
    // The 6 stands for a control frame's two header bytes and four key bytes; queued messages
    // count without headers. With 6 bytes left in m_wire, a due pong of 5 and 100 queued, the sum
    // is 6 + 11 + 100 = 117.
    return m_wire.size() - m_wireSent + (m_pongDue ? 6 + m_pong.size() : 0) + m_queuedBytes;
}

// Closes after the server broke the protocol. The close frame gets a single try, because the
// socket closes at the end whether or not it was taken. The code goes out highest byte first: 1002
// is 03 EA.
void SocketWebSocketClient::FailConnection(uint16_t code)
{
    const uint8_t payload[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    m_pongDue = false;
    WriteControl(0x8, payload, sizeof payload);
    PumpSend();
    const char* format = code == kWsCloseTooBig ? "Socket(%d): WebSocket message above 16 MiB, connection closed\n"
                         : code == kWsCloseInvalidData
                             ? "Socket(%d): WebSocket text message from server is not UTF-8, connection closed\n"
                             : "Socket(%d): WebSocket protocol error from server, connection closed\n";
    char line[160];
    std::snprintf(line, sizeof line, format, m_id);
    LoseConnection(line);
    m_protocolFailed = true;
    m_sock.Close();
}

// True means the message was queued, not that it was delivered. False means there is no open
// connection, the queue has no room, or the send attempt lost the connection.
bool SocketWebSocketClient::Send(const uint8_t* data, size_t size, bool text)
{
    if (!m_connected) GetConnectState();
    if (m_closed) g_DebugConsole.Output("Attempted to send packet on closed WebSocket\n");
    if (!m_connected || m_closed) return false;
    // Written as a subtraction so that a very large size cannot overflow a sum. With a limit of
    // 100 and 90 queued, 20 is refused and 10 still fits.
    if (size > kWsMaxQueuedSend - std::min(m_queuedBytes, kWsMaxQueuedSend)) return false;
    m_queue.push_back(Item{std::vector<uint8_t>(data, data + size), text});
    m_queuedBytes += size;
    // With others already waiting, the message keeps its turn and goes out through the PumpSend
    // calls in Receive.
    if (m_queue.size() == 1) PumpSend();
    return !m_closed;
}

// Hands out one message a call. False means either nothing yet or a lost connection. *data points
// into the frame reader, so it must be used before the next call, whose read may overwrite it.
bool SocketWebSocketClient::Receive(const uint8_t** data, size_t* size, bool* text)
{
    if (!m_connected) GetConnectState();
    if (!m_connected || m_closed) return false;
    PumpSend();
    // Pings only mark a pong due; it goes out when this call ends.
    struct PongAtEnd {
        SocketWebSocketClient* c;
        ~PongAtEnd()
        {
            // As a destructor this runs on every return path, and it leaves a closed connection
            // alone.
            if (c->m_pongDue && !c->m_closed) c->PumpSend();
        }
    } pongAtEnd{this};
    // Limits the bytes read in one call, so a fast server cannot keep the caller in this loop.
    size_t budget = kNetStreamBudget;
    int controls = kNetMessageBudget;
    for (;;) {
        if (m_closed) return false;
        WsMessage m;
        switch (m_frames.Next(&m)) {
        case WsRead::kMessage:
            *data = m.data;
            *size = m.size;
            *text = m.text;
            return true;
        case WsRead::kPing:
            // The bytes are copied because a later Append moves the reader's buffer. A second ping
            // before the pong is sent replaces the first, so only the latest is answered.
            m_pong.assign(m.data, m.data + m.size);
            m_pongDue = true;
            if (--controls == 0) return false; // the rest waits for the next call
            continue;
        case WsRead::kClosed: {
            // The bytes are code 1000, a normal close, sent whatever code the server gave.
            // Messages still queued are dropped by LoseConnection.
            const uint8_t code[2] = {0x03, 0xE8};
            m_pongDue = false;
            WriteControl(0x8, code, sizeof code);
            PumpSend();
            LoseConnection(nullptr);
            return false;
        }
        case WsRead::kUnknown:
            FailConnection(kWsCloseProtocolError);
            return false;
        case WsRead::kViolation:
            FailConnection(static_cast<uint16_t>(m.closeCode));
            return false;
        case WsRead::kNothing:
            // Leaves only the switch. Reading starts once the buffered frames are used up, so
            // messages already received come out first.
            break;
        }
        if (budget == 0) return false;
        // Room() is part of the minimum, so the Append below takes everything that was read, and
        // budget cannot drop below zero.
        const size_t want = std::min({ReadHint(), budget, m_frames.Room()});
        if (want == 0) return false;
        if (m_recv.size() < want) m_recv.resize(want);
        const int64_t n = RecvBytes(m_recv.data(), want);
        // A read of 0 is a server that went away without a close frame; it is treated like a
        // socket error.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            LoseConnection(nullptr);
            return false;
        }
        if (n < 0) return false;
        m_frames.Append(m_recv.data(), static_cast<size_t>(n));
        budget -= static_cast<size_t>(n);
    }
}
