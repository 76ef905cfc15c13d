// Text drawing in the current font, as the highscore table draws its rows.
//
// Declared here because builtins is the lowest area that calls it; installed
// whole by the text renderer once it lands (kSeamsAwaitingSubsystem lists its
// entries until then).
#pragma once

#include "core/seams.h"

struct TextService {
    void (*drawText)(float x, float y, const char* text);
    float (*textWidth)(const char* text);
};
HV_SERVICE_DECLARE(TextService);
