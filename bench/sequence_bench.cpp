// Sequences: loading 100 sequences with 1,000 tracks in all from a SEQN
// chunk (aim: within 20 ms), one curve evaluation (aim: within 50 ns) and a
// keyframe window search over 1,000 keyframes (aim: within 100 ns).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "anim/anim_curve.h"
#include "anim/sequence_load.h"
#include "anim/sequence_manager.h"
#include "core/gc.h"
#include "sequence_collector.h"
#include "core/memory.h"
#include "datafile/header.h"
#include "datafile/sequences.h"
#include "platform/console.h"
#include "platform/main_thread.h"
#include "runner/data_file.h"

namespace
{

// 100 sequences of 10 tracks: real tracks with 8 keyframes and a group.
DataFile::Image BuildSequences()
{
    DataFile::Writer w;
    DataFile::AddGen8(w);
    std::vector<std::optional<DataFile::SequenceDesc>> list(100);
    for (size_t s = 0; s < list.size(); ++s) {
        DataFile::SequenceDesc& d = list[s].emplace();
        d.name = "seq_" + std::to_string(s);
        for (int t = 0; t < 10; ++t) {
            DataFile::TrackDesc track;
            // Tracks 0 and 5 of a sequence are groups without keyframes. The other eight hold 8
            // keyframes each, starting at 0, 4 and so on up to 28, so the chunk carries 100 x 8 x
            // 8 = 6,400 keyframes.
            track.typeName = t % 5 == 0 ? "HVGroupTrack" : "HVRealTrack";
            track.name = "track";
            if (t % 5 != 0)
                for (int k = 0; k < 8; ++k)
                    track.keyframes.push_back({static_cast<float>(k * 4),
                                               4,
                                               0,
                                               0,
                                               {{0,
                                                 {DataFile::KFloat(static_cast<float>(k)), DataFile::KInt(0),
                                                  DataFile::KInt(-1)}}}});
            d.tracks.push_back(track);
        }
    }
    DataFile::AddSeqn(w, list);
    return w.Build();
}

void BM_LoadSequences(benchmark::State& state)
{
    SequenceBench_StartCollector();
    const DataFile::Image image = BuildSequences();
    const DataFile::ChunkPlace* place = image.FindChunk("SEQN");
    const DataView view(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()));
    for (auto _ : state) {
        // The payload starts 8 bytes past the place's header offset. A new reader is made for each
        // iteration so that every load begins at the start of the payload.
        ChunkReader chunk(view, DataFile_Tag("SEQN"), place->header + 8, place->length);
        if (!SEQN_Load(chunk)) state.SkipWithError("load failed");
        state.PauseTiming();
        // Teardown runs with the clock stopped, so the figure covers loading alone and sequences
        // do not pile up from one iteration to the next. The manager is shut down first, so that
        // the collection after it can take what the manager held.
        Sequence_Shutdown();
        GC_CollectAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadSequences)->Unit(benchmark::kMillisecond);

void BM_CurveEvaluate(benchmark::State& state)
{
    SequenceBench_StartCollector();
    CAnimCurve* curve = CAnimCurveManager::CreateCurve();
    auto* channel = new CAnimCurveChannel();
    curve->AddChannel(channel);
    channel->type = CURVE_CATMULL_ROM;
    // Nine points at 0, 0.125 and so on up to 1, added in ascending order, with values cycling 0,
    // 1, 2: point 3 sits at 0.375 with value 0.
    for (int i = 0; i <= 8; ++i) {
        auto* p = new CCurvePoint();
        p->posx = static_cast<float>(i) / 8.0f;
        p->value = static_cast<float>(i % 3);
        channel->AddPoint(p);
    }
    float x = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(channel->Evaluate(x));
        x += 0.0137f;
        // Keeps x within 0 to 1. One sweep takes about 73 steps, roughly nine in each of the eight
        // spans between points.
        if (x > 1.0f) x -= 1.0f;
    }
    Sequence_Shutdown();
}
BENCHMARK(BM_CurveEvaluate);

void BM_FindKeys(benchmark::State& state)
{
    SequenceBench_StartCollector();
    auto* store = new CKeyFrameStore(TRACK_GRAPHIC);
    // The store belongs to no track here, so it is kept explicitly until the matching
    // GCObjectContainer_Remove after the loop.
    GCObjectContainer_Keep(store);
    for (int i = 0; i < 1000; ++i) {
        KeyChannelMap map(1);
        store->AddKeyframe(static_cast<float>(i * 2), 1.0f, false, false, map);
    }
    float head = 0.0f;
    int32_t first[2], last[2];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            store->FindKeys(1, 1.0f, 2000.0f, head, head + 1.0f, 1.0f, first, last, false, false));
        head += 7.0f;
        // The step of 7 moves the window past three or four keyframes at a time. From 0, the 285th
        // step reaches 1995 and wraps to 5, so the next sweep looks at other positions.
        if (head > 1990.0f) head -= 1990.0f;
    }
    GCObjectContainer_Remove(store);
}
BENCHMARK(BM_FindKeys);

} // namespace

BENCHMARK_MAIN();
