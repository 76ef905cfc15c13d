// Texture page blobs for test data: every format a TXTR entry or a page file
// may hold, made from 8-bit RGBA pixels (rows top first, bytes R, G, B, A).
#pragma once

#include <cstdint>
#include <vector>

namespace DataFile {

using Pixels = std::vector<uint8_t>;

// "RAW ": the header and the rows; format flag 1 marks 16-bit texels (given as is).
std::vector<uint8_t> RawBlob(uint32_t width, uint32_t height, const std::vector<uint8_t>& texels, uint32_t flag = 0);
// The raw 32-bit sprite image: 13 header bytes (13 AB A1 5C, three zeros,
// width and height as 24-bit little-endian numbers), then the RGBA pixels.
std::vector<uint8_t> SpriteRawImage(uint32_t width, uint32_t height, const Pixels& rgba);
// PNG (8-bit RGBA).
std::vector<uint8_t> PngBlob(uint32_t width, uint32_t height, const Pixels& rgba);
// PNG with 16-bit samples, width x height x channels of them: channels 4
// RGBA, 1 grey.
std::vector<uint8_t> PngBlob16(uint32_t width, uint32_t height, const std::vector<uint16_t>& samples, int channels);
// PNG of 8-bit samples of another colour type: rows of width bytes (grey,
// palette indices into `palette`, entries 0xRRGGBB) or width x 4 (RGBA);
// Adam7 when interlaced.
enum class PngKind { Rgba, Grey, Palette };
std::vector<uint8_t> PngBlobOf(uint32_t width, uint32_t height, PngKind kind, const std::vector<uint8_t>& rows,
                               bool interlaced = false, const std::vector<uint32_t>& palette = {});
// The PNG with its header's width and height replaced (the header's check sum
// made anew): a file that claims a size its image data does not hold. With
// interlaced, the header also claims Adam7: the data of a non-interlaced
// image of the first pass's size is then that pass alone.
std::vector<uint8_t> PngClaimingSize(std::vector<uint8_t> png, uint32_t width, uint32_t height,
                                     bool interlaced = false);
// The page codec ("fioq"): runs, table hits, the three difference ops and
// whole channels, chosen per pixel as the decoder reads them.
std::vector<uint8_t> PageCodecBlob(uint32_t width, uint32_t height, const Pixels& rgba);
// "2zoq": a page-codec blob inside a bzip2 stream; innerSize overrides the
// size word (0: the real size).
std::vector<uint8_t> PageCodecBz2Blob(uint32_t width, uint32_t height, const Pixels& rgba, uint32_t innerSize = 0);
// Wraps any bytes as a "2zoq" blob with the given outer size.
std::vector<uint8_t> Bz2Wrap(uint16_t width, uint16_t height, const std::vector<uint8_t>& content);
// GIF: one frame of palette indices (rows top first); transparent >= 0 adds
// a graphics-control extension with that index (flag set unless
// transparentFlag is false); an interlaced frame stores its rows in the four
// interlace passes.
std::vector<uint8_t> GifBlob(uint32_t width, uint32_t height, const std::vector<uint8_t>& indices,
                             const std::vector<uint32_t>& paletteRGB, int transparent = -1, bool transparentFlag = true,
                             bool interlaced = false);
// The GIF with its logical screen and its first image's descriptor claiming
// other sizes (the image's data unchanged).
std::vector<uint8_t> GifClaimingSize(std::vector<uint8_t> gif, uint32_t screenWidth, uint32_t screenHeight,
                                     uint32_t imageWidth, uint32_t imageHeight);
// JPEG (baseline, or progressive scans; RGB or grey when components is 1) at the given quality.
std::vector<uint8_t> JpegBlob(uint32_t width, uint32_t height, const Pixels& pixels, int components = 3,
                              int quality = 95, bool progressive = false);
// The JPEG with its frame header claiming another size (the scans unchanged).
std::vector<uint8_t> JpegClaimingSize(std::vector<uint8_t> jpeg, uint32_t width, uint32_t height);
// DDS: a header for four-character code "DXT5", "DX10" (with dxgiFormat)
// or 0xFFFFFFFF, then the texel data as given.
std::vector<uint8_t> DdsBlob(uint32_t width, uint32_t height, uint32_t fourCC, const std::vector<uint8_t>& data,
                             uint32_t mips = 1, uint32_t dxgiFormat = 0, uint32_t pixelFormatFlags = 4);
constexpr uint32_t kFourCCDXT5 = 0x35545844;
constexpr uint32_t kFourCCDX10 = 0x30315844;

} // namespace DataFile
