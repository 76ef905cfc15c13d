// The renderer's light table as the draw-light builtins fill it: eight
// directional or point lights and the ambient colour. Colours arrive as
// 24-bit values (red in the low byte), each component / 255, alpha 1.
//
// Invariants:
// - Indices outside 0..7 change nothing.
// - Every change sets kLightingChanged in the change word, which the renderer
//   reads (and clears) before it uploads its lighting constants.
// - Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kLightCount = 8;
constexpr uint32_t kLightingChanged = 0x4000;

struct GR_LightConstants {
    int32_t kind[kLightCount];         // 0 directional, 1 point
    float colour[kLightCount][4];
    float vector[kLightCount][3];      // direction or position
    float range[kLightCount];
    int32_t enabled[kLightCount];
    float ambient[4];
};
const GR_LightConstants& Light_Table();
// The render state's change word for lighting (until the render-state cache exists).
uint32_t& Light_ChangeFlags();
// Back to the start values: light 0's colour (1, 0, 0, 0), ambient (0, 0, 0, 1), all off.
void Light_Reset();

void GR_Light_SetDirectional(int32_t index, float x, float y, float z, uint32_t colour);
void GR_Light_SetPoint(int32_t index, float x, float y, float z, float range, uint32_t colour);
void GR_Light_Enable(int32_t index, bool on);
void GR_Light_SetAmbient(uint32_t colour);
