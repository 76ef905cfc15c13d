#include "builtins/random.h"

#include "builtins/argpad.h"
#include "core/arg.h"
#include "core/error.h"
#include "core/value.h"
#include "platform/clock.h"

namespace {

// Fills the 16 words from a seed: each word derives from the previous one, so
// every word is below 65536.
constexpr void SeedWords(uint32_t (&words)[16], uint32_t seed)
{
    uint32_t x = seed;
    for (uint32_t& w : words) {
        x = (x * 214013u + 2531011u) >> 16;
        w = x;
    }
}

constexpr RandomState InitialState()
{
    RandomState s{};
    SeedWords(s.words, 0);
    return s;
}

// The process-wide generator. Built at compile time from seed 0 so that an
// unseeded game sees the same sequence on every run, whatever runs first.
RandomState g_random = InitialState();

} // namespace

bool Random_SeedReadOnly = false;

uint32_t Random_SetSeed(uint32_t seed)
{
    g_random.seed = seed;
    SeedWords(g_random.words, seed);
    g_random.index = 0;
    return seed;
}

uint32_t Random_GetSeed()
{
    return g_random.seed;
}

uint32_t Random_Next()
{
    uint32_t* s = g_random.words;
    uint32_t i = g_random.index;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = b ^ c;
    s[i] = a;
    const uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    i = (i + 15) & 15;
    g_random.index = i;
    a = s[i];
    s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return s[i];
}

double Random_NextReal(double scale)
{
    const double v = static_cast<double>(Random_Next()) * (1.0 / 4294967296.0);
    return scale == 1.0 ? v : v * scale;
}

uint32_t Random_NextIntMod(int32_t n)
{
    // |n| as unsigned, so INT32_MIN gives 2^31 rather than overflowing.
    const uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    return Random_Next() % m;
}

uint64_t Random_NextUint64Mod(uint64_t m)
{
    const uint64_t lo = Random_Next();
    const uint64_t hi = Random_Next();
    const uint64_t v = ((hi & 0x7FFFFFFFu) << 32) | lo;
    return m == 0 ? v : v % m;
}

int64_t Random_NextInt64Mod(int64_t n)
{
    const uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    // The draw is below 2^63, so the remainder always fits and negates safely.
    const int64_t r = static_cast<int64_t>(Random_NextUint64Mod(m));
    return n < 0 ? -r : r;
}

uint32_t Random_ClockSeed()
{
    // Summed as unsigned: the readings are a 64-bit pattern, not a quantity.
    const uint64_t u = static_cast<uint64_t>(Timing_Microseconds()) + static_cast<uint64_t>(Timing_StartReading());
    const uint32_t hi = static_cast<uint32_t>(u >> 32);
    const uint32_t lo = static_cast<uint32_t>(u);
    return (hi + lo) ^ static_cast<uint32_t>((u >> 16) & 0xFFFF) ^ static_cast<uint32_t>((u & 0xFFFF) << 16);
}

void Random_GetState(RandomState& out)
{
    out = g_random;
}

void Random_SetState(const RandomState& in)
{
    g_random = in;
    g_random.index &= 15; // a damaged record must not index past the words
}

// ---- builtins ---------------------------------------------------------------

namespace {

// |b - a| + 1 over the whole int64 range: the span is computed unsigned, and a
// span of every 64-bit value wraps to 0, which the draw reads as 2^64.
uint64_t InclusiveSpan(int64_t lo, int64_t hi)
{
    return static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
}

// Reports a seeding attempt while a rollback game owns the seed.
void CheckSeedWritable()
{
    if (Random_SeedReadOnly)
        Runtime_ReportError("The random number seed is set to be read-only");
}

} // namespace

void F_Random(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const double n = Arg_GetReal(a.get(), 0);
    RValue_AssignReal(&result, n * Random_NextReal(1.0));
}

void F_RandomRange(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const double hi = Arg_GetReal(a.get(), 1);
    const double lo = Arg_GetReal(a.get(), 0);
    const double r = Random_NextReal(1.0);
    RValue_AssignReal(&result, hi > lo ? lo + r * (hi - lo) : hi + r * (lo - hi));
}

void F_IRandom(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int64_t n = Arg_GetInt64(a.get(), 0);
    // n + 1 (or n - 1) as an unsigned span: INT64_MAX and INT64_MIN do not
    // overflow, and the span is never 0.
    int64_t v;
    if (n >= 0)
        v = static_cast<int64_t>(Random_NextUint64Mod(InclusiveSpan(0, n)));
    else
        v = -static_cast<int64_t>(Random_NextUint64Mod(InclusiveSpan(n, 0)));
    RValue_AssignReal(&result, static_cast<double>(v));
}

void F_IRandomRange(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const int64_t x = Arg_GetInt64(a.get(), 0);
    const int64_t y = Arg_GetInt64(a.get(), 1);
    const int64_t lo = x < y ? x : y;
    const int64_t hi = x < y ? y : x;
    const uint64_t offset = Random_NextUint64Mod(InclusiveSpan(lo, hi));
    // lo + offset never passes hi, so the unsigned sum is the true value.
    const int64_t v = static_cast<int64_t>(static_cast<uint64_t>(lo) + offset);
    RValue_AssignReal(&result, static_cast<double>(v));
}

void F_RandomSetSeed(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CheckSeedWritable(); // when the report returns (errors suppressed) the seeding still happens
    ArgPad<1> a(argc, args);
    Random_SetSeed(Arg_GetUint32(a.get(), 0));
    RValue_AssignReal(&result, 0.0);
}

void F_RandomGetSeed(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignReal(&result, static_cast<double>(Random_GetSeed()));
}

void F_Randomize(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    CheckSeedWritable();
    RValue_AssignReal(&result, static_cast<double>(Random_SetSeed(Random_ClockSeed())));
}
