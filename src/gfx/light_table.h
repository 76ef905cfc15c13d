// The script lights: eight directional or point lights, the ambient colour
// and the lighting switch as the draw-light builtins define them. Every
// change is also handed to the built-in shaders' light constants
// (builtins/lights.h); a script shader receives this table in its light
// uniforms when it takes effect.
//
// Invariants:
// - A directional light stores the negated, normalised direction with w 1
//   and a zero position; a point light a zero direction and its position and
//   range. Colours are the light's bytes / 255 with alpha 1.
// - Enabling is separate from defining: a light keeps its enabled factor
//   across redefinitions.
// - Main thread only.
#pragma once

#include <cstdint>

struct LightTable {
    float directions[8][4];
    float positions[8][4]; // x, y, z, range
    float colours[8][4];
    float enabled[8];      // 1 or 0
    int32_t types[8];      // 0 directional, 1 point
    uint8_t lightingEnabled;
    uint32_t ambient;      // 0xAABBGGRR as the script gave it
};

const LightTable& LightTable_Get();
// The start state: every light a disabled directional light with all zeros,
// lighting off, ambient 0xFF000000.
void LightTable_Reset();
void GFX_RegisterLightBuiltins();
