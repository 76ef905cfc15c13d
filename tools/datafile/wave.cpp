/*
 * Builds a RIFF WAVE image from a description and locates a chunk's size field in such an image.
 * Both sides follow the same rule: a chunk is an id, a size without padding, and a body filled up
 * to an even length.
 */
#include "datafile/wave.h"

#include <cstring>

namespace DataFile {
namespace {

void Put16(std::vector<uint8_t>& o, uint16_t v)
{
    o.push_back(uint8_t(v));
    o.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& o, uint32_t v)
{
    for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}
// The size excludes the padding byte: a 3-byte body is stored with size 3 but takes 4 bytes.
void RiffChunk(std::vector<uint8_t>& o, const char* id, const std::vector<uint8_t>& body)
{
    o.insert(o.end(), id, id + 4);
    Put32(o, uint32_t(body.size()));
    o.insert(o.end(), body.begin(), body.end());
    if (body.size() & 1) o.push_back(0);
}

} // namespace

std::vector<uint8_t> WaveImage(const WaveDesc& d)
{
    std::vector<uint8_t> fmt;
    Put16(fmt, d.formatTag);
    Put16(fmt, d.channels);
    Put32(fmt, d.sampleRate);
    // Bytes per sample frame: 2 channels of 16 bits give 4, and at 48000 Hz a byte rate of 192000.
    const uint16_t block = uint16_t(d.channels * d.bitsPerSample / 8);
    Put32(fmt, d.sampleRate * block);
    Put16(fmt, block);
    Put16(fmt, d.bitsPerSample);
    fmt.resize(fmt.size() + d.extraFormatBytes, 0);
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    if (d.listChunkFirst) RiffChunk(out, "LIST", {'I', 'N', 'F'});
    if (d.dataBeforeFormat) RiffChunk(out, "data", d.samples);
    RiffChunk(out, "fmt ", fmt);
    if (!d.dataBeforeFormat) RiffChunk(out, "data", d.samples);
    // Known only once all chunks are in; it leaves out the "RIFF" id and the size word itself.
    const uint32_t riff = uint32_t(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[size_t(4 + i)] = uint8_t(riff >> (8 * i));
    return out;
}

// Walks from the first chunk at offset 12, stepping over the 8 header bytes, the body and its
// padding. The size of the matching chunk is not checked against the image. If "fmt " comes first,
// the result is 16.
int64_t WaveChunkSizeAt(const std::vector<uint8_t>& image, const char id[4])
{
    size_t at = 12;
    while (at + 8 <= image.size()) {
        uint32_t size = 0;
        for (int i = 0; i < 4; ++i) size |= uint32_t(image[at + 4 + size_t(i)]) << (8 * i);
        if (std::memcmp(image.data() + at, id, 4) == 0) return int64_t(at + 4);
        at += 8 + size + (size & 1);
    }
    return -1;
}

} // namespace DataFile
