// Test videos made with libavcodec's own encoders: MPEG-4 video (and AAC
// audio when asked) in an MP4 container. Frame i is a gradient that moves
// with i, so frames differ from each other. Used by the video tests and by
// the game's data builder (its "test.mp4"); the same settings give the same
// bytes.
#pragma once

#include <cstdint>
#include <string>

struct TestVideo {
    int32_t width = 64, height = 48;
    int32_t frames = 10;
    int32_t fps = 10;
    bool audio = true;
    // H.264 with B-frames in a pyramid in place of MPEG-4: the decoder holds
    // frames back, so the file's end still has several to hand out.
    bool reordered = false;
};

// Writes the video; false when an encoder is missing or a write fails.
bool MakeTestVideo(const std::string& path, const TestVideo& want);
