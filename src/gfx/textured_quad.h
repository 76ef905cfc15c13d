// Textured quads: sprite frames (texture-page entries, with their trimmed
// borders) and whole pages drawn as two triangles of the 24-byte layout
// straight into the vertex batch, with origin, scale, rotation, colour,
// alpha and tiling. Angles are in radians; a rotation by a maps an offset
// (dx, dy) to (c dx + s dy, -s dx + c dy) (counter-clockwise on screen).
//
// Invariants:
// - A member that gets no page (null entry, no fetchable page) draws
//   nothing and answers false.
// - Vertices are written into the batch's memory; quads of one page share
//   one draw call.
// - Main thread only.
#pragma once

#include <cstdint>

struct GRTexture;
struct TexturePageEntry;

// The drawing state these routines read (the renderer's, kept here below it);
// the z of every vertex is Draw_CurrentDepth (draw_helpers.h).
// The alpha is clamped to 0..1 and kept as a byte (0.5 keeps 127).
void Draw_SetAlpha(float alpha);
float Draw_GetAlpha();
uint32_t GR_GetAlphaByte();
void GR_SetCornerTagging(bool on);
bool GR_GetCornerTagging();
// Four corner words (TL, TR, BR, BL): alpha x 255 truncated and clamped in
// the top byte, colour 0xBBGGRR below (-1 white), corner numbers when tagging.
void Draw_ColourCorners(uint32_t colour, float alpha, uint32_t out[4]);

bool GR_TPE_Draw(TexturePageEntry* entry, float xorig, float yorig, float x, float y, float xscale, float yscale,
                 float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawWhole(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                          float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawExt(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                        float yscale, float angle, uint32_t colour, float alpha);
bool GR_TPE_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                            float alpha);
bool GR_TPE_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height, float x, float y,
                        float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha);
bool GR_TPE_DrawCorners(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                        float y4, uint32_t colour, float alpha);
bool GR_Texture_DrawAt(int32_t id, float x, float y);
bool GR_TPE_DrawAt(TexturePageEntry* entry, float x, float y);
bool GR_Texture_DrawTiled(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                          bool tileX, bool tileY, float left, float top, float width, float height, uint32_t colour,
                          float alpha);
// Tiles a frame over the visible bounds; a scale that would need more than
// 4,194,304 tiles draws nothing and answers false.
bool GR_TPE_DrawTiled(TexturePageEntry* entry, float xorig, float yorig, float x, float y, float xscale, float yscale,
                      bool tileX, bool tileY, uint32_t colour, float alpha);
// One quad with explicit corners (TL, TR, BR, BL), texture rectangle and colours; no checks.
void GR_DrawQuadCorners(GRTexture* texture, float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                        float y3, float u0, float v0, float u1, float v1, uint32_t c0, uint32_t c1, uint32_t c2,
                        uint32_t c3);
