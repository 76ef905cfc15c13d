// An RGBA image the generator draws sprites into (rows top first, bytes R,
// G, B, A, starting fully transparent). Every operation clips to the image
// and works in whole pixels, so the same calls give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zindle_assets/font_face.h"

namespace ZindleAssets {

class Canvas {
public:
    Canvas(int32_t width, int32_t height);

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    const std::vector<uint8_t>& Pixels() const { return m_pixels; }
    uint32_t At(int32_t x, int32_t y) const; // 0xRRGGBBAA; 0 outside

    // Opaque colour (0xRRGGBB) over the given pixels.
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb);
    void OutlineRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t thickness, uint32_t rgb);
    // Pixels whose centres lie within [inner, outer] of (cx, cy), in pixels.
    void FillRing(float cx, float cy, float inner, float outer, uint32_t rgb);
    // Pixels whose centres lie in the convex polygon (points in order).
    void FillPolygon(const std::vector<std::pair<float, float>>& points, uint32_t rgb);
    // Writes a pixel as it is (no blending).
    void Set(int32_t x, int32_t y, uint32_t rgb, uint8_t alpha);
    // Copies another image with its top-left at (x, y).
    void Paste(const Canvas& image, int32_t x, int32_t y);
    // A line of text with its top-left at (x, y) (the face's ascender above the
    // baseline), blended by glyph coverage.
    void DrawText(const FontFace& face, int32_t x, int32_t y, const std::string& text, uint32_t rgb);
    // Lines centred in the image, one line height apart.
    void DrawCentredLines(const FontFace& face, const std::vector<std::string>& lines, uint32_t rgb);

private:
    void Blend(int32_t x, int32_t y, uint32_t rgb, uint8_t coverage);

    int32_t m_width, m_height;
    std::vector<uint8_t> m_pixels;
};

} // namespace ZindleAssets
