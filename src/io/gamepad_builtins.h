// The gamepad_ builtins: the scripts' whole view of the gamepad slots and the
// mapping database. A bad pad index or an empty slot answers a neutral value,
// never an error; only the two setters' range checks are script errors.
#pragma once

// Registers the thirty builtins and loads the mapping database (the "Gamepad.." family).
void Gamepad_RegisterBuiltins();
