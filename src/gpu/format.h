// Texel formats of the software device: sizes, and the conversions between
// stored texels and float4 values that sampling, blending and the input
// assembler share.
//
// Invariants:
// - UNORM channels read as byte * kInv255 and are written as
//   trunc(clamp(x, 0, 1) * 255 + 0.5): one definition for every path.
// - Depth-stencil texels (D24S8 and its typeless forms) hold depth in bits
//   0..23 and stencil in bits 24..31.
#pragma once

#include <cstdint>

#include "gpu/types.h"

namespace gpu {

constexpr float kInv255 = 1.0f / 255.0f;

// Bytes per texel; 0 for formats the device cannot store.
uint32_t Format_Bytes(Format format);
bool Format_IsDepth(Format format);
// Colour formats that can be drawn into.
bool Format_IsRenderable(Format format);
// Formats a shader may sample (colour formats and the depth view format).
bool Format_IsSampleable(Format format);
// Formats the input assembler reads.
bool Format_IsVertexElement(Format format);

// One texel to red, green, blue, alpha (missing channels: 0, alpha 1).
void Format_Load(Format format, const uint8_t* texel, float out[4]);
// red, green, blue, alpha to one texel (UNORM values clamped and rounded).
void Format_Store(Format format, const float in[4], uint8_t* texel);
// A vertex element to float4 (missing components: 0, w 1).
void Format_LoadVertex(Format format, const uint8_t* element, float out[4]);
// count elements stride bytes apart, each to the float4 at out + k * outStride
// (the same values as Format_LoadVertex, with the format decided once).
void Format_LoadVertices(Format format, const uint8_t* first, uint32_t stride, uint32_t count, float* out,
                         uint32_t outStride);

float Pixel_HalfToFloat(uint16_t h);
uint16_t Pixel_HalfFromFloat(float f);

inline uint8_t Unorm8_FromFloat(float x)
{
    x = x > 0.0f ? x : 0.0f; // NaN becomes 0
    x = x < 1.0f ? x : 1.0f;
    return uint8_t(int32_t(x * 255.0f + 0.5f));
}

} // namespace gpu
