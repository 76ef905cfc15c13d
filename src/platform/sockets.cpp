/*
 * Wraps the system's socket calls for non-blocking IPv6 sockets that also carry IPv4. Polls,
 * sends, receives and accepts interrupted by a signal are repeated, and a full buffer on a stream
 * send counts as zero bytes sent. The receiving functions also feed the readiness ring: a result
 * that shows a descriptor empty goes through NoteDrained to PollRing_Drained, and datagrams the
 * ring already holds are handed out before the socket is read. SocketHandle owns a descriptor and
 * tells the ring before closing it.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/mutex.h"
#include "platform/poll_ring.h"

Mutex& Sockets_Mutex()
{
    static Mutex s_mutex("SocketMutex");
    return s_mutex;
}

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept
{
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        Close();
        m_fd = other.Release();
    }
    return *this;
}

int SocketHandle::Release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// The ring is told first, since once closed the number may at once belong to a new socket, whose
// watch would be cancelled instead. Resetting m_fd makes a second Close, or the destructor after
// it, do nothing.
void SocketHandle::Close()
{
    if (m_fd >= 0) {
        PollRing_Forget(m_fd); // an armed poll would hold the socket open
        ::close(m_fd);
    }
    m_fd = -1;
}

SocketHandle Sockets_Create(bool stream, bool* optionFailed)
{
    if (optionFailed) *optionFailed = false;
    SocketHandle s(::socket(AF_INET6, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            stream ? 0 : IPPROTO_UDP));
    if (!s.Valid()) return s;
    const int off = 0;
    // Must come before any bind, after which Linux refuses the change. With the option off, IPv4
    // peers are reached as ::ffff:a.b.c.d.
    if (::setsockopt(s.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
        g_DebugConsole.Output("Error attempting to set IPV6_V6ONLY\n");
        if (optionFailed) *optionFailed = true;
        s.Close();
    }
    return s;
}

int Sockets_BindAny(int fd, int port, bool* retried, int* firstError)
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    // The cast keeps the low 16 bits, so 65616 would bind port 80. Port 0 lets the system choose,
    // and Sockets_LocalPort then tells which it took.
    a.sin6_port = htons(static_cast<uint16_t>(port));
    if (retried) *retried = false;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return 0;
    if (retried) *retried = true;
    // Taken before setsockopt, which may overwrite errno; after a second failure errno is that of
    // the second bind.
    if (firstError) *firstError = errno;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : -1;
}

int Sockets_LocalPort(int fd)
{
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
    return Sockets_AddressPort(reinterpret_cast<sockaddr*>(&a));
}

bool Sockets_Resolve(const char* host, sockaddr_in6* out, int* resolverError)
{
    if (resolverError) *resolverError = 0;
    if (!host) return false;
    if (std::strcmp(host, "localhost") == 0) host = "127.0.0.1";
    // Numeric addresses need no resolver (it asks the system's interfaces every time).
    *out = sockaddr_in6{};
    out->sin6_family = AF_INET6;
    in_addr v4{};
    if (::inet_pton(AF_INET, host, &v4) == 1) {
        out->sin6_addr.s6_addr[10] = out->sin6_addr.s6_addr[11] = 0xFF;
        std::memcpy(&out->sin6_addr.s6_addr[12], &v4, 4);
        return true;
    }
    // Text with a percent sign names a scope, which inet_pton cannot parse; it is left to
    // getaddrinfo, which can fill in sin6_scope_id.
    if (std::strchr(host, '%') == nullptr && ::inet_pton(AF_INET6, host, &out->sin6_addr) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_ADDRCONFIG | AI_ALL;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host, nullptr, &hints, &list);
    if (rc != 0) {
        if (resolverError) *resolverError = rc;
        return false;
    }
    // Copies, because the list is freed before the choice is made. A later match overwrites an
    // earlier one of its kind, and an IPv4 result wins wherever it stands in the list: an IPv6
    // address after it changes only other.
    sockaddr_in6 preferred{}, other{};
    bool havePreferred = false, haveOther = false;
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
            preferred = sockaddr_in6{};
            preferred.sin6_family = AF_INET6;
            preferred.sin6_addr.s6_addr[10] = 0xFF;
            preferred.sin6_addr.s6_addr[11] = 0xFF;
            std::memcpy(&preferred.sin6_addr.s6_addr[12], &v4->sin_addr, 4);
            havePreferred = true;
        } else if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
            if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
                preferred = *v6;
                havePreferred = true;
            } else {
                other = *v6;
                haveOther = true;
            }
        }
    }
    ::freeaddrinfo(list);
    if (!havePreferred && !haveOther) return false;
    *out = havePreferred ? preferred : other;
    out->sin6_port = 0;
    return true;
}

bool Sockets_AddressToText(const sockaddr* address, char* out, size_t capacity)
{
    if (!out || capacity == 0) return false;
    out[0] = 0;
    if (!address) return false;
    char text[INET6_ADDRSTRLEN + 16] = {};
    if (address->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            ::inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            if (IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr)) {
                const size_t len = std::strlen(text);
                std::snprintf(text + len, sizeof text - len, "%%%u", static_cast<unsigned>(v6->sin6_scope_id));
            }
        }
    } else {
        return false;
    }
    if (std::strlen(text) >= capacity) return false;
    std::memcpy(out, text, std::strlen(text) + 1);
    return true;
}

int Sockets_AddressPort(const sockaddr* address)
{
    if (!address) return 0;
    if (address->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    if (address->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    return 0;
}

namespace {

struct ErrorLine {
    int error;
    const char* line;
};

// The system's codes under the names and texts scripts' logs have always shown.
constexpr ErrorLine kErrorLines[] = {
    {EINTR, "Error (WSAEINTR): interrupted system call\n"},
    {EBADF, "Error (WSAEBADF): bad file number\n"},
    {EACCES, "Error (WSAEACCES): permission denied\n"},
    {EFAULT, "Error (WSAEFAULT): bad address\n"},
    {EINVAL, "Error (WSAEINVAL): invalid argument\n"},
    {EMFILE, "Error (WSAEMFILE): too many open files\n"},
    {EWOULDBLOCK, "Error (WSAEWOULDBLOCK): operation would block\n"},
    {EINPROGRESS, "Error (WSAEINPROGRESS): operation now in progress\n"},
    {EALREADY, "Error (WSAEALREADY): operation already in progress\n"},
    {ENOTSOCK, "Error (WSAENOTSOCK): socket operation on non-socket\n"},
    {EDESTADDRREQ, "Error (WSAEDESTADDRREQ): destination address required\n"},
    {EMSGSIZE, "Error (WSAEMSGSIZE): message too long\n"},
    {EPROTOTYPE, "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"},
    {ENOPROTOOPT, "Error (WSAENOPROTOOPT): bad protocol option\n"},
    {EPROTONOSUPPORT, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
    {EOPNOTSUPP, "Error (WSAEOPNOTSUPP): operation not supported on socket\n"},
    {ETIMEDOUT, "Error (WSAETIMEDOUT): Connection timed out.\n"},
    {ECONNREFUSED, "Error (WSAECONNREFUSED): Connection refused.\n"},
};

} // namespace

const char* Sockets_ErrorLine(int error)
{
    for (const ErrorLine& e : kErrorLines)
        if (e.error == error) return e.line;
    return nullptr;
}

void Sockets_ReportError(int error)
{
    if (const char* line = Sockets_ErrorLine(error)) g_DebugConsole.Output("%s", line);
}

std::vector<uint32_t> Sockets_LinkLocalAdapters()
{
    std::vector<uint32_t> set;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return set;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET6) continue;
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
        if (!IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr)) continue;
        const uint32_t index = ::if_nametoindex(a->ifa_name);
        if (index != 0) set.push_back(index);
    }
    ::freeifaddrs(list);
    // getifaddrs lists each address separately, so an interface may appear twice, and unique
    // removes only equal neighbours: 3, 2, 3 sorts to 2, 3, 3 and ends as 2, 3.
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    return set;
}

int Sockets_Poll(int fd, short wanted, int timeoutMs, short* events)
{
    pollfd p{fd, wanted, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (events) *events = p.revents;
    // The answer is 1 also when only POLLERR, POLLHUP or POLLNVAL is set, which poll reports
    // unasked, so the caller has to look at *events.
    return rc < 0 ? -1 : (rc > 0 ? 1 : 0);
}

int Sockets_PollMany(pollfd* fds, size_t count)
{
    int rc;
    do {
        rc = ::poll(fds, static_cast<nfds_t>(count), 0);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

int Sockets_Available(int fd)
{
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) return 0;
    return n > 0 ? n : 0;
}

int64_t Sockets_Send(int fd, const void* data, size_t size)
{
    ssize_t n;
    do {
        n = ::send(fd, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return n;
}

int64_t Sockets_SendParts(int fd, const void* first, size_t firstSize, const void* second, size_t secondSize)
{
    // iovec has no const form, and sendmsg only reads the blocks. The result counts across both:
    // with 12 and 100 bytes, an answer of 50 means the whole first block and 38 bytes of the
    // second.
    iovec parts[2] = {{const_cast<void*>(first), firstSize}, {const_cast<void*>(second), secondSize}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = secondSize ? 2 : 1;
    ssize_t n;
    do {
        n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return n;
}

int64_t Sockets_SendTo(int fd, const void* data, size_t size, const sockaddr_in6& to)
{
    ssize_t n;
    do {
        n = ::sendto(fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    return n;
}

namespace {

// Tells the readiness ring what a receive showed (errno kept).
void NoteDrained(int fd, bool drained, bool shortRead)
{
    if (!drained) return;
    const int error = errno;
    PollRing_Drained(fd, shortRead);
    errno = error;
}

bool WouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

} // namespace

int64_t Sockets_Recv(int fd, void* out, size_t size)
{
    ssize_t n;
    do {
        n = ::recv(fd, out, size, 0);
    } while (n < 0 && errno == EINTR);
    // On a stream, 300 bytes of a possible 1024 show it empty, while a full 1024 may leave more
    // behind. A result of 0 (the peer has closed) does not count as drained, so the descriptor
    // stays reported. The last argument marks a short read, which on a datagram socket shows only
    // that the datagram was small.
    NoteDrained(fd, n < 0 ? WouldBlock() : n > 0 && static_cast<size_t>(n) < size, n >= 0);
    return n;
}

int Sockets_RecvFromBatch(int fd, uint8_t* const* blocks, size_t size, int count, int64_t* lengths,
                          sockaddr_storage* from)
{
    constexpr int kMost = 8;
    if (count > kMost) count = kMost;
    if (count <= 0) return 0;
    // The datagrams the readiness ring received already come first.
    bool readSocket = true;
    const int taken = PollRing_TakeDatagrams(fd, blocks, size, count, lengths, from, &readSocket);
    if (!readSocket || taken == count) {
        // errno is set by hand because the socket itself was not read; the -1 then looks like the
        // answer of an empty socket.
        if (taken == 0) errno = EAGAIN;
        return taken > 0 ? taken : -1;
    }
    // The ring's datagrams came first and keep the front: with count 8 and 3 taken, the socket is
    // asked for 5, which go into blocks 3 to 7.
    const int rest = count - taken;
    iovec parts[kMost];
    mmsghdr messages[kMost];
    for (int k = 0; k < rest; ++k) {
        parts[k] = iovec{blocks[taken + k], size};
        messages[k] = mmsghdr{};
        messages[k].msg_hdr.msg_name = &from[taken + k];
        messages[k].msg_hdr.msg_namelen = sizeof from[taken + k];
        messages[k].msg_hdr.msg_iov = &parts[k];
        messages[k].msg_hdr.msg_iovlen = 1;
    }
    int n;
    do {
        n = ::recvmmsg(fd, messages, static_cast<unsigned>(rest), 0, nullptr);
    } while (n < 0 && errno == EINTR);
    // Fewer than asked for means the queue was emptied: 2 of 5 is drained, 5 of 5 may leave more.
    NoteDrained(fd, n < 0 ? WouldBlock() : n < rest, false);
    for (int k = 0; k < n; ++k)
        lengths[taken + k] = static_cast<int64_t>(messages[k].msg_len);
    // Datagrams from the ring are already in the caller's blocks, so a failed read must not hide
    // them.
    if (n < 0) return taken > 0 ? taken : -1;
    return taken + n;
}

int Sockets_Accept(int fd, sockaddr_storage* from)
{
    socklen_t len = sizeof *from;
    int client;
    do {
        // On Linux an accepted socket does not take these flags from the listening one, so they
        // are given here.
        client = ::accept4(fd, reinterpret_cast<sockaddr*>(from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (client < 0 && errno == EINTR);
    // Only EAGAIN shows an empty queue; after a success more connections may wait, so the
    // descriptor stays reported.
    NoteDrained(fd, client < 0 && WouldBlock(), false);
    return client;
}

int Sockets_PendingError(int fd, bool* known)
{
    int error = 0;
    socklen_t len = sizeof error;
    const bool ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0;
    if (known) *known = ok;
    // Reading SO_ERROR clears it, so a second call gives 0 unless a new error has come. When known
    // is false, the value is the errno of getsockopt itself.
    return ok ? error : errno;
}
