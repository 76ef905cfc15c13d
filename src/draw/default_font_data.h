// The built-in default font's data, generated at build time from a
// monospaced face (tools/fontgen): a 256 x 128 coverage atlas and one record
// per character 32 to 127 (advance 9, images the whole 21-pixel line high).
#pragma once

#include <cstdint>

struct DefaultFontGlyph {
    uint16_t code;
    int16_t x, y, width, height, advance, xOffset;
};

constexpr int32_t kDefaultFontAtlasWidth = 256;
constexpr int32_t kDefaultFontAtlasHeight = 128;
constexpr int32_t kDefaultFontGlyphCount = 96;
extern const uint8_t kDefaultFontAtlas[kDefaultFontAtlasWidth * kDefaultFontAtlasHeight];
extern const DefaultFontGlyph kDefaultFontGlyphs[kDefaultFontGlyphCount];
