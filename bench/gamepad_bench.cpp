// Polling all twelve gamepad slots once per frame: four standard-layout pads
// and eight raw controllers, half of them translated by a database mapping
// (28 mapped buttons and 4 axes each). Counters: "p99_us" and "worst_us"
// (the 99th percentile and the slowest of the timed frames) and
// "allocs_per_frame" (heap allocations through operator new in the timed
// frames); a steady frame allocates nothing, so the last is 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "io/gamepad.h"
#include "io/gamepad_mapping.h"
#include "platform/backend.h"
#include "platform/backend_headless.h"
#include "runner/async_events.h"

#include "alloc_counter.h"
#include "percentile.h"

namespace {

void BM_GamepadPoll(benchmark::State& state)
{
    auto& backend = static_cast<HeadlessBackend&>(Backend_Install(std::make_unique<HeadlessBackend>(false)));
    GamepadMapping_ClearDatabase();
    GamepadMapping_AddText("03000000010000000100000000000000,Bench Pad,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,"
                           "rightshoulder:b5,lefttrigger:a2,righttrigger:a5,back:b6,start:b7,leftstick:b8,"
                           "rightstick:b9,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,"
                           "rightx:a3,righty:a4~,guide:b10,");
    Gamepad_Init();
    for (int slot = 0; slot < kGamepadSlots; ++slot) {
        GamepadState s;
        s.connected = true;
        s.buttons = kPadA | kPadDpadLeft;
        s.thumbLX = 12000;
        backend.SetGamepad(slot, s);
    }
    for (int slot = 0; slot < kRawPadSlots; ++slot) {
        RawPadState r{};
        r.connected = true;
        r.guid[0] = 3;
        r.guid[4] = 1;
        r.guid[8] = uint8_t(slot % 2 ? 1 : 2); // odd slots are known to the database
        r.buttonCount = 16;
        r.axisCount = 6;
        r.hatCount = 1;
        std::fill(r.buttons, r.buttons + kRawPadMaxButtons, 0.0f);
        std::fill(r.axes, r.axes + kRawPadMaxAxes, 0.25f);
        std::fill(r.hats, r.hats + kRawPadMaxHats, 3);
        r.buttons[1] = 1.0f;
        backend.SetRawPad(slot, r);
    }
    for (int i = 0; i < 3; ++i) Gamepad_Poll(); // connection events and the first readings
    Async_FreeAll();
    std::vector<int64_t> frameNs;
    frameNs.reserve(1 << 20);
    const int64_t allocsBefore = g_benchAllocations.load();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Gamepad_Poll();
        const auto took = std::chrono::steady_clock::now() - start;
        if (frameNs.size() < frameNs.capacity())
            frameNs.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
    }
    const int64_t allocs = g_benchAllocations.load() - allocsBefore;
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
    if (!frameNs.empty()) {
        std::sort(frameNs.begin(), frameNs.end());
        state.counters["p99_us"] = static_cast<double>(SortedPercentile(frameNs, 99)) / 1000.0;
        state.counters["worst_us"] = static_cast<double>(SortedPercentile(frameNs, 100)) / 1000.0;
    }
    state.counters["connected"] = 0;
    for (int32_t i = 0; i < Gamepad_SlotCount(); ++i) state.counters["connected"] += Gamepad_Slot(i)->connected ? 1 : 0;
    Gamepad_Shutdown();
    GamepadMapping_ClearDatabase();
    Async_FreeAll();
    Backend_Shutdown();
}
BENCHMARK(BM_GamepadPoll)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
