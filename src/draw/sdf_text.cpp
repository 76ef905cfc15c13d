/*
 * Draws distance-field text by turning the alpha of a glyph texel into edge coverage, with
 * software shader programs registered on the device and a begin and end pair around each text
 * pass. The begin picks a mode, selects the matching game shader, computes thresholds from the
 * font's spread and effects, and switches the sampler to linear filtering; the end flushes the
 * batch and puts the state back. The two share s_sdf, whose mode tells whether a pass is open.
 * Uniforms set by the begin reach the pixel programs as bytes at fixed offsets, so the constant
 * tables and the offsets read through Word must agree.
 */
#include "draw/sdf_text.h"

#include <cstring>
#include <iterator>

#include "draw/font.h"
#include "draw/freetype_font.h"
#include "gfx/render_state.h"
#include "gfx/shader_resource.h"
#include "gfx/vertex_batch.h"
#include "gpu/shader.h"
#include "gpu/shader_registry.h"

const char* const kSdfVertexProgram = "hv_sdf_vs";
const char* const kSdfPixelPrograms[3] = {"hv_sdf_ps", "hv_sdf_effect_ps", "hv_sdf_blur_ps"};
const char* const kSdfShaderNames[3] = {"__vv_sdf_shader", "__vv_sdf_effect_shader", "__vv_sdf_blur_shader"};

