/*
 * Builds request packets as bytes, sends them over a loopback socket and takes the replies apart
 * again. Connect must succeed before anything is sent, as it carries out the handshake; after that
 * Ask sends a request and hands the reply's payload to a ReplyReader. Sending and receiving never
 * block for long: they run in bounded rounds and call the pump in between, so a server on the same
 * thread can make progress.
 */
#include "test_debugger.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "net/wire.h"

namespace {

constexpr int kWaitRounds = 5000; // 1 ms each at most

} // namespace

Packet& Packet::Put(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    // data must not point into this packet's own bytes, because the insert may move them while
    // they are being copied.
    bytes.insert(bytes.end(), p, p + size);
    return *this;
}

Packet& Packet::String(std::string_view text)
{
    // The length counts the closing zero: "n" is sent as 2, 'n', 0.
    U32(static_cast<uint32_t>(text.size() + 1));
    Put(text.data(), text.size());
    const uint8_t zero = 0;
    return Put(&zero, 1);
}

std::vector<uint8_t> Packet::Request(uint32_t command) const
{
    Packet p;
    // 16 covers the four words in front of the payload, so a payload of 6 bytes gives a length of
    // 22.
    p.U32(0xBE11C0DE).U32(44).U32(static_cast<uint32_t>(16 + bytes.size())).U32(command).Append(*this);
    return p.bytes;
}

bool ReplyReader::Take(void* out, size_t size)
{
    if (Left() < size) {
        m_short = true;
        std::memset(out, 0, size);
        // Moving to the end makes the following reads fail too, so no later field is taken from
        // the middle of a broken one.
        m_pos = m_bytes.size();
        return false;
    }
    std::memcpy(out, m_bytes.data() + m_pos, size);
    m_pos += size;
    return true;
}

std::string ReplyReader::String()
{
    const uint32_t length = U32();
    // A length of 0 must be refused, since length - 1 below would wrap round to a huge size.
    if (length == 0 || length > Left()) {
        m_short = true;
        return "";
    }
    std::string text(reinterpret_cast<const char*>(m_bytes.data() + m_pos), length - 1);
    m_pos += length;
    return text;
}

TestDebugger::~TestDebugger() { Close(); }

void TestDebugger::Close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool TestDebugger::ReadExactly(uint8_t* out, size_t size)
{
    size_t got = 0;
    for (int round = 0; got < size && round < kWaitRounds; ++round) {
        if (m_pump) m_pump();
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 1) <= 0) continue;
        const ssize_t n = ::recv(m_fd, out + got, size - got, MSG_DONTWAIT);
        // Zero bytes mean that the other side closed; an error is simply tried again until the
        // rounds run out.
        if (n == 0) return false;
        if (n > 0) got += static_cast<size_t>(n);
    }
    return got == size;
}

bool TestDebugger::Connect(int port, bool ipv6)
{
    Close();
    m_fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int rc;
    if (ipv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        a.sin6_addr = in6addr_loopback;
        rc = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0) return false;
    uint8_t greeting[kHandshakeGreetingSize];
    if (!ReadExactly(greeting, sizeof greeting) || !Net_IsGreeting(greeting, sizeof greeting)) return false;
    uint8_t answer[kHandshakeAnswerSize];
    Net_WriteAnswer(answer);
    SendRaw(std::vector<uint8_t>(answer, answer + sizeof answer));
    uint8_t acceptance[kHandshakeAcceptSize];
    return ReadExactly(acceptance, sizeof acceptance) && Net_IsAcceptance(acceptance, sizeof acceptance);
}

void TestDebugger::SendRaw(const std::vector<uint8_t>& bytes)
{
    size_t sent = 0;
    for (int round = 0; sent < bytes.size() && round < kWaitRounds; ++round) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the test process.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent += static_cast<size_t>(n);
        else if (m_pump) m_pump();
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<uint8_t> TestDebugger::Reply()
{
    uint8_t header[8];
    if (!ReadExactly(header, sizeof header)) return {};
    uint32_t length;
    std::memcpy(&length, header + 4, 4);
    // The length includes the 8 bytes already read, so a smaller one would make length - 8 wrap.
    // The upper bound of 64 MiB stops a bad length from causing a huge allocation.
    if (length < 8 || length > (64u << 20)) return {};
    std::vector<uint8_t> reply(header, header + 8);
    reply.resize(length);
    if (!ReadExactly(reply.data() + 8, length - 8)) return {};
    return reply;
}

ReplyReader TestDebugger::Ask(uint32_t command, const Packet& payload)
{
    Send(command, payload);
    std::vector<uint8_t> reply = Reply();
    if (reply.size() >= 12) reply.erase(reply.begin(), reply.begin() + 12);
    else reply.clear();
    return ReplyReader(std::move(reply));
}

bool TestDebugger::ClosedByServer()
{
    for (int round = 0; round < 200; ++round) {
        if (m_pump) m_pump();
        uint8_t byte;
        // Reads and drops leftover reply bytes, one per round, since the close is reported only
        // after them.
        const ssize_t n = ::recv(m_fd, &byte, 1, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
