// Test videos made at test time with libavcodec's own encoders: MPEG-4 video
// (and AAC audio when asked) in an MP4 container. Frame i is a gradient that
// moves with i, so frames differ from each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestVideo {
    int32_t width = 64, height = 48;
    int32_t frames = 10;
    int32_t fps = 10;
    bool audio = true;
};

// Writes the video; false when an encoder is missing or a write fails.
bool MakeTestVideo(const std::string& path, const TestVideo& want);

// The RGBA pixels of every frame of a file as the decoder gives them and
// swscale converts them (the reference the player must match).
std::vector<std::vector<uint8_t>> DecodeReferenceFrames(const std::string& path);