namespace {

// ---- the programs ----

float Word(const gpu::ShaderConstants& c, int slot, uint32_t at)
{
    // A missing buffer, or one too short for the word, reads as 0; the effect switches then count
    // as off. The copy avoids assuming that the bytes are aligned for a float.
    float f = 0;
    if (c.data[slot] && at + 4 <= c.size[slot]) std::memcpy(&f, c.data[slot] + at, 4);
    return f;
}

// Position times world-view-projection (hv_Matrices' fifth, stored
// transposed); colour and texture coordinates passed on.
void SdfVertex(const gpu::ShaderConstants& c, const float* in, float* out, int count)
{
    float m[16];
    // Byte 256 is where the fifth matrix starts: four matrices of 16 floats take 4 x 64 bytes, and
    // the fifth ends at 320, the size declared in kVertexBuffers.
    for (uint32_t k = 0; k < 16; ++k) m[k] = Word(c, 0, 256 + 4 * k);
    // A vertex comes in as three groups of four floats and goes out as ten: position 4, colour 4,
    // texture coordinates 2. The steps must match those layouts.
    for (int i = 0; i < count; ++i, in += 12, out += 10) {
        const float p[4] = {in[0], in[1], in[2], 1.0f};
        for (int j = 0; j < 4; ++j) out[j] = p[0] * m[4 * j] + p[1] * m[4 * j + 1] + p[2] * m[4 * j + 2] + p[3] * m[4 * j + 3];
        std::memcpy(out + 4, in + 4, 16);
        out[8] = in[8], out[9] = in[9];
    }
}

// Half the width of the smoothed edge, in distance-field units.
constexpr float kEdge = 0.04f;

// 0 below lo, 1 above hi, smooth between; a step at lo when hi is not above lo.
float Smooth(float lo, float hi, float x)
{
    // Written as a negated test so that equal limits, and NaN limits too, skip the division below.
    if (!(hi > lo)) return x >= lo ? 1.0f : 0.0f;
    float t = (x - lo) / (hi - lo);
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    // The cubic flattens both ends of the ramp: t 0.25 gives 0.0625 x 2.5 = 0.15625, and t 0.5
    // stays 0.5.
    return t * t * (3.0f - 2.0f * t);
}

// The distance field (the texel's alpha) at each pixel.
void Distances(const gpu::PixelContext& c, const gpu::PixelSpan& s, float* d)
{
    // The sampler fills four channels, but the first three are discarded and the alpha lands
    // directly in d.
    float r[gpu::kSpanMax], g[gpu::kSpanMax], b[gpu::kSpanMax];
    // Pixel inputs leave out the position, so channels 0 to 3 are the colour and 4 and 5 the
    // texture coordinates. Their gradients go along for the sampler.
    c.Sample(0, 0, s.in[4], s.in[5], s.count, gpu::SampleGradients{s.ddx[4], s.ddx[5], s.ddy[4], s.ddy[5]}, r, g, b, d);
}

void SdfPlain(const gpu::PixelContext& c, gpu::PixelSpan& s)
{
    float d[gpu::kSpanMax];
    Distances(c, s, d);
    for (int i = 0; i < s.count; ++i) {
        for (int ch = 0; ch < 3; ++ch) s.out[ch][i] = s.in[ch][i];
        // The glyph's edge lies at 0.5: coverage is 0 at 0.46, one half at 0.5 and 1 at 0.54.
        s.out[3][i] = s.in[3][i] * Smooth(0.5f - kEdge, 0.5f + kEdge, d[i]);
    }
}

// The effect layers from the back: glow, outline, then the core in the
// vertex colour; composed premultiplied and handed out straight.
void SdfEffect(const gpu::PixelContext& c, gpu::PixelSpan& s)
{
    const gpu::ShaderConstants& k = c.constants;
    // The switches are stored as floats, hence the comparison with zero.
    const bool glow = Word(k, 0, 0) != 0.0f, outline = Word(k, 0, 48) != 0.0f;
    const float glowMin = Word(k, 0, 16), glowMax = Word(k, 0, 20);
    const float outlineT = Word(k, 0, 52), coreT = Word(k, 0, 80);
    float glowCol[4], outlineCol[4], coreCol[4];
    for (uint32_t ch = 0; ch < 4; ++ch) {
        glowCol[ch] = Word(k, 0, 32 + 4 * ch);
        outlineCol[ch] = Word(k, 0, 64 + 4 * ch);
        coreCol[ch] = Word(k, 0, 96 + 4 * ch);
    }
    float d[gpu::kSpanMax];
    Distances(c, s, d);
    for (int i = 0; i < s.count; ++i) {
        float rgb[3] = {0, 0, 0}, a = 0;
        // Lays a colour over what has gathered so far. The result stays premultiplied, so an
        // opaque outline under a core of alpha 0.5 gives 0.5 + 1 x 0.5 = 1 for the alpha. The
        // calls below must run from back to front.
        const auto over = [&](const float* col, float coverage) {
            const float la = col[3] * coverage;
            for (int ch = 0; ch < 3; ++ch) rgb[ch] = col[ch] * la + rgb[ch] * (1.0f - la);
            a = la + a * (1.0f - la);
        };
        if (glow) over(glowCol, Smooth(glowMin, glowMax, d[i]));
        if (outline) over(outlineCol, Smooth(outlineT - kEdge, outlineT + kEdge, d[i]));
        // Just the core takes the vertex colour. The vertex alpha is left out here and applied to
        // the finished pixel below, so glow and outline fade with the text.
        const float core[4] = {coreCol[0] * s.in[0][i], coreCol[1] * s.in[1][i], coreCol[2] * s.in[2][i], coreCol[3]};
        over(core, Smooth(coreT - kEdge, coreT + kEdge, d[i]));
        // Dividing by the alpha undoes the premultiplication; a fully transparent pixel gets black
        // instead of a division by zero.
        for (int ch = 0; ch < 3; ++ch) s.out[ch][i] = a > 0.0f ? rgb[ch] / a : 0.0f;
        s.out[3][i] = a * s.in[3][i];
    }
}

void SdfBlur(const gpu::PixelContext& c, gpu::PixelSpan& s)
{
    const gpu::ShaderConstants& k = c.constants;
    const float lo = Word(k, 0, 0), hi = Word(k, 0, 4);
    float d[gpu::kSpanMax];
    Distances(c, s, d);
    for (int i = 0; i < s.count; ++i) {
        for (uint32_t ch = 0; ch < 3; ++ch) s.out[ch][i] = Word(k, 0, 16 + 4 * ch);
        // Byte 28 is the fourth float of the colour that starts at 16, its alpha.
        s.out[3][i] = Word(k, 0, 28) * Smooth(lo, hi, d[i]) * s.in[3][i];
    }
}

// The 6 here and in kPixels matches the floats SdfVertex writes after the position: 10 - 4.
const gpu::VertexShaderCode kVertex{"hv_sdf_vs", SdfVertex, 3, {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}}, 6};
const gpu::PixelShaderCode kPixels[3] = {{"hv_sdf_ps", SdfPlain, 6},
                                         {"hv_sdf_effect_ps", SdfEffect, 6},
                                         {"hv_sdf_blur_ps", SdfBlur, 6}};

