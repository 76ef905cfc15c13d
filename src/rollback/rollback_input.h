// Rollback inputs: the script's named inputs, each player's input of a frame
// packed into a short bit string, and the struct scripts read it back as.
//
// Invariants:
// - The definitions are sorted by constant, no constant twice, and their
//   widths add up to at most kRollbackInputMaxBits, so one player's input
//   always fits a backend's input record.
// - Bit k of a string is bit k mod 8 of byte k / 8; a multi-bit field is
//   written most significant bit first. Bits past a buffer's end are never
//   read or written.
// - Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/value.h"

struct VVObjectBase;

// Input constants with a field wider than one bit, and the ranges of classes.
enum RollbackInputConstant : int32_t {
    kInputMouseFirst = 1,
    kInputMouseLast = 5,
    kInputGamepadFirst = 32769,
    kInputTriggerLeft = 32775,
    kInputTriggerRight = 32776,
    kInputAxisFirst = 32785,
    kInputAxisLast = 32788,
    kInputRoomX = 40960,
    kInputRoomY = 40961,
    kInputWindowX = 40962,
    kInputWindowY = 40963,
    kInputWheelUp = 40964,
    kInputWheelDown = 40965,
};

// Bits of all definitions at most (a backend input record's 30 bytes).
constexpr int32_t kRollbackInputMaxBits = 240;

struct RollbackInputDef {
    std::string label;
    int32_t constant = 0;
};

// The field width of a constant: 8 triggers, 9 axes, 32 room pointer, 14
// window pointer, 1 otherwise.
int32_t Rollback_InputWidth(int32_t constant);

// The bits [position, position + width) of data (size bytes) as an unsigned
// value, most significant first; bits past the end read 0.
uint32_t Rollback_ReadBits(const uint8_t* data, int32_t size, int32_t position, int32_t width);
// Writes the low width bits of value there (bits past the end are dropped).
void Rollback_WriteBits(uint8_t* data, int32_t size, int32_t position, int32_t width, uint32_t value);

// Replaces the definitions by a struct's members (a number, or an array of
// numbers, each); on a report the previous definitions stay. True when defined.
bool Rollback_DefineInputs(VVObjectBase* definitions);
// Replaces a player's mock inputs by a struct's members (each a key code,
// mouse button or other input constant); on a report nothing changes.
bool Rollback_DefineMockInputs(int32_t player, VVObjectBase* definitions);
// The twelve defaults when nothing is defined.
void Rollback_DefaultInputs();
// Buffers for players players of the current input size.
void Rollback_ResizeInputBuffers(int32_t players);
// The local devices' state packed into the local input.
const std::vector<uint8_t>& Rollback_PackLocalInput();
// After the frame inputs arrived: last frame's to previous, this frame's to current.
void Rollback_RotateInputs();
// Per-player buffers released at the game's end (the definitions stay).
void Rollback_FreeInputBuffers();
// A new struct of the player's inputs into out (reports a player out of
// range); in a sync test a player's mock inputs are read from the local devices.
void Rollback_GetInputStruct(int32_t player, RValue* out);
