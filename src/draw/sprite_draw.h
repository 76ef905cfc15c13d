// Sprite frames on screen: the frame chosen from an image index (floor, then
// a positive modulo), the bitmap frame drawn through its texture-page entry
// with its trim, origin, scale, rotation (degrees, counter-clockwise on
// screen), colour and alpha; the layer walk's sprite elements and the
// instances without a Draw event; and the sprite builtins of the graphics
// table (draw_self, the draw_sprite family, sprite_get_uvs,
// sprite_get_texture, sprite_get_info).
//
// Invariants:
// - Only bitmap sprites draw; other kinds and sprites without frames draw
//   nothing. A frame whose entry is missing prints "Error attempting to draw
//   sprite ..." and draws nothing.
// - sprite_get_texture hands out the graphics layer's checked entry handle,
//   never an address.
// - Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CSprite;
struct CLayer;
struct CLayerElement;
struct RValue;

// The frame an image index shows: floor, then modulo the frame count (-1 when none).
int32_t SpriteDraw_FrameOf(const CSprite* sprite, float imageIndex);
// A sprite built on its own sequence draws nothing for a negative image index.
void SpriteDraw_Ext(const CSprite* sprite, float imageIndex, float x, float y, float xscale, float yscale, float angle,
                    uint32_t colour, float alpha);
// The same without that test (an instance's own sprite).
void SpriteDraw_Any(const CSprite* sprite, float imageIndex, float x, float y, float xscale, float yscale, float angle,
                    uint32_t colour, float alpha);
// The frame's top-left at (x, y) stretched to width x height (nine-slice
// frames stretch their slices); nothing for sizes of 0 or less.
void SpriteDraw_Stretched(const CSprite* sprite, float imageIndex, float x, float y, float width, float height,
                          uint32_t colour, float alpha);
// The part (left, top, width, height) of a bitmap frame at (x, y), scaled,
// unrotated; other kinds draw nothing, nine-slice frames are refused.
void SpriteDraw_Part(const CSprite* sprite, float imageIndex, float left, float top, float width, float height, float x,
                     float y, float xscale, float yscale, uint32_t colour, float alpha);
// The part (left, top, width, height) of a bitmap frame with its top-left at
// (x, y), scaled, turned by angle (degrees) about that corner, with the
// top-left, top-right, bottom-right and bottom-left colours; other kinds draw
// nothing, nine-slice frames are refused.
void SpriteDraw_General(const CSprite* sprite, float imageIndex, float left, float top, float width, float height,
                        float x, float y, float xscale, float yscale, float angle, const uint32_t colours[4],
                        float alpha);
// The frame repeated from (x, y) over the area (left, top, width, height):
// bitmap frames through the page entry's tiling over the view, vector frames
// by whole frames over the area; nine-slice frames are refused.
void SpriteDraw_Tiled(const CSprite* sprite, float imageIndex, float x, float y, float xscale, float yscale,
                      bool tileX, bool tileY, const float area[4], uint32_t colour, float alpha);
// Unscaled, unrotated, white with the current draw alpha.
// One quad of a frame (an index within the sprite's frames) at (x, y) about
// the sprite's origin, angle in radians; false when the frame has no page.
bool SpriteDraw_FrameQuad(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                          uint32_t colour, float alpha);
void SpriteDraw_Simple(const CSprite* sprite, float imageIndex, float x, float y);
// Direct forms for compiled code: draw_self, draw_sprite_ext and
// draw_sprite (a negative subimage is self's image index; an unknown sprite
// reports "Unable to render sprite %d").
void Instance_DrawSelf(CInstance* inst);
void Draw_SpriteExt(CInstance* self, int32_t sprite, float subimage, float x, float y, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha);
void Draw_SpriteDirect(CInstance* self, int32_t sprite, float subimage, float x, float y);
// The layer walk's rows: an instance without a Draw event, drawn with its
// sprite, and a sprite element.
void SpriteDraw_Instance(CInstance* inst);
void SpriteDraw_Element(const float rect[4], CLayer* layer, CLayerElement* element);

void F_DrawSelf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSprite(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSpriteExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSpriteStretched(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSpriteStretchedExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The part, general, pos and tiled draws refuse enabled nine-slice settings.
void F_DrawSpritePart(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSpritePartExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSpriteGeneral(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSpritePos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSpriteTiled(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSpriteTiledExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetUVs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A new struct of the sprite's settings and, for bitmap sprites, its frames' entries.
void F_SpriteGetInfo(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
