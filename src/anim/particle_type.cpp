/*
 * Keeps the table of particle types, edits them by id, and stamps new particles from them into a
 * caller's list. The setters only store parameters; nothing is drawn until Particles_CreateInList
 * reserves room, looks the type up and rolls each particle's speed, direction, angle, life, colour
 * and size from the stored ranges. Colour is worked out by Particle_UpdateColour, which serves
 * both birth and later ageing and reads only the particle's own copy of the parameters. The type
 * table and its free-all counter are shared by the whole module and are changed without locking.
 */
#include "anim/particle_type.h"

#include <cmath>
#include <memory>

#include "builtins/random.h"
#include "core/memory.h"
#include "world/colour.h"

namespace
{

// The index of a slot is the type's id, and a null slot is a free id. Records sit behind
// unique_ptr, so growing the vector does not move them.
struct TypeTable {
    std::vector<std::unique_ptr<CParticleType>> slots;
};
TypeTable s_typeTable;
// Counts the calls of ParticleType_FreeAll. Ids start again from 0 after one, so an id alone can't
// show that the table was emptied in between; a changed serial can.
uint64_t s_freeAllSerial = 0;

// A range with its change per step and its oscillation.
void SetRange(float& min, float& max, float& incr, float& wiggle, const float values[4])
{
    min = values[0];
    max = values[1];
    incr = values[2];
    wiggle = values[3];
}

// The single gate for ids: negative, past the end and freed slots all give null, which is why the
// setters can ignore an unknown id without checks of their own.
CParticleType* LiveType(int32_t id)
{
    if (id < 0 || id >= static_cast<int32_t>(s_typeTable.slots.size())) return nullptr;
    return s_typeTable.slots[static_cast<size_t>(id)].get();
}

// The linear draw of birth: no number is used for an empty or inverted range.
float DrawLinear(float min, float max)
{
    const float r = max - min;
    if (r <= 0) return min;
    return static_cast<float>(min + Random_NextReal(1.0) * r);
}

// A channel drawn from two parameters read as unsigned numbers. The draw lies
// in [0, 2^32], so it is truncated through 64 bits: no 32-bit cast of a value
// it cannot hold.
int64_t DrawChannel(int32_t lo, int32_t hi)
{
    // The cast through uint32_t makes a negative parameter large: -1 becomes 4294967295, which
    // rounds to 2^32 as a float. Distribution 0 picks the linear draw.
    const float v = Particle_RandomInRange(static_cast<float>(static_cast<uint32_t>(lo)),
                                           static_cast<float>(static_cast<uint32_t>(hi)), 0);
    return static_cast<int64_t>(v);
}

} // namespace

// ---- the list ----------------------------------------------------------------------------------

bool ParticleList::Reserve(int64_t wanted)
{
    if (wanted < 0) return false;
    const int64_t need = static_cast<int64_t>(count) + wanted;
    // The comparison is strict, so a request that would fill the list exactly also grows it.
    if (need < Capacity()) return true;
    // The 100 spare slots save a reallocation for each small creation: an empty list asked for 50
    // gets 150 slots.
    const int64_t capacity = need + 100;
    if (capacity > INT32_MAX) return false;
    // Asked before the resize, so a refusal leaves the list as it was. A successful resize may
    // move the storage, so references to particles must not be held across Reserve.
    if (!MemoryManager::CanProvide(static_cast<uint64_t>(capacity) * sizeof(CParticle))) return false;
    slots.resize(static_cast<size_t>(capacity), CParticle{});
    return true;
}

void ParticleList::Clear()
{
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<CParticle>().swap(slots);
    count = 0;
}

// ---- the type table ----------------------------------------------------------------------------

int32_t ParticleType_Create()
{
    // The lowest free slot wins: with types 0, 1 and 2 made and 1 destroyed, the next id is 1
    // again.
    size_t slot = 0;
    while (slot < s_typeTable.slots.size() && s_typeTable.slots[slot]) ++slot;
    if (slot == s_typeTable.slots.size()) s_typeTable.slots.emplace_back();
    // The record is value-initialised, so the fields that ParticleType_Reset carries over are
    // defined before it reads them.
    s_typeTable.slots[slot] = std::make_unique<CParticleType>();
    const auto id = static_cast<int32_t>(slot);
    ParticleType_Reset(id);
    return id;
}

