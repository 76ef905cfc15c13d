// Script shader uniforms: uploads per second of a float4, a 32-float array
// and a transposed matrix into the shader in effect (CPU copies), the same
// float4 through the builtin call compiled code makes, and a float4 upload
// followed by a one-triangle draw that sends the constants to the device.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/builtin.h"
#include "core/value.h"
#include "datafile/header.h"
#include "datafile/shaders.h"
#include "gfx/shader_builtins.h"
#include "gfx/shader_resource.h"
#include "gfx/vertex_batch.h"
#include "gfx_stage.h"
#include "gpu/device.h"
#include "gpu/shader_registry.h"
#include "runner/data_file.h"
#include "runner/shader_chunk.h"

namespace {

// Maps positions on the 128 x 128 stage to clip space: x 0 to 128 becomes -1 to 1, and y is
// flipped, so 0 becomes 1 and 128 becomes -1. The fourth float of each input is skipped.
void BenchVertex(const gpu::ShaderConstants&, const float* in, float* out, int count)
{
    for (int i = 0; i < count; ++i, in += 4, out += 4) {
        out[0] = in[0] / 64.0f - 1.0f;
        out[1] = 1.0f - in[1] / 64.0f;
        out[2] = 0.0f;
        out[3] = 1.0f;
    }
}

// Fills the span with the first 16 bytes of the constants, which is where u_tint lies. Output is
// stored per channel, so the channel is the outer index.
void BenchPixel(const gpu::PixelContext& c, gpu::PixelSpan& s)
{
    float tint[4];
    std::memcpy(tint, c.constants.data[0], 16);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < s.count; ++i) s.out[ch][i] = tint[ch];
}

const gpu::VertexShaderCode kBenchVs{"bench_vs", BenchVertex, 1, {{"POSITION", 0}}, 0};
const gpu::PixelShaderCode kBenchPs{"bench_ps", BenchPixel, 0};

// The shader "sh_bench" in effect: uniform 0 "u_tint" (float4), 1 "u_values"
// (float4[8]), 2 "u_matrix" (4 x 4, kind 1: stored transposed).
class ShaderStage {
public:
    // The stage is a member and so is set up before this body runs. Its size must agree with the
    // divisor 64 in BenchVertex.
    ShaderStage() : stage_(128, 128, 1)
    {
        // Both programs must be registered before ShaderRegistry_ByteCode looks them up by name
        // below.
        gpu::ShaderRegistry_Add({"bench_vs", &kBenchVs, nullptr, nullptr, 0, nullptr, 0, nullptr, 0});
        gpu::ShaderRegistry_Add({"bench_ps", nullptr, &kBenchPs, nullptr, 0, nullptr, 0, nullptr, 0});
        DataFile::ShaderProgramDesc vs, ps;
        vs.inputs = {{"POSITION", 0}};
        vs.code = gpu::ShaderRegistry_ByteCode("bench_vs");
        // The 208 bytes are the three uniforms end to end: u_tint at 0 (16 bytes), u_values at 16
        // (128) and u_matrix at 144 (64). A change to one size moves the offsets after it and this
        // total.
        ps.buffers = {{"Constants", 0, 208}};
        ps.constants = {{"u_tint", 0, 0, 16, 3, 4, 1, 0}, {"u_values", 0, 16, 128, 3, 4, 1, 8},
                        {"u_matrix", 0, 144, 64, 5, 4, 4, 0}};
        ps.code = gpu::ShaderRegistry_ByteCode("bench_ps");
        DataFile::ShaderDesc shader;
        shader.name = "sh_bench";
        shader.vertex = vs;
        shader.pixel = ps;
        DataFile::Writer w;
        DataFile::AddGen8(w, DataFile::Gen8Desc{});
        DataFile::AddShdr(w, {shader});
        const DataFile::Image image = w.Build();
        const DataFile::ChunkPlace* place = image.FindChunk("SHDR");
        const DataView view(image.bytes.data(), uint32_t(image.bytes.size()));
        ChunkReader chunk(view, DataFile_Tag("SHDR"), place->header + 8, place->length);
        SHDR_Load(chunk);
        Shader_Load();
        // sh_bench is the sole shader in the chunk, hence index 0.
        Shader_Set(Shader_FromIndex(0));
        Shader_Apply();
    }
    // The body runs before stage_ is destroyed, so the shaders are freed while the stage still
    // exists.
    ~ShaderStage() { Shader_Free(); }

private:
    Stage stage_;
};

