// RIFF WAVE sound images for the audio tests, sound or deliberately damaged.
#pragma once

#include <cstdint>
#include <vector>

namespace DataFile {

struct WaveDesc {
    uint16_t formatTag = 1; // 1 PCM, 3 float
    uint16_t channels = 1;
    uint32_t sampleRate = 48000;
    uint16_t bitsPerSample = 16;
    std::vector<uint8_t> samples{};  // the "data" chunk's bytes
    bool dataBeforeFormat = false;   // "data" ahead of "fmt "
    uint32_t extraFormatBytes = 0;   // bytes after the 16 of "fmt "
    bool listChunkFirst = false;     // an odd-sized "LIST" chunk before "fmt "
};

// The whole image: "RIFF", size, "WAVE", then the chunks (odd ones padded).
std::vector<uint8_t> WaveImage(const WaveDesc& desc);
// Byte offset of the size field of the first chunk with this id, or -1.
int64_t WaveChunkSizeAt(const std::vector<uint8_t>& image, const char id[4]);

} // namespace DataFile
