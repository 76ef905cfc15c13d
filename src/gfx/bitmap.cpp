/*
 * Holds images in two forms and converts between them: a TBitmap owns a byte block, a header
 * followed by unpadded rows in one of seven formats, while a CBitmap32 has one 32-bit value per
 * pixel for editing. Raw pixels enter through BitmapLoader, which hands out TBitmaps with their
 * own copy, or straight through FromRGBA. FromTBitmapRows turns block rows into RGBA and passes
 * them to FromRGBA for the alpha and background options; ToTBitmap goes back. A TBitmap's fields
 * and block can disagree, because the setters leave the block alone and Lock creates it when it is
 * missing.
 */
#include "gfx/bitmap.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kBitmapOpaque = 0xFF000000u;
uint32_t BitmapAlpha(uint32_t p) { return p >> 24; }

// Header numbers are stored low byte first whatever the machine's byte order: 40 becomes 28 00 00
// 00 in hex. The caller makes sure that four bytes exist at the offset.
void BitmapPut32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
uint32_t BitmapGet32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Bytes per row, rounded up to a whole byte but not padded further: 10 pixels take 2 bytes in
// format 1, and 5 pixels take 3 bytes in format 2. Formats outside 1 to 6 count as four bytes a
// pixel.
int32_t BitmapRowSize(int32_t format, int32_t width)
{
    if (width <= 0) return 0;
    switch (format) {
    case 1: return (width + 7) / 8;
    case 2: return (width + 1) / 2;
    case 3: return width;
    case 4:
    case 5: return 2 * width;
    case 6: return 3 * width;
    default: return 4 * width;
    }
}

// Format 4 is recorded as 15 bits although its pixels fill two bytes, which lets
// BitmapFormatOfBits tell it from format 5 when a header is read back.
int32_t BitmapBitsOf(int32_t format)
{
    static const int32_t kBits[8] = {32, 1, 4, 8, 15, 16, 24, 32};
    return format >= 1 && format <= 7 ? kBits[format] : 32;
}

int32_t BitmapFormatOfBits(uint32_t bits)
{
    switch (bits) {
    case 1: return 1;
    case 4: return 2;
    case 8: return 3;
    case 15: return 4;
    case 16: return 5;
    case 24: return 6;
    default: return 7;
    }
}

// A block made for width x height rows of a format: the header, cleared rows.
std::vector<uint8_t> BitmapBlock(int32_t format, int32_t width, int32_t height)
{
    // A negative height is taken as 0 here, since its conversion to size_t would ask for an
    // enormous block.
    const size_t rows = size_t(BitmapRowSize(format, width)) * size_t(std::max(height, 0));
    std::vector<uint8_t> b(TBitmap::kHeaderBytes + rows, 0);
    BitmapPut32(b, 8, uint32_t(TBitmap::kHeaderBytes));
    BitmapPut32(b, 12, 40);
    BitmapPut32(b, 16, uint32_t(width));
    BitmapPut32(b, 20, uint32_t(height));
    b[24] = 1;
    b[26] = uint8_t(BitmapBitsOf(format));
    return b;
}

// Whether a block holds its header and the rows its header says.
bool BitmapBlockWhole(const std::vector<uint8_t>& b)
{
    // The size test comes first, so the header reads here and below stay inside the vector.
    if (b.size() < TBitmap::kHeaderBytes || BitmapGet32(b, 8) != TBitmap::kHeaderBytes) return false;
    const int64_t w = int32_t(BitmapGet32(b, 16)), h = int32_t(BitmapGet32(b, 20));
    // With both sides capped at 2^24, a row is at most 2^26 bytes, which fits the int32_t of
    // BitmapRowSize, and the product with the height fits 64 bits.
    if (w < 0 || h < 0 || w > (1 << 24) || h > (1 << 24)) return false;
    const int32_t format = BitmapFormatOfBits(uint32_t(b[26] | b[27] << 8));
    return uint64_t(BitmapRowSize(format, int32_t(w))) * uint64_t(h) <= b.size() - TBitmap::kHeaderBytes;
}
} // namespace

// ---- TBitmap ----

void TBitmap::Changed() { ++changes_; }

// Changes the field and the row size but not an existing block, so its pixels are neither moved
// nor scaled. The other two setters work the same way.
void TBitmap::SetWidth(int32_t width)
{
    width_ = width;
    rowSize_ = BitmapRowSize(format_, width_);
    Changed();
}

