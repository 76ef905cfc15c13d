#include "platform/poll_ring.h"

#include <liburing.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sockets.h"

namespace {

// The completion of a cancel: nothing to record.
constexpr uint64_t kCancelTag = ~uint64_t{0};
// A stream that brought bytes in this many samples in a row is read every
// sample without its poll: each arrival's wake-up would cost more than the
// read that finds it. This many reads finding nothing make it polled again.
constexpr uint8_t kHotAfter = 4;
constexpr uint8_t kColdAfter = 4;

uint64_t Tag(int fd, uint32_t generation)
{
    return uint64_t{generation} << 32 | static_cast<uint32_t>(fd);
}

// An io_uring as liburing sets it up: submissions are queued and handed over
// by Submit; completions are read from the shared completion ring without
// entering the kernel.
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
        if (io_uring_queue_init_params(64, &m_ring, &p) < 0) return false;
        m_open = true;
        // Completions that find the ring full must wait, not vanish: an
        // arrival's only report may be among them.
        if (!(p.features & IORING_FEAT_NODROP)) {
            Close();
            return false;
        }
        return true;
    }

    // Closing the ring cancels every request in it.
    void Close()
    {
        if (m_open) io_uring_queue_exit(&m_ring);
        m_open = false;
    }

    bool Valid() const { return m_open; }
    io_uring* Get() { return &m_ring; }

    // A submission to fill (the queued ones are handed over first when the
    // ring is full); null when there is none.
    io_uring_sqe* Next()
    {
        io_uring_sqe* sqe = io_uring_get_sqe(&m_ring);
        if (!sqe && Submit()) sqe = io_uring_get_sqe(&m_ring);
        return sqe;
    }

    // Hands the queued submissions to the kernel; false on failure.
    bool Submit()
    {
        while (io_uring_sq_ready(&m_ring) > 0) {
            const int n = io_uring_submit(&m_ring);
            if (n == -EINTR) continue;
            if (n <= 0) return false;
        }
        return true;
    }

    // Whether completions were held back for want of room; Flush moves them in.
    bool Overflowed() const { return io_uring_cq_has_overflow(&m_ring); }
    void Flush() { io_uring_get_events(&m_ring); }

    template <class F>
    void Reap(F&& take)
    {
        unsigned head;
        unsigned seen = 0;
        io_uring_cqe* cqe;
        io_uring_for_each_cqe(&m_ring, head, cqe)
        {
            take(*cqe);
            ++seen;
        }
        io_uring_cq_advance(&m_ring, seen);
    }

private:
    io_uring m_ring{};
    bool m_open = false;
};

// The blocks the kernel receives datagrams into (a provided-buffer ring):
// each holds the receive's header, the sender's address and the payload.
// Mapped once: a block is only ever written while its ring is open.
class DatagramPool {
public:
    static constexpr unsigned kCount = 64;
    static constexpr size_t kBlock = 65536 + 256;
    static constexpr uint16_t kGroup = 1;

    DatagramPool() = default;
    ~DatagramPool()
    {
        if (m_ring != MAP_FAILED) ::munmap(m_ring, kCount * sizeof(io_uring_buf));
        if (m_blocks != MAP_FAILED) ::munmap(m_blocks, kCount * kBlock);
    }
    DatagramPool(const DatagramPool&) = delete;
    DatagramPool& operator=(const DatagramPool&) = delete;

    // Registers every block with a freshly opened ring.
    bool Open(io_uring* ring)
    {
        // The buffer ring must start on a page: mapped, not allocated.
        if (m_ring == MAP_FAILED)
            m_ring = ::mmap(nullptr, kCount * sizeof(io_uring_buf), PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_blocks == MAP_FAILED)
            m_blocks = ::mmap(nullptr, kCount * kBlock, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (m_ring == MAP_FAILED || m_blocks == MAP_FAILED) return false;
        io_uring_buf_ring_init(Blocks());
        m_free = 0;
        io_uring_buf_reg reg{};
        reg.ring_addr = reinterpret_cast<uint64_t>(m_ring);
        reg.ring_entries = kCount;
        reg.bgid = kGroup;
        if (io_uring_register_buf_ring(ring, &reg, 0) != 0) return false;
        for (unsigned bid = 0; bid < kCount; ++bid)
            Recycle(static_cast<uint16_t>(bid));
        return true;
    }

    // Hands a block back to the kernel.
    void Recycle(uint16_t bid)
    {
        io_uring_buf_ring_add(Blocks(), Block(bid), static_cast<unsigned>(kBlock), bid,
                              io_uring_buf_ring_mask(kCount), 0);
        io_uring_buf_ring_advance(Blocks(), 1);
        ++m_free;
    }
    void Taken() { --m_free; }
    unsigned Free() const { return m_free; }
    uint8_t* Block(uint16_t bid) const { return static_cast<uint8_t*>(m_blocks) + size_t{bid} * kBlock; }

private:
    io_uring_buf_ring* Blocks() const { return static_cast<io_uring_buf_ring*>(m_ring); }

    void* m_ring = MAP_FAILED;
    void* m_blocks = MAP_FAILED;
    unsigned m_free = 0;
};

// A datagram the ring received: its block, and the bytes the kernel wrote
// there (header, sender, payload).
struct Received {
    uint16_t bid;
    uint32_t size;
};

// What is known of one descriptor (indexed by the descriptor).
struct Watch {
    uint32_t generation = 0;
    bool watched = false;
    bool armed = false;     // its multishot poll (or receive) is in the ring
    bool broken = false;    // the ring cannot poll it: always reported readable
    bool stream = true;     // a short read shows it drained
    bool receives = false;  // a datagram socket whose datagrams the ring receives
    bool hot = false;       // a busy stream: reported readable, its poll cancelled
    bool ended = false;     // a stream whose peer has gone: readable until closed
    uint8_t streak = 0;     // samples in a row whose read brought bytes (a stream's)
    uint8_t misses = 0;     // reads of a hot stream in a row that found nothing
    uint32_t lastData = 0;  // the sample of its last read that brought bytes
    short events = 0;       // reported since it was last drained
    std::vector<Received> received; // its datagrams, oldest first from receivedAt
    size_t receivedAt = 0;
    bool Holds() const { return receivedAt < received.size(); }
};

struct State {
    std::mutex lock;
    Ring ring;
    DatagramPool pool;
    bool pooled = false; // the ring receives datagrams into the pool
    msghdr receiveHeader{};
    std::vector<Watch> watches;
    bool enabled = true;
    bool tried = false; // the ring was set up, or could not be
    uint32_t samples = 0; // samples taken
    std::atomic<bool> active{false};

