// Text drawing in the current font, as the highscore table draws its rows.
//
// Declared here because builtins is the lowest area that calls it; installed
// whole by the text renderer (draw: Draw_Register through TextDraw_Register).
#pragma once

#include "core/seams.h"

struct TextService {
    void (*drawText)(float x, float y, const char* text);
    float (*textWidth)(const char* text);
};
HV_SERVICE_DECLARE(TextService);
