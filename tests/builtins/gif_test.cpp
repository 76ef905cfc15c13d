// GIF recording: files recorded from RGBA pixel frames are decoded with
// giflib and checked for the fixed palette, the loop block, frame delays and
// disposal, the background outside the source, quantised frames with their
// own palette, the slot table, and the builtins around the recorder.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "builtins/sandbox.h"
#include "blocks_support.h"
#include "builtins/file_service.h"
#include "builtins/gif.h"
#include "core/graphics_service.h"
#include "core/memory.h"

namespace {

using callbyname::Num;
using callbyname::Ref;
using callbyname::Str;
using blocks::Got;
using blocks::Invoke;

// A decoded file; frees giflib's record on every exit.
class Decoded {
public:
    // The object's own address is handed to giflib as user data, so a Decoded must stay where it
    // was built. DGifOpen already calls Read for the file header, which works because the bytes,
    // position and pointer members are all initialised before this body runs.
    explicit Decoded(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes))
    {
        int error = 0;
        m_gif = DGifOpen(this, Read, &error);
        if (m_gif && DGifSlurp(m_gif) != GIF_OK) {
            // Closing and clearing the pointer here turns a half-read file into ok() == false and
            // keeps the destructor from closing the same record twice.
            DGifCloseFile(m_gif, &error);
            m_gif = nullptr;
        }
    }
    ~Decoded()
    {
        int error = 0;
        if (m_gif) DGifCloseFile(m_gif, &error);
    }
    // Null when decoding failed, so a test must assert ok() before reaching through the arrow.
    GifFileType* operator->() const { return m_gif; }
    bool ok() const { return m_gif != nullptr; }

private:
    // giflib's input callback, called for each piece it wants. At the end of the bytes it returns
    // a short count, which giflib takes as a failed read, so a truncated recording ends with ok()
    // false.
    static int Read(GifFileType* gif, GifByteType* out, int length)
    {
        auto* self = static_cast<Decoded*>(gif->UserData);
        // m_pos never passes the size, so the unsigned subtraction cannot wrap. With 10 bytes,
        // position 8 and a request for 6, n is 2.
        const size_t n = std::min(static_cast<size_t>(length), self->m_bytes.size() - self->m_pos);
        std::memcpy(out, self->m_bytes.data() + self->m_pos, n);
        self->m_pos += n;
        return static_cast<int>(n);
    }
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
    GifFileType* m_gif = nullptr;
};

// Ends the recording and copies its bytes into a vector. The buffer from GIF_Finish belongs to the
// caller and goes back through MEM_FREE, so tests need not track it.
std::vector<uint8_t> Finish(int32_t handle)
{
    size_t size = 0;
    uint8_t* bytes = GIF_Finish(handle, &size);
    std::vector<uint8_t> out(bytes, bytes + size);
    MEM_FREE(bytes);
    return out;
}

// w x h RGBA pixels, each from the colour function of (x, y) as 0xBBGGRR.
template <typename F>
std::vector<uint8_t> Pixels(int w, int h, F colour)
{
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            // Rows are packed without padding: in a 3-wide image pixel (2, 1) starts at byte (1 *
            // 3 + 2) * 4 = 20.
            uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 4];
            // Red is the low byte of the colour, so 0x0000FF is stored as FF 00 00 FF, with alpha
            // always opaque.
            q[0] = c & 0xFF;
            q[1] = (c >> 8) & 0xFF;
            q[2] = (c >> 16) & 0xFF;
            q[3] = 0xFF;
        }
    return p;
}