const gpu::ShaderBufferInfo kVertexBuffers[] = {{"VSMatrices", 0, 320}};
const gpu::ShaderConstantInfo kVertexConstants[] = {{"hv_Matrices", 0, 0, 320, 5, 4, 4, 5}};
const gpu::ShaderSamplerInfo kSamplers[] = {{"hv_BaseTexture", 0}};
const gpu::ShaderBufferInfo kEffectBuffers[] = {{"SDFEffect", 0, 112}};
// The first two numbers that differ from row to row are the byte offset and size. SdfEffect reads
// these same offsets, so moving a constant means changing both; the last colour ends at 96 + 16 =
// 112, the buffer's size.
const gpu::ShaderConstantInfo kEffectConstants[] = {
    {"hv_SDF_DrawGlow", 0, 0, 4, 3, 1, 1, 0},       {"hv_SDF_Glow_MinMax", 0, 16, 8, 3, 2, 1, 0},
    {"hv_SDF_Glow_Col", 0, 32, 16, 3, 4, 1, 0},     {"hv_SDF_DrawOutline", 0, 48, 4, 3, 1, 1, 0},
    {"hv_SDF_Outline_Thresh", 0, 52, 4, 3, 1, 1, 0}, {"hv_SDF_Outline_Col", 0, 64, 16, 3, 4, 1, 0},
    {"hv_SDF_Core_Thresh", 0, 80, 4, 3, 1, 1, 0},   {"hv_SDF_Core_Col", 0, 96, 16, 3, 4, 1, 0},
};
const gpu::ShaderBufferInfo kBlurBuffers[] = {{"SDFBlur", 0, 32}};
const gpu::ShaderConstantInfo kBlurConstants[] = {{"hv_SDF_Blur_MinMax", 0, 0, 8, 3, 2, 1, 0},
                                                  {"hv_SDF_Blur_Col", 0, 16, 16, 3, 4, 1, 0}};

// ---- the bracket ----

struct SdfState {
    // Stays -1 outside a pass; a begin tests it to refuse nesting, and an end to see whether there
    // is anything to undo.
    int32_t mode = -1;
    int32_t stage = 0;
    uint32_t savedFilter[2] = {};
};
SdfState s_sdf;

float ClampT(float x, float g)
{
    // Turns a distance outward from the glyph's edge into a field threshold, which falls as the
    // distance grows. With a spread of 8, g is 1/16: distance 0 gives 0.5 and distance 2 gives 1 -
    // (0.125 + 0.5) = 0.375. The limits keep the result strictly between 0 and 1.
    const float v = 1.0f - (x * g + 0.5f);
    return v < 0.001f ? 0.001f : (v > 0.9999f ? 0.9999f : v);
}

void Colour(const char* uniform, const ShaderResource* shader, uint32_t colour, float alpha)
{
    // Red is in the low byte, so 0x0000FF feeds (1, 0, 0); the colour word's top byte is ignored
    // in favour of the separate alpha.
    Shader_SetUniformF(Shader_GetUniformHandle(shader, uniform), 4, double(colour & 0xFF) / 255.0,
                       double((colour >> 8) & 0xFF) / 255.0, double((colour >> 16) & 0xFF) / 255.0, alpha);
}
void Value(const char* uniform, const ShaderResource* shader, double x)
{
    Shader_SetUniformF(Shader_GetUniformHandle(shader, uniform), 1, x, 0, 0, 0);
}

void FeedEffect(const ShaderResource* shader, const FontEffects& e, float g)
{
    const float t = e.thickness;
    Value("hv_SDF_DrawGlow", shader, e.glowEnable ? 1 : 0);
    // The glow's outer end goes first because it has the lower threshold: with spread 8 and
    // thickness 0, a start of 1 and an end of 4 give 0.4375 and 0.25, so the range is 0.25 to
    // 0.4375.
    Shader_SetUniformF(Shader_GetUniformHandle(shader, "hv_SDF_Glow_MinMax"), 2, ClampT(t + e.glowEnd, g),
                       ClampT(t + e.glowStart, g), 0, 0);
    Colour("hv_SDF_Glow_Col", shader, e.glowColour, e.glowAlpha);
    Value("hv_SDF_DrawOutline", shader, e.outlineEnable ? 1 : 0);
    Value("hv_SDF_Outline_Thresh", shader, ClampT(t + e.outlineDistance, g));
    Colour("hv_SDF_Outline_Col", shader, e.outlineColour, e.outlineAlpha);
    Value("hv_SDF_Core_Thresh", shader, ClampT(t, g));
    Colour("hv_SDF_Core_Col", shader, e.coreColour, e.coreAlpha);
}