// Restores the defaults by assigning over the record, so pointers to it stay valid. The last three
// colour parameters and the additive flag survive the reset; all other fields are replaced.
void ParticleType_Reset(int32_t id)
{
    CParticleType* t = LiveType(id);
    if (!t) return;
    const int32_t keep[3] = {t->colour[3], t->colour[4], t->colour[5]};
    const bool additive = t->additive;
    *t = CParticleType{};
    t->sprite = -1;
    t->animate = true;
    t->xsizeMin = t->xsizeMax = t->ysizeMin = t->ysizeMax = 1.0f;
    t->xscale = t->yscale = 1.0f;
    t->lifeMin = t->lifeMax = 100;
    t->gravDir = 270.0f;
    t->colour[0] = t->colour[1] = t->colour[2] = 0xFFFFFF;
    t->colour[3] = keep[0];
    t->colour[4] = keep[1];
    t->colour[5] = keep[2];
    t->alpha1 = t->alpha2 = t->alpha3 = 1.0f;
    t->additive = additive;
}

void ParticleType_Destroy(int32_t id)
{
    if (!LiveType(id)) return;
    ParticleType_Reset(id);
    // The slot is emptied, not erased, because erasing would shift the ids of all later types.
    s_typeTable.slots[static_cast<size_t>(id)].reset();
}

bool ParticleType_Exists(int32_t id) { return LiveType(id) != nullptr; }
// The table keeps ownership; the pointer dangles once the type is destroyed or all types are
// freed.
CParticleType* ParticleType_Get(int32_t id) { return LiveType(id); }
// This is the length of the table, free slots included. With ids 0 to 2 and 1 destroyed it gives
// 3, while ParticleType_Census returns 2 live types and a highest index of 2.
int32_t ParticleType_Count() { return static_cast<int32_t>(s_typeTable.slots.size()); }

// Either output may be null. The highest index is -1 when no type is live.
int32_t ParticleType_Census(int32_t* maxIndex, int32_t* length)
{
    int32_t live = 0, highest = -1;
    for (size_t i = 0; i < s_typeTable.slots.size(); ++i)
        if (s_typeTable.slots[i]) {
            ++live;
            highest = static_cast<int32_t>(i);
        }
    if (maxIndex) *maxIndex = highest;
    if (length) *length = ParticleType_Count();
    return live;
}

void ParticleType_FreeAll()
{
    s_typeTable.slots.clear();
    s_typeTable.slots.shrink_to_fit();
    ++s_freeAllSerial;
}

uint64_t ParticleType_FreeAllSerial() { return s_freeAllSerial; }

// ---- setters -----------------------------------------------------------------------------------

void ParticleType_SetShape(int32_t id, int32_t shape)
{
    if (CParticleType* t = LiveType(id)) {
        t->shape = shape;
        // Choosing a shape drops the sprite; ParticleType_SetSprite leaves the stored shape alone.
        t->sprite = -1;
    }
}

void ParticleType_SetSprite(int32_t id, int32_t sprite, bool animate, bool stretch, bool random)
{
    if (CParticleType* t = LiveType(id)) {
        t->sprite = sprite;
        t->animate = animate;
        t->stretch = stretch;
        t->random = random;
    }
}

void ParticleType_SetSubimage(int32_t id, int32_t n)
{
    if (CParticleType* t = LiveType(id)) t->subimage = n;
}

// Axis 1 sets only x, 2 only y, and other values set both.
void ParticleType_SetSize(int32_t id, int axis, float min, float max, float incr, float wiggle)
{
    CParticleType* t = LiveType(id);
    if (!t) return;
    const float v[4] = {min, max, incr, wiggle};
    if (axis != 2) SetRange(t->xsizeMin, t->xsizeMax, t->xsizeIncr, t->xsizeWiggle, v);
    if (axis != 1) SetRange(t->ysizeMin, t->ysizeMax, t->ysizeIncr, t->ysizeWiggle, v);
}

void ParticleType_SetScale(int32_t id, float xscale, float yscale)
{
    if (CParticleType* t = LiveType(id)) {
        t->xscale = xscale;
        t->yscale = yscale;
    }
}

void ParticleType_SetLife(int32_t id, int32_t min, int32_t max)
{
    // The order of the limits is not checked: with min 80 and max 20, DrawLinear gives 80 at
    // birth.
    if (CParticleType* t = LiveType(id)) {
        t->lifeMin = min;
        t->lifeMax = max;
    }
}

void ParticleType_SetStep(int32_t id, int32_t number, int32_t type)
{
    if (CParticleType* t = LiveType(id)) {
        t->stepNumber = number;
        t->stepType = type;
    }
}

