#include "gfx/bitmap.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kAlphaMask = 0xFF000000u;
uint32_t BitmapAlpha(uint32_t p) { return p >> 24; }
} // namespace

CBitmap32 CBitmap32::Fill(int32_t width, int32_t height, uint32_t colour)
{
    CBitmap32 b;
    b.valid_ = true;
    b.width_ = std::max(width, 1);
    b.height_ = std::max(height, 1);
    b.pixels_.assign(size_t(b.width_) * size_t(b.height_), (colour & 0xFFFFFF) | kAlphaMask);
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
    if (!keepAlpha)
        for (uint32_t& p : b.pixels_) p |= kAlphaMask;
    if (removeBackground) {
        b.RemoveBackground();
        if (smooth) b.Smooth();
    }
    return b;
}

CBitmap32 CBitmap32::Crop(const CBitmap32& s, int32_t x, int32_t y, int32_t width, int32_t height)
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
            const uint32_t level = ((m & 0xFF) + ((m >> 8) & 0xFF) + ((m >> 16) & 0xFF)) / 3;
            uint32_t& p = pixels_[size_t(y) * size_t(width_) + size_t(x)];
            p = (p & 0xFFFFFF) | (std::min(BitmapAlpha(p), level) << 24);
        }
}

void CBitmap32::Resize(int32_t width, int32_t height)
{
    if (!valid_ || width < 1 || height < 1 || (width == width_ && height == height_)) return;
    std::vector<uint32_t> out(size_t(width) * size_t(height));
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
                    p = q & 0xFFFFFF;
                    break;
                }
            }
        }
}

void CBitmap32::Smooth()
{
    if (!valid_) return;
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x) {
            if (BitmapAlpha(Pixel(x, y)) != 0) continue;
            for (int32_t ny = std::max(0, y - 1); ny <= std::min(height_ - 1, y + 1); ++ny)
                for (int32_t nx = std::max(0, x - 1); nx <= std::min(width_ - 1, x + 1); ++nx) {
                    uint32_t& q = pixels_[size_t(ny) * size_t(width_) + size_t(nx)];
                    if (BitmapAlpha(q) >= 32) q -= 32u << 24;
                }
        }
}
