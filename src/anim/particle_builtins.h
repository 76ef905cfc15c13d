// The particle builtins: the part_type_, part_system_, part_particles_ and
// part_emitter_ families, particle_exists and particle_get_info, and the
// effect_ builtins of the built-in effects; their argument readers (checked,
// unchecked and quiet references) and the information structs.
//
// Invariants:
// - Reference errors are raised before any operation runs; with errors
//   suppressed an unusable id reaches the operation, which does nothing.
// - Main thread only.
#pragma once

#include <cstdint>

#include "core/value.h" // the particle tables' reference kinds

struct RValue;

void Particle_RegisterBuiltins();

// The layer of argument `index` in the layer-target room (a name or an id);
// raises the builtin's layer error and answers null when there is none.
struct CLayer;
CLayer* ParticleArg_Layer(const RValue* args, int index);
