/*
 * Holds the one shared draw state and its circle tables; colour changes touch only the low 24
 * bits, while alpha is kept by the textured-quad code and joined in when a colour word is read.
 */
#include "draw/draw_state.h"

#include <cmath>

#include "gfx/textured_quad.h"

namespace {

DrawState s_drawState;

// n + 1 points around the circle, in single precision as the tables are read.
void BuildCircleTables(int32_t n)
{
    DrawState& s = s_drawState;
    s.circlePrecision = n;
    // The loop includes n, so the last point repeats the first one's angle, give or take rounding,
    // and a shape can close without wrapping its index. At 24, entry 6 is a quarter turn.
    for (int32_t i = 0; i <= n; ++i) {
        const float angle = float(2 * i) * 3.1415927f / float(n);
        s.cosine[i] = std::cos(angle);
        s.sine[i] = std::sin(angle);
    }
}

} // namespace

DrawState& Draw_State() { return s_drawState; }

void Draw_SetColour(int32_t colour) { s_drawState.colour = uint32_t(colour) & 0xFFFFFF; }

uint32_t Draw_GetColour() { return GR_GetAlphaByte() << 24 | s_drawState.colour; }

uint32_t Draw_ColourWithAlpha(uint32_t colour) { return (colour & 0xFFFFFF) | GR_GetAlphaByte() << 24; }

void Draw_SetCirclePrecision(int32_t n)
{
    n = n < 4 ? 4 : n;
    // For example, 3 gives 4, 30 gives 28 and 100 gives 64.
    n = n > 64 ? 64 : n - n % 4;
    BuildCircleTables(n);
}

int32_t Draw_GetCirclePrecision() { return s_drawState.circlePrecision; }
void Draw_InitCircleTables() { BuildCircleTables(24); }

void Draw_SetStartColour(uint32_t word)
{
    s_drawState.startColour = word;
    s_drawState.colour = word & 0xFFFFFF;
    Draw_SetAlpha(float(word >> 24) / 255.0f);
}

void Draw_PrepareGame()
{
    s_drawState.colour = s_drawState.startColour & 0xFFFFFF;
    Draw_SetAlpha(float(s_drawState.startColour >> 24) / 255.0f);
}

void Draw_ResetForGameEnd()
{
    Draw_PrepareGame();
    Draw_SetAlpha(1.0f);
}

void Draw_ResetState()
{
    s_drawState = DrawState{};
    Draw_SetAlpha(1.0f);
    Draw_InitCircleTables();
}
