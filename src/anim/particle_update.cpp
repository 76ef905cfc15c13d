#include "anim/particle_update.h"

#include <bit>
#include <cmath>
#include <vector>

#include "anim/particle_system.h"
#include "builtins/random.h"
#include "core/error.h"
#include "runner/game_state.h"

namespace
{

constexpr float kPi = 3.1415927f;

// Serial of the running update; a type notes its same-type error once per serial.
uint64_t s_updateSerial = 0;
// Types whose same-type error waits for the end of the update (kept between
// updates so that reporting allocates nothing in a steady frame).
std::vector<int32_t> s_sameTypeErrors;

// tri over a whole number: a triangle wave from -1 to 1 and back.
float Tri(int32_t k, float period)
{
    float q = static_cast<float>(k) / (period * 0.25f);
    if (q > 2) q = 4 - q;
    return q - 1;
}

int32_t PositiveMod(int64_t a, int32_t m)
{
    const int64_t r = a % m;
    return static_cast<int32_t>(r < 0 ? r + m : r);
}

// The sub-emission rule: n > 0 spawns n, n < 0 one with a chance of one in -n.
int64_t SpawnCount(int32_t n)
{
    if (n > 0) return n;
    if (n == 0) return 0;
    const double draw = Random_NextReal(1.0) * -static_cast<double>(n);
    return static_cast<int64_t>(draw) == 0 ? 1 : 0;
}

// Sine and cosine of a radians angle through the particle's cache: the same
// argument bits give the same results without the trigonometry.
void SinCos(CParticle& p, float a, float& s, float& c)
{
    const uint32_t bits = std::bit_cast<uint32_t>(a);
    if (bits != p.trigArg) {
        p.trigArg = bits;
        p.trigSin = std::sin(a);
        p.trigCos = std::cos(a);
    }
    s = p.trigSin;
    c = p.trigCos;
}

void NoteSameTypeError(CParticleType& t, int32_t type)
{
    if (t.stepErrorSerial == s_updateSerial) return;
    t.stepErrorSerial = s_updateSerial;
    s_sameTypeErrors.push_back(type);
}

float TimerStep(int32_t unit)
{
    if (unit == 1) return 1.0f;
    return static_cast<float>(static_cast<double>(Game_State().deltaTime) * 0.000001);
}

void UpdateOne(int32_t system)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return;
    ++s_updateSerial;
    // Emitters made during the update (none are) would not be walked: the count is taken once.
    for (int32_t i = 0; i < s->EmitterCount(); ++i) {
        CParticleEmitter& e = *s->emitters[static_cast<size_t>(i)];
        if (!e.enabled || !(e.exists || e.dying)) continue;
        Particles_AgeAndSpawn(system, e);
        Particles_Move(e);
        int32_t cachedId = -1;
        const CParticleType* t = nullptr;
        for (int32_t k = 0; k < e.particles.count; ++k) {
            CParticle& p = e.particles.slots[static_cast<size_t>(k)];
            if (p.type != cachedId) t = ParticleType_Get(cachedId = p.type);
            if (!t) continue;
            p.xsize += t->xsizeIncr;
            if (p.xsize < 0) p.xsize = 0;
            p.ysize += t->ysizeIncr;
            if (p.ysize < 0) p.ysize = 0;
            Particle_UpdateColour(p);
            const float f = p.life > 0 ? 2.0f * static_cast<float>(p.age) / static_cast<float>(p.life) : 1.0f;
            p.alpha = f < 1 ? (1 - f) * t->alpha1 + f * t->alpha2 : (f - 1) * t->alpha3 + (2 - f) * t->alpha2;
        }
        if (e.delay > 0) {
            e.delay -= TimerStep(e.delayUnit);
            if (e.delay <= 0) ParticleEmitter_Burst(system, i, e.type, e.number);
            continue;
        }
        if (e.mode != 1) {
            e.interval -= TimerStep(e.intervalUnit);
            if (e.interval <= 0) {
                ParticleEmitter_Burst(system, i, e.type, e.number);
                ParticleEmitter_RedrawInterval(e);
            }
        }
        if (e.particles.count == 0) e.dying = false;
    }
}

void ReportSameTypeErrors()
{
    if (s_sameTypeErrors.empty()) return;
    const size_t n = s_sameTypeErrors.size();
    s_sameTypeErrors.clear();
    // One report per type; the first that throws ends the rest (they say the same).
    for (size_t i = 0; i < n; ++i) Runtime_ReportError("Error: a particle cannot spawn another of the same type");
}

} // namespace

