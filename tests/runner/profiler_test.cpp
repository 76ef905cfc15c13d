// The frame profiler: markers timed on the manual clock without the
// profiler's own time, sections merged by key in the report, an End without
// a marker, the bounded frame stream, the debugger's payload, and a run with -profiledump that
// writes the report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "support/bytecode_asm.h"
#include "builtins/sandbox.h"
#include "datafile/header.h"
#include "datafile/rooms.h"
#include "core/builtin.h"
#include "core/code_unit.h"
#include "platform/clock.h"
#include "runner/harness.h"
#include "runner/profiler.h"
#include "runner_test_support.h"
#include "world/instance.h"

namespace profiler_test {

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override { Timing_UseManualClock(true, 1000000); }
    void TearDown() override
    {
        Profiler::Free();
        Timing_UseManualClock(false);
    }
    // One marker of `us` microseconds.
    static void Mark(int32_t category, int32_t id, int64_t us)
    {
        Profiler::Begin(category, id);
        Timing_AdvanceManualClock(us);
        Profiler::End();
    }
    runner_test::TempFolder m_dir;
};

// The report's line that starts with the text ("" when none).
std::string LineOf(const std::string& report, const std::string& start)
{
    for (size_t at = 0; at < report.size();) {
        const size_t end = report.find('\n', at);
        const std::string line = report.substr(at, end - at);
        if (line.rfind(start, 0) == 0) return line;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return "";
}

TEST_F(ProfilerTest, SectionsReachedFromTwoParentsAreOneRowOfTheReport)
{
    Profiler::Start((m_dir / "profile.txt").c_str(), 0);
    for (int frame = 0; frame < 2; ++frame) {
        Profiler::FrameStart();
        ASSERT_TRUE(Profiler::Profiling());
        Profiler::StepBegin();
        Mark(PROFILE_SECTION, PROFILE_SECTION_MOTION, 300); // under the step
        Timing_AdvanceManualClock(100);
        Profiler::StepEnd();
        Mark(PROFILE_SECTION, PROFILE_SECTION_MOTION, 100); // under the root
        Profiler::FrameEnd();
    }
    EXPECT_FALSE(Profiler::Profiling());
    const std::string report = Profiler::Report();
    EXPECT_EQ(LineOf(report, "Frame Count:"), "Frame Count:                   2");
    EXPECT_EQ(LineOf(report, "Average frame time(ms):"), "Average frame time(ms):        0.50");
    EXPECT_EQ(LineOf(report, "Average step time(ms):"), "Average step time(ms):         0.40");
    EXPECT_EQ(LineOf(report, "[HandleInstanceMovement]"),
              "[HandleInstanceMovement]                           0.400        0.200        2.000");
    EXPECT_EQ(LineOf(report, "[DoAStep]"),
              "[DoAStep]                                          0.400        0.400        1.000");
    // Rows by total time, largest first: the merged section before the step.
    EXPECT_LT(report.find("[HandleInstanceMovement]"), report.find("[DoAStep]"));
    EXPECT_NE(report.find("CALL                                               MS/FRAME"), std::string::npos);

    ASSERT_TRUE(Profiler::Dump());
    EXPECT_EQ(runner_test::ReadFile(m_dir / "profile.txt"), report);
}

// The world's box computation and instance test are sections of their own.
TEST_F(ProfilerTest, BoxesAndInstanceTestsAreSections)
{
    Profiler::Start((m_dir / "profile.txt").c_str(), 0);
    Profiler::FrameStart();
    CInstance a(0, 0, 100001, -1, false), b(4, 0, 100002, -1, false);
    a.ComputeBoundingBox(false);
    a.CollidesWith(&b, false);
    Profiler::FrameEnd();
    const std::string report = Profiler::Report();
    for (const char* section : {"[Compute_BoundingBox]", "[Collision_Instance]"})
        EXPECT_NE(LineOf(report, section), "") << section << "\n" << report;
}

TEST_F(ProfilerTest, AnEndWithoutAMarkerDoesNothingAndOffFramesMeasureNothing)
{
    Profiler::Start(nullptr, 0);
    Profiler::FrameStart();
    EXPECT_FALSE(Profiler::Profiling()); // no dump file and no debugger: off
    Profiler::End();
    {
        const ProfilerScope scope(PROFILE_BUILTIN, 3);
    }
    // Switched on between a Begin and its End: the End finds no marker.
    Profiler::SetEnabled(true);
    Profiler::FrameStart();
    Profiler::End();
    Mark(PROFILE_BUILTIN, 0, 50);
    Profiler::End();
    Profiler::FrameEnd();
    EXPECT_EQ(LineOf(Profiler::Report(), "Frame Count:"), "Frame Count:                   1");
    Profiler::SetPaused(true);
    Profiler::FrameStart();
    EXPECT_FALSE(Profiler::Profiling());
}

// What the debugger switched before the main loop's start (it may connect
// while the game starts up) survives the start's reset of the totals.
TEST_F(ProfilerTest, TheStartKeepsWhatTheDebuggerSwitchedOn)
{
    Profiler::Free();
    Profiler::SetEnabled(true);
    Profiler::SetRecordFrameStream(true);
    Profiler::Start(nullptr, 0);
    Profiler::FrameStart();
    EXPECT_TRUE(Profiler::Profiling());
    Mark(PROFILE_BUILTIN, 0, 10);
    Profiler::FrameEnd();
    EXPECT_GT(Profiler::FrameStreamWords(), 0u);
    EXPECT_EQ(LineOf(Profiler::Report(), "Frame Count:"), "Frame Count:                   1");

    Profiler::Free();
    Profiler::SetEnabled(true);
    Profiler::SetPaused(true); // the debugger holds the game
    Profiler::Start(nullptr, 0);
    Profiler::FrameStart();
    EXPECT_FALSE(Profiler::Profiling());
}

TEST_F(ProfilerTest, TheFrameStreamStaysBoundedWhenNothingFetchesIt)
{
    Profiler::Start(nullptr, 0);
    Profiler::SetEnabled(true);
    Profiler::SetRecordFrameStream(true);
    Profiler::FrameStart();
    for (int32_t id = 0; id < 2000; ++id) Mark(PROFILE_SCRIPT, id, 1);
    Profiler::FrameEnd();
    size_t most = 0;
    for (int frame = 0; frame < 300; ++frame) {
        Profiler::FrameStart();
        Profiler::FrameEnd();
        most = std::max(most, Profiler::FrameStreamWords());
    }
    EXPECT_GT(most, size_t(6000));
    EXPECT_LE(most, size_t(1) << 20);
    EXPECT_LT(Profiler::FrameStreamWords(), most); // it started again
}

// The debugger's payload with the frame stream: its words follow a 1 raw,
// and fetching empties the stream.
TEST_F(ProfilerTest, TheDebuggerPayloadCarriesTheFrameStreamOnce)
{
    Profiler::Start(nullptr, 0);
    Profiler::SetEnabled(true);
    Profiler::SetRecordFrameStream(true);
    Profiler::FrameStart();
    Mark(PROFILE_SCRIPT, 4, 70);
    Profiler::FrameEnd();
    std::vector<uint8_t> payload;
    Profiler::WriteFrameData(payload);
    // frames, three times, node count, one node of five words, the stream flag,
    // then the frame: its time, a spare word, the node count, the node's code,
    // time and links (no child, no sibling: 0xFFFF each).
    const std::vector<uint32_t> stream = {70, 0, 2, 100004, 70, 0xFFFFFFFFu};
    std::vector<uint32_t> words((payload.size() + 3) / 4);
    std::memcpy(words.data(), payload.data(), payload.size());
    ASSERT_EQ(words.size(), 5u + 5u + 1u + stream.size());
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[4], 2u);
    EXPECT_EQ(std::vector<uint32_t>(words.begin() + 5, words.begin() + 10),
              (std::vector<uint32_t>{100004, 1, 70, 0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_EQ(words[10], 1u);
    EXPECT_EQ(std::vector<uint32_t>(words.begin() + 11, words.end()), stream);
    EXPECT_EQ(Profiler::FrameStreamWords(), 0u);
    payload.clear();
    Profiler::WriteFrameData(payload);
    EXPECT_EQ(payload, std::vector<uint8_t>(4, 0));
}

// Byte code run through a code unit is marked as a script under the unit's index.
TEST_F(ProfilerTest, ByteCodeUnitsRunAsScriptMarkers)
{
    bcasm::Asm a;
    a.PushD(5).Ret();
    std::unique_ptr<CCode> unit = a.Unit();
    unit->index = 4;
    Profiler::Start(nullptr, 0);
    Profiler::SetEnabled(true);
    Profiler::FrameStart();
    RValue result{};
    result.kind = RV_UNDEFINED;
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, unit.get(), result, false));
    Profiler::FrameEnd();
    EXPECT_EQ(result.val, 5.0);
    std::vector<uint8_t> payload;
    Profiler::WriteFrameData(payload);
    std::vector<uint32_t> words((payload.size() + 3) / 4);
    std::memcpy(words.data(), payload.data(), payload.size());
    ASSERT_GE(words.size(), 7u);
    EXPECT_EQ(words[4], 2u); // the root and the unit's node
    EXPECT_EQ(words[5], 100004u);
    EXPECT_EQ(words[6], 1u);
}

TEST_F(ProfilerTest, ARunWithProfileDumpWritesTheReport)
{
    runner_test::WriteFile(m_dir / "game.win", runner_test::MinimalGameBytes());
    const std::string dump = m_dir / "dump.txt";
    const std::string extra = "-profiledump " + dump + " 100";
    runner_test::ConsoleCapture console;
    ASSERT_TRUE(Harness_Start((m_dir / "game.win").c_str(), extra.c_str()));
    EXPECT_EQ(Harness_RunFrames(3), 3);
    Harness_Stop();
    const std::string report = runner_test::ReadFile(dump);
    EXPECT_EQ(LineOf(report, "Frame Count:"), "Frame Count:                   3") << report;
    EXPECT_NE(report.find("(Win32)\n\n"), std::string::npos) << report;
    EXPECT_NE(LineOf(report, "[DoAStep]"), "") << report;
    EXPECT_NE(LineOf(report, "[End_Frame]"), "") << report;
    // The per-phase passes are sections of their own.
    for (const char* section : {"[HandleStep]", "[HandleAlarm]", "[HandleOther]", "[HandleCollision]"})
        EXPECT_NE(LineOf(report, section), "") << section << "\n" << report;
    EXPECT_TRUE(console.Has("Dumping profile data to " + dump)) << console.Text();
}

// A run that ends before its first frame writes averages of 0, not "-nan".
TEST_F(ProfilerTest, AReportWithoutFramesShowsZeroAverages)
{
    Profiler::Start((m_dir / "profile.txt").c_str(), 0);
    ASSERT_TRUE(Profiler::Dump());
    const std::string report = runner_test::ReadFile(m_dir / "profile.txt");
    EXPECT_EQ(LineOf(report, "Average frame time(ms):"), "Average frame time(ms):        0.00") << report;
    EXPECT_EQ(report.find("nan"), std::string::npos) << report;
}

// A bare file name after -profiledump is placed in the save area, not in the
// folder the program was started in.
TEST_F(ProfilerTest, ABareProfileDumpNameGoesIntoTheSaveArea)
{
    DataFile::Writer w;
    DataFile::Gen8Desc header;
    header.roomOrder = {0};
    DataFile::AddGen8(w, header);
    DataFile::AddRoom(w, {DataFile::RoomDesc{}});
    ASSERT_TRUE(w.Build().Save(m_dir / "game.win"));
    const std::string name = "profile_" + std::to_string(getpid()) + ".txt";
    ASSERT_TRUE(Harness_Start((m_dir / "game.win").c_str(), ("-profiledump " + name + " 0").c_str()));
    const std::string saveArea = Sandbox_SaveArea();
    ASSERT_FALSE(saveArea.empty());
    EXPECT_EQ(Harness_RunFrames(2), 2);
    Harness_Stop();
    const std::string inSaveArea = saveArea + (saveArea.back() == '/' ? "" : "/") + name;
    const std::string report = runner_test::ReadFile(inSaveArea);
    EXPECT_EQ(LineOf(report, "Frame Count:"), "Frame Count:                   2") << inSaveArea;
    EXPECT_NE(access(name.c_str(), F_OK), 0) << "not in the working folder";
    std::remove(inSaveArea.c_str());
}

} // namespace profiler_test
