/*
 * Answers HTTP requests from the tests over plain sockets, with replies that are complete, late,
 * cut short, oversized or absent depending on the path. The constructor binds a listening socket
 * and starts the accept thread, which hands each connection to a thread of its own that reads one
 * request, replies and closes the descriptor. m_lock guards the offered bodies, the release flag
 * and the additions to the thread list, while the atomic m_stop ends the accept loop and the long
 * streams. Destruction raises m_stop, wakes the waiting handlers and joins the acceptor before the
 * connection threads.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Loops because send may take only part of the bytes. MSG_NOSIGNAL makes a vanished client a
// failed call instead of a SIGPIPE, which would end the whole test process.
bool SendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads the request head and its Content-Length body (bounded in size and time).
bool ReadRequest(int fd, std::string& head, std::string& body)
{
    std::string data;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    size_t headEnd = std::string::npos;
    // Stays 0 when there is no Content-Length, so such a request is complete at its blank line.
    size_t wanted = 0;
    while (std::chrono::steady_clock::now() < deadline && data.size() < (1u << 20)) {
        // The 4 is the blank line's "\r\n\r\n": a 50-byte head with a 10-byte body is complete at
        // 64 bytes.
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + wanted) break;
        pollfd p{fd, POLLIN, 0};
        // The short timeout only leads back to the loop's conditions, so a silent client can't
        // hold the thread much past the deadline.
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
        // Searches all the data so far, since the blank line may be split between two reads. The
        // length is parsed once, from a header spelled exactly like this; 16 is the length of
        // "Content-Length: ".
        if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
            const size_t at = data.find("Content-Length: ");
            if (at != std::string::npos && at < headEnd) wanted = std::strtoul(data.c_str() + at + 16, nullptr, 10);
        }
    }
    // Only a missing blank line is a failure. A body cut short by the client or the limits is
    // passed on as far as it came.
    if (headEnd == std::string::npos) return false;
    head = data.substr(0, headEnd);
    body = data.substr(headEnd + 4, wanted);
    return true;
}

// Sends count bytes (or, with count -1, until the client goes, the server
// stops or 2 GiB have gone) in 64 KiB blocks.
void SendStream(int fd, int64_t count, const std::atomic<bool>& stop)
{
    const std::string block(64 << 10, 'z');
    for (int64_t sent = 0; !stop && (count < 0 ? sent < (int64_t(2) << 30) : sent < count);) {
        // The last block is trimmed to the remainder: a count of 100000 goes out as 65536 and then
        // 34464 bytes.
        const int64_t n = count < 0 ? int64_t(block.size()) : std::min<int64_t>(int64_t(block.size()), count - sent);
        if (!SendAll(fd, block.substr(0, static_cast<size_t>(n)))) return;
        sent += n;
    }
}

// Sends the bytes one at a time, 100 ms apart, while the client stays, the
// server runs and 30 s have not passed; then whatever is left at once.
void SendTrickle(int fd, const std::string& bytes, const std::atomic<bool>& stop)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t at = 0;
    for (; at < bytes.size() && !stop && std::chrono::steady_clock::now() < deadline; ++at) {
        if (!SendAll(fd, bytes.substr(at, 1))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // After a full trickle, at equals the size, substr gives an empty string and nothing more is
    // sent.
    SendAll(fd, bytes.substr(at));
}

} // namespace

LoopbackServer::LoopbackServer()
{
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one it chose, so
    // it must come after bind.
    address.sin_port = 0;
    bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_listen, 32);
    socklen_t length = sizeof address;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, because the thread uses m_listen at once.
    m_acceptor = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    m_stop = true;
    // Without this, the joins below could wait out the 10 seconds of a /slow or /held handler.
    Release();
    // The acceptor appends to m_connections, so it must have ended before the list is walked
    // without the lock.
    m_acceptor.join();
    for (std::thread& t : m_connections) t.join();
    close(m_listen);
}

std::string LoopbackServer::Url(const char* path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void LoopbackServer::Offer(const std::string& path, std::string body)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_offered.emplace_back(path, std::move(body));
}

void LoopbackServer::Release()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_isReleased = true;
    m_released.notify_all();
}

void LoopbackServer::AcceptLoop()
{
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        // Wakes every 50 ms so that a raised m_stop is noticed even when no client connects.
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> g(m_lock);
        // The descriptor is captured by value and closed here whichever way Serve returns. That
        // close is also what ends a body sent without a length.
        m_connections.emplace_back([this, fd] {
            Serve(fd);
            close(fd);
        });
    }
}

void LoopbackServer::Serve(int fd)
{
    std::string head, body;
    if (!ReadRequest(fd, head, body)) return;
    const size_t space = head.find(' ');
    // For "GET /text HTTP/1.1" the spaces are at 3 and 9, so this takes 5 characters from 4,
    // "/text". A query string would stay part of the path.
    const std::string path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    std::string offered;
    bool isOffered = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Copies the body under the lock so that sending needs no lock. The scan doesn't stop at a
        // match, so the latest Offer for a path wins, and it also takes precedence over the
        // built-in paths below.
        for (const auto& [p, bytes] : m_offered)
            if (p == path) offered = bytes, isOffered = true;
    }
    if (isOffered) {
        SendAll(fd, ok + "Content-Length: " + std::to_string(offered.size()) + "\r\nConnection: close\r\n\r\n" + offered);
    } else if (path == "/text") {
        SendAll(fd, ok + "Content-Length: 5\r\nConnection: close\r\n\r\nhello");
    } else if (path == "/nolength") {
        SendAll(fd, ok + "Connection: close\r\n\r\nstreamed body");
    } else if (path == "/block") {
        std::string bytes(0x20000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
        SendAll(fd, ok + "Connection: close\r\n\r\n" + bytes);
    } else if (path == "/headers") {
        SendAll(fd, ok + "X-Rep: first\r\nX-Rep: second\r\nX-One: 1\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    } else if (path == "/slow") {
        SendAll(fd, ok + "Content-Length: 2000\r\nConnection: close\r\n\r\n" + std::string(1000, 'x'));
        std::unique_lock<std::mutex> lock(m_lock);
        // The flag is tested under the lock, so a Release that came before this wait still counts.
        // After 10 seconds the reply goes on regardless.
        m_released.wait_for(lock, std::chrono::seconds(10), [this] { return m_isReleased; });
        // Sending may block on a slow client, which must not hold m_lock against other
        // connections.
        lock.unlock();
        SendAll(fd, std::string(1000, 'y'));
    } else if (path == "/liar") {
        SendAll(fd, ok + "Content-Length: 1000000000\r\nConnection: close\r\n\r\n0123456789");
    } else if (path == "/redirect-file") {
        SendAll(fd, "HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    } else if (path == "/redirect-ok") {
        SendAll(fd, "HTTP/1.1 302 Found\r\nLocation: /text\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    } else if (path == "/endless") {
        SendAll(fd, ok + "Connection: close\r\n\r\n");
        SendStream(fd, -1, m_stop);
    } else if (path == "/huge") {
        // The length is 2^32, one more than 32 bits can hold; SendStream stops at 2 GiB, so the
        // body never reaches it.
        SendAll(fd, ok + "Content-Length: 4294967296\r\nConnection: close\r\n\r\n");
        SendStream(fd, -1, m_stop);
    } else if (path == "/close") {
        return; // closed with no reply at all
    } else if (path.rfind("/big/", 0) == 0) {
        // Skips the 5 characters of "/big/"; a tail that is not a number gives 0 and an empty
        // body.
        const int64_t n = std::strtoll(path.c_str() + 5, nullptr, 10);
        SendAll(fd, ok + "Content-Length: " + std::to_string(n) + "\r\nConnection: close\r\n\r\n");
        SendStream(fd, n, m_stop);
    } else if (path == "/cut") {
        SendAll(fd, ok + "Content-Length: 100\r\nConnection: close\r\n\r\n0123456789");
    } else if (path == "/set-cookie") {
        SendAll(fd, ok + "Set-Cookie: session=abc; Path=/\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    } else if (path == "/held") {
        std::unique_lock<std::mutex> lock(m_lock);
        m_released.wait_for(lock, std::chrono::seconds(10), [this] { return m_isReleased; });
        lock.unlock();
        SendAll(fd, ok + "X-One: 1\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    } else if (path == "/trickle-head") {
        SendTrickle(fd, ok + "Content-Length: 5\r\nConnection: close\r\n\r\nhello", m_stop);
    } else if (path == "/trickle-body") {
        SendAll(fd, ok + "Content-Length: 300\r\nConnection: close\r\n\r\n");
        SendTrickle(fd, std::string(300, 't'), m_stop);
    } else if (path == "/echo") {
        const std::string text = head + "\r\n\r\n" + body;
        SendAll(fd, ok + "Content-Length: " + std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text);
    } else {
        SendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
}
