// A builtin routine behind an argument pad: a call with fewer arguments than
// the routine reads sees undefined for the missing ones (the typed readers
// then report them) instead of reading past the caller's array. The routine
// gets the caller's own count, so it can still tell given from missing.
#pragma once

#include "builtins/argpad.h"
#include "core/builtin.h"

template <int N, BuiltinRoutine Routine>
void PaddedBuiltin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<N> pad(argc, args);
    Routine(result, self, other, argc, pad.get());
}
