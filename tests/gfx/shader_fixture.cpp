/*
 * Turns two C++ functions and their hand-written reflection tables into entries of the shader
 * table. TestShader registers the pair, then ProgramOf copies each registry record into a
 * data-file program description. LoadShaders writes those descriptions into an in-memory file
 * image, finds its SHDR chunk and runs the loader on it. The offsets the shader functions read
 * must agree with the constant tables, since nothing here ties one to the other.
 */
#include "shader_fixture.h"

#include <cstring>
#include <iterator>

#include "datafile/header.h"
#include "gfx/shader_resource.h"
#include "gpu/device.h"
#include "gpu/shader_registry.h"
#include "runner/data_file.h"
#include "runner/shader_chunk.h"

namespace shader_test {

namespace {


// Position moved by u_offset, times world-view-projection (stored transposed).
void TestVertex(const gpu::ShaderConstants& c, const float* in, float* out, int count)
{
    const float ox = ConstantFloat(c, 1, 0), oy = ConstantFloat(c, 1, 4);
    for (int i = 0; i < count; ++i, in += 8, out += 8) {
        const float p[4] = {in[0] + ox, in[1] + oy, in[2], 1.0f};
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            // Byte 256 starts the fifth 64-byte matrix of the buffer. Being transposed, the
            // coefficients of output j lie together in one 16-byte row: j = 3, k = 0 reads byte
            // 304.
            for (int k = 0; k < 4; ++k) sum += p[k] * ConstantFloat(c, 0, 256 + 16 * uint32_t(j) + 4 * uint32_t(k));
            out[j] = sum;
        }
        std::memcpy(out + 4, in + 4, 16);
    }
}

void TestPixel(const gpu::PixelContext& c, gpu::PixelSpan& s)
{
    float tint[4];
    for (int k = 0; k < 4; ++k) tint[k] = ConstantFloat(c.constants, 0, 4 * uint32_t(k));
    float texel[4][gpu::kSpanMax];
    const bool textured = c.HasTexture(3);
    if (textured) {
        float u[gpu::kSpanMax], v[gpu::kSpanMax];
        // Every pixel of the span samples the same point, so the gradients passed below are zero.
        for (int i = 0; i < s.count; ++i) u[i] = v[i] = 0.5f;
        c.Sample(3, 3, u, v, s.count, gpu::SampleGradients{0, 0, 0, 0}, texel[0], texel[1], texel[2], texel[3]);
    }
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < s.count; ++i) s.out[ch][i] = s.in[ch][i] * tint[ch] * (textured ? texel[ch][i] : 1.0f);
}

const gpu::VertexShaderCode kVertex{"t_vs", TestVertex, 2, {{"POSITION", 0}, {"COLOR", 0}}, 4};
const gpu::PixelShaderCode kPixel{"t_ps", TestPixel, 4};

const gpu::ShaderBufferInfo kVertexBuffers[] = {{"VSMatrices", 0, 320}, {"VSExtra", 1, 96}};
// Fields: name, buffer, offset, size, type, columns, rows, elements. Uniform handles follow table
// order, vertex constants first, so inserting a row shifts the numbers the tests expect.
const gpu::ShaderConstantInfo kVertexConstants[] = {
    {"hv_Matrices", 0, 0, 320, 5, 4, 4, 5},   {"u_offset", 1, 0, 8, 3, 2, 1, 0},
    {"hv_FogStart", 1, 16, 4, 3, 1, 1, 0},    {"hv_RcpFogRange", 1, 20, 4, 3, 1, 1, 0},
    {"hv_VS_FogEnabled", 1, 24, 4, 2, 1, 1, 0}, {"u_matrix", 1, 32, 64, 5, 4, 4, 0},
};
const gpu::ShaderBufferInfo kPixelBuffers[] = {{"PSConstants", 0, 160}, {"PSLights", 1, 400}};
// Array elements start on 16-byte boundaries and the last one is not padded: three float2 take 16
// + 16 + 8 = 40 bytes, two float3 take 16 + 12 = 28.
const gpu::ShaderConstantInfo kPixelConstants[] = {
    {"u_tint", 0, 0, 16, 3, 4, 1, 0},
    {"_u_scale", 0, 16, 4, 3, 1, 1, 0},
    {"u_weights", 0, 32, 40, 3, 2, 1, 3},
    {"u_vec3s", 0, 80, 28, 3, 3, 1, 2},
    {"u_ints", 0, 112, 16, 2, 4, 1, 0},
    {"hv_FogColour", 0, 128, 16, 3, 4, 1, 0},
    {"hv_AlphaTestEnabled", 0, 144, 4, 2, 1, 1, 0},
    {"hv_AlphaRefValue", 0, 148, 4, 3, 1, 1, 0},
    {"hv_PS_FogEnabled", 0, 152, 4, 2, 1, 1, 0},
    {"hv_LightingEnabled", 0, 156, 4, 2, 1, 1, 0},
    {"hv_Lights_Direction", 1, 0, 128, 3, 4, 1, 8},
    {"hv_Lights_PosRange", 1, 128, 128, 3, 4, 1, 8},
    {"hv_Lights_Colour", 1, 256, 128, 3, 4, 1, 8},
    {"hv_AmbientColour", 1, 384, 16, 3, 4, 1, 0},
};
const gpu::ShaderSamplerInfo kPixelSamplers[] = {{"hv_BaseTexture", 2}, {"sampler__u_extra", 3}};

} // namespace

