// The image decoders of texture pages: every format round-trips the pixels
// its encoder was given, the page codec's ops behave as documented, and
// damaged or cut data fail with no pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "allocation_probe.h"
#include "gfx/image_decode.h"
#include "gfx/texture.h"
#include "gfx/texture_page_data.h"
#include "platform/console.h"
#include "texture_fixture.h"

using namespace gfx_test;
using namespace DataFile;

namespace {

std::string g_captured;
void CaptureConsole(const char* text) { g_captured += text; }

class ImageDecode : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_captured.clear();
        g_ConsoleSettings.outputCallback = CaptureConsole;
    }
    void TearDown() override
    {
        g_ConsoleSettings.outputCallback = nullptr;
        Texture_SetGlobalScale(1);
    }
    static bool Said(const char* text) { return g_captured.find(text) != std::string::npos; }
};

// A page-codec blob of w x h from raw op bytes.
std::vector<uint8_t> CodecOps(uint16_t w, uint16_t h, const std::vector<uint8_t>& ops)
{
    std::vector<uint8_t> b(12 + ops.size(), 0);
    const uint8_t head[8] = {'f', 'i', 'o', 'q', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)};
    std::memcpy(b.data(), head, 8);
    for (size_t i = 0; i < ops.size(); ++i) b[12 + i] = ops[i];
    return b;
}

} // namespace

