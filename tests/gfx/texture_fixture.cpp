/*
 * Builds repeatable pixel patterns, hand-packed BC3 and BC7 blocks and one encoded blob per kind,
 * so tests can compare decoded pixels and frame hashes with fixed values. BlobsOfEveryKind feeds
 * one pattern to the first four encoders and simpler input to the rest; callers pick blobs by
 * index, so its order matters. TempFolder holds a path ending in a slash, to which Write and Read
 * append relative names.
 */
#include "texture_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace gfx_test {

std::vector<uint8_t> PatternRGBA(uint32_t w, uint32_t h, uint32_t seed)
{
    std::vector<uint8_t> out(size_t(w) * h * 4);
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &out[(size_t(y) * w + x) * 4];
            // Integer division sets the bands: h = 16 gives rows 0-3 flat, 4-7 gradient, 8-15
            // noise; below h = 4 there is no flat band.
            if (y < h / 4) { // a flat band: runs
                p[0] = 40, p[1] = 80, p[2] = 120, p[3] = 255;
            } else if (y < h / 2) { // gradients: small differences
                p[0] = uint8_t(x * 3), p[1] = uint8_t(y * 2), p[2] = uint8_t(x + y), p[3] = 255;
            } else { // noise with a few alpha levels: large changes and table hits
                state = state * 1103515245u + 12345u;
                // The low bits of this generator repeat after a few steps, so the pick uses bits
                // 16-18.
                const uint32_t pick = (state >> 16) & 7;
                static const uint8_t kColours[8][4] = {{255, 0, 0, 255},   {0, 255, 0, 255}, {0, 0, 255, 128},
                                                       {255, 255, 0, 0},   {9, 9, 9, 255},   {200, 100, 50, 255},
                                                       {201, 101, 51, 250}, {30, 60, 90, 64}};
                for (int ch = 0; ch < 4; ++ch) p[ch] = kColours[pick][ch];
            }
        }
    return out;
}

std::vector<uint8_t> SolidRGBA(uint32_t w, uint32_t h, uint32_t rgba)
{
    std::vector<uint8_t> out(size_t(w) * h * 4);
    // The lowest byte comes first: 0xFF0000FF gives 255, 0, 0, 255, opaque red.
    for (size_t i = 0; i < size_t(w) * h; ++i)
        for (int ch = 0; ch < 4; ++ch) out[i * 4 + size_t(ch)] = uint8_t(rgba >> (8 * ch));
    return out;
}

std::vector<uint8_t> Bc3SolidBlock(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Alpha endpoints both a; colour endpoints both the 565 colour; all indices 0.
    const uint16_t c = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    // Little-endian 565: (255, 0, 255) packs to 0xF81F, stored as 1F F8.
    return {a, a, 0, 0, 0, 0, 0, 0, uint8_t(c), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 8), 0, 0, 0, 0};
}

std::vector<uint8_t> Bc7SolidBlock(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Mode 6: 7-bit endpoints with a p-bit each; both endpoints the colour, all indices 0.
    std::vector<uint8_t> block(16, 0);
    int at = 0;
    // Writes the low n bits of v, lowest first; `at` carries on between calls, so call order is
    // the block layout.
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i, ++at) block[size_t(at >> 3)] |= uint8_t(((v >> i) & 1) << (at & 7));
    };
    put(1u << 6, 7); // mode 6
    const uint8_t ch[4] = {r, g, b, a};
    for (int c = 0; c < 4; ++c) {
        put(ch[c] >> 1, 7);
        put(ch[c] >> 1, 7);
    }
    // Each channel decodes as 7 bits plus the p-bit: red 0 with alpha 255 would give alpha 254.
    // The 63 bits left are the zero indices.
    put(r & 1, 1); // p-bits (the low bit of every channel must agree for an exact colour)
    put(r & 1, 1);
    return block;
}

std::vector<NamedBlob> BlobsOfEveryKind(uint32_t w, uint32_t h)
{
    using namespace DataFile;
    const std::vector<uint8_t> pattern = PatternRGBA(w, h);
    std::vector<NamedBlob> out;
    out.push_back({"raw", RawBlob(w, h, pattern)});
    out.push_back({"png", PngBlob(w, h, pattern)});
    out.push_back({"fioq", PageCodecBlob(w, h, pattern)});
    out.push_back({"2zoq", PageCodecBz2Blob(w, h, pattern)});
    std::vector<uint8_t> indices(size_t(w) * h);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t((i / 3) % 4);
    out.push_back({"gif", GifBlob(w, h, indices, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 3)});
    out.push_back({"jpeg", JpegBlob(w, h, std::vector<uint8_t>(size_t(w) * h * 3, 0x80))});
    std::vector<uint8_t> bc3, bc7;
    // Partial blocks count as whole ones: 24 x 20 needs 6 * 5 = 30.
    for (uint32_t i = 0; i < ((w + 3) / 4) * ((h + 3) / 4); ++i) {
        const auto b3 = Bc3SolidBlock(255, 0, 255, 255), b7 = Bc7SolidBlock(0, 254, 254, 254);
        bc3.insert(bc3.end(), b3.begin(), b3.end());
        bc7.insert(bc7.end(), b7.begin(), b7.end());
    }
    out.push_back({"dds-bc3", DdsBlob(w, h, kFourCCDXT5, bc3)});
    out.push_back({"dds-bc7", DdsBlob(w, h, kFourCCDX10, bc7, 1, 98)});
    return out;
}

TempFolder::TempFolder()
{
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/hv_gfx_test_XXXXXX";
    path_ = mkdtemp(pattern);
    path_ += "/";
}

TempFolder::~TempFolder()
{
    // With an error code remove_all reports failure without throwing, which would end the program
    // in a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    std::filesystem::create_directories(std::filesystem::path(path_ + name).parent_path());
    // The temporary stream closes at the end of this statement, so the file can be read straight
    // after.
    std::ofstream(path_ + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> TempFolder::Read(const std::string& name) const
{
    // A missing file gives an empty vector, just as an empty file does.
    std::ifstream in(path_ + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace gfx_test
