// PNG input and output through libpng.
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <png.h>

#include "builtins/sandbox.h"
#include "core/memory.h"
#include "gfx/image_decode.h"
#include "platform/console.h"

namespace {

// Input cursor over memory that the caller owns; the bytes must outlive the reader. at counts what
// has been handed out and stays at or below size.
struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t at;
};

void PngRead(png_structp png, png_bytep out, png_size_t length)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    // Since at never passes size, the subtraction cannot wrap, whereas at + length could. With
    // size 100 and at 96, a request for 8 exceeds the 4 bytes left, and png_error jumps away
    // before anything is copied.
    if (length > src->size - src->at) png_error(png, "read past the end");
    std::memcpy(out, src->data + src->at, length);
    src->at += length;
}

// Passing a handler that does nothing keeps libpng from printing warnings itself.
void PngQuietWarning(png_structp, png_const_charp) {}
// An error handler for libpng must not return. The jump makes the setjmp of the same structure
// return 1, so that jump point has to be set before the first call that can fail. The message is
// dropped, so any report comes from the caller.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// One read structure with its info, destroyed on every exit.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // libpng holds the address of this member, so a reader must stay where it was built.
    PngSource source;
    PngReader(const uint8_t* data, size_t size) : source{data, size, 0}
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngQuietWarning);
        if (png) info = png_create_info_struct(png);
        if (png && info) {
            png_set_read_fn(png, &source, PngRead);
            // A header with a larger side makes png_read_info fail. This also bounds PNG_GetSize,
            // which does not call Image_SizeAllowed.
            png_set_user_limits(png, kImageMaxSide, kImageMaxSide);
        }
    }
    // Also right after a half-failed constructor: a structure that was not created is passed as
    // null.
    ~PngReader() { png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr); }
    bool Ok() const { return png && info; }
};

// The length test comes first because png_sig_cmp reads eight bytes.
bool PngSignature(const uint8_t* data, size_t size) { return data && size >= 8 && png_sig_cmp(data, 0, 8) == 0; }

} // namespace

// Both sides are bounded before they are multiplied, and the memory manager is then asked about
// four bytes per pixel: 1000 x 500 asks for 2,000,000 bytes.
bool Image_SizeAllowed(int64_t width, int64_t height)
{
    if (width < 1 || height < 1 || width > kImageMaxSide || height > kImageMaxSide) return false;
    return MemoryManager::CanProvide(uint64_t(width) * uint64_t(height) * 4);
}

// Makes pixels at least bytes long, reserving by doubling but never beyond whole. For a 1000 x
// 1000 image (4000-byte rows, whole 4,000,000) an empty vector first gets 65,536 bytes, enough for
// 16 rows; row 17 needs 68,000 and raises the room to 131,072. False means that bytes exceeds
// whole or the memory is refused. It never shrinks, so later interlace passes find their earlier
// pixels intact.
bool Image_GrowTo(std::vector<uint8_t>& pixels, size_t bytes, size_t whole)
{
    constexpr size_t kFirstRoom = 64u << 10;
    if (bytes > pixels.capacity()) {
        const size_t room = std::min(whole, std::max({bytes, pixels.capacity() * 2, kFirstRoom}));
        if (room < bytes || !MemoryManager::CanProvide(room)) return false;
        pixels.reserve(room);
    }
    if (bytes > pixels.size()) pixels.resize(bytes);
    return true;
}

// Each round averages 2 x 2 blocks, every channel by itself and rounded down: 10, 20, 30 and 41
// give 101 / 4 = 25. An odd last column or row is dropped, so 5 x 3 becomes 2 x 1. Rounds stop
// early once a side is below 2; zero or negative halvings change nothing.
void Image_Halve(DecodedImage& image, int32_t halvings)
{
    for (; halvings > 0 && image.width >= 2 && image.height >= 2; --halvings) {
        const int32_t w = image.width / 2, h = image.height / 2;
        std::vector<uint8_t> half(size_t(w) * size_t(h) * 4);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    auto at = [&](int32_t sx, int32_t sy) {
                        return int32_t(image.pixels[(size_t(sy) * size_t(image.width) + size_t(sx)) * 4 + ch]);
                    };
                    const int32_t sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                        at(2 * x + 1, 2 * y + 1);
                    half[(size_t(y) * size_t(w) + size_t(x)) * 4 + ch] = uint8_t(sum / 4);
                }
        // The sizes change only after the swap, because at() indexes the old pixels by the old
        // width.
        image.pixels.swap(half);
        image.width = w;
        image.height = h;
    }
}

bool PNG_GetSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height)
{
    if (!PngSignature(data, size)) {
        g_DebugConsole.Output("Not a PNG\n");
        return false;
    }
    PngReader r(data, size);
    if (!r.Ok()) return false;
    // Errors raised by png_read_info land here; width and height are then left unwritten.
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_info(r.png, r.info);
    *width = int32_t(png_get_image_width(r.png, r.info));
    *height = int32_t(png_get_image_height(r.png, r.info));
    return true;
}