void TBitmap::SetHeight(int32_t height)
{
    height_ = height;
    rowSize_ = BitmapRowSize(format_, width_);
    Changed();
}

void TBitmap::SetFormat(int32_t format)
{
    format_ = format;
    rowSize_ = BitmapRowSize(format_, width_);
    Changed();
}

// Gives the address of the first pixel byte and, on request, of one row. The block is made on the
// first call from the current format and size, so set those before. The pointers hold until the
// block is replaced or cleared. Changed is not called, even when the block is created.
uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowAddress, int32_t* rowSize)
{
    if (block_.empty()) block_ = BitmapBlock(format_, width_, height_);
    // The block may be of another size than the fields now say: rows are only those it holds.
    const size_t rows = rowSize_ > 0 ? (block_.size() - kHeaderBytes) / size_t(rowSize_) : 0;
    uint8_t* pixels = block_.data() + kHeaderBytes;
    // A row the block does not hold gives null. Take a 4 x 2 block in format 7, with 32 pixel
    // bytes: after SetWidth(8) a row is 32 bytes, so row 0 is found and row 1 is null.
    if (rowAddress) *rowAddress = row >= 0 && size_t(row) < rows ? pixels + size_t(row) * size_t(rowSize_) : nullptr;
    if (rowSize) *rowSize = rowSize_;
    return pixels;
}

// Takes size and format from the copied block's header, not from the other bitmap's fields, which
// may have been set since the block was made. When the other has no whole block, its width and
// height are taken over and the format here stays as it was.
void TBitmap::Assign(const TBitmap& other)
{
    block_.clear();
    width_ = other.width_;
    height_ = other.height_;
    if (!other.block_.empty() && BitmapBlockWhole(other.block_)) {
        block_ = other.block_;
        width_ = int32_t(BitmapGet32(block_, 16));
        height_ = int32_t(BitmapGet32(block_, 20));
        format_ = BitmapFormatOfBits(uint32_t(block_[26] | block_[27] << 8));
    }
    rowSize_ = BitmapRowSize(format_, width_);
    Changed();
}

// Drops the pixels but keeps format and size, so the next Lock starts again with cleared rows.
void TBitmap::Free()
{
    block_.clear();
    Changed();
}

// Accepts a whole 32-bit block; with anything else the bitmap ends up empty, 0 x 0 in format 7.
void TBitmap::Attach(std::vector<uint8_t> block)
{
    block_.clear();
    format_ = 7;
    width_ = height_ = rowSize_ = 0;
    if (BitmapBlockWhole(block) && block[26] == 32) {
        block_ = std::move(block);
        width_ = int32_t(BitmapGet32(block_, 16));
        height_ = int32_t(BitmapGet32(block_, 20));
        rowSize_ = 4 * width_;
    }
    Changed();
}

// Expects width * height * 4 bytes without gaps and copies them in the order given;
// FromTBitmapRows later reads them as blue, green, red, alpha. Null pixels or an empty size add no
// image.
BitmapLoader::BitmapLoader(const uint8_t* pixels, int32_t width, int32_t height)
{
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    std::vector<uint8_t> block = BitmapBlock(7, width, height);
    std::memcpy(block.data() + TBitmap::kHeaderBytes, pixels, size_t(width) * size_t(height) * 4);
    images_.push_back(std::move(block));
}

std::unique_ptr<TBitmap> BitmapLoader::CreateBitmap(int32_t index) const
{
    if (index < 0 || index >= GetFrameCount()) return nullptr;
    auto b = std::make_unique<TBitmap>();
    b->Attach(images_[size_t(index)]);
    return b;
}

// Sizes below 1 are raised to 1, and the top byte of the colour is replaced by full alpha. Red is
// the lowest byte, so 0x0000FF fills with red.
CBitmap32 CBitmap32::CBitmap32Fill(int32_t width, int32_t height, uint32_t colour)
{
    CBitmap32 b;
    b.valid_ = true;
    b.width_ = std::max(width, 1);
    b.height_ = std::max(height, 1);
    b.pixels_.assign(size_t(b.width_) * size_t(b.height_), (colour & 0xFFFFFF) | kBitmapOpaque);
    return b;
}

