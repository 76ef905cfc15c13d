// The game's compiled code: each script unit registers its functions with the
// kit when the program starts. Game_Register keeps every unit in the program
// (a unit nothing refers to would be left out of the static library's link).
#pragma once

void Game_Register();
