// Shaders of the software device: C++ functions that read the bytes of the
// bound constant buffers. A vertex shader turns a run of vertices (float4 per
// declared input) into a clip-space position and its varyings; a pixel shader
// turns a span of up to kSpanMax pixels (varyings in structure-of-arrays form)
// into colours, and may discard pixels.
//
// Invariants:
// - Varyings are interpolated perspective-correctly, except that a triangle
//   whose three w are equal interpolates them affinely (the same value).
// - A pixel shader sees only live pixels' results used: it may compute all
//   count lanes, and clears live[i] to discard pixel i.
// - Shaders run on any render thread at once: they keep no state of their own.
#pragma once

#include <cstdint>

namespace gpu {

constexpr int kMaxVertexInputs = 8;
constexpr int kMaxVaryings = 16;
constexpr int kSpanMax = 64;
constexpr int kConstantSlots = 14;
constexpr int kTextureSlots = 8;

struct ShaderSemantic {
    const char* name;
    uint32_t index;
};

// The constant buffers bound to a stage when the draw was made (null: none).
struct ShaderConstants {
    const uint8_t* data[kConstantSlots] = {};
    uint32_t size[kConstantSlots] = {};
};

// in: count vertices of inputCount float4 each; out: count records of
// 4 + varyingCount floats (clip-space x, y, z, w, then the varyings).
using VertexShaderFunction = void (*)(const ShaderConstants& constants, const float* in, float* out, int count);

struct VertexShaderCode {
    const char* name;
    VertexShaderFunction run;
    uint32_t inputCount;
    ShaderSemantic inputs[kMaxVertexInputs];
    uint32_t varyingCount;
    // Optional: run gives clip x, y and w as (x, y, z, 1) of input 0 times
    // the row-major 4 x 4 float matrix at byte positionMatrix of constant
    // slot positionSlot (-1: not so), rounding aside. The device may then
    // drop a draw whose input positions all lie beyond one side of the clip
    // volume without running it.
    int32_t positionSlot = -1;
    uint32_t positionMatrix = 0;
    // Optional: true when, under these constants, run does nothing but
    // place and copy: clip component c is p[0] * m[c] + p[1] * m[4 + c] +
    // p[2] * m[8 + c] + m[12 + c], summed in that order, with p input 0 and
    // m the matrix named above (so positionSlot is set), and varying k is
    // float passSource[k] of a vertex's inputs (input * 4 + component), or
    // +0 where passSource[k] is -1. The device may then read the vertex
    // bytes itself, with the same result, without calling run.
    bool (*passesThrough)(const ShaderConstants& constants) = nullptr;
    int8_t passSource[kMaxVaryings] = {};
};

struct alignas(32) PixelSpan {
    int32_t x = 0, y = 0, count = 0;
    bool frontFacing = true;
    // Bit k: varying k has the same value at every pixel of the span (in[k][0]).
    uint32_t constantMask = 0;
    float in[kMaxVaryings][kSpanMax];
    // Screen-space gradients of each varying over the span (per pixel).
    float ddx[kMaxVaryings], ddy[kMaxVaryings];
    float out[4][kSpanMax]; // red, green, blue, alpha
    uint8_t live[kSpanMax];
};
// Arrays passed to and from shaders hold count values rounded up to a
// multiple of 8: the lanes past count may be computed and are ignored.

class PixelContext;
using PixelShaderFunction = void (*)(const PixelContext& context, PixelSpan& span);

struct PixelShaderCode {
    const char* name;
    PixelShaderFunction run;
    uint32_t varyingCount;
    // Optional: true when, for a primitive on which each varying k named in
    // flatMask has the value flat[k] at every pixel, run would write the
    // texel of texture slot 0 through sampler slot 0 at varyings (texelU,
    // texelV) unchanged and discard nothing. The device may then copy or
    // blend the texels without calling run, with the same result.
    bool (*copiesTexel)(const PixelContext& context, const float* flat, uint32_t flatMask) = nullptr;
    uint32_t texelU = 0, texelV = 0;
    // True when run reads nothing but the varyings, the constants and the
    // textures: on a primitive whose varyings are all flat it writes one
    // colour and one discard decision everywhere, so the device may shade a
    // single pixel and fill the rest with it.
    bool uniformOverFlat = false;
    // Optional: true when, for a primitive on which each varying k named in
    // flatMask has the value flat[k] at every pixel, run would write channel
    // ch of the texel it copies (see copiesTexel) times colour[ch], one
    // single-precision product, and discard nothing; colour is filled in then.
    // The device may then sample, tint and blend the texels without calling run.
    bool (*modulatesTexel)(const PixelContext& context, const float* flat, uint32_t flatMask, float* colour) = nullptr;
};

struct SampleGradients {
    float dudx, dvdx, dudy, dvdy; // texture coordinates per pixel
};

// What a pixel shader reaches: its constant buffers and the textures and
// samplers bound for the draw.
class PixelContext {
public:
    ShaderConstants constants;
    const void* textures[kTextureSlots] = {};  // device-internal view records
    const void* samplers[kTextureSlots] = {};  // device-internal sampler records

    bool HasTexture(int slot) const { return slot >= 0 && slot < kTextureSlots && textures[slot] != nullptr; }
    // Samples count pixels at (u[i], v[i]) into r, g, b, a. A slot without a
    // texture gives (0, 0, 0, 0), as the device does for an empty stage.
    void Sample(int textureSlot, int samplerSlot, const float* u, const float* v, int count,
                const SampleGradients& gradients, float* r, float* g, float* b, float* a) const;
};

} // namespace gpu
