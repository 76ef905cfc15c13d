/*
 * Resolves a host name without holding up the caller. The constructor settles numeric addresses
 * and localhost on the spot and hands other names to a detached thread, which writes its answer
 * into a shared block and signals it. Callers ask Wait until it returns true and only then read
 * the addresses or the error, which are read without the lock.
 */
#include "net/host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/sockets.h"

namespace
{

// Every address of the name, in the order the system prefers them (IPv6
// first where the machine has IPv6, the IPv4 ones behind for the fallback).
int SystemResolver(const std::string& host, std::vector<sockaddr_in6>* out)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list); rc != 0) return rc;
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            // Bytes 10 and 11 set to 0xFF after ten zero bytes make an IPv4-mapped IPv6 address,
            // with the IPv4 bytes in the last four. One address type then serves both families.
            a.sin6_addr.s6_addr[10] = a.sin6_addr.s6_addr[11] = 0xFF;
            std::memcpy(&a.sin6_addr.s6_addr[12], &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
        } else if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) {
            a = *reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
            a.sin6_port = 0;
        } else {
            continue;
        }
        out->push_back(a);
    }
    ::freeaddrinfo(list);
    // A list with no usable family counts as an unknown name, so 0 means at least one address.
    return out->empty() ? EAI_NONAME : 0;
}

std::atomic<HostLookup::Resolver> s_resolver{&SystemResolver};

bool Numeric(const std::string& host)
{
    in_addr v4{};
    in6_addr v6{};
    // An IPv6 text with a % scope is not taken as numeric and goes to the resolver thread.
    return host == "localhost" || ::inet_pton(AF_INET, host.c_str(), &v4) == 1 ||
           (host.find('%') == std::string::npos && ::inet_pton(AF_INET6, host.c_str(), &v6) == 1);
}

} // namespace

HostLookup::HostLookup(const std::string& host) : m_shared(std::make_shared<Shared>())
{
    if (Numeric(host)) {
        sockaddr_in6 a{};
        if (Sockets_Resolve(host.c_str(), &a, &m_shared->error)) m_shared->addresses.push_back(a);
        // No lock is needed, as no other thread knows the block yet. A failure also counts as
        // ready.
        m_shared->ready = true;
        return;
    }
    // The thread holds copies of the name, the resolver and the shared pointer, never this object,
    // which may be gone first.
    std::thread([shared = m_shared, host, resolve = s_resolver.load()] {
        std::vector<sockaddr_in6> found;
        const int error = resolve(host, &found);
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->error = error;
        if (error == 0) shared->addresses = std::move(found);
        shared->ready = true;
        shared->done.notify_all();
    }).detach();
}

bool HostLookup::Wait(int ms)
{
    std::unique_lock<std::mutex> hold(m_shared->lock);
    // The predicate covers spurious wake-ups and an answer that came before the wait began.
    if (ms < 0) m_shared->done.wait(hold, [&] { return m_shared->ready; });
    else if (ms > 0) m_shared->done.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_shared->ready; });
    return m_shared->ready;
}

void HostLookup::SetResolverForTest(Resolver resolver)
{
    s_resolver.store(resolver ? resolver : &SystemResolver);
}
