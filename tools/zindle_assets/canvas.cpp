/*
 * Draws shapes, text and other images into a byte buffer of four channels per pixel. Rectangles,
 * rings, polygons and text all end in Blend, which mixes a colour in by coverage, while Set and
 * Paste overwrite the pixel, alpha included. Shapes pass full coverage and so have hard edges;
 * only text brings partial coverage, from the glyph images. Later calls cover earlier ones, so
 * callers draw backgrounds first.
 */
#include "zindle_assets/canvas.h"

#include <algorithm>
#include <cmath>

namespace ZindleAssets {

Canvas::Canvas(int32_t width, int32_t height)
    : m_width(width), m_height(height), m_pixels(size_t(width) * size_t(height) * 4, 0)
{
}

uint32_t Canvas::At(int32_t x, int32_t y) const
{
    // Outside reads give 0, the same value as an untouched pixel, so a caller cannot tell the two
    // apart.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    const uint8_t* p = &m_pixels[(size_t(y) * size_t(m_width) + size_t(x)) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Coverage-weighted "over" in whole numbers.
void Canvas::Blend(int32_t x, int32_t y, uint32_t rgb, uint8_t coverage)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || coverage == 0) return;
    uint8_t* p = &m_pixels[(size_t(y) * size_t(m_width) + size_t(x)) * 4];
    const uint32_t a = coverage, dstA = p[3];
    // Colours are stored unmultiplied, so the weighted sum is divided by the new alpha. White at
    // coverage 128 over opaque black gives alpha 255 and channels of 128; over an empty pixel it
    // stays white with alpha 128.
    const uint32_t outA = a + dstA * (255 - a) / 255;
    const uint8_t src[3] = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
    for (int i = 0; i < 3; ++i)
        p[i] = uint8_t((src[i] * a + p[i] * dstA * (255 - a) / 255 + outA / 2) / std::max<uint32_t>(outA, 1));
    p[3] = uint8_t(outA);
}

void Canvas::Set(int32_t x, int32_t y, uint32_t rgb, uint8_t alpha)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    uint8_t* p = &m_pixels[(size_t(y) * size_t(m_width) + size_t(x)) * 4];
    p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb), p[3] = alpha;
}

void Canvas::Paste(const Canvas& image, int32_t x, int32_t y)
{
    // Clipping is done per pixel, so an image partly off the canvas still lands with its visible
    // part in the right place. Transparent source pixels are copied too and erase what was there.
    for (int32_t row = 0; row < image.m_height; ++row) {
        const int32_t ty = y + row;
        if (ty < 0 || ty >= m_height) continue;
        for (int32_t col = 0; col < image.m_width; ++col) {
            const int32_t tx = x + col;
            if (tx < 0 || tx >= m_width) continue;
            std::copy_n(&image.m_pixels[(size_t(row) * size_t(image.m_width) + size_t(col)) * 4], 4,
                        &m_pixels[(size_t(ty) * size_t(m_width) + size_t(tx)) * 4]);
        }
    }
}

void Canvas::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb)
{
    // The rectangle is cut to the canvas before the loops; a width or height of zero or less
    // leaves them empty.
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = std::min(x + w, m_width), y1 = std::min(y + h, m_height);
    for (int32_t py = y0; py < y1; ++py)
        for (int32_t px = x0; px < x1; ++px) Blend(px, py, rgb, 255);
}

void Canvas::OutlineRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t thickness, uint32_t rgb)
{
    FillRect(x, y, w, thickness, rgb);
    FillRect(x, y + h - thickness, w, thickness, rgb);
    // The sides run only between the top and bottom bars. Thickness should be at most half the
    // width and height, or the bars reach outside the rectangle.
    FillRect(x, y + thickness, thickness, h - 2 * thickness, rgb);
    FillRect(x + w - thickness, y + thickness, thickness, h - 2 * thickness, rgb);
}

void Canvas::FillRing(float cx, float cy, float inner, float outer, uint32_t rgb)
{
    // The bounding box is only a limit for the loops, rounded outwards; the distance test decides.
    // An inner radius of 0 gives a full disc.
    const int32_t y0 = std::max(0, int32_t(std::floor(cy - outer))), y1 = std::min(m_height, int32_t(std::ceil(cy + outer)) + 1);
    const int32_t x0 = std::max(0, int32_t(std::floor(cx - outer))), x1 = std::min(m_width, int32_t(std::ceil(cx + outer)) + 1);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            // Measured from the pixel's centre: in a disc of radius 8 around (8, 8), pixel (0, 0)
            // is 7.5 away on both axes, 112.5 squared against 64, and stays empty.
            const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
            const float d2 = dx * dx + dy * dy;
            if (d2 <= outer * outer && d2 >= inner * inner) Blend(x, y, rgb, 255);
        }
}

void Canvas::FillPolygon(const std::vector<std::pair<float, float>>& points, uint32_t rgb)
{
    const size_t n = points.size();
    if (n < 3) return;
    for (int32_t y = 0; y < m_height; ++y)
        for (int32_t x = 0; x < m_width; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            bool positive = false, negative = false;
            for (size_t i = 0; i < n; ++i) {
                const auto [ax, ay] = points[i];
                const auto [bx, by] = points[(i + 1) % n];
                // The sign tells on which side of the edge the centre lies. Inside a convex shape
                // all signs agree, whichever way round the points go; a zero, on the edge line,
                // counts for either side.
                const float cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
                positive |= cross > 0;
                negative |= cross < 0;
            }
            if (!(positive && negative)) Blend(x, y, rgb, 255);
        }
}

void Canvas::DrawText(const FontFace& face, int32_t x, int32_t y, const std::string& text, uint32_t rgb)
{
    int32_t pen = x;
    const int32_t baseline = y + face.Ascender();
    // Each byte is looked up as one character code, so multi-byte encodings are not decoded. A
    // missing glyph moves the pen by nothing, just as TextWidth counts it, which keeps centred
    // lines centred.
    for (unsigned char c : text) {
        const std::optional<GlyphImage> g = face.Glyph(c);
        if (!g) continue;
        // A glyph's top counts upwards from the baseline: with y 10 and ascender 19 the baseline
        // is 29, and a top of 15 puts the first row at 14.
        for (int32_t gy = 0; gy < g->height; ++gy)
            for (int32_t gx = 0; gx < g->width; ++gx)
                Blend(pen + g->left + gx, baseline - g->top + gy, rgb, g->coverage[size_t(gy) * size_t(g->width) + size_t(gx)]);
        pen += g->advance;
    }
}

void Canvas::DrawCentredLines(const FontFace& face, const std::vector<std::string>& lines, uint32_t rgb)
{
    const int32_t step = face.LineHeight();
    // Two lines of height 20 in a 64-pixel image start at 12 and 32. Text too large for the image
    // starts at a negative position and is clipped on both sides.
    int32_t y = (m_height - step * int32_t(lines.size())) / 2;
    for (const std::string& line : lines) {
        DrawText(face, (m_width - face.TextWidth(line)) / 2, y, line, rgb);
        y += step;
    }
}

} // namespace ZindleAssets
