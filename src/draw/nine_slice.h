// Nine-slice drawing: a bitmap frame cut by its four slice sizes into a
// 3 x 3 grid whose corners keep their pixel size while the edges and the
// centre stretch, repeat, mirror, repeat once or stay empty (tile modes 0
// to 4) to fill the target size; a negative target size mirrors the result
// about the origin, which moves with the target size.
//
// Invariants:
// - Slice sizes are taken within the frame; a centre that the slices cover
//   (no source pixels) draws nothing, never a division by zero.
// - Stretch-only settings build their nine quads on the stack every draw;
//   tiled settings keep their quads in the sprite's cache, rebuilt only when
//   the target size, the frame or the settings change. A cell never holds
//   more than kNineSliceMaxTiles tiles.
// - Main thread only.
#pragma once

#include <cstdint>

class CSprite;

constexpr int32_t kNineSliceMaxTiles = 16384;

// Draws frame `frame` (wrapped) at (x, y) at the signed target size, turned
// by angle degrees (counter-clockwise on screen); stretched puts the frame's
// top-left at (x, y) instead of its origin. Nothing for sprites that are
// not bitmaps, have no frames or whose frame has no page.
void NineSlice_Draw(const CSprite* sprite, int32_t frame, float x, float y, float targetWidth, float targetHeight,
                    float angle, uint32_t colour, float alpha, bool stretched);
// Quads the last draw of the sprite's cache holds (tests and benchmarks).
int32_t NineSlice_CachedQuads(const CSprite* sprite);
