// Particle types, systems, emitters and the update: the type table and its
// reset, the birth draws and their order, the colour and alpha rules over a
// life, gravity, death and step spawning (bounded passes, the same-type error
// once per type and update, references to replaced types), the spawn rule's
// numbers and regions, delays and intervals, refused counts, placement by
// depth and across rooms, a seeded frame-by-frame trace, and the move's
// block arc tangent.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "anim/particle_trig.h"
#include "core/memory.h"
#include "runner/profiler.h"
#include "particle_fixture.h"

using namespace particletest;

namespace
{

int32_t Type(float lifeMin = 100, float lifeMax = 100)
{
    const int32_t t = ParticleType_Create();
    ParticleType_SetLife(t, static_cast<int32_t>(lifeMin), static_cast<int32_t>(lifeMax));
    return t;
}

} // namespace

TEST_F(ParticleTest, TypeTableReusesSlotsAndResetKeepsBlendAndUpperColourParameters)
{
    int32_t ids[5];
    for (int32_t& id : ids) id = ParticleType_Create();
    EXPECT_EQ(ids[4], 4);
    ParticleType_Destroy(2);
    EXPECT_FALSE(ParticleType_Exists(2));
    EXPECT_EQ(ParticleType_Create(), 2);
    EXPECT_EQ(ParticleType_Create(), 5);
    EXPECT_EQ(ParticleType_Count(), 6);

    const int32_t rgb[6] = {1, 2, 3, 4, 5, 6};
    ParticleType_SetColour(0, 3, rgb, 6);
    ParticleType_SetBlend(0, true);
    ParticleType_Reset(0);
    const CParticleType* t = ParticleType_Get(0);
    EXPECT_EQ(t->colourMode, 0);
    EXPECT_EQ(t->colour[0], 0xFFFFFF);
    EXPECT_EQ(t->colour[3], 4);
    EXPECT_EQ(t->colour[5], 6);
    EXPECT_TRUE(t->additive);

    int32_t maxIndex = 0, length = 0;
    ParticleType_Destroy(5);
    EXPECT_EQ(ParticleType_Census(&maxIndex, &length), 5);
    EXPECT_EQ(maxIndex, 4);
    EXPECT_EQ(length, 6);
}

TEST_F(ParticleTest, InvertedRangesUseNoNumberAndSizesKeepTheirProportion)
{
    const int32_t t = Type(10, 10);
    ParticleType_SetSpeed(t, 5, 3, 0, 0);
    ParticleType_SetDirection(t, 90, 10, 0, 0);
    ParticleType_SetSize(t, 1, 0.4f, 0.3f, 0, 0); // x high-to-low
    ParticleType_SetSize(t, 2, 1.0f, 2.0f, 0, 0);
    const int32_t s = System();
    const RandomState before = Rng();
    // Only the size number and the seed are drawn: two numbers.
    Particles_CreateAt(s, 0, 0, t, 1);
    RandomState expected = before;
    Random_SetState(before);
    const auto u = static_cast<float>(Random_NextReal(1.0));
    Random_NextIntMod(100000);
    Random_GetState(expected);
    EXPECT_TRUE(SameRng(Rng(), expected));
    const CParticle& p = P(s, 0);
    EXPECT_EQ(p.speed, 5.0f);
    EXPECT_EQ(p.direction, 90.0f);
    EXPECT_EQ(p.life, 10);
    EXPECT_FLOAT_EQ(p.xsize, 0.4f + (0.3f - 0.4f) * u);
    EXPECT_FLOAT_EQ(p.ysize, 1.0f + 1.0f * u);
    // The longest life reads back as itself, not as a wrapped negative one.
    const int32_t longest = Type();
    ParticleType_SetLife(longest, INT32_MAX, INT32_MAX);
    Particles_CreateAt(s, 0, 0, longest, 1);
    EXPECT_EQ(P(s, 1).life, INT32_MAX);
}

