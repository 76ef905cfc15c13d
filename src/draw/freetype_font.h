// Fonts added at run time from font files (font_add): the file found through
// the file sandbox (save area, then the game's folder) and then, as a bare
// name only, in the fonts folder; the face opened with FreeType; glyph
// records for every character of the Basic Multilingual Plane with kerning
// between first and last; and the glyph cache, a grid of equal cells on one
// texture that glyphs enter when first drawn, least recently used cell first.
//
// Invariants:
// - No script path reaches the file system unmapped: names with a folder part
//   are looked up only through the sandbox.
// - A cell always fits its texture: when a glyph needs larger cells than the
//   texture holds, the texture grows (doubling) up to the device's limit; a
//   font whose cell cannot fit even there is refused when it is made.
// - A cell is overwritten only after the batch was flushed, so queued text
//   never shows a glyph that replaced it.
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Font;

// Starts the FreeType library for the run (the font table's reset does),
// reading the distance-field spread it starts with ("Error while
// initialising FreeType %d\n" or "Couldn't get SDF spread value from
// FreeType %d\n" on the console when it cannot).
void FreeType_Start();
// The library's distance-field spread as last read or set (a font's glyphs
// set their own before they are rasterised; a refusal keeps this one).
int32_t FreeType_Spread();
// Sets the library's spread to a font's when they differ ("Could not set
// spread value of %d for SDF rendering of font %s\n" when refused: the
// library keeps its own).
void FreeType_SetSpread(int32_t spread, const char* fontName);

// The folder font_add looks in last (default the Debian TrueType folder).
void FreeType_SetFontsFolder(const char* folder);
const char* FreeType_FontsFolder();

// A font from a font file, or null (with the console message) when it
// cannot be made; its glyphs are rasterised with grey levels when
// antialiased, else in two levels.
std::unique_ptr<Font> FreeType_MakeFont(const char* name, float size, bool bold, bool italic, int32_t first,
                                        int32_t last, int32_t pageSize, bool antialiased = true);

class GlyphCache {
public:
    struct Impl;
    explicit GlyphCache(std::unique_ptr<Impl> impl);
    ~GlyphCache();
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // Gives glyph i of the font a cell when it has an image and none yet, and
    // marks its cell the most recently used.
    void Ensure(size_t glyph);
    // Lays the grid out again, every glyph uncached.
    void Rebuild();
    // Distance-field rendering and its spread: a change empties the cache
    // (glyphs are rasterised again as they are next drawn).
    void SetSDF(bool on, int32_t spread);
    int32_t TextureSide() const;
    int32_t CellCount() const;
    // How many glyphs were rasterised (tests and benchmarks).
    int64_t Rasterised() const;

private:
    std::unique_ptr<Impl> m_impl;
};
