// The client end of a TLS connection (OpenSSL 3) over a non-blocking socket,
// for wss: TLS 1.2 or later, the server's certificate checked against the
// system's store (and an authority the tests add), the host name (or IP
// address) verified, SNI sent for names.
//
// Invariants:
// - OpenSSL never touches the socket: it works on memory buffers, and the
//   session moves the bytes with the platform's sends (which never raise
//   SIGPIPE) and receives. Nothing here blocks.
// - Encrypted bytes the socket has not taken yet are at most one write's
//   (kTlsWriteStep of plain text and its records); Write takes nothing more
//   until they are gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct ssl_ctx_st;
struct ssl_st;

constexpr size_t kTlsWriteStep = 64u << 10;

class TlsSession {
public:
    TlsSession();
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Sets the session up for the connected socket fd and the server's host;
    // extraAuthorityPem (may be empty) is one more trusted authority. False
    // with *reason when OpenSSL cannot.
    bool Start(int fd, const std::string& host, const std::string& extraAuthorityPem, std::string* reason);
    // 1 done, 0 not yet, -1 failed (*reason: the verification's or TLS's).
    int Handshake(std::string* reason);
    // As the platform's receive: bytes, 0 when the peer closed, -1 when
    // nothing is there (errno EAGAIN) or on failure (errno set).
    int64_t Read(void* out, size_t size);
    // Plain bytes taken (at most kTlsWriteStep), 0 when the socket is still
    // busy with earlier ones, -1 on failure (errno set).
    int64_t Write(const void* data, size_t size);
    // Whether encrypted bytes wait for the socket.
    bool WantsWrite() const { return !m_out.empty(); }

private:
    // Hands encrypted bytes to the socket; false on failure.
    bool Flush();
    // Moves received encrypted bytes into OpenSSL: bytes moved, 0 at the
    // peer's end, -1 when none are there or on failure.
    int64_t Fill();
    std::string Reason() const;

    struct Free {
        void operator()(ssl_ctx_st* p) const;
        void operator()(ssl_st* p) const;
    };
    std::unique_ptr<ssl_ctx_st, Free> m_ctx;
    std::unique_ptr<ssl_st, Free> m_ssl;
    int m_fd = -1;
    std::string m_out; // encrypted bytes the socket has not taken yet
};
