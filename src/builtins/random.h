// The runtime's one random generator: WELL512a over 16 words, seeded from a
// 32-bit seed through a fixed linear congruential expansion. Every random draw
// of the runtime and the game advances this same state, so the number and
// order of draws is part of the observable sequence.
#pragma once

#include <cstdint>

// A whole copy of the generator, kept by recording and rollback. Field order is
// fixed by its users: the 16 words, then index (always 0..15), then seed.
struct RandomState {
    uint32_t words[16];
    uint32_t index;
    uint32_t seed;
};

// Set while a rollback game owns the seed; the seeding builtins then complain.
extern bool Random_SeedReadOnly;

// Seeds the generator and answers the seed.
uint32_t Random_SetSeed(uint32_t seed);
// The last seed given (0 before any seeding).
uint32_t Random_GetSeed();
// One WELL512a step; answers the new word.
uint32_t Random_Next();
// next word * 2^-32 * scale: [0, scale) for positive scale.
double Random_NextReal(double scale);
// next word modulo |n| in unsigned 32-bit arithmetic; n != 0.
uint32_t Random_NextIntMod(int32_t n);
// A 63-bit draw from two steps (low word first), modulo m. m == 0 stands for
// 2^64, so a span of every 64-bit value never divides by zero.
uint64_t Random_NextUint64Mod(uint64_t m);
// (63-bit draw mod |n|) * sign(n); n != 0.
int64_t Random_NextInt64Mod(int64_t n);
// The seed randomize uses: a mix of the runtime clock's readings.
uint32_t Random_ClockSeed();

void Random_GetState(RandomState& out);
void Random_SetState(const RandomState& in);

// ---- builtins (registered by Function_Math_Init) ----------------------------

struct RValue;
class CInstance;

// random(n): n * one real draw.
void F_Random(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// random_range(a, b): between the bounds in either order (b read first).
void F_RandomRange(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// irandom(n): a whole number in [0, n] or [n, 0], ends included.
void F_IRandom(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// irandom_range(a, b): a whole number between the bounds, both included.
void F_IRandomRange(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// random_set_seed(seed): answers 0.
void F_RandomSetSeed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RandomGetSeed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// randomize / randomise: seeds from the clock and answers the seed.
void F_Randomize(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
