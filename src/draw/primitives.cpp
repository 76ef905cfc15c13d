/*
 * Turns points, lines, boxes, ellipses, triangles and bars into vertices written straight into
 * space reserved from the shared vertex batch. The public functions settle the colour words,
 * either the current draw colour or, in most coloured forms, the given colour with the current
 * alpha, and pass them to a few shape workers. A shape with a non-finite coordinate is dropped
 * before space is reserved, because reserved vertices must all be written. A null reservation ends
 * that step quietly. Clears flush the batch first so they keep their place among the shapes.
 */
#include "draw/primitives.h"

#include <algorithm>
#include <cmath>

#include "draw/draw_state.h"
#include "gfx/draw_helpers.h"
#include "gfx/texture.h"
#include "gfx/textured_quad.h"
#include "gfx/vertex_batch.h"
#include "world/colour.h"

namespace {

// The primitive offset added to shape coordinates.
constexpr float kOffset = 1.0f;

// Field order is the memory layout of VF_POSITION_COLOUR, so fields cannot be moved or added
// without changing the format.
struct PV16 {
    float x, y, z;
    uint32_t colour;
};

bool Finite(float a) { return std::isfinite(a); }
template <typename... T>
bool AllFinite(T... v)
{
    // One NaN or infinity among the arguments makes the whole test false.
    return (Finite(v) && ...);
}

PV16* Reserve16(int32_t type, int32_t n)
{
    // The vertex format must match the struct cast to, and the caller must fill all n vertices.
    return static_cast<PV16*>(GR_VertexBatch_Reserve(type, GR_WhiteTexture(), VF_POSITION_COLOUR, n));
}
GRVertexTextured* Reserve24(int32_t type, int32_t n)
{
    return static_cast<GRVertexTextured*>(
        GR_VertexBatch_Reserve(type, GR_WhiteTexture(), VF_TEXTURE_COLOUR_POSITION, n));
}
void Put16(PV16& v, float x, float y, uint32_t c) { v = PV16{x, y, Draw_CurrentDepth(), c}; }
// Texture coordinates stay at 0, 0 because the shapes take their colour from the vertices over the
// white texture.
void Put24(GRVertexTextured& v, float x, float y, uint32_t c) { v = GRVertexTextured{0, 0, c, x, y, Draw_CurrentDepth()}; }

void Line(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    if (!AllFinite(x1, y1, x2, y2)) return;
    PV16* v = Reserve16(PR_LINELIST, 2);
    if (!v) return;
    Put16(v[0], x1 + kOffset, y1 + kOffset, c1);
    Put16(v[1], x2 + kOffset, y2 + kOffset, c2);
}

void WideLine(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2)
{
    if (!AllFinite(x1, y1, x2, y2, width)) return;
    const float len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // A line without length has no direction, and the division below would be by zero.
    if (len == 0) return;
    const float X1 = x1 + kOffset, Y1 = y1 + kOffset, X2 = x2 + kOffset, Y2 = y2 + kOffset;
    const float h = width * 0.5f;
    // (o, r) is the line's direction scaled to half the width; turned a quarter, as (-r, o), it
    // leads to the sides. From (0, 0) to (10, 0) at width 4, o is 2 and r is 0, so the start
    // corners are (1, 3) and (1, -1) with the offset.
    const float o = (X2 - X1) * h / len, r = (Y2 - Y1) * h / len;
    PV16* v = Reserve16(PR_TRIANGLELIST, 6);
    if (!v) return;
    Put16(v[0], X1 - r, Y1 + o, c1);
    Put16(v[1], X2 - r, Y2 + o, c2);
    Put16(v[2], X2 + r, Y2 - o, c2);
    // A triangle list shares no vertices, so the second triangle repeats two corners of the first.
    Put16(v[3], X2 + r, Y2 - o, c2);
    Put16(v[4], X1 + r, Y1 - o, c1);
    Put16(v[5], X1 - r, Y1 + o, c1);
}

// Ellipse of the box (corners already offset) around its centre.
void Ellipse(float X1, float Y1, float X2, float Y2, uint32_t centre, uint32_t edge, bool outline)
{
    if (!AllFinite(X1, Y1, X2, Y2)) return;
    const DrawState& s = Draw_State();
    const int32_t n = s.circlePrecision;
    const float rx = std::fabs(X1 - X2) * 0.5f, ry = std::fabs(Y1 - Y2) * 0.5f;
    const float cx = (X1 + X2) * 0.5f, cy = (Y1 + Y2) * 0.5f;
    const float z = Draw_CurrentDepth(); // once, not per vertex
    auto rimPoints = [&](PV16* rim) {
        // Reads table entries 0 to n, the last closing the ring, so the precision must stay below
        // kCircleTableSize for the local array as well.
        for (int32_t i = 0; i <= n; ++i) rim[i] = PV16{cx + rx * s.cosine[i], cy + ry * s.sine[i], z, edge};
    };
    // The outline uses the edge colour alone; the centre colour matters only when filled.
    if (outline) {
        PV16* v = Reserve16(PR_LINESTRIP, n + 1);
        if (v) rimPoints(v);
        return;
    }
    // One triangle per segment around the centre: a precision of 24 takes 72 vertices filled,
    // against 25 for the outline.
    PV16* v = Reserve16(PR_TRIANGLELIST, 3 * n);
    if (!v) return;
    // Each rim point is worked out once and copied into both of its triangles.
    PV16 rim[kCircleTableSize];
    rimPoints(rim);
    const PV16 middle{cx, cy, z, centre};
    for (int32_t i = 0; i < n; ++i, v += 3) {
        v[0] = middle;
        v[1] = rim[i];
        v[2] = rim[i + 1];
    }
}

// The n + 5 rim points of a rounded rectangle, written on the fly.
struct RoundRim {
    // cx, cy is the box centre; dx, dy is how far each corner arc's centre lies from it; cw, ch
    // are full corner sizes, halved in At.
    float cx, cy, dx, dy, cw, ch;
    int32_t n;
    // Rim point k (0 .. n + 4).
    void At(int32_t k, float* x, float* y) const
    {
        const DrawState& s = Draw_State();
        // The arcs split evenly only if n is a multiple of 4. With n = 24, q is 6: k 0 to 6 read
        // entries 0 to 6, 7 to 13 read 6 to 12, 14 to 20 read 12 to 18, 21 to 27 read 18 to 24,
        // and 28 reads 0. Reading a shared entry with another sign makes the straight side between
        // two arcs.
        const int32_t q = n / 4;
        // The four quarter arcs share their end indices: q + 1 points, then the first point again.
        int32_t i;
        float sx, sy;
        if (k <= q) i = k, sx = 1, sy = 1;
        else if (k <= 2 * q + 1) i = k - 1, sx = -1, sy = 1;
        else if (k <= 3 * q + 2) i = k - 2, sx = -1, sy = -1;
        else if (k <= n + 3) i = k - 3, sx = 1, sy = -1;
        else i = 0, sx = 1, sy = 1;
        *x = cx + sx * dx + cw * s.cosine[i] * 0.5f;
        *y = cy + sy * dy + ch * s.sine[i] * 0.5f;
    }
};

void RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight, uint32_t centre,
               uint32_t edge, bool outline)
{
    if (!AllFinite(x1, y1, x2, y2, cornerWidth, cornerHeight)) return;
    float left = std::min(x1, x2), top = std::min(y1, y2), right = std::max(x1, x2), bottom = std::max(y1, y2);
    // Only edges on whole numbers move: a right edge of 50 becomes 50.01, then 51.01 with the
    // offset, while 50.5 is left alone.
    if (right == std::floor(right)) right += 0.01f;
    if (bottom == std::floor(bottom)) bottom += 0.01f;
    left += kOffset, top += kOffset, right += kOffset, bottom += kOffset;
    const float w = std::fabs(right - left), hgt = std::fabs(bottom - top);
    // Capping the corners at the box size keeps dx and dy from going negative; a corner as wide as
    // the box gives dx = 0, so the arcs meet without a straight side.
    const float cw = std::min(cornerWidth, w), ch = std::min(cornerHeight, hgt);
    const int32_t n = Draw_State().circlePrecision;
    const RoundRim rim{(left + right) / 2, (top + bottom) / 2, w / 2 - cw / 2, hgt / 2 - ch / 2, cw, ch, n};
    if (outline) {
        // The last of the n + 5 points repeats the first and closes the strip.
        GRVertexTextured* v = Reserve24(PR_LINESTRIP, n + 5);
        if (!v) return;
        for (int32_t k = 0; k < n + 5; ++k) {
            float x, y;
            rim.At(k, &x, &y);
            Put24(v[k], x, y, edge);
        }
        return;
    }
    GRVertexTextured* v = Reserve24(PR_TRIANGLELIST, 3 * (n + 4));
    if (!v) return;
    float px, py;
    rim.At(0, &px, &py);
    // Each step joins the previous rim point to the next, so every point is worked out once though
    // two triangles use it.
    for (int32_t k = 0; k < n + 4; ++k) {
        float x, y;
        rim.At(k + 1, &x, &y);
        Put24(v[3 * k], rim.cx, rim.cy, centre);
        Put24(v[3 * k + 1], px, py, edge);
        Put24(v[3 * k + 2], x, y, edge);
        px = x, py = y;
    }
}

void Triangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2, uint32_t c3,
              bool outline)
{
    if (!AllFinite(x1, y1, x2, y2, x3, y3)) return;
    const float px[3] = {x1 + kOffset, x2 + kOffset, x3 + kOffset}, py[3] = {y1 + kOffset, y2 + kOffset, y3 + kOffset};
    const uint32_t c[3] = {c1, c2, c3};
    // The outline strip needs a fourth vertex, which i % 3 turns back into the first.
    const int32_t n = outline ? 4 : 3;
    GRVertexTextured* v = Reserve24(outline ? PR_LINESTRIP : PR_TRIANGLELIST, n);
    if (!v) return;
    for (int32_t i = 0; i < n; ++i) Put24(v[i], px[i % 3], py[i % 3], c[i % 3]);
}

void Clear(uint32_t word, float depth, uint32_t stencil, uint32_t flags)
{
    // Shapes still waiting in the batch were asked for before the clear; without the flush they
    // would be drawn over the cleared target.
    GR_VertexBatch_Flush();
    GR_Clear(word, depth, stencil, flags);
}

} // namespace

uint32_t AlphaToByte(float alpha)
{
    // Clamped before scaling so the result fits a byte; the conversion cuts off the fraction, so
    // 0.5 gives 127.
    const float a = std::max(std::min(alpha, 1.0f), 0.0f);
    return uint32_t(a * 255.0f);
}