float ConstantFloat(const gpu::ShaderConstants& c, int slot, uint32_t at)
{
    float f = 0;
    // An unset slot, or a float that would run past the end, leaves the 0. With a size of 8, byte
    // 4 is readable and byte 5 is not.
    if (c.data[slot] && at + 4 <= c.size[slot]) std::memcpy(&f, c.data[slot] + at, 4);
    return f;
}

void RegisterTestShaders()
{
    gpu::ShaderRegistry_Add({"t_vs", &kVertex, nullptr, kVertexBuffers, 2, kVertexConstants,
                             uint32_t(std::size(kVertexConstants)), nullptr, 0});
    gpu::ShaderRegistry_Add({"t_ps", nullptr, &kPixel, kPixelBuffers, 2, kPixelConstants,
                             uint32_t(std::size(kPixelConstants)), kPixelSamplers, 2});
}

DataFile::ShaderProgramDesc ProgramOf(const char* name)
{
    DataFile::ShaderProgramDesc p;
    const gpu::RegisteredShader* s = gpu::ShaderRegistry_Find(name);
    // An unregistered name gives a default record, without reflection or code.
    if (s == nullptr) return p;
    for (uint32_t i = 0; i < s->bufferCount; ++i) p.buffers.push_back({s->buffers[i].name, s->buffers[i].slot, s->buffers[i].size});
    for (uint32_t i = 0; i < s->constantCount; ++i) {
        const gpu::ShaderConstantInfo& k = s->constants[i];
        p.constants.push_back({k.name, k.buffer, k.offset, k.size, k.type, k.columns, k.rows, k.elements});
    }
    for (uint32_t i = 0; i < s->samplerCount; ++i) p.samplers.push_back({s->samplers[i].name, s->samplers[i].slot});
    if (s->vertex)
        for (uint32_t i = 0; i < s->vertex->inputCount; ++i)
            p.inputs.push_back({s->vertex->inputs[i].name, s->vertex->inputs[i].index});
    p.code = gpu::ShaderRegistry_ByteCode(name);
    return p;
}

DataFile::ShaderDesc TestShader(const char* name, uint32_t kind)
{
    // Must come first, because ProgramOf reads the registry.
    RegisterTestShaders();
    DataFile::ShaderDesc d;
    d.name = name;
    d.kind = kind;
    d.vertex = ProgramOf("t_vs");
    d.pixel = ProgramOf("t_ps");
    d.attributes = {"in_Position", "in_Colour"};
    return d;
}

bool LoadShaders(const std::vector<std::optional<DataFile::ShaderDesc>>& shaders)
{
    DataFile::Writer w;
    DataFile::AddGen8(w, DataFile::Gen8Desc{});
    DataFile::AddShdr(w, shaders);
    const DataFile::Image image = w.Build();
    const DataFile::ChunkPlace* place = image.FindChunk("SHDR");
    // The view is built on the bytes of image, which therefore has to outlive the reading below.
    const DataView view(image.bytes.data(), uint32_t(image.bytes.size()));
    // The chunk's contents begin after its 8-byte header.
    ChunkReader chunk(view, DataFile_Tag("SHDR"), place->header + 8, place->length);
    // A refused chunk returns before Shader_Load, so the graphics layer's load step is not run for
    // it.
    if (!SHDR_Load(chunk)) return false;
    Shader_Load();
    return true;
}

} // namespace shader_test
