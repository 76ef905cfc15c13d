#include "anim/particle_update.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "anim/particle_system.h"
#include "anim/particle_trig.h"
#include "builtins/random.h"
#include "core/error.h"
#include "runner/game_state.h"
#include "runner/profiler.h"

namespace
{

constexpr float kPi = 3.1415927f;

// Same-type step spawns refused during the running update, one per particle
// and step; reported once the update has finished.
uint64_t s_sameTypeErrors = 0;
uint64_t s_lastSameTypeErrors = 0; // how many the last update reported

// tri over a whole number: a triangle wave from -1 to 1 and back.
constexpr float Tri(int32_t k, float period)
{
    float q = static_cast<float>(k) / (period * 0.25f);
    if (q > 2) q = 4 - q;
    return q - 1;
}

// The wiggles' waves over their whole periods, worked out once: the same
// values as Tri, without a division per particle.
template <int32_t Period>
struct TriWave {
    float at[Period];
    constexpr TriWave() : at()
    {
        for (int32_t k = 0; k < Period; ++k) at[k] = Tri(k, static_cast<float>(Period));
    }
};
constexpr TriWave<24> kDirectionWave;
constexpr TriWave<20> kSpeedWave;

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
// argument bits give the same results without the trigonometry. A new angle
// goes through the library's sincosf (what std::sin and std::cos of one
// angle become), written straight to s and c: a call with outputs is one the
// compiler cannot turn into a select that calls it every time.
inline void SinCos(CParticle& p, float a, float* s, float* c)
{
    const uint32_t bits = std::bit_cast<uint32_t>(a);
    if (bits != p.trigArg) {
        ::sincosf(a, s, c);
        p.trigArg = bits;
        p.trigSin = *s;
        p.trigCos = *c;
    } else {
        *s = p.trigSin;
        *c = p.trigCos;
    }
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
    // Emitters made during the update (none are) would not be walked: the count is taken once.
    for (int32_t i = 0; i < s->EmitterCount(); ++i) {
        CParticleEmitter& e = *s->emitters[static_cast<size_t>(i)];
        if (!e.enabled || !(e.exists || e.dying)) continue;
        Particles_Step(system, e);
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
    // Reported after the update, so the lists are whole when a report throws;
    // the first that throws ends the rest.
    const uint64_t n = s_sameTypeErrors;
    s_sameTypeErrors = 0;
    s_lastSameTypeErrors = n;
    for (uint64_t k = 0; k < n; ++k) Runtime_ReportError("Error: a particle cannot spawn another of the same type");
}

} // namespace

void ParticleSystem_UpdateAll()
{
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_PARTICLES);
    for (int32_t id = 0; id < ParticleSystem_Count(); ++id) {
        const CParticleSystem* s = ParticleSystem_Get(id);
        if (s && s->automaticUpdate) UpdateOne(id);
    }
    ReportSameTypeErrors();
}

uint64_t ParticleSystem_LastSameTypeErrors() { return s_lastSameTypeErrors; }

void ParticleSystem_Update(int32_t system)
{
    UpdateOne(system);
    ReportSameTypeErrors();
}

