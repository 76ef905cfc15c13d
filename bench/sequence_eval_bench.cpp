// Sequence evaluation: one step of a sequence with 1,000 tracks (aim: within
// 1 ms on one core), and 100 placed instances of 20 tracks each (aim: within
// 1 ms). "allocations" counts the heap blocks of the timed steps (operator
// new and the memory manager): a steady step takes none.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "alloc_counter.h"
#include "anim/sequence_eval.h"
#include "anim/sequence_manager.h"
#include "core/gc.h"
#include "sequence_collector.h"
#include "core/matrix.h"
#include "core/memory.h"
#include "platform/console.h"
#include "platform/main_thread.h"

namespace
{

void AddParameter(CSequenceBaseTrack* owner, const char* name, float a, float b)
{
    auto* p = new CSequenceBaseTrack(TRACK_REAL);
    p->name = Sequence_CopyText(name);
    p->UpdateParameterKind();
    p->interpolation = 1;
    for (int k = 0; k < 4; ++k) {
        KeyChannelMap map(1);
        for (int32_t c = 0; c < 2; ++c) {
            auto* key = new CRealTrackKey();
            key->channel = c;
            key->value = (c == 0 ? a : b) * static_cast<float>(k + 1);
            map.Insert(c, key);
        }
        p->store->AddKeyframe(static_cast<float>(k * 15), 1, true, false, map);
    }
    owner->PushChild(p);
}

// A sequence of `groups` group tracks, each with a position and a scale track
// (three tracks a group, a group every three of `tracks`).
CSequence* BuildSequence(int32_t tracks)
{
    CSequence* s = CSequenceManager::CreateSequence();
    s->length = 60;
    for (int32_t t = 0; t < tracks / 3; ++t) {
        auto* group = new CSequenceBaseTrack(TRACK_GROUP);
        AddParameter(group, "position", static_cast<float>(t), 2);
        AddParameter(group, "scale", 1, 1);
        s->PushTrack(group);
    }
    return s;
}

struct Placed {
    CSequence* sequence;
    CSequenceInstance* instance;
};

Placed Place(CSequence* s)
{
    CSequenceInstance* inst = CSequenceManager::CreateInstance();
    inst->sequenceIndex = s->index;
    return {s, inst};
}

void Step(const Placed& p, float head)
{
    SequenceEvalContext ctx;
    ctx.instance = p.instance;
    float world[16];
    Matrix_Identity(world);
    p.instance->lastHeadPosition = p.instance->headPosition;
    p.instance->headPosition = head;
    EvaluateTrackTree(ctx, p.sequence, &p.instance->firstNode, nullptr, p.instance, world, nullptr,
                               p.sequence->firstTrack, head, p.instance->lastHeadPosition, 1.0f, false);
}

// Steps every instance through the sequence's length (a moving head
// re-evaluates every node each step).
void RunSteps(benchmark::State& state, const std::vector<Placed>& placed)
{
    float head = 0;
    for (const Placed& p : placed)
        Step(p, head); // nodes and samples made before timing
    int64_t allocations = 0;
    for (auto _ : state) {
        head = head >= 59.0f ? 0.0f : head + 0.5f;
        const int64_t before = g_benchAllocations.load() + MemoryManager::AllocationCount();
        for (const Placed& p : placed)
            Step(p, head);
        allocations += g_benchAllocations.load() + MemoryManager::AllocationCount() - before;
    }
    state.counters["allocations"] = static_cast<double>(allocations);
}

void BM_OneSequenceOf1000Tracks(benchmark::State& state)
{
    SequenceBench_StartCollector();
    RunSteps(state, {Place(BuildSequence(1000))});
    Sequence_Shutdown();
    GC_CollectAll();
}
BENCHMARK(BM_OneSequenceOf1000Tracks)->Unit(benchmark::kMicrosecond);

void BM_100InstancesOf20Tracks(benchmark::State& state)
{
    SequenceBench_StartCollector();
    CSequence* s = BuildSequence(21);
    std::vector<Placed> placed;
    for (int i = 0; i < 100; ++i)
        placed.push_back(Place(s));
    RunSteps(state, placed);
    Sequence_Shutdown();
    GC_CollectAll();
}
BENCHMARK(BM_100InstancesOf20Tracks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
