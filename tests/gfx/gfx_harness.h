// A started graphics layer for the tests: headless platform with a manual
// clock, the software device behind a 64 x 64 client area, no pacing waits,
// and the console captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/display.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"

namespace gfx_test {

struct V16 {
    float x, y, z;
    uint32_t colour;
};
struct V24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
struct V36 {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// Packed RGBA as the frame target stores it (red in the low byte).
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return r | g << 8 | b << 16 | a << 24; }

class GfxTest : public ::testing::Test {
protected:
    static constexpr int32_t kSide = 64;
    void SetUp() override;
    void TearDown() override;
    // Starts the layer (SetUp does it with flags 0 unless a test restarts it).
    bool Start(uint32_t flags = 0, int32_t width = kSide, int32_t height = kSide);
    void Stop();

    std::vector<uint32_t> Frame(); // the frame target's pixels
    uint32_t FramePixel(int32_t x, int32_t y);
    uint64_t FrameHash();
    bool ConsoleHas(const char* text) const { return console.find(text) != std::string::npos; }

    std::string console;
};

uint64_t Hash(const std::vector<uint32_t>& pixels);
// A failure naming the first pixel that differs (rows of `width` pixels).
void ExpectSameFrame(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, const char* what,
                     int32_t width = 64);

} // namespace gfx_test
