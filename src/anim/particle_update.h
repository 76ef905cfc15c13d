// The particle update: once per frame every system with automatic update
// steps its emitters: particles age, die, spawn their step and death
// particles, move under speed, direction, gravity and wiggles, change size,
// colour and alpha, and the emitters' delays and intervals run down and emit.
//
// Invariants:
// - A pass is bounded: particles spawned during the ageing pass are aged and
//   moved in it, but their own deaths and sub-emissions wait for the next
//   update, so types that spawn each other (or themselves) cannot keep a pass
//   going.
// - A step spawn whose type is the particle's own is refused; the error is
//   reported once per type and update, after the update has finished.
// - Sub-emission of a type set for another occupant of its slot (destroyed
//   and replaced since) spawns nothing.
// - A steady update allocates nothing.
// - Main thread only.
#pragma once

#include <cstdint>

struct CParticleSystem;
struct CParticleEmitter;

void ParticleSystem_UpdateAll();
// One step of one system (part_system_update, the sequences' particle tracks).
void ParticleSystem_Update(int32_t system);
// The two passes of an emitter's update. Ageing: particles age, die and
// spawn their step and death particles (the dead stay in the list).
void Particles_AgeAndSpawn(int32_t system, CParticleEmitter& e);
// Then one pass over the records: the dead leave the list (the living keep
// their order) and each living particle moves and changes size, colour and
// alpha. Nothing in it reads another particle, and only the colour rule
// draws random numbers, in list order, so one pass gives what a pass per
// change would.
void Particles_Move(CParticleEmitter& e);
