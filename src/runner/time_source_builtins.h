// The script face of time sources: the time_source_ builtins, call_later,
// call_cancel and the beats-per-minute conversions.
//
// Invariant: a source is named by a reference with the time-source tag and
// its id; a plain number is accepted as an id wherever a source is read.
#pragma once

// Registers the family with the builtin registry (start-up's builtin step).
void Function_Time_Init();
