// The buses' interface: bus handles (the main bus is 0, handles are never
// reused), creating and destroying buses, their emitters, the two bus
// parameters (0 bypass, 1 gain) and the eight effect slots. Main thread
// only; every change of what the mixing thread reads takes the mixer's lock.
//
// Invariants:
// - The main bus (0) is never destroyed and its emitters never cleared: both
//   are refused.
// - A handle that names no live bus answers code 5 and changes nothing; with
//   no mixer nothing is touched (destroy answers success, the rest an error).
// - Only parameters 0 and 1 and slots 0 to 7 exist: a set of another slot is
//   ignored, a clear or an unknown parameter refused.
#pragma once

#include <cstdint>

// Code 5 "Handle did not map to an existing audio bus".
int32_t AudioBus_NotFound();

int32_t VVAL_BusCreate(int32_t* outHandle);
int32_t VVAL_BusDestroy(int32_t handle);
int32_t VVAL_BusClearEmitters(int32_t handle);
int32_t VVAL_BusGetEmitterCount(int32_t handle, int32_t* out);
int32_t VVAL_BusGetEmitterIds(int32_t handle, int32_t* out);
int32_t VVAL_BusGetParameter(int32_t handle, int32_t parameter, double* out);
int32_t VVAL_BusSetParameter(int32_t handle, int32_t parameter, double value);
int32_t VVAL_BusGetEffect(int32_t handle, int32_t slot, int32_t* outEffect);
int32_t VVAL_BusSetEffect(int32_t handle, int32_t slot, int32_t effect);
int32_t VVAL_BusClearEffect(int32_t handle, int32_t slot);
