// CPU-side 32-bit images: what sprite creation needs of an image (background
// removal, edge smoothing, cropping, resizing, alpha masks, opaque bounds)
// and the hand-over to textures and PNG files.
//
// Invariants:
// - A valid bitmap has width x height pixels (both at least 1), rows top
//   first, each pixel the bytes R, G, B, A (the word 0xAABBGGRR).
// - An invalid bitmap has no pixels; every operation on it does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CBitmap32 {
public:
    CBitmap32() = default;
    virtual ~CBitmap32() = default;

    // Every pixel the colour 0xBBGGRR with alpha 255; sides below 1 become 1.
    static CBitmap32 Fill(int32_t width, int32_t height, uint32_t colour);
    // From RGBA rows; alpha kept when keepAlpha, else 255.
    static CBitmap32 FromRGBA(const uint8_t* rgba, int32_t width, int32_t height, bool keepAlpha,
                              bool removeBackground, bool smooth);
    // The rectangle of a valid source; invalid when any part of it lies
    // outside the source (a negative position or size included).
    static CBitmap32 Crop(const CBitmap32& source, int32_t x, int32_t y, int32_t width, int32_t height);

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
    bool valid_ = false;
    int32_t width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};
