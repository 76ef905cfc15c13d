// Texture page blobs: the formats a page's data may be stored in (raw
// pixels, PNG, the page codec with and without bzip2, GIF, JPEG, DDS), the
// header probe that makes a texture of a blob without decoding it, the
// decoding of a blob into pixels when its device texture is made, the decode
// jobs of the job workers, and the copy of raw pixels into a texture.
//
// Invariants:
// - A blob is outside input: a header whose sizes do not fit the blob, or
//   data that do not decode, give no pixels (and a message); nothing is read
//   outside the blob.
// - Block-compressed data count whole 4 x 4 blocks on both axes (8 bytes a
//   block for BC1, 16 for BC2, BC3 and BC7).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/image_decode.h"

struct GRTexture;

enum class BlobFormat : int32_t { Unknown, Raw, PNG, PageCodec, GIF, JPEG, DDS };
BlobFormat TexturePageData_Format(const uint8_t* blob, size_t size);

// What a decode or a texture creation reports to its caller.
struct TextureDecodeReport {
    int32_t width = 0, height = 0, bitsPerPixel = 0, mips = 0, kind = 0;
};

// The fields of a DDS header this runtime reads.
struct DdsHeader {
    int32_t width = 0, height = 0, mips = 0, kind = 6;
    size_t dataOffset = 128;
};
bool DDS_ReadHeader(const uint8_t* blob, size_t size, DdsHeader& out);

// A texture holding the blob (taken from `take` when given, else borrowed:
// the blob must outlive the texture); null for an unknown format.
GRTexture* TexturePageData_Decode(const uint8_t* blob, size_t size, bool scalable, TextureDecodeReport* report,
                                  std::vector<uint8_t>* take = nullptr);

// The pixels of a blob texture: either decoded into image, or (raw and DDS
// data) a view of the blob itself.
struct PageSource {
    DecodedImage image;
    const uint8_t* data = nullptr;
    size_t size = 0;
    int32_t width = 0, height = 0;
};
bool TexturePageData_DecodePixels(const GRTexture* texture, PageSource& out);
// Decodes any image blob (PNG, page codec, GIF, JPEG) into RGBA pixels.
bool TexturePageData_DecodeImage(const uint8_t* blob, size_t size, DecodedImage& out, int32_t halvings);

// The global texture scale (a power of two, 1 by default): PNG pages that
// honour it are halved until it is used up.
int32_t Texture_GlobalScale();
void Texture_SetGlobalScale(int32_t scale);

// Queues a decode job of an image blob on the job workers (the main thread's
// queue without workers); done runs on the job with the image (empty on
// failure). With allowDownscale a PNG image is halved by the texture global
// scale. False when the job cannot be queued.
using ImageDecodeDone = void (*)(DecodedImage& image, void* user);
bool Image_DecodeAsync(const uint8_t* blob, size_t size, ImageDecodeDone done, void* user, int32_t token,
                       bool allowDownscale = false);

// Creates a texture of the kind and copies the pixels in.
GRTexture* GR_Texture_CreateFromPixels(const uint8_t* pixels, size_t size, int32_t width, int32_t height,
                                       TextureDecodeReport* report, int32_t kind);
// Copies raw pixels of a kind into a texture's CPU pixel copy with a
// one-texel edge repeat, and sends it to the device texture when there is one.
bool GR_CopySurface(GRTexture* texture, int32_t width, int32_t height, const uint8_t* pixels, size_t size,
                          int32_t kind);
