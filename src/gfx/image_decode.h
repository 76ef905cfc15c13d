// Decoders of the image formats a texture page or image file may hold (PNG,
// GIF, JPEG and the page codec) into 8-bit RGBA rows, and PNG output.
// Decoded images are outside input turned into memory: every size is
// checked before anything is allocated, the pixels grow with the rows the
// data actually gives (never to what a header claims at once), and a damaged
// or cut image fails with a message on the debug console and no pixels,
// never a partial buffer, its memory given back.
//
// Invariants:
// - An image has 1 to kImageMaxSide texels per side; its pixels are width x
//   height x 4 bytes, rows top first, bytes R, G, B, A.
// - Every routine here is a pure function of its input (no shared reader):
//   the job workers and the main thread call them alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t kImageMaxSide = 16384;

struct DecodedImage {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    void Clear()
    {
        std::vector<uint8_t>().swap(pixels); // a failed decode keeps none of what it grew
        width = height = 0;
    }
};

// PNG through libpng: palette, grey and 16-bit images become 8-bit RGBA
// (opaque where the image has no alpha). The one PNG reader of the runtime
// (texture pages, image files, the splash screen). "Not a PNG\n" or
// "ReadPNG :: a PNG error occured\n" on failure. halvings: how many times to
// halve the image (global texture scale), stopping when a side is below 2.
bool PNG_Decode(const uint8_t* data, size_t size, DecodedImage& out, int32_t halvings = 0);
bool PNG_GetSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
// Encodes 8-bit RGBA rows as a PNG file image (the linked libpng's version).
bool PNG_Encode(const uint8_t* rgba, int32_t width, int32_t height, std::vector<uint8_t>& out);
// Writes 8-bit RGBA pixels as a PNG file in the save area; 1 or 0.
int32_t write_png_file(const char* name, const uint8_t* rgba, int32_t width, int32_t height);

// GIF through giflib: the first frame, its transparent index, bleeding of
// transparent texels when asked. "ReadGIF :: a GIF error occured\n".
bool ReadGIF(const uint8_t* data, size_t size, DecodedImage& out, bool bleed);
bool GIF_GetSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);

// JPEG through libjpeg: grey, RGB or four-component images.
bool ReadJPEG(const uint8_t* data, size_t size, DecodedImage& out);
bool JPEG_GetSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);

// The page codec ("fioq") and the same inside bzip2 ("2zoq"), whose inner
// page has the outer width and height. A refused page prints nothing; the
// reason, when asked for, names the check that refused it.
bool PageCodec_Decode(const uint8_t* data, size_t size, DecodedImage& out, const char** reason = nullptr);
bool PageCodec_GetSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);

// Halves an image in place (2 x 2 averages) while halvings remain and both
// sides are at least 2.
void Image_Halve(DecodedImage& image, int32_t halvings);
// Whether a width x height RGBA image is within the side limit and can be allocated.
bool Image_SizeAllowed(int64_t width, int64_t height);
// Grows pixels to `bytes` as rows arrive, its room doubling (never past
// `whole`, the image's full size), so that memory follows the decoded rows;
// false when the memory cannot be had.
bool Image_GrowTo(std::vector<uint8_t>& pixels, size_t bytes, size_t whole);
