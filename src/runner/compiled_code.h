// The loader's side of the game's compiled code: the descriptor hand-over,
// the script-table chunks (VARI, FUNC, SCPT, GLOB), the collector's start in
// the chunk pass, the resolution of the compiled code's name slots and the
// preparation of the scripts.
//
// Invariants:
// - One descriptor is in use at a time: the program's own (hvl::Descriptor())
//   unless one was handed over with Loader_SetCompiledCode.
// - The relocation chains of VARI and FUNC are checked whole before anything
//   is patched: every patched word lies 4-byte aligned inside the CODE body,
//   no word is patched twice, at most `count` words per entry. A damaged
//   chain fails the load and leaves the code as it was.
// - A block is patched once: a later pass over the same block (a restart of
//   the game loop) registers and resolves the names without patching again.
// - New objects belong to collector generation 4 from the start of the chunk
//   pass to its end (LoadGame_BeginScripts .. LoadGame_EndScripts).
#pragma once

class ChunkReader;
struct CompiledCodeDescriptor;

// The descriptor the next load uses; null goes back to the program's own.
void Loader_SetCompiledCode(const CompiledCodeDescriptor* code);
const CompiledCodeDescriptor* Loader_CompiledCode();

// Subsystem initialisation, before the data file is read: the builtin
// variables register and the variable-name tables start empty.
void Loader_InitVariables();
// The internal builtins of compiled code, registered with the builtin
// families while the header pass handles the header chunk.
void Loader_RegisterCompiledBuiltins();

// Header pass: VARI registers the variable names and patches their chain.
bool CompiledCode_LoadVariChunk(ChunkReader& chunk);
// Chunk pass readers.
bool FUNC_Load(ChunkReader& chunk);
bool SCPT_Load(ChunkReader& chunk);
bool GLOB_Load(ChunkReader& chunk);

// Start of the chunk pass: generation 4, the descriptor published, the
// variable tables sized and the globals registered, the global object made,
// "GC Thread" started, the script table emptied.
void LoadGame_BeginScripts();
// End of the chunk pass (also when it failed): every variable, function and
// compiled-function slot resolved by name; generation 0 again.
void LoadGame_EndScripts();

// Game preparation: binds every script to its compiled function and runs the
// global-initialisation code once. False (after "Failed to compile the
// scripts.") when a script has no code to bind, or when a name of the
// compiled code resolved to nothing (the names are reported first).
bool LoadGame_PrepareScripts();
// Whether an unresolved name of the compiled code fails preparation (on by
// default). Test executables that link the programs of many tests into one
// binary, each loading a data file with only its own scripts, turn it off:
// the names are then only listed.
void Loader_RequireResolvedSlots(bool required);

// The game data block is being replaced or freed: the script table (whose
// names point into it) is emptied and the block counts as unpatched.
void CompiledCode_ForgetBlock();
