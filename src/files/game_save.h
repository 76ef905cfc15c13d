// Game save and load: the whole running game (game variables, globals,
// rooms with their instances, virtual keys) written at once into a buffer
// or a save-area file, and loaded back at the frame step's safe point.
//
// Invariants:
// - At most one load is queued. The queued buffer is named by its table
//   index and held (user count) while queued; the safe point looks it up
//   again and skips it when it is gone.
// - A first value other than 853 refuses the load before anything changes.
#pragma once

#include <cstdint>

class IBuffer;

constexpr int32_t kGameSaveTag = 853;

bool GameSave_ToBuffer(int32_t bufferIndex);
bool GameSave_ToFile(const char* name);
bool GameLoad_FromBuffer(int32_t bufferIndex);
void GameLoad_FromFile(const char* name);
// Applies a queued load (the frame step's safe point): false when none was.
bool GameLoad_Apply();
// Writes and reads the whole state (items in their order).
bool GameSave_Write(IBuffer* buffer);
bool GameLoad_Read(IBuffer* buffer);
// Drops a queued load (shut-down, tests).
void GameLoad_Reset();

void GameSave_RegisterBuiltins();
