// A pixel shader that tints black, for the skeleton drawing tests: the texel
// times the vertex colour, plus the "hv_SpineTintBlackColour" uniform where
// the texel is dark (1 - texel). Loaded as shader 0 of the shader table.
#pragma once

#include "draw/sdf_text.h"
#include "gfx/shader_fixture.h"
#include "gpu/shader_registry.h"

inline void SkeletonTintBlackPixel(const gpu::PixelContext& c, gpu::PixelSpan& s)
{
    float dark[3];
    for (uint32_t k = 0; k < 3; ++k) dark[k] = shader_test::ConstantFloat(c.constants, 0, 4 * k);
    float t[4][gpu::kSpanMax];
    c.Sample(0, 0, s.in[4], s.in[5], s.count, gpu::SampleGradients{s.ddx[4], s.ddx[5], s.ddy[4], s.ddy[5]}, t[0], t[1],
             t[2], t[3]);
    for (int i = 0; i < s.count; ++i) {
        for (int ch = 0; ch < 3; ++ch) s.out[ch][i] = t[ch][i] * s.in[ch][i] + (1.0f - t[ch][i]) * dark[ch];
        s.out[3][i] = t[3][i] * s.in[3][i];
    }
}

// Registers the shader with the device and reads it into the shader table as
// "sh_tint_black"; false when the table refuses it.
inline bool SkeletonTintShader_Load()
{
    static const gpu::PixelShaderCode pixel{"t_tint_black_ps", SkeletonTintBlackPixel, 6};
    static const gpu::ShaderBufferInfo buffers[] = {{"PSTint", 0, 16}};
    static const gpu::ShaderConstantInfo constants[] = {{"hv_SpineTintBlackColour", 0, 0, 16, 3, 4, 1, 0}};
    static const gpu::ShaderSamplerInfo samplers[] = {{"hv_BaseTexture", 0}};
    SdfText_RegisterShaders();
    gpu::ShaderRegistry_Add({"t_tint_black_ps", nullptr, &pixel, buffers, 1, constants, 1, samplers, 1});
    DataFile::ShaderDesc tint;
    tint.name = "sh_tint_black";
    tint.kind = 1;
    tint.vertex = shader_test::ProgramOf("hv_sdf_vs");
    tint.pixel = shader_test::ProgramOf("t_tint_black_ps");
    tint.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
    return shader_test::LoadShaders({tint});
}
