#include "gfx/builtin_shaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/device.h"
#include "gpu/simd.h"

using namespace gpu::simd;

namespace {

// A constant buffer's bytes, or zeros where it is missing or short.
struct Constants {
    const uint8_t* data;
    uint32_t size;
    float F(uint32_t at) const
    {
        float f = 0.0f;
        if (data && at + 4 <= size) std::memcpy(&f, data + at, 4);
        return f;
    }
    int32_t I(uint32_t at) const
    {
        int32_t i = 0;
        if (data && at + 4 <= size) std::memcpy(&i, data + at, 4);
        return i;
    }
    void M(uint32_t at, float* m) const
    {
        for (uint32_t k = 0; k < 16; ++k) m[k] = F(at + 4 * k);
    }
};

// (x, y, z, 1) x m, components 0..3.
inline float RowTimes(const float* p, const float* m, int column)
{
    return p[0] * m[column] + p[1] * m[4 + column] + p[2] * m[8 + column] + m[12 + column];
}

struct VertexCommon {
    float wvp[16], wv[16];
    int32_t fogEnable;
    float fogStart, rcpFogRange;
    explicit VertexCommon(const gpu::ShaderConstants& c)
    {
        const Constants mvp{c.data[0], c.size[0]}, material{c.data[1], c.size[1]};
        mvp.M(128, wvp);
        mvp.M(64, wv);
        fogEnable = material.I(4);
        fogStart = material.F(8);
        rcpFogRange = material.F(12);
    }
    void Position(const float* p, float* out) const
    {
        for (int j = 0; j < 4; ++j) out[j] = RowTimes(p, wvp, j);
    }
    float Fog(const float* p) const { return fogEnable ? (RowTimes(p, wv, 2) - fogStart) * rcpFogRange : 0.0f; }
};

// C: POSITION, COLOR.
void VsPositionColour(const gpu::ShaderConstants& c, const float* in, float* out, int count)
{
    const VertexCommon k(c);
    for (int i = 0; i < count; ++i, in += 8, out += 9) {
        k.Position(in, out);
        std::memcpy(out + 4, in + 4, sizeof(float) * 4);
        out[8] = k.Fog(in);
    }
}

// Position, colour at input colourAt, texture coordinates at input uvAt
// (inputs of 4 floats each), as the textured pairs pass them on.
template <int Inputs, int ColourAt, int UvAt>
void VsTextured(const gpu::ShaderConstants& c, const float* in, float* out, int count)
{
    const VertexCommon k(c);
    for (int i = 0; i < count; ++i, in += 4 * Inputs, out += 11) {
        k.Position(in, out);
        std::memcpy(out + 4, in + 4 * ColourAt, sizeof(float) * 4);
        out[8] = in[4 * UvAt];
        out[9] = in[4 * UvAt + 1];
        out[10] = k.Fog(in);
    }
}

// D: POSITION, COLOR, TEXCOORD.
constexpr auto VsPositionColourTexture = VsTextured<3, 1, 2>;
// A: POSITION, NORMAL (unused), COLOR, TEXCOORD.
constexpr auto VsUnlit = VsTextured<4, 2, 3>;

// B: A plus directional and point lights and the ambient colour.
void VsLit(const gpu::ShaderConstants& c, const float* in, float* out, int count)
{
    VsUnlit(c, in, out, count);
    const Constants mvp{c.data[0], c.size[0]}, material{c.data[1], c.size[1]};
    if (material.I(0) == 0) return;
    float world[16];
    mvp.M(0, world);
    LightingConstantBuffer lights{}; // zeros where the buffer is missing or short
    if (c.data[2]) std::memcpy(&lights, c.data[2], std::min<size_t>(c.size[2], sizeof lights));
    for (int i = 0; i < count; ++i, in += 16, out += 11) {
        const float* nIn = in + 4;
        float n[3];
        for (int j = 0; j < 3; ++j) n[j] = nIn[0] * world[j] + nIn[1] * world[4 + j] + nIn[2] * world[8 + j];
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len > 0.0f)
            for (float& v : n) v /= len;
        float p[3];
        for (int j = 0; j < 3; ++j) p[j] = RowTimes(in, world, j);
        float sum[3] = {0, 0, 0};
        for (const LightingConstantBuffer::Light& l : lights.m_dirlights) {
            const float d = -(n[0] * l.posdir[0] + n[1] * l.posdir[1] + n[2] * l.posdir[2]);
            const float f = d > 0.0f ? d : 0.0f;
            for (int j = 0; j < 3; ++j) sum[j] += f * l.diffusecol[j];
        }
        for (const LightingConstantBuffer::Light& l : lights.m_pointlights) {
            const float dv[3] = {p[0] - l.posdir[0], p[1] - l.posdir[1], p[2] - l.posdir[2]};
            const float dist = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
            if (!(dist < l.range)) continue;
            const float dd = dist > 0.0f ? -(n[0] * dv[0] + n[1] * dv[1] + n[2] * dv[2]) / dist : 0.0f;
            const float f = dd > 0.0f ? dd : 0.0f;
            for (int j = 0; j < 3; ++j) sum[j] += f * l.diffusecol[j];
        }
        for (int j = 0; j < 3; ++j) {
            const float v = out[4 + j] * sum[j] + lights.ambientcol[j];
            out[4 + j] = v < 1.0f ? v : 1.0f;
        }
    }
}

