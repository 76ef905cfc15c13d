// Paths and motion: a motion-grid route corner to corner on an empty
// 1,024 x 1,024 grid (with the managed allocations of each search after the
// first), 1,000,000 position lookups on a 1,000-point smooth path, and a
// potential route of 1,000 steps among 200 solid instances.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "game_runtime.h"
#include "core/event_context.h"
#include "core/memory.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/writer.h"
#include "runner/event_lists.h"
#include "runner/motion_grid.h"
#include "runner/motion_planning.h"
#include "runner/path.h"
#include "world/collision_tree.h"
#include "world/instance.h"
#include "world/room_list.h"
#include "world/sprites.h"
#include "world/world.h"
#include "../tests/world/sprite_fixture.h"

namespace
{

// The grid is 1024 by 1024 cells of 4 units and so spans 0 to 4096. The route runs from the centre
// of the first cell (2, 2) to the centre of the last, 1023 * 4 + 2 = 4094. The argument, 0 or 1,
// switches diagonal steps off or on.
void BM_GridPathCornerToCorner(benchmark::State& state)
{
    const bool diagonal = state.range(0) != 0;
    const int32_t grid = Grid_Create(0, 0, 1024, 1024, 4, 4);
    CPath* path = Path_Data(Path_Add());
    bool found = Grid_FindPath(grid, path, 2, 2, 4094, 4094, diagonal); // the queue grows once
    int64_t allocations = 0, searches = 0;
    for (auto _ : state) {
        const int64_t before = MemoryManager::AllocationCount();
        // The search stands left of && so that it runs even after an earlier failure; the other
        // way round, short-circuiting would skip the work being timed.
        found = Grid_FindPath(grid, path, 2, 2, 4094, 4094, diagonal) && found;
        allocations += MemoryManager::AllocationCount() - before;
        ++searches;
    }
    // The path belongs to the table that Path_FreeAll empties, so its count is read first.
    state.counters["points"] = path->PointCount();
    state.counters["managed_allocations_per_search"] = double(allocations) / double(searches ? searches : 1);
    if (!found) state.SkipWithError("no route");
    // The library may call this function several times while it settles on an iteration count, so
    // the global tables are emptied for the next call.
    Grid_FreeAll();
    Path_FreeAll();
}
BENCHMARK(BM_GridPathCornerToCorner)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SmoothPathLookups(benchmark::State& state)
{
    // 1,000 control points 3 units apart on a circle: one curve point per span.
    CPath* path = Path_Data(Path_Add());
    path->SetKind(PATH_KIND_SMOOTH);
    // The circumference is 1000 * 3 = 3000, which makes the radius about 477.5 and puts
    // neighbouring points about 3 apart.
    const float radius = 1000 * 3 / (2 * 3.1415927f);
    for (int32_t i = 0; i < 1000; ++i) {
        const float a = float(i) * 2 * 3.1415927f / 1000;
        path->AddPoint(radius * std::cos(a), radius * std::sin(a), 100);
    }
    float sum = 0;
    for (auto _ : state) {
        // Positions rise from 0 to about 0.999999, so one iteration sweeps the whole path in
        // order.
        for (int32_t i = 0; i < 1000000; ++i) sum += path->XPosition(float(i) * 1e-6f);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["computed_points"] = path->ComputedCount();
    Path_FreeAll();
}
BENCHMARK(BM_SmoothPathLookups)->Unit(benchmark::kMillisecond);

// A room with 200 solid 16-pixel instances scattered over a band, and the planner.
void BM_PotentialRoute(benchmark::State& state)
{
    World_Install();
    DataFile::ObjectDesc wall;
    wall.name = "obj_wall";
    wall.solid = true;
    DataFile::ObjectDesc walker;
    walker.name = "obj_walker";
    DataFile::Writer w;
    DataFile::AddGen8(w, DataFile::Gen8Desc{});
    // List order gives the object indices used below: 0 is the wall, 1 the walker.
    DataFile::AddObjt(w, {wall, walker});
    if (!BenchGame_Load(state, w.Build().bytes)) return;
    Room_StandInEnter(4400, 1000);
    g_NewRoomRequest = -1;
    TestSprite_Define(0, 16, 16, 8, 8, 1);
    // The fixed seed repeats the same layout on each run, which keeps timings comparable.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(200, 3800), y(300, 700);
    for (int32_t i = 0; i < 200; ++i) {
        CInstance* inst = Instance_Create(x(rng), y(rng), 0);
        inst->sprite_index = 0;
        inst->RefreshBoundingBox();
    }
    // The start at x 100 and the goal at x 4100 lie outside the walls' 200 to 3800 range, while y
    // 500 is mid-band, so the route must cross the whole field.
    CInstance* me = Instance_Create(100, 500, 1);
    me->sprite_index = 0;
    me->RefreshBoundingBox();
    CPath* path = Path_Data(Path_Add());
    bool reached = true;
    // A straight run of 4000 units in steps of 4 takes 1000 steps.
    for (auto _ : state) reached = Plan_PotentialPath(me, path, 4100, 500, 4, 4, -3, false) && reached;
    state.counters["points"] = path->PointCount();
    if (!reached) state.SkipWithError("goal not reached");
    Path_FreeAll();
    Collision_Reset();
    Instance_Reset();
    Room_StandInReset();
    BenchGame_Free();
}
BENCHMARK(BM_PotentialRoute)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