namespace {

// Reads the header and sets the transforms to 8-bit RGBA rows; answers the
// number of passes (png_error on a refused size or row form).
int PngBeginRgba(PngReader& r)
{
    png_read_info(r.png, r.info);
    const png_uint_32 w = png_get_image_width(r.png, r.info), h = png_get_image_height(r.png, r.info);
    // Refused here, before any pixel memory is requested.
    if (!Image_SizeAllowed(w, h)) png_error(r.png, "image too large");
    const int type = png_get_color_type(r.png, r.info);
    // The transforms bring every colour type to four 8-bit channels: 16-bit samples lose their low
    // byte, palette and low-bit gray are expanded, and tRNS transparency becomes alpha.
    if (png_get_bit_depth(r.png, r.info) == 16) png_set_strip_16(r.png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(r.png, r.info) < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r.png);
    // Adds opaque alpha to rows that have none; rows that already carry alpha keep it.
    png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    // Callers step through their buffer by width * 4, so any other row size would make
    // png_read_row write past a row.
    if (png_get_rowbytes(r.png, r.info) != size_t(w) * 4) png_error(r.png, "unexpected row size");
    return passes;
}

// Whether an interlaced image's data delivers every pass, read through one
// row of scratch: a pass delivers rows spread over the whole image, so the
// pixels are grown only once the data has been seen to hold them all.
bool PngPassesComplete(const uint8_t* data, size_t size, std::vector<uint8_t>& row)
{
    // A second reader starts again from the first byte and has its own jump point, so a failure
    // here returns false without disturbing the caller's reader.
    PngReader r(data, size);
    if (!r.Ok() || setjmp(png_jmpbuf(r.png))) return false;
    const int passes = PngBeginRgba(r);
    const png_uint_32 h = png_get_image_height(r.png, r.info);
    row.resize(png_get_rowbytes(r.png, r.info));
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y) png_read_row(r.png, row.data(), nullptr);
    return true;
}

} // namespace

bool PNG_Decode(const uint8_t* data, size_t size, DecodedImage& out, int32_t halvings)
{
    out.Clear();
    if (!PngSignature(data, size)) {
        // The signature is the first failure the decode reports.
        g_DebugConsole.Output("Not a PNG\n");
        g_DebugConsole.Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    PngReader r(data, size);
    // Any later png_error on r resumes here, and the partly filled image is cleared. Objects with
    // destructors must not be created between this point and such an error, since the jump would
    // skip them.
    if (!r.Ok() || setjmp(png_jmpbuf(r.png))) {
        out.Clear();
        g_DebugConsole.Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    const int passes = PngBeginRgba(r);
    const png_uint_32 w = png_get_image_width(r.png, r.info), h = png_get_image_height(r.png, r.info);
    const size_t rowBytes = size_t(w) * 4;
    // out.pixels serves as the scratch row here and is emptied again below.
    if (passes > 1 && !PngPassesComplete(data, size, out.pixels)) png_error(r.png, "incomplete interlace passes");
    out.pixels.clear();
    // Row by row, the pixels growing just ahead of the rows read: a header
    // that claims much over little data costs little. An interlaced image's
    // data has been seen to deliver every pass by now.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y) {
            if (!Image_GrowTo(out.pixels, (size_t(y) + 1) * rowBytes, size_t(h) * rowBytes))
                png_error(r.png, "out of memory");
            // On an interlaced image a pass writes just its own pixels and leaves the others in
            // the row, so the same rows are visited in every pass.
            png_read_row(r.png, out.pixels.data() + size_t(y) * rowBytes, nullptr);
        }
    // Reads the chunks after the pixels; an error there still rejects the whole image.
    png_read_end(r.png, nullptr);
    out.width = int32_t(w);
    out.height = int32_t(h);
    // Needs the full width and height set just above, and replaces them with the reduced ones.
    Image_Halve(out, halvings);
    return true;
}

namespace {

void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Nothing to flush: PngWrite has already appended the bytes to the vector.
void PngFlush(png_structp) {}

} // namespace

bool PNG_Encode(const uint8_t* rgba, int32_t width, int32_t height, std::vector<uint8_t>& out)
{
    out.clear();
    if (rgba == nullptr) return false;
    // What libpng's header check refuses.
    if (width < 1 || height < 1) {
        g_DebugConsole.Output("[write_png_file] Error during writing header\n");
        return false;
    }
    // The linked library's own version: a fixed older text makes libpng refuse.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngQuietWarning);
    if (png == nullptr) {
        g_DebugConsole.Output("[write_png_file] png_create_write_struct failed\n");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        g_DebugConsole.Output("[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Built before setjmp so that an error jump does not skip its destructor.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    // Indexes kMessages by the step in progress. It changes between setjmp and a possible jump, so
    // without volatile its value would be indeterminate afterwards.
    volatile int stage = 0;
    static const char* const kMessages[] = {
        "[write_png_file] Error during init_io\n", "[write_png_file] Error during writing header\n",
        "[write_png_file] Error during writing bytes", "[write_png_file] Error during end of write"};
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, PngWrite, PngFlush);
        stage = 1;
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        stage = 2;
        // Rows point straight into the caller's tightly packed RGBA pixels; the cast only
        // satisfies libpng's parameter type.
        for (int32_t y = 0; y < height; ++y)
            rows[size_t(y)] = const_cast<png_bytep>(rgba + size_t(y) * size_t(width) * 4);
        png_write_image(png, rows.data());
        stage = 3;
        png_write_end(png, nullptr);
        ok = true;
    } else {
        g_DebugConsole.Output("%s", kMessages[stage]);
        // Drops the bytes written before the error, so a failed encode leaves out empty.
        out.clear();
    }
    png_destroy_write_struct(&png, &info);
    return ok;
}

// Returns 1 on success and 0 on any failure. The image is encoded completely in memory first, so
// an encoding error never reaches the file.
int32_t write_png_file(const char* name, const uint8_t* rgba, int32_t width, int32_t height)
{
    // Files are written only inside the save area.
    char path[kSandboxMaxPath];
    if (name == nullptr || !Sandbox_MapInto(Sandbox_SaveArea(), name, path, false)) return 0;
    std::vector<uint8_t> bytes;
    if (!PNG_Encode(rgba, width, height, bytes)) return 0;
    return Sandbox_WriteFileAtomic(path, bytes.data(), bytes.size()) ? 1 : 0;
}
