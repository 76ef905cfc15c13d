// The built-in effects: the speed factor from the frame rates, the shared
// systems made on depth 0 and moved to 50 and -15000 at the flush, the 35
// types made once, the particle counts and lives of a small explosion at 60
// frames per second, sizes that fall back to medium, kinds that make
// nothing, one layer and one system per depth in a room, and rain and snow
// across the room.
#include "platform/frame_pacer.h"
#include "particle_fixture.h"
#include "runner/game_state.h"

using namespace particletest;

namespace
{

class EffectTest : public ParticleTest
{
  protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        savedTarget = FramePacer::GetTargetFPS();
        savedFps = Game_State().fps;
    }
    void TearDown() override
    {
        FramePacer::SetTargetFPS(savedTarget);
        Game_State().fps = savedFps;
        ParticleTest::TearDown();
    }
    void Rates(double target, int32_t measured)
    {
        FramePacer::SetTargetFPS(target);
        Game_State().fps = measured;
    }
    double savedTarget = 0;
    int32_t savedFps = 0;
};

} // namespace

TEST_F(EffectTest, SpeedFactorFollowsTheFrameRates)
{
    const struct {
        double target;
        int32_t fps;
        float e;
    } rows[] = {{30, 30, 1}, {60, 60, 0.5f}, {60, 40, 0.75f}, {60, 55, 0.5f}, {60, 20, 1}};
    for (const auto& r : rows) {
        Rates(r.target, r.fps);
        EXPECT_FLOAT_EQ(Effect_SpeedFactor(), r.e) << r.target << " " << r.fps;
    }
}

TEST_F(EffectTest, SharedSystemsTypesAndASmallExplosion)
{
    Rates(60, 60);
    Call("effect_create_below", {0.0, 10.0, 20.0, 0.0, 255.0});
    const int32_t below = Effect_BelowSystem(), above = Effect_AboveSystem();
    ASSERT_TRUE(ParticleSystem_Exists(below));
    ASSERT_TRUE(ParticleSystem_Exists(above));
    EXPECT_EQ(ParticleType_Count(), 35);
    EXPECT_EQ(Particles_Count(below), 21) << "20 in the colour and one black";
    const CParticleEmitter& e = *ParticleSystem_Get(below)->Emitter(0);
    for (int i = 0; i < 20; ++i) {
        const CParticle& p = e.particles.slots[size_t(i)];
        EXPECT_EQ(p.colourParam[0], 255);
        EXPECT_FLOAT_EQ(p.speed, 1.0f);
        EXPECT_GE(p.life, 20);
        EXPECT_LE(p.life, 30);
    }
    EXPECT_EQ(e.particles.slots[20].colourParam[0], 0);
    // Both start on depth 0 and reach their depths at the flush.
    const auto depthOf = [&](int32_t s) { return CLayerManager::GetLayerFromID(room, ParticleSystem_GetLayer(s))->depth; };
    EXPECT_EQ(depthOf(above), 0);
    ParticleSystem_ApplyPendingDepths();
    EXPECT_EQ(depthOf(below), 50);
    EXPECT_EQ(depthOf(above), -15000);
    // Sizes 1 and 7 are medium; kinds outside 0..11 make nothing; the types are not made again.
    Call("effect_clear", {});
    EXPECT_EQ(Particles_Count(below), 0);
    Call("effect_create_above", {1.0, 0.0, 0.0, 7.0, 0.0});
    const CParticleType* ring = ParticleType_Get(7); // the medium ring
    EXPECT_FLOAT_EQ(ring->xsizeIncr, 0.125f);
    Call("effect_create_above", {12.0, 0.0, 0.0, 1.0, 0.0});
    Call("effect_create_above", {-1.0, 0.0, 0.0, 1.0, 0.0});
    EXPECT_EQ(Particles_Count(above), 1);
    EXPECT_EQ(ParticleType_Count(), 35);
    // A shared system a script destroyed is made again before the call
    // emits, so that call's effect is not lost.
    Call("part_system_destroy", {double(below)});
    Call("effect_create_below", {6.0, 0.0, 0.0, 0.0, 0.0});
    ASSERT_TRUE(ParticleSystem_Exists(Effect_BelowSystem()));
    EXPECT_EQ(Particles_Count(Effect_BelowSystem()), 1);
}

TEST_F(EffectTest, DepthEffectsShareOneLayerAndSystemAndWeatherCrossesTheRoom)
{
    Rates(30, 30);
    Call("effect_create_depth", {100.0, 6.0, 5.0, 5.0, 2.0, 0.0});
    Call("effect_create_depth", {100.0, 7.0, 5.0, 5.0, 0.0, 0.0});
    const CLayer* layer = CLayerManager::FindLayerAtDepth(room, 100, true);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->dynamic);
    EXPECT_EQ(layer->elements.count, 1);
    const auto* element = static_cast<const CParticleSystemElement*>(layer->elements.head);
    EXPECT_EQ(Particles_Count(element->systemId), 2);
    room->width = 200;
    room->height = 100;
    Call("effect_create_layer", {std::string("middle"), 10.0, 0.0, 0.0, 2.0, 0.0});
    Call("effect_create_layer", {std::string("middle"), 11.0, 0.0, 0.0, 2.0, 0.0});
    const int32_t system = static_cast<const CParticleSystemElement*>(middle->elements.head)->systemId;
    ASSERT_EQ(Particles_Count(system), 16) << "9 drops and 7 flakes";
    const CParticleEmitter& e = *ParticleSystem_Get(system)->Emitter(0);
    for (int i = 0; i < 16; ++i) {
        const CParticle& p = e.particles.slots[size_t(i)];
        EXPECT_LE(p.x, 240);
        EXPECT_GE(p.x, i < 9 ? 0 : -60);
        EXPECT_GE(p.y, -30);
        EXPECT_LT(p.y, -10);
        EXPECT_EQ(p.life, i < 9 ? 20 : 50);
    }
    EXPECT_EQ(Call("effect_create_layer", {999.0, 10.0, 0.0, 0.0, 2.0, 0.0}).error,
              "effect_create_layer invalid argument 1 layer ID (999) does not exist");
}
