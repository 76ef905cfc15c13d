// Rollback sessions over the test game: the frame step, the listener's states,
// and a sync test that re-simulates every frame from the real game state.
#include <cstring>
#include <string>
#include <vector>

#include "builtins/random.h"
#include "core/event_context.h"
#include "core/rollback_service.h"
#include "rollback/managed_mode.h"
#include "rollback/rollback_fixture.h"
#include "rollback/rollback_session.h"
#include "rollback/state_checksum.h"
#include "rollback/sync_test_backend.h"
#include "runner/frame_step.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"

using namespace rbtest;

namespace
{

class RollbackSessionTest : public RollbackTest
{
  protected:
    void TearDown() override
    {
        if (Rollback_Front().session) {
            Rollback_EndGame();
            Rollback_FrameStep(nullptr);
        }
        RollbackTest::TearDown();
    }
    // Frames of the session; answers each frame's saved checksum (sync test).
    std::vector<uint32_t> Run(int32_t frames)
    {
        std::vector<uint32_t> sums;
        for (int32_t n = 0; n < frames; ++n) {
            Run_Step();
            auto* sync = dynamic_cast<SyncTestBackend*>(Rollback_Front().session->backend.get());
            if (sync) sums.push_back(sync->Ring().LastSavedFrame().checksum);
        }
        return sums;
    }
};

TEST_F(RollbackSessionTest, ASyncTestOfTheGameRollsBackEveryFrameAndFindsEveryStateEqual)
{
    const int32_t firstId = Instance_NextId();
    Make(OBJ_MOVER, 10, 20);
    Make(OBJ_MOVER, 30, 40);
    Make(OBJ_PLAIN, 0, 0);
    g_stepping = true;
    EXPECT_EQ(RollbackService_Get().currentFrame(), -1);
    ASSERT_TRUE(Rollback_CreateSession(kSessionSyncTest, 2));
    testing::internal::CaptureStderr();
    const std::vector<uint32_t> first = Run(60);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    auto* sync = dynamic_cast<SyncTestBackend*>(Rollback_Front().session->backend.get());
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->MismatchCount(), 0);
    EXPECT_EQ(Rollback_Front().currentFrame, 60);
    EXPECT_EQ(RollbackService_Get().currentFrame(), 60);
    EXPECT_GE(RollbackService_Get().referenceFrame(), 58);
    // Each mover stepped once per committed frame, whatever the re-simulations.
    int32_t movers = 0;
    for (CInstance* i = Run_CurrentRoom()->active.head; i; i = i->room_list_next) {
        if (i->objectIndex != OBJ_MOVER) continue;
        ++movers;
        EXPECT_EQ(Member(i, "ticks")->val, 60.0);
    }
    EXPECT_EQ(movers, 2);
    // Tokens were made and destroyed on the way.
    EXPECT_GT(Run_CurrentRoom()->active.count, 3);

    // The same session from a fresh start gives the same checksums.
    TearDown();
    SetUp();
    g_stepping = true;
    Instance_SetNextId(firstId);
    Make(OBJ_MOVER, 10, 20);
    Make(OBJ_MOVER, 30, 40);
    Make(OBJ_PLAIN, 0, 0);
    ASSERT_TRUE(Rollback_CreateSession(kSessionSyncTest, 2));
    EXPECT_EQ(Run(60), first);
}

TEST_F(RollbackSessionTest, AChangeOutsideTheSimulationIsReportedWithBothStatesAndTheComparison)
{
    CInstance* mover = Make(OBJ_MOVER, 10, 20);
    g_stepping = true;
    ASSERT_TRUE(Rollback_CreateSession(kSessionSyncTest, 1));
    Run(4);
    mover->x += 100; // between frames: the re-simulated frame starts without it
    std::string console;
    testing::internal::CaptureStderr();
    {
        runner_test::ConsoleCapture capture;
        Run(1);
        console = capture.Text();
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    auto* sync = dynamic_cast<SyncTestBackend*>(Rollback_Front().session->backend.get());
    EXPECT_EQ(sync->MismatchCount(), 1);
    EXPECT_NE(errors.find("Checksum for frame 5 does not match saved ("), std::string::npos) << errors;
    EXPECT_NE(console.find("** state summary **"), std::string::npos) << console;
    EXPECT_NE(console.find("--------------------------"), std::string::npos);
    EXPECT_NE(console.find("diff in"), std::string::npos) << console;
    Run(2);
    EXPECT_EQ(sync->MismatchCount(), 1); // the session goes on, matching again
}

TEST_F(RollbackSessionTest, TheGameEndResetsTheFrontAtTheNextStepAndGivesTheFrameBack)
{
    ASSERT_TRUE(Rollback_CreateSession(kSessionSinglePlayer, 1));
    EXPECT_FALSE(Rollback_CreateSession(kSessionSinglePlayer, 2));
    EXPECT_FALSE(Rollback_CreateSession(kSessionSyncTest, 5));
    Run(3);
    EXPECT_TRUE(Rollback_Front().running);
    EXPECT_EQ(Rollback_Front().currentFrame, 3);
    Rollback_EndGame();
    Run_Step();
    EXPECT_EQ(Rollback_Front().session, nullptr);
    EXPECT_EQ(Rollback_Front().sessionType, kSessionNone);
    EXPECT_EQ(RollbackService_Get().currentFrame(), -1);
    EXPECT_FALSE(Random_SeedReadOnly);
}

TEST_F(RollbackSessionTest, DrawingRandomNumbersLeavesTheSimulatedSequenceAlone)
{
    ASSERT_TRUE(Rollback_CreateSession(kSessionSinglePlayer, 1));
    Run(2);
    RandomState simulated = Rollback_Front().rollbackRandom;
    // Draws outside the simulation (as the drawing's) touch only the outer state.
    Random_Next();
    Random_Next();
    EXPECT_EQ(std::memcmp(&simulated, &Rollback_Front().rollbackRandom, sizeof simulated), 0);
}

} // namespace
