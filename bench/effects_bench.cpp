// Filters over a full 1280 x 720 layer: one filter's "layer_begin" and
// "layer_end" in the ordinary Draw event with a textured quad drawn as the
// layer between them, in single-layer mode (the layer redirected into a pooled
// surface, then blended through the shader) and in whole-target mode (the
// target copied through the shader and back), with 1 and 8 render threads.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/event_context.h"
#include "core/gc.h"
#include "gfx/effect_instance.h"
#include "gfx/effects_manager.h"
#include "gfx/shader_resource.h"
#include "gfx/surface.h"
#include "gfx/vertex_batch.h"
#include "gfx/shader_fixture.h"
#include "gfx_stage.h"
#include "gpu/shader_registry.h"

namespace {

constexpr int32_t kWidth = 1280, kHeight = 720;

void FilterVertex(const gpu::ShaderConstants&, const float* in, float* out, int count)
{
    for (int i = 0; i < count; ++i, in += 12, out += 6) {
        out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 1.0f;
        out[4] = in[8], out[5] = in[9];
    }
}

// Each texel times the tint.
void FilterPixel(const gpu::PixelContext& c, gpu::PixelSpan& s)
{
    float tint[4];
    std::memcpy(tint, c.constants.data[0], 16);
    const gpu::SampleGradients g{s.ddx[0], s.ddx[1], s.ddy[0], s.ddy[1]};
    c.Sample(0, 0, s.in[0], s.in[1], s.count, g, s.out[0], s.out[1], s.out[2], s.out[3]);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < s.count; ++i) s.out[ch][i] *= tint[ch];
}

const gpu::VertexShaderCode kVs{"fx_bench_vs", FilterVertex, 3, {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}}, 2};
const gpu::PixelShaderCode kPs{"fx_bench_ps", FilterPixel, 2};
const gpu::ShaderBufferInfo kBuffers[] = {{"PSConstants", 0, 16}};
const gpu::ShaderConstantInfo kConstants[] = {{"g_Tint", 0, 0, 16, 3, 4, 1, 0}};
const gpu::ShaderSamplerInfo kSamplers[] = {{"hv_BaseTexture", 0}};

// The filter "_filter_bench" (its shader "_filter_bench_shader") on a target
// surface of the full size, in the ordinary Draw event.
class FilterStage {
public:
    explicit FilterStage(int threads) : stage_(kWidth, kHeight, threads)
    {
        GC_Init();
        gpu::ShaderRegistry_Add({"fx_bench_vs", &kVs, nullptr, nullptr, 0, nullptr, 0, nullptr, 0});
        gpu::ShaderRegistry_Add({"fx_bench_ps", nullptr, &kPs, kBuffers, 1, kConstants, 1, kSamplers, 1});
        DataFile::ShaderDesc shader;
        shader.name = "_filter_bench_shader";
        shader.vertex = shader_test::ProgramOf("fx_bench_vs");
        shader.pixel = shader_test::ProgramOf("fx_bench_ps");
        shader_test::LoadShaders({shader});
        fx_ = Effects_Manager().CreateInstance("_filter_bench");
        GCObjectContainer_Keep(fx_);
        target_ = GR_Surface_Create(kWidth, kHeight, -1, kSurfaceRGBA8);
        GR_Surface_PushTarget(0, target_, -1);
        sprite_ = SpriteTexture(256, 7);
        g_CurrentEventType = 8;
        g_CurrentEventSubtype = 0;
    }
    ~FilterStage()
    {
        g_CurrentEventType = EVENT_TYPE_NONE;
        GR_Surface_PopTarget();
        Effects_Manager().FreeTempSurfaces();
        GR_Surface_Free(target_, false);
        GR_Texture_Release(sprite_);
        GCObjectContainer_Remove(fx_);
        Shader_Free();
    }
    void SetSingleLayer(bool on) { fx_->SetSingleLayer(on); }
    // One layer: the filter's bracket around a quad over the whole target.
    void Layer()
    {
        RValue id;
        RValue_InitInt32(&id, 0);
        Struct_CallNamedMethod(fx_->Target(), "layer_begin", 1, &id);
        Sprite(sprite_, 0, 0, float(kWidth));
        Struct_CallNamedMethod(fx_->Target(), "layer_end", 1, &id);
        GR_D3D_Context->Flush();
    }

private:
    Stage stage_;
    EffectInstance* fx_ = nullptr;
    int32_t target_ = -1;
    GRTexture* sprite_ = nullptr;
};

void BM_FilterLayer(benchmark::State& state, bool singleLayer)
{
    FilterStage stage(int(state.range(0)));
    stage.SetSingleLayer(singleLayer);
    stage.Layer(); // the pooled surface is made once
    for (auto _ : state) stage.Layer();
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK_CAPTURE(BM_FilterLayer, single_layer, true)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FilterLayer, whole_target, false)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
