// The chunk readers and preparation steps of areas above the runner: an area
// registers the reader of each chunk it owns (with the reset that forgets
// what it read) and the step that prepares it once all code is known.
//
// Invariants:
// - One reader per tag and one step per name: registering again replaces.
// - The chunk pass runs every reset before it reads (a file without the
//   chunk keeps nothing of the previous game's) and RunnerFreeGame does too.
// - Main thread only; registration happens before the game loads.
#pragma once

#include <cstdint>

class ChunkReader;

using AreaChunkRead = bool (*)(ChunkReader& chunk);
using AreaChunkReset = void (*)();
using AreaPrepareStep = bool (*)();

void LoadGame_AddChunkReader(uint32_t tag, AreaChunkRead read, AreaChunkReset reset);
// The registered reader of the tag, or null.
AreaChunkRead LoadGame_FindChunkReader(uint32_t tag);
void LoadGame_ResetAreaChunks();

// A step of PrepareGame after the rooms, known by `name` (a second step of the
// same name replaces it); it prints no line of its own, and `failure` is shown
// in a message box when it answers false.
void Game_AddPrepareStep(const char* name, AreaPrepareStep step, const char* failure);
// Runs the steps in registration order; false at the first that fails.
bool Game_RunPrepareSteps();
