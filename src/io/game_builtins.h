// The room and game builtins of the game family: going to rooms, restarting
// and ending the game, changing to another game, sleeping and the timer
// resolution; also their direct forms for compiled scripts. The requests go
// through the runner's room commands.
#pragma once

#include <cstdint>

struct RValue;

// Registers the family's room and game builtins in their order.
void Function_Game_Init();

// Direct forms (compiled scripts call them without the builtin table).
void Direct_game_end(int32_t argc, RValue* args);
void Direct_game_restart();
void Direct_room_goto_next();