void BM_UniformFloat4(benchmark::State& state)
{
    ShaderStage stage;
    float x = 0;
    for (auto _ : state) {
        Shader_ApplyPending();
        benchmark::DoNotOptimize(Shader_SetUniformF(0, 4, x, 0.5, 0.25, 1));
        x += 1.0f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UniformFloat4);

void BM_UniformArray32(benchmark::State& state)
{
    ShaderStage stage;
    // 32 floats are 128 bytes, which fills all eight float4 elements of u_values.
    std::vector<float> values(32, 0.5f);
    for (auto _ : state) {
        Shader_ApplyPending();
        benchmark::DoNotOptimize(Shader_SetUniformFArray(1, 32, values.data()));
        values[0] += 1.0f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UniformArray32);

void BM_UniformMatrixTransposed(benchmark::State& state)
{
    ShaderStage stage;
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    for (auto _ : state) {
        Shader_ApplyPending();
        benchmark::DoNotOptimize(Shader_SetUniformMatrices(2, 1, m));
        // Element 12 is the x translation, next to 6 and 7 in elements 13 and 14. Changing it
        // keeps the uploads from all carrying the same matrix.
        m[12] += 1.0f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UniformMatrixTransposed);

void BM_UniformFloat4Builtin(benchmark::State& state)
{
    ShaderStage stage;
    // A function-local static registers the builtins once per process, even when the library
    // enters this function again.
    static const bool registered = [] {
        Shader_RegisterBuiltins();
        return true;
    }();
    (void)registered;
    int id = -1;
    Code_FunctionIdByName("shader_set_uniform_f", &id);
    RValue args[5];
    RValue* pointers[5];
    // Argument 0 is the uniform's handle, 0 for u_tint, and the other four are its components. The
    // call takes pointers, so raising args[1].val in the loop reaches the next call without
    // rebuilding the list.
    for (int i = 0; i < 5; ++i) {
        RValue_InitReal(&args[i], i == 0 ? 0.0 : 0.5);
        pointers[i] = &args[i];
    }
    RValue result;
    RValue_InitUndefined(&result);
    for (auto _ : state) {
        VM_CallBuiltin(nullptr, nullptr, result, 5, id, pointers);
        args[1].val += 1.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UniformFloat4Builtin);

// An upload and a draw of one small triangle: the constants reach the device each time.
void BM_UniformUploadAndDraw(benchmark::State& state)
{
    ShaderStage stage;
    struct V {
        float x, y, z;
        uint32_t colour;
    };
    float x = 0;
    int64_t draws = 0;
    for (auto _ : state) {
        // The uniform is set before the flush that submits the triangle, so the draw uses this
        // iteration's tint.
        Shader_SetUniformF(0, 4, x, 0.5, 0.25, 1);
        auto* v = static_cast<V*>(GR_VertexBatch_Reserve(PR_TRIANGLELIST, nullptr, VF_POSITION_COLOUR, 3));
        // The corners span 4 pixels each way, about 8 pixels of area, which keeps pixel work small
        // beside the upload and the draw.
        v[0] = V{0, 0, 0, 0xFFFFFFFFu};
        v[1] = V{4, 0, 0, 0xFFFFFFFFu};
        v[2] = V{0, 4, 0, 0xFFFFFFFFu};
        GR_VertexBatch_Flush();
        x += 1.0f;
        // A frame's worth: the draws run and the vertex ring is reused.
        if (++draws % 256 == 0) {
            // The queued draws run before the frame is ended, since they still read vertices from
            // the ring that is about to be reused.
            GR_D3D_Context->Flush();
            GR_VertexBatch_EndFrame();
        }
    }
    // Runs the draws left after the last full 256: of 1,000 iterations, 768 are flushed in the
    // loop and 232 here, outside the timing and while the stage is still alive.
    GR_D3D_Context->Flush();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UniformUploadAndDraw);

} // namespace

BENCHMARK_MAIN();