void Draw_Point(float x, float y) { Draw_PointColour(x, y, Draw_GetColour()); }

// The word is used as given, so its top byte must already hold the alpha, unlike in the coloured
// line forms.
void Draw_PointColour(float x, float y, uint32_t colour)
{
    if (!AllFinite(x, y)) return;
    PV16* v = Reserve16(PR_POINTLIST, 1);
    if (v) Put16(v[0], x + kOffset, y + kOffset, colour);
}

void Draw_Line(float x1, float y1, float x2, float y2)
{
    const uint32_t c = Draw_GetColour();
    Line(x1, y1, x2, y2, c, c);
}

void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    Line(x1, y1, x2, y2, Draw_ColourWithAlpha(c1), Draw_ColourWithAlpha(c2));
}

void Draw_LineWidth(float x1, float y1, float x2, float y2, float width)
{
    const uint32_t c = Draw_GetColour();
    WideLine(x1, y1, x2, y2, width, c, c);
}

void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2)
{
    WideLine(x1, y1, x2, y2, width, Draw_ColourWithAlpha(c1), Draw_ColourWithAlpha(c2));
}

// xy holds n pairs. The points are taken without kOffset, and one non-finite value drops the whole
// strip.
void Draw_LineStrip(const float* xy, int32_t n)
{
    if (n <= 0) return;
    for (int32_t i = 0; i < 2 * n; ++i)
        if (!Finite(xy[i])) return;
    PV16* v = Reserve16(PR_LINESTRIP, n);
    if (!v) return;
    const uint32_t c = Draw_GetColour();
    for (int32_t i = 0; i < n; ++i) Put16(v[i], xy[2 * i], xy[2 * i + 1], c);
}

