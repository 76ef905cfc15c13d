// Shared set-up of the particle tests: the inline runtime, a current room
// with named layers (depths -100, 0, 100 and 200), a fixed seed, the particle
// builtins registered and the debug console captured (the layer tests'
// call-by-name helper is reused), and every particle table emptied after.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "anim/particle_asset.h"
#include "anim/particle_builtins.h"
#include "anim/particle_effects.h"
#include "anim/particle_system.h"
#include "anim/particle_update.h"
#include "anim/particles.h"
#include "builtins/random.h"
#include "world/layer_builtin_fixture.h"
#include "support/builtin_routine.h"

namespace particletest
{

using layertest::Call;
using layertest::Outcome;
using layertest::Ref;

inline Ref SysRef(int32_t id) { return Ref{REFKIND_PARTICLE_SYSTEM, id}; }
inline Ref TypeRef(int32_t id) { return Ref{REFKIND_PARTICLE_TYPE, id}; }
inline Ref EmRef(int32_t id) { return Ref{REFKIND_PARTICLE_EMITTER, id}; }
inline Ref AssetRef(int32_t id) { return Ref{REFKIND_PARTICLE_ASSET, id}; }

// The layer tests' room (Ground 0, Middle 100, Top 200) with a layer "Sky" at -100.
class ParticleTest : public layertest::LayerBuiltinTest
{
  protected:
    void SetUp() override
    {
        LayerBuiltinTest::SetUp();
        testsupport::RegisterOnce("part_type_create", &Particle_RegisterBuiltins);
        sky = CLayerManager::AddLayer(room, -100, "Sky");
        layertest::g_console.clear();
        Random_SetSeed(12345);
    }
    void TearDown() override
    {
        Particle_Shutdown();
        LayerBuiltinTest::TearDown();
    }

    // A system on the ground layer with one emitter (its id in `emitter`).
    int32_t System()
    {
        const int32_t s = ParticleSystem_CreateOnLayer(ground->id, true);
        emitter = ParticleEmitter_Create(s);
        return s;
    }
    CParticleEmitter& Em(int32_t s, int32_t e = 0) { return *ParticleSystem_Get(s)->Emitter(e); }
    CParticle& P(int32_t s, int32_t i, int32_t e = 0) { return Em(s, e).particles.slots[static_cast<size_t>(i)]; }
    int32_t Count(int32_t s, int32_t e = 0) { return Em(s, e).particles.count; }
    static RandomState Rng()
    {
        RandomState r;
        Random_GetState(r);
        return r;
    }
    static bool SameRng(const RandomState& a, const RandomState& b)
    {
        return std::equal(std::begin(a.words), std::end(a.words), std::begin(b.words)) && a.index == b.index;
    }

    CLayer* sky = nullptr;
    int32_t emitter = -1;
};

} // namespace particletest