TEST_F(ParticleTest, ColourRulesAtBirthAndOverALife)
{
    const int32_t s = System();
    struct Row {
        int32_t mode;
        int32_t params[6];
        int32_t expected;
    } rows[] = {
        {3, {255, 255, 0, 0, 0, 0}, 0x0000FF},
        {3, {256, 256, 7, 7, 9, 9}, 0x090700}, // 256 wraps to 0
        {4, {0, 0, 0, 0, 255, 255}, 0xFFFFFF},
        // Parameters are unsigned: 2^31 and above are large channels, not
        // negative ones (value clamped to 255, red keeping its low byte 0).
        {4, {0, 0, 0, 0, INT32_MIN, -1}, 0xFFFFFF},
        {3, {INT32_MIN, INT32_MIN, 5, 5, -1, -1}, 0x000500},
    };
    for (const Row& r : rows) {
        const int32_t t = Type();
        ParticleType_SetColour(t, r.mode, r.params, 6);
        Particles_CreateAt(s, 0, 0, t, 1);
        EXPECT_EQ(P(s, Count(s) - 1).colour, r.expected) << r.mode;
    }
    // Two colours over a life of 10: c1, the even mix at 5, 90 % c2 at 9.
    const int32_t two = Type(10, 10);
    const int32_t c[2] = {0x0000FF, 0xFF0000};
    ParticleType_SetColour(two, 1, c, 2);
    ParticleType_SetAlpha(two, 1, 0.5f, 0);
    Particles_Clear(s);
    Particles_CreateAt(s, 0, 0, two, 1);
    EXPECT_EQ(P(s, 0).colour, 0x0000FF);
    for (int k = 0; k < 5; ++k) ParticleSystem_Update(s);
    EXPECT_EQ(P(s, 0).colour, 0x800080);
    EXPECT_FLOAT_EQ(P(s, 0).alpha, 0.5f);
    for (int k = 0; k < 4; ++k) ParticleSystem_Update(s);
    EXPECT_EQ(P(s, 0).age, 9);
    // 9 / 10 in single precision is just below 0.9: blue rounds from 229.49.
    EXPECT_EQ(P(s, 0).colour, 0xE5001A);
    ParticleSystem_Update(s);
    EXPECT_EQ(Count(s), 0) << "removed in the update that brings its age to its life";
}

// Neighbours born together share an age and a life but not always their
// colour settings or their type: each keeps its own colour and alpha.
TEST_F(ParticleTest, NeighboursOfOneAgeKeepTheirOwnColourAndAlpha)
{
    const int32_t fading = Type(10, 10), steady = Type(10, 10);
    const int32_t c[2] = {0x0000FF, 0xFF0000};
    ParticleType_SetColour(fading, 1, c, 2);
    ParticleType_SetColour(steady, 1, c, 2);
    ParticleType_SetAlpha(fading, 1, 0.5f, 0);
    ParticleType_SetAlpha(steady, 1, 1, 1);
    const int32_t s = System();
    Particles_CreateColoured(s, 0, 0, fading, 0x00FF00, 1);
    Particles_CreateColoured(s, 0, 0, fading, 0x00FFFF, 1);
    Particles_CreateAt(s, 0, 0, fading, 1);
    Particles_CreateAt(s, 0, 0, steady, 1);
    Particles_CreateColoured(s, 0, 0, steady, 0x00FF00, 1);
    for (int k = 0; k < 5; ++k) ParticleSystem_Update(s);
    // Age 5 of 10: the two-colour particles at the even mix, the fading ones at alpha 0.5.
    const struct {
        int32_t colour;
        float alpha;
    } want[] = {{0x00FF00, 0.5f}, {0x00FFFF, 0.5f}, {0x800080, 0.5f}, {0x800080, 1}, {0x00FF00, 1}};
    ASSERT_EQ(Count(s), 5);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(P(s, i).colour, want[i].colour) << i;
        EXPECT_EQ(P(s, i).alpha, want[i].alpha) << i;
    }
}

TEST_F(ParticleTest, AlphaOverALifeOfAHundred)
{
    const int32_t t = Type(100, 100);
    ParticleType_SetAlpha(t, 1, 0.5f, 0);
    const int32_t s = System();
    Particles_CreateAt(s, 0, 0, t, 1);
    EXPECT_FLOAT_EQ(P(s, 0).alpha, 1);
    const float expected[] = {0.75f, 0.5f, 0.25f};
    for (float a : expected) {
        for (int k = 0; k < 25; ++k) ParticleSystem_Update(s);
        EXPECT_FLOAT_EQ(P(s, 0).alpha, a);
    }
    for (int k = 0; k < 25; ++k) ParticleSystem_Update(s);
    EXPECT_EQ(Count(s), 0);
}

