// The interpreter-code chunk CODE (walked in place) and the game-end code list
// HVEN. This program's game code is compiled, so the walk patches no executed
// code; it keeps the data in the form the interpreter and debugger expect.
#pragma once

#include <cstdint>

class ChunkReader;

// Operand bytes that follow an instruction word with bit 30 set, by its first
// type code (bits 16 to 19).
uint32_t CodeChunk_OperandSize(uint32_t word);
// Walks every code entry's instructions; below format version 15 rewrites
// each opcode to the newer numbering. False when an entry lies outside the file.
bool CodeChunk_Walk(ChunkReader& chunk);
// The game data block is being replaced or freed.
void CodeChunk_ForgetBlock();
// HVEN: a count, then the code indices run when the game ends.
bool HVEN_Load(ChunkReader& chunk);
// The retained game-end list (count, indices; null when empty).
int32_t CodeLists_GameEndCount();
const int32_t* CodeLists_GameEnd();
void CodeLists_Reset();
