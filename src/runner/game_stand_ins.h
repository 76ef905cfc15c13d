// The game's preparation and room handling as start-up and the frame tick see
// them: preparing the game, the first room, the end-of-frame room request and
// the game end. These bodies are the least that lets a run go
// end to end; instances, rooms and events take them over.
#pragma once

#include <cstdint>

// The loader (RunnerLoadGame, the two passes, LoadGameData, RunnerFreeGame) and
// the header values (Game_WindowWidth, Game_ProjectName, ...) live here:
#include "runner/data_file.h"
#include "runner/game_header.h"
// The frame step (Run_Step), which the tick calls:
#include "runner/frame_step.h"

// ---- the data file ---------------------------------------------------------------------------
// Prepares the loaded game for its first room.
bool PrepareGame();

// ---- the run ----------------------------------------------------------------------------------
// The last start-up step: the first room, then the main loop may run.
void Run_Start();
// Prepares the first room; false when extension initialisation failed.
bool Run_FirstRoom();
// Applies the room request; true when the game ends.
bool Run_EndOfFrame();
// The game-end path (room end, game-end events, per-game resets).
void Run_GameEnd();
// Frees rooms, instances, carried instances, event lists and objects (shut-down).
void Run_FreeGameState();