TEST_F(ParticleTest, GravityTurnsAndSpeedsAStillParticle)
{
    const int32_t t = Type();
    ParticleType_SetGravity(t, 1, 270);
    const int32_t s = System();
    Particles_CreateAt(s, 10, 20, t, 1);
    P(s, 0).seed = 0; // no wiggle amplitudes are set: the seed plays no part
    ParticleSystem_Update(s);
    EXPECT_NEAR(P(s, 0).speed, 1, 1e-6);
    EXPECT_NEAR(P(s, 0).direction, 270, 1e-4);
    EXPECT_NEAR(P(s, 0).y, 21, 1e-5);
    ParticleSystem_Update(s);
    EXPECT_NEAR(P(s, 0).speed, 2, 1e-5);
    EXPECT_NEAR(P(s, 0).y, 23, 1e-4);
}

TEST_F(ParticleTest, DeathSpawnsAreAgedInTheirUpdateAndSelfSpawningTypesStayBounded)
{
    const int32_t spark = Type(5, 5);
    const int32_t shell = Type(2, 2);
    ParticleType_SetDeath(shell, 3, spark);
    const int32_t s = System();
    Particles_CreateAt(s, 7, 8, shell, 1);
    ParticleSystem_Update(s);
    EXPECT_EQ(Count(s), 1);
    ParticleSystem_Update(s);
    ASSERT_EQ(Count(s), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(P(s, i).type, spark);
        EXPECT_EQ(P(s, i).age, 1);
        EXPECT_EQ(P(s, i).x, 7.0f);
    }
    // A type living one step that dies into itself, and two types stepping each other: every update ends.
    const int32_t self = Type(1, 1);
    ParticleType_SetDeath(self, 1, self);
    const int32_t a = Type(1000, 1000), b = Type(1000, 1000);
    ParticleType_SetStep(a, 1, b);
    ParticleType_SetStep(b, 1, a);
    Particles_Clear(s);
    Particles_CreateAt(s, 0, 0, self, 1);
    Particles_CreateAt(s, 0, 0, a, 1);
    for (int k = 1; k <= 5; ++k) {
        ParticleSystem_Update(s);
        int32_t selves = 0;
        for (int i = 0; i < Count(s); ++i) selves += P(s, i).type == self ? 1 : 0;
        EXPECT_EQ(selves, 1) << "update " << k;
        EXPECT_EQ(Count(s) - selves, 1 << k) << "update " << k;
    }
}

TEST_F(ParticleTest, SameTypeStepIsReportedOncePerParticleAndStep)
{
    const int32_t t = Type(50, 50);
    ParticleType_SetStep(t, 1, t);
    const int32_t s = System();
    const int32_t s2 = System();
    Particles_CreateAt(s, 0, 0, t, 200);
    Particles_CreateAt(s2, 0, 0, t, 200);
    g_bSuppressErrors = true;
    g_bErrorPending = false;
    ParticleSystem_UpdateAll();
    EXPECT_TRUE(g_bErrorPending);
    EXPECT_EQ(ParticleSystem_LastSameTypeErrors(), 400u) << "each particle of both systems";
    // A negative number reports only when its draw calls for a particle.
    ParticleType_SetStep(t, -4, t);
    ParticleSystem_Update(s);
    EXPECT_GT(ParticleSystem_LastSameTypeErrors(), 20u);
    EXPECT_LT(ParticleSystem_LastSameTypeErrors(), 80u);
    g_bSuppressErrors = false;
    EXPECT_EQ(Count(s), 200);
    EXPECT_EQ(Count(s2), 200);
    ParticleType_SetStep(t, 1, t);
    try {
        ParticleSystem_Update(s);
        ADD_FAILURE() << "no error";
    } catch (const VVHVLException& e) {
        EXPECT_STREQ(e.Message(), "Error: a particle cannot spawn another of the same type");
    }
    EXPECT_EQ(P(s, 0).age, 3) << "the update finished before the report";
    EXPECT_EQ(P(s, 199).age, 3);
}

