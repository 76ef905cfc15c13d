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
//   reported once per particle and step, after the update has finished (a
//   report that throws then leaves no list half-stepped).
// - Sub-emission names a type by its slot: a type made again in the slot of
//   a destroyed one is spawned in its place.
// - A steady update allocates nothing.
// - Main thread only.
#pragma once

#include <cstdint>

struct CParticleSystem;
struct CParticleEmitter;

void ParticleSystem_UpdateAll();
// One step of one system (part_system_update, the sequences' particle tracks).
void ParticleSystem_Update(int32_t system);
// The same-type step errors the last update (of one system or of all) reported.
uint64_t ParticleSystem_LastSameTypeErrors();
// One pass of an emitter's update over its records: each particle ages,
// dies or spawns its step particles (the particles born in the pass are only
// aged), then the dead leave the list (the living keep their order) and each
// living particle moves and changes size, colour and alpha. Only spawning
// and the colour rule draw random numbers: spawns come from the particles
// the pass began with, colour draws only from particles born in it (their
// life may be 0), which come after all of those, so the draws keep the
// order of a pass that ages every particle before moving any.
void Particles_Step(int32_t system, CParticleEmitter& e);