void FeedBlur(const ShaderResource* shader, const FontEffects& e, float g)
{
    // The softness is split evenly about the edge: with spread 8, thickness 0 and softness 4, h is
    // 2 and the ramp runs from 0.375 to 0.625.
    const float t = e.thickness, h = e.dropShadowSoftness / 2;
    Shader_SetUniformF(Shader_GetUniformHandle(shader, "hv_SDF_Blur_MinMax"), 2, ClampT(t + h, g),
                       1.0f - ((t - h) * g + 0.5f), 0, 0);
    Colour("hv_SDF_Blur_Col", shader, e.dropShadowColour, e.dropShadowAlpha);
}

} // namespace

void SdfText_RegisterShaders()
{
    gpu::ShaderRegistry_Add({kSdfVertexProgram, &kVertex, nullptr, kVertexBuffers, 1, kVertexConstants, 1, nullptr, 0});
    gpu::ShaderRegistry_Add({kSdfPixelPrograms[0], nullptr, &kPixels[0], nullptr, 0, nullptr, 0, kSamplers, 1});
    gpu::ShaderRegistry_Add({kSdfPixelPrograms[1], nullptr, &kPixels[1], kEffectBuffers, 1, kEffectConstants,
                             uint32_t(std::size(kEffectConstants)), kSamplers, 1});
    gpu::ShaderRegistry_Add({kSdfPixelPrograms[2], nullptr, &kPixels[2], kBlurBuffers, 1, kBlurConstants,
                             uint32_t(std::size(kBlurConstants)), kSamplers, 1});
}

bool Font_HasActiveEffects(const Font* font, const FontEffects* effects)
{
    if (!font || Shader_InEffect() || !font->sdf) return false;
    const FontEffects& e = effects ? *effects : font->effects;
    return e.enabled && e.dropShadowEnable;
}

void Font_BeginSDFDraw(const Font& font, bool shadowPass, const FontEffects* effects)
{
    // The rasteriser takes the spread of the font drawn (glyphs entering the
    // cache set their own as well), whatever shader the text draws with.
    if (font.IsFreeType()) FreeType_SetSpread(font.sdfSpread, font.name.c_str());
    const FontEffects& e = effects ? *effects : font.effects;
    if (Shader_InEffect() || s_sdf.mode >= 0) return;
    // Disabled effects win over the pass: mode 0 is chosen even for a shadow pass.
    const int32_t mode = !e.enabled ? 0 : (shadowPass && e.dropShadowEnable ? 2 : 1);
    ShaderResource* shader = Shader_FromIndex(Shader_FindByName(kSdfShaderNames[mode]));
    if (!shader) return;
    Shader_Set(shader);
    Shader_Apply();
    if (Shader_InEffect() != shader) return; // no program: the text draws as it would without
    // A spread of zero or less counts as 1, which keeps the divisor positive.
    const float g = 1.0f / (2.0f * float(font.sdfSpread > 0 ? font.sdfSpread : 1));
    if (mode == 1) FeedEffect(shader, e, g);
    if (mode == 2) FeedBlur(shader, e, g);
    s_sdf.stage = Shader_BaseTextureStage() >= 0 ? Shader_BaseTextureStage() : 0;
    // Both filters must be read before the linear ones overwrite them, as the end restores exactly
    // these values on the same stage.
    s_sdf.savedFilter[0] = g_RenderStateManager.GetSamplerState(s_sdf.stage, SS_MAGFILTER);
    s_sdf.savedFilter[1] = g_RenderStateManager.GetSamplerState(s_sdf.stage, SS_MINFILTER);
    g_RenderStateManager.SetSamplerState(s_sdf.stage, SS_MAGFILTER, 1);
    g_RenderStateManager.SetSamplerState(s_sdf.stage, SS_MINFILTER, 1);
    // Set last, so the early returns above leave the mode at -1 and the matching end does nothing.
    s_sdf.mode = mode;
}

void Font_EndSDFDraw()
{
    if (s_sdf.mode < 0) return;
    // Glyphs still in the batch must be drawn before the filters and shader change, or they would
    // be drawn with the restored state.
    GR_VertexBatch_Flush();
    g_RenderStateManager.SetSamplerState(s_sdf.stage, SS_MAGFILTER, s_sdf.savedFilter[0]);
    g_RenderStateManager.SetSamplerState(s_sdf.stage, SS_MINFILTER, s_sdf.savedFilter[1]);
    // Clearing to none restores the earlier state, because a pass opens only when no shader was in
    // effect.
    Shader_Set(nullptr);
    Shader_Apply();
    s_sdf.mode = -1;
}

int32_t Font_SDFMode() { return s_sdf.mode; }
