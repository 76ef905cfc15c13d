// A busy level of the game as its data builder writes it, headless on the
// software device (1280 x 640): rm_lvl_test laid out by a fixture room that
// adds 200 basic enemies to the level's own instances. They chase the body,
// bump it and cower, run into each other and leave a trail every 10 steps;
// the HUD is drawn. The fixture drops the level's countdown, so the level
// runs from its first frame; the body's hearts are filled up before every
// frame (outside the timing) so that the level is never lost.
//
// The enemies' trails are bursts into the one particle system the game's
// bursts share, so their particles stay what the bursts of the last 16 steps
// hold (about 1,000 with 200 enemies).
//
// After a warm-up of 60 frames, 600 frames are timed one by one: the update
// (events, motion, collisions, particles: Run_Update), the drawing
// (Run_StepDraw) and the whole frame step, each as median and 99th
// percentile (ms), and the first frame of the level (the one drawn after the
// level start's texture flush). The counters "allocations_per_frame" are the
// heap blocks a timed frame took, in frames where no particle system is made
// and in all frames.
// Aims: update ≤ 3 ms and frame ≤ 10 ms at the median, frame ≤ 14 ms at p99.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "anim/particle_system.h"
#include "core/compiled.h"
#include "core/gc.h"
#include "core/memory.h"
#include "game/assets.h"
#include "game/game_data.h" // the tests' tree: the program's registrations
#include "game/zindle_start.h"
#include "paired_runs.h"
#include "runner/frame_step.h"
#include "runner/harness.h"
#include "runner/runner_test_support.h"
#include "world/room_list.h"
#include "zindle_data_build.h"

