// The Vault's test game (no GoogleTest here: the fuzz target builds it too):
// a data file made by the project's writer that lists every compiled script
// of the executable, runs the Vault's global parts at start and has one room;
// and the program's registrations as src/main.cpp makes them.
#pragma once

#include "datafile/writer.h"

namespace gametest {

DataFile::Image BuildVaultGame();
// World, runner, files, graphics, input, requests, the renderer, sequences and
// sound, in the program's order.
void RegisterProgramAreas();

} // namespace gametest
