// The audio front's life around the library: start-up with the runtime's
// hooks, the per-frame tick that turns the library's notifications into
// asynchronous events (80 playback ended, 74 queue buffers, 73 recording,
// 72 group loaded, 75 the start-up status), group files read and handed
// over, and shut-down.
//
// Invariants:
// - A group file reaches the library only whole and checked; a damaged one is
//   refused, freed and loads nothing.
// - The library's notifications become asynchronous events only in the tick, on
//   the main thread.
#pragma once

#include <cstdint>

// The library's allocator, file, log, mutex and thread hooks: the runtime's
// own. Run at the area's registration, before the chunk pass files a sound.
void Audio_InstallHooks();

void Audio_Init();
void Audio_Quit();
void Audio_Tick();
void Audio_SubTick();
void Audio_GenerateQueueEvents();
void Audio_GenerateSystemStatusEvent();
// Reads "audiogroup<group>.dat" beside the data file and hands it over;
// false when the group is 0, unknown, not unloaded or its file is missing.
bool Audio_GroupLoad(int32_t group);
// Every pending group file is checked (every count, offset and length inside
// the file) and handed to the library, or refused with the format error and
// freed: a damaged file loads nothing.
void Audio_ProcessGroupFiles();