    State()
    {
        const char* forced = std::getenv("HV_SOCKETS_POLL");
        enabled = !(forced && std::strcmp(forced, "1") == 0);
        receiveHeader.msg_namelen = sizeof(sockaddr_in6);
    }

    bool EnsureRing()
    {
        if (!enabled) return false;
        if (!tried) {
            tried = true;
            active = ring.Open();
            pooled = active && pool.Open(ring.Get());
        }
        return ring.Valid();
    }

    // Cancels the descriptor's request in the ring (its completion comes later).
    void CancelRequest(int fd, const Watch& w)
    {
        if (!w.armed || !ring.Valid()) return;
        io_uring_sqe* sqe = ring.Next();
        if (!sqe) return;
        io_uring_prep_cancel64(sqe, Tag(fd, w.generation), 0);
        io_uring_sqe_set_data64(sqe, kCancelTag);
        ring.Submit();
    }

    void Cancel(int fd, Watch& w)
    {
        CancelRequest(fd, w);
        for (; w.Holds(); ++w.receivedAt)
            pool.Recycle(w.received[w.receivedAt].bid);
        const uint32_t next = w.generation + 1;
        w = Watch{};
        w.generation = next;
    }

    // Every request is cancelled before the ring goes, so that none writes
    // into a block afterwards.
    void Shutdown()
    {
        for (size_t fd = 0; fd < watches.size(); ++fd)
            if (watches[fd].watched) Cancel(static_cast<int>(fd), watches[fd]);
        ring.Close();
        watches.clear();
        active = false;
        pooled = false;
    }

    void Take(const io_uring_cqe& c)
    {
        if (c.user_data == kCancelTag) return;
        const bool block = c.flags & IORING_CQE_F_BUFFER;
        const auto bid = static_cast<uint16_t>(c.flags >> IORING_CQE_BUFFER_SHIFT);
        if (block) pool.Taken();
        const size_t fd = static_cast<uint32_t>(c.user_data);
        Watch* w = fd < watches.size() ? &watches[fd] : nullptr;
        if (!w || !w->watched || w->generation != static_cast<uint32_t>(c.user_data >> 32)) {
            if (block) pool.Recycle(bid); // a closed one's
            return;
        }
        if (!(c.flags & IORING_CQE_F_MORE)) w->armed = false; // it ended: armed again at the next sample
        if (c.res < 0) {
            // A receive that ran out of blocks (or met an error) leaves the
            // rest in the socket: read directly until armed again. A poll
            // cancelled when the thread that armed it ended is armed again;
            // one that fails otherwise cannot be polled by the ring.
            w->armed = false;
            if (block) pool.Recycle(bid);
            if (w->receives) w->receives = c.res == -ENOBUFS || (c.res != -EINVAL && c.res != -EOPNOTSUPP);
            else w->broken = c.res != -ECANCELED;
            w->events |= POLLIN;
            return;
        }
        if (w->receives) {
            if (block) w->received.push_back(Received{bid, static_cast<uint32_t>(c.res)});
            w->events |= POLLIN;
            return;
        }
        // A stream whose peer has gone reads its end at every read from now
        // on: it is never drained again.
        if (w->stream && (c.res & POLLRDHUP)) w->ended = true;
        w->events = static_cast<short>(w->events | (c.res & ~POLLRDHUP));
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
        // A receive only with a block free: else the socket is read directly.
        io_uring_sqe* sqe = w.receives && pool.Free() == 0 ? nullptr : ring.Next();
        if (!sqe) return false;
        if (w.receives) {
            io_uring_prep_recvmsg_multishot(sqe, fd, &receiveHeader, 0);
            sqe->flags |= IOSQE_BUFFER_SELECT;
            sqe->buf_group = DatagramPool::kGroup;
        } else {
            // The peer's end asked for by name: the completion that carries
            // it may come before the read that takes the last bytes.
            io_uring_prep_poll_multishot(sqe, fd, POLLIN | POLLRDHUP);
        }
        io_uring_sqe_set_data64(sqe, Tag(fd, w.generation));
        w.armed = true;
        return true;
    }

