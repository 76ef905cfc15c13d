// Extension and external-library builtins: queries of loaded extension
// packages and their options, and the definition, calling and unloading of
// functions in native libraries. The package table and the library loader
// belong to the extension layer, reached through the ExtensionService
// (core/extension_service.h); until it is installed, no package is loaded and
// no library can be defined.
//
// Invariants:
// - Every query answers undefined for a package that is not loaded.
// - external_define checks its counts and argument kinds before anything is
//   handed to the loader.
// - Main thread only.
#pragma once

#include <cstdint>

struct RValue;

// For the extension interface: the version text of a named package (a
// scratch copy, null when none), and an option's value as a value, a real or
// a text (null when none).
const char* Extension_GetVersionByName(const char* package);
void Extension_GetOptionByName(const char* package, const char* option, RValue* out);
double Extension_GetOptionReal(const char* package, const char* option);
const char* Extension_GetOptionText(const char* package, const char* option);

// Registers extension_*, external_define, external_call and external_free.
void ExtensionBuiltins_Register();
