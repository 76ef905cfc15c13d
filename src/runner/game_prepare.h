// The loaded game made ready for its first room (room order, ids, game speed,
// scripts, timelines, objects and rooms prepared, each step named on the
// release console), and the game state freed at shut-down.
#pragma once

// Prepares the loaded game for its first room; false (after a message) when
// its timelines or objects cannot be prepared.
bool PrepareGame();
// Frees rooms, instances, carried instances, event lists and objects (shut-down).
void Run_FreeGameState();