TEST_F(ParticleTest, TheWholeUpdateIsOneProfilerSection)
{
    Particles_CreateAt(System(), 0, 0, Type(), 10);
    Profiler::Start(nullptr, 0);
    Profiler::SetEnabled(true);
    Profiler::FrameStart();
    ParticleSystem_UpdateAll();
    Profiler::FrameEnd();
    Profiler::SetEnabled(false);
    const std::string report = Profiler::Report();
    Profiler::Free();
    EXPECT_NE(report.find("[ParticleSystem_UpdateAll]"), std::string::npos) << report;
}

TEST_F(ParticleTest, SubEmissionNamesTheTypeInItsSlot)
{
    const int32_t t = Type(50, 50);
    const int32_t child = Type();
    ParticleType_SetStep(t, 1, child);
    const int32_t s = System();
    Particles_CreateAt(s, 0, 0, t, 1);
    ParticleSystem_Update(s);
    EXPECT_EQ(Count(s), 2);
    // While the slot is empty the step spawns nothing; a type made again there is spawned.
    ParticleType_Destroy(child);
    ParticleSystem_Update(s);
    EXPECT_EQ(Count(s), 2);
    EXPECT_EQ(ParticleType_Create(), child) << "the slot is reused";
    ParticleType_SetColour(child, 0, std::array<int32_t, 1>{0x00FF00}.data(), 1);
    ParticleSystem_Update(s);
    ASSERT_EQ(Count(s), 3);
    EXPECT_EQ(P(s, 2).type, child);
    EXPECT_EQ(P(s, 2).colour, 0x00FF00) << "born of the new type";
    // A step type set before its type is made names the type made next in that slot.
    const int32_t dying = Type(1, 1);
    const int32_t later = ParticleType_Count();
    ParticleType_SetDeath(dying, 2, later);
    ParticleType_SetStep(t, 1, later);
    EXPECT_EQ(Type(), later);
    Particles_Clear(s);
    Particles_CreateAt(s, 0, 0, t, 1);
    Particles_CreateAt(s, 0, 0, dying, 1);
    ParticleSystem_Update(s);
    EXPECT_EQ(Count(s), 4) << "the stepping particle, one step and two death spawns";
}

TEST_F(ParticleTest, SpawnRuleNumbersAndRegions)
{
    const int32_t t = Type();
    const int32_t s = System();
    ParticleEmitter_SetRegion(s, emitter, 0, 100, 0, 100, 0, 0);
    // 3 draws no number before the positions; 2.5 draws one more.
    ParticleEmitter_Burst(s, emitter, t, 3);
    EXPECT_EQ(Count(s), 3);
    int twos = 0, threes = 0;
    for (int k = 0; k < 200; ++k) {
        Particles_Clear(s);
        ParticleEmitter_Burst(s, emitter, t, 2.5f);
        twos += Count(s) == 2, threes += Count(s) == 3;
    }
    EXPECT_EQ(twos + threes, 200);
    EXPECT_GT(twos, 60);
    EXPECT_GT(threes, 60);
    int ones = 0;
    for (int k = 0; k < 300; ++k) {
        Particles_Clear(s);
        ParticleEmitter_Burst(s, emitter, t, -3);
        ASSERT_LE(Count(s), 1);
        ones += Count(s);
    }
    EXPECT_GT(ones, 60);
    EXPECT_LT(ones, 140);
    // Relative: 100 x 100 x 10 x 0.00003 = 3; between -1 and 0 nothing, without a fault.
    ParticleEmitter_SetRelative(s, emitter, true);
    Particles_Clear(s);
    ParticleEmitter_Burst(s, emitter, t, 10);
    EXPECT_EQ(Count(s), 3);
    Particles_Clear(s);
    ParticleEmitter_Burst(s, emitter, t, -1);
    EXPECT_EQ(Count(s), 0);
    ParticleEmitter_SetRelative(s, emitter, false);
    // Regions: the ellipse stays inside, the line on the diagonal, the diamond inside.
    for (int shape = 1; shape <= 3; ++shape)
        for (int dist = 0; dist <= 2; ++dist) {
            Particles_Clear(s);
            ParticleEmitter_SetRegion(s, emitter, 0, 100, 0, 50, shape, dist);
            ParticleEmitter_Burst(s, emitter, t, 50);
            ASSERT_EQ(Count(s), 50);
            for (int i = 0; i < 50; ++i) {
                const float u = P(s, i).x / 100, v = P(s, i).y / 50;
                if (shape == 1) {
                    EXPECT_LE((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f), 0.2501f);
                } else if (shape == 2) {
                    EXPECT_LE(std::fabs(u - 0.5f) + std::fabs(v - 0.5f), 0.5001f);
                } else {
                    EXPECT_NEAR(u, v, 1e-5);
                }
            }
        }
}

