// Readiness of many sockets without a system call a frame: each watched
// descriptor keeps one multishot poll armed in an io_uring, whose
// completions are read from the ring's shared memory; a datagram socket
// keeps a multishot receive instead, into blocks of a provided-buffer ring,
// so that its datagrams come without a system call too (read directly
// while no block is free). Falls back to one
// zero-time poll over the descriptors where io_uring cannot be set up (a
// container's system-call filter, an old kernel) or when forced.
//
// Invariants:
// - A descriptor's readiness, once reported, stays set until a receive on it
//   shows it drained (an EAGAIN, a short stream read, a short batch):
//   the kernel reports each arrival once, and a frame's read is bounded.
//   A stream whose peer has gone stays reported until it is closed: the
//   peer's end may be reported before the short read that takes the last
//   bytes, and no arrival follows it.
// - A stream whose reads brought bytes in several samples in a row is
//   reported readable at every sample, with its poll cancelled (a busy
//   stream's arrivals would each cost a wake-up), until several reads in a
//   row find nothing; then its poll is armed again, which reports at once
//   what came meanwhile.
// - A watched descriptor's poll is cancelled before the descriptor is
//   closed (SocketHandle::Close calls PollRing_Forget): an armed poll holds
//   the socket open. Completions carry a generation, so one that was on its
//   way for a closed descriptor never marks a new socket that reuses it.
// - Everything here is guarded by its own lock, taken last.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

// Fills each entry's revents (fds with a negative descriptor are skipped)
// and answers how many have events, or -1 on failure, as a zero-time poll
// would. Descriptors not watched yet are watched from now on.
int PollRing_Sample(pollfd* fds, size_t count);
// The descriptor is about to be closed: its poll is cancelled.
void PollRing_Forget(int fd);
// A receive found the descriptor drained (an EAGAIN, a short batch of
// datagrams; shortRead: a read that came back short, which shows it only for
// a stream): nothing to report until the kernel reports an arrival.
void PollRing_Drained(int fd, bool shortRead = false);
// For a datagram socket whose datagrams the ring receives: up to count of
// them, oldest first, datagram k into blocks[k] (at most size bytes), its
// length into lengths[k], its sender into from[k]; answers how many.
// *readSocket: whether the caller must read the socket itself for the rest
// (always for other descriptors, which answer 0).
int PollRing_TakeDatagrams(int fd, uint8_t* const* blocks, size_t size, int count, int64_t* lengths,
                           sockaddr_storage* from, bool* readSocket);
// Whether samples come from the ring (false: from poll).
bool PollRing_Active();
// Off: every watch is cancelled and samples come from poll; on: the ring is
// set up again at the next sample. The environment variable
// HV_SOCKETS_POLL=1 starts the process with it off.
void PollRing_Enable(bool on);
