// Extension packages: the data file's EXTN chunk becomes the package table
// (packages, their native library files with declared functions, and typed
// options); each library is loaded with dlopen in the header pass, its
// functions bound (extension_call.h) and its initialise entry handed the
// runner-interface table. Initialisation functions run when the first room is
// prepared, finalisation functions at game end.
//
// Invariants:
// - The chunk is outside input: every offset, count and text is checked
//   against the file before it is used, counts and function ids are capped,
//   and a bad record fails the load with a message naming it; nothing of a
//   failed chunk stays in the table.
// - Libraries load only from the game's folder (relative names), from a path
//   the data file itself declares, or through the system's own search (a bare
//   name); never from the save area, which scripts can fill.
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct RValue;

constexpr int32_t kExtensionMaxFunctionId = 1 << 20;

// Reads the chunk (offsets relative to file); false with *error set on a bad record.
bool Extension_ReadChunk(const uint8_t* file, uint32_t fileSize, uint32_t body, uint32_t length, std::string* error);
// Loads every package's libraries and binds their functions.
void Extension_LoadAll();
// The header pass's routine: read, report a failure, load.
bool Extension_LoadChunk(const uint8_t* file, uint32_t fileSize, uint32_t body, uint32_t length);
// Forgets every package (the libraries stay loaded until process end).
void Extension_Clear();

bool Extension_Initialize();
bool Extension_Finalize();

int32_t Extension_Count();
int32_t Extension_Find(const char* name);
int32_t Extension_FindFunctionId(const char* name);
// Kind of function id n (0 bound, -1 not) and its binding slot.
int32_t Extension_FunctionKind(int32_t n, int32_t* slot);
void Extension_GetVersion(int32_t package, RValue* out);
void Extension_GetOptionCount(int32_t package, RValue* out);
void Extension_GetOptionNames(int32_t package, RValue* out);
void Extension_GetOptions(int32_t package, RValue* out);
void Extension_GetOptionValue(int32_t package, const char* option, RValue* out);

// Loads a library by name (see the invariant); declared: the name comes from
// the data file. resolved receives the path of the file loaded, or, when
// nothing loaded, the name as given mapped: the file the printed reason and
// its diagnosis name. Null when nothing loaded.
void* Extension_LoadLibrary(const char* name, bool declared, std::string* resolved);
// The library a name maps to (under the names loading tries, in order) that
// bound functions hold, its path through `resolved`; none when none is held.
// Nothing is loaded and nothing printed.
void* Extension_HeldLibraryByName(const char* name, std::string* resolved);
// Why the file at path cannot be a library of this machine ("" when it could be).
std::string Extension_DiagnoseLibrary(const char* path);

// Installs the package queries, the core's extension routines and the runner's
// extension services.
void Extension_Register();