TEST_F(ParticleTest, CreateWithoutEmittersMakesEmitterZeroOnceAndDestroyedEmittersLiveOn)
{
    const int32_t t = Type(3, 3);
    const int32_t s = ParticleSystem_CreateOnLayer(-1, true);
    Particles_CreateAt(s, 1, 2, t, 2);
    Particles_CreateAt(s, 1, 2, t, 1);
    EXPECT_EQ(ParticleSystem_Get(s)->EmitterCount(), 1);
    EXPECT_EQ(Count(s), 3);
    ParticleEmitter_Destroy(s, 0);
    EXPECT_EQ(ParticleEmitter_Create(s), 1) << "the dying emitter's slot is not reused";
    ParticleEmitter_Destroy(s, 1);
    for (int k = 0; k < 3; ++k) ParticleSystem_Update(s);
    EXPECT_EQ(Count(s), 0);
    EXPECT_EQ(ParticleEmitter_Create(s), 0) << "emptied, the slot is free again";
    // Nothing for unknown ids, with the console lines.
    Particles_CreateAt(99, 0, 0, t, 1);
    Particles_CreateAt(s, 0, 0, 77, 1);
    EXPECT_EQ(layertest::g_console, "part_particles_create :: particle system does not exist!"
                                    "part_particles_create :: particle type does not exist!");
}

TEST_F(ParticleTest, DelaysIntervalsAndAssetModes)
{
    const int32_t t = Type();
    const int32_t s = System();
    CParticleEmitter& e = Em(s);
    e.mode = 1; // a burst emitter: once, when its delay runs out
    e.number = 4;
    e.type = t;
    ParticleEmitter_SetDelay(s, emitter, 3, 3, 1);
    for (int k = 1; k <= 5; ++k) {
        ParticleSystem_Update(s);
        EXPECT_EQ(Count(s), k >= 3 ? 4 : 0) << k;
    }
    // A script stream with an interval of 2 frames.
    Particles_Clear(s);
    e.mode = -1;
    ParticleEmitter_SetStream(s, emitter, t, 1);
    ParticleEmitter_SetInterval(s, emitter, 2, 2, 1);
    for (int k = 1; k <= 6; ++k) ParticleSystem_Update(s);
    EXPECT_EQ(Count(s), 3);
    // Ranges below a frame and out-of-range emitters do not fault.
    ParticleEmitter_SetDelay(s, emitter, 0.25f, 0.75f, 1);
    EXPECT_EQ(e.delay, 0.25);
    ParticleEmitter_SetStream(s, 9, t, 1);
    EXPECT_EQ(layertest::g_console, "part_emitter_stream :: specified emitter does not exist");
}

TEST_F(ParticleTest, CountsBeyondMemoryAreRefusedAndListsAreReused)
{
    const int32_t t = Type(1, 1);
    const int32_t s = System();
    Particles_CreateAt(s, 0, 0, t, 50);
    const CParticle* storage = Em(s).particles.slots.data();
    EXPECT_EQ(Em(s).particles.Capacity(), 150);
    ParticleSystem_Update(s);
    EXPECT_EQ(Count(s), 0);
    Particles_CreateAt(s, 0, 0, t, 100);
    EXPECT_EQ(Em(s).particles.slots.data(), storage) << "reused after compaction";
    MemoryManager::SetAvailableSource([] { return uint64_t(1) << 20; });
    Particles_CreateAt(s, 0, 0, t, 2000000000);
    ParticleEmitter_Burst(s, emitter, t, 3e9f);
    MemoryManager::SetAvailableSource(nullptr);
    EXPECT_EQ(Count(s), 100);
}

