// The frame timer: its due time from a whole frame rate (32-bit integer
// arithmetic in 100-ns units, guarded at both ends), and one expiry per arming.
#include <gtest/gtest.h>

#include <climits>
#include <poll.h>

#include "platform/frame_timer.h"

TEST(FrameTimer, DueTimeIsOneFrameOfTheWholeRate)
{
    const struct {
        int32_t fps, due;
    } cases[] = {
        {60, 166666}, {30, 333333}, {144, 69444}, {1, 10000000},
        {0, 10000000}, {-5, 10000000}, // under one frame a second: one a second
        {10000000, 1}, {INT32_MAX, 1},   // never 0, which would disarm the timer
    };
    for (const auto& c : cases) EXPECT_EQ(FrameTimer_DueTimeOf(c.fps), c.due) << c.fps;
}

TEST(FrameTimer, ExpiresOncePerArming)
{
    FrameTimer timer;
    EXPECT_FALSE(timer.Exists());
    EXPECT_NE(timer.Arm(10000), 0) << "no timer to arm";
    ASSERT_EQ(timer.Create(), 0);
    EXPECT_FALSE(timer.TakeExpiry()) << "not armed yet";
    ASSERT_EQ(timer.Arm(FrameTimer_DueTimeOf(200)), 0); // 5 ms
    EXPECT_TRUE(timer.Armed());
    pollfd p{timer.Descriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_TRUE(timer.TakeExpiry());
    EXPECT_FALSE(timer.Armed());
    EXPECT_EQ(poll(&p, 1, 20), 0) << "one-shot: nothing more until armed again";
    EXPECT_FALSE(timer.TakeExpiry());
    timer.Close();
    EXPECT_EQ(timer.Descriptor(), -1);
}
