// The frame timer: a one-shot timer whose expiry the main loop waits for
// (with the desktop mouse watch's descriptor) while the live-wallpaper link's
// mouse watch drives the frames. A timerfd on the monotonic clock: the wait
// is a poll on its descriptor, and the main loop runs the completion.
//
// Invariants:
// - Owns its descriptor (closed with the timer); one expiry at a time.
// - Due times are 100-ns units, relative to the moment of arming.
#pragma once

#include <cstdint>

// The due time of one frame at a whole frame rate, in 100-ns units:
// 10,000,000 / fps in 32-bit integer arithmetic. A rate below 1 (a target
// under one frame a second) counts as 1: one frame a second. A rate above
// 10,000,000 gives the shortest due time (one unit), never 0, which would
// disarm the timer.
int32_t FrameTimer_DueTimeOf(int32_t wholeFps);

class FrameTimer {
public:
    FrameTimer() = default;
    ~FrameTimer() { Close(); }
    FrameTimer(const FrameTimer&) = delete;
    FrameTimer& operator=(const FrameTimer&) = delete;

    // Makes the timer (disarmed). Answers 0, or the system's error number.
    int Create();
    void Close();
    bool Exists() const { return m_fd >= 0; }
    // Arms it once, due after the given 100-ns units. 0 or the system's error number.
    int Arm(int64_t dueHundredNanoseconds);
    bool Armed() const { return m_armed; }
    // The descriptor to poll for the expiry (-1 without a timer).
    int Descriptor() const { return m_fd; }
    // Whether it expired; takes the expiry (without blocking), so the next
    // poll waits for the next arming.
    bool TakeExpiry();

private:
    int m_fd = -1;
    bool m_armed = false;
};