    // Copies the oldest received datagram into out: its length.
    int64_t Unload(Watch& w, uint8_t* out, size_t size, sockaddr_storage* from)
    {
        const Received r = w.received[w.receivedAt++];
        if (!w.Holds() || w.receivedAt >= DatagramPool::kCount) {
            // At most kCount blocks are out: the list stays within twice that.
            w.received.erase(w.received.begin(), w.received.begin() + static_cast<std::ptrdiff_t>(w.receivedAt));
            w.receivedAt = 0;
        }
        *from = sockaddr_storage{};
        size_t length = 0;
        // The payload is what the block holds past the header and the sender
        // (a datagram larger than the block comes cut).
        if (io_uring_recvmsg_out* head =
                io_uring_recvmsg_validate(pool.Block(r.bid), static_cast<int>(r.size), &receiveHeader)) {
            std::memcpy(from, io_uring_recvmsg_name(head), std::min<size_t>(head->namelen, receiveHeader.msg_namelen));
            length = std::min<size_t>(
                io_uring_recvmsg_payload_length(head, static_cast<int>(r.size), &receiveHeader), size);
            std::memcpy(out, io_uring_recvmsg_payload(head, &receiveHeader), length);
        }
        pool.Recycle(r.bid);
        return static_cast<int64_t>(length);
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
            w.receives = type == SOCK_DGRAM && s.pooled;
        }
        if (!w.armed && !w.broken && !w.hot) queued = s.Arm(fd, w) || queued;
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
        // Unarmed, a receiving socket may hold datagrams no completion tells of.
        if (w.broken || w.hot || (w.receives && !w.armed)) w.events |= POLLIN;
        p.revents = w.events;
        ready += p.revents != 0;
    }
    ++s.samples;
    return ready;
}

void PollRing_Forget(int fd)
{
    State& s = Ringed();
    if (!s.active.load(std::memory_order_relaxed) || fd < 0) return;
    std::lock_guard<std::mutex> lock(s.lock);
    if (static_cast<size_t>(fd) >= s.watches.size()) return;
    Watch& w = s.watches[static_cast<size_t>(fd)];
    if (w.watched) s.Cancel(fd, w);
}

void PollRing_Drained(int fd, bool shortRead)
{
    State& s = Ringed();
    if (!s.active.load(std::memory_order_relaxed) || fd < 0) return;
    std::lock_guard<std::mutex> lock(s.lock);
    if (static_cast<size_t>(fd) >= s.watches.size()) return;
    Watch& w = s.watches[static_cast<size_t>(fd)];
    if (!w.watched || w.broken) return;
    if (w.stream && shortRead) {
        // Bytes came: one more sample in a row with some, or a new run.
        if (w.lastData + 1 == s.samples) w.streak = static_cast<uint8_t>(std::min(w.streak + 1, int{kHotAfter}));
        else if (w.lastData != s.samples || w.streak == 0) w.streak = 1;
        w.lastData = s.samples;
        w.misses = 0;
        if (!w.hot && w.streak >= kHotAfter) {
            w.hot = true;
            s.CancelRequest(fd, w);
        }
    } else if (w.hot && !shortRead) {
        if (++w.misses < kColdAfter) return;
        // Quiet again: polled from the next sample on.
        w.hot = false;
        w.streak = 0;
        w.misses = 0;
    }
    if (w.hot) return;
    if ((!shortRead || w.stream) && !w.Holds() && !w.ended) w.events = 0;
}

int PollRing_TakeDatagrams(int fd, uint8_t* const* blocks, size_t size, int count, int64_t* lengths,
                           sockaddr_storage* from, bool* readSocket)
{
    *readSocket = true;
    State& s = Ringed();
    if (!s.active.load(std::memory_order_relaxed) || fd < 0) return 0;
    std::lock_guard<std::mutex> lock(s.lock);
    if (!s.pooled || static_cast<size_t>(fd) >= s.watches.size()) return 0;
    Watch& w = s.watches[static_cast<size_t>(fd)];
    if (!w.watched || !w.receives) return 0;
    s.ReapAll(); // what came since the frame's sample
    int n = 0;
    for (; n < count && w.Holds(); ++n)
        lengths[n] = s.Unload(w, blocks[n], size, &from[n]);
    // While its receive is armed the socket holds nothing the ring will not
    // bring: fewer than asked means none is left.
    *readSocket = !w.armed;
    if (w.armed && n < count) w.events = 0;
    return n;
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
    if (on == s.enabled) return;
    if (!on) s.Shutdown();
    s.enabled = on;
    s.tried = false;
}
