// The global part of a script file binds the file's functions as global
// functions: `global.name` holds an unbound method of the compiled function,
// as the script's own `function name() {}` declaration does at game start.
//
// Invariants:
// - A bound global function is an unbound method: it runs on the caller's
//   self, as the script's declared function does.
#pragma once

#include "core/compiled.h"

#define GAME_BIND_GLOBAL_FUNCTION(name)                                                                      \
    ::hvl::SetGlobal(HVL_GLOBAL(#name), ::hvl::Method(HVL_SCRIPT_SLOT(name), nullptr))
