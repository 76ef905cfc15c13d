// The comparison of two saved states, field by field: the first differing
// byte, frames and lengths, then instance by instance every field, path and
// timeline field and variable that differs, through arrays, structs,
// methods and animation curves (their channels and points) to any depth. The first state is the base (orig), the second the
// rollback state; every pair is printed base first.
//
// Invariants:
// - Each value slot is compared once (shared structs, cycles); a part of the
//   graph reached by one side only is reported as a graph-structure line.
// - Values of different kinds are reported, then compared by the base value's
//   kind (a rollback value of another kind holds no text, array or object); a
//   string without text counts as empty; a kind the comparison does not know
//   raises "Type unknown"; a single-precision value that is NaN differs from
//   anything, NaN included, so identical states holding one report it.
// - Walks use an explicit stack; main thread only, between frames.
#pragma once

#include <cstdint>
#include <string>

// The report's text.
std::string Rollback_DiffStates(const uint8_t* base, int32_t baseLength, const uint8_t* rollback,
                                int32_t rollbackLength);
// Prints the report to the debug console.
void DiffStates(const uint8_t* base, int32_t baseLength, const uint8_t* rollback, int32_t rollbackLength);
