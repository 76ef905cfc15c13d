// The renderer: one frame (GR_RenderFrame, CPU side: the passes, the layer
// walk and the batch, with the device's rasterising included) over 1,000
// instances with a Draw event on 20 layers, with 1 and with 8 views; and
// 100,000 primitives of mixed kinds into the batch per frame. The counter
// "allocations" is the heap blocks the timed frames took (operator new and
// the memory manager): 0 for a steady frame of the renderer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "builtins/platform_builtins.h"
#include "core/compiled.h"
#include "core/event_context.h"
#include "core/memory.h"
#include "core/seams.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/writer.h"
#include "draw/draw.h"
#include "draw/draw_state.h"
#include "draw/frame_renderer.h"
#include "draw/primitives.h"
#include "gfx/gfx.h"
#include "gfx/surface.h"
#include "gfx_stage.h"
#include "runner/event_lists.h"
#include "runner/program_entry.h"
#include "runner/startup.h"
#include "world/drawing_service.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/world.h"

#include "game_runtime.h"

namespace {

HVL_EVENT(drb_obj, Draw, ev_draw_normal)
{
    Draw_Point(self->x, self->y);
    return result;
}

void BM_RenderFrame(benchmark::State& state)
{
    const int32_t views = int32_t(state.range(0));
    Stage stage(640, 480, 1);
    World_Install();
    GFX_Register(&Draw_GraphicsRows());
    Draw_Register();
    if (!BenchGame_Load(state, BenchGame_OneObject("drb_obj", 8, 0, hvl::CodeIndexOf("hvl_Object_drb_obj_Draw_0")))) return;
    ObjectLists_Build();
    CRoom* room = Room_StandInEnter(640, 480);
    g_NewRoomRequest = -1;
    g_GameGlobals.drawEventEnabled = true;
    Layers_InitPools();
    std::vector<CLayer*> layers;
    for (int32_t l = 0; l < 20; ++l) layers.push_back(CLayerManager::AddLayer(room, l * 10, "bench"));
    for (int32_t i = 0; i < 1000; ++i) {
        CInstance* inst = Instance_Create(float(i % 640), float(i % 480), 0);
        CLayerManager::RemoveInstance(room, inst);
        CLayerManager::AddInstanceToLayer(room, layers[size_t(i % 20)], inst);
    }
    room->viewsEnabled = views > 1;
    for (int32_t v = 0; v < views && views > 1; ++v) {
        CRoomView& view = room->views[v];
        view.visible = true;
        view.x = float(v * 80), view.y = 0, view.width = 80, view.height = 480;
        view.portX = v * 80, view.portY = 0, view.portWidth = 80, view.portHeight = 480;
        view.cameraId = -1;
        view.surfaceId = -1;
    }
    for (int i = 0; i < 3; ++i) GR_RenderFrame();
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = g_benchAllocations.load() + MemoryManager::AllocationCount();
        GR_RenderFrame();
        GR_EndFrame(false);
        GR_BeginFrame();
        allocations += g_benchAllocations.load() + MemoryManager::AllocationCount() - before;
    }
    state.counters["allocations"] = double(allocations);
    Instance_Reset();
    ObjectLists_Free();
    Room_StandInReset();
    GR_Surface_ResetAll();
    BenchGame_Free();
    Seams_ResetAll();
}
BENCHMARK(BM_RenderFrame)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

// 100,000 primitives of mixed kinds into the batch (flushed as it fills, and
// at every strip). They lie left of the target, so the device clips them
// whole and the time is the batch's and the device's recording, not pixels.
// A first frame, untimed, grows the batch's storage and ring as a game's first frames do.
void MixedPrimitivesFrame()
{
    for (int32_t i = 0; i < 100000; ++i) {
        const float x = float(i % 600) - 100000.0f, y = float(i % 440);
        switch (i % 5) {
        case 0: Draw_RectangleDrawColour(x, y, x + 8, y + 6, false); break;
        case 1: Draw_Line(x, y, x + 20, y + 9); break;
        case 2: Draw_Circle(x, y, 4, i % 2 == 0); break;
        case 3: Draw_Triangle(x, y, x + 9, y, x, y + 9, false); break;
        default: Draw_LineWidth(x, y, x + 12, y + 5, 3); break;
        }
    }
}

void BM_MixedPrimitives(benchmark::State& state)
{
    Stage stage(640, 480, 1);
    Draw_ResetState();
    Draw_SetColour(0x3366CC);
    auto endFrame = [] {
        GR_VertexBatch_Flush();
        GR_EndFrame(false);
        GR_BeginFrame();
    };
    MixedPrimitivesFrame();
    endFrame();
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = g_benchAllocations.load() + MemoryManager::AllocationCount();
        MixedPrimitivesFrame();
        state.PauseTiming();
        endFrame();
        state.ResumeTiming();
        allocations += g_benchAllocations.load() + MemoryManager::AllocationCount() - before;
    }
    state.SetItemsProcessed(state.iterations() * 100000);
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(BM_MixedPrimitives)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
