// The runtime's builtin variables (the instance group first, then rooms,
// views, the game, input, physics, arguments and dates), in their fixed
// order, which gives every variable its id.
#pragma once

// Starts the core's table afresh and registers every builtin variable.
// Calling it again starts over.
void Variable_BuiltIn_RegisterAll();

// Sets the working directory once from the data file's path.
void Variable_InitWorkingDirectory(const char* dataFilePath);
