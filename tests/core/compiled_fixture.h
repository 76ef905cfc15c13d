// A hand-written compiled program, written with the compiled-code kit the way
// the HVL compiler emits code: scripts, a constructor with a parent, a method,
// a with statement, try/catch and a global-initialisation unit. Tests load it
// through the script table with SCPT and GLOB bodies made by the data-file writer.
#pragma once

#include <cstdint>
#include <vector>

#include "core/builtin.h"

// Loads the fixture: registers the internal builtins, publishes the
// descriptor, reads the SCPT and GLOB bodies, resolves every slot and runs
// Script_PrepareAll. Answers whether every step succeeded.
bool Fixture_Load();
// Forgets the loaded program (script table, statics, stand-in instances).
void Fixture_Unload();

// The fixture's functions, called directly by tests and benchmarks.
RValue& hvl_Script_fib(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& hvl_Script_Point(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& hvl_Script_Point3(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& hvl_Script_get_x(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& hvl_Script_make_point(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& hvl_Script_call_method(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& hvl_Script_level1(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& hvl_Script_try_level1(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& hvl_Script_with_all(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& hvl_Script_count_args(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& hvl_Script_with_break(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& hvl_Script_throw_value(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
RValue& hvl_Script_member_rw(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
