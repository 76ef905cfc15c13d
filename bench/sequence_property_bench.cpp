// Sequence properties as scripts reach them: a read and a write of a track's
// native properties through the core's member access (aim: each within
// 100 ns), beside a plain member of the same kind of object read and written
// the same way (the reference). Run pinned (taskset -c N) and compare the
// ratios within one run.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "anim/sequence_manager.h"
#include "anim/sequence_object.h"
#include "core/value.h"
#include "core/variable.h"
#include "sequence_collector.h"

namespace
{

struct TrackFixture {
    CSequence* sequence = nullptr;
    CSequenceBaseTrack* track = nullptr;
    TrackFixture()
    {
        SequenceBench_StartCollector();
        sequence = CSequenceManager::CreateSequence();
        track = new CSequenceBaseTrack(TRACK_REAL);
        sequence->PushTrack(track);
    }
    ~TrackFixture() { Sequence_Shutdown(); }
};

// Reads one member by id; `object` is a track or, for the reference, the
// sequence's plain member.
void ReadLoop(benchmark::State& state, VVObjectBase* object, const char* member)
{
    const int32_t id = Code_Variable_FindAlloc(member);
    RValue out{};
    RValue_InitUndefined(&out);
    for (auto _ : state) {
        Variable_GetFromObject(object, id, ARRAY_INDEX_NONE, &out, false, false);
        benchmark::DoNotOptimize(out.val);
    }
    RValue_FreeIfRef(&out);
}

void WriteLoop(benchmark::State& state, VVObjectBase* object, const char* member)
{
    const int32_t id = Code_Variable_FindAlloc(member);
    RValue v{};
    double x = 0.0;
    for (auto _ : state) {
        RValue_InitReal(&v, x);
        Variable_SetOnObject(object, id, ARRAY_INDEX_NONE, &v);
        x = x == 0.0 ? 1.0 : 0.0;
    }
}

void BM_TrackRead(benchmark::State& state)
{
    TrackFixture f;
    ReadLoop(state, f.track, state.range(0) == 0 ? "interpolation" : "visible");
}
BENCHMARK(BM_TrackRead)->Arg(0)->Arg(1);

void BM_TrackWrite(benchmark::State& state)
{
    TrackFixture f;
    WriteLoop(state, f.track, state.range(0) == 0 ? "interpolation" : "traits");
}
BENCHMARK(BM_TrackWrite)->Arg(0)->Arg(1);

// The reference: a plain member of a sequence object.
void BM_PlainMemberRead(benchmark::State& state)
{
    TrackFixture f;
    ReadLoop(state, f.sequence, "event_create");
}
BENCHMARK(BM_PlainMemberRead);

void BM_PlainMemberWrite(benchmark::State& state)
{
    TrackFixture f;
    WriteLoop(state, f.sequence, "event_create");
}
BENCHMARK(BM_PlainMemberWrite);

} // namespace

BENCHMARK_MAIN();
