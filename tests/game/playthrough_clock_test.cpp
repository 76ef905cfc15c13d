// The recorded playthrough's clock: with the manual clock moved one frame
// period per frame, the game reads the same time on every run (current_time
// after 60 frames is exactly one second) and randomize, which the start room
// calls, seeds the same sequence in every process.
#include <gtest/gtest.h>

#include <vector>

#include "builtins/random.h"
#include "core/builtin_variable.h"
#include "core/object.h"
#include "core/value.h"
#include "platform/clock.h"
#include "playthrough/frame_driver.h"
#include "runner/harness.h"
#include "runner/runner_test_support.h"
#include "zindle_start.h"

namespace {

struct ClockedRun {
    double currentTime = 0, deltaTime = 0;
    uint32_t seed = 0;
    std::vector<uint32_t> draws;
};

double Builtin(const char* name)
{
    RValue out{};
    EXPECT_TRUE(Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find(name), ARRAY_INDEX_NONE, &out)) << name;
    const double value = RValue_AsReal(&out);
    RValue_FreeIfRef(&out);
    return value;
}

ClockedRun RunSixtyFrames()
{
    ClockedRun run;
    runner_test::TempFolder folder;
    std::string error;
    playthrough::FrameDriver driver(0, nullptr);
    EXPECT_TRUE(gametest::StartZindle(folder.Path(), error)) << error;
    EXPECT_EQ(Harness_RunFrames(60), 60);
    run.currentTime = Builtin("current_time");
    run.deltaTime = Builtin("delta_time");
    run.seed = Random_GetSeed();
    for (int i = 0; i < 4; ++i) run.draws.push_back(Random_Next());
    Harness_Stop();
    return run;
}

TEST(PlaythroughClock, TimeAndRandomizeRepeatUnderTheManualClock)
{
    const ClockedRun first = RunSixtyFrames();
    EXPECT_EQ(first.currentTime, 1000);
    EXPECT_EQ(first.deltaTime, 16667); // frame 60: 1,000,000 - 983,333
    // Another process starts its clock at another reading.
    Timing_Init();
    const ClockedRun second = RunSixtyFrames();
    EXPECT_EQ(second.currentTime, 1000);
    EXPECT_EQ(second.seed, first.seed);
    EXPECT_EQ(second.draws, first.draws);
}

} // namespace
