// Bound native functions and the calls into them, and the runner-interface
// table that extension libraries receive.
//
// Invariants:
// - A binding slot indexes the bound-function array; a slot beyond it, a
//   freed library or a count mismatch leaves the result the number 0.
// - Plain-convention calls take at most 16 arguments, and more than 4 only
//   when all are numbers: each mix of text pointers and doubles (and a text
//   or number result) is called through its own exact native signature.
// - A text result is copied into a new string value at once.
// - Every entry of the runner-interface table is set; its buffer entries
//   take the buffer-table lock, its ds_map and ds_list entries DsMutex.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

constexpr int32_t kExtensionMaxArguments = 16;
constexpr int32_t kRunnerInterfaceEntries = 100;

// Binds function of the loaded library (path as it was loaded); the slot or -1.
// kinds: one per argument, up to 16 (1 a text, any other a number).
int32_t Extension_Bind(void* library, const char* path, const char* function, int32_t argc,
                       const int32_t* kinds, bool textResult);
void Extension_CallFunction(CInstance* self, CInstance* other, int32_t slot, int32_t argc, RValue* args,
                            RValue& result);
// external_define: loads the library (game folder or system search) and binds.
int32_t Extension_DefineFunction(const char* library, const char* function, int32_t callType, int32_t argc,
                                 const int32_t* kinds, bool textResult);
void Extension_FreeLibrary(const char* library);
// A library already held by a bound function for exactly that path, or null.
void* Extension_HeldLibrary(const char* path);
// Resolves the symbol by the conventions in order; null when none is found.
void* Extension_ResolveSymbol(void* library, const char* name, int32_t* convention, int32_t argc,
                              const int32_t* kinds);
// Binds the library's initialise entry and, when it has one, calls it with the runner-interface table.
void Extension_CallInitialiseEntry(void* library, const char* path);
// The number of extension packages, as the runner-interface table's status block gives it.
void Extension_SetPackageCount(int32_t count);
// Fills the 100 entries of the runner-interface table.
void Extension_FillRunnerInterface(void* table[kRunnerInterfaceEntries]);
// Forgets every binding (tests).
void Extension_ClearBindings();
