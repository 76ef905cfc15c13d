// Extension packages: their native functions as the core calls them, the
// EXTN chunk, initialisation and finalisation as the runner drives them, and
// the packages, options and external libraries the builtins query.
//
// Declared here because core is the lowest area that calls it; installed
// whole by requests (Requests_Register).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct RValue;
class CInstance;

struct ExtensionService {
    // The first native function with the name (-1 none), the kind of
    // function n (0 native library, -1 none) with its native number, and the
    // call (the result is 0 before it is filled).
    int (*functionIdByName)(const char* name);
    int (*functionKind)(int n, int* nativeNumber);
    void (*callFunction)(CInstance* self, CInstance* other, int nativeNumber, int argc, RValue* args,
                         RValue& result);
    // The EXTN chunk in the header pass: the file's bytes and the chunk body's
    // offset and length; false (with the reason reported) fails the load.
    bool (*loadChunk)(const uint8_t* file, uint32_t fileSize, uint32_t body, uint32_t length);
    bool (*initialize)();
    bool (*finalise)();
    // The builtins' queries: each out value arrives undefined.
    int32_t (*findPackage)(const char* name); // package index, or -1
    void (*packageVersion)(int32_t package, RValue* out);
    void (*optionCount)(int32_t package, RValue* out);
    void (*optionNames)(int32_t package, RValue* out);
    void (*options)(int32_t package, RValue* out);
    void (*optionValue)(int32_t package, const char* option, RValue* out);
    // external_define: the new external function's id, or -1; kinds as the
    // script gave them (1 a text, any other a number).
    int32_t (*defineExternal)(const char* dll, const char* function, int32_t callType, int32_t argc,
                              const int32_t* kinds, bool stringResult);
    void (*freeLibrary)(const char* dll);
    // A library file loaded as the package loader loads one (the name patterns,
    // the live wallpaper's refusal); null, with the console's line, when none loads.
    void* (*loadLibrary)(const char* path);
};
HV_SERVICE_DECLARE(ExtensionService);