void ParticleType_SetDeath(int32_t id, int32_t number, int32_t type)
{
    if (CParticleType* t = LiveType(id)) {
        t->deathNumber = number;
        t->deathType = type;
    }
}

void ParticleType_SetSpeed(int32_t id, float min, float max, float incr, float wiggle)
{
    const float v[4] = {min, max, incr, wiggle};
    if (CParticleType* t = LiveType(id)) SetRange(t->speedMin, t->speedMax, t->speedIncr, t->speedWiggle, v);
}

void ParticleType_SetDirection(int32_t id, float min, float max, float incr, float wiggle)
{
    const float v[4] = {min, max, incr, wiggle};
    if (CParticleType* t = LiveType(id)) SetRange(t->dirMin, t->dirMax, t->dirIncr, t->dirWiggle, v);
}

void ParticleType_SetOrientation(int32_t id, float min, float max, float incr, float wiggle, bool relative)
{
    const float v[4] = {min, max, incr, wiggle};
    if (CParticleType* t = LiveType(id)) {
        SetRange(t->angMin, t->angMax, t->angIncr, t->angWiggle, v);
        t->angRelative = relative;
    }
}

void ParticleType_SetGravity(int32_t id, float amount, float direction)
{
    if (CParticleType* t = LiveType(id)) {
        t->gravAmount = amount;
        t->gravDir = direction;
    }
}

void ParticleType_SetColour(int32_t id, int32_t mode, const int32_t* params, int count)
{
    CParticleType* t = LiveType(id);
    if (!t) return;
    t->colourMode = mode;
    // Parameters past the sixth are ignored, and those not supplied keep their earlier values.
    for (int i = 0; i < count && i < 6; ++i) t->colour[i] = params[i];
}

void ParticleType_SetAlpha(int32_t id, float a1, float a2, float a3)
{
    if (CParticleType* t = LiveType(id)) {
        t->alpha1 = a1;
        t->alpha2 = a2;
        t->alpha3 = a3;
    }
}

void ParticleType_SetBlend(int32_t id, bool additive)
{
    if (CParticleType* t = LiveType(id)) t->additive = additive;
}

// ---- particles ---------------------------------------------------------------------------------

float Particle_RandomInRange(float min, float max, int32_t distribution)
{
    const float r = max - min;
    // An empty or inverted range gives min and uses up no random number.
    if (r <= 0) return min;
    if (distribution == 1 || distribution == 2) {
        float a;
        for (;;) {
            // Rejection sampling: a is spread evenly over -3 to 3 and kept with probability
            // exp(-a²/2), which leaves a bell curve cut at three deviations. The number of random
            // draws therefore varies from call to call.
            a = static_cast<float>((Random_NextReal(1.0) - 0.5) * 6.0);
            const float p = std::exp(-a * a * 0.5f);
            if (p > Random_NextReal(1.0)) break;
        }
        // Distribution 1 puts the peak in the middle of the range. From 10 to 70, a = -1.5 gives
        // 1.5 / 6 of 60, so 25.
        if (distribution == 1) return (a + 3.0f) * 0.16666667f * r + min;
        // Distribution 2 moves the negative half up by 6, so the peak splits between both ends and
        // the middle becomes rare. From 10 to 70, a = -1.5 becomes 4.5 and gives 55.
        if (a < 0) a += 6.0f;
        return a * 0.16666667f * r + min;
    }
    return static_cast<float>(min + Random_NextReal(1.0) * r);
}

