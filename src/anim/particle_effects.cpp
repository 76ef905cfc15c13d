/*
 * Turns an effect kind, a position, a size and a colour into settings on shared particle types and
 * a batch of new particles. The shared, depth and layer entries differ only in how they find a
 * system id; all of them end in Effect_Create, which prepares the types, works out the speed
 * factor and hands over to one recipe. A recipe writes its type settings first and creates
 * particles last, so the types must exist before it runs. System ids and type ids are cached
 * between calls and checked again on use, because either can go away in between.
 */
#include "anim/particle_effects.h"

#include <cmath>
#include <utility>
#include <vector>

#include "anim/particle_system.h"
#include "builtins/random.h"
#include "platform/frame_pacer.h"
#include "runner/game_state.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"

namespace
{

constexpr int kEffectTypes = 35;

int32_t s_below = -1, s_above = -1;
// Indexed by fixed ranges, with s the size index: 2s and 2s+1 explosion, 6+s ring, 9+s ellipse, 13
// firework, 15+s smoke, 18+s rising smoke, 21 to 29 the Sparkle kinds, 30+s cloud, 33 rain, 34
// snow. Recipes must not share an entry, since each call rewrites the settings of its type.
int32_t s_effectTypes[kEffectTypes];
uint64_t s_typesFreeAllSerial = UINT64_MAX; // the free-all serial the types were made in
std::vector<std::pair<int32_t, int32_t>> s_layerSystems; // layer id, system id

// Compares serials instead of testing the ids: once all types have been freed the serial differs,
// and the whole table counts as stale.
bool TypesMade() { return s_typesFreeAllSerial == ParticleType_FreeAllSerial(); }

// Takes the slot by reference so that the new id replaces a dead one. The system starts at depth
// 0, and the depth asked for is only queued by ParticleSystem_SetDepth.
void EnsureShared(int32_t& slot, float depth)
{
    if (ParticleSystem_Exists(slot)) return;
    slot = ParticleSystem_CreateOnLayer(-1, true);
    ParticleSystem_SetDepth(slot, depth);
}

// Size index: 0 small, 2 large, anything else medium.
int SizeIndex(int32_t size) { return size == 0 ? 0 : size == 2 ? 2 : 1; }

// The life standing for L at speed factor e (nearest, halves to even).
int32_t Life(double l, float e) { return static_cast<int32_t>(std::nearbyint(l / e)); }

void Size(int32_t t, float a, float b, float i) { ParticleType_SetSize(t, 0, a, b, i, 0); }
void Spin(int32_t t) { ParticleType_SetOrientation(t, 0, 360, 0, 0, false); }
// Passes the midpoint as the middle alpha, which makes the fade a straight line: 0.6 to 0 goes
// through 0.3.
void Alpha2(int32_t t, float a, float b) { ParticleType_SetAlpha(t, a, (a + b) * 0.5f, b); }
void Alpha1(int32_t t, float a) { ParticleType_SetAlpha(t, a, a, a); }

// Uses two types per size: twenty coloured particles flying outwards and slowing down, and one
// still puff behind them that grows faster and lives at least as long.
void Explosion(int32_t system, float x, float y, int s, int32_t colour, float e)
{
    static constexpr float kS[3] = {0.1f, 0.3f, 0.4f}, kG[3] = {0.05f, 0.1f, 0.2f}, kV[3] = {2, 4, 7},
                           kD[3] = {0.1f, 0.18f, 0.2f}, kK[3] = {0.1f, 0.2f, 0.4f};
    static constexpr int kL1[3] = {10, 12, 15}, kL2[3] = {15, 17, 20};
    const int32_t main = s_effectTypes[2 * s], smoke = s_effectTypes[2 * s + 1];
    ParticleType_SetShape(main, 10);
    Size(main, kS[s], kS[s], e * kG[s]);
    Spin(main);
    ParticleType_SetDirection(main, 0, 360, 0, 0);
    ParticleType_SetSpeed(main, e * kV[s], e * kV[s], -e * kD[s], 0);
    Alpha2(main, 0.6f, 0);
    // At factor 0.5 a small explosion lives 20 to 30 steps instead of 10 to 15, while its speed
    // and growth per step are halved.
    ParticleType_SetLife(main, Life(kL1[s], e), Life(kL2[s], e));
    Particles_CreateColoured(system, x, y, main, colour, 20);
    ParticleType_SetShape(smoke, 10);
    Size(smoke, kS[s], kS[s], e * kK[s]);
    Spin(smoke);
    Alpha2(smoke, 0.8f, 0);
    ParticleType_SetLife(smoke, Life(kL2[s], e), Life(kL2[s], e));
    // Colour 0 is black: the puff ignores the caller's colour.
    Particles_CreateColoured(system, x, y, smoke, 0, 1);
}

void Ring(int32_t system, float x, float y, int s, int32_t colour, float e, bool ellipse)
{
    static constexpr float kRing[3] = {0.15f, 0.25f, 0.4f}, kEllipse[3] = {0.2f, 0.35f, 0.6f};
    static constexpr int kL1[3] = {10, 13, 18}, kL2[3] = {12, 15, 20};
    const int32_t t = s_effectTypes[(ellipse ? 9 : 6) + s];
    ParticleType_SetShape(t, 6);
    Alpha2(t, 1, 0);
    // The size starts at nothing, so the increment alone makes the ring; with no increment it
    // would stay invisible.
    Size(t, 0, 0, e * (ellipse ? kEllipse[s] : kRing[s]));
    ParticleType_SetLife(t, Life(kL1[s], e), Life(kL2[s], e));
    if (ellipse) ParticleType_SetScale(t, 1, 0.5f);
    Particles_CreateColoured(system, x, y, t, colour, 1);
}

void Firework(int32_t system, float x, float y, int s, int32_t colour, float e)
{
    static constexpr float kV[3] = {3, 6, 8}, kG[3] = {0.1f, 0.15f, 0.17f};
    static constexpr int kL1[3] = {15, 20, 30}, kL2[3] = {25, 30, 40}, kN[3] = {75, 150, 250};
    const int32_t t = s_effectTypes[13];
    ParticleType_SetShape(t, 8);
    Size(t, 0.1f, 0.2f, 0);
    ParticleType_SetSpeed(t, e * 0.5f, e * kV[s], 0, 0);
    ParticleType_SetDirection(t, 0, 360, 0, 0);
    Alpha2(t, 1, 0.4f);
    ParticleType_SetLife(t, Life(kL1[s], e), Life(kL2[s], e));
    // Gravity pulls along 270 degrees, which is straight down, so the sparks arc and fall.
    ParticleType_SetGravity(t, e * kG[s], 270);
    Particles_CreateColoured(system, x, y, t, colour, kN[s]);
}

void Smoke(int32_t system, float x, float y, int s, int32_t colour, float e, bool rising)
{
    static constexpr float kA[3] = {0.2f, 0.4f, 0.4f}, kB[3] = {0.4f, 0.7f, 1.0f}, kVlo[3] = {3, 5, 6},
                           kVhi[3] = {4, 6, 7};
    static constexpr int kL[3] = {25, 30, 50}, kN[3] = {6, 11, 16}, kH[3] = {5, 15, 30};
    const int32_t t = s_effectTypes[(rising ? 18 : 15) + s];
    ParticleType_SetShape(t, 10);
    Size(t, kA[s], kB[s], -e * 0.01f);
    Alpha2(t, 0.4f, 0);
    ParticleType_SetLife(t, Life(kL[s], e), Life(kL[s], e));
    if (rising) {
        ParticleType_SetSpeed(t, e * kVlo[s], e * kVhi[s], 0, 0);
        ParticleType_SetDirection(t, 90, 90, 0, 0);
    }
    // Half the side of the square the puffs are scattered over. A small effect has h = 5, so the
    // whole draws below 10 give offsets from -5 to 4 around the point.
    const int32_t h = kH[s];
    for (int n = 0; n < kN[s]; ++n) {
        // The first draw moves y and the second x; swapping them would change the picture for a
        // given random seed.
        const auto r1 = static_cast<float>(Random_NextIntMod(2 * h));
        const auto r2 = static_cast<float>(Random_NextIntMod(2 * h));
        Particles_CreateColoured(system, x - static_cast<float>(h) + r2, y - static_cast<float>(h) + r1, t, colour, 1);
    }
}

void Sparkle(int32_t system, float x, float y, int s, int32_t colour, float e, int kind)
{
    static constexpr float kA[3] = {0.4f, 0.75f, 1.2f}, kI[3] = {0.02f, 0.03f, 0.04f};
    static constexpr int kL[3] = {20, 25, 30};
    const float b = s == 0 ? (kind == 6 ? 0.3f : 0.4f) : kA[s];
    // Three sizes per kind, starting at 21: kind 7 in the large size gives 21 + 3 + 2 = 26.
    const int32_t t = s_effectTypes[21 + 3 * (kind - 6) + s];
    ParticleType_SetShape(t, kind == 6 ? 4 : kind == 7 ? 9 : 8);
    Spin(t);
    Size(t, kA[s], b, -e * kI[s]);
    ParticleType_SetLife(t, Life(kL[s], e), Life(kL[s], e));
    Particles_CreateColoured(system, x, y, t, colour, 1);
}

void Cloud(int32_t system, float x, float y, int s, int32_t colour, float e)
{
    static constexpr float kS[3] = {2, 4, 8};
    const int32_t t = s_effectTypes[30 + s];
    ParticleType_SetShape(t, 10);
    Size(t, kS[s], kS[s], 0);
    ParticleType_SetScale(t, 1, 0.5f);
    // Alpha goes from 0 up to 0.3 and back to 0, so a cloud neither pops in nor cuts off.
    ParticleType_SetAlpha(t, 0, 0.3f, 0);
    ParticleType_SetLife(t, Life(100, e), Life(100, e));
    Particles_CreateColoured(system, x, y, t, colour, 1);
}

// Fills the width of the current room from above instead of starting at a point, so it takes no
// position and does nothing without a room.
void Weather(int32_t system, int s, int32_t colour, float e, bool snow)
{
    const CRoom* room = Room_Current();
    if (!room) return;
    const auto width = static_cast<double>(room->width), height = static_cast<double>(room->height);
    const int32_t t = s_effectTypes[snow ? 34 : 33];
    static constexpr int kRain[3] = {2, 5, 9}, kSnow[3] = {1, 3, 7};
    if (snow) {
        ParticleType_SetShape(t, 13);
        Size(t, 0.1f, 0.25f, 0);
        Alpha1(t, 0.6f);
        Spin(t);
        ParticleType_SetSpeed(t, e * 2.5f, e * 3, 0, 0);
        ParticleType_SetDirection(t, 240, 300, 0, 20);
        // The shorter life is rounded in single precision and the longer one in double, so the two
        // can differ by a step. With height 480 and factor 1 both are 240 steps, and at 2.5 to 3
        // pixels a step a flake covers 600 to 720 pixels, enough to cross the room.
        const auto single = static_cast<int32_t>(std::nearbyint(static_cast<float>(height) * 0.5f / e));
        ParticleType_SetLife(t, single, Life(height * 0.5, e));
    } else {
        ParticleType_SetShape(t, 3);
        Size(t, 0.2f, 0.3f, 0);
        ParticleType_SetOrientation(t, 0, 0, 0, 0, true);
        ParticleType_SetSpeed(t, e * 7, e * 7, 0, 0);
        ParticleType_SetDirection(t, 260, 260, 0, 0);
        Alpha1(t, 0.4f);
        // At height 480 and factor 1 this is 96 steps of 7 pixels, or 672 pixels. The factor
        // divides the life and multiplies the speed, so the distance stays about the same.
        const int32_t life = Life(height * 0.2, e);
        ParticleType_SetLife(t, life, life);
    }
    const int n = snow ? kSnow[s] : kRain[s];
    for (int k = 0; k < n; ++k) {
        // The spread is a fifth wider than the room: at width 1000 rain starts from 0 to 1200,
        // since it drifts left as it falls, and snow from -60 to 1140, since it drifts both ways.
        const double px = width * Random_NextReal(1.0) * 1.2 - (snow ? 60 : 0);
        // Starts 10 to 30 pixels above the top edge, so drops enter the view already moving.
        const double py = Random_NextReal(20.0) - 30;
        Particles_CreateColoured(system, static_cast<float>(px), static_cast<float>(py), t, colour, 1);
    }
}

int32_t LayerSystem(CLayer* layer)
{
    for (auto& [layerId, system] : s_layerSystems)
        if (layerId == layer->id) {
            // The loop variable refers into the list, so a replacement system updates the entry in
            // place. An id alone is not enough: the system may have been moved to another layer
            // since.
            if (!ParticleSystem_Exists(system) || ParticleSystem_GetLayer(system) != layer->id)
                system = ParticleSystem_CreateOnLayer(layer->id, false);
            return system;
        }
    // Entries of systems that have gone make room first.
    std::erase_if(s_layerSystems, [](const auto& entry) { return !ParticleSystem_Exists(entry.second); });
    // Made non-persistent, so it ends with the room. A failed creation is stored as -1, which the
    // next call sees as missing and tries again.
    const int32_t system = ParticleSystem_CreateOnLayer(layer->id, false);
    s_layerSystems.emplace_back(layer->id, system);
    return system;
}

} // namespace

