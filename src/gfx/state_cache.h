// The device state cache: one field for every value the render-state record
// hands over, grouped by the device object each group becomes, with one dirty
// bit per group. Just before a draw the dirty groups become state objects and
// the built-in shaders' constant buffers are uploaded.
//
// Invariants:
// - A group bit is set whenever a field of that group changed since the
//   group was last turned into its device object (or buffer).
// - With a script shader bound the four constant groups stay dirty, so the
//   next built-in draw uploads them.
// - Main thread only.
#pragma once

#include <cstdint>

struct LightingConstantBuffer;

// Group bits.
constexpr uint32_t kStateMatrices = 0x1;
constexpr uint32_t kStateBlend = 0x2;
constexpr uint32_t kStateDepthStencil = 0x4;
constexpr uint32_t kStateRasterizer = 0x8;
constexpr uint32_t kStateSampler0 = 0x10; // << stage
constexpr uint32_t kStatePixelMaterial = 0x1000;
constexpr uint32_t kStateVertexMaterial = 0x2000;
constexpr uint32_t kStateLighting = 0x4000;
constexpr uint32_t kStateAllSamplers = 0xFF0;
constexpr uint32_t kStateConstants = kStateMatrices | kStatePixelMaterial | kStateVertexMaterial | kStateLighting;
constexpr uint32_t kStateAll = 0x7FFF;

struct GR_StateDescription {
    // blend
    uint32_t srcBlend, destBlend, srcBlendAlpha, destBlendAlpha, blendOp, blendOpAlpha;
    uint32_t colourWriteMask;
    uint8_t blendEnable;
    // depth
    uint8_t depthEnable;
    uint32_t depthFunc;
    uint8_t depthWrite;
    uint8_t lightingEnable;
    // rasterizer
    uint32_t cullMode, fillMode;
    // samplers, one entry per stage
    uint32_t magFilter[8], minFilter[8], mipFilter[8], addressU[8], addressV[8];
    float minLod[8], maxLod[8], lodBias[8];
    uint32_t maxAnisotropy[8];
    // shader constants
    uint8_t alphaTestEnable;
    uint32_t alphaRef;
    uint8_t fogEnable;
    uint32_t fogColour;
    float fogStart, fogEnd;
    // stencil
    uint8_t stencilEnable;
    uint32_t stencilRef, stencilReadMask, stencilWriteMask, stencilFunc, stencilFail, stencilDepthFail,
        stencilPass;
};

struct GR_StateCache {
    uint32_t dirty = 0;
    GR_StateDescription desc{};
    GR_StateDescription backup{};
    uint8_t lightingCopy = 0; // the lighting flag as last handed over: lit or unlit pair
    uint8_t lightingBackup = 0;
};
extern GR_StateCache g_StateCache;

void GR_StateCache_Reset();
void GR_StateCache_Save();
void GR_StateCache_Restore();
// Rebuilds and binds the dirty groups; builtinShaders: a built-in pair is bound.
void GR_StateManager_Apply(bool builtinShaders);
void GR_StateManager_Release();
void GR_SetD3DRenderState(int32_t index, uint32_t value);
void GR_SetD3DSamplerState(int32_t stage, int32_t index, uint32_t value);
void GR_StateCache_MarkDirty(uint32_t groups);
// Whether the lit pair is selected for the 36-byte layout.
bool GR_StateCache_Lighting();

// The constant-buffer images as the built-in shaders read them (for tests).
void GR_StateCache_FillVertexMaterial(uint8_t out[16]);
void GR_StateCache_FillPixelMaterial(uint8_t out[32]);
void GR_StateCache_FillLighting(LightingConstantBuffer& out);
