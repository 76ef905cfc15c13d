// The game's graphics made from source: the sprites of the sprite list drawn
// by code, the fonts rasterised from DejaVu with FreeType, all packed onto
// RGBA texture pages in a fixed order, so every build gives the same pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zindle_assets/canvas.h"
#include "zindle_assets/page_packer.h"
#include "zindle_assets/sprite_list.h"

namespace ZindleAssets {

struct FontRequest {
    std::string name;
    std::string face; // "DejaVu Sans", "DejaVu Sans Bold", "DejaVu Sans Mono"
    int32_t size = 12; // pixels
};

// A font's glyph on its atlas, with the pen offsets the runtime draws it at
// (x offset right of the pen, y offset below the line's top).
struct GlyphPlace {
    uint16_t code = 0;
    int16_t x = 0, y = 0, width = 0, height = 0, advance = 0, xOffset = 0, yOffset = 0;
};

struct BuiltFont {
    FontRequest request;
    bool bold = false;
    int32_t ascender = 0, lineHeight = 0;
    int32_t atlasWidth = 0, atlasHeight = 0;
    PagePlace place; // the atlas on its page
    std::vector<GlyphPlace> glyphs; // characters 32 to 126 that the face has, in order
};

struct BuiltSprite {
    SpriteDescription description;
    std::vector<PagePlace> frames;
};

// A tile set's image: its tiles in rows of `columns`, each with `kTileBorder`
// empty pixels on every side.
struct BuiltTileSet {
    SpriteDescription description; // the frames are the tiles
    int32_t columns = 0, imageWidth = 0, imageHeight = 0;
    PagePlace place;
};
inline constexpr int32_t kTileBorder = 2;
inline constexpr int32_t kMaxTileColumns = 8;

struct GraphicsSet {
    std::vector<Canvas> pages;
    std::vector<BuiltSprite> sprites;
    std::vector<BuiltFont> fonts;
    std::vector<BuiltTileSet> tileSets;
};

// The places of the game's lists: the sprite list and the tile-set list.
struct GraphicsLists {
    std::string sprites, tileSets;
};

inline constexpr uint32_t kFirstGlyph = 32, kLastGlyph = 126;

// Draws one frame of a sprite as its list describes it; `fontDir` holds the
// DejaVu faces its text is drawn with.
std::optional<Canvas> DrawSpriteFrame(const SpriteDescription& description, int32_t frame, const std::string& fontDir,
                                      std::string& error);

// The sprites and tile sets of the list files and the fonts, packed;
// nothing, with `error` set, when a list is damaged or a face cannot be opened.
std::optional<GraphicsSet> BuildGraphics(const GraphicsLists& lists, const std::string& fontDir,
                                         const std::vector<FontRequest>& fonts, std::string& error);

} // namespace ZindleAssets
