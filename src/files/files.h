// The file layer's registration: the buffer and file builtin families, the
// game-load safe point and the shut-down of open files and buffers.
#pragma once

// Installs the families and hooks in the runner (before InitHVLFunctions).
void Files_Register();
// The INI, JSON, secure-map, zip and game-save builtins (part of the families above).
void Files_RegisterExtraBuiltins();
// Saves open binary files, frees every buffer and closes the INI (shut-down, tests).
void Files_Shutdown();
