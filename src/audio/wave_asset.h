// Uncompressed PCM WAVE images, read as outside input.
#pragma once

#include <cstdint>

struct WaveInfo {
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    uint32_t sampleRate = 0;
    const uint8_t* data = nullptr; // points into the image
    uint32_t dataSize = 0;
};

// Reads the RIFF/WAVE header and chunks. A refused image answers false and
// the reason (a static text).
bool WavAsset_Parse(const void* image, int64_t size, WaveInfo* out, const char** reason);