// The pixel stages shared by both pixel shaders, after the base colour is in out.
HV_SIMD_CLONES
void FinishPixels(const gpu::PixelContext& c, gpu::PixelSpan& s, const float* fog)
{
    const Constants m{c.constants.data[0], c.constants.size[0]};
    const bool fogOn = m.I(0) != 0, alphaTest = m.I(16) != 0;
    const float ref = m.F(20);
    const int n = s.count;
    if (alphaTest) {
        for (int i = 0; i < n; ++i)
            if (ref >= s.out[3][i]) s.live[i] = 0;
    }
    if (fogOn) {
        const F8 zero = Splat(0.0f), one = Splat(1.0f);
        const F8 colour[3] = {Splat(m.F(4)), Splat(m.F(8)), Splat(m.F(12))};
        for (int i = 0; i < n; i += kLanes) {
            const F8 f = Clamp(Load(fog + i), zero, one);
            for (int ch = 0; ch < 3; ++ch) {
                const F8 base = Load(s.out[ch] + i);
                Store(s.out[ch] + i, base + f * (colour[ch] - base));
            }
        }
    }
}

HV_SIMD_CLONES
void PsUntextured(const gpu::PixelContext& c, gpu::PixelSpan& s)
{
    for (int ch = 0; ch < 4; ++ch) std::memcpy(s.out[ch], s.in[ch], sizeof(float) * size_t(s.count));
    FinishPixels(c, s, s.in[4]);
}

HV_SIMD_CLONES
void PsTextured(const gpu::PixelContext& c, gpu::PixelSpan& s)
{
    const gpu::SampleGradients g{s.ddx[4], s.ddx[5], s.ddy[4], s.ddy[5]};
    c.Sample(0, 0, s.in[4], s.in[5], s.count, g, s.out[0], s.out[1], s.out[2], s.out[3]);
    // A white vertex colour leaves the texel as it is (x * 1 is x).
    const bool white = (s.constantMask & 15) == 15 && s.in[0][0] == 1.0f && s.in[1][0] == 1.0f &&
                       s.in[2][0] == 1.0f && s.in[3][0] == 1.0f;
    if (!white)
        for (int i = 0; i < s.count; i += kLanes)
            for (int ch = 0; ch < 4; ++ch) Store(s.out[ch] + i, Load(s.in[ch] + i) * Load(s.out[ch] + i));
    FinishPixels(c, s, s.in[6]);
}

// With fog off each shader only places its vertices and copies its colour
// and texture coordinates, the fog varying +0 (the lit one with lighting off
// too, when it returns after the unlit one's work).
bool VsPassesWithoutFog(const gpu::ShaderConstants& c) { return Constants{c.data[1], c.size[1]}.I(4) == 0; }
bool VsLitPasses(const gpu::ShaderConstants& c)
{
    const Constants material{c.data[1], c.size[1]};
    return material.I(0) == 0 && material.I(4) == 0;
}