void Draw_RectangleColourFilled(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                                uint32_t c4)
{
    Draw_RectangleColour(x1, y1, x2, y2, c1, c2, c3, c4, false);
}

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          bool outline)
{
    if (!AllFinite(x1, y1, x2, y2)) return;
    // Only the second corner takes the offset, before the corners are ordered.
    x2 += kOffset;
    y2 += kOffset;
    // Corner order matters because the offset is already in: x from 4 to 10 spans 4 to 11.01, but
    // from 10 to 4 spans 5 to 10.01. The colours are not swapped, so c1 belongs to the smallest x
    // and y whichever way the corners were given.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x2 == std::floor(x2)) x2 += 0.01f;
    if (y2 == std::floor(y2)) y2 += 0.01f;
    // Draw_ColourWithAlpha's composition, the alpha byte read once for the four corners.
    const uint32_t alpha = GR_GetAlphaByte() << 24;
    const uint32_t c[4] = {(c1 & 0xFFFFFF) | alpha, (c2 & 0xFFFFFF) | alpha, (c3 & 0xFFFFFF) | alpha,
                           (c4 & 0xFFFFFF) | alpha};
    // Corners run around the box, matching c1 to c4, so the outline can follow them in order and
    // kFill can split them along the 0-2 diagonal.
    const float px[4] = {x1, x2, x2, x1}, py[4] = {y1, y1, y2, y2};
    if (!outline) {
        GRVertexTextured* v = Reserve24(PR_TRIANGLELIST, 6);
        if (!v) return;
        static const int32_t kFill[6] = {0, 1, 2, 2, 3, 0};
        for (int32_t i = 0; i < 6; ++i) Put24(v[i], px[kFill[i]], py[kFill[i]], c[kFill[i]]);
        return;
    }
    GRVertexTextured* v = Reserve24(PR_LINESTRIP, 5);
    if (!v) return;
    for (int32_t i = 0; i < 5; ++i) Put24(v[i], px[i % 4], py[i % 4], c[i % 4]);
    // The four corners are drawn again as points, which need their own reservation; if it fails,
    // the lines already written stay.
    v = Reserve24(PR_POINTLIST, 4);
    if (!v) return;
    for (int32_t i = 0; i < 4; ++i) Put24(v[i], px[i], py[i], c[i]);
}

void Draw_RectangleDrawColour(float x1, float y1, float x2, float y2, bool outline)
{
    // The colour word already carries the alpha; the coloured form recomposes it unchanged.
    const uint32_t c = Draw_GetColour();
    Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, outline);
}

void Draw_RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight, bool outline)
{
    const uint32_t c = Draw_GetColour();
    RoundRect(x1, y1, x2, y2, cornerWidth, cornerHeight, c, c, outline);
}

void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                          uint32_t centre, uint32_t edge, bool outline)
{
    RoundRect(x1, y1, x2, y2, cornerWidth, cornerHeight, Draw_ColourWithAlpha(centre), Draw_ColourWithAlpha(edge),
              outline);
}

void Draw_EllipseDrawColour(float x1, float y1, float x2, float y2, bool outline)
{
    const uint32_t c = Draw_GetColour();
    Ellipse(x1 + kOffset, y1 + kOffset, x2 + kOffset, y2 + kOffset, c, c, outline);
}

void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    Ellipse(x1 + kOffset, y1 + kOffset, x2 + kOffset, y2 + kOffset, Draw_ColourWithAlpha(centre),
            Draw_ColourWithAlpha(edge), outline);
}

void Draw_Circle(float x, float y, float radius, bool outline)
{
    // Passes the box around the circle without the offset, which the ellipse form adds once.
    Draw_EllipseDrawColour(x - radius, y - radius, x + radius, y + radius, outline);
}

void Draw_CircleColour(float x, float y, float radius, uint32_t centre, uint32_t edge, bool outline)
{
    Draw_EllipseColour(x - radius, y - radius, x + radius, y + radius, centre, edge, outline);
}

