// The "fx_" builtins: FX objects made from effect names, their names,
// parameters (one, several, their names) and single-layer switch. Each sets
// its result first (-1; 0 for fx_get_single_layer) and reports a wrong
// argument count or a first argument that is no FX object as a script error.
#pragma once

// Registered with the resource builtins ("Resource..").
void Effects_RegisterBuiltins();
