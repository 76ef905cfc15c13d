// Test videos (made by tools/testvideo) and the reference decode the video
// player's tests compare with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testvideo/test_video.h"

// The RGBA pixels of every frame of a file as the decoder gives them and
// swscale converts them (the reference the player must match).
std::vector<std::vector<uint8_t>> DecodeReferenceFrames(const std::string& path);
