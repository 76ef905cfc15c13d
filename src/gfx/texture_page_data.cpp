/*
 * Recognises the stored form of a texture page from its first bytes and turns the blob into pixels
 * in two stages. TexturePageData_Decode reads the header only and returns a texture that holds the
 * blob and its size; TexturePageData_DecodePixels later works from that texture, giving a view of
 * raw and DDS data or decoding the other formats into an image. Image_DecodeAsync runs the same
 * image decoders on a job and hands the result to a callback. PNG decoding also depends on the
 * shared global scale, read when the pixels are decoded, so a change affects later decodes only.
 * GR_CopySurface serves textures that keep a CPU pixel copy instead of a blob.
 */
#include "gfx/texture_page_data.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "gfx/display.h"
#include "gfx/texture.h"
#include "gpu/device.h"
#include "platform/console.h"
#include "platform/job_manager.h"

namespace {

// The tags are compared with a little-endian word, so the first byte of the blob is the lowest
// byte of the constant.
constexpr uint32_t kBlobRaw = 0x20574152;   // "RAW "
constexpr uint32_t kBlobPNG = 0x474E5089;   // 0x89 "PNG"
constexpr uint32_t kBlobFioq = 0x716F6966;  // "fioq"
constexpr uint32_t kBlobQoz2 = 0x716F7A32;  // "2zoq"
constexpr uint32_t kBlobGIF = 0x38464947;   // "GIF8"
constexpr uint32_t kBlobDDS = 0x20534444;   // "DDS "
constexpr uint32_t kBlobJPEG = 0xFFD8FF;    // low 24 bits
constexpr uint32_t kFourCCDXT5 = 0x35545844; // "DXT5"
constexpr uint32_t kFourCCDX10 = 0x30315844; // "DX10"
constexpr size_t kRawHeader = 16;

// Assembling the word from bytes works at any alignment and on any host byte order.
uint32_t BlobU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

int32_t g_TextureGlobalScale = 1;

// How many times a scalable PNG page is halved.
int32_t PageHalvings()
{
    // Counts the halvings by integer division: scale 4 gives 2, scale 1 gives 0, and a scale that
    // is no power of two rounds down, so 3 gives 1.
    int32_t n = 0;
    for (int32_t s = g_TextureGlobalScale; s >= 2; s /= 2) ++n;
    return n;
}

// A texture holding a blob, with no CPU pixel copy.
GRTexture* BlobTexture(const uint8_t* blob, size_t size, std::vector<uint8_t>* take)
{
    GRTexture* t = GR_Texture_Create(0, 0, 0, 0, 6);
    // The 1 x 1 size stands until a header probe replaces it, and remains when the probe fails.
    t->width = t->height = 1;
    if (take) {
        t->ownedBlob = std::move(*take);
        // The pointer is taken after the move, from the vector the texture now owns, so the blob
        // lives as long as the texture.
        t->blob = t->ownedBlob.data();
        t->blobSize = t->ownedBlob.size();
    } else {
        t->blob = blob;
        t->blobSize = size;
    }
    return t;
}

// Carries one request to the job. The blob is only pointed to, so it must stay valid until the job
// has run.
struct ImageDecodeJob {
    const uint8_t* blob;
    size_t size;
    ImageDecodeDone done;
    void* user;
    bool allowDownscale;
};

void ImageDecodeRun(void* argument)
{
    // Ownership passes to this function, which frees the job on return, after the callback.
    std::unique_ptr<ImageDecodeJob> job(static_cast<ImageDecodeJob*>(argument));
    DecodedImage image;
    // Only PNG images are halved by the texture global scale.
    TexturePageData_DecodeImage(job->blob, job->size, image, job->allowDownscale ? PageHalvings() : 0);
    // The callback runs on failure too. The image is a local, so the callback must take out
    // whatever it wants to keep before returning.
    job->done(image, job->user);
}

} // namespace