// Scales from 30 frames per second, using the measured rate f and the game's set rate g. With f =
// 50 and g = 60 the ratio is below 1.2 and the result is 30/50 = 0.6; with f = 100 and g = 60 the
// set rate decides and it is 0.5. The result is above 0 and at most 1, so recipes can divide by
// it.
float Effect_SpeedFactor()
{
    const double rate = FramePacer::GetFPS();
    // The range test keeps the cast defined; a rate that is zero, huge or not a number becomes 0
    // and ends in factor 1.
    const int32_t f = rate > 0 && rate < 2147483647.0 ? static_cast<int32_t>(rate) : 0;
    const int32_t g = Game_State().fps;
    if (f <= 30 || g <= 30) return 1.0f;
    if (static_cast<float>(f) / static_cast<float>(g) < 1.2f) return 30.0f / static_cast<float>(f);
    return 30.0f / static_cast<float>(g);
}

void Effect_Prepare()
{
    EnsureShared(s_below, 50);
    EnsureShared(s_above, -15000);
    if (TypesMade()) return;
    // Recorded together with the new ids, so later calls return early until all types are freed
    // again.
    s_typesFreeAllSerial = ParticleType_FreeAllSerial();
    for (int32_t& t : s_effectTypes) t = ParticleType_Create();
}

