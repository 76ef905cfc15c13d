/*
 * Checks the random generator against fixed sequences and against the rules its drawing functions
 * keep. The generator has a single global state of 16 words, an index and the seed, so the tests
 * set a seed or a saved state before they draw. Several tests seed twice with 42: once to take raw
 * words, once to see how another function turns those same words into its answer.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "builtins/random.h"

namespace {

// Captured during static initialisation, before any test draws: the state an
// unseeded game starts from.
const RandomState kAtLoad = [] {
    RandomState s;
    Random_GetState(s);
    return s;
}();

struct SequenceRow {
    const char* name;
    bool fromLoad;     // else seeded with `seed`
    uint32_t seed;
    // For seed 42 the first word is (42 * 214013 + 2531011) >> 16 = 175; putting 175 in place of
    // 42 gives 610.
    uint32_t words[4]; // first state words
    uint32_t draws[3]; // first Random_Next answers
};

const SequenceRow kSequences[] = {
    {"load", true, 0, {38, 162, 567, 1890}, {0xCF0C5FEC, 0xE6E40FCE, 0x4D8D590E}},
    {"seed0", false, 0, {38, 162, 567, 1890}, {0xCF0C5FEC, 0xE6E40FCE, 0x4D8D590E}},
    {"seed42", false, 42, {175, 610, 2030, 6667}, {0x1E96A764, 0x5E1BFA36, 0x87864578}},
};

TEST(Random, FixedSeedSequences)
{
    for (const SequenceRow& row : kSequences) {
        SCOPED_TRACE(row.name);
        if (row.fromLoad)
            Random_SetState(kAtLoad);
        else
            EXPECT_EQ(Random_SetSeed(row.seed), row.seed);
        RandomState s;
        Random_GetState(s);
        EXPECT_EQ(s.index, 0u);
        EXPECT_EQ(s.seed, row.seed);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(s.words[i], row.words[i]) << i;
        // Each word derives from the previous word, not from the seed.
        for (int i = 1; i < 16; ++i)
            EXPECT_EQ(s.words[i], (s.words[i - 1] * 214013u + 2531011u) >> 16) << i;
        for (uint32_t expected : row.draws)
            EXPECT_EQ(Random_Next(), expected);
        Random_GetState(s);
        // The index steps down and wraps within 16: 0, 15, 14, 13 after three draws.
        EXPECT_EQ(s.index, 13u);
    }
}

TEST(Random, SeedIsReportedBackAndStateRoundTrips)
{
    Random_SetSeed(42);
    EXPECT_EQ(Random_GetSeed(), 42u);
    const double first = Random_NextReal(1.0);
    Random_SetSeed(42);
    EXPECT_EQ(Random_NextReal(1.0), first);

    RandomState saved;
    Random_GetState(saved);
    // Forty draws go round the 16 words more than twice, so the words rewritten on the way are
    // compared too.
    uint32_t expected[40];
    for (uint32_t& e : expected)
        e = Random_Next();
    Random_SetState(saved);
    for (uint32_t e : expected)
        EXPECT_EQ(Random_Next(), e);

    // A damaged record cannot make the generator index past its words.
    saved.index = 99;
    Random_SetState(saved);
    Random_Next();
    Random_GetState(saved);
    EXPECT_LT(saved.index, 16u);
}

TEST(Random, RealDrawScalesOneWord)
{
    Random_SetSeed(42);
    const uint32_t word = Random_Next();
    Random_SetSeed(42);
    // Dividing by 2^32 keeps the answer below 1.
    EXPECT_EQ(Random_NextReal(1.0), word / 4294967296.0);
    Random_SetSeed(42);
    EXPECT_EQ(Random_NextReal(-8.0), word / 4294967296.0 * -8.0);
    // The largest word stays below the scale.
    EXPECT_LT(4294967295.0 / 4294967296.0, 1.0);
}

TEST(Random, ModuloDrawsStayInRange)
{
    Random_SetSeed(7);
    for (int i = 0; i < 2000; ++i) {
        EXPECT_LT(Random_NextIntMod(6), 6u);
        // The 32-bit draw uses the size of a negative bound and stays non-negative; the 64-bit
        // draw below takes the bound's sign.
        EXPECT_LT(Random_NextIntMod(-6), 6u);
        EXPECT_LT(Random_NextIntMod(INT32_MIN), 0x80000000u);
        const int64_t p = Random_NextInt64Mod(5);
        EXPECT_TRUE(p >= 0 && p < 5) << p;
        const int64_t n = Random_NextInt64Mod(-5);
        EXPECT_TRUE(n <= 0 && n > -5) << n;
        // INT64_MIN has no positive counterpart in 64 bits, so it gets its own check.
        EXPECT_LE(Random_NextInt64Mod(INT64_MIN), 0);
    }
}

TEST(Random, Int64DrawTakesLowWordFirst)
{
    Random_SetSeed(42);
    const uint64_t lo = Random_Next();
    const uint64_t hi = Random_Next();
    // Clearing the top bit of the second word keeps the joined value non-negative as a signed
    // number.
    const uint64_t v = ((hi & 0x7FFFFFFF) << 32) | lo;
    Random_SetSeed(42);
    EXPECT_EQ(Random_NextUint64Mod(0), v); // 0 stands for the whole 64-bit span
    Random_SetSeed(42);
    EXPECT_EQ(Random_NextInt64Mod(1000003), static_cast<int64_t>(v % 1000003));
    Random_SetSeed(42);
    EXPECT_EQ(Random_NextInt64Mod(-1000003), -static_cast<int64_t>(v % 1000003));
}

} // namespace
