// Watch code: a small compiled expression the debugger sends (for a watch or
// a breakpoint's condition), linked against the runtime's variable, function
// and string tables into a byte-code unit of its own.
//
// Every offset the debugger gives is checked before anything is written: it
// must lie inside the code, be word-aligned and name an instruction start of
// the expected kind (a variable push or pop for variable references, a call
// for function references; string references name the operand of a push).
// Variable and function references are patched in the operand word after the
// instruction at the offset, for watches and conditions alike. The linked
// unit then passes the byte-code verifier before it may run.
#pragma once

#include <cstdint>
#include <memory>

#include "core/code_unit.h"
#include "core/value.h"

class DebugReader;

// A watch runs at most this many instructions.
constexpr int64_t kWatchInstructionBudget = 1000000;

struct LinkedWatch {
    std::unique_ptr<CCode> unit; // null when refused
    bool nameMissing = false;    // a variable or function name is not known
    char refusal[160] = {};      // why the unit was refused ("" when it was not)
};

// Reads one watch code from the packet and links it. False when the packet
// breaks a bound (malformed); true otherwise, with out.unit null when the code
// was refused.
bool WatchCode_Read(DebugReader& reader, LinkedWatch& out);

// Runs a linked watch with errors suppressed, at most kWatchInstructionBudget
// instructions, self and other those of the held call (none held: the link's
// blank instance, Debug_BlankInstance, for both; made on the first run). Its
// local slots are the held call's, read and written in place; those past
// the held call's count (all of them when none is held) are its own, unset.
// *result (owning nothing on entry) becomes the watch's value, or the text
// "Unable to evaluate" when the code was refused, named something unknown,
// failed or ran out of its budget.
void Debug_EvaluateWatch(const LinkedWatch& watch, RValue* result);
