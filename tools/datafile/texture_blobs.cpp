/*
 * Produces image files and texture blobs in memory: raw texels, PNG, GIF, JPEG, DDS, and a
 * run-and-difference pixel coding that can also be wrapped in bzip2. The PNG and GIF libraries
 * write through callbacks that append to a vector, and the PNG variants share one row-based
 * writer. Separate functions rewrite the dimensions in a finished PNG, GIF or JPEG while leaving
 * its pixel data alone, so the claimed size can differ from the encoded one. Inputs are tightly
 * packed rows, and their lengths must match the given dimensions because the encoders do not check
 * them.
 */
#include "datafile/texture_blobs.h"

#include <bzlib.h>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <stdexcept>
#include <zlib.h>

namespace DataFile {

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Keeps the low 16 bits only; a width of 65537 would be stored as 1.
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// The io pointer is the output vector handed to png_set_write_fn.
void PngWriteBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Memory needs no flushing, but passing a null callback would let libpng use its default, which
// treats the io pointer as a FILE*.
void PngNoFlush(png_structp) {}

// Must report the full length, since giflib takes any other count as a failed write.
int GifWriteBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

} // namespace

// The texels follow a 16-byte header and are copied unchanged, without a check against width and
// height.
std::vector<uint8_t> RawBlob(uint32_t width, uint32_t height, const std::vector<uint8_t>& texels, uint32_t flag) {
    std::vector<uint8_t> out = {'R', 'A', 'W', ' '};
    PutU32(out, width);
    PutU32(out, height);
    PutU32(out, flag);
    out.insert(out.end(), texels.begin(), texels.end());
    return out;
}

// Each dimension takes three little-endian bytes (300 becomes 2C 01 00), so the pixels start at
// byte 13.
std::vector<uint8_t> SpriteRawImage(uint32_t width, uint32_t height, const Pixels& rgba) {
    std::vector<uint8_t> out = {0x13, 0xAB, 0xA1, 0x5C, 0, 0, 0};
    for (uint32_t v : {width, height})
        for (int shift = 0; shift < 24; shift += 8) out.push_back(uint8_t(v >> shift));
    out.insert(out.end(), rgba.begin(), rgba.end());
    return out;
}