// The loop block, its sub-block and the control block every frame carries.
void ExpectFrameBlocks(const SavedImage& image, int delay)
{
    // The count guards the indexing of b[0] to b[2] below. A failed ASSERT leaves only this
    // helper, and the calling test carries on.
    ASSERT_EQ(image.ExtensionBlockCount, 3);
    const ExtensionBlock* b = image.ExtensionBlocks;
    EXPECT_EQ(b[0].Function, APPLICATION_EXT_FUNC_CODE);
    // The length is asserted before the compare so that memcmp cannot read past the block.
    ASSERT_EQ(b[0].ByteCount, 11);
    EXPECT_EQ(std::memcmp(b[0].Bytes, "NETSCAPE2.0", 11), 0);
    EXPECT_EQ(b[1].Function, CONTINUE_EXT_FUNC_CODE);
    ASSERT_EQ(b[1].ByteCount, 3);
    // The sub-block is an id byte of 1 followed by the loop count, low byte first.
    EXPECT_EQ(b[1].Bytes[0], 1);
    EXPECT_EQ(b[1].Bytes[1], 0); // loop count 0: for ever
    EXPECT_EQ(b[1].Bytes[2], 0);
    EXPECT_EQ(b[2].Function, GRAPHICS_EXT_FUNC_CODE);
    GraphicsControlBlock control;
    // giflib unpacks the raw control block into fields; it fails on a block of the wrong length,
    // which would leave control unset for the checks below.
    ASSERT_EQ(DGifExtensionToGCB(b[2].ByteCount, b[2].Bytes, &control), GIF_OK);
    EXPECT_EQ(control.DisposalMode, DISPOSAL_UNSPECIFIED);
    EXPECT_EQ(control.DelayTime, delay);
    EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
    EXPECT_FALSE(control.UserInputFlag);
}

class GifTest : public callbyname::CollectedTest {
protected:
    void SetUp() override
    {
        CollectedTest::SetUp();
        blocks::RegisterBlocks();
        // Frees slots an earlier test may have left open, because several tests rely on the first
        // recording getting handle 0.
        GIF_CloseAll();
        // No graphics and no buffer layer until a test puts its own in.
        GraphicsService_Reset();
        FileService_Reset();
    }
    // The replaced services hold pointers to this file's functions, so they are put back before
    // the next test runs.
    void TearDown() override
    {
        GIF_CloseAll();
        GraphicsService_Reset();
        FileService_Reset();
        CollectedTest::TearDown();
    }
    // Starts from the default service and swaps in one function, so the other entries keep their
    // default behaviour.
    static void UseSurfaces(bool (*surfaceImage)(int32_t, GifSurfaceImage*))
    {
        GraphicsService graphics = GraphicsService_Defaults();
        graphics.surfaceImage = surfaceImage;
        GraphicsService_ReplaceForTest(graphics);
    }
    static void UseBuffers(int32_t (*bufferFromBytes)(const uint8_t*, size_t))
    {
        FileService files = FileService_Defaults();
        files.bufferFromBytes = bufferFromBytes;
        FileService_ReplaceForTest(files);
    }
};

// An index packs red into the top three bits, green into the next three and blue into the low two.
// The colour going back is the middle of each range, not the original value.
TEST_F(GifTest, FixedPaletteIndicesAndColours)
{
    EXPECT_EQ(GIF_FixedIndex(0xFF, 0, 0), 224);
    EXPECT_EQ(GIF_FixedIndex(0xFF, 0xFF, 0xFF), 255);
    EXPECT_EQ(GIF_FixedIndex(0, 0, 0), 0);
    // Each channel sits on a step: 0x20 >> 5 = 1 gives 32, 0x40 >> 5 = 2 gives 8, and 0x40 >> 6 =
    // 1 gives 1.
    EXPECT_EQ(GIF_FixedIndex(0x20, 0x40, 0x40), 32 + 8 + 1);
    // One below those steps each channel drops a level: red 0, green 1 (worth 4), blue 0.
    EXPECT_EQ(GIF_FixedIndex(0x1F, 0x3F, 0x3F), 0 + 4 + 0);
    uint8_t r, g, b;
    GIF_FixedColour(224, &r, &g, &b);
    // Level 7 of 8 has its middle at 7.5 * 255 / 8 = 239.06, cut to 239. Green level 0 gives 15.9,
    // cut to 15, and blue level 0 of 4 gives 31.9, cut to 31.
    EXPECT_EQ(r, 239);
    EXPECT_EQ(g, 15);
    EXPECT_EQ(b, 31);
    GIF_FixedColour(255, &r, &g, &b);
    EXPECT_EQ(r, 239);
    EXPECT_EQ(g, 239);
    EXPECT_EQ(b, 223);
}