CBitmap32 CBitmap32::FromRGBA(const uint8_t* rgba, int32_t width, int32_t height, bool keepAlpha,
                              bool removeBackground, bool smooth)
{
    CBitmap32 b;
    if (rgba == nullptr || width < 1 || height < 1) return b;
    b.valid_ = true;
    b.width_ = width;
    b.height_ = height;
    b.pixels_.resize(size_t(width) * size_t(height));
    std::memcpy(b.pixels_.data(), rgba, b.pixels_.size() * 4);
    // Alpha is made full before the background goes, so that afterwards the key-coloured pixels
    // are the transparent ones. Smoothing depends on that transparency and is skipped unless the
    // background is removed.
    if (!keepAlpha)
        for (uint32_t& p : b.pixels_) p |= kBitmapOpaque;
    if (removeBackground) {
        b.RemoveBackground();
        if (smooth) b.Smooth();
    }
    return b;
}

CBitmap32 CBitmap32::CBitmap32FromBitmap(const TBitmap& source, bool removeBackground, bool smooth)
{
    return FromTBitmapRows(source, removeBackground, smooth, false);
}

CBitmap32 CBitmap32::CBitmap32Direct(const TBitmap& source, bool removeBackground, bool smooth)
{
    if (source.GetFormat() != 7) return CBitmap32{};
    return FromTBitmapRows(source, removeBackground, smooth, true);
}

CBitmap32 CBitmap32::CBitmap32Choose(const TBitmap& source, bool removeBackground, bool smooth, bool direct)
{
    return direct ? CBitmap32Direct(source, removeBackground, smooth)
                  : CBitmap32FromBitmap(source, removeBackground, smooth);
}

CBitmap32 CBitmap32::FromTBitmapRows(const TBitmap& source, bool removeBackground, bool smooth, bool keepAlpha)
{
    const int32_t format = source.GetFormat(), w = source.GetWidth(), h = source.GetHeight();
    if ((format != 6 && format != 7) || w < 1 || h < 1) return CBitmap32{};
    // Lock may create a block and is not const, so the rows are read from a copy. Assign sets the
    // copy's size from the block header, which lets the next test reject a source whose width or
    // height no longer matches its pixels.
    TBitmap copy;
    copy.Assign(source);
    if (copy.Block().empty() || copy.GetWidth() != w || copy.GetHeight() != h) return CBitmap32{};
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    const int32_t bytes = format == 6 ? 3 : 4;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = nullptr;
        int32_t rowSize = 0;
        copy.Lock(y, &row, &rowSize);
        if (row == nullptr) return CBitmap32{};
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* s = row + size_t(x) * size_t(bytes);
            uint8_t* d = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // Block rows hold blue first and RGBA wants red first, so the outer two bytes trade
            // places. Three-byte pixels have no alpha and get 255.
            d[0] = s[2], d[1] = s[1], d[2] = s[0];
            d[3] = bytes == 4 ? s[3] : 255;
        }
    }
    return FromRGBA(rgba.data(), w, h, keepAlpha, removeBackground, smooth);
}

std::unique_ptr<TBitmap> CBitmap32::ToTBitmap() const
{
    if (!valid_) return nullptr;
    auto b = std::make_unique<TBitmap>();
    // Format and size must be set before the first Lock, which sizes the block from them; that is
    // why row is not null for any y below.
    b->SetFormat(7);
    b->SetWidth(width_);
    b->SetHeight(height_);
    for (int32_t y = 0; y < height_; ++y) {
        uint8_t* row = nullptr;
        b->Lock(y, &row, nullptr);
        for (int32_t x = 0; x < width_; ++x) {
            const uint32_t p = Pixel(x, y);
            row[x * 4 + 0] = uint8_t(p >> 16), row[x * 4 + 1] = uint8_t(p >> 8), row[x * 4 + 2] = uint8_t(p);
            row[x * 4 + 3] = uint8_t(p >> 24);
        }
    }
    return b;
}

// A rectangle reaching outside the source is refused, not clipped, and gives an invalid bitmap.
// The sums are done in 64 bits so that a large x plus width cannot overflow.
CBitmap32 CBitmap32::CBitmap32Crop(const CBitmap32& s, int32_t x, int32_t y, int32_t width, int32_t height)
{
    CBitmap32 b;
    if (!s.valid_ || x < 0 || y < 0 || width < 1 || height < 1 || int64_t(x) + width > s.width_ ||
        int64_t(y) + height > s.height_)
        return b;
    b.valid_ = true;
    b.width_ = width;
    b.height_ = height;
    b.pixels_.resize(size_t(width) * size_t(height));
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(&b.pixels_[size_t(r) * size_t(width)], &s.pixels_[size_t(y + r) * size_t(s.width_) + size_t(x)],
                    size_t(width) * 4);
    return b;
}

