// Script vertex buffers through their builtins, as compiled code calls them:
// building a 100,000-vertex buffer (position and colour) with the checked
// and the fast writers, submitting it (unfrozen: copied into the batch in
// split pieces; frozen: drawn from its device buffer), and a steady frame
// that rebuilds and submits it, with the allocations of that frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "alloc_counter.h"
#include "core/builtin.h"
#include "core/value.h"
#include "gfx/gfx.h"
#include "gfx/vertex_batch.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"
#include "gfx_stage.h"

namespace {

constexpr int32_t kVertices = 99999; // whole triangles

// One builtin call with number or value arguments.
class BuiltinCall {
public:
    explicit BuiltinCall(const char* name) { Code_FunctionIdByName(name, &id_); }
    RValue& operator()(std::initializer_list<RValue> args)
    {
        values_.assign(args.begin(), args.end());
        ptrs_.clear();
        for (RValue& v : values_) ptrs_.push_back(&v);
        RValue_FreeIfRef(&result_);
        RValue_InitUndefined(&result_);
        VM_CallBuiltin(nullptr, nullptr, result_, int(ptrs_.size()), id_, ptrs_.data());
        return result_;
    }

private:
    int id_ = -1;
    std::vector<RValue> values_;
    std::vector<RValue*> ptrs_;
    RValue result_{};
};

RValue Number(double d)
{
    RValue v{};
    RValue_InitReal(&v, d);
    return v;
}

// The vertex builtins registered once, before any call resolves its id.
struct VertexRegistration {
    VertexRegistration()
    {
        static const bool registered = [] {
            GFX_RegisterVertexBuiltins();
            return true;
        }();
        (void)registered;
    }
};

struct VertexScene : VertexRegistration {
    Stage stage{256, 256, 1};
    RValue format{}, buffer{};
    BuiltinCall begin{"vertex_begin"}, end{"vertex_end"}, position{"vertex_position"}, colour{"vertex_colour"},
        submit{"vertex_submit"}, freeze{"vertex_freeze"};
    VertexScene()
    {
        VertexFormat_Begin();
        VertexFormat_Add(VT_FLOAT2, VU_POSITION);
        VertexFormat_Add(VT_COLOUR, VU_COLOUR);
        RValue_InitRefTag(&format, kVertexFormatRefTag, int32_t(VertexFormat_End()));
        VertexBuffer_MakeRef(&buffer, VertexBuffer_Create(0x8000));
    }
    ~VertexScene()
    {
        VertexBuffer_SetReleaseMode(false);
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
    }
    // Small triangles spread over the frame.
    void Build()
    {
        begin({buffer, format});
        for (int32_t i = 0; i < kVertices; ++i) {
            const int32_t t = i / 3, corner = i % 3;
            const double x = (t * 7) % 250 + (corner == 1 ? 2 : 0), y = (t * 13) % 250 + (corner == 2 ? 2 : 0);
            position({buffer, Number(x), Number(y)});
            colour({buffer, Number(double(t & 0xFFFFFF)), Number(1)});
        }
        end({buffer});
    }
};

void BM_BuildVertexBuffer(benchmark::State& state)
{
    VertexScene scene;
    VertexBuffer_SetReleaseMode(state.range(0) != 0);
    for (auto _ : state) scene.Build();
    state.SetItemsProcessed(state.iterations() * kVertices);
    state.SetLabel(state.range(0) ? "fast writers" : "checked writers");
}
BENCHMARK(BM_BuildVertexBuffer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SubmitVertexBuffer(benchmark::State& state)
{
    VertexScene scene;
    scene.Build();
    if (state.range(0)) scene.freeze({scene.buffer});
    const RValue list = Number(PR_TRIANGLELIST), none = Number(-1);
    for (auto _ : state) {
        scene.submit({scene.buffer, list, none});
        GR_VertexBatch_Flush();
        GR_D3D_Context->Flush();
        GR_VertexBatch_EndFrame();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
    state.SetLabel(state.range(0) ? "frozen" : "copied into the batch");
}
BENCHMARK(BM_SubmitVertexBuffer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A steady frame: rebuild the buffer, submit it, end the frame. Reports the
// heap allocations of one frame once the storage and the ring have grown.
void BM_VertexFrame(benchmark::State& state)
{
    VertexScene scene;
    const RValue list = Number(PR_TRIANGLELIST), none = Number(-1);
    auto frame = [&] {
        scene.Build();
        scene.submit({scene.buffer, list, none});
        GR_VertexBatch_Flush();
        GR_D3D_Context->Flush();
        GR_VertexBatch_EndFrame();
    };
    frame();
    frame();
    const int64_t before = g_benchAllocations.load();
    int64_t frames = 0;
    for (auto _ : state) {
        frame();
        ++frames;
    }
    state.counters["allocations_per_frame"] = double(g_benchAllocations.load() - before) / double(frames);
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_VertexFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
