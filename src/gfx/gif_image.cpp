// GIF input through giflib: the whole file is read, the first frame's pixels kept.
#include <algorithm>
#include <cstring>
#include <gif_lib.h>

#include "gfx/image_decode.h"
#include "platform/console.h"

namespace {

struct GifSource {
    const uint8_t* data;
    size_t size;
    size_t at;
};

int GifRead(GifFileType* gif, GifByteType* out, int length)
{
    auto* src = static_cast<GifSource*>(gif->UserData);
    if (length < 0 || size_t(length) > src->size - src->at) return 0; // a read past the end fails
    std::memcpy(out, src->data + src->at, size_t(length));
    src->at += size_t(length);
    return length;
}

struct GifHandle {
    GifFileType* gif = nullptr;
    GifSource source;
    GifHandle(const uint8_t* data, size_t size) : source{data, size, 0}
    {
        int error = 0;
        if (data && size >= 6) gif = DGifOpen(&source, GifRead, &error);
    }
    ~GifHandle()
    {
        int error = 0;
        if (gif) DGifCloseFile(gif, &error);
    }
};

// Averages the colours of opaque neighbours into transparent texels.
void GifBleed(DecodedImage& img)
{
    const int32_t w = img.width, h = img.height;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &img.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
            if (p[3] != 0) continue;
            int32_t sum[3] = {0, 0, 0}, n = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const uint8_t* q = &img.pixels[(size_t(ny) * size_t(w) + size_t(nx)) * 4];
                    if (q[3] == 0) continue;
                    sum[0] += q[0], sum[1] += q[1], sum[2] += q[2];
                    ++n;
                }
            if (n > 0)
                for (int ch = 0; ch < 3; ++ch) p[ch] = uint8_t(sum[ch] / n);
        }
}

bool GifFail(DecodedImage& out)
{
    out.Clear();
    g_DebugConsole.Output("ReadGIF :: a GIF error occured\n");
    return false;
}

// The image's size: the logical screen, clipped to the first frame on each
// side where the frame is smaller (a screen no frame covers would only be
// clear pixels, and would cost memory the file never paid for).
void GifImageSize(const GifFileType* gif, int32_t* width, int32_t* height)
{
    *width = std::min(gif->SWidth, gif->Image.Width);
    *height = std::min(gif->SHeight, gif->Image.Height);
}

// Reads the records up to the first frame's descriptor: the transparent index
// of its graphics-control extensions (-1 when none) in *transparent when
// asked. False when the file ends first or is damaged.
bool GifFirstFrame(GifFileType* gif, int* transparent)
{
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) != GIF_ERROR;
        if (type != EXTENSION_RECORD_TYPE) return false;
        int code = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return false;
        if (transparent && code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] == 4 && (ext[1] & 1)) *transparent = ext[4];
        while (ext != nullptr)
            if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return false;
    }
}

// Reads the rest of the file after the first frame's raster: later frames
// and extensions are skipped but must be whole, up to the trailer.
bool GifRestOfFile(GifFileType* gif)
{
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        GifByteType* block = nullptr;
        switch (type) {
        case TERMINATE_RECORD_TYPE:
            return true;
        case IMAGE_DESC_RECORD_TYPE: {
            int codeSize = 0;
            if (DGifGetImageDesc(gif) == GIF_ERROR || DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return false;
            while (block != nullptr)
                if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
            break;
        }
        case EXTENSION_RECORD_TYPE: {
            int code = 0;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
            break;
        }
        default:
            return false;
        }
    }
}

// Puts the lines of an interlaced frame, stored in its four passes (every
// 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1), in
// top-to-bottom order.
void GifDeinterlace(std::vector<GifByteType>& raster, size_t line, int32_t height)
{
    std::vector<GifByteType> rows(raster.size());
    static constexpr int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    size_t from = 0;
    for (int pass = 0; pass < 4; ++pass)
        for (int32_t y = kStart[pass]; y < height; y += kStep[pass], from += line)
            std::memcpy(rows.data() + size_t(y) * line, raster.data() + from, line);
    raster.swap(rows);
}

} // namespace

bool GIF_GetSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height)
{
    GifHandle h(data, size);
    if (h.gif == nullptr || !GifFirstFrame(h.gif, nullptr)) return false;
    GifImageSize(h.gif, width, height);
    return true;
}

bool ReadGIF(const uint8_t* data, size_t size, DecodedImage& out, bool bleed)
{
    out.Clear();
    GifHandle h(data, size);
    if (h.gif == nullptr) return GifFail(out);
    GifFileType* gif = h.gif;
    if (!Image_SizeAllowed(gif->SWidth, gif->SHeight)) return GifFail(out);
    int transparent = -1;
    if (!GifFirstFrame(gif, &transparent)) return GifFail(out);
    const GifImageDesc& d = gif->Image;
    if (!Image_SizeAllowed(d.Width, d.Height)) return GifFail(out);
    // The raster grows with the lines the LZW data gives.
    std::vector<GifByteType> raster;
    const size_t line = size_t(d.Width), whole = line * size_t(d.Height);
    for (int y = 0; y < d.Height; ++y) {
        if (!Image_GrowTo(raster, (size_t(y) + 1) * line, whole)) return GifFail(out);
        if (DGifGetLine(gif, raster.data() + size_t(y) * line, d.Width) == GIF_ERROR) return GifFail(out);
    }
    if (d.Interlace) GifDeinterlace(raster, line, d.Height);
    const ColorMapObject* map = gif->SColorMap ? gif->SColorMap : d.ColorMap;
    GifImageSize(gif, &out.width, &out.height);
    out.pixels.assign(size_t(out.width) * size_t(out.height) * 4, 0);
    // The rest of the file is read once the first frame is taken: a later
    // frame's descriptor replaces the one (and the colour map) read here.
    if (map == nullptr) return GifRestOfFile(gif) ? true : GifFail(out); // no palette: the cleared image
    // Pixel i takes raster index i (the screen is never larger than the frame).
    const size_t count = size_t(out.width) * size_t(out.height);
    for (size_t i = 0; i < count; ++i) {
        const int index = raster[i];
        if (index >= map->ColorCount) return GifFail(out); // an index past the colour map
        const GifColorType& c = map->Colors[index];
        uint8_t* p = &out.pixels[i * 4];
        p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue;
        p[3] = index == transparent ? 0 : 255;
    }
    if (!GifRestOfFile(gif)) return GifFail(out);
    if (bleed) GifBleed(out);
    return true;
}