// Each places vertices by VertexCommon::Position: the matrix at byte 128 of
// slot 0. The varyings' sources as the shaders copy them (input * 4 +
// component; -1 the fog's 0).
const gpu::VertexShaderCode kVertex[4] = {
    {"builtin_unlit", VsUnlit, 4, {{"POSITION", 0}, {"NORMAL", 0}, {"COLOR", 0}, {"TEXCOORD", 0}}, 7, 0, 128,
     VsPassesWithoutFog, {8, 9, 10, 11, 12, 13, -1}},
    {"builtin_lit", VsLit, 4, {{"POSITION", 0}, {"NORMAL", 0}, {"COLOR", 0}, {"TEXCOORD", 0}}, 7, 0, 128,
     VsLitPasses, {8, 9, 10, 11, 12, 13, -1}},
    {"builtin_colour", VsPositionColour, 2, {{"POSITION", 0}, {"COLOR", 0}}, 5, 0, 128, VsPassesWithoutFog,
     {4, 5, 6, 7, -1}},
    {"builtin_texture", VsPositionColourTexture, 3, {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}}, 7, 0, 128,
     VsPassesWithoutFog, {4, 5, 6, 7, 8, 9, -1}},
};
// The textured shader leaves the texel as it is under a white vertex colour
// with fog and the alpha test off.
bool PsTexturedCopiesTexel(const gpu::PixelContext& c, const float* flat, uint32_t flatMask)
{
    const Constants m{c.constants.data[0], c.constants.size[0]};
    if (m.I(0) != 0 || m.I(16) != 0 || (flatMask & 15) != 15) return false;
    return flat[0] == 1.0f && flat[1] == 1.0f && flat[2] == 1.0f && flat[3] == 1.0f;
}

// And tints it by a flat vertex colour (the products PsTextured takes).
bool PsTexturedModulatesTexel(const gpu::PixelContext& c, const float* flat, uint32_t flatMask, float* colour)
{
    const Constants m{c.constants.data[0], c.constants.size[0]};
    if (m.I(0) != 0 || m.I(16) != 0 || (flatMask & 15) != 15) return false;
    for (int ch = 0; ch < 4; ++ch) colour[ch] = flat[ch];
    return true;
}

const gpu::PixelShaderCode kPixelTextured{"builtin_textured", PsTextured, 7, PsTexturedCopiesTexel, 4, 5, true,
                                          PsTexturedModulatesTexel};
const gpu::PixelShaderCode kPixelUntextured{"builtin_untextured", PsUntextured, 5, nullptr, 0, 0, true};

const gpu::InputElementDesc kLayout16[] = {
    {"POSITION", 0, gpu::DXGI_FORMAT_R32G32B32_FLOAT, 0, 0},
    {"COLOR", 0, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, 0, 12},
};
const gpu::InputElementDesc kLayout24[] = {
    {"TEXCOORD", 0, gpu::DXGI_FORMAT_R32G32_FLOAT, 0, 0},
    {"COLOR", 0, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, 0, 8},
    {"POSITION", 0, gpu::DXGI_FORMAT_R32G32B32_FLOAT, 0, 12},
};
const gpu::InputElementDesc kLayout36[] = {
    {"POSITION", 0, gpu::DXGI_FORMAT_R32G32B32_FLOAT, 0, 0},
    {"NORMAL", 0, gpu::DXGI_FORMAT_R32G32B32_FLOAT, 0, 12},
    {"COLOR", 0, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, 0, 24},
    {"TEXCOORD", 0, gpu::DXGI_FORMAT_R32G32_FLOAT, 0, 28},
};

} // namespace

const gpu::VertexShaderCode& BuiltinShader_Vertex(BuiltinPair pair) { return kVertex[pair]; }

const gpu::PixelShaderCode& BuiltinShader_Pixel(BuiltinPair pair)
{
    return pair == kPairC ? kPixelUntextured : kPixelTextured;
}

const gpu::InputElementDesc* BuiltinShader_Layout(uint32_t bytes, uint32_t* count)
{
    switch (bytes) {
    case 16: *count = 2; return kLayout16;
    case 24: *count = 3; return kLayout24;
    default: *count = 4; return kLayout36;
    }
}