namespace
{

// Particles are moved a block at a time, stage by stage: each particle's
// move is one long chain (sine and cosine, arc tangent, sine and cosine
// again, divisions between them) and one particle's chain does not wait for
// another's, so the stages of neighbouring particles overlap, and the
// stages of plain arithmetic (the divisions among them) run over the
// block's arrays four lanes at a time. A particle goes through exactly the
// operations of a move made on its own.
constexpr int32_t kMoveBlock = 32;

// Records fetched ahead of the ageing pass (a little over one block's worth of cache lines ahead).
constexpr int32_t kPrefetchAhead = 12;

static_assert(kMoveBlock % 4 == 0, "the block's lanes are worked four at a time");

// The arrays start zeroed: the four-lane stages read past n (and never use
// what they find there).
struct MoveBlock {
    CParticle* p[kMoveBlock];
    const CParticleType* t[kMoveBlock];
    float gsin[kMoveBlock] = {}, gcos[kMoveBlock] = {}, grav[kMoveBlock] = {};
    float speed[kMoveBlock] = {}, dir[kMoveBlock] = {}, rad[kMoveBlock] = {}, dsin[kMoveBlock] = {},
          dcos[kMoveBlock] = {};
    float vx[kMoveBlock] = {}, vy[kMoveBlock] = {}, turn[kMoveBlock] = {}, turns[kMoveBlock] = {};
    // The arc tangent's operands: a pulled particle's velocity, a stand-in pair for the others.
    float ty[kMoveBlock] = {}, tx[kMoveBlock] = {};
    int32_t n = 0;
};

using MoveLanes = float __attribute__((vector_size(16)));

MoveLanes Lanes(const float* at)
{
    MoveLanes v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

MoveLanes Splat(float v) { return MoveLanes{v, v, v, v}; }

// v + wave() * wiggle. With no wiggle the product is a zero and the sum is v
// itself, save for a zero v (the zeros' signs add) and a NaN: the wave is
// looked up only then.
template <typename Wave>
inline float Wiggled(float v, float wiggle, Wave wave)
{
    if (wiggle == 0 && v != 0 && v == v) return v;
    return v + wave() * wiggle;
}

// The particle's steps of speed, direction and angle, and its place in the
// block: made as the record is gathered, while it is at hand.
inline void StepInto(MoveBlock& b, CParticle& p, const CParticleType& t)
{
    const int32_t k = b.n++;
    p.xprevious = p.x;
    p.yprevious = p.y;
    p.speed += t.speedIncr;
    if (p.speed < 0) p.speed = 0;
    p.direction += t.dirIncr;
    p.angle += t.angIncr;
    b.t[k] = &t;
    b.speed[k] = p.speed;
    b.dir[k] = p.direction;
    b.grav[k] = t.gravAmount;
}

// Gravity's pull on the block's velocities and the new directions of the
// pulled particles (b.dir, with b.turns their share of a whole turn).
void PullParticles(MoveBlock& b)
{
    const int32_t n = b.n;
    for (int32_t k = 0; k < n; ++k) b.rad[k] = b.dir[k] * kPi / 180.0f;
    for (int32_t k = 0; k < n; ++k) {
        b.dsin[k] = b.dcos[k] = 0;
        if (b.grav[k] != 0) SinCos(*b.p[k], b.rad[k], b.dsin + k, b.dcos + k);
    }
    for (int32_t k = 0; k < n; ++k) {
        b.vy[k] = -b.speed[k] * b.dsin[k] - b.grav[k] * b.gsin[k];
        b.vx[k] = b.speed[k] * b.dcos[k] + b.grav[k] * b.gcos[k];
        const bool turns = b.grav[k] != 0 && b.vx[k] != 0;
        b.ty[k] = turns ? b.vy[k] : 1.0f;
        b.tx[k] = turns ? b.vx[k] : 2.0f;
    }
    // The pulled particles' new directions, the whole block at once.
    ParticleTrig_Atan2(b.ty, b.tx, b.turn, n);
    // Four lanes at a time and without branches: which way a particle heads
    // is no pattern a branch predictor learns. Lanes past n work on what the
    // block holds there (finite values) and are not read.
    for (int32_t k = 0; k < n; k += 4) {
        const MoveLanes a = Lanes(b.turn + k) * Splat(180.0f) / Splat(kPi);
        const MoveLanes vx = Lanes(b.vx + k), vy = Lanes(b.vy + k);
        const MoveLanes kept = Lanes(b.dir + k); // both zero: the direction stays
        const MoveLanes heading = a <= Splat(0) ? -a : Splat(360.0f) - a;
        const MoveLanes upright = vy > Splat(0) ? Splat(270.0f) : vy < Splat(0) ? Splat(90.0f) : kept;
        const MoveLanes pulled = vx != Splat(0) ? heading : upright;
        const MoveLanes dir = Lanes(b.grav + k) != Splat(0) ? pulled : kept;
        std::memcpy(b.dir + k, &dir, sizeof dir);
        const MoveLanes turns = dir / Splat(360.0f);
        std::memcpy(b.turns + k, &turns, sizeof turns);
    }
}

// Direction, turn, gravity and the wiggles move the block's particles
// (stepped by StepInto) one step.
void MoveParticles(MoveBlock& b)
{
    const int32_t n = b.n;
    // A block without gravity (types without it, the usual case) has nothing to pull.
    bool pulled = false;
    for (int32_t k = 0; k < n; ++k) pulled |= b.grav[k] != 0;
    if (pulled) PullParticles(b);
    for (int32_t k = 0; k < n; ++k) {
        CParticle& p = *b.p[k];
        const CParticleType& t = *b.t[k];
        if (b.grav[k] != 0) {
            float direction = b.dir[k];
            // Whole turns off (none for a direction of 0 up to 360, the usual case).
            const float q = b.turns[k];
            if (!(q >= 0 && q < 1)) {
                const float turns = std::floor(q);
                if (std::fabs(turns) < 2147483648.0f)
                    direction -= static_cast<float>(static_cast<int32_t>(turns)) * 360.0f;
            }
            p.direction = direction;
            p.speed = std::sqrt(b.vx[k] * b.vx[k] + b.vy[k] * b.vy[k]);
        }
        b.dir[k] = Wiggled(p.direction, t.dirWiggle, [&] {
            return kDirectionWave.at[PositiveMod(static_cast<int64_t>(p.age) + 3 * static_cast<int64_t>(p.seed), 24)];
        });
        b.speed[k] = Wiggled(p.speed, t.speedWiggle, [&] {
            return kSpeedWave.at[PositiveMod(static_cast<int64_t>(p.age) + 4 * static_cast<int64_t>(p.seed), 20)];
        });
    }
    for (int32_t k = 0; k < n; ++k) b.rad[k] = b.dir[k] * kPi / 180.0f;
    // The steps along the wiggled directions.
    for (int32_t k = 0; k < n; ++k) SinCos(*b.p[k], b.rad[k], b.dsin + k, b.dcos + k);
    for (int32_t k = 0; k < n; ++k) {
        CParticle& p = *b.p[k];
        p.x += b.dcos[k] * b.speed[k];
        p.y -= b.dsin[k] * b.speed[k];
    }
}

// The colour and alpha of the last particle whose were worked out: both
// follow from the age, the life and the colour settings alone (colour modes 0
// to 2 once born; the others keep their colour or draw it at random), and
// neighbours born together share them.
struct LifeMemo {
    const CParticleType* type = nullptr;
    int32_t mode = -1, age = 0, life = 0;
    int32_t params[3] = {};
    int32_t colour = 0;
    float alpha = 0;
};

// Size, colour and alpha over the particle's life.
inline void ChangeOne(CParticle& p, const CParticleType& t, LifeMemo& m)
{
    p.xsize += t.xsizeIncr;
    if (p.xsize < 0) p.xsize = 0;
    p.ysize += t.ysizeIncr;
    if (p.ysize < 0) p.ysize = 0;
    const bool aged = p.age > 0 && p.life > 0 && p.colourMode >= 0 && p.colourMode <= 2;
    if (aged && m.type == &t && m.mode == p.colourMode && m.age == p.age && m.life == p.life &&
        m.params[0] == p.colourParam[0] && m.params[1] == p.colourParam[1] && m.params[2] == p.colourParam[2]) {
        p.colour = m.colour;
        p.alpha = m.alpha;
        return;
    }
    Particle_UpdateColour(p);
    const float f = p.life > 0 ? 2.0f * static_cast<float>(p.age) / static_cast<float>(p.life) : 1.0f;
    p.alpha = f < 1 ? (1 - f) * t.alpha1 + f * t.alpha2 : (f - 1) * t.alpha3 + (2 - f) * t.alpha2;
    if (aged) m = LifeMemo{&t, p.colourMode, p.age, p.life, {p.colourParam[0], p.colourParam[1], p.colourParam[2]},
                           p.colour, p.alpha};
}

// The new age of slot i (the caller stores it) and, when it is one of the
// particles the pass began with, lets it die and spawn its step and death
// particles (which may move the list). The age is not written back here: the
// record is copied down next, and a copy read over a store still pending
// stalls for the store. Spawning makes and removes no types, so the cached
// type stays right.
int32_t Age(int32_t system, CParticleEmitter& e, int32_t i, bool older, int32_t& cachedId, CParticleType*& t)
{
    ParticleList& list = e.particles;
    CParticle* p = &list.slots[static_cast<size_t>(i)];
    const int32_t age = p->age + 1;
    if (!older) return age;
    const float x = p->x, y = p->y;
    const int32_t typeId = p->type;
    if (typeId != cachedId) t = ParticleType_Get(cachedId = typeId);
    if (age >= p->life) {
        p->alive = false;
        p->age = age;
        if (t) Particles_Create(system, e, x, y, t->deathType, SpawnCount(t->deathNumber), false, 0xFFFFFF);
        return age;
    }
    if (!t || t->stepNumber == 0) return age;
    const int64_t n = SpawnCount(t->stepNumber);
    if (n == 0) return age;
    if (t->stepType == typeId) {
        ++s_sameTypeErrors;
        return age;
    }
    Particles_Create(system, e, x, y, t->stepType, n, false, 0xFFFFFF);
    return age;
}

} // namespace

void Particles_Step(int32_t system, CParticleEmitter& e)
{
    ParticleList& list = e.particles;
    const int32_t older = list.count; // particles born past this wait for the next update
    // Neighbours are mostly of one type: the lookups and the gravity's direction are kept.
    int32_t ageId = -1, moveId = -1;
    CParticleType* at = nullptr;
    const CParticleType* t = nullptr;
    float gsin = 0, gcos = 0;
    int32_t kept = 0;
    MoveBlock block;
    int32_t slotOf[kMoveBlock];
    LifeMemo memo;
    for (int32_t i = 0; i < list.count;) {
        // The next block of living particles, aged, then moved down over the
        // dead (slots below `kept` are not written again). A spawn may move
        // the list: slots are kept as indices until the block is complete.
        block.n = 0;
        for (; i < list.count && block.n < kMoveBlock; ++i) {
            // The records ahead are on their way while this one is worked.
            if (i + kPrefetchAhead < list.count) __builtin_prefetch(&list.slots[static_cast<size_t>(i + kPrefetchAhead)]);
            const int32_t age = Age(system, e, i, i < older, ageId, at);
            const CParticle& q = list.slots[static_cast<size_t>(i)];
            if (!q.alive) continue;
            const int32_t typeId = q.type;
            CParticle& p = list.slots[static_cast<size_t>(kept)];
            if (kept != i) p = q;
            p.age = age;
            const int32_t slot = kept++;
            if (typeId != moveId || !t) {
                moveId = typeId;
                t = ParticleType_Get(typeId);
                if (!t) continue;
                const float g = t->gravDir * kPi / 180.0f;
                gsin = std::sin(g);
                gcos = std::cos(g);
            }
            slotOf[block.n] = slot;
            block.gsin[block.n] = gsin;
            block.gcos[block.n] = gcos;
            StepInto(block, p, *t);
        }
        for (int32_t k = 0; k < block.n; ++k) block.p[k] = &list.slots[static_cast<size_t>(slotOf[k])];
        MoveParticles(block);
        for (int32_t k = 0; k < block.n; ++k) ChangeOne(*block.p[k], *block.t[k], memo);
    }
    list.count = kept;
}
