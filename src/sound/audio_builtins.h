// The audio builtins: 115 `audio_` names plus `lin_to_db` and `db_to_lin`,
// registered in the "Sound.." family. Each reads its arguments with the typed
// readers and goes through the guarded front; what a builtin answers with no
// audio, or before start-up, is the front's default.
#pragma once

#include <cstdint>

void Audio_RegisterBuiltins();
// The names in registration order (117).
const char* const* Audio_BuiltinNames(int32_t* count);
