// The audio builtins: 115 `audio_` names plus `lin_to_db` and `db_to_lin`,
// registered in the "Sound.." family. Each reads its arguments with the typed
// readers and goes through the guarded front; what a builtin answers with no
// audio, or before start-up, is the front's default.
//
// Invariants:
// - Every library (VVAL_) call of a builtin runs inside the front's Audio_Do
//   or Audio_Ask, so the front's guard covers it and a failing call answers
//   the front's default.
// - The registration order is Audio_BuiltinNames' order; the family's ids
//   follow it.
#pragma once

#include <cstdint>

void Audio_RegisterBuiltins();
// The names in registration order (117).
const char* const* Audio_BuiltinNames(int32_t* count);