int32_t Texture_GlobalScale() { return g_TextureGlobalScale; }
void Texture_SetGlobalScale(int32_t scale) { g_TextureGlobalScale = scale < 1 ? 1 : scale; }

BlobFormat TexturePageData_Format(const uint8_t* blob, size_t size)
{
    if (blob == nullptr || size < 4) return BlobFormat::Unknown;
    const uint32_t word = BlobU32(blob);
    switch (word) {
    case kBlobRaw: return BlobFormat::Raw;
    case kBlobPNG: return BlobFormat::PNG;
    case kBlobFioq:
    case kBlobQoz2: return BlobFormat::PageCodec;
    case kBlobGIF: return BlobFormat::GIF;
    case kBlobDDS: return BlobFormat::DDS;
    // JPEG is matched on three bytes because the fourth varies between files.
    default: return (word & 0xFFFFFF) == kBlobJPEG ? BlobFormat::JPEG : BlobFormat::Unknown;
    }
}

bool DDS_ReadHeader(const uint8_t* blob, size_t size, DdsHeader& out)
{
    out = DdsHeader{};
    if (blob == nullptr || size < 128 || BlobU32(blob) != kBlobDDS) return false;
    // The header size, pixel format size and FourCC flag must have exactly these values;
    // uncompressed DDS files described by bit masks are therefore refused.
    if (BlobU32(blob + 4) != 124 || BlobU32(blob + 76) != 32 || BlobU32(blob + 80) != 4) return false;
    out.height = int32_t(BlobU32(blob + 12));
    out.width = int32_t(BlobU32(blob + 16));
    out.mips = int32_t(BlobU32(blob + 28));
    const uint32_t code = BlobU32(blob + 84);
    if (code == kFourCCDXT5) {
        out.kind = 5;
    } else if (code == 0xFFFFFFFFu) {
        // This kind passes the header probe but is refused by TexturePageData_DecodePixels, so
        // such a page has a size and no pixels.
        out.kind = 17;
    } else if (code == kFourCCDX10) {
        // The DX10 extension adds 20 bytes after the first 128, so its presence is checked before
        // its format field is read.
        if (size < 148) return false;
        out.kind = BlobU32(blob + 128) == 98 ? 16 : 6;
        out.dataOffset = 148;
    } else {
        return false;
    }
    // A size above the signed range has turned negative by now and fails here. On false, out may
    // already hold some fields.
    return out.width > 0 && out.height > 0;
}

GRTexture* TexturePageData_Decode(const uint8_t* blob, size_t size, bool scalable, TextureDecodeReport* report,
                                  std::vector<uint8_t>* take)
{
    if (take) {
        blob = take->data();
        size = take->size();
    }
    const BlobFormat format = TexturePageData_Format(blob, size);
    // Returning before the texture is made leaves the caller's vector untouched when the format is
    // unknown.
    if (format == BlobFormat::Unknown) return nullptr;
    GRTexture* t = BlobTexture(blob, size, take);
    blob = t->blob;
    if (!scalable) t->flags |= kTextureNotScalable;
    switch (format) {
    case BlobFormat::Raw:
        if (size >= kRawHeader) {
            // Clamping keeps a huge unsigned size from becoming negative;
            // TexturePageData_DecodePixels does the real range check.
            t->width = int32_t(std::min<uint32_t>(BlobU32(blob + 4), 0x7FFFFFFF));
            t->height = int32_t(std::min<uint32_t>(BlobU32(blob + 8), 0x7FFFFFFF));
            t->kind = BlobU32(blob + 12) == 1 ? 11 : 6;
        }
        break;
    case BlobFormat::DDS: {
        DdsHeader h;
        if (DDS_ReadHeader(blob, size, h)) {
            t->width = h.width, t->height = h.height, t->kind = h.kind;
            if (h.mips > 1) {
                t->flags |= kTextureStoredMips;
                t->mipCount = h.mips;
            }
        }
        break;
    }
    default: {
        int32_t w = 0, h = 0;
        bool ok = false;
        if (format == BlobFormat::PNG) ok = PNG_GetSize(blob, size, &w, &h);
        else if (format == BlobFormat::PageCodec) ok = PageCodec_GetSize(blob, size, &w, &h);
        else if (format == BlobFormat::GIF) ok = GIF_GetSize(blob, size, &w, &h);
        else ok = JPEG_GetSize(blob, size, &w, &h);
        if (ok && w > 0 && h > 0) t->width = w, t->height = h;
        else g_DebugConsole.Output("an error occured");
        break;
    }
    }
    if (report) {
        report->width = t->width, report->height = t->height;
        report->bitsPerPixel = t->kind == 6 ? 32 : 16;
        report->mips = t->mipCount;
        report->kind = t->kind;
    }
    return t;
}