TEST_F(ParticleTest, DepthMovesWaitForTheFlushAndClearComesBackToDepthZero)
{
    const int32_t s = ParticleSystem_CreateOnLayer(sky->id, true);
    EXPECT_EQ(ParticleSystem_GetLayer(s), sky->id);
    EXPECT_EQ(ParticleSystem_Get(s)->depth, -100.0f);
    ParticleSystem_SetDepth(s, 300);
    ParticleSystem_SetDepth(s, 400);
    EXPECT_EQ(ParticleSystem_GetLayer(s), sky->id);
    ParticleSystem_ApplyPendingDepths();
    const CLayer* moved = CLayerManager::GetLayerFromID(room, ParticleSystem_GetLayer(s));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->depth, 400);
    EXPECT_TRUE(moved->dynamic);
    ParticleSystem_Reset(s, true);
    const CLayer* zero = CLayerManager::GetLayerFromID(room, ParticleSystem_GetLayer(s));
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->depth, 0);
    const int32_t onGround = ParticleSystem_CreateOnLayer(ground->id, true);
    ParticleSystem_Reset(onGround, true);
    EXPECT_EQ(ParticleSystem_GetLayer(onGround), ground->id);
}

TEST_F(ParticleTest, PersistentSystemsFollowTheirLayerNameAcrossRooms)
{
    const int32_t kept = ParticleSystem_CreateOnLayer(middle->id, true);
    const int32_t byDepth = ParticleSystem_CreateOnLayer(-1, true);
    ParticleSystem_SetDepth(byDepth, 77);
    ParticleSystem_ApplyPendingDepths();
    const int32_t gone = ParticleSystem_CreateOnLayer(ground->id, false);
    ParticleSystem_RoomEnd();
    EXPECT_FALSE(ParticleSystem_Exists(gone));
    EXPECT_EQ(ParticleSystem_Get(kept)->element, -1);
    // The next room has no "Middle" layer: it is made at the system's depth.
    auto* next = new CRoom();
    Room_ReserveLive(2);
    Room_SetLive(1, next);
    Room_SetCurrent(next);
    room = next;
    ParticleSystem_RoomStart();
    const CLayer* layer = CLayerManager::GetLayerFromID(next, ParticleSystem_GetLayer(kept));
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->name, "Middle");
    EXPECT_EQ(layer->depth, 100);
    const CLayer* depthLayer = CLayerManager::GetLayerFromID(next, ParticleSystem_GetLayer(byDepth));
    ASSERT_NE(depthLayer, nullptr);
    EXPECT_EQ(depthLayer->depth, 77);
}