TEST_F(GifTest, FramesFromPixelsDecodeWithPaletteDelaysAndBackground)
{
    // Background 0x00FF00 (green) is fixed index 28; the source is 3 x 2 and
    // shown from (1, 0), so the frame's last two columns and last row lie outside it.
    const int32_t gif = GIF_Open(4, 3, true, 0x00FF00);
    ASSERT_GE(gif, 0);
    // Only the leftmost source column is white. The offset of 1 should skip it, so a 255 in the
    // first frame would mean the offset was ignored.
    const std::vector<uint8_t> red = Pixels(3, 2, [](int x, int) { return x == 0 ? 0xFFFFFFu : 0x0000FFu; });
    EXPECT_EQ(GIF_AddFrame(gif, red.data(), 3, 2, 5, 1, 0, 0), 0);
    const std::vector<uint8_t> white = Pixels(4, 3, [](int, int) { return 0xFFFFFFu; });
    EXPECT_EQ(GIF_AddFrame(gif, white.data(), 4, 3, 10, 0, 0, 0), 0);
    // A source that could not be read gives a frame of background.
    EXPECT_EQ(GIF_AddFrame(gif, nullptr, 0, 0, 7, 0, 0, 0), 0);

    Decoded d(Finish(gif));
    ASSERT_TRUE(d.ok());
    EXPECT_FALSE(GIF_IsOpen(gif));
    EXPECT_EQ(d->SWidth, 4);
    EXPECT_EQ(d->SHeight, 3);
    EXPECT_EQ(d->SBackGroundColor, 28);
    ASSERT_NE(d->SColorMap, nullptr);
    ASSERT_EQ(d->SColorMap->ColorCount, 256);
    for (int i = 0; i < 256; ++i) {
        uint8_t r, g, b;
        GIF_FixedColour(i, &r, &g, &b);
        const GifColorType& c = d->SColorMap->Colors[i];
        // Recomputes the table apart from GIF_FixedColour. Index 28 has levels 0, 7 and 0, which
        // gives 15, 239 and 31.
        EXPECT_EQ(c.Red, static_cast<int>((((i >> 5) & 7) + 0.5) * 255 * 0.125)) << i;
        EXPECT_EQ(c.Green, static_cast<int>((((i >> 2) & 7) + 0.5) * 255 * 0.125)) << i;
        EXPECT_EQ(c.Blue, static_cast<int>(((i & 3) + 0.5) * 255 * 0.25)) << i;
    }
    ASSERT_EQ(d->ImageCount, 3);
    const int delays[] = {5, 10, 7};
    for (int i = 0; i < 3; ++i) {
        const SavedImage& image = d->SavedImages[i];
        EXPECT_EQ(image.ImageDesc.Width, 4);
        EXPECT_EQ(image.ImageDesc.Height, 3);
        EXPECT_FALSE(image.ImageDesc.Interlace);
        EXPECT_EQ(image.ImageDesc.ColorMap, nullptr) << "fixed-palette frames use the global table";
        ExpectFrameBlocks(image, delays[i]);
    }
    // Frame columns 0 and 1 read source columns 1 and 2, both red (224). Columns 2 and 3 would
    // read source columns 3 and 4, past its width of 3, and row 2 is past its height, so those
    // hold background 28.
    const GifByteType wantFirst[12] = {224, 224, 28, 28, 224, 224, 28, 28, 28, 28, 28, 28};
    EXPECT_EQ(std::memcmp(d->SavedImages[0].RasterBits, wantFirst, 12), 0);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(d->SavedImages[1].RasterBits[k], 255);
        EXPECT_EQ(d->SavedImages[2].RasterBits[k], 28);
    }
}

TEST_F(GifTest, QuantisedFramesCarryTheirOwnPalette)
{
    // Four flat quarters, picked by adding 1 for the right half and 2 for the bottom half. The
    // values are 0xBBGGRR, so the first one has red 0xC0, green 0x40 and blue 0x20.
    const uint32_t colours[4] = {0x2040C0, 0xC08020, 0x10F010, 0x808080};
    const std::vector<uint8_t> quarters =
        Pixels(40, 30, [&](int x, int y) { return colours[(x >= 20 ? 1 : 0) + (y >= 15 ? 2 : 0)]; });
    const int32_t gif = GIF_Open(40, 30, false, 0);
    // The last argument of 1 asks for a palette made for this frame; with 0 the frame uses the
    // global table.
    ASSERT_EQ(GIF_AddFrame(gif, quarters.data(), 40, 30, 3, 0, 0, 1), 0);
    Decoded d(Finish(gif));
    ASSERT_TRUE(d.ok());
    ASSERT_EQ(d->ImageCount, 1);
    const SavedImage& image = d->SavedImages[0];
    ExpectFrameBlocks(image, 3);
    const ColorMapObject* local = image.ImageDesc.ColorMap;
    ASSERT_NE(local, nullptr);
    // With 256 entries asserted, any raster byte is a valid index into the table below.
    ASSERT_EQ(local->ColorCount, 256);
    for (int i = 1; i < 256; ++i) EXPECT_LE(local->Colors[i - 1].Green, local->Colors[i].Green) << "sorted by green";
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint32_t want = colours[(x >= 20 ? 1 : 0) + (y >= 15 ? 2 : 0)];
            const GifColorType& got = local->Colors[image.RasterBits[y * 40 + x]];
            // The quantised palette only approximates the source, so each channel may be off by 6:
            // a red of 0xC0 (192) passes from 186 to 198.
            EXPECT_NEAR(got.Red, static_cast<int>(want & 0xFF), 6) << x << "," << y;
            EXPECT_NEAR(got.Green, static_cast<int>((want >> 8) & 0xFF), 6) << x << "," << y;
            EXPECT_NEAR(got.Blue, static_cast<int>((want >> 16) & 0xFF), 6) << x << "," << y;
        }
}