bool TexturePageData_DecodeImage(const uint8_t* blob, size_t size, DecodedImage& out, int32_t halvings)
{
    switch (TexturePageData_Format(blob, size)) {
    case BlobFormat::PNG: return PNG_Decode(blob, size, out, halvings);
    case BlobFormat::PageCodec: return PageCodec_Decode(blob, size, out);
    case BlobFormat::GIF: return ReadGIF(blob, size, out, true);
    case BlobFormat::JPEG: return ReadJPEG(blob, size, out);
    default: out.Clear(); return false;
    }
}

// For decoded formats out.data points into out.image, otherwise into the blob, so the view is
// valid only while its source lives.
bool TexturePageData_DecodePixels(const GRTexture* t, PageSource& out)
{
    out = PageSource{};
    if (t == nullptr || t->blob == nullptr) return false;
    const uint8_t* blob = t->blob;
    const size_t size = t->blobSize;
    switch (TexturePageData_Format(blob, size)) {
    case BlobFormat::Raw: {
        if (size < kRawHeader) return false;
        const uint64_t w = BlobU32(blob + 4), h = BlobU32(blob + 8);
        const uint64_t b = BlobU32(blob + 12) == 1 ? 2 : 4;
        // The sides are limited before the product is used, and the sizes are 64-bit so that it
        // cannot wrap. A 2 x 2 page with 2-byte texels needs 8 bytes after the 16-byte header.
        if (w == 0 || h == 0 || w > uint64_t(kImageMaxSide) || h > uint64_t(kImageMaxSide) ||
            size - kRawHeader < w * h * b) {
            g_DebugConsole.Output("RAW page data shorter than its header says\n");
            return false;
        }
        out.data = blob + kRawHeader, out.size = size - kRawHeader;
        out.width = int32_t(w), out.height = int32_t(h);
        return true;
    }
    case BlobFormat::DDS: {
        DdsHeader h;
        // A successful header read guarantees size is at least dataOffset, so the subtraction
        // cannot wrap. Only the top level is measured.
        if (!DDS_ReadHeader(blob, size, h) || h.kind == 17 || h.width > kImageMaxSide || h.height > kImageMaxSide ||
            size - h.dataOffset < Texture_KindLevelBytes(h.kind, h.width, h.height)) {
            g_DebugConsole.Output("DDS page data shorter than its header says\n");
            return false;
        }
        out.data = blob + h.dataOffset, out.size = size - h.dataOffset;
        out.width = h.width, out.height = h.height;
        return true;
    }
    case BlobFormat::Unknown: return false;
    default: {
        const int32_t halvings = (t->flags & kTextureNotScalable) ? 0 : PageHalvings();
        if (!TexturePageData_DecodeImage(blob, size, out.image, halvings)) return false;
        out.data = out.image.pixels.data(), out.size = out.image.pixels.size();
        // Halving can make these smaller than the texture's own size, which comes from the header.
        out.width = out.image.width, out.height = out.image.height;
        return true;
    }
    }
}