void Effect_Create(int32_t system, int32_t kind, float x, float y, int32_t size, int32_t colour)
{
    // Must come before the recipe, which reads s_effectTypes without checking it.
    Effect_Prepare();
    const float e = Effect_SpeedFactor();
    const int s = SizeIndex(size);
    switch (kind) {
    case 0: Explosion(system, x, y, s, colour, e); break;
    case 1: Ring(system, x, y, s, colour, e, false); break;
    case 2: Ring(system, x, y, s, colour, e, true); break;
    case 3: Firework(system, x, y, s, colour, e); break;
    case 4: Smoke(system, x, y, s, colour, e, false); break;
    case 5: Smoke(system, x, y, s, colour, e, true); break;
    case 6:
    case 7:
    case 8: Sparkle(system, x, y, s, colour, e, kind); break;
    case 9: Cloud(system, x, y, s, colour, e); break;
    case 10: Weather(system, s, colour, e, false); break;
    case 11: Weather(system, s, colour, e, true); break;
    default: break;
    }
}

void Effect_CreateShared(bool above, int32_t kind, float x, float y, int32_t size, int32_t colour)
{
    // A reference, not a copy: Effect_Prepare may write a new id into this slot, and the call
    // below has to use that one.
    int32_t& slot = above ? s_above : s_below;
    if (slot == -1 || !ParticleSystem_Exists(slot)) Effect_Prepare();
    Effect_Create(slot, kind, x, y, size, colour);
}

