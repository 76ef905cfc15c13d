// The camera and view builtins: 34 camera_ builtins over the camera manager
// and 14 view_ builtins over the views of the current room (through the
// builtin variables' view accessors); and the two colour helpers of the
// drawing builtins.
//
// Invariant: a camera id that names no camera is no error: getters and
// creators answer -1, setters do nothing.
#pragma once

#include <cstdint>

// Registers the 48 builtins with their argument counts (once at start-up).
void CameraBuiltins_Register();

// Each channel of two 0xBBGGRR colours mixed (rounded half to even, low 8 bits kept).
uint32_t Colour_Lerp(uint32_t a, uint32_t b, double t);
uint32_t Colour_WithAlpha(uint32_t colour, uint32_t alpha);