namespace
{

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int32_t kEnemies = 200, kWarmUp = 60, kFrames = 600;
// The fixture's grid of enemies: 20 columns of 10 rows over the room.
constexpr int32_t kColumns = 20, kCellX = 64, kCellY = 64;

// A copy of data/zindle (links to its files) whose rm_lvl_test also places
// the enemies on the level's "Friend_Foe" layer, after the level's own.
bool WriteFixture(const fs::path& dir, std::string& error)
{
    const fs::path source = ZindleData::kSourceDataDir;
    std::error_code ec;
    fs::create_directories(dir / "rooms", ec);
    for (const fs::directory_entry& e : fs::directory_iterator(source, ec))
        if (e.path().filename() != "rooms") fs::create_directory_symlink(e.path(), dir / e.path().filename(), ec);
    for (const fs::directory_entry& e : fs::directory_iterator(source / "rooms", ec))
        if (e.path().filename() != "rm_lvl_test.txt") fs::create_symlink(e.path(), dir / "rooms" / e.path().filename(), ec);
    if (ec) {
        error = "cannot mirror " + source.string() + ": " + ec.message();
        return false;
    }
    std::string room = runner_test::ReadFile((source / "rooms/rm_lvl_test.txt").string());
    const size_t layer = room.find("layer Friend_Foe ");
    const size_t next = layer == std::string::npos ? layer : room.find("\nlayer ", layer);
    if (next == std::string::npos) {
        error = "rm_lvl_test has no instance layer Friend_Foe followed by another layer";
        return false;
    }
    std::string enemies;
    for (int32_t k = 0; k < kEnemies; ++k)
        enemies += "\ninstance obj_rogut_regular " + std::to_string(kCellX / 2 + (k % kColumns) * kCellX) + " " +
                   std::to_string(kCellY / 2 + (k / kColumns) * kCellY);
    room.insert(next, enemies);
    // The level starts at once, without its countdown: the body free, the pause and HUD up.
    const std::string countdown = " precode hvl_RoomCC_rm_lvl_test_1_PreCreate";
    const size_t body = room.find("instance obj_collision_zindle ");
    const size_t code = body == std::string::npos ? body : room.find(countdown, body);
    if (code == std::string::npos || room.find('\n', body) < code) {
        error = "rm_lvl_test's body has no countdown to drop";
        return false;
    }
    room.erase(code, countdown.size());
    runner_test::WriteFile((dir / "rooms/rm_lvl_test.txt").string(), room);
    return true;
}

CInstance* Global() { return reinterpret_cast<CInstance*>(GC_GlobalObject()); }

// The parts of one frame step, timed (ms).
struct StepTimes {
    double update = 0, draw = 0, step = 0;
};

// The frame step as Run_Step runs it, with its update and drawing timed.
void TimedStep(void* context)
{
    auto* t = static_cast<StepTimes*>(context);
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    const Clock::time_point t0 = Clock::now();
    *t = {};
    Run_StepBegin();
    Run_StepInput();
    const Clock::time_point t1 = Clock::now();
    Run_Update();
    const Clock::time_point t2 = Clock::now();
    t->update = ms(t1, t2);
    if (Room_PendingChange() == -1) {
        Run_StepDraw();
        t->draw = ms(t2, Clock::now());
        Run_StepCollect();
    }
    t->step = ms(t0, Clock::now());
}

// The enemies cowering (drawn half transparent, so blended rather than copied).
int32_t Cowering()
{
    int32_t n = 0;
    const int32_t count = hvl::Int(hvl::CallBuiltinNamed(Global(), Global(), "instance_number", zindle::Obj::obj_rogut_regular));
    for (int32_t k = 0; k < count; ++k) {
        const hvl::Value id = hvl::CallBuiltinNamed(Global(), Global(), "instance_find", zindle::Obj::obj_rogut_regular, k);
        if (hvl::Eq(hvl::CallBuiltinNamed(Global(), Global(), "variable_instance_get", id, hvl::String("stateCower")), 1)) ++n;
    }
    return n;
}

// The live particles of every system.
int64_t LiveParticles(int32_t& systems)
{
    int32_t maxIndex = -1, length = 0;
    systems = ParticleSystem_Census(&maxIndex, &length);
    int64_t n = 0;
    for (int32_t id = 0; id <= maxIndex; ++id)
        if (ParticleSystem_Exists(id)) n += Particles_Count(id);
    return n;
}

void BM_ZindleLevel(benchmark::State& state)
{
    static const bool registered = [] {
        gametest::RegisterProgramAreas();
        return true;
    }();
    (void)registered;
    g_ConsoleSettings.stdoutOff = true;
    runner_test::TempFolder folder;
    std::string error;
    if (!WriteFixture(fs::path(folder.Path()) / "data", error) ||
        !gametest::StartZindle(folder.Path(), error, folder / "data")) {
        state.SkipWithError(error.c_str());
        return;
    }
    StepTimes times;
    Run_SetFrameOverride(TimedStep, &times);
    // The start's room change, a frame of the next screen (the settings holder
    // reads the saved volumes in its Step), then straight to the level.
    Harness_RunFrames(2);
    hvl::CallBuiltinNamed(Global(), Global(), "room_goto", zindle::Room::rm_lvl_test);
    const auto frame = [&] {
        if (hvl::Truthy(hvl::CallBuiltinNamed(Global(), Global(), "instance_exists", zindle::Obj::obj_aura)))
            hvl::SetOnId(zindle::Obj::obj_aura, HVL_VAR("auraHEART"), 5);
        Harness_RunFrames(1);
    };
    const auto liveSystems = [] {
        int32_t maxIndex = -1, length = 0;
        return ParticleSystem_Census(&maxIndex, &length);
    };
    for (int32_t n = 0; n < 10 && hvl::Int(hvl::Get(Global(), HVL_VAR("room"))) != zindle::Room::rm_lvl_test; ++n)
        frame();
    if (hvl::Int(hvl::Get(Global(), HVL_VAR("room"))) != zindle::Room::rm_lvl_test) {
        state.SkipWithError("the game did not reach rm_lvl_test");
        Run_SetFrameOverride(nullptr, nullptr);
        Harness_Stop();
        return;
    }
    // The level's first frame: its start flushed every texture page.
    frame();
    const StepTimes first = times;
    for (int32_t n = 1; n < kWarmUp; ++n) frame();

    std::vector<double> update, draw, step;
    int64_t cowering = 0;
    int64_t allocations = 0, quietAllocations = 0, quietFrames = 0, particles = 0, systemsSum = 0;
    for (auto _ : state) {
        for (int32_t n = 0; n < kFrames; ++n) {
            const int32_t systemsBefore = liveSystems();
            const int64_t before = g_benchAllocations.load() + MemoryManager::AllocationCount();
            frame();
            const int64_t taken = g_benchAllocations.load() + MemoryManager::AllocationCount() - before;
            allocations += taken;
            if (liveSystems() <= systemsBefore) quietAllocations += taken, ++quietFrames;
            update.push_back(times.update);
            draw.push_back(times.draw);
            step.push_back(times.step);
            int32_t systems = 0;
            particles += LiveParticles(systems);
            systemsSum += systems;
            cowering += Cowering();
        }
    }
    for (const auto& [name, series] : {std::pair{"update", &update}, std::pair{"draw", &draw}, std::pair{"frame", &step}}) {
        state.counters[std::string(name) + "_median_ms"] = PercentileOf(*series, 50);
        state.counters[std::string(name) + "_p99_ms"] = PercentileOf(*series, 99);
    }
    state.counters["first_frame_ms"] = first.step;
    state.counters["first_draw_ms"] = first.draw;
    state.counters["enemies"] = hvl::Int(hvl::CallBuiltinNamed(Global(), Global(), "instance_number", zindle::Obj::obj_rogut_regular));
    state.counters["particles_avg"] = static_cast<double>(particles) / static_cast<double>(step.size());
    state.counters["systems_avg"] = static_cast<double>(systemsSum) / static_cast<double>(step.size());
    state.counters["cowering_avg"] = static_cast<double>(cowering) / static_cast<double>(step.size());
    state.counters["allocations_per_frame"] = static_cast<double>(allocations) / static_cast<double>(step.size());
    state.counters["quiet_frames"] = static_cast<double>(quietFrames);
    state.counters["allocations_per_quiet_frame"] =
        quietFrames ? static_cast<double>(quietAllocations) / static_cast<double>(quietFrames) : 0;
    state.counters["window_w"] = hvl::Int(hvl::CallBuiltinNamed(Global(), Global(), "window_get_width"));
    state.counters["window_h"] = hvl::Int(hvl::CallBuiltinNamed(Global(), Global(), "window_get_height"));
    Run_SetFrameOverride(nullptr, nullptr);
    Harness_Stop();
}
BENCHMARK(BM_ZindleLevel)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
