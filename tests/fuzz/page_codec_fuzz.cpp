// The readers of texture pages, as texture pages and skeleton atlas pages
// reach them: the page codec ("fioq", and "2zoq": the same in bzip2) and the
// PNG, GIF and JPEG readers. Input: a byte choosing the form, then the page
// (0: as it is, through the page codec; 1: the rest is the op stream of a
// "fioq" page of the next two sizes; 2: that page compressed into a "2zoq"
// page, its declared content size from the input; 3: the rest as an image
// page of any format, through the page decode and its header probe). A decode
// either fails with no pixels or gives every pixel of its size (the size the
// probe read). Run with a malloc limit: no allocation may follow from a size
// the page only declares.
#include <bzlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "datafile/texture_blobs.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "gfx/image_decode.h"
#include "gfx/texture_page_data.h"
#include "platform/console.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

std::vector<uint8_t> Header(const char tag[4], uint16_t w, uint16_t h, uint32_t word)
{
    std::vector<uint8_t> b(tag, tag + 4);
    for (uint32_t v : {uint32_t(w), uint32_t(h)}) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(word >> (8 * i)));
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        g_ConsoleSettings.stdoutOff = true;
        Fuzz_LimitMemory();
        return true;
    }();
    (void)started;
    FuzzInput in(data, size);
    const uint32_t form = in.Below(4);
    std::vector<uint8_t> page;
    if (form == 3) {
        const std::string rest = in.Rest();
        DecodedImage image;
        const auto* bytes = reinterpret_cast<const uint8_t*>(rest.data());
        int32_t w = -1, h = -1;
        bool probed = false;
        switch (TexturePageData_Format(bytes, rest.size())) {
        case BlobFormat::PNG: probed = PNG_GetSize(bytes, rest.size(), &w, &h); break;
        case BlobFormat::GIF: probed = GIF_GetSize(bytes, rest.size(), &w, &h); break;
        case BlobFormat::JPEG: probed = JPEG_GetSize(bytes, rest.size(), &w, &h); break;
        default: probed = PageCodec_GetSize(bytes, rest.size(), &w, &h); break;
        }
        if (TexturePageData_DecodeImage(bytes, rest.size(), image, 0)) {
            Check(probed && image.width == w && image.height == h);
            Check(image.pixels.size() == size_t(image.width) * size_t(image.height) * 4);
        } else {
            Check(image.pixels.empty());
        }
        return 0;
    }
    if (form == 0) {
        const std::string rest = in.Rest();
        page.assign(rest.begin(), rest.end());
    } else {
        const uint16_t w = uint16_t(in.U32()), h = uint16_t(in.U32());
        const uint32_t declared = in.U32();
        const std::string ops = in.Rest();
        std::vector<uint8_t> inner = Header("fioq", w, h, 0);
        inner.insert(inner.end(), ops.begin(), ops.end());
        if (form == 1) {
            page = std::move(inner);
        } else {
            std::vector<char> packed(inner.size() + inner.size() / 100 + 600);
            unsigned int packedSize = unsigned(packed.size());
            if (BZ2_bzBuffToBuffCompress(packed.data(), &packedSize, reinterpret_cast<char*>(inner.data()),
                                         unsigned(inner.size()), 1, 0, 0) != BZ_OK)
                return 0;
            page = Header("2zoq", w, h, declared % 4 == 0 ? uint32_t(inner.size()) : declared);
            page.insert(page.end(), packed.begin(), packed.begin() + packedSize);
        }
    }
    DecodedImage image;
    int32_t w = 0, h = 0;
    PageCodec_GetSize(page.data(), page.size(), &w, &h);
    if (PageCodec_Decode(page.data(), page.size(), image)) {
        Check(image.width > 0 && image.height > 0);
        Check(image.pixels.size() == size_t(image.width) * size_t(image.height) * 4);
    } else {
        Check(image.pixels.empty());
    }
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    using namespace DataFile;
    auto add = [&](uint8_t form, std::vector<uint8_t> bytes) {
        bytes.insert(bytes.begin(), form);
        seeds.push_back(std::move(bytes));
    };
    std::vector<uint8_t> pattern(24 * 16 * 4);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 37 + i / 64);
    add(0, PageCodecBlob(24, 16, pattern));
    add(0, PageCodecBz2Blob(24, 16, pattern));
    add(0, PageCodecBz2Blob(4, 4, std::vector<uint8_t>(4 * 4 * 4, 200)));
    // A page that declares 16384 x 16384 and 1.3 GB of content, and holds a few bytes.
    add(0, {'2', 'z', 'o', 'q', 0, 0x40, 0, 0x40, 0x40, 0x00, 0x00, 0x50, 'B', 'Z', 'h', '9', 1, 2, 3});
    // 64 x 32, the content's own size declared, then an op stream: runs,
    // table entries, differences, whole channels.
    // Image pages of every other format, whole and claiming 16384 x 16384 over the data of 16 x 16.
    std::vector<uint8_t> indices(16 * 16);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i % 3);
    const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF};
    const std::vector<uint8_t> rgb(16 * 16 * 3, 0x70);
    for (const std::vector<uint8_t>& image :
         {PngBlob(16, 16, std::vector<uint8_t>(pattern.begin(), pattern.begin() + 16 * 16 * 4)),
          PngBlobOf(16, 16, PngKind::Palette, indices, true, palette), GifBlob(16, 16, indices, palette, 1),
          GifBlob(16, 16, indices, palette, -1, true, true),
          JpegBlob(16, 16, rgb), JpegBlob(16, 16, rgb, 3, 90, true)})
        add(3, image);
    add(3, PngClaimingSize(PngBlobOf(16, 16, PngKind::Grey, indices, true), 16384, 16384));
    add(3, JpegClaimingSize(JpegBlob(16, 16, rgb), 16384, 16384));
    add(3, JpegClaimingSize(JpegBlob(16, 16, rgb, 3, 90, true), 16384, 16384));
    add(3, GifClaimingSize(GifBlob(16, 16, indices, palette), 16384, 16384, 16384, 16384));
    add(3, GifClaimingSize(GifBlob(16, 16, indices, palette), 16384, 16384, 16, 16));
    for (uint8_t form : {uint8_t(1), uint8_t(2)})
        add(form, {64, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0xFF, 0x40, 0x00, 0x85, 0xC3, 0x21, 0xE7, 0x12, 0x34,
                   0xFF, 1, 2, 3, 4});
}
