// Text drawing in the current font, as the highscore table draws its rows,
// and the count of fonts.
//
// Declared here because builtins is the lowest area that calls it; installed
// whole by the text renderer (draw: Draw_Register through TextDraw_Register).
#pragma once

#include "core/seams.h"

struct TextService {
    void (*drawText)(float x, float y, const char* text);
    float (*textWidth)(const char* text);
    // The font table's count for debug_event "ResourceCounts".
    SeamResourceCount countFonts;
};
HV_SERVICE_DECLARE(TextService);
