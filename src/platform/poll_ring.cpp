#include "platform/poll_ring.h"

#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sockets.h"

namespace {

// The completion of a cancel: nothing to record.
constexpr uint64_t kCancelTag = ~uint64_t{0};

uint64_t Tag(int fd, uint32_t generation)
{
    return uint64_t{generation} << 32 | static_cast<uint32_t>(fd);
}

unsigned LoadAcquire(const unsigned* p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

void StoreRelease(unsigned* p, unsigned v)
{
    __atomic_store_n(p, v, __ATOMIC_RELEASE);
}

// An io_uring over the raw system calls: submissions are queued into the
// shared submission ring and handed over by Submit; completions are read
// from the shared completion ring without entering the kernel.
class Ring {
public:
    Ring() = default;
    ~Ring() { Close(); }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    bool Open()
    {
        io_uring_params p{};
        // Room for many arrivals between two frames (each is one completion).
        p.flags = IORING_SETUP_CQSIZE;
        p.cq_entries = 4096;
        m_fd = static_cast<int>(::syscall(__NR_io_uring_setup, 64u, &p));
        if (m_fd < 0) return false;
        if (!(p.features & IORING_FEAT_SINGLE_MMAP) || !(p.features & IORING_FEAT_NODROP)) {
            Close();
            return false;
        }
        m_ringsSize = std::max<size_t>(p.sq_off.array + p.sq_entries * sizeof(unsigned),
                                       p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe));
        m_rings = ::mmap(nullptr, m_ringsSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_fd,
                         IORING_OFF_SQ_RING);
        m_sqesSize = p.sq_entries * sizeof(io_uring_sqe);
        void* sqes = ::mmap(nullptr, m_sqesSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_fd,
                            IORING_OFF_SQES);
        if (m_rings == MAP_FAILED || sqes == MAP_FAILED) {
            if (sqes != MAP_FAILED) ::munmap(sqes, m_sqesSize);
            Close();
            return false;
        }
        m_sqes = static_cast<io_uring_sqe*>(sqes);
        char* base = static_cast<char*>(m_rings);
        m_sqHead = reinterpret_cast<unsigned*>(base + p.sq_off.head);
        m_sqTail = reinterpret_cast<unsigned*>(base + p.sq_off.tail);
        m_sqMask = *reinterpret_cast<unsigned*>(base + p.sq_off.ring_mask);
        m_sqEntries = p.sq_entries;
        m_sqArray = reinterpret_cast<unsigned*>(base + p.sq_off.array);
        m_sqFlags = reinterpret_cast<unsigned*>(base + p.sq_off.flags);
        m_cqHead = reinterpret_cast<unsigned*>(base + p.cq_off.head);
        m_cqTail = reinterpret_cast<unsigned*>(base + p.cq_off.tail);
        m_cqMask = *reinterpret_cast<unsigned*>(base + p.cq_off.ring_mask);
        m_cqes = reinterpret_cast<io_uring_cqe*>(base + p.cq_off.cqes);
        m_toSubmit = 0;
        return true;
    }

    // Closing the ring cancels every request in it.
    void Close()
    {
        if (m_sqes) ::munmap(m_sqes, m_sqesSize);
        if (m_rings != MAP_FAILED) ::munmap(m_rings, m_ringsSize);
        if (m_fd >= 0) ::close(m_fd);
        m_sqes = nullptr;
        m_rings = MAP_FAILED;
        m_fd = -1;
    }

    bool Valid() const { return m_fd >= 0; }

    // Queues one submission (handing the queued ones over first when the
    // ring is full); false when it could not.
    bool Queue(const io_uring_sqe& sqe)
    {
        const unsigned tail = *m_sqTail;
        if (tail - LoadAcquire(m_sqHead) >= m_sqEntries && (!Submit() || tail - LoadAcquire(m_sqHead) >= m_sqEntries))
            return false;
        const unsigned at = tail & m_sqMask;
        m_sqes[at] = sqe;
        m_sqArray[at] = at;
        StoreRelease(m_sqTail, tail + 1);
        ++m_toSubmit;
        return true;
    }

    // Hands the queued submissions to the kernel; false on failure.
    bool Submit()
    {
        while (m_toSubmit > 0) {
            const long n = ::syscall(__NR_io_uring_enter, m_fd, m_toSubmit, 0u, 0u, nullptr, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            m_toSubmit -= static_cast<unsigned>(std::min<long>(n, m_toSubmit));
        }
        return true;
    }

    // Whether completions were held back for want of room; Flush moves them in.
    bool Overflowed() const { return LoadAcquire(m_sqFlags) & IORING_SQ_CQ_OVERFLOW; }
    void Flush() const { ::syscall(__NR_io_uring_enter, m_fd, 0u, 0u, IORING_ENTER_GETEVENTS, nullptr, 0); }

    template <class F>
    void Reap(F&& take)
    {
        unsigned head = *m_cqHead;
        const unsigned tail = LoadAcquire(m_cqTail);
        for (; head != tail; ++head)
            take(m_cqes[head & m_cqMask]);
        StoreRelease(m_cqHead, head);
    }

private:
    int m_fd = -1;
    void* m_rings = MAP_FAILED;
    size_t m_ringsSize = 0;
    io_uring_sqe* m_sqes = nullptr;
    size_t m_sqesSize = 0;
    unsigned *m_sqHead = nullptr, *m_sqTail = nullptr, *m_sqArray = nullptr, *m_sqFlags = nullptr;
    unsigned m_sqMask = 0, m_sqEntries = 0, m_toSubmit = 0;
    unsigned *m_cqHead = nullptr, *m_cqTail = nullptr;
    unsigned m_cqMask = 0;
    io_uring_cqe* m_cqes = nullptr;
};

// What is known of one descriptor (indexed by the descriptor).
struct Watch {
    uint32_t generation = 0;
    bool watched = false;
    bool armed = false;  // its multishot poll is in the ring
    bool broken = false; // the ring cannot poll it: always reported readable
    bool stream = true;  // a short read shows it drained
    short events = 0;    // reported since it was last drained
};

struct State {
    std::mutex lock;
    Ring ring;
    std::vector<Watch> watches;
    bool enabled = true;
    bool tried = false; // the ring was set up, or could not be
    std::atomic<bool> active{false};

    State()
    {
        const char* forced = std::getenv("HV_SOCKETS_POLL");
        enabled = !(forced && std::strcmp(forced, "1") == 0);
    }

    bool EnsureRing()
    {
        if (!enabled) return false;
        if (!tried) {
            tried = true;
            active = ring.Open();
        }
        return ring.Valid();
    }

    void Shutdown()
    {
        ring.Close();
        watches.clear();
        active = false;
    }

    void Take(const io_uring_cqe& c)
    {
        if (c.user_data == kCancelTag) return;
        const size_t fd = static_cast<uint32_t>(c.user_data);
        if (fd >= watches.size()) return;
        Watch& w = watches[fd];
        if (!w.watched || w.generation != static_cast<uint32_t>(c.user_data >> 32)) return; // a closed one's
        if (c.res < 0) {
            // Cancelled (the thread that armed it ended): armed again at the
            // next sample. Any other failure: the ring cannot poll it.
            w.armed = false;
            w.broken = c.res != -ECANCELED;
            w.events |= POLLIN;
            return;
        }
        w.events = static_cast<short>(w.events | c.res);
        if (!(c.flags & IORING_CQE_F_MORE)) w.armed = false; // it ended: armed again at the next sample
    }

    void ReapAll()
    {
        ring.Reap([this](const io_uring_cqe& c) { Take(c); });
        if (!ring.Overflowed()) return;
        // Completions were held back: take them, and read every descriptor
        // once, since an ended poll's arrivals may be among the lost.
        ring.Flush();
        ring.Reap([this](const io_uring_cqe& c) { Take(c); });
        for (Watch& w : watches)
            if (w.watched) w.events |= POLLIN;
    }

    bool Arm(int fd, Watch& w)
    {
        io_uring_sqe sqe{};
        sqe.opcode = IORING_OP_POLL_ADD;
        sqe.fd = fd;
        sqe.poll32_events = POLLIN;
        sqe.len = IORING_POLL_ADD_MULTI;
        sqe.user_data = Tag(fd, w.generation);
        w.armed = ring.Queue(sqe);
        return w.armed;
    }
};

State& Ringed()
{
    static State s_state;
    return s_state;
}

} // namespace

int PollRing_Sample(pollfd* fds, size_t count)
{
    State& s = Ringed();
    std::lock_guard<std::mutex> lock(s.lock);
    if (!s.EnsureRing()) return Sockets_PollMany(fds, count);
    s.ReapAll();
    // Descriptors seen for the first time (or whose poll ended) are armed;
    // arming checks the descriptor at once, and what it finds is a
    // completion by the time the submission returns.
    bool queued = false;
    for (size_t i = 0; i < count; ++i) {
        const int fd = fds[i].fd;
        if (fd < 0) continue;
        if (static_cast<size_t>(fd) >= s.watches.size()) s.watches.resize(static_cast<size_t>(fd) + 1);
        Watch& w = s.watches[static_cast<size_t>(fd)];
        if (!w.watched) {
            int type = SOCK_STREAM;
            socklen_t len = sizeof type;
            ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len);
            w.watched = true;
            w.stream = type == SOCK_STREAM;
        }
        if (!w.armed && !w.broken) queued = s.Arm(fd, w) || queued;
    }
    if (queued) {
        if (!s.ring.Submit()) {
            // The kernel takes no polls after all: poll from now on.
            s.Shutdown();
            s.enabled = false;
            return Sockets_PollMany(fds, count);
        }
        s.ReapAll();
    }
    int ready = 0;
    for (size_t i = 0; i < count; ++i) {
        pollfd& p = fds[i];
        p.revents = 0;
        if (p.fd < 0) continue;
        Watch& w = s.watches[static_cast<size_t>(p.fd)];
        if (w.broken) w.events |= POLLIN;
        p.revents = w.events;
        ready += p.revents != 0;
    }
    return ready;
}

