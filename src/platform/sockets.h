// The operating system's sockets for the networking area: IPv6 sockets with
// IPv4 reached through mapped addresses, always non-blocking, readiness by
// poll, name resolution, the adapters that carry a link-local IPv6 address,
// and the system's error codes as the socket layer's console lines.
//
// Invariants:
// - Every socket made here is non-blocking and close-on-exec, with
//   IPV6_V6ONLY off; nothing here ever waits, except Sockets_Poll for the
//   time it is given.
// - Every send passes MSG_NOSIGNAL: a peer that went away never raises SIGPIPE.
// - "SocketMutex" (Sockets_Mutex) is re-entrant and is always taken before
//   "DsMutex", never after it.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class Mutex;

// The lock of the socket table, every socket and server and the building of
// network events (made on first use).
Mutex& Sockets_Mutex();

// An owned descriptor, closed when the holder goes.
class SocketHandle {
public:
    SocketHandle() = default;
    explicit SocketHandle(int fd) : m_fd(fd) {}
    ~SocketHandle() { Close(); }
    SocketHandle(SocketHandle&& other) noexcept : m_fd(other.Release()) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept;
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Release();
    void Close();

private:
    int m_fd = -1;
};

// A new IPv6 socket (stream or datagram), non-blocking, IPV6_V6ONLY off.
// Invalid on failure (errno kept); optionFailed tells a socket that was made
// but could not be switched to both families (its line already printed)
// from one that was never made.
SocketHandle Sockets_Create(bool stream, bool* optionFailed = nullptr);
// Binds to the IPv6 wildcard and the port; on failure sets SO_REUSEADDR and
// tries once more. Answers 0 or -1 (errno kept); retried reports whether the
// second attempt ran, firstError the first attempt's errno.
int Sockets_BindAny(int fd, int port, bool* retried, int* firstError = nullptr);
// The local port a socket is bound to, or -1.
int Sockets_LocalPort(int fd);

// The address a host resolves to, as an IPv6 socket address with port 0:
// "localhost" reads as "127.0.0.1"; the last IPv4 (or IPv4-mapped) result
// wins over the last other IPv6 result. False when nothing usable comes back
// (*resolverError gets getaddrinfo's code, 0 for no usable result).
bool Sockets_Resolve(const char* host, sockaddr_in6* out, int* resolverError = nullptr);
// Numeric text of an address: dotted IPv4 for IPv4 and IPv4-mapped
// addresses, IPv6 text otherwise with "%<scope>" for fe80::/10. Empty and
// false for other families or a capacity that is too small.
bool Sockets_AddressToText(const sockaddr* address, char* out, size_t capacity);
// The port of an IPv4 or IPv6 address in host order, else 0.
int Sockets_AddressPort(const sockaddr* address);

// The console line of an error code ("Error (WSAECONNREFUSED): Connection
// refused.\n"), or null for codes the table does not name.
const char* Sockets_ErrorLine(int error);
// Prints Sockets_ErrorLine(error) on the debug console when there is one.
void Sockets_ReportError(int error);

// Sorted interface indices of the adapters that have a unicast address in fe80::/10.
std::vector<uint32_t> Sockets_LinkLocalAdapters();

// poll on one descriptor: 1 ready (revents in *events), 0 not within
// timeoutMs (0 = answer at once), -1 error.
int Sockets_Poll(int fd, short wanted, int timeoutMs, short* events);
// One zero-time poll over many descriptors (entries with a negative fd are
// skipped): how many have events, or -1 on failure.
int Sockets_PollMany(pollfd* fds, size_t count);
// Bytes readable now (FIONREAD), 0 when none or unknown.
int Sockets_Available(int fd);
// One send of a stream: bytes sent, 0 when the socket cannot take any now,
// -1 on failure (errno kept). Never raises SIGPIPE.
int64_t Sockets_Send(int fd, const void* data, size_t size);
// One send of two blocks back to back (either may be empty), as Sockets_Send.
int64_t Sockets_SendParts(int fd, const void* first, size_t firstSize, const void* second, size_t secondSize);
// One datagram to an address; bytes sent or -1.
int64_t Sockets_SendTo(int fd, const void* data, size_t size, const sockaddr_in6& to);
// One receive: bytes, 0 when the peer closed, -1 when nothing is there
// (EAGAIN) or on failure (errno kept).
int64_t Sockets_Recv(int fd, void* out, size_t size);
// Up to count datagrams in one call, datagram k into blocks[k] (size bytes
// each), its length into lengths[k] and its sender into from[k]: how many
// came (fewer than count: none was left), or -1 when none was there.
int Sockets_RecvFromBatch(int fd, uint8_t* const* blocks, size_t size, int count, int64_t* lengths,
                          sockaddr_storage* from);
// One connection taken from a listening socket, non-blocking and
// close-on-exec: its descriptor, or -1 (errno kept); its peer in *from.
int Sockets_Accept(int fd, sockaddr_storage* from);
// The pending error of a socket (SO_ERROR), or errno when it cannot be read.
int Sockets_PendingError(int fd, bool* known);