TEST_F(ImageDecode, LosslessFormatsGiveBackThePixels)
{
    const uint32_t w = 37, h = 23; // odd sizes: partial rows and blocks
    const std::vector<uint8_t> pattern = PatternRGBA(w, h);
    const struct {
        const char* name;
        std::vector<uint8_t> blob;
    } cases[] = {{"png", PngBlob(w, h, pattern)},
                 {"fioq", PageCodecBlob(w, h, pattern)},
                 {"2zoq", PageCodecBz2Blob(w, h, pattern)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage image;
        ASSERT_TRUE(TexturePageData_DecodeImage(c.blob.data(), c.blob.size(), image, 0));
        EXPECT_EQ(image.width, int32_t(w));
        EXPECT_EQ(image.height, int32_t(h));
        EXPECT_EQ(image.pixels, pattern);
    }
}

TEST_F(ImageDecode, PageCodecOps)
{
    DecodedImage image;
    // 0x7F 0xFF: a run of (31 * 256 + 255) + 33 = 8224 pixels.
    auto run = CodecOps(8224, 1, {0x7F, 0xFF});
    ASSERT_TRUE(PageCodec_Decode(run.data(), run.size(), image));
    EXPECT_EQ(image.pixels[8223 * 4 + 3], 255);
    // 0x80 changes nothing yet stores the pixel: table entry (0^0^0^255)&63 = 63 is then opaque black.
    auto store = CodecOps(3, 1, {0xF1, 0x00, 0x80, 0x3F}); // alpha := 0; diff 0 (stores); table 63
    ASSERT_TRUE(PageCodec_Decode(store.data(), store.size(), image));
    const uint8_t expect[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(image.pixels.data(), expect, 12), 0) << "entry 0 was stored, entry 63 still zero";
    // A stream that ends before the page is full leaves the pixels it did not reach transparent.
    auto cut = CodecOps(4, 4, {0x45});
    ASSERT_TRUE(PageCodec_Decode(cut.data(), cut.size(), image));
    ASSERT_EQ(image.pixels.size(), 64u);
    EXPECT_EQ(std::vector<uint8_t>(image.pixels.end() - 4, image.pixels.end()), std::vector<uint8_t>(4, 0));
    // A colour op then a long run of 40: 41 equal pixels.
    auto colourRun = CodecOps(41, 1, {0xF8, 0x11, 0x60, 40 - 33});
    ASSERT_TRUE(PageCodec_Decode(colourRun.data(), colourRun.size(), image));
    for (int32_t i = 0; i < 41; ++i)
        ASSERT_EQ(std::vector<uint8_t>(image.pixels.begin() + i * 4, image.pixels.begin() + i * 4 + 4),
                  (std::vector<uint8_t>{0x11, 0, 0, 255})) << i;
    // A run past the last pixel stops at it.
    auto over = CodecOps(2, 1, {0x7F, 0xFF});
    ASSERT_TRUE(PageCodec_Decode(over.data(), over.size(), image));
    EXPECT_EQ(image.pixels.size(), 8u);
}

// A page that declares a large content and holds little costs little: the
// stream is checked before anything is allocated, and the content grows only
// as far as the decompressor produces it.
TEST_F(ImageDecode, APageThatDeclaresMuchAndHoldsLittleAllocatesLittle)
{
    // The 19-byte page of 16384 x 16384: "2zoq", the sizes, a content size of
    // 1.34 GB, and bytes that are no bzip2 stream; and one whose bzip2 stream
    // breaks off, declaring 80 MiB of content.
    const uint8_t tiny[19] = {'2', 'z', 'o', 'q', 0, 0x40, 0, 0x40, 0x40, 0x00, 0x00, 0x50, 'B', 'Z', 'h', '9', 1, 2, 3};
    std::vector<uint8_t> noSignature(tiny, tiny + sizeof tiny);
    std::fill(noSignature.begin() + 12, noSignature.end(), 'x');
    std::vector<uint8_t> cut = PageCodecBz2Blob(64, 64, SolidRGBA(64, 64, 0xFF00FF00));
    cut[4] = 0, cut[5] = 0x10, cut[6] = 0, cut[7] = 0x10; // 4096 x 4096
    cut[8] = 0, cut[9] = 0, cut[10] = 0, cut[11] = 0x05;  // 80 MiB of content
    cut.resize(cut.size() - 8);
    const struct {
        const char* name;
        std::vector<uint8_t> page;
        const char* why;
    } rows[] = {{"garbage after a bzip2 signature", std::vector<uint8_t>(tiny, tiny + sizeof tiny), "damaged bzip2 data"},
                {"no bzip2 signature", noSignature, "not bzip2"},
                {"a cut stream", cut, "damaged bzip2 data"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        g_captured.clear();
        DecodedImage image;
        AllocationProbe_ResetLargest();
        const char* why = nullptr;
        EXPECT_FALSE(PageCodec_Decode(r.page.data(), r.page.size(), image, &why));
        EXPECT_LE(AllocationProbe_Largest(), size_t(1) << 20);
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_STREQ(why, r.why);
        EXPECT_EQ(g_captured, "") << "a refused page is refused silently";
    }
    // A whole page still decodes, its content grown to what it holds.
    const std::vector<uint8_t> pattern = PatternRGBA(300, 200);
    const std::vector<uint8_t> page = PageCodecBz2Blob(300, 200, pattern);
    DecodedImage image;
    AllocationProbe_ResetLargest();
    ASSERT_TRUE(PageCodec_Decode(page.data(), page.size(), image));
    EXPECT_EQ(image.pixels, pattern);
    EXPECT_LE(AllocationProbe_Largest(), 2 * pattern.size());
}

// Files of a few dozen bytes whose headers claim 16384 x 16384: each fails or
// decodes at once with memory for the rows its data holds, never for the
// size it claims (the page codec's rule, above).
TEST_F(ImageDecode, HeadersThatClaimTheLargestSizeCostOnlyWhatTheirDataHolds)
{
    constexpr uint32_t kSide = 16384, w = 16, h = 16;
    const std::vector<uint8_t> rgba = PatternRGBA(w, h);
    std::vector<uint8_t> indices(w * h);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i % 4);
    const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    const std::vector<uint8_t> rgb(size_t(w) * h * 3, 0x60);
    // A real scan cut short: a wider image's data broken off in its scan.
    std::vector<uint8_t> cutScan = JpegBlob(1024, 16, std::vector<uint8_t>(1024 * 16 * 3, 0x60));
    cutScan.resize(cutScan.size() * 2 / 3);
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        int32_t width, height; // 0: the decode fails
    } rows[] = {
        {"PNG, RGBA", PngClaimingSize(PngBlob(w, h, rgba), kSide, kSide), 0, 0},
        {"PNG, grey", PngClaimingSize(PngBlobOf(w, h, PngKind::Grey, indices), kSide, kSide), 0, 0},
        {"PNG, palette", PngClaimingSize(PngBlobOf(w, h, PngKind::Palette, indices, false, palette), kSide, kSide), 0, 0},
        {"PNG, interlaced", PngClaimingSize(PngBlobOf(w, h, PngKind::Rgba, rgba, true), kSide, kSide), 0, 0},
        {"JPEG, baseline", JpegClaimingSize(JpegBlob(w, h, rgb), kSide, kSide), 0, 0},
        {"JPEG, progressive", JpegClaimingSize(JpegBlob(w, h, rgb, 3, 95, true), kSide, kSide), 0, 0},
        {"JPEG, a cut scan", JpegClaimingSize(cutScan, kSide, kSide), 0, 0},
        {"GIF, a large image", GifClaimingSize(GifBlob(1, 1, {2}, palette), kSide, kSide, kSide, kSide), 0, 0},
        {"GIF, a large screen around one pixel", GifClaimingSize(GifBlob(1, 1, {2}, palette), kSide, kSide, 1, 1), 1, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_LT(r.file.size(), 1024u);
        DecodedImage image;
        AllocationProbe_ResetLargest();
        const bool libraries = AllocationProbe_SeesMalloc();
        AllocationProbe_ResetLargestMalloc();
        EXPECT_EQ(TexturePageData_DecodeImage(r.file.data(), r.file.size(), image, 0), r.width > 0);
        EXPECT_LE(AllocationProbe_Largest(), size_t(256) << 10) << "a few rows of the claimed width at most";
        // The libraries' own buffers (a progressive image's coefficients) are bounded alike.
        if (libraries) {
            EXPECT_LE(AllocationProbe_LargestMalloc(), size_t(4) << 20);
        }
        EXPECT_EQ(image.width, r.width);
        EXPECT_EQ(image.height, r.height);
        EXPECT_EQ(image.pixels.size(), size_t(r.width) * size_t(r.height) * 4);
    }
    // The page's probe reads the GIF's size as its decode gives it.
    const std::vector<uint8_t> framed = GifClaimingSize(GifBlob(1, 1, {2}, palette), kSide, kSide, 1, 1);
    int32_t pw = 0, ph = 0;
    ASSERT_TRUE(GIF_GetSize(framed.data(), framed.size(), &pw, &ph));
    EXPECT_EQ(pw, 1);
    EXPECT_EQ(ph, 1);
}

// An Adam7 image of 16384 x 16384 whose data holds only its first pass
// (every eighth row and column): the passes reach rows over the whole image,
// so the pixels grow only once the data has delivered every pass; this one
// fails having cost about a row.
TEST_F(ImageDecode, AnInterlacedImageHoldingOnlyItsFirstPassCostsAboutARow)
{
    constexpr uint32_t kSide = 16384, kFirstPass = kSide / 8;
    const std::vector<uint8_t> file = PngClaimingSize(
        PngBlobOf(kFirstPass, kFirstPass, PngKind::Grey, std::vector<uint8_t>(size_t(kFirstPass) * kFirstPass, 0x40)),
        kSide, kSide, true);
    ASSERT_LT(file.size(), 16u << 10);
    DecodedImage image;
    AllocationProbe_ResetLargest();
    const bool libraries = AllocationProbe_SeesMalloc();
    AllocationProbe_ResetLargestMalloc();
    EXPECT_FALSE(TexturePageData_DecodeImage(file.data(), file.size(), image, 0));
    EXPECT_LE(AllocationProbe_Largest(), size_t(256) << 10);
    if (libraries) {
        EXPECT_LE(AllocationProbe_LargestMalloc(), size_t(4) << 20);
    }
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_TRUE(Said("ReadPNG :: a PNG error occured"));
}

// Ordinary images with the largest side, of every form the table above
// claims, decode whole; their memory is about what they hold.
TEST_F(ImageDecode, ImagesOfTheLargestSideStillDecode)
{
    constexpr uint32_t w = 16384, h = 64; // a progressive image of more blocks than any file is let through
    const std::vector<uint8_t> rgba = PatternRGBA(w, h);
    std::vector<uint8_t> indices(size_t(w) * h);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t((i / 7) % 4);
    const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    std::vector<uint8_t> grey(indices.size() * 4), coloured(indices.size() * 4);
    for (size_t i = 0; i < indices.size(); ++i) {
        const uint8_t g = uint8_t(indices[i] * 60);
        const uint32_t c = palette[indices[i]];
        const uint8_t gp[4] = {g, g, g, 255}, cp[4] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255};
        std::memcpy(&grey[i * 4], gp, 4);
        std::memcpy(&coloured[i * 4], cp, 4);
    }
    std::vector<uint8_t> greyRows(indices.size());
    for (size_t i = 0; i < indices.size(); ++i) greyRows[i] = uint8_t(indices[i] * 60);
    const std::vector<uint8_t> solid(size_t(w) * h * 3, 0x60);
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<uint8_t> want; // empty: a solid 0x60 grey, within the JPEG's error
    } rows[] = {
        {"PNG, RGBA", PngBlob(w, h, rgba), rgba},
        {"PNG, grey", PngBlobOf(w, h, PngKind::Grey, greyRows), grey},
        {"PNG, palette", PngBlobOf(w, h, PngKind::Palette, indices, false, palette), coloured},
        {"PNG, interlaced", PngBlobOf(w, h, PngKind::Rgba, rgba, true), rgba},
        {"JPEG, baseline", JpegBlob(w, h, solid), {}},
        {"JPEG, progressive", JpegBlob(w, h, solid, 3, 95, true), {}},
        {"GIF", GifBlob(w, h, indices, palette), coloured},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        DecodedImage image;
        AllocationProbe_ResetLargest();
        ASSERT_TRUE(TexturePageData_DecodeImage(r.file.data(), r.file.size(), image, 0));
        EXPECT_LE(AllocationProbe_Largest(), 2 * size_t(w) * h * 4);
        ASSERT_EQ(image.width, int32_t(w));
        ASSERT_EQ(image.height, int32_t(h));
        if (!r.want.empty()) {
            EXPECT_EQ(image.pixels, r.want);
            continue;
        }
        for (size_t i = 0; i < image.pixels.size(); i += 4097) EXPECT_NEAR(image.pixels[i], i % 4 == 3 ? 255 : 0x60, 3) << i;
    }
}

