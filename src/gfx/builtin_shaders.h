// The four built-in shader pairs that stand in for a fixed-function pipeline
// whenever no script shader is selected: transformation by the world, view
// and projection matrices, the vertex colour, optional modulation by the
// texture of stage 0, per-vertex lighting (pair B), linear fog computed per
// vertex and applied per pixel, and an alpha test that discards pixels.
// Every value comes from the four built-in constant buffers.
//
// Varyings: untextured (pair C) red, green, blue, alpha, fog; textured
// (pairs A, B, D) red, green, blue, alpha, u, v, fog.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gpu {
struct VertexShaderCode;
struct PixelShaderCode;
struct InputElementDesc;
} // namespace gpu

// The light constants the lit vertex shader reads (vertex slot b2), as the
// state cache writes them: an enabled light i goes into slot i of the array
// of its kind; every other slot of both arrays holds posdir (0, 1, 0), range
// 1 and no colour, so it adds nothing.
struct LightingConstantBuffer {
    struct Light {
        float posdir[3]; // the direction a directional light travels in, or a point light's position
        float range;     // point lights: no light at this distance or beyond
        float diffusecol[4];
    };
    float ambientcol[4];
    Light m_dirlights[8];
    Light m_pointlights[8];
};
static_assert(sizeof(LightingConstantBuffer) == 528 && offsetof(LightingConstantBuffer, m_dirlights) == 16 &&
                  offsetof(LightingConstantBuffer, m_pointlights) == 272 && sizeof(LightingConstantBuffer::Light) == 32,
              "the lit vertex shader reads this layout");

enum BuiltinPair : int32_t { kPairA = 0, kPairB = 1, kPairC = 2, kPairD = 3 };

const gpu::VertexShaderCode& BuiltinShader_Vertex(BuiltinPair pair);
const gpu::PixelShaderCode& BuiltinShader_Pixel(BuiltinPair pair);
// The input layout of a built-in vertex layout (16, 24 or 36 bytes).
const gpu::InputElementDesc* BuiltinShader_Layout(uint32_t bytes, uint32_t* count);
