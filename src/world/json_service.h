// JSON text as the areas below the file area reach it: the flex-panel
// descriptions parse their text through it.
//
// Declared here because world is the lowest area that calls it; installed
// whole by files (Files_Register).
#pragma once

#include <string>

#include "core/seams.h"

struct RValue;

struct JsonService {
    // result := the value of the text; false with *error set when it does not parse.
    bool (*parse)(RValue* result, const char* text, std::string* error);
};
HV_SERVICE_DECLARE(JsonService);
