// place_meeting as scripts reach it (CInstance::PlaceMeeting: the probe moved
// to a random spot, every instance of the target tested, the probe put
// back), over 10,000 scattered instances: through the collision tree that
// the strategy chooses, against the linear walk over the object's instances
// that the tree replaces. A third run asks for every instance (-3).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "game_runtime.h"
#include "core/event_context.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/writer.h"
#include "runner/instance_commands.h"
#include "world/collision_tree.h"
#include "world/instance.h"
#include "world/room_list.h"
#include "world/sprites.h"
#include "../tests/world/sprite_fixture.h"
#include "world/world.h"

namespace
{

constexpr int kPlaceInstances = 10000;
constexpr float kPlaceRoomSide = 4000;

// Two objects without events: the crowd and the probe.
struct PlaceWorld {
    explicit PlaceWorld(benchmark::State& state)
    {
        World_Install();
        DataFile::ObjectDesc crowd, probeObject;
        crowd.name = "obj_crowd";
        probeObject.name = "obj_probe";
        DataFile::Writer w;
        DataFile::AddGen8(w, DataFile::Gen8Desc{});
        DataFile::AddObjt(w, {crowd, probeObject});
        ok = BenchGame_Load(state, w.Build().bytes);
        if (!ok) return;
        Room_StandInEnter(int32_t(kPlaceRoomSide), int32_t(kPlaceRoomSide));
        g_NewRoomRequest = -1;
        TestSprite_Define(0, 16, 16, 8, 8, 1);
        Collision_Reset();
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> at(0, kPlaceRoomSide);
        for (int32_t i = 0; i < kPlaceInstances; ++i) {
            CInstance* inst = Instance_Create(at(rng), at(rng), 0);
            inst->sprite_index = 0;
            inst->RefreshBoundingBox();
        }
        probe = Instance_Create(0, 0, 1);
        probe->sprite_index = 0;
        probe->RefreshBoundingBox();
    }
    ~PlaceWorld()
    {
        if (!ok) return;
        Collision_Reset();
        Instance_Reset();
        Room_StandInReset();
        Command_ReleaseCaches();
        g_InstanceTrackAll = false;
        BenchGame_Free();
    }
    bool ok = false;
    CInstance* probe = nullptr;
};

// Argument 0: the linear walk; 1: place_meeting on the object (the tree);
// 2: place_meeting on every instance (-3, the tree).
void BM_PlaceMeeting(benchmark::State& state)
{
    PlaceWorld world(state);
    if (!world.ok) return;
    CInstance* probe = world.probe;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> at(0, kPlaceRoomSide);
    const int64_t how = state.range(0);
    const int32_t target = how == 2 ? -3 : 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const float x = at(rng), y = at(rng);
        if (how == 0) {
            // What the walk does: the probe moved, each instance tested, the probe back.
            const float px = probe->x, py = probe->y;
            probe->x = x, probe->y = y;
            probe->ComputeBoundingBox(false);
            bool met = false;
            for (const CObjectInstanceNode* n = ObjectInfo_Find(0)->first; n && !met; n = n->next)
                met = n->instance->CollidesWith(probe, false);
            probe->x = px, probe->y = py;
            probe->ComputeBoundingBox(false);
            hits += met;
        } else {
            hits += probe->PlaceMeeting(target, x, y);
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hit_rate"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_PlaceMeeting)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
