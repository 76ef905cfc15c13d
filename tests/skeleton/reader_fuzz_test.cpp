#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "skeleton_exercise.h"

namespace {

// Blocks the kit holds, counted through its allocation hooks.
long g_liveBlocks = 0;

void* CountedAllocate(size_t size, const char*, int)
{
    ++g_liveBlocks;
    return std::calloc(1, size);
}
void* CountedReallocate(void* block, size_t size, const char*, int)
{
    if (!block) ++g_liveBlocks;
    return std::realloc(block, size);
}
void CountedRelease(void* block)
{
    --g_liveBlocks;
    std::free(block);
}

class KitAllocatorCounted : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const spAllocator counted = {CountedAllocate, CountedReallocate, CountedRelease};
        g_liveBlocks = 0;
        spKit_setAllocator(&counted);
    }
    void TearDown() override { spKit_setAllocator(nullptr); }
};

TEST_F(KitAllocatorCounted, EveryBlockGoesBackThroughTheHooks)
{
    EXPECT_TRUE(ExerciseSkeletonTexts(kFixtureAtlas, sizeof kFixtureAtlas - 1, kFixtureJson, sizeof kFixtureJson - 1));
    EXPECT_EQ(g_liveBlocks, 0);
    FixtureSkeleton fixture = LoadFixtureSkeleton();
    ASSERT_TRUE(fixture.data);
    EXPECT_GT(g_liveBlocks, 20);
}

// A small deterministic generator: the same mutations on every run.
struct Mutator {
    uint64_t state;
    uint32_t Next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }

    std::string Mutate(std::string text)
    {
        static const char* const pieces[] = {"{", "}", "[", "]", ",", ":", "\"", "\\u00e9", "-1", "1e30", "65536", "null", "\"stepped\"", "\n", ": 1,2,3,4", "rotate: true", "\"type\": \"mesh\"", "\"vertexCount\": 99999"};
        const uint32_t edits = 1 + Below(4);
        for (uint32_t e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = Below(static_cast<uint32_t>(text.size()));
            switch (Below(5)) {
            case 0: text[at] = static_cast<char>(Next()); break;
            case 1: text.erase(at, 1 + Below(16)); break;
            case 2: text.insert(at, pieces[Below(sizeof pieces / sizeof pieces[0])]); break;
            case 3: text.resize(at); break;
            default: text.insert(at, text.substr(Below(static_cast<uint32_t>(text.size())), Below(40))); break;
            }
        }
        return text;
    }
};

TEST_F(KitAllocatorCounted, MutatedTextsAreReadOrRefusedWithoutLeaks)
{
    Mutator mutator{55};
    int loaded = 0;
    for (int i = 0; i < 1500; ++i) {
        const std::string atlas = i % 3 == 0 ? mutator.Mutate(kFixtureAtlas) : kFixtureAtlas;
        const std::string json = i % 3 == 0 ? std::string(kFixtureJson) : mutator.Mutate(kFixtureJson);
        loaded += ExerciseSkeletonTexts(atlas.data(), atlas.size(), json.data(), json.size());
        ASSERT_EQ(g_liveBlocks, 0) << "input " << i;
    }
    // Most mutations break the text, but not all: both outcomes are covered.
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, 1500);
}

TEST_F(KitAllocatorCounted, RefusedAllocationsFailCleanly)
{
    // Every allocation after the first n fails; each read must refuse or
    // succeed without a crash and give every block back.
    static long budget = 0;
    static const spAllocator limited = {
        [](size_t size, const char* file, int line) -> void* { return budget-- > 0 ? CountedAllocate(size, file, line) : nullptr; },
        [](void* block, size_t size, const char* file, int line) -> void* { return budget-- > 0 ? CountedReallocate(block, size, file, line) : nullptr; },
        CountedRelease,
    };
    spKit_setAllocator(&limited);
    for (long n = 0; n < 400; n += 3) {
        budget = n;
        ExerciseSkeletonTexts(kFixtureAtlas, sizeof kFixtureAtlas - 1, kFixtureJson, sizeof kFixtureJson - 1);
        ASSERT_EQ(g_liveBlocks, 0) << "budget " << n;
    }
}

} // namespace
