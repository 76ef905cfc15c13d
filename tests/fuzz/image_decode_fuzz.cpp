// The image decoders through their public entries, as image files, sprites
// loaded at run time and images from URLs reach them: PNG (with halvings),
// JPEG and GIF (with and without bleeding), each beside its header probe.
// Input: a byte choosing the decoder and its option, then the file. A decode
// either fails with no pixels or gives every pixel of its size, the size the
// probe read (halved as asked). Memory is weighed as the program weighs it
// (the system's own figure, not the other targets' small budget), so that a
// block sized from what a header claims is allocated and meets the run's
// malloc limit instead of a refusal that hides it.
#include <cstdlib>
#include <vector>

#include "core/memory.h"
#include "datafile/texture_blobs.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "gfx/image_decode.h"
#include "platform/console.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

enum Decoder : uint8_t { kPng, kJpeg, kGif, kDecoders };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        g_ConsoleSettings.stdoutOff = true;
        MemoryManager::SetAvailableSource(nullptr);
        return true;
    }();
    (void)started;
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    const uint8_t* file = data + 1;
    const size_t length = size - 1;
    DecodedImage image;
    int32_t w = -1, h = -1, halvings = 0;
    bool probed = false, decoded = false;
    switch ((choice & 0x0F) % kDecoders) {
    case kPng:
        halvings = (choice >> 4) % 3;
        probed = PNG_GetSize(file, length, &w, &h);
        decoded = PNG_Decode(file, length, image, halvings);
        break;
    case kJpeg:
        probed = JPEG_GetSize(file, length, &w, &h);
        decoded = ReadJPEG(file, length, image);
        break;
    default:
        probed = GIF_GetSize(file, length, &w, &h);
        decoded = ReadGIF(file, length, image, (choice >> 4) & 1);
        break;
    }
    if (!decoded) {
        Check(image.pixels.empty());
        return 0;
    }
    Check(probed);
    for (; halvings > 0 && w >= 2 && h >= 2; --halvings) w /= 2, h /= 2;
    Check(image.width == w && image.height == h);
    Check(image.pixels.size() == size_t(image.width) * size_t(image.height) * 4);
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    using namespace DataFile;
    auto add = [&](uint8_t choice, const std::vector<uint8_t>& file) {
        std::vector<uint8_t> s{choice};
        s.insert(s.end(), file.begin(), file.end());
        seeds.push_back(s);
    };
    std::vector<uint8_t> rgba(16 * 16 * 4), indices(16 * 16), rgb(16 * 16 * 3);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i % 4);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 3);
    const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    add(kPng, PngBlob(16, 16, rgba));
    add(kPng | 0x10, PngBlobOf(16, 16, PngKind::Rgba, rgba, true));
    add(kPng, PngBlobOf(16, 16, PngKind::Palette, indices, false, palette));
    add(kPng | 0x20, PngBlobOf(16, 16, PngKind::Grey, indices, true));
    std::vector<uint16_t> samples(16 * 16);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(i * 257);
    add(kPng, PngBlob16(16, 16, samples, 1));
    // An interlaced header over the data of its first pass alone.
    add(kPng, PngClaimingSize(PngBlobOf(8, 8, PngKind::Grey, std::vector<uint8_t>(64, 0x40)), 64, 64, true));
    add(kJpeg, JpegBlob(16, 16, rgb));
    add(kJpeg, JpegBlob(16, 16, rgb, 3, 95, true));
    add(kJpeg, JpegBlob(16, 16, std::vector<uint8_t>(16 * 16, 0x60), 1));
    add(kGif, GifBlob(16, 16, indices, palette));
    add(kGif | 0x10, GifBlob(16, 16, indices, palette, 2));
    add(kGif, GifClaimingSize(GifBlob(1, 1, {2}, palette), 64, 64, 1, 1));
}