void Effect_CreateDepth(int32_t depth, int32_t kind, float x, float y, int32_t size, int32_t colour)
{
    CRoom* room = GetLayerTargetRoom();
    if (!room) {
        Particles_CreateColoured(-1, x, y, 0, colour, 0); // reports the missing system
        return;
    }
    CLayer* layer = CLayerManager::FindLayerAtDepth(room, depth, true);
    // No layer at this depth yet, so a dynamic one is added and then carries the effect system for
    // later calls at the same depth.
    if (!layer) layer = CLayerManager::AddDynamicLayer(room, depth);
    Effect_CreateOnLayer(layer, kind, x, y, size, colour);
}

void Effect_CreateOnLayer(CLayer* layer, int32_t kind, float x, float y, int32_t size, int32_t colour)
{
    if (!layer) return;
    Effect_Create(LayerSystem(layer), kind, x, y, size, colour);
}

// Empties only the two shared systems; particles on layer systems stay. An id of -1 is ignored.
void Effect_Clear()
{
    Particles_Clear(s_below);
    Particles_Clear(s_above);
}

// Must run when the system table is emptied: ids start from 0 again there, so a kept id could name
// somebody else's system. The type table has its own serial check and is left alone.
void Effect_Forget()
{
    s_below = s_above = -1;
    s_layerSystems.clear();
}

int32_t Effect_BelowSystem() { return s_below; }
int32_t Effect_AboveSystem() { return s_above; }
