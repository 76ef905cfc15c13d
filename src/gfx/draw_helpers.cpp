/*
 * Keeps the current drawing depth and the sprite-cull switch as plain statics, and builds the view
 * and projection that frame one world rectangle.
 */
#include "gfx/draw_helpers.h"

#include <cmath>

#include "core/matrix.h"
#include "gfx/vertex_batch.h"

namespace {
float s_depth = 0.0f;
bool s_spriteCullOff = false;
constexpr float kPi = 3.1415927f;
} // namespace

float Draw_CurrentDepth() { return s_depth; }
void Draw_SetLayerDepth(float depth) { s_depth = ClampDepth(depth); }
void GR_SetDrawingDepth(float depth) { s_depth = depth; }

void GR_SetViewToRect(float x, float y, float width, float height, float angle)
{
    const float cx = x + width * 0.5f, cy = y + height * 0.5f;
    // The sign turns: 90 degrees gives up of about (-1, 0, 0), 0 gives (0, 1, 0).
    const float a = -angle * kPi / 180.0f;
    const float eye[3] = {cx, cy, -16000.0f}, target[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(a), std::cos(a), 0.0f};
    float view[16], projection[16];
    Matrix_BuildLookAt(view, eye, target, up);
    GR_Matrix_Set(MATRIX_VIEW, view);
    // The negative height flips the vertical axis; with the eye at -16000, depths -15999 to 16000
    // fall between the planes.
    Matrix_BuildOrthographic(projection, width, -height, 1.0f, 32000.0f);
    GR_Matrix_Set(MATRIX_PROJECTION, projection);
    GR_MatricesChanged() = true;
    s_spriteCullOff = true;
}

bool GR_SpriteCullOff() { return s_spriteCullOff; }
void GR_SetSpriteCullOff(bool off) { s_spriteCullOff = off; }
