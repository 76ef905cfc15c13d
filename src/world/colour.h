// Colour conversions of the drawing, particle and background code: the
// runtime's 0xBBGGRR colours to and from hue, saturation and value (each
// 0 to 255, hue 255 = 360 degrees), merging and multiplying per channel, and
// the byte colour stored as blue, green, red.
//
// Invariant: every colour these routines build has a top byte of 0.
#pragma once

#include <cstdint>

// A colour's components, and the colour of three components: MakeRGB keeps
// each component to its byte, FromRGB adds them unmasked (make_colour_rgb's
// form, where a component past 255 spills into the next).
inline uint32_t Colour_GetRed(uint32_t colour) { return colour & 0xFF; }
inline uint32_t Colour_GetGreen(uint32_t colour) { return (colour >> 8) & 0xFF; }
inline uint32_t Colour_GetBlue(uint32_t colour) { return (colour >> 16) & 0xFF; }
inline uint32_t Colour_MakeRGB(uint32_t r, uint32_t g, uint32_t b) { return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16; }
inline uint32_t Colour_FromRGB(uint32_t r, uint32_t g, uint32_t b) { return r + g * 256u + b * 65536u; }

struct HSVColour {
    float h, s, v;
};

HSVColour Colour_ToHSV(uint32_t colour);
// The triple with each component clamped to 0..255 (a NaN becomes 0).
HSVColour HSV_Set(float h, float s, float v);
uint32_t HSV_ToRGB(const HSVColour& hsv);
// Per channel rint(a (1 - t) + b t).
uint32_t Colour_Merge(uint32_t a, uint32_t b, double t);
// Per channel trunc(a b / 255).
uint32_t Colour_Multiply(uint32_t a, uint32_t b);

struct ByteColour {
    uint8_t blue, green, red;
};
void ByteColour_Set(ByteColour* record, uint8_t red, uint8_t green, uint8_t blue);
uint32_t ByteColour_Get(const ByteColour* record);