void PollRing_Forget(int fd)
{
    State& s = Ringed();
    if (!s.active.load(std::memory_order_relaxed) || fd < 0) return;
    std::lock_guard<std::mutex> lock(s.lock);
    if (static_cast<size_t>(fd) >= s.watches.size()) return;
    Watch& w = s.watches[static_cast<size_t>(fd)];
    if (!w.watched) return;
    if (w.armed && s.ring.Valid()) {
        io_uring_sqe sqe{};
        sqe.opcode = IORING_OP_POLL_REMOVE;
        sqe.fd = -1;
        sqe.addr = Tag(fd, w.generation);
        sqe.user_data = kCancelTag;
        if (s.ring.Queue(sqe)) s.ring.Submit();
    }
    const uint32_t next = w.generation + 1;
    w = Watch{};
    w.generation = next;
}

void PollRing_Drained(int fd, bool shortRead)
{
    State& s = Ringed();
    if (!s.active.load(std::memory_order_relaxed) || fd < 0) return;
    std::lock_guard<std::mutex> lock(s.lock);
    if (static_cast<size_t>(fd) >= s.watches.size()) return;
    Watch& w = s.watches[static_cast<size_t>(fd)];
    if (w.watched && !w.broken && (!shortRead || w.stream)) w.events = 0;
}

bool PollRing_Active()
{
    State& s = Ringed();
    std::lock_guard<std::mutex> lock(s.lock);
    return s.EnsureRing();
}

void PollRing_Enable(bool on)
{
    State& s = Ringed();
    std::lock_guard<std::mutex> lock(s.lock);
    if (on == s.enabled) return; // an open ring stays as it is
    if (!on) s.Shutdown();
    s.enabled = on;
    s.tried = false;
}
