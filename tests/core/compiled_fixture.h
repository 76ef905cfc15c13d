// A hand-written compiled program, written with the compiled-code kit:
// scripts, constructors with and without a parent, methods, with statements,
// try statements and a global-initialisation unit. Tests load it through the
// script table with SCPT and GLOB bodies made by the data-file writer; every
// script the core tests declare with the kit is in the table.
#pragma once

#include "core/compiled.h"

// Loads the program: registers the internal builtins, publishes the
// descriptor, reads the SCPT and GLOB bodies, resolves every slot and runs
// Script_PrepareAll. Answers whether every step succeeded.
bool Fixture_Load();
// Forgets the loaded program (script table, statics, stand-in instances).
void Fixture_Unload();
// The script index the table leaves empty (the slot holds no record).
constexpr int32_t kFixtureEmptyScriptIndex = 3;

// The fixture's functions, called directly by tests and benchmarks.
HVL_DECLARE_SCRIPT(fib);
HVL_DECLARE_SCRIPT(Point);
HVL_DECLARE_SCRIPT(Point3);
HVL_DECLARE_SCRIPT(get_x);
HVL_DECLARE_SCRIPT(make_point);
HVL_DECLARE_SCRIPT(call_method);
HVL_DECLARE_SCRIPT(level1);
HVL_DECLARE_SCRIPT(try_level1);
HVL_DECLARE_SCRIPT(with_all);
HVL_DECLARE_SCRIPT(count_args);
HVL_DECLARE_SCRIPT(with_break);
HVL_DECLARE_SCRIPT(throw_value);
HVL_DECLARE_SCRIPT(member_rw);
HVL_DECLARE_SCRIPT(on_unhandled);
