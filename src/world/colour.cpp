// Colour conversions; see the header.
#include "world/colour.h"

#include <cmath>

namespace {

// Converts packed colours to and from HSV and blends or multiplies them. Hue, saturation and value
// all run from 0 to 255, so hue 255 stands for 360 degrees. Float results pass through a clamp
// whose comparisons turn a NaN into 0. Blending and multiplying handle the three low bytes one by
// one and leave the top byte 0.
float ColourClamp255(float x) { return x > 0.0f ? (x < 255.0f ? x : 255.0f) : 0.0f; }

uint32_t ColourChannel(uint32_t colour, int shift) { return (colour >> shift) & 0xFF; }

// trunc(x 255 + 0.5) clamped to a byte; a NaN gives 0.
uint32_t ColourToByte(float x)
{
    const float b = ColourClamp255(std::trunc(x * 255.0f + 0.5f));
    return static_cast<uint32_t>(b);
}

} // namespace

// Pure blue has hue 240 degrees, stored as 240 * 255 / 360 = 170. Black and greys skip the hue
// step, which would divide by zero, and keep hue 0.
HSVColour Colour_ToHSV(uint32_t colour)
{
    const float r = static_cast<float>(Colour_GetRed(colour)) / 255.0f;
    const float g = static_cast<float>(Colour_GetGreen(colour)) / 255.0f;
    const float b = static_cast<float>(Colour_GetBlue(colour)) / 255.0f;
    const float mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
    const float d = mx - mn;
    float h = 0, s = 0;
    if (mx != 0.0f) {
        s = d / mx;
        if (s != 0.0f) {
            if (r == mx) h = (g - b) * 60.0f / d;
            else if (g == mx) h = (b - r) * 60.0f / d + 120.0f;
            else h = (r - g) * 60.0f / d + 240.0f;
            // Only the red case can go negative: r = 1, g = 0, b = 0.5 gives -30, which becomes
            // 330.
            if (h < 0.0f) h += 360.0f;
        }
    }
    return HSVColour{ColourClamp255(h * 255.0f / 360.0f), ColourClamp255(s * 255.0f), ColourClamp255(mx * 255.0f)};
}

HSVColour HSV_Set(float h, float s, float v) { return HSVColour{ColourClamp255(h), ColourClamp255(s), ColourClamp255(v)}; }

uint32_t HSV_ToRGB(const HSVColour& hsv)
{
    float h = hsv.h * 360.0f / 255.0f;
    // Hue 255 means a full turn. Left at 360 it would give sector 6 and reach the last case,
    // turning red into magenta.
    if (h == 360.0f) h = 0.0f;
    const float s = hsv.s / 255.0f, v = hsv.v / 255.0f;
    float r = v, g = v, b = v;
    if (s != 0.0f) {
        h /= 60.0f;
        const float i = std::trunc(h);
        // Hue 170 is 240 degrees, so sector 4 with f = 0; at full saturation t and p are 0 and the
        // result is blue.
        const float f = h - i;
        const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
        // A NaN hue falls to the last case, like any other value past 4.
        if (i == 0) r = v, g = t, b = p;
        else if (i == 1) r = q, g = v, b = p;
        else if (i == 2) r = p, g = v, b = t;
        else if (i == 3) r = p, g = q, b = v;
        else if (i == 4) r = t, g = p, b = v;
        else r = v, g = p, b = q;
    }
    return Colour_MakeRGB(ColourToByte(r), ColourToByte(g), ColourToByte(b));
}

uint32_t Colour_Merge(uint32_t a, uint32_t b, double t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        // With t = 0 the channel is a's, with t = 1 b's.
        const double m = std::rint(ColourChannel(a, shift) * (1.0 - t) + ColourChannel(b, shift) * t);
        // Outside 0..1 a channel could leave the byte (or be NaN): kept in it.
        const uint32_t c = m > 0.0 ? (m < 255.0 ? static_cast<uint32_t>(m) : 255u) : 0u;
        out |= c << shift;
    }
    return out;
}

// 255 leaves the other channel unchanged; the division truncates, so 128 by 128 gives 64.
uint32_t Colour_Multiply(uint32_t a, uint32_t b)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
        out |= (ColourChannel(a, shift) * ColourChannel(b, shift) / 255) << shift;
    return out;
}

void ByteColour_Set(ByteColour* record, uint8_t red, uint8_t green, uint8_t blue)
{
    record->blue = blue;
    record->green = green;
    record->red = red;
}

uint32_t ByteColour_Get(const ByteColour* record) { return Colour_MakeRGB(record->red, record->green, record->blue); }
