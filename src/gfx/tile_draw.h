// Tile drawing for the room model (the renderer installs it as the drawing
// service's tile entries): one tile of a tile set, a whole tilemap, a
// background record's image, and what scripts read of a tile set's texture. Tiles are textured quads from the tile set's texture-page entry
// (tile image t at column t % columns, row t / columns, each tile with its
// separators around it), mirrored, flipped and turned by 90 degrees per
// rotation count as the tilemap collision tests read them.
//
// Invariants:
// - A cell's index and a tile frame are bounded by the tile set before its
//   tile table is read (the frame by a positive modulo); an index outside the
//   set, an empty image, an image outside the page entry, a tile of no size
//   or a page that cannot be fetched draws nothing.
// - Quads go into the vertex batch at the given depth; the drawing depth is
//   put back afterwards.
// - Main thread only.
#pragma once

#include <cstdint>

class CBackground;
struct CLayer;
struct CTilemapElement;

// Draws part of a background's image (left, top, width, height of the
// image) at (x, y), scaled and turned by angle degrees counter-clockwise,
// through its page entry (else its own texture).
bool CBackground_Draw(const CBackground* set, float left, float top, float width, float height, float x, float y,
                      float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                      float alpha);
// One tile word (ANDed with the global tile mask) of a tile set at (x, y),
// tinted with the colour given (the caller's draw colour, its low 24 bits)
// and the current draw alpha.
void GR_DrawTile(const CBackground* set, uint32_t word, int32_t frame, float x, float y, float depth,
                 uint32_t colour);
// Every cell of a tilemap: with a layer at the map's place plus the layer's
// offset at the current drawing depth, without one at (x, y) and depth;
// white, alpha 1.
void GR_DrawTilemap(CLayer* layer, CTilemapElement* map, float x, float y, float depth);

// The tile set's texture as scripts hold it (a page-entry handle, else its
// own texture id, -1 none) and the eight uv values of its page entry.
double Tileset_GetTexture(const CBackground* set);
void Tileset_GetUVs(const CBackground* set, double out[8]);

class CBackground;
// Graphics start-up of one background record: a preloaded record's page is
// fetched at once.
void TileDraw_PrepareBackground(CBackground* set);
