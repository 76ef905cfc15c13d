// Recording inputs: capture devices opened by name at 16000 Hz mono 16-bit
// with room for 32000 samples, kept in the input table under handles that
// are reused oldest-freed first. Main thread only.
//
// Invariants:
// - A handle names one slot of the input table; a stopped input's slot is
//   reused, the oldest freed first.
// - Every capturing input is in the table; Clear stops each before it empties
//   the table.
#pragma once

#include <cstdint>

// Stops every capturing input and empties the table (library quit).
void AudioInputs_Clear();

int32_t VVAL_InputGetCount(int32_t* out);
// The name stays valid until the next refresh of the device list.
int32_t VVAL_InputGetInfo(int32_t device, const char** out);
int32_t VVAL_InputStart(int32_t device, int32_t* outHandle);
int32_t VVAL_InputStop(int32_t handle);
int32_t VVAL_InputGetActiveCount(int32_t* out);
// Captured bytes waiting.
int32_t VVAL_InputGetAvailable(int32_t handle, int32_t* out);
int32_t VVAL_InputGetData(int32_t handle, void* buffer, int32_t bytes);
