// The draw state every 2D drawing routine reads: the draw colour (with the
// draw alpha of the textured quads in its top byte), the circle precision
// with its cosine and sine tables, and the switches other drawing reads (draw
// events, vector anti-aliasing).
//
// Invariants:
// - The circle precision is a multiple of 4 in 4..64, so the 65-entry tables
//   always hold precision + 1 points.
// - The colour word is 0xFF000000 until the game is prepared, then the start
//   draw colour (the game option "@@DrawColour" when given).
// - Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kCircleTableSize = 65;

struct DrawState {
    uint32_t colour = 0;                  // 0xBBGGRR; the alpha lives with the textured quads
    uint32_t startColour = 0xFFFFFFFFu;   // the colour word a game starts and ends with
    int32_t circlePrecision = 24;
    float cosine[kCircleTableSize] = {};
    float sine[kCircleTableSize] = {};
    bool svgAA = false, swfAA = false;
    float svgAALevel = 1.0f, swfAALevel = 1.0f;
    bool skeletonBlendModes = true;
};
DrawState& Draw_State();

// Colour word := alpha << 24 | (colour & 0xFFFFFF).
void Draw_SetColour(int32_t colour);
// The colour word (alpha included).
uint32_t Draw_GetColour();
// (colour & 0xFFFFFF) | alpha byte << 24: the form every coloured shape uses.
uint32_t Draw_ColourWithAlpha(uint32_t colour);
// Clamped to 4..64 and rounded down to a multiple of 4; the tables rebuilt.
void Draw_SetCirclePrecision(int32_t n);
int32_t Draw_GetCirclePrecision();
// Precision 24 and its tables (start-up).
void Draw_InitCircleTables();
// The game's start draw colour (the game option), which the colour word takes now.
void Draw_SetStartColour(uint32_t word);
// The game is prepared, or ends: the colour word becomes the start draw colour
// (ending also puts the alpha back to 1).
void Draw_PrepareGame();
void Draw_ResetForGameEnd();
// Back to the state before any game (tests).
void Draw_ResetState();
