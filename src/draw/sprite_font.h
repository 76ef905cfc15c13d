// Fonts made from a sprite (font_add_sprite, font_add_sprite_ext): one glyph
// per frame, a character each, measured from the frame's trimmed extent when
// proportional (else the sprite's width), plus a space as wide as the widest
// glyph when the characters hold none. Their glyphs draw through the text
// code's sprite-font hook, which the renderer fills with sprite drawing.
//
// Invariants:
// - A font from a sprite that does not exist or has no frames is not valid.
// - Glyphs are sorted by character (lookups bisect); a glyph's width field
//   holds its frame.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>

class Font;

// The font of the sprite's frames for the characters of a UTF-8 text.
std::unique_ptr<Font> SpriteFont_Make(int32_t sprite, const char* characters, bool proportional, int32_t separation);
// The characters first, first + 1, ..., one per frame of the sprite, as UTF-8.
std::unique_ptr<Font> SpriteFont_MakeFromFirst(int32_t sprite, uint32_t first, bool proportional, int32_t separation);
// What the text code draws a sprite font's glyph with: its frame placed by
// the sprite's origin, and the whole frame with its top-left at (x, y),
// turned about it, with the four corner colours (top-left, top-right,
// bottom-right, bottom-left); nothing for no sprite.
void SpriteFont_DrawGlyph(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                          uint32_t colour, float alpha);
void SpriteFont_DrawGlyphGeneral(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale,
                                 float angle, const uint32_t colours[4], float alpha);
// The sprite's origin (0, 0 for no sprite).
void SpriteFont_GlyphOrigin(int32_t sprite, float* x, float* y);
