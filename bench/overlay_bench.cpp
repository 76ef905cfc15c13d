// The debug overlay's cost per frame on the software device at 1280 x 640:
// hidden (the frame's begin and end with its markers only), and shown with
// the FPS, Log and Memory windows and a view of 50 controls bound to global
// variables. Each iteration is one graphics frame (begin, the game's clear,
// end); the frame without the overlay's service is the baseline to subtract.
// BM_OverlayShownPaired is the row against its reference: frames with
// the overlay shown and hidden taken turn about on one core, after enough
// frames that the windows' histories are full (a game that has run a while),
// with the medians, 99th percentiles, worst frames, the ratio of the pairs,
// the shown overlay's own cost (the medians' difference; aim: 2 ms) and the
// heap allocations of a shown frame (operator new and Dear ImGui's).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "alloc_counter.h"

#include "builtins/debug_builtins.h"
#include "core/debugger_service.h"
#include "core/gc.h"
#include "core/variable.h"
#include "debug/debug_ref.h"
#include "debug/overlay_controls.h"
#include "debug/overlay_frame.h"
#include "debug/overlay_views.h"
#include "gfx_stage.h"
#include "paired_runs.h"
#include "platform/clock.h"

namespace {

void Install()
{
    DebuggerService_Reset();
    DebuggerService service = DebuggerService_Defaults();
    DebugOverlay_FillService(service);
    DebuggerService_Install(service);
}

void Frames(benchmark::State& state)
{
    for (auto _ : state) {
        GR_EndFrame(false);
        GR_BeginFrame();
        GR_Clear(0xFF203040u, 1.0f, 0, 7);
    }
}

void BM_FrameWithoutOverlay(benchmark::State& state)
{
    GC_Init();
    Stage stage(1280, 640, 1);
    DebuggerService_Reset();
    Frames(state);
}
BENCHMARK(BM_FrameWithoutOverlay)->Unit(benchmark::kMicrosecond);

void BM_OverlayHidden(benchmark::State& state)
{
    GC_Init();
    Stage stage(1280, 640, 1);
    Install();
    DebugBuiltins_OverlayState().flags = 0;
    Frames(state);
    DebuggerService_Reset();
}
BENCHMARK(BM_OverlayHidden)->Unit(benchmark::kMicrosecond);

constexpr uint32_t kShownWindows =
    kOverlayShown | kOverlayWindowFPS | kOverlayWindowLog | kOverlayWindowMemory | kOverlayWindowDebugView;

// The view of 50 controls bound to global variables.
void AddBenchView()
{
    DebugOverlay_AddView("bench", true, 700, 40, 500, 560);
    for (int i = 0; i < 50; ++i) {
        const std::string name = "bench_value_" + std::to_string(i);
        const int32_t slot = Code_Variable_FindAlloc(name.c_str());
        RValue v{};
        RValue_InitReal(&v, i);
        Variable_SetGlobal(slot, ARRAY_INDEX_NONE, &v);
        const int32_t ref = DebugRef_Create(name.c_str(), GC_GlobalObject(), slot, kDebugRefNoIndex);
        switch (i % 5) {
        case 0: DebugOverlay_AddSlider(nullptr, ref, 0, 100, -1); break;
        case 1: DebugOverlay_AddCheckBox(nullptr, ref); break;
        case 2: DebugOverlay_AddWatch(nullptr, ref); break;
        case 3: DebugOverlay_AddSliderInt(nullptr, ref, 0, 100, 5); break;
        default: DebugOverlay_AddTextInput(nullptr, ref, "f"); break;
        }
    }
}

void BM_OverlayShown(benchmark::State& state)
{
    GC_Init();
    Stage stage(1280, 640, 1);
    Install();
    AddBenchView();
    DebugBuiltins_OverlayState().flags = kShownWindows;
    Frames(state);
    DebugOverlay_ResetForTests();
    DebuggerService_Reset();
}
BENCHMARK(BM_OverlayShown)->Unit(benchmark::kMicrosecond);

void* CountedImGuiAlloc(size_t n, void*)
{
    g_benchAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void ImGuiFree(void* p, void*) { std::free(p); }

void OneFrame(uint32_t flags)
{
    DebugBuiltins_OverlayState().flags = flags;
    GR_EndFrame(false);
    GR_BeginFrame();
    GR_Clear(0xFF203040u, 1.0f, 0, 7);
}

// The shown overlay's own cost (the medians' difference, wall and the
// thread's processor time) and the shown frames' processor-time spread, after
// the pairs' counters are set.
void ReportOverlayCost(benchmark::State& state, const std::vector<double>& shownCpu,
                       const std::vector<double>& hiddenCpu)
{
    state.counters["overlay_med_us"] = double(state.counters["ours_med_us"]) - double(state.counters["ref_med_us"]);
    state.counters["ours_cpu_med_us"] = PercentileOf(shownCpu, 50);
    state.counters["ours_cpu_p99_us"] = PercentileOf(shownCpu, 99);
    state.counters["ours_cpu_worst_us"] = PercentileOf(shownCpu, 100);
    state.counters["ref_cpu_med_us"] = PercentileOf(hiddenCpu, 50);
    state.counters["overlay_cpu_med_us"] = PercentileOf(shownCpu, 50) - PercentileOf(hiddenCpu, 50);
}

void BM_OverlayShownPaired(benchmark::State& state)
{
    ImGui::SetAllocatorFunctions(CountedImGuiAlloc, ImGuiFree);
    GC_Init();
    Stage stage(1280, 640, 1);
    Install();
    AddBenchView();
    // Histories full: the FPS plot keeps 2,000 frames, the Memory window 1,000.
    for (int i = 0; i < 2100; ++i) OneFrame(kShownWindows);
    int64_t shownAllocations = 0, shownFrames = 0;
    // The thread's own time too: on a shared machine a frame's wall time holds other work's turns.
    std::vector<double> shownCpu, hiddenCpu;
    shownCpu.reserve(size_t(state.max_iterations));
    hiddenCpu.reserve(size_t(state.max_iterations));
    PairedRuns(
        state,
        [&] {
            const int64_t before = g_benchAllocations.load();
            const double t0 = ThreadMicroseconds();
            OneFrame(kShownWindows);
            shownCpu.push_back(ThreadMicroseconds() - t0);
            shownAllocations += g_benchAllocations.load() - before;
            ++shownFrames;
        },
        [&] {
            const double t0 = ThreadMicroseconds();
            OneFrame(kShownWindows & ~kOverlayShown);
            hiddenCpu.push_back(ThreadMicroseconds() - t0);
        });
    ReportOverlayCost(state, shownCpu, hiddenCpu);
    state.counters["allocs_per_shown_frame"] = shownFrames ? double(shownAllocations) / double(shownFrames) : 0;
    DebugOverlay_ResetForTests();
    DebuggerService_Reset();
}
BENCHMARK(BM_OverlayShownPaired)->Unit(benchmark::kMicrosecond)->Iterations(600);

// The same at a game's pace: frames start 1/60 s apart (the time between is
// not timed), so the FPS window's history of seconds holds as many frames as
// a 60 frames-a-second game shows, where frames taken back to back crowd
// several times as many points into it. Shown and hidden frames are taken
// in blocks of a second's frames, turn about: the plots show a shown
// overlay's frame times, not an alternation no game makes.
constexpr int kBlockFrames = 60;

void BM_OverlayShownAtSixty(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto kFrame = std::chrono::microseconds(16667);
    GC_Init();
    Stage stage(1280, 640, 1);
    Install();
    AddBenchView();
    PinToOneCore();
    for (int i = 0; i < 2100; ++i) OneFrame(kShownWindows);
    auto next = Clock::now();
    const auto waitForFrame = [&] {
        std::this_thread::sleep_until(next);
        next = Clock::now() + kFrame;
    };
    // Ten seconds at the pace first: the FPS window's whole history is paced.
    for (int i = 0; i < 600; ++i) {
        waitForFrame();
        OneFrame(kShownWindows);
    }
    const size_t frames = size_t(state.max_iterations) * kBlockFrames;
    std::vector<double> shown, hidden, ratio, shownCpu, hiddenCpu;
    for (auto* v : {&shown, &hidden, &ratio, &shownCpu, &hiddenCpu}) v->reserve(frames);
    const auto timed = [&](uint32_t flags, std::vector<double>& wall, std::vector<double>& cpu) {
        waitForFrame();
        const double t0 = ThreadMicroseconds();
        wall.push_back(MicrosecondsOf([&] { OneFrame(flags); }));
        cpu.push_back(ThreadMicroseconds() - t0);
    };
    bool shownFirst = true;
    for (auto _ : state) {
        const size_t at = shown.size();
        for (int pass = 0; pass < 2; ++pass) {
            const bool showing = (pass == 0) == shownFirst;
            for (int i = 0; i < kBlockFrames; ++i) {
                if (showing) timed(kShownWindows, shown, shownCpu);
                else timed(kShownWindows & ~kOverlayShown, hidden, hiddenCpu);
            }
        }
        // Each shown frame paired with the hidden frame at its place in the other block.
        for (size_t i = at; i < shown.size(); ++i) ratio.push_back(hidden[i] > 0 ? shown[i] / hidden[i] : 0);
        shownFirst = !shownFirst;
    }
    ReportPairs(state, shown, hidden, ratio);
    ReportOverlayCost(state, shownCpu, hiddenCpu);
    DebugOverlay_ResetForTests();
    DebuggerService_Reset();
}
BENCHMARK(BM_OverlayShownAtSixty)->Unit(benchmark::kMicrosecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
