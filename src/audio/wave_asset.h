// Uncompressed PCM WAVE images, read as outside input.
//
// Invariants:
// - Every chunk's size is checked against what is left of the image, so the
//   data found lies wholly inside it; out is written only on success.
// - An accepted image is PCM, mono or stereo, 8- or 16-bit, at a rate above
//   0: exactly what a buffer's mono and stereo formats take.
// - The buffer made reads the image's samples in place: the image must
//   outlive it. A refused image leaves no buffer.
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
