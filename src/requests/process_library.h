// The native process library that the game's child-process functions call,
// provided by the runtime itself: a package file of the game data named
// "libxprocess" (any extension) binds its functions to these routines instead
// of a library on disk. Six functions, in the builtin form, over
// platform/child_process: ProcessExecuteAsync (command line),
// CompletionStatusFromExecutedProcess (id), ExecutedProcessWriteToStandardInput
// (id, text), ExecutedProcessReadFromStandardOutput (id),
// FreeExecutedProcessStandardInput (id), FreeExecutedProcessStandardOutput (id).
#pragma once

// The provided library a package file names, or null (it is then loaded from disk).
const void* ProvidedLibrary_Find(const char* fileName);
// Whether a library handle is a provided library.
bool ProvidedLibrary_Is(const void* library);
// A provided library's function in the builtin form, or null.
void* ProvidedLibrary_Function(const void* library, const char* name);
