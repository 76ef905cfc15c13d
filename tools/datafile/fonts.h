// Builder of the font chunk FONT: a count, one record offset per font (0 for
// an empty slot); each record {resource name, face name, size (a float from
// data version 17, an integer before), bold, italic, the first-character
// word, last character, the offset of its texture page entry (a TPAG label),
// x and y scale}, from version 17 {ascender offset, ascender, SDF spread,
// line height}, then the glyph count and the glyph offsets; each glyph 18
// bytes {character, x, y, width, height, advance, x offset, y offset, pair
// count} followed by its kerning pairs {preceding character, amount}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace DataFile {

struct FontGlyphDesc {
    uint16_t code = 0;
    int16_t x = 0, y = 0, width = 0, height = 0, advance = 0, xOffset = 0, yOffset = 0;
    std::vector<std::pair<int16_t, int16_t>> kerning{}; // {preceding character, amount}
    std::optional<uint16_t> pairCount{};                // default: the number of pairs
};

struct FontDesc {
    std::string name{"fnt_test"};
    std::string face{"Test Face"};
    float size = 12.0f;
    bool bold = false, italic = false;
    uint32_t firstWord = 32; // bits 0-15 first character, 16-23 charset, 24-31 antialias + 1
    int32_t last = 127;
    std::optional<Label> entry{}; // a TPAG entry; absent: offset 0
    float scaleX = 1.0f, scaleY = 1.0f;
    int32_t ascenderOffset = 0, ascender = 0, sdfSpread = 0, lineHeight = 0; // version 17 and later
    std::vector<FontGlyphDesc> glyphs{};
    std::optional<uint32_t> glyphCount{}; // default: the number of glyphs
};

// The record layout follows the writer's data version (17 and later: the
// newer one). Glyphs are written in the order given.
Label AddFont(Writer& w, const std::vector<std::optional<FontDesc>>& fonts);

} // namespace DataFile
