// The misc builtin block: its registration (variables and structs, dates,
// GIF recording, debugging, extensions, clipboard and window pointers) and
// the small builtins that live with it: alarms, the collector controls and
// the game speed. The event builtins of the block read the runner's dispatch
// and are registered by the runner right after this block.
//
// Invariants:
// - The collector settings a script sees (automatic flag, step budget) are
//   kept here and handed to the collector; a budget below 0 is kept as 0.
// - Main thread only.
#pragma once

#include <cstdint>

// Registers the whole misc block.
void Function_Misc_Register();

// The collector settings as scripts set them (gc_enable, gc_target_frame_time).
bool Collector_AutomaticEnabled();
int64_t Collector_TargetFrameTime();
// Back to the start values (automatic, 100 us); the collector is told too.
void Collector_ResetSettings();
