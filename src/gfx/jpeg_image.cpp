// JPEG input through libjpeg, from memory. A fatal library error, a warning
// about damaged data or a read past the end of the blob ends the decode with
// no pixels (the library's own handlers would end the process or pad the
// image); the pixels grow with the scanlines read.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include "gfx/image_decode.h"

namespace {

struct JpegFailure {
    jpeg_error_mgr base;
    jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }
void JpegMessage(j_common_ptr info, int level)
{
    if (level < 0) longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); // damaged data
}
void JpegOutput(j_common_ptr) {}

void JpegInitSource(j_decompress_ptr) {}
boolean JpegFill(j_decompress_ptr info)
{
    // The whole blob was given at once: asking for more means it was cut.
    longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}
void JpegSkip(j_decompress_ptr info, long count)
{
    jpeg_source_mgr* src = info->src;
    if (count <= 0) return;
    if (size_t(count) > src->bytes_in_buffer) longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
    src->next_input_byte += count;
    src->bytes_in_buffer -= size_t(count);
}
void JpegTerm(j_decompress_ptr) {}

struct JpegDecoder {
    jpeg_decompress_struct info{};
    JpegFailure failure{};
    jpeg_source_mgr source{};
    bool made = false;
    ~JpegDecoder()
    {
        if (made) jpeg_destroy_decompress(&info);
    }
};

// Sets up a decoder over the blob; false when it cannot start.
bool JpegStart(JpegDecoder& d, const uint8_t* data, size_t size)
{
    if (data == nullptr || size < 3) return false;
    d.info.err = jpeg_std_error(&d.failure.base);
    d.failure.base.error_exit = JpegErrorExit;
    d.failure.base.emit_message = JpegMessage;
    d.failure.base.output_message = JpegOutput;
    jpeg_create_decompress(&d.info);
    d.made = true;
    d.source.next_input_byte = data;
    d.source.bytes_in_buffer = size;
    d.source.init_source = JpegInitSource;
    d.source.fill_input_buffer = JpegFill;
    d.source.skip_input_data = JpegSkip;
    d.source.resync_to_restart = jpeg_resync_to_restart;
    d.source.term_source = JpegTerm;
    d.info.src = &d.source;
    return true;
}

// The header, read again while the library reports a tables-only datastream.
bool JpegHeader(JpegDecoder& d)
{
    int r;
    while ((r = jpeg_read_header(&d.info, TRUE)) == JPEG_HEADER_TABLES_ONLY) {
    }
    return r == JPEG_HEADER_OK;
}

// A progressive or multi-scan image keeps every block's coefficients (128
// bytes each) from the start of the decode to its end, allocated before any
// scan is read. Each block costs at least one bit of the first scan that
// codes it, so a file of `size` bytes holds no more than 8 x size blocks: a
// header that claims more over less data is refused before anything is
// allocated. Small images pass whatever their coding.
bool JpegScansJustified(j_decompress_ptr info, size_t size)
{
    constexpr uint64_t kAlwaysBlocks = 8192; // 1 MiB of coefficients
    if (!jpeg_has_multiple_scans(info)) return true;
    uint64_t blocks = 0;
    for (int c = 0; c < info->num_components; ++c)
        blocks += uint64_t(info->comp_info[c].width_in_blocks) * uint64_t(info->comp_info[c].height_in_blocks);
    return blocks <= std::max<uint64_t>(kAlwaysBlocks, uint64_t(size) * 8);
}

} // namespace

bool JPEG_GetSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height)
{
    JpegDecoder d;
    if (!JpegStart(d, data, size)) return false;
    if (setjmp(d.failure.jump)) return false;
    if (!JpegHeader(d)) return false;
    *width = int32_t(d.info.image_width);
    *height = int32_t(d.info.image_height);
    return true;
}

bool ReadJPEG(const uint8_t* data, size_t size, DecodedImage& out)
{
    out.Clear();
    JpegDecoder d;
    std::vector<uint8_t> row;
    if (!JpegStart(d, data, size)) return false;
    if (setjmp(d.failure.jump)) {
        out.Clear();
        return false;
    }
    if (!JpegHeader(d)) return false;
    if (!Image_SizeAllowed(d.info.image_width, d.info.image_height)) return false;
    if (!JpegScansJustified(&d.info, size)) return false;
    jpeg_start_decompress(&d.info);
    const int32_t w = int32_t(d.info.output_width), h = int32_t(d.info.output_height);
    const int components = d.info.output_components;
    if (!Image_SizeAllowed(w, h)) return false;
    const size_t rowBytes = size_t(w) * 4;
    row.resize(size_t(w) * size_t(components));
    while (d.info.output_scanline < d.info.output_height) {
        const int32_t y = int32_t(d.info.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        if (jpeg_read_scanlines(&d.info, rows, 1) != 1) {
            out.Clear();
            return false;
        }
        // The pixels grow with the rows the scans give.
        if (!Image_GrowTo(out.pixels, (size_t(y) + 1) * rowBytes, size_t(h) * rowBytes)) {
            out.Clear();
            return false;
        }
        uint8_t* p = &out.pixels[size_t(y) * rowBytes];
        for (int32_t x = 0; x < w; ++x, p += 4) {
            const uint8_t* s = &row[size_t(x) * size_t(components)];
            if (components == 1) p[0] = p[1] = p[2] = s[0], p[3] = 255;
            else if (components == 3) p[0] = s[0], p[1] = s[1], p[2] = s[2], p[3] = 255;
            else if (components == 4) p[0] = s[0], p[1] = s[1], p[2] = s[2], p[3] = s[3];
        }
    }
    jpeg_finish_decompress(&d.info);
    out.width = w;
    out.height = h;
    return true;
}