TEST_F(GifTest, SmallFramesCannotBeQuantised)
{
    const std::vector<uint8_t> pixels = Pixels(16, 16, [](int x, int y) { return uint32_t(x * 16 + y); });
    Got g = Invoke("gif_open", {Num(16), Num(16)});
    ASSERT_EQ(g.Num(), 0);
    // The same pixels are accepted with the fixed palette, which shows that the refusal below
    // comes from asking for quantisation and not from the frame itself.
    EXPECT_EQ(GIF_AddFrame(0, pixels.data(), 16, 16, 1, 0, 0, 0), 0);
    bool raised = false;
    try {
        GIF_AddFrame(0, pixels.data(), 16, 16, 1, 0, 0, 2);
    } catch (const VVHVLException& e) {
        raised = true;
        EXPECT_STREQ(e.Message(), "Gif too small");
    }
    // Without the flag the test would pass silently if nothing were thrown, since the message
    // check sits inside the handler.
    EXPECT_TRUE(raised);
    // The recording must survive the exception: it still finishes and holds the one frame added
    // before.
    Decoded d(Finish(0));
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d->ImageCount, 1) << "the refused frame was not added";
}

TEST_F(GifTest, SlotsAreReusedAndBadHandlesRefused)
{
    EXPECT_EQ(GIF_Open(0, 10, false, 0), -1) << "the encoder cannot write an image without pixels";
    EXPECT_EQ(GIF_Open(-1, 10, false, 0), -1);
    EXPECT_EQ(GIF_Open(10, 70000, false, 0), -1);
    EXPECT_EQ(GIF_Open(65535, 65535, false, 0), -1) << "a frame would take 4 GB";
    // Each side fits a GIF's 16-bit size field, yet the area, 8193 * 8192 = 67117056 pixels, is
    // refused.
    EXPECT_EQ(GIF_Open(8193, 8192, false, 0), -1);
    // Handle 0 here also shows that the refused calls above took no slot.
    EXPECT_EQ(GIF_Open(2, 2, false, 0), 0);
    EXPECT_EQ(GIF_Open(2, 2, false, 0), 1);
    EXPECT_EQ(GIF_Open(2, 2, false, 0), 2);
    std::vector<uint8_t> first = Finish(1);
    EXPECT_FALSE(first.empty());
    // The freed middle slot is taken again before a new slot 3 is opened.
    EXPECT_EQ(GIF_Open(3, 3, false, 0), 1);
    // Starts at a nonzero value so that the check below proves a failed finish writes 0.
    size_t size = 7;
    EXPECT_EQ(GIF_Finish(9, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(GIF_Finish(-1, &size), nullptr);
    EXPECT_EQ(GIF_AddFrame(7, nullptr, 0, 0, 1, 0, 0, 0), -1);
}

// The surface the builtin test reads: a 2 x 2 block, or a refused format.
bool TestSurface(int32_t surface, GifSurfaceImage* image)
{
    // Surfaces 3 and 4 exist, and any other id is reported as missing. Only 3 has the accepted
    // format, so 4 reaches the builtin's format check.
    if (surface != 3 && surface != 4) return false;
    image->width = 2;
    image->height = 2;
    image->rgba8 = surface == 3;
    image->formatName = surface == 3 ? "surface_rgba8unorm" : "surface_r16float";
    const std::vector<uint8_t> p = Pixels(2, 2, [](int, int) { return 0x0000FFu; });
    // The pixels come from the MEM allocator and no pointer is kept here, so the receiver of the
    // image owns them.
    image->pixels = static_cast<uint8_t*>(MEM_ALLOC_RAW(p.size()));
    std::memcpy(image->pixels, p.data(), p.size());
    return true;
}

std::vector<uint8_t> s_buffered;
int32_t TestBuffer(const uint8_t* bytes, size_t size)
{
    // Copies the bytes, so the recorder's buffer need not outlive the call.
    s_buffered.assign(bytes, bytes + size);
    return 42;
}

TEST_F(GifTest, BuiltinsAroundTheRecorder)
{
    EXPECT_EQ(Invoke("gif_open", {Num(5)}).error, "gif_open: must specify dimensions for gif");
    ASSERT_EQ(Invoke("gif_open", {Num(2), Num(2), Num(0xFFFFFF)}).Num(), 0);
    // No graphics layer: no surface exists.
    EXPECT_EQ(Invoke("gif_add_surface", {Num(0), Ref(0x8000004, 3), Num(4)}).Num(), -1);
    UseSurfaces(TestSurface);
    EXPECT_EQ(Invoke("gif_add_surface", {Num(0), Ref(0x8000004, 5), Num(4)}).Num(), -1);
    // The surface is good here, so the -1 comes from the handle, which was never opened.
    EXPECT_EQ(Invoke("gif_add_surface", {Num(9), Ref(0x8000004, 3), Num(4)}).Num(), -1);
    {
        blocks::ConsoleCapture console;
        EXPECT_EQ(Invoke("gif_add_surface", {Num(0), Ref(0x8000004, 4), Num(4)}).Num(), -1);
        EXPECT_NE(console.Text().find("gif_add_surface - can't add surface with format surface_r16float, must be "
                                      "surface_rgba8unorm\n"),
                  std::string::npos);
    }
    EXPECT_EQ(Invoke("gif_add_surface", {Num(0), Ref(0x8000004, 3), Num(4), Num(1), Num(0), Num(0)}).Num(), 0);

    // No buffer layer: the recording ends and nothing is handed out.
    EXPECT_EQ(Invoke("gif_save_buffer", {Num(0)}).Num(), -1);
    EXPECT_FALSE(GIF_IsOpen(0));
    // Getting 0 again shows that the failed save released its slot.
    ASSERT_EQ(Invoke("gif_open", {Num(2), Num(2)}).Num(), 0);
    EXPECT_EQ(Invoke("gif_add_surface", {Num(0), Ref(0x8000004, 3), Num(9), Num(0), Num(0), Num(0)}).Num(), 0);
    UseBuffers(TestBuffer);
    // The builtin passes on the id the buffer layer returned, here the fixed 42 from TestBuffer.
    EXPECT_EQ(Invoke("gif_save_buffer", {Num(0)}).Num(), 42);
    Decoded d(s_buffered);
    ASSERT_TRUE(d.ok());
    ASSERT_EQ(d->ImageCount, 1);
    ExpectFrameBlocks(d->SavedImages[0], 9);
    // The last of the four pixels is red, index 224. Its background would be index 0, so this
    // proves the surface was drawn.
    EXPECT_EQ(d->SavedImages[0].RasterBits[3], 224);
    // The successful save closed the recording, so a second save finds no open handle.
    EXPECT_EQ(Invoke("gif_save_buffer", {Num(0)}).Num(), -1);
}

// gif_save writes through the buffer layer's buffer_save (its file is checked
// with that layer); without it nothing is written, and the recording ends.
TEST_F(GifTest, SaveWithoutTheBufferLayerWritesNothing)
{
    ASSERT_EQ(Invoke("gif_open", {Num(2), Num(2)}).Num(), 0);
    // A null source still adds a background frame, so the -1 below cannot be put down to an empty
    // recording.
    ASSERT_EQ(GIF_AddFrame(0, nullptr, 0, 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(Invoke("gif_save", {Num(0), Str("anim/out.gif")}).Num(), -1);
    EXPECT_FALSE(GIF_IsOpen(0));
    EXPECT_EQ(Invoke("gif_save", {Num(0), Str("again.gif")}).Num(), -1);
}

} // namespace
