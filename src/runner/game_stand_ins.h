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
// The first room, the room requests and the game end (Run_FirstRoom,
// Run_EndOfFrame, Run_GameEnd, ...):
#include "runner/room_transition.h"
// The last start-up step: the first room, then the main loop may run.
void Run_Start();
// Frees rooms, instances, carried instances, event lists and objects (shut-down).
void Run_FreeGameState();
