// Extension packages: their native functions as the core calls them, and
// the EXTN chunk, initialisation and finalisation as the runner drives them.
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
};
HV_SERVICE_DECLARE(ExtensionService);