// The edges are inclusive, and any alpha above 0 counts: a single visible pixel at (3, 5) gives 3,
// 5, 3, 5, so a width is right - left + 1.
void CBitmap32::GetOpaqueBounds(float out[4]) const
{
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (!valid_) return;
    int32_t left = width_ - 1, top = height_ - 1, right = 0, bottom = 0;
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x)
            if (BitmapAlpha(Pixel(x, y)) > 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (left > right) return;
    out[0] = float(left), out[1] = float(top), out[2] = float(right), out[3] = float(bottom);
}

void CBitmap32::ApplyAlphaMask(const CBitmap32& mask)
{
    if (!valid_ || !mask.valid_) return;
    const int32_t w = std::min(width_, mask.width_), h = std::min(height_, mask.height_);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t m = mask.Pixel(x, y);
            // The mask's brightness is the mean of its three colour bytes; its own alpha is
            // ignored. Colours 255, 128 and 1 give 128, which lowers an alpha of 255 to 128 but
            // leaves one of 40 alone. Pixels beyond the smaller of the two sizes keep their alpha.
            const uint32_t level = ((m & 0xFF) + ((m >> 8) & 0xFF) + ((m >> 16) & 0xFF)) / 3;
            uint32_t& p = pixels_[size_t(y) * size_t(width_) + size_t(x)];
            p = (p & 0xFFFFFF) | (std::min(BitmapAlpha(p), level) << 24);
        }
}

void CBitmap32::Resize(int32_t width, int32_t height)
{
    if (!valid_ || width < 1 || height < 1 || (width == width_ && height == height_)) return;
    std::vector<uint32_t> out(size_t(width) * size_t(height));
    // Picks the nearest source pixel, rounding down, without blending: going from 4 columns to 2
    // reads columns 0 and 2, and from 2 to 4 reads 0, 0, 1, 1. The 64-bit product avoids overflow.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            out[size_t(y) * size_t(width) + size_t(x)] =
                Pixel(int32_t(int64_t(x) * width_ / width), int32_t(int64_t(y) * height_ / height));
    pixels_.swap(out);
    width_ = width;
    height_ = height;
}

void CBitmap32::RemoveBackground()
{
    if (!valid_) return;
    // The first pixel of the last row names the background colour. Every pixel of that colour
    // becomes transparent, also those enclosed by the picture, and alpha plays no part in the
    // comparison.
    const uint32_t key = Pixel(0, height_ - 1) & 0xFFFFFF;
    for (uint32_t& p : pixels_)
        if ((p & 0xFFFFFF) == key) p &= 0xFFFFFF;
    // Transparent pixels take the colour of an opaque neighbour, so filtering does not bleed the key in.
    static const int32_t kNear[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x) {
            uint32_t& p = pixels_[size_t(y) * size_t(width_) + size_t(x)];
            if (BitmapAlpha(p) != 0) continue;
            for (const auto& d : kNear) {
                const int32_t nx = x + d[0], ny = y + d[1];
                if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_) continue;
                const uint32_t q = Pixel(nx, ny);
                if (BitmapAlpha(q) > 0) {
                    // The colour is copied but alpha stays 0, so a filled pixel does not serve as
                    // a source for the next one and the fill reaches one pixel deep.
                    p = q & 0xFFFFFF;
                    break;
                }
            }
        }
}

// Softens edges: each transparent pixel takes 32 from the alpha of its neighbours, diagonals
// included. Beside a straight vertical edge an opaque pixel has three such neighbours and drops
// from 255 to 159.
void CBitmap32::Smooth()
{
    if (!valid_) return;
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x) {
            if (BitmapAlpha(Pixel(x, y)) != 0) continue;
            for (int32_t ny = std::max(0, y - 1); ny <= std::min(height_ - 1, y + 1); ++ny)
                for (int32_t nx = std::max(0, x - 1); nx <= std::min(width_ - 1, x + 1); ++nx) {
                    uint32_t& q = pixels_[size_t(ny) * size_t(width_) + size_t(nx)];
                    // The test keeps the subtraction from wrapping below zero, and the colour
                    // bytes are unaffected. Starting from 255, seven steps leave 31, where it
                    // stops. As the work is done in place, an alpha of exactly 32 falls to 0 and
                    // counts as transparent if the scan reaches it later.
                    if (BitmapAlpha(q) >= 32) q -= 32u << 24;
                }
        }
}