void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline)
{
    const uint32_t c = Draw_GetColour();
    Triangle(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline)
{
    Triangle(x1, y1, x2, y2, x3, y3, Draw_ColourWithAlpha(c1), Draw_ColourWithAlpha(c2), Draw_ColourWithAlpha(c3),
             outline);
}

void Draw_Arrow(float x1, float y1, float x2, float y2, float size)
{
    if (!AllFinite(x1, y1, x2, y2, size)) return;
    const float len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (len == 0) return;
    // The head is never longer than the line. For (0, 0) to (10, 0) at size 6, ux is 6 and uy is
    // 0, so the tip is (11, 1) and the back corners are (5, 3) and (5, -1): a third of the length
    // to each side.
    const float s = std::min(len, size);
    const float ux = (x2 - x1) * s / len, uy = (y2 - y1) * s / len;
    const uint32_t c = Draw_GetColour();
    Line(x1, y1, x2, y2, c, c);
    GRVertexTextured* v = Reserve24(PR_TRIANGLELIST, 3);
    if (!v) return;
    Put24(v[0], x2 - ux - uy / 3 + kOffset, y2 - uy + ux / 3 + kOffset, c);
    Put24(v[1], x2 + kOffset, y2 + kOffset, c);
    Put24(v[2], x2 - ux + uy / 3 + kOffset, y2 - uy - ux / 3 + kOffset, c);
}

void Draw_Button(float x1, float y1, float x2, float y2, bool up)
{
    // Swapping the two shades makes the button look raised or pressed; the alpha is added by
    // Draw_TriangleColour.
    const uint32_t light = up ? 0xFFFFFF : 0x808080, dark = up ? 0x808080 : 0xFFFFFF;
    Draw_TriangleColour(x1, y1, x2, y1, x1, y2, light, light, light, false);
    Draw_TriangleColour(x1, y2, x2, y1, x2, y2, dark, dark, dark, false);
    const uint32_t c = Draw_GetColour();
    // Painted last, inset by 2, so that only a rim of the two triangles stays visible.
    Draw_RectangleColour(x1 + 2, y1 + 2, x2 - 2, y2 - 2, c, c, c, c, false);
}

void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder)
{
    // Drawn before the corners are changed below, so this border surrounds the whole bar while the
    // later one surrounds the filled part.
    if (showBack) {
        Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
        if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    // The order of the arguments matters: std::max(0.0f, NaN) returns 0, so a NaN amount ends at
    // the next test.
    const float a = std::min(100.0f, std::max(0.0f, amount));
    if (!(a > 0)) return;
    const float f = a / 100.0f;
    // Moves one edge so the fill grows from the right (1), the top (2), the bottom (3) or
    // otherwise the left. With x from 0 to 200, amount 25 and direction 1, x1 becomes 150.
    switch (direction) {
    case 1: x1 = x2 - (x2 - x1) * f; break;
    case 2: y2 = y1 + (y2 - y1) * f; break;
    case 3: y1 = y2 - (y2 - y1) * f; break;
    default: x2 = x1 + (x2 - x1) * f; break;
    }
    // Two ramps meet at 50: 75 merges the middle and maximum colours at 0.5, 25 merges the minimum
    // and middle at 0.5, and exactly 50 takes the lower ramp at 1.
    const uint32_t c = a > 50 ? Colour_Merge(midColour, maxColour, (a - 50) / 50)
                            : Colour_Merge(minColour, midColour, a / 50);
    Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, false);
    if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

// Flags are 1 for colour, 2 for depth and 4 for stencil, so 7 clears all three; the OR forces full
// alpha.
void Draw_Clear(uint32_t colour) { Clear(colour | 0xFF000000u, 1.0f, 0, 7); }
// The colour as given, its top byte ORed with the alpha's.
void Draw_ClearAlpha(uint32_t colour, float alpha) { Clear(colour | AlphaToByte(alpha) << 24, 1.0f, 0, 7); }
void Draw_ClearDepth(float depth) { Clear(0, depth, 0, 2); }
// Only the stencil is selected, so the zero colour and depth are just placeholders.
void Draw_ClearStencil(int32_t stencil) { Clear(0, 0.0f, uint32_t(stencil), 4); }

void Draw_ClearExt(bool colourGiven, uint32_t word, bool depthGiven, float depth, bool stencilGiven, int32_t stencil)
{
    // Colour and stencil without depth gives 5. Values not selected are still passed on, and with
    // none selected the batch is flushed all the same.
    const uint32_t flags = (colourGiven ? 1u : 0u) | (depthGiven ? 2u : 0u) | (stencilGiven ? 4u : 0u);
    Clear(word, depth, uint32_t(stencil), flags);
}