// A first frame smaller than the GIF's screen is the image: the screen
// shrinks to it (the probe agrees), and its rows are not sheared by the wider screen.
TEST_F(ImageDecode, AGifScreenShrinksToItsFirstFrame)
{
    const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    const std::vector<uint8_t> indices = {0, 1, 2, 3, 3, 2, 1, 0};
    const std::vector<uint8_t> gif = GifClaimingSize(GifBlob(4, 2, indices, palette), 9, 7, 4, 2);
    DecodedImage image;
    ASSERT_TRUE(ReadGIF(gif.data(), gif.size(), image, false));
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 2);
    for (size_t i = 0; i < indices.size(); ++i)
        EXPECT_EQ(image.pixels[i * 4 + 1], uint8_t(palette[indices[i]] >> 8)) << i;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(GIF_GetSize(gif.data(), gif.size(), &w, &h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
}

// A decode that fails gives back the memory of what it held before.
TEST_F(ImageDecode, AFailedDecodeKeepsNoMemory)
{
    const std::vector<uint8_t> good = PngBlob(256, 256, SolidRGBA(256, 256, 0xFF00FF00));
    std::vector<uint8_t> cut = good;
    cut.resize(cut.size() / 2);
    DecodedImage image;
    ASSERT_TRUE(PNG_Decode(good.data(), good.size(), image));
    EXPECT_FALSE(PNG_Decode(cut.data(), cut.size(), image));
    EXPECT_EQ(image.pixels.capacity(), 0u);
}

TEST_F(ImageDecode, DamagedDataFailsWithAMessage)
{
    const uint32_t w = 16, h = 16;
    const std::vector<uint8_t> pattern = PatternRGBA(w, h);
    DecodedImage image;
    // Inner page larger than the outer size: refused before a byte is written.
    const std::vector<uint8_t> inner = PageCodecBlob(64, 64, SolidRGBA(64, 64, 0xFF00FF00));
    const std::vector<uint8_t> larger = Bz2Wrap(16, 16, inner);
    const char* why = nullptr;
    EXPECT_FALSE(PageCodec_Decode(larger.data(), larger.size(), image, &why));
    EXPECT_STREQ(why, "inner page larger than its outer size");
    // An inner page of zero width is refused.
    const std::vector<uint8_t> empty = Bz2Wrap(16, 16, CodecOps(0, 16, {0x7F, 0xFF}));
    EXPECT_FALSE(PageCodec_Decode(empty.data(), empty.size(), image, &why));
    EXPECT_STREQ(why, "bad inner page");
    EXPECT_TRUE(image.pixels.empty());
    // One of another shape and no more pixels is decoded with its own size
    // into the outer page, pixel after pixel: what it does not fill stays clear.
    for (const auto& [iw, ih] : {std::pair<uint16_t, uint16_t>{8, 16}, {32, 8}}) {
        const std::vector<uint8_t> other = Bz2Wrap(16, 16, CodecOps(iw, ih, {0x7F, 0xFF}));
        ASSERT_TRUE(PageCodec_Decode(other.data(), other.size(), image, &why)) << iw << " x " << ih << ": " << why;
        ASSERT_EQ(image.width, 16);
        ASSERT_EQ(image.height, 16);
        const size_t filled = size_t(iw) * ih;
        for (size_t i = 0; i < 256; ++i) ASSERT_EQ(image.pixels[i * 4 + 3], i < filled ? 255 : 0) << iw << " x " << ih << " " << i;
    }
    // Page-codec refusals print nothing.
    EXPECT_EQ(g_captured, "");
    // Damaged bzip2 stream.
    std::vector<uint8_t> bz = PageCodecBz2Blob(w, h, pattern);
    bz[bz.size() / 2] ^= 0x5A;
    EXPECT_FALSE(PageCodec_Decode(bz.data(), bz.size(), image));
    // Cut PNG, damaged PNG, cut JPEG, damaged JPEG.
    std::vector<uint8_t> png = PngBlob(w, h, pattern);
    png.resize(png.size() / 2);
    EXPECT_FALSE(PNG_Decode(png.data(), png.size(), image));
    EXPECT_TRUE(Said("ReadPNG :: a PNG error occured\n"));
    std::vector<uint8_t> notPng = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    g_captured.clear();
    EXPECT_FALSE(PNG_Decode(notPng.data(), notPng.size(), image));
    EXPECT_EQ(g_captured, "Not a PNG\nReadPNG :: a PNG error occured\n");
    g_captured.clear();
    int32_t pw = 0, ph = 0;
    EXPECT_FALSE(PNG_GetSize(notPng.data(), notPng.size(), &pw, &ph));
    EXPECT_EQ(g_captured, "Not a PNG\n");
    std::vector<uint8_t> jpeg = JpegBlob(w, h, std::vector<uint8_t>(w * h * 3, 90));
    std::vector<uint8_t> cutJpeg(jpeg.begin(), jpeg.begin() + long(jpeg.size() * 2 / 3));
    EXPECT_FALSE(ReadJPEG(cutJpeg.data(), cutJpeg.size(), image));
    EXPECT_TRUE(image.pixels.empty());
    ASSERT_TRUE(ReadJPEG(jpeg.data(), jpeg.size(), image));
    EXPECT_NEAR(image.pixels[0], 90, 2);
    // GIF with an index past its colour map: written with eight colours, then
    // the global table cut to two (the image keeps its 3-bit codes).
    std::vector<uint8_t> indices(w * h, 1);
    indices[7] = 5;
    std::vector<uint8_t> gif = GifBlob(w, h, indices, {0, 0xFFFFFF, 1, 2, 3, 4, 5, 6});
    ASSERT_EQ(gif[10] & 7, 2);
    gif[10] = uint8_t(gif[10] & ~7);
    gif.erase(gif.begin() + 13 + 6, gif.begin() + 13 + 24);
    EXPECT_FALSE(ReadGIF(gif.data(), gif.size(), image, true));
    EXPECT_TRUE(Said("ReadGIF :: a GIF error occured\n"));
}

TEST_F(ImageDecode, GifTransparencyAndBleeding)
{
    // Index 1 transparent: its pixels take alpha 0 and the average colour of opaque neighbours.
    const std::vector<uint8_t> indices = {0, 1, 2, 0};
    const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    std::vector<uint8_t> gif = GifBlob(4, 1, indices, palette, 1);
    DecodedImage image;
    ASSERT_TRUE(ReadGIF(gif.data(), gif.size(), image, true));
    EXPECT_EQ(image.pixels[4 + 3], 0);
    EXPECT_EQ(image.pixels[4 + 0], 127); // (255 + 0) / 2
    EXPECT_EQ(image.pixels[4 + 2], 127);
    // Transparency flag clear: every pixel opaque although an index is stored.
    gif = GifBlob(4, 1, indices, palette, 1, false);
    ASSERT_TRUE(ReadGIF(gif.data(), gif.size(), image, false));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(image.pixels[size_t(i) * 4 + 3], 255);
}

// An interlaced frame's rows come out top to bottom, not in the order of
// its four passes (which would give rows 0 4 2 6 1 3 5 7 here).
TEST_F(ImageDecode, AnInterlacedGifComesOutInRowOrder)
{
    const std::vector<uint32_t> palette = {0x000000, 0x100000, 0x200000, 0x300000,
                                           0x400000, 0x500000, 0x600000, 0x700000};
    for (uint32_t h : {8u, 11u}) {
        std::vector<uint8_t> indices(h);
        for (uint32_t y = 0; y < h; ++y) indices[y] = uint8_t(y % 8);
        const std::vector<uint8_t> gif = GifBlob(1, h, indices, palette, -1, true, true);
        DecodedImage image;
        ASSERT_TRUE(ReadGIF(gif.data(), gif.size(), image, false));
        ASSERT_EQ(image.height, int32_t(h));
        for (uint32_t y = 0; y < h; ++y) EXPECT_EQ(image.pixels[size_t(y) * 4], (y % 8) * 0x10) << "row " << y;
    }
}

// The whole file is read, not only up to the first frame: a file cut or
// damaged after it is refused like any other damaged GIF.
TEST_F(ImageDecode, AGifIsReadToItsEnd)
{
    const std::vector<uint8_t> gif = GifBlob(2, 2, {0, 1, 1, 0}, {0x000000, 0xFFFFFF});
    ASSERT_EQ(gif.back(), 0x3B); // the trailer
    DecodedImage image;
    std::vector<uint8_t> cut(gif.begin(), gif.end() - 1);
    EXPECT_FALSE(ReadGIF(cut.data(), cut.size(), image, false));
    EXPECT_TRUE(Said("ReadGIF :: a GIF error occured\n"));
    std::vector<uint8_t> damaged = cut; // a second record of no known kind
    damaged.push_back(0x55);
    damaged.push_back(0x3B);
    EXPECT_FALSE(ReadGIF(damaged.data(), damaged.size(), image, false));
    std::vector<uint8_t> twoFrames = cut; // a whole second frame is read past
    twoFrames.insert(twoFrames.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B});
    ASSERT_TRUE(ReadGIF(twoFrames.data(), twoFrames.size(), image, false));
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.pixels[4], 0xFF);
}