namespace {

// A PNG of the given depth and colour type from whole rows of rowBytes each;
// Adam7 when interlaced; a palette image takes its entries as 0xRRGGBB.
std::vector<uint8_t> PngRows(uint32_t width, uint32_t height, int depth, int colourType, size_t rowBytes,
                             const uint8_t* rows, bool interlaced = false, const std::vector<uint32_t>& palette = {}) {
    // The vectors are created before setjmp, so a jump out of libpng lands where they are still
    // alive and their destructors run normally.
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_color> entries;
    for (uint32_t c : palette)
        entries.push_back(png_color{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    std::vector<png_bytep> pointers(height);
    for (uint32_t y = 0; y < height; ++y) pointers[y] = const_cast<png_bytep>(rows + size_t(y) * rowBytes);
    // libpng reports errors by jumping back here with a nonzero value; the partial output is then
    // dropped, and an empty result means failure. Both paths go on to destroy the write
    // structures.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, PngWriteBytes, PngNoFlush);
        png_set_IHDR(png, info, width, height, depth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!entries.empty()) png_set_PLTE(png, info, entries.data(), int(entries.size()));
        png_write_info(png, info);
        png_write_image(png, pointers.data()); // every pass of an interlaced image
        png_write_end(png, nullptr);
    } else {
        out.clear();
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace

std::vector<uint8_t> PngBlob(uint32_t width, uint32_t height, const Pixels& rgba) {
    return PngRows(width, height, 8, PNG_COLOR_TYPE_RGBA, size_t(width) * 4, rgba.data());
}

// Any channel count but 1 is declared as RGBA, so the samples must then come four to a pixel.
std::vector<uint8_t> PngBlob16(uint32_t width, uint32_t height, const std::vector<uint16_t>& samples, int channels) {
    std::vector<uint8_t> rows;
    for (uint16_t s : samples) rows.insert(rows.end(), {uint8_t(s >> 8), uint8_t(s)}); // big-endian samples
    return PngRows(width, height, 16, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGBA,
                   size_t(width) * size_t(channels) * 2, rows.data());
}

// Grey and palette images take one byte per pixel, RGBA four. The palette reaches the file
// whenever it is not empty, and a palette image needs one.
std::vector<uint8_t> PngBlobOf(uint32_t width, uint32_t height, PngKind kind, const std::vector<uint8_t>& rows,
                               bool interlaced, const std::vector<uint32_t>& palette) {
    const int type = kind == PngKind::Grey ? PNG_COLOR_TYPE_GRAY
                     : kind == PngKind::Palette ? PNG_COLOR_TYPE_PALETTE
                                                : PNG_COLOR_TYPE_RGBA;
    const size_t bytes = kind == PngKind::Rgba ? 4 : 1;
    return PngRows(width, height, 8, type, size_t(width) * bytes, rows.data(), interlaced, palette);
}

std::vector<uint8_t> PngClaimingSize(std::vector<uint8_t> png, uint32_t width, uint32_t height, bool interlaced) {
    // The header chunk follows the signature: length, "IHDR", width, height, ..., its check sum over type and data.
    constexpr size_t kIhdr = 8, kData = kIhdr + 8, kDataBytes = 13;
    // Signature 8, length and type 8, header data 13 and check sum 4 make 33 bytes, the least that
    // can be patched here.
    if (png.size() < kData + kDataBytes + 4 || std::memcmp(&png[kIhdr + 4], "IHDR", 4) != 0)
        throw std::runtime_error("not a PNG");
    for (int i = 0; i < 4; ++i) {
        png[kData + size_t(i)] = uint8_t(width >> (24 - 8 * i));
        png[kData + 4 + size_t(i)] = uint8_t(height >> (24 - 8 * i));
    }
    // Byte 12 of the header data is the interlace method. A false argument leaves the existing
    // value instead of clearing it.
    if (interlaced) png[kData + 12] = 1;
    // The sum covers the type and the 13 data bytes, so it has to be taken after the patches; with
    // the old sum a checking decoder would reject the header.
    const uLong sum = crc32(crc32(0, nullptr, 0), &png[kIhdr + 4], uInt(4 + kDataBytes));
    for (int i = 0; i < 4; ++i) png[kData + kDataBytes + size_t(i)] = uint8_t(sum >> (24 - 8 * i));
    return png;
}

// Codes pixels one after another, trying the shortest forms first: a run of the previous pixel, a
// reference to one of 64 remembered pixels, small channel differences, and finally the changed
// channels in full. The size word stays 0 in this uncompressed form.
std::vector<uint8_t> PageCodecBlob(uint32_t width, uint32_t height, const Pixels& rgba) {
    std::vector<uint8_t> out = {'f', 'i', 'o', 'q'};
    PutU16(out, width);
    PutU16(out, height);
    PutU32(out, 0);
    // The starting state shapes the output: leading opaque black pixels count as a run, and a
    // leading transparent black one matches the zeroed slot 0.
    uint8_t cur[4] = {0, 0, 0, 255};
    uint8_t table[64][4] = {};
    size_t run = 0;
    // Runs up to 32 take one byte. Longer ones store run - 33 in 13 bits, at most 8191, hence the
    // limit of 8224 per step. A run of 100 gives 0x60 0x43; one of 8230 gives 0x7F 0xFF for 8224
    // pixels, then 0x45 for the other 6.
    auto flushRun = [&] {
        while (run > 0) {
            if (run <= 32) {
                out.push_back(static_cast<uint8_t>(0x40 | (run - 1)));
                run = 0;
            } else {
                const size_t n = std::min<size_t>(run, 8224) - 33;
                out.push_back(static_cast<uint8_t>(0x60 | (n >> 8)));
                out.push_back(static_cast<uint8_t>(n & 0xFF));
                run -= n + 33;
            }
        }
    };
    const size_t count = size_t(width) * height;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* px = &rgba[i * 4];
        if (std::memcmp(px, cur, 4) == 0) {
            ++run;
            continue;
        }
        // The pending run belongs before this pixel, so it goes out before anything else is
        // written.
        flushRun();
        const int hash = (px[0] ^ px[1] ^ px[2] ^ px[3]) & 63;
        // The full comparison is needed because different pixels share a slot. On a match the slot
        // already holds this pixel, so only the previous pixel changes.
        if (std::memcmp(table[hash], px, 4) == 0) {
            out.push_back(static_cast<uint8_t>(hash));
            std::memcpy(cur, px, 4);
            continue;
        }
        int d[4];
        // Differences wrap modulo 256, so going from 250 to 2 counts as +8 and still fits a short
        // form.
        for (int ch = 0; ch < 4; ++ch) d[ch] = static_cast<int8_t>(static_cast<uint8_t>(px[ch] - cur[ch]));
        auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
        // One byte with two bits per colour in two's complement, alpha unchanged: (1, -1, 0)
        // becomes 0x9C.
        if (d[3] == 0 && in(d[0], -2, 1) && in(d[1], -2, 1) && in(d[2], -2, 1)) {
            out.push_back(static_cast<uint8_t>(0x80 | (d[0] & 3) << 4 | (d[1] & 3) << 2 | (d[2] & 3)));
        } else if (d[3] == 0 && in(d[0], -16, 15) && in(d[1], -8, 7) && in(d[2], -8, 7)) {
            // Two bytes with five bits of red and four each of green and blue: (-3, 5, -8) becomes
            // 0xDD 0x58.
            out.push_back(static_cast<uint8_t>(0xC0 | (d[0] & 31)));
            out.push_back(static_cast<uint8_t>((d[1] & 15) << 4 | (d[2] & 15)));
        } else if (in(d[0], -16, 15) && in(d[1], -16, 15) && in(d[2], -16, 15) && in(d[3], -16, 15)) {
            // Four 5-bit differences fill the 20 bits left beside the 0xE tag. Red and blue
            // straddle byte borders: red splits 4 + 1, blue 2 + 3.
            const int r = d[0] & 31, g = d[1] & 31, b = d[2] & 31, a = d[3] & 31;
            out.push_back(static_cast<uint8_t>(0xE0 | (r >> 1)));
            out.push_back(static_cast<uint8_t>((r & 1) << 7 | g << 2 | (b >> 3)));
            out.push_back(static_cast<uint8_t>((b & 7) << 5 | a));
        } else {
            // The low bits mark the changed channels, red 8 down to alpha 1, and the bytes that
            // follow are the new values, not differences. If only alpha changes too far for the
            // short forms, the result is 0xF1 and one byte.
            uint8_t op = 0xF0;
            for (int ch = 0; ch < 4; ++ch)
                if (d[ch] != 0) op |= static_cast<uint8_t>(8 >> ch);
            out.push_back(op);
            for (int ch = 0; ch < 4; ++ch)
                if (d[ch] != 0) out.push_back(px[ch]);
        }
        // The table is filled here only, so pixels swallowed by a run do not enter it.
        std::memcpy(cur, px, 4);
        std::memcpy(table[hash], px, 4);
    }
    // Writes the run still pending when the image ends in repeated pixels.
    flushRun();
    return out;
}

// The size word records the content's length before packing, not the number of bytes that follow.
std::vector<uint8_t> Bz2Wrap(uint16_t width, uint16_t height, const std::vector<uint8_t>& content) {
    std::vector<uint8_t> out = {'2', 'z', 'o', 'q'};
    PutU16(out, width);
    PutU16(out, height);
    PutU32(out, static_cast<uint32_t>(content.size()));
    // Leaves room for incompressible input, which bzip2 can enlarge: 1000 bytes get a buffer of
    // 1710. The call replaces this capacity with the packed length, which bounds the copy below.
    unsigned int size = static_cast<unsigned int>(content.size() + content.size() / 100 + 700);
    std::vector<uint8_t> packed(size);
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &size,
                                 const_cast<char*>(reinterpret_cast<const char*>(content.data())),
                                 static_cast<unsigned int>(content.size()), 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2 compression failed");
    out.insert(out.end(), packed.begin(), packed.begin() + size);
    return out;
}

std::vector<uint8_t> PageCodecBz2Blob(uint32_t width, uint32_t height, const Pixels& rgba, uint32_t innerSize) {
    std::vector<uint8_t> out = Bz2Wrap(static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                       PageCodecBlob(width, height, rgba));
    // Overwrites the size word at byte 8, behind the tag and two 16-bit dimensions, with a claimed
    // value; 0 keeps the real one.
    if (innerSize != 0)
        for (int i = 0; i < 4; ++i) out[8 + size_t(i)] = static_cast<uint8_t>(innerSize >> (8 * i));
    return out;
}

std::vector<uint8_t> GifBlob(uint32_t width, uint32_t height, const std::vector<uint8_t>& indices,
                             const std::vector<uint32_t>& paletteRGB, int transparent, bool transparentFlag,
                             bool interlaced) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWriteBytes, &error);
    if (gif == nullptr) throw std::runtime_error("EGifOpen failed");
    // GIF colour tables hold a power of two of colours, so a palette of 5 gets a table of 8.
    int colours = 2;
    while (colours < static_cast<int>(paletteRGB.size())) colours *= 2;
    ColorMapObject* map = GifMakeMapObject(colours, nullptr);
    for (size_t i = 0; i < paletteRGB.size(); ++i)
        map->Colors[i] = GifColorType{static_cast<GifByteType>(paletteRGB[i] >> 16),
                                      static_cast<GifByteType>(paletteRGB[i] >> 8), static_cast<GifByteType>(paletteRGB[i])};
    // Has to precede the screen descriptor, since the version stamp is written with it and the
    // graphic control extension needs the newer version.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), 8, 0, map);
    // A negative index omits the extension altogether, while a false flag writes the index with
    // transparency switched off. The block applies to the image after it, so it goes before the
    // image descriptor.
    if (transparent >= 0) {
        const GifByteType gce[4] = {static_cast<GifByteType>(transparentFlag ? 1 : 0), 0, 0,
                                    static_cast<GifByteType>(transparent)};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    }
    EGifPutImageDesc(gif, 0, 0, static_cast<int>(width), static_cast<int>(height), interlaced, nullptr);
    std::vector<uint32_t> order; // the rows in the order the file stores them
    if (interlaced) {
        // giflib stores lines in the order given, so the interlacing is done here. Ten rows come
        // out as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (uint32_t y = start[pass]; y < height; y += step[pass]) order.push_back(y);
    } else {
        for (uint32_t y = 0; y < height; ++y) order.push_back(y);
    }
    std::vector<GifByteType> row(width);
    for (uint32_t y : order) {
        // EGifPutLine wants a writable line, so the row is copied rather than passed from the
        // const input.
        std::memcpy(row.data(), indices.data() + size_t(y) * width, width);
        EGifPutLine(gif, row.data(), static_cast<int>(width));
    }
    // Closing writes the trailer and frees the encoder's state. The colour map is still ours to
    // free because giflib made its own copy.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// Patches the logical screen and the first image's descriptor, leaving the compressed data as it
// was. To find the descriptor it skips the global colour table, if there is one: size bits of 1
// mean 3 << 2 = 12 bytes, so the search starts at byte 25.
std::vector<uint8_t> GifClaimingSize(std::vector<uint8_t> gif, uint32_t screenWidth, uint32_t screenHeight,
                                     uint32_t imageWidth, uint32_t imageHeight) {
    auto put = [&](size_t at, uint32_t v) {
        if (at + 2 > gif.size()) throw std::runtime_error("GIF cut short");
        gif[at] = uint8_t(v), gif[at + 1] = uint8_t(v >> 8);
    };
    put(6, screenWidth);
    put(8, screenHeight);
    // After the screen descriptor and its colour table: extensions, then the first image's descriptor.
    size_t at = 13 + ((gif.at(10) & 0x80) ? size_t(3) << ((gif[10] & 7) + 1) : 0);
    // An extension is an introducer and a label, then length-prefixed sub-blocks up to a zero
    // length. The checked at() throws if the data ends inside this walk.
    while (gif.at(at) == 0x21) {
        at += 2;
        while (gif.at(at) != 0) at += size_t(gif[at]) + 1;
        ++at;
    }
    if (gif.at(at) != 0x2C) throw std::runtime_error("no image in the GIF");
    put(at + 5, imageWidth);
    put(at + 7, imageHeight);
    return gif;
}

std::vector<uint8_t> JpegBlob(uint32_t width, uint32_t height, const Pixels& pixels, int components, int quality,
                              bool progressive) {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer itself and may replace it as it grows. Pointer and size are
    // final only after jpeg_finish_compress, so the copy waits until then and the buffer is freed
    // by hand.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; quality and progression
    // come after because they adjust what the defaults filled in.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which serves as both loop counter and row
    // index.
    while (info.next_scanline < height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(info.next_scanline) * width * size_t(components));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

std::vector<uint8_t> JpegClaimingSize(std::vector<uint8_t> jpeg, uint32_t width, uint32_t height) {
    // Markers from the start: each but the start of image has a big-endian length after it.
    for (size_t at = 2; at + 9 <= jpeg.size() && jpeg[at] == 0xFF;) {
        const uint8_t marker = jpeg[at + 1];
        // These markers open baseline, extended and progressive frames. Their dimensions are
        // big-endian, height before width, and stored in 16 bits.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) { // the frame header: precision, height, width
            jpeg[at + 5] = uint8_t(height >> 8), jpeg[at + 6] = uint8_t(height);
            jpeg[at + 7] = uint8_t(width >> 8), jpeg[at + 8] = uint8_t(width);
            return jpeg;
        }
        // The segment length includes its own two bytes but not the marker, hence the extra 2: a
        // segment at byte 2 with length 16 leads on to byte 20.
        at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    throw std::runtime_error("no frame header in the JPEG");
}

// Starts with the 4-byte tag and the 124-byte header, then appends the data as given; with several
// mips the caller must supply all their levels in it.
std::vector<uint8_t> DdsBlob(uint32_t width, uint32_t height, uint32_t fourCC, const std::vector<uint8_t>& data,
                             uint32_t mips, uint32_t dxgiFormat, uint32_t pixelFormatFlags) {
    std::vector<uint8_t> out(128, 0);
    auto set = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    set(0, 0x20534444); // "DDS "
    set(4, 124);
    set(8, 0x1007 | (mips > 1 ? 0x20000 : 0));
    set(12, height);
    set(16, width);
    set(28, mips);
    set(76, 32);
    set(80, pixelFormatFlags);
    set(84, fourCC);
    // Only this code adds the 20-byte extended header, moving the data from byte 128 to 148;
    // otherwise dxgiFormat is ignored. Words not set here stay 0.
    if (fourCC == kFourCCDX10) {
        out.resize(148, 0);
        set(128, dxgiFormat);
        set(132, 3); // a 2D texture
        set(140, 1); // one array element
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

} // namespace DataFile
