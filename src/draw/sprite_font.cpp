/*
 * Turns a sprite into a font by giving each listed character one sprite frame, and draws such
 * glyphs through the sprite drawing functions. The builder pairs characters with frames in list
 * order, measures each frame, ensures a space exists and sorts the glyphs by character. As sorting
 * loses the pairing by position, each glyph carries its frame number in its width field.
 */
#include "draw/sprite_font.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "draw/font.h"
#include "draw/sprite_draw.h"
#include "draw/text.h"
#include "gfx/texture_page.h"
#include "world/sprites.h"

namespace {

// The frame's horizontal extent [left, right) as drawn (trimmed image), or the whole sprite.
void FrameExtent(const CSprite& s, int32_t frame, bool proportional, int32_t* left, int32_t* right)
{
    *left = 0, *right = s.width;
    // Without proportional spacing all glyphs keep the full sprite width; a frame without a page
    // entry keeps it too.
    if (!proportional || frame >= s.frameCount) return;
    if (const TexturePageEntry* e = TPE_Get(s.GetFrameTPE(frame))) *left = e->xOffset, *right = e->xOffset + e->cropWidth;
}

} // namespace

void SpriteFont_DrawGlyph(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                           uint32_t colour, float alpha)
{
    if (const CSprite* s = Sprite_FromIndex(sprite)) SpriteDraw_Ext(s, float(frame), x, y, xscale, yscale, angle, colour, alpha);
}

// Passes the whole sprite area as the part, so (x, y) is the glyph's top-left corner and the
// rotation turns about it, not about the sprite's origin.
void SpriteFont_DrawGlyphGeneral(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                                  const uint32_t colours[4], float alpha)
{
    if (const CSprite* s = Sprite_FromIndex(sprite))
        SpriteDraw_General(s, float(frame), 0, 0, float(s->width), float(s->height), x, y, xscale, yscale, angle,
                           colours, alpha);
}

void SpriteFont_GlyphOrigin(int32_t sprite, float* x, float* y)
{
    const CSprite* s = Sprite_FromIndex(sprite);
    *x = s ? float(s->xOrigin) : 0.0f, *y = s ? float(s->yOrigin) : 0.0f;
}

std::unique_ptr<Font> SpriteFont_Make(int32_t sprite, const char* characters, bool proportional, int32_t separation)
{
    auto font = std::make_unique<Font>();
    const CSprite* s = Sprite_FromIndex(sprite);
    // Failure gives a non-null font with valid set to false and no glyphs, so callers must test
    // the flag.
    if (!s || s->frameCount <= 0 || !TPE_Get(s->GetFrameTPE(0))) {
        font->valid = false;
        return font;
    }
    font->name = s->name ? s->name : "";
    font->spriteIndex = sprite;
    std::vector<uint16_t> codes;
    // Characters beyond the frame count are dropped. Repeats are kept and each uses up a frame.
    for (const char* p = characters ? characters : ""; *p && codes.size() < size_t(s->frameCount);)
        codes.push_back(uint16_t(UTF8_DecodeChar(p)));
    const bool hasSpace = std::find(codes.begin(), codes.end(), uint16_t(32)) != codes.end();
    // Advances are 16-bit and may be negative (a negative separation): below
    // all of them means no glyph but spaces.
    int32_t widest = INT32_MIN;
    for (size_t j = 0; j < codes.size(); ++j) {
        int32_t left = 0, right = 0;
        FrameExtent(*s, int32_t(j), proportional, &left, &right);
        FontGlyph g;
        g.code = codes[j];
        g.width = int16_t(j); // the frame
        g.height = int16_t(s->height);
        // With a left trim of 3, a cropped width of 10 and separation 2, the extent is 3 to 13,
        // the advance 12 and the offset -3.
        g.advance = int16_t(right - left + separation);
        g.xOffset = int16_t(-left);
        if (g.code != 32) widest = std::max(widest, int32_t(g.advance));
        font->glyphs.push_back(g);
    }
    if (!hasSpace) {
        // The added space is as wide as the widest glyph (the sprite's width when there is none).
        FontGlyph space;
        space.code = 32;
        // The number after the last frame paired with a character.
        space.width = int16_t(codes.size());
        space.height = int16_t(s->height);
        space.advance = int16_t(widest != INT32_MIN ? widest : s->width + separation);
        font->glyphs.push_back(space);
    }
    // By character, a repeated character's first frame first (frames ascend as the glyphs were made).
    std::sort(font->glyphs.begin(), font->glyphs.end(), [](const FontGlyph& a, const FontGlyph& b) {
        return a.code != b.code ? a.code < b.code : a.width < b.width;
    });
    font->lineHeight = s->height;
    // There is at least one glyph here: an empty character list gets the added space.
    font->first = font->glyphs.front().code;
    // Derived from the glyph count, not the highest code: "AZ" plus the added space gives first 32
    // and last 35.
    font->last = int32_t(font->first) + int32_t(font->glyphs.size());
    font->texelInset = 0.0f;
    return font;
}

std::unique_ptr<Font> SpriteFont_MakeFromFirst(int32_t sprite, uint32_t first, bool proportional, int32_t separation)
{
    const CSprite* s = Sprite_FromIndex(sprite);
    std::string text;
    // An unknown sprite leaves the text empty, and SpriteFont_Make then returns the invalid font.
    for (int32_t j = 0; s && j < s->frameCount; ++j) {
        char bytes[8] = {};
        char* cursor = bytes;
        // Codes wrap at 16 bits, the width glyph codes are stored in. A first of 65 with three
        // frames yields "ABC".
        UTF8_WriteChar(cursor, (first + uint32_t(j)) & 0xFFFF);
        text.append(bytes, size_t(cursor - bytes));
    }
    return SpriteFont_Make(sprite, text.c_str(), proportional, separation);
}
