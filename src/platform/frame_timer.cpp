/*
 * Wraps a Linux timerfd as a one-shot frame timer. Create comes first, then Arm for each frame,
 * and TakeExpiry once the descriptor polls readable; m_armed follows that cycle.
 */
#include "platform/frame_timer.h"

#include <cerrno>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {
constexpr int32_t kHundredNanosecondsPerSecond = 10000000;
}

int32_t FrameTimer_DueTimeOf(int32_t wholeFps)
{
    const int32_t fps = wholeFps < 1 ? 1 : wholeFps;
    const int32_t due = kHundredNanosecondsPerSecond / fps;
    return due < 1 ? 1 : due;
}

int FrameTimer::Create()
{
    Close();
    m_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    return m_fd < 0 ? errno : 0;
}

void FrameTimer::Close()
{
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_armed = false;
}

int FrameTimer::Arm(int64_t dueHundredNanoseconds)
{
    m_armed = false;
    if (m_fd < 0) return EBADF;
    if (dueHundredNanoseconds < 1) dueHundredNanoseconds = 1;
    // One-shot (no interval): each expiry is armed again by its tick.
    itimerspec due{};
    due.it_value.tv_sec = time_t(dueHundredNanoseconds / kHundredNanosecondsPerSecond);
    // At 60 frames a second the due time is 166666 units, which gives 0 seconds and 16666600
    // nanoseconds.
    due.it_value.tv_nsec = long(dueHundredNanoseconds % kHundredNanosecondsPerSecond) * 100;
    if (timerfd_settime(m_fd, 0, &due, nullptr) != 0) return errno;
    m_armed = true;
    return 0;
}

bool FrameTimer::TakeExpiry()
{
    if (m_fd < 0) return false;
    uint64_t expiries = 0;
    // The descriptor is non-blocking, so read fails at once before the expiry. A successful read
    // resets the count, which makes the descriptor unreadable again.
    if (read(m_fd, &expiries, sizeof expiries) != ssize_t(sizeof expiries) || expiries == 0) return false;
    m_armed = false;
    return true;
}