bool Image_DecodeAsync(const uint8_t* blob, size_t size, ImageDecodeDone done, void* user, int32_t token,
                       bool allowDownscale)
{
    if (blob == nullptr || done == nullptr || g_pJobManager == nullptr) return false;
    auto job = std::make_unique<ImageDecodeJob>(ImageDecodeJob{blob, size, done, user, allowDownscale});
    // On refusal the unique_ptr frees the job and the callback never runs. After success a worker
    // may already have run and freed it, so the job must not be touched again.
    if (g_pJobManager->Submit(&ImageDecodeRun, job.get(), token) < 0) return false;
    job.release(); // the job owns it now
    return true;
}

GRTexture* GR_Texture_CreateFromPixels(const uint8_t* pixels, size_t size, int32_t width, int32_t height,
                                       TextureDecodeReport* report, int32_t kind)
{
    GRTexture* t = GR_Texture_Create(width, height, 0, 0, kind);
    if (report) {
        report->width = t->width, report->height = t->height;
        report->bitsPerPixel = 8 * SurfaceFormat_BytesPerPixel(kind);
        report->mips = 0;
        report->kind = kind;
    }
    // The texture is returned whether or not the copy succeeds; a mismatch is only logged.
    GR_CopySurface(t, width, height, pixels, size, kind);
    return t;
}

bool GR_CopySurface(GRTexture* t, int32_t width, int32_t height, const uint8_t* pixels, size_t size,
                          int32_t kind)
{
    // An empty source or target counts as success with nothing copied.
    if (t == nullptr || t->width <= 0 || t->height <= 0 || width <= 0 || height <= 0) return true;
    if (kind != t->kind || Texture_KindIsBlock(kind)) {
        g_DebugConsole.Output("Graphics::CopySurface - source buffer does not match format of destination texture\n");
        return false;
    }
    const size_t b = size_t(SurfaceFormat_BytesPerPixel(kind));
    const int32_t rows = std::min(height, t->height), cols = std::min(width, t->width);
    // Source rows are full width even when clipped: an 8 x 8 source of 4-byte texels going into a
    // 4 x 4 texture needs 4 * 8 * 4 = 128 bytes, though 16 are copied from each row.
    if (pixels == nullptr || size < b * size_t(rows) * size_t(width)) {
        g_DebugConsole.Output(
            "Graphics::CopySurface - source buffer does not have enough data for specified width/height\n");
        return false;
    }
    if (t->pixels.size() < size_t(t->width) * size_t(t->height) * b) return false; // no CPU copy
    const size_t src = size_t(width) * b, dst = size_t(t->width) * b;
    uint8_t* out = t->pixels.data();
    for (int32_t y = 0; y < rows; ++y) {
        std::memcpy(out + size_t(y) * dst, pixels + size_t(y) * src, size_t(cols) * b);
        // One texel of edge repeat so that filtering at the right edge reads the image.
        if (width < t->width) std::memcpy(out + size_t(y) * dst + size_t(width) * b, out + size_t(y) * dst + size_t(width - 1) * b, b);
    }
    // Repeats the last row below the image, then fills the corner. A 3 x 3 image in a 4 x 4
    // texture gets row 3 from row 2, and texel (3, 3) from (2, 2).
    if (height < t->height) {
        std::memcpy(out + size_t(height) * dst, out + size_t(height - 1) * dst, size_t(cols) * b);
        if (width < t->width)
            std::memcpy(out + size_t(height) * dst + size_t(width) * b, out + size_t(height - 1) * dst + size_t(width - 1) * b, b);
    }
    // With no box given the whole top level is sent, so this must follow the edge repeats.
    if (t->device && t->device->texture)
        GR_D3D_Context->UpdateSubresource(t->device->texture.get(), 0, nullptr, t->pixels.data(), uint32_t(dst), 0);
    return true;
}
