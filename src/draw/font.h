// Fonts: the font object (glyph records sorted by character, kerning pairs,
// where the glyph images live, scale, line height, ascender, SDF settings),
// the font table (indices and names), the FONT chunk reader and the built-in
// default font.
//
// Invariants:
// - FONT records are outside input: every count is bounded by the chunk,
//   glyph rectangles are clipped to their texture-page entry, and glyphs or
//   kerning pairs out of ascending order fail the load (lookups bisect).
// - A font keeps its own copies of its glyph records; nothing points into the
//   data file after loading.
// - A font names its page entry by index (entries move as the table grows).
// - Indices are never reused: new fonts go to the end, deleted slots stay empty.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TexturePageEntry;
class GlyphCache;

struct FontGlyph {
    uint16_t code = 0;
    int16_t x = 0, y = 0;          // on the entry (or the cache texture)
    int16_t width = 0, height = 0; // for sprite fonts: width is the frame index
    int16_t advance = 0, xOffset = 0, yOffset = 0;
    uint32_t firstPair = 0; // into the font's pair table
    uint16_t pairCount = 0;
};

struct KerningPair {
    int16_t before = 0, amount = 0;
};

// The effect settings of an SDF font (and of text elements' overrides).
struct FontEffects {
    bool enabled = false;
    float thickness = 0.0f;
    uint32_t coreColour = 0xFFFFFFFFu;
    float coreAlpha = 1.0f;
    bool glowEnable = false;
    float glowStart = 0.0f, glowEnd = 32.0f;
    uint32_t glowColour = 0xFFFFFFFFu;
    float glowAlpha = 1.0f;
    bool outlineEnable = false;
    float outlineDistance = 1.0f;
    uint32_t outlineColour = 0xFFFFFFFFu;
    float outlineAlpha = 1.0f;
    bool dropShadowEnable = false;
    float dropShadowSoftness = 0.0f, dropShadowOffsetX = 0.0f, dropShadowOffsetY = 0.0f;
    uint32_t dropShadowColour = 0xFF000000u;
    float dropShadowAlpha = 1.0f;
};

class Font {
public:
    std::string name; // the face name (data-file fonts), "Roboto Mono" for the default font
    int32_t entryIndex = -1; // texture-page entry (-1: none)
    int32_t texture = -1;    // a page the font owns (the default font's, a glyph cache's); -1 none
    float size = 12.0f;
    int32_t ascenderOffset = 0, ascender = 0;
    int32_t sdfSpread = 8;
    FontEffects effects{};
    int32_t charset = 0, antialias = 0;
    uint32_t first = 32;
    int32_t last = 128;
    int32_t spriteIndex = -1;
    int32_t entryWidth = 0, entryHeight = 0;
    int32_t lineHeight = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
    float texelInset = 0.5f;
    bool bold = false, italic = false, valid = true, sdf = false;
    std::vector<FontGlyph> glyphs; // ascending by code
    std::vector<KerningPair> pairs;
    // Fonts added from font files: their face and glyph cache (null otherwise).
    std::unique_ptr<GlyphCache> cache;

    Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font();

    // The glyph of a character, else that of U+25AF, else null.
    const FontGlyph* FindGlyph(uint32_t code) const;
    // The pair of the glyph for the preceding character, or null.
    const KerningPair* FindKerning(uint32_t before, const FontGlyph& glyph) const;
    // The unscaled advance of the character's glyph (0 without one).
    int32_t GlyphAdvance(uint32_t code) const;
    // Line height x scale y, truncated.
    int32_t LineHeight() const;
    // The page entry, or null.
    TexturePageEntry* Entry() const;
    bool IsSprite() const { return spriteIndex >= 0; }
    bool IsFreeType() const { return cache != nullptr; }
    // FindGlyph, and for a font-file font the glyph placed in its cache.
    const FontGlyph* GlyphForDrawing(uint32_t code) const;
};

// ---- the table ----
// Empties the table (before a data file's chunks are read).
void Font_Init();
// Reads the FONT chunk of a loaded data file (body and length of the chunk,
// the data version of its header); the texture-page entries must already be
// loaded. False (with a load error) when the chunk is damaged; the table is
// then empty.
bool Font_LoadChunk(const uint8_t* file, uint32_t fileSize, uint32_t body, uint32_t length, uint32_t version);
// Finds FONT in a loaded data file and reads it (no FONT: an empty table).
bool Font_LoadGameData(const uint8_t* file, uint32_t fileSize, uint32_t version);
void Font_FreeAll();
Font* Font_FromIndex(int32_t index);
bool Font_IndexValid(int32_t index);
int32_t Font_GetCount();
int32_t Font_CountLoaded();
const char* Font_GetName(int32_t index);
int32_t Font_FindByName(const char* name);
// Adds a made font under "__newfont<index>"; its index (-1 and the font gone
// when it is not valid).
int32_t Font_AddMade(std::unique_ptr<Font> font);
// Puts a made font in a slot of the table (an emptied one too), which keeps
// its index and name; false (the old font kept, the new one gone) for an
// index outside the table or a font that is not valid.
bool Font_ReplaceMade(int32_t index, std::unique_ptr<Font> font);
bool Font_Delete(int32_t index);

// The built-in default font, made on first use.
Font* Font_Default();