void ParticleSystem_UpdateAll()
{
    for (int32_t id = 0; id < ParticleSystem_Count(); ++id) {
        const CParticleSystem* s = ParticleSystem_Get(id);
        if (s && s->automaticUpdate) UpdateOne(id);
    }
    ReportSameTypeErrors();
}

void ParticleSystem_Update(int32_t system)
{
    UpdateOne(system);
    ReportSameTypeErrors();
}

void Particles_AgeAndSpawn(int32_t system, CParticleEmitter& e)
{
    ParticleList& list = e.particles;
    const int32_t older = list.count; // particles born past this wait for the next update
    for (int32_t i = 0; i < list.count; ++i) {
        // A spawn may move the list: nothing of the particle is read past one.
        CParticle* p = &list.slots[static_cast<size_t>(i)];
        ++p->age;
        if (i >= older) continue;
        const float x = p->x, y = p->y;
        const int32_t typeId = p->type;
        CParticleType* t = ParticleType_Get(typeId);
        if (p->age >= p->life) {
            p->alive = false;
            if (t && ParticleType_ReferenceLive(t->deathType, t->deathGeneration))
                Particles_Create(system, e, x, y, t->deathType, SpawnCount(t->deathNumber), false, 0xFFFFFF);
            else if (t && t->deathNumber < 0)
                SpawnCount(t->deathNumber); // the draw is made all the same
            continue;
        }
        if (!t || t->stepNumber == 0) continue;
        const int64_t n = SpawnCount(t->stepNumber);
        if (n == 0) continue;
        if (t->stepType == typeId) {
            NoteSameTypeError(*t, typeId);
            continue;
        }
        if (ParticleType_ReferenceLive(t->stepType, t->stepGeneration))
            Particles_Create(system, e, x, y, t->stepType, n, false, 0xFFFFFF);
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        const CParticle& p = list.slots[static_cast<size_t>(i)];
        if (!p.alive) continue;
        if (kept != i) list.slots[static_cast<size_t>(kept)] = p;
        ++kept;
    }
    list.count = kept;
}

void Particles_Move(CParticleEmitter& e)
{
    ParticleList& list = e.particles;
    // Neighbours are mostly of one type: its lookup and its gravity's direction are kept.
    int32_t cachedId = -1;
    const CParticleType* t = nullptr;
    float gsin = 0, gcos = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        CParticle& p = list.slots[static_cast<size_t>(i)];
        if (p.type != cachedId || !t) {
            cachedId = p.type;
            t = ParticleType_Get(p.type);
            if (!t) continue;
            const float g = t->gravDir * kPi / 180.0f;
            gsin = std::sin(g);
            gcos = std::cos(g);
        }
        p.xprevious = p.x;
        p.yprevious = p.y;
        p.speed += t->speedIncr;
        if (p.speed < 0) p.speed = 0;
        p.direction += t->dirIncr;
        p.angle += t->angIncr;
        if (t->gravAmount != 0) {
            float dsin, dcos;
            SinCos(p, p.direction * kPi / 180.0f, dsin, dcos);
            const float vy = -p.speed * dsin - t->gravAmount * gsin;
            const float vx = p.speed * dcos + t->gravAmount * gcos;
            if (vx != 0) {
                const float a = std::atan2(vy, vx) * 180.0f / kPi;
                p.direction = a <= 0 ? -a : 360.0f - a;
            } else if (vy > 0) {
                p.direction = 270.0f;
            } else if (vy < 0) {
                p.direction = 90.0f;
            } // both zero: the direction stays
            const float turns = std::floor(p.direction / 360.0f);
            if (std::fabs(turns) < 2147483648.0f)
                p.direction -= static_cast<float>(static_cast<int32_t>(turns)) * 360.0f;
            p.speed = std::sqrt(vx * vx + vy * vy);
        }
        const float dw = Tri(PositiveMod(static_cast<int64_t>(p.age) + 3 * static_cast<int64_t>(p.seed), 24), 24);
        const float sw = Tri(PositiveMod(static_cast<int64_t>(p.age) + 4 * static_cast<int64_t>(p.seed), 20), 20);
        const float dir = (p.direction + dw * t->dirWiggle) * kPi / 180.0f;
        const float speed = p.speed + sw * t->speedWiggle;
        float dsin, dcos;
        SinCos(p, dir, dsin, dcos);
        p.x += dcos * speed;
        p.y -= dsin * speed;
    }
}
