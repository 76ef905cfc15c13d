// CPU-side images: TBitmap, a device-independent bitmap of one of seven
// pixel formats in one block (a 52-byte header, then the rows), with the
// loader that hands out copies of a loaded image; and CBitmap32, a 32-bit
// image with what sprite creation needs (background removal, edge
// smoothing, cropping, resizing, alpha masks, opaque bounds).
//
// Invariants:
// - A TBitmap block, when present, holds its header and at least row size x
//   height bytes of rows; nothing reads past it (a block that says more than
//   it holds is refused).
// - A valid CBitmap32 has width x height pixels (both at least 1), rows top
//   first, each pixel the bytes R, G, B, A (the word 0xAABBGGRR).
// - An invalid CBitmap32 has no pixels; every operation on it does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Pixel formats: 1 one bit, 2 four bits, 3 eight, 4 fifteen, 5 sixteen,
// 6 twenty-four (B, G, R), 7 thirty-two (B, G, R, A; the default).
class TBitmap {
public:
    static constexpr size_t kHeaderBytes = 52;

    void SetWidth(int32_t width);
    int32_t GetWidth() const { return width_; }
    void SetHeight(int32_t height);
    int32_t GetHeight() const { return height_; }
    void SetFormat(int32_t format);
    int32_t GetFormat() const { return format_; }
    // Makes a cleared block (with its header) when there is none; the row's
    // address and the row size, and the address of the first row. Null for
    // a row outside the bitmap.
    uint8_t* Lock(int32_t row, uint8_t** rowAddress, int32_t* rowSize);
    void Unlock() {}
    // A copy of the other's block (size and format from its header).
    void Assign(const TBitmap& other);
    void Free();
    const void* GetPalette() const { return nullptr; }
    // Takes a block (header and 32-bit rows); refused (left empty) when it
    // is shorter than its header says.
    void Attach(std::vector<uint8_t> block);
    int32_t RowSize() const { return rowSize_; }
    int32_t ChangeCount() const { return changes_; }
    const std::vector<uint8_t>& Block() const { return block_; }

private:
    void Changed();
    std::vector<uint8_t> block_;
    int32_t format_ = 7, width_ = 0, height_ = 0, rowSize_ = 0, changes_ = -1;
};

// Hands out TBitmap copies of the images it holds (one, made from pixels).
class BitmapLoader {
public:
    // One image of width x height 32-bit pixels (B, G, R, A).
    BitmapLoader(const uint8_t* pixels, int32_t width, int32_t height);
    int32_t GetFrameCount() const { return int32_t(images_.size()); }
    // A new bitmap attached to a copy of image index's block; null past the end.
    std::unique_ptr<TBitmap> CreateBitmap(int32_t index) const;

private:
    std::vector<std::vector<uint8_t>> images_;
};

class CBitmap32 {
public:
    CBitmap32() = default;
    virtual ~CBitmap32() = default;
    // Moved bitmaps hand their pixels over (the destructor above would
    // otherwise make every move a copy of the pixels).
    CBitmap32(const CBitmap32&) = default;
    CBitmap32& operator=(const CBitmap32&) = default;
    CBitmap32(CBitmap32&&) noexcept = default;
    CBitmap32& operator=(CBitmap32&&) noexcept = default;

    // Every pixel the colour 0xBBGGRR with alpha 255; sides below 1 become 1.
    static CBitmap32 CBitmap32Fill(int32_t width, int32_t height, uint32_t colour);
    // From RGBA rows; alpha kept when keepAlpha, else 255. Sprite creation's
    // images arrive as such rows; the TBitmap constructors below end here too.
    static CBitmap32 FromRGBA(const uint8_t* rgba, int32_t width, int32_t height, bool keepAlpha,
                              bool removeBackground, bool smooth);
    // From a 24- or 32-bit TBitmap with alpha 255; other formats give an
    // invalid bitmap.
    static CBitmap32 CBitmap32FromBitmap(const TBitmap& source, bool removeBackground, bool smooth);
    // From a 32-bit TBitmap keeping its alpha (rows read through Lock); other
    // formats give an invalid bitmap.
    static CBitmap32 CBitmap32Direct(const TBitmap& source, bool removeBackground, bool smooth);
    // CBitmap32Direct when direct, else CBitmap32FromBitmap.
    static CBitmap32 CBitmap32Choose(const TBitmap& source, bool removeBackground, bool smooth, bool direct);
    // A 32-bit TBitmap copy; null for an invalid bitmap.
    std::unique_ptr<TBitmap> ToTBitmap() const;
    // The rectangle of a valid source; invalid when any part of it lies
    // outside the source (a negative position or size included).
    static CBitmap32 CBitmap32Crop(const CBitmap32& source, int32_t x, int32_t y, int32_t width, int32_t height);

    bool Valid() const { return valid_; }
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    const uint8_t* Bytes() const { return pixels_.empty() ? nullptr : reinterpret_cast<const uint8_t*>(pixels_.data()); }
    uint32_t Pixel(int32_t x, int32_t y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }

    // left, top, right, bottom of the pixels with alpha above 0 (zeros when none).
    void GetOpaqueBounds(float out[4]) const;
    // alpha := min(alpha, mean of the mask pixel's red, green and blue) over the common area.
    void ApplyAlphaMask(const CBitmap32& mask);
    void Resize(int32_t width, int32_t height); // nearest pixel
    // Key colour (first pixel of the last row) to alpha 0, then colours pulled in from opaque neighbours.
    void RemoveBackground();
    // Opaque pixels next to transparent ones lose 32 of alpha per transparent neighbour.
    void Smooth();

private:
    // The rows of a 24- or 32-bit TBitmap, alpha kept or 255.
    static CBitmap32 FromTBitmapRows(const TBitmap& source, bool removeBackground, bool smooth, bool keepAlpha);

    bool valid_ = false;
    int32_t width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};
