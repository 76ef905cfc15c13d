// Particle types and particles: the type record and its table, the setters
// behind the part_type_ builtins, the particle record and the contiguous
// particle list an emitter keeps, the range draw and the colour rule a
// particle follows over its life.
//
// Invariants:
// - A type id is its slot in the table; a stored step or death type, like a
//   particle's type, names whichever type lives in that slot when it is used.
// - A particle list keeps its records contiguous; records past the count stay
//   allocated and are reused; it grows only when the count would reach the
//   capacity, to count + wanted + 100 slots, and refuses a size the memory
//   manager cannot provide.
// - Only the low 24 bits of a colour parameter take part in colour work.
// - Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct CParticleType {
    int32_t sprite;
    int32_t subimage;
    bool animate, stretch, random;
    int32_t shape;
    float xsizeMin, xsizeMax, ysizeMin, ysizeMax;
    float xsizeIncr, ysizeIncr, xsizeWiggle, ysizeWiggle;
    float xscale, yscale;
    int32_t lifeMin, lifeMax;
    int32_t deathType, deathNumber;
    int32_t stepType, stepNumber;
    float speedMin, speedMax, speedIncr, speedWiggle;
    float dirMin, dirMax, dirIncr, dirWiggle;
    float gravAmount, gravDir;
    float angMin, angMax, angIncr, angWiggle;
    bool angRelative;
    int32_t colourMode;
    int32_t colour[6];
    float alpha1, alpha2, alpha3;
    bool additive;
};

struct CParticle {
    bool alive;
    int32_t type;
    int32_t age, life;
    float x, y, xprevious, yprevious;
    float speed, direction, angle;
    int32_t colourMode;
    int32_t colourParam[6];
    int32_t colour;
    float alpha;
    float xsize, ysize;
    int32_t startFrame;
    float imageIndex;
    int32_t seed;
    // The sine and cosine of the last angle (radians, by its bits) the move
    // turned: an unchanged direction reuses them, giving the same values.
    uint32_t trigArg = 0;
    float trigSin = 0, trigCos = 1;
};

struct ParticleList {
    std::vector<CParticle> slots; // the capacity is slots.size()
    int32_t count = 0;

    int32_t Capacity() const { return static_cast<int32_t>(slots.size()); }
    // Room for `wanted` more particles (see the invariant); false when refused.
    bool Reserve(int64_t wanted);
    // Frees every record.
    void Clear();
};

// ---- the type table ----------------------------------------------------------------------------

int32_t ParticleType_Create();
void ParticleType_Reset(int32_t id);
void ParticleType_Destroy(int32_t id);
bool ParticleType_Exists(int32_t id);
// The live type of the id, or null.
CParticleType* ParticleType_Get(int32_t id);
int32_t ParticleType_Count();
int32_t ParticleType_Census(int32_t* maxIndex, int32_t* length);
void ParticleType_FreeAll();
// Grows with every ParticleType_FreeAll (whoever keeps type ids made before sees they are gone).
uint64_t ParticleType_FreeAllSerial();

// Setters (the part_type_ builtins' operations; an invalid id does nothing).
void ParticleType_SetShape(int32_t id, int32_t shape);
void ParticleType_SetSprite(int32_t id, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_SetSubimage(int32_t id, int32_t n);
// axis: 0 both, 1 x, 2 y.
void ParticleType_SetSize(int32_t id, int axis, float min, float max, float incr, float wiggle);
void ParticleType_SetScale(int32_t id, float xscale, float yscale);
void ParticleType_SetLife(int32_t id, int32_t min, int32_t max);
void ParticleType_SetStep(int32_t id, int32_t number, int32_t type);
void ParticleType_SetDeath(int32_t id, int32_t number, int32_t type);
void ParticleType_SetSpeed(int32_t id, float min, float max, float incr, float wiggle);
void ParticleType_SetDirection(int32_t id, float min, float max, float incr, float wiggle);
void ParticleType_SetOrientation(int32_t id, float min, float max, float incr, float wiggle, bool relative);
void ParticleType_SetGravity(int32_t id, float amount, float direction);
// Mode 0 to 5 with its parameters (the ones a mode does not name stay).
void ParticleType_SetColour(int32_t id, int32_t mode, const int32_t* params, int count);
void ParticleType_SetAlpha(int32_t id, float a1, float a2, float a3);
void ParticleType_SetBlend(int32_t id, bool additive);

// ---- particles ---------------------------------------------------------------------------------

// distribution 0 linear, 1 Gaussian, 2 inverse Gaussian.
float Particle_RandomInRange(float min, float max, int32_t distribution);
void Particle_UpdateColour(CParticle& p);

// Appends count particles of the type at (x, y); globalTurn (degrees) turns
// their direction (global-space systems). False when the list refused to
// grow; nothing is made for a type that is not live.
bool Particles_CreateInList(ParticleList& list, float x, float y, int32_t type, int64_t count, bool setColour,
                            int32_t colour, float globalTurn);
