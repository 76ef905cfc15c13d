// A small HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for the request
// tests. Each connection is served by its own thread; every wait is bounded and
// Stop joins everything.
//
// Paths: /text (with Content-Length), /nolength (closed to end the body),
// /block (exactly 0x20000 bytes, no Content-Length), /headers (a repeated
// header), /slow (1000 bytes, then the rest once Release is called), /liar
// (announces 1 GB, sends 10 bytes), /redirect-file (302 to file://),
// /redirect-ok (302 to /text), /echo (the request line, headers and body
// echoed as the body), /cut (announces 100 bytes, sends 10), /set-cookie (sets the cookie "session=abc"), /held
// (nothing until Release, then as /text with one header), and hostile ones: /endless (no length, streams until
// the client goes), /huge (announces 4 GiB, streams fast), /close (closes
// without a reply), /big/<n> (n bytes of 'z' with their length),
// /trickle-head and /trickle-body (the reply's head, or its 300-byte body,
// a byte every 100 ms for at most 30 s); and any
// path given a body with Offer (served with its length).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string Url(const char* path) const;
    // Serves body at path from now on (200, with its length).
    void Offer(const std::string& path, std::string body);
    void Release(); // lets /slow and /held finish
    int32_t Port() const { return m_port; }

private:
    void AcceptLoop();
    void Serve(int fd);

    int m_listen = -1;
    int32_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::mutex m_lock;
    std::condition_variable m_released;
    bool m_isReleased = false;
    std::vector<std::thread> m_connections;
    std::vector<std::pair<std::string, std::string>> m_offered; // guarded by m_lock
};
