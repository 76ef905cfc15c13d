// One frame step over 1,000, 10,000 and 50,000 instances of an object with a
// Step event (an empty compiled handler) and a horizontal speed: every Update
// phase, the motion and the draw phase's dead-instance sweep. The counter
// "per_instance" is the time of one frame divided by the instance count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "world/room_list.h"
#include "core/compiled.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "world/instance.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "datafile/code.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/writer.h"
#include "platform/console.h"
#include "platform/main_thread.h"
#include "runner/data_file.h"
#include "runner/event_lists.h"
#include "runner/frame_step.h"

#include "game_runtime.h"

namespace {

HVL_EVENT(fsb_obj, Step, ev_step_normal)
{
    return result;
}

void BM_FrameStep(benchmark::State& state)
{
    const int32_t count = static_cast<int32_t>(state.range(0));
    if (!BenchGame_Load(state, BenchGame_OneObject("fsb_obj", 3, 0, hvl::CodeIndexOf("hvl_Object_fsb_obj_Step_0")))) return;
    ObjectLists_Build();
    Room_StandInEnter(1 << 20, 1 << 20);
    g_NewRoomRequest = -1;
    for (int32_t i = 0; i < count; ++i) {
        CInstance* inst = Instance_Create(static_cast<float>(i % 1000), static_cast<float>(i / 1000), 0);
        inst->SetHSpeed(0.25f);
        inst->image_speed = 0;
    }
    Run_ResetStepClock();
    for (auto _ : state) Run_Step();
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_instance"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    Instance_Reset();
    ObjectLists_Free();
    Room_StandInReset();
    BenchGame_Free();
}
BENCHMARK(BM_FrameStep)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
