// The frame step of a recorded run: before each step the manual clock is
// moved to that frame's time (frame k at k periods of the target rate, the
// fractions carried, so 60 frames at 60 a second are exactly one second),
// and the room of each step is kept; when the next step begins, the picture
// presented for the frame before is handed to the observer with its room.
// After the last frame the game stops (the main loop ends).
//
// Installed as the runner's frame override, for the program entry's main
// loop and the test harness's ticks alike. One driver at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace playthrough {

struct FramePicture {
    const uint32_t* pixels = nullptr; // BGRA rows without padding, or null before any present
    uint32_t width = 0, height = 0;
};
using FrameObserver = std::function<void(int64_t frame, const std::string& room, const FramePicture& picture)>;

class FrameDriver {
public:
    // frames: how many frames to run (0: until the game ends by itself).
    FrameDriver(int64_t frames, FrameObserver observer);
    ~FrameDriver();
    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    // Frames reported to the observer so far.
    int64_t Reported() const { return reported_; }

private:
    static void Step(void* context);
    void Report();

    int64_t frames_;
    FrameObserver observer_;
    int64_t stepped_ = 0, reported_ = 0;
    double rate_ = 0;                          // the target rate the frames are timed by
    int64_t rateSince_ = 0, rateStart_ = 0;    // the frame and its time when it was set
    int64_t due_ = 0;                          // the time of the last frame stepped
    std::string room_;
};

// The 64-bit FNV-1a hash of the pixels, row by row.
uint64_t PictureChecksum(const FramePicture& picture);

} // namespace playthrough