// A seeded run of a stream (ellipse, Gaussian), a delayed burst (rectangle,
// inverse Gaussian) and a relative stream (diamond, linear) with gravity,
// wiggles, growth, three-colour and HSV colours, alpha changes, a death
// spawn and a chance step spawn, frame by frame: counts and every
// particle's position, size, colour and alpha.
TEST_F(ParticleTest, SeededTraceFrameByFrame)
{
    const int32_t t = Type(3, 4);
    ParticleType_SetSpeed(t, 1, 2, 0.1f, 0.5f);
    ParticleType_SetDirection(t, 0, 180, 1, 10);
    ParticleType_SetGravity(t, 0.25f, 270);
    ParticleType_SetSize(t, 0, 0.5f, 1, -0.1f, 0);
    const int32_t c[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    ParticleType_SetColour(t, 2, c, 3);
    ParticleType_SetAlpha(t, 1, 0.5f, 0);
    const int32_t dust = Type(2, 2);
    ParticleType_SetDeath(t, 1, dust);
    const int32_t s = System();
    ParticleEmitter_SetRegion(s, emitter, 0, 10, 0, 10, 1, 1);
    ParticleEmitter_SetStream(s, emitter, t, 2);
    const int32_t burst = ParticleEmitter_Create(s);
    ParticleEmitter_SetRegion(s, burst, 20, 40, 20, 30, 0, 2);
    Em(s, burst).mode = 1;
    Em(s, burst).number = 3;
    Em(s, burst).type = dust;
    ParticleEmitter_SetDelay(s, burst, 2, 2, 1);
    // A relative diamond (20 x 50 x 20 x 0.00003 = 0.6 a frame) of HSV particles that step-spawn one in two frames.
    const int32_t hsv = Type(6, 6);
    const int32_t ranges[6] = {0, 255, 128, 255, 200, 255};
    ParticleType_SetColour(hsv, 4, ranges, 6);
    ParticleType_SetSpeed(hsv, 1, 1, 0, 0);
    ParticleType_SetDirection(hsv, 270, 270, 0, 0);
    ParticleType_SetStep(hsv, -2, dust);
    const int32_t relative = ParticleEmitter_Create(s);
    ParticleEmitter_SetRegion(s, relative, 50, 70, 0, 50, 2, 0);
    ParticleEmitter_SetRelative(s, relative, true);
    ParticleEmitter_SetStream(s, relative, hsv, 20);
    std::string trace;
    char line[160];
    for (int frame = 1; frame <= 5; ++frame) {
        ParticleSystem_Update(s);
        for (int32_t e = 0; e < 3; ++e) {
            std::snprintf(line, sizeof line, "f%d e%d n%d\n", frame, e, Count(s, e));
            trace += line;
            for (int32_t i = 0; i < Count(s, e); ++i) {
                const CParticle& p = P(s, i, e);
                std::snprintf(line, sizeof line, " %d %.3f %.3f %.3f %06X %.3f\n", p.type, p.x, p.y, p.xsize,
                              static_cast<unsigned>(p.colour), p.alpha);
                trace += line;
            }
        }
    }
    EXPECT_EQ(trace, R"(f1 e0 n2
 0 5.210 5.656 0.580 0000FF 1.000
 0 5.686 4.512 0.869 0000FF 1.000
f1 e1 n0
f1 e2 n0
f2 e0 n4
 0 5.116 4.606 0.480 00AA55 0.667
 0 5.909 3.277 0.769 00AA55 0.667
 0 6.490 2.570 0.670 0000FF 1.000
 0 3.106 4.966 0.899 0000FF 1.000
f2 e1 n3
 1 22.159 29.017 1.000 FFFFFF 1.000
 1 37.646 25.324 1.000 FFFFFF 1.000
 1 29.452 28.744 1.000 FFFFFF 1.000
f2 e2 n0
f3 e0 n6
 0 4.910 3.614 0.380 55AA00 0.333
 0 6.070 2.284 0.669 55AA00 0.333
 0 7.732 2.305 0.570 00AA55 0.667
 0 4.208 3.371 0.799 00AA55 0.667
 0 8.168 4.779 0.966 0000FF 1.000
 0 4.775 5.813 0.906 0000FF 1.000
f3 e1 n3
 1 22.159 29.017 1.000 FFFFFF 1.000
 1 37.646 25.324 1.000 FFFFFF 1.000
 1 29.452 28.744 1.000 FFFFFF 1.000
f3 e2 n1
 2 64.134 35.552 1.000 CCF316 1.000
f4 e0 n8
 0 8.958 2.257 0.470 55AA00 0.333
 0 5.365 2.044 0.699 55AA00 0.333
 0 8.496 3.309 0.866 00AA55 0.667
 0 3.503 4.618 0.806 00AA55 0.667
 1 4.910 3.614 1.000 FFFFFF 1.000
 1 6.070 2.284 1.000 FFFFFF 1.000
 0 4.337 4.467 0.982 0000FF 1.000
 0 5.425 1.810 0.672 0000FF 1.000
f4 e1 n0
f4 e2 n1
 2 64.134 36.552 1.000 CCF316 1.000
f5 e0 n8
 0 8.922 1.897 0.766 55AA00 0.333
 0 2.063 3.572 0.706 55AA00 0.333
 0 5.814 4.785 0.882 00AA55 0.667
 0 5.596 -0.056 0.572 00AA55 0.667
 1 8.958 2.257 1.000 FFFFFF 1.000
 1 5.365 2.044 1.000 FFFFFF 1.000
 0 5.132 5.100 0.563 0000FF 1.000
 0 6.467 5.462 0.766 0000FF 1.000
f5 e1 n0
f5 e2 n3
 2 64.134 37.552 1.000 CCF316 1.000
 1 64.134 36.552 1.000 FFFFFF 1.000
 2 64.408 35.782 1.000 CC0D43 1.000
)");
}

// Every bit of the moved state over forty frames, folded into one number:
// a straight stream (its direction never changes), a turning stream and a
// stream under gravity with wiggles. The number was taken from the move as
// it computed every sine and cosine afresh.
TEST_F(ParticleTest, MovesStayTheSameBitForBit)
{
    const int32_t s = System();
    struct Stream {
        float dirIncr, dirWiggle, gravity;
    };
    const Stream streams[] = {{0, 0, 0}, {3.5f, 0, 0}, {0, 12, 0.3f}};
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t t = Type(20, 35);
        ParticleType_SetSpeed(t, 0.5f, 3, -0.01f, k * 0.4f);
        ParticleType_SetDirection(t, 0, 360, streams[k].dirIncr, streams[k].dirWiggle);
        ParticleType_SetGravity(t, streams[k].gravity, 250);
        const int32_t e = k == 0 ? emitter : ParticleEmitter_Create(s);
        ParticleEmitter_SetRegion(s, e, 0, 30, 0, 30, 0, 0);
        ParticleEmitter_SetStream(s, e, t, 5);
    }
    uint64_t hash = 14695981039346656037ull;
    const auto fold = [&](float v) { hash = (hash ^ std::bit_cast<uint32_t>(v)) * 1099511628211ull; };
    for (int frame = 0; frame < 40; ++frame) {
        ParticleSystem_Update(s);
        for (int32_t e = 0; e < 3; ++e)
            for (int32_t i = 0; i < Count(s, e); ++i) {
                const CParticle& p = P(s, i, e);
                for (const float v : {p.x, p.y, p.xprevious, p.yprevious, p.speed, p.direction}) fold(v);
            }
    }
    EXPECT_EQ(hash, 0xf631cd84750a9f5bull) << std::hex << hash;
}

