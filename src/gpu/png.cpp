// PNG output of presented frames (8-bit RGBA).
#include <cstdio>
#include <png.h>
#include <vector>

#include "gpu/swap_chain.h"

namespace gpu {

// Converts one row at a time into a reused buffer. The pitch counts pixels, not bytes, and may
// exceed the width. Returns false for a null or empty image, or when opening, encoding or closing
// fails.
bool WritePNG(const std::string& path, const uint32_t* bgra, uint32_t width, uint32_t height, uint32_t pitchPixels)
{
    if (bgra == nullptr || width == 0 || height == 0) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // Built before setjmp, so a jump back from libpng skips no destructor.
    std::vector<uint8_t> row(size_t(width) * 4);
    // A libpng error lands here again with a nonzero value, passing over the body to the clean-up
    // with ok still false.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < height; ++y) {
            const uint32_t* src = bgra + size_t(y) * pitchPixels;
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t p = src[x];
                // 0xFF112233 becomes the bytes 11 22 33 FF.
                row[4 * x + 0] = uint8_t(p >> 16);
                row[4 * x + 1] = uint8_t(p >> 8);
                row[4 * x + 2] = uint8_t(p);
                row[4 * x + 3] = uint8_t(p >> 24);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Closing comes first so that it happens even when ok is false; a failed final flush also
    // counts.
    return std::fclose(file) == 0 && ok;
}

} // namespace gpu
