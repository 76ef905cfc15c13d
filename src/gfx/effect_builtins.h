// The "fx_" builtins: FX objects made from effect names, their names,
// parameters (one, several, their names) and single-layer switch; and the
// layer effect builtins (layer_set_fx, layer_get_fx, layer_clear_fx,
// layer_enable_fx, layer_fx_is_enabled) over a layer of the target room
// named or referenced. Each sets its result first (-1; 0 for
// fx_get_single_layer) and reports a wrong argument count or a first
// argument that is no FX object as a script error.
#pragma once

// Registers the effects part of "Resource..", each row beside its routine.
void Effects_RegisterBuiltins();
