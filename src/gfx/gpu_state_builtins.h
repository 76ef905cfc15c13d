// The gpu_set_ and gpu_get_ builtins: blending, alpha test, depth,
// culling, colour mask, fog, stencil and per-stage sampler states in the
// render-state record, the scissor rectangle, the drawing depth, sprite
// culling, the state stack and the whole state as a ds_map; also
// draw_flush and draw_texture_flush.
//
// Invariants:
// - Setters only write values into the render-state record (which keeps
//   the dirty bits); nothing reaches the device before the next draw.
// - A refused call changes no state; every builtin sets its result first.
// - gpu_get_state and gpu_set_state touch the map only under DsMutex.
// - Main thread only.
#pragma once

#include <cstdint>

// The key of a render state in gpu_get_state maps (null for unnamed states)
// and of a sampler state (a prefix followed by the stage number).
const char* GpuState_RenderKey(int32_t index);
const char* GpuState_SamplerKey(int32_t index);

void GpuState_RegisterBuiltins();