void Particle_UpdateColour(CParticle& p)
{
    const auto c = [&](int i) { return static_cast<uint32_t>(p.colourParam[i]) & 0xFFFFFF; };
    // The birth case. Testing life here also keeps the divisions by life further down from meeting
    // zero.
    if (p.age <= 0 || p.life <= 0) {
        switch (p.colourMode) {
        case 3: {
            // Each channel is drawn in its own statement to fix the order of the draws; within one
            // expression the compiler could choose it.
            const int64_t red = DrawChannel(p.colourParam[0], p.colourParam[1]);
            const int64_t green = DrawChannel(p.colourParam[2], p.colourParam[3]);
            const int64_t blue = DrawChannel(p.colourParam[4], p.colourParam[5]);
            // Red goes in the low byte. Only the low eight bits of each channel count, so a draw
            // of 256 becomes 0.
            p.colour = static_cast<int32_t>((blue & 0xFF) << 16 | (green & 0xFF) << 8 | (red & 0xFF));
            return;
        }
        case 4: {
            const int64_t h = DrawChannel(p.colourParam[0], p.colourParam[1]);
            const int64_t s = DrawChannel(p.colourParam[2], p.colourParam[3]);
            const int64_t v = DrawChannel(p.colourParam[4], p.colourParam[5]);
            p.colour = static_cast<int32_t>(
                HSV_ToRGB(HSV_Set(static_cast<float>(h), static_cast<float>(s), static_cast<float>(v))));
            return;
        }
        case 5: {
            const auto f = static_cast<float>(Random_NextReal(1.0));
            p.colour = static_cast<int32_t>(Colour_Merge(c(0), c(1), f));
            return;
        }
        // Modes 0 to 2 start on the first colour and use no random number.
        default: p.colour = static_cast<int32_t>(c(0)); return;
        }
    }
    switch (p.colourMode) {
    case 0: p.colour = static_cast<int32_t>(c(0)); break;
    case 1: {
        // Capped at 1, so a particle older than its life stays on the second colour's end of the
        // merge.
        const float t = std::fmin(static_cast<float>(p.age) / static_cast<float>(p.life), 1.0f);
        p.colour = static_cast<int32_t>(Colour_Merge(c(0), c(1), t));
        break;
    }
    case 2: {
        // t runs from 0 to 2, one unit for each half of the life. With life 100, age 25 gives 0.5
        // between the first two colours, and age 75 gives 1.5, so 0.5 between the last two.
        const float t = std::fmin(2.0f * static_cast<float>(p.age) / static_cast<float>(p.life), 2.0f);
        p.colour = static_cast<int32_t>(t < 1.0f ? Colour_Merge(c(0), c(1), t) : Colour_Merge(c(1), c(2), t - 1.0f));
        break;
    }
    default: break; // ranges and mixes keep the colour drawn at birth
    }
}

bool Particles_CreateInList(ParticleList& list, float x, float y, int32_t type, int64_t count, bool setColour,
                            int32_t colour, float globalTurn)
{
    if (count <= 0) return true;
    // Room for the whole batch is made up front, so the loop can index without growing the list,
    // and a refusal adds no particles. False means only this refusal; a count of zero or an
    // unknown type answers true.
    if (!list.Reserve(count)) return false;
    const CParticleType* t = LiveType(type);
    if (!t) return true;
    for (int64_t n = 0; n < count; ++n) {
        CParticle& p = list.slots[static_cast<size_t>(list.count)];
        p = CParticle{};
        p.x = p.xprevious = x;
        p.y = p.yprevious = y;
        p.alive = true;
        p.type = type;
        // The draws below share one random sequence, so changing their order changes the particles
        // a given sequence produces.
        p.speed = DrawLinear(t->speedMin, t->speedMax);
        p.direction = DrawLinear(t->dirMin, t->dirMax);
        p.angle = DrawLinear(t->angMin, t->angMax);
        // The draw of two 32-bit lives can round up to 2^31: the longest life then.
        const float life = DrawLinear(static_cast<float>(t->lifeMin), static_cast<float>(t->lifeMax));
        p.life = life < 2147483648.0f ? static_cast<int32_t>(life) : INT32_MAX;
        p.age = 0;
        // The particle takes its own copy, so later changes to the type's colours don't reach it.
        p.colourMode = t->colourMode;
        for (int i = 0; i < 6; ++i) p.colourParam[i] = t->colour[i];
        // Needs age, life, mode and parameters in place; age 0 selects the birth case.
        Particle_UpdateColour(p);
        p.alpha = t->alpha1;
        // One number serves both axes, so they grow together: x from 1 to 3 and y from 2 to 4 with
        // u = 0.5 give 2 and 3. It is drawn even when the size is fixed.
        const auto u = static_cast<float>(Random_NextReal(1.0));
        p.xsize = t->xsizeMin + (t->xsizeMax - t->xsizeMin) * u;
        p.ysize = t->ysizeMin + (t->ysizeMax - t->ysizeMin) * u;
        p.startFrame = t->random ? static_cast<int32_t>(Random_NextIntMod(10000)) : t->subimage;
        p.imageIndex = static_cast<float>(p.startFrame);
        // Added after the draw, so it turns the heading and leaves the angle as drawn.
        p.direction += globalTurn;
        p.seed = static_cast<int32_t>(Random_NextIntMod(100000));
        if (setColour) {
            // Mode 0 reads only the first parameter, so the other five can stay as copied.
            p.colourMode = 0;
            p.colourParam[0] = colour;
        }
        ++list.count;
    }
    return true;
}