// The move's block arc tangent against the library's, bit for bit: the
// interval edges of its reduction and their neighbours, every quadrant, the
// cases it hands back (zeros, subnormals, infinities, NaN, x = 1, ratios
// past 2^21 either way) and random pairs, in runs that leave tails of every
// length.
TEST_F(ParticleTest, BlockArcTangentMatchesTheLibraryBitForBit)
{
    std::vector<float> ys, xs;
    const float edges[] = {0.4375f, 0.6875f, 1.1875f, 2.4375f, 0x1p-21f, 0x1p21f, 1.0f, 1e-30f, 1e30f};
    for (const float r : edges)
        for (const float v : {std::nextafter(r, 0.0f), r, std::nextafter(r, 1e38f)})
            for (const float sy : {1.0f, -1.0f})
                for (const float sx : {1.0f, -1.0f}) {
                    ys.push_back(sy * v), xs.push_back(sx);
                    ys.push_back(sy * 3 * v), xs.push_back(sx * 3);
                }
    const float inf = INFINITY, odd[] = {0.0f, -0.0f, 1e-40f, -1e-40f, inf, -inf, NAN, 1.0f, 5.0f};
    for (const float y : odd)
        for (const float x : odd) ys.push_back(y), xs.push_back(x);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 20000; ++i) {
        const uint64_t r = next();
        if (i % 2) { // any bits
            ys.push_back(std::bit_cast<float>(static_cast<uint32_t>(r))), xs.push_back(std::bit_cast<float>(static_cast<uint32_t>(r >> 32)));
        } else { // velocities as the move makes them
            const float speed = static_cast<float>(r & 0xFFFF) / 8192.0f, angle = static_cast<float>((r >> 16) & 0xFFFF) / 9000.0f;
            ys.push_back(-speed * std::sin(angle) - 0.05f), xs.push_back(speed * std::cos(angle));
        }
    }
    std::vector<float> out(ys.size());
    for (const size_t n : {ys.size(), ys.size() - 1, ys.size() - 2, ys.size() - 3, size_t{5}}) {
        std::fill(out.begin(), out.end(), 0.0f);
        ParticleTrig_Atan2(ys.data(), xs.data(), out.data(), static_cast<int32_t>(n));
        for (size_t i = 0; i < n; ++i) {
            const float want = std::atan2(ys[i], xs[i]);
            ASSERT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(want))
                << "atan2(" << ys[i] << ", " << xs[i] << ") of " << n;
        }
    }
}
