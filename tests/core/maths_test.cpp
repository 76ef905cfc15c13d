// The wrap of a frame index into a sprite's frames, whole and real.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/maths.h"

namespace {

TEST(Maths, WrapFrameIsInRangeForAnyWholeIndex)
{
    const struct {
        int64_t frame;
        int32_t frames, want;
    } cases[] = {
        {7, 4, 3},
        {-1, 4, 3},
        {-8, 4, 0},
        {5, 1, 0},
        {INT32_MIN, 3, 1},
        {INT64_MIN, 7, 6},
        // The sum of the remainder and the count passes INT32_MAX.
        {INT32_MAX - 1, INT32_MAX, INT32_MAX - 1},
        {-2, INT32_MAX, INT32_MAX - 2},
    };
    for (const auto& c : cases) EXPECT_EQ(Maths_WrapFrame(c.frame, c.frames), c.want) << c.frame << " of " << c.frames;
}

TEST(Maths, WrapFramePositionTakesTheWholePartOfAnyFinitePosition)
{
    const struct {
        double position;
        int32_t frames, want;
    } cases[] = {
        {2.9, 4, 2},
        {-0.5, 4, 0},
        {-1.5, 4, 3},
        {-4e9, 3, 2},
        {3e9, 1000, 0},
        {1e30, 7, 5}, // beyond any integer type: wrapped exactly
    };
    for (const auto& c : cases)
        EXPECT_EQ(Maths_WrapFramePosition(c.position, c.frames), c.want) << c.position << " of " << c.frames;
}

} // namespace
