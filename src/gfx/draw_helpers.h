// Small drawing helpers of the platform side: the depth clamp of drawing
// depths, the current drawing depth that the draw functions give their
// vertices, and the view and projection that show one rectangle of the world
// (the surface copy's set-up).
//
// Invariants:
// - Layer depths stay within -16000..16000 (a NaN passes unchanged); a depth
//   a script sets (gpu_set_depth) is kept as given.
// - Main thread only.
#pragma once

#include <cstdint>

#include "platform/support.h" // ClampDepth

// The z of every vertex the draw functions emit.
float Draw_CurrentDepth();
void Draw_SetLayerDepth(float depth); // clamped
void GR_SetDrawingDepth(float depth); // as given (gpu_set_depth)
// View and projection that show the world rectangle from (x, y), turned by
// angle degrees about its centre; sprite culling is switched off.
void GR_SetViewToRect(float x, float y, float width, float height, float angle);
// Whether sprite culling is off (GR_SetViewToRect turns it off; the surface
// target stack puts it back).
bool GR_SpriteCullOff();
void GR_SetSpriteCullOff(bool off);
// Puts the sprite-cull switch back, at the end of the scope, as it was at its
// start: for drawing of the runtime's own under GR_SetViewToRect's view.
class SpriteCullKeep {
public:
    SpriteCullKeep() : m_off(GR_SpriteCullOff()) {}
    ~SpriteCullKeep() { GR_SetSpriteCullOff(m_off); }
    SpriteCullKeep(const SpriteCullKeep&) = delete;
    SpriteCullKeep& operator=(const SpriteCullKeep&) = delete;

private:
    bool m_off;
};
