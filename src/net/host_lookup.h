// A host name looked up off the game thread: a connect that must not stall
// the frame hands the name to the system's resolver on a thread of its own
// and asks each frame whether the answer is in.
//
// Invariant: the lookup's thread owns nothing but the shared answer, so the
// lookup may be dropped while the thread still waits on the resolver.
#pragma once

#include <netinet/in.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class HostLookup {
public:
    // Answers the addresses of a name in the order to try them, or the
    // resolver's error code.
    using Resolver = int (*)(const std::string& host, std::vector<sockaddr_in6>* out);

    // Starts the lookup; a numeric address (or "localhost") is known at once.
    explicit HostLookup(const std::string& host);
    // Whether the answer is in, waiting at most ms milliseconds for it
    // (0: not at all, negative: without limit).
    bool Wait(int ms);
    // Once in: the addresses (IPv4 ones mapped, port 0), empty on failure,
    // and the resolver's error code.
    const std::vector<sockaddr_in6>& Addresses() const { return m_shared->addresses; }
    int Error() const { return m_shared->error; }

    // Tests: the resolver used for names from now on (null: the system's).
    static void SetResolverForTest(Resolver resolver);

private:
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        bool ready = false;
        int error = 0;
        std::vector<sockaddr_in6> addresses;
    };
    std::shared_ptr<Shared> m_shared;
};