TEST_F(ImageDecode, PngHonoursTheGlobalScale)
{
    const std::vector<uint8_t> png = PngBlob(8, 4, SolidRGBA(8, 4, 0xFF102030));
    DecodedImage image;
    ASSERT_TRUE(PNG_Decode(png.data(), png.size(), image, 2)); // scale 4
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 1);
    const std::vector<uint8_t> thin = PngBlob(3, 1, SolidRGBA(3, 1, 0xFF000000));
    ASSERT_TRUE(PNG_Decode(thin.data(), thin.size(), image, 1));
    EXPECT_EQ(image.width, 3); // a side below 2 stops the halving
}

// 16-bit samples keep their high bytes; grey without alpha comes out opaque.
TEST_F(ImageDecode, PngSixteenBitChannelsBecomeEightBits)
{
    const struct {
        const char* what;
        int channels;
        std::vector<uint16_t> samples; // 2 x 1
        std::vector<uint8_t> want;
    } cases[] = {
        {"rgba", 4, {0x1234, 0xFF01, 0x0080, 0x8000, 0xABCD, 0x00FF, 0x7F7F, 0xFFFF},
         {0x12, 0xFF, 0x00, 0x80, 0xAB, 0x00, 0x7F, 0xFF}},
        {"grey", 1, {0x4321, 0xFE00}, {0x43, 0x43, 0x43, 0xFF, 0xFE, 0xFE, 0xFE, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> png = PngBlob16(2, 1, c.samples, c.channels);
        DecodedImage image;
        ASSERT_TRUE(PNG_Decode(png.data(), png.size(), image));
        EXPECT_EQ(image.width, 2);
        EXPECT_EQ(image.height, 1);
        EXPECT_EQ(image.pixels, c.want);
    }
}

// A decode never answers the image the result held before: a new image
// replaces it whole, and a damaged one leaves no pixels.
TEST_F(ImageDecode, PngDecodesAfreshOverAnEarlierResult)
{
    const std::vector<uint8_t> big = PngBlob(6, 5, SolidRGBA(6, 5, 0xFF0000FF));
    const std::vector<uint8_t> small = PngBlob(2, 3, PatternRGBA(2, 3));
    DecodedImage image;
    ASSERT_TRUE(PNG_Decode(big.data(), big.size(), image));
    ASSERT_TRUE(PNG_Decode(small.data(), small.size(), image));
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.pixels, PatternRGBA(2, 3));
    std::vector<uint8_t> damaged = big;
    damaged.resize(damaged.size() / 2);
    EXPECT_FALSE(PNG_Decode(damaged.data(), damaged.size(), image));
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(Said("ReadPNG :: a PNG error occured\n"));
}

TEST_F(ImageDecode, DdsHeaders)
{
    const std::vector<uint8_t> blocks(16 * 4, 0);
    const struct {
        std::vector<uint8_t> blob;
        bool valid;
        int32_t kind;
    } cases[] = {
        {DdsBlob(8, 8, kFourCCDXT5, blocks), true, 5},
        {DdsBlob(8, 8, kFourCCDX10, blocks, 1, 98), true, 16},
        {DdsBlob(4, 4, kFourCCDX10, std::vector<uint8_t>(64, 0), 1, 28), true, 6},
        {DdsBlob(8, 8, 0xFFFFFFFFu, blocks), true, 17},
        {DdsBlob(8, 8, kFourCCDXT5, blocks, 1, 0, 5), false, 0}, // flags 5: four-character code plus alpha
        {DdsBlob(8, 8, 0x31545844 /* DXT1 */, blocks), false, 0},
    };
    for (const auto& c : cases) {
        DdsHeader h;
        EXPECT_EQ(DDS_ReadHeader(c.blob.data(), c.blob.size(), h), c.valid);
        if (c.valid) {
            EXPECT_EQ(h.kind, c.kind);
        }
    }
}

TEST_F(ImageDecode, ShortRawAndDdsDataGiveNoPixels)
{
    std::vector<uint8_t> raw = RawBlob(8, 8, std::vector<uint8_t>(8 * 8 * 4 - 1, 0));
    GRTexture* t = TexturePageData_Decode(raw.data(), raw.size(), false, nullptr);
    ASSERT_NE(t, nullptr);
    PageSource source;
    EXPECT_FALSE(TexturePageData_DecodePixels(t, source));
    EXPECT_TRUE(Said("RAW page data shorter than its header says\n"));
    GR_Texture_Release(t);
    // BC1-sized data for a BC3 page of 5 x 5: four 16-byte blocks are needed (sizes round up).
    std::vector<uint8_t> dds = DdsBlob(5, 5, kFourCCDXT5, std::vector<uint8_t>(3 * 16, 0));
    t = TexturePageData_Decode(dds.data(), dds.size(), false, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, 5);
    EXPECT_FALSE(TexturePageData_DecodePixels(t, source));
    EXPECT_TRUE(Said("DDS page data shorter than its header says\n"));
    GR_Texture_Release(t);
    EXPECT_EQ(Texture_KindLevelBytes(5, 5, 5), 64u);
    EXPECT_EQ(Texture_KindLevelBytes(1, 5, 3), 16u); // BC1: 8-byte blocks, 2 x 1
    EXPECT_EQ(Texture_KindLevelBytes(16, 4, 9), 48u);
}

TEST_F(ImageDecode, HeaderProbeWithoutDecoding)
{
    for (const NamedBlob& b : BlobsOfEveryKind(12, 10)) {
        SCOPED_TRACE(b.kind);
        TextureDecodeReport report;
        GRTexture* t = TexturePageData_Decode(b.blob.data(), b.blob.size(), true, &report);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(report.width, 12);
        EXPECT_EQ(report.height, 10);
        EXPECT_TRUE(t->pixels.empty()); // nothing decoded yet
        GR_Texture_Release(t);
    }
    const uint8_t unknown[8] = {0x13, 0xAB, 0xA1, 0x5C, 0, 0, 0, 0};
    EXPECT_EQ(TexturePageData_Decode(unknown, sizeof unknown, true, nullptr), nullptr);
    const std::vector<uint8_t> brokenPng = {0x89, 'P', 'N', 'G', 1, 2, 3};
    TextureDecodeReport report;
    GRTexture* t = TexturePageData_Decode(brokenPng.data(), brokenPng.size(), true, &report);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(report.width, 1);
    EXPECT_TRUE(Said("an error occured"));
    GR_Texture_Release(t);
}

TEST_F(ImageDecode, CopySurfaceRepeatsTheEdge)
{
    GRTexture* t = GR_Texture_Create(16, 16, 0, 0, 6);
    std::vector<uint8_t> image(10 * 10 * 4);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7);
    ASSERT_TRUE(GR_CopySurface(t, 10, 10, image.data(), image.size(), 6));
    auto texel = [&](int x, int y) { return std::vector<uint8_t>(&t->pixels[(y * 16 + x) * 4], &t->pixels[(y * 16 + x) * 4 + 4]); };
    auto source = [&](int x, int y) { return std::vector<uint8_t>(&image[(y * 10 + x) * 4], &image[(y * 10 + x) * 4 + 4]); };
    for (int y = 0; y < 10; ++y) EXPECT_EQ(texel(10, y), source(9, y));
    for (int x = 0; x < 10; ++x) EXPECT_EQ(texel(x, 10), source(x, 9));
    EXPECT_EQ(texel(10, 10), source(9, 9));
    EXPECT_FALSE(GR_CopySurface(t, 10, 10, image.data(), image.size() - 1, 6));
    EXPECT_FALSE(GR_CopySurface(t, 10, 10, image.data(), image.size(), 11));
    GR_Texture_Release(t);
    // Block-compressed kinds have no rows of pixels to copy, even into their own kind.
    GRTexture* block = GR_Texture_Create(16, 16, 0, 0, 5);
    const std::vector<uint8_t> blocks(16 * 16 * 4, 0x33);
    EXPECT_FALSE(GR_CopySurface(block, 16, 16, blocks.data(), blocks.size(), 5));
    EXPECT_TRUE(Said("Graphics::CopySurface - source buffer does not match format of destination texture\n"));
    GR_Texture_Release(block);
}
