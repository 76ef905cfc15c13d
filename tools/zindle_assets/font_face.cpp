/*
 * Wraps a FreeType library and face pair and turns its glyphs and metrics into plain whole-pixel
 * values. Open builds the pair step by step and hands out an object only when every step worked,
 * so the other methods can use the face without checking it. Glyph renders anew on each call, and
 * TextWidth goes through it to get the same advances that drawing uses.
 */
#include "zindle_assets/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace ZindleAssets {

struct FontFace::Handles {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Handles()
    {
        // The face goes first, because closing the library also destroys the faces still open in
        // it. The null checks let a half-finished Open clean up through this same destructor.
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

FontFace::FontFace(std::unique_ptr<Handles> handles) : m_handles(std::move(handles)) {}
FontFace::~FontFace() = default;

std::unique_ptr<FontFace> FontFace::Open(const std::string& file, int32_t pixelSize, std::string& error)
{
    auto h = std::make_unique<Handles>();
    if (FT_Init_FreeType(&h->library) != 0) {
        error = "FreeType does not start";
        return nullptr;
    }
    if (FT_New_Face(h->library, file.c_str(), 0, &h->face) != 0) {
        error = "cannot open the face " + file;
        return nullptr;
    }
    // A width of 0 tells FreeType to use the height for both.
    if (pixelSize < 1 || FT_Set_Pixel_Sizes(h->face, 0, FT_UInt(pixelSize)) != 0) {
        error = "the face " + file + " has no size " + std::to_string(pixelSize);
        return nullptr;
    }
    return std::unique_ptr<FontFace>(new FontFace(std::move(h)));
}

std::optional<GlyphImage> FontFace::Glyph(uint32_t code) const
{
    FT_Face face = m_handles->face;
    const FT_UInt index = FT_Get_Char_Index(face, code);
    // Index 0 is FreeType's answer for a character the face lacks; without the test its
    // placeholder glyph would be drawn.
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) return std::nullopt;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& b = slot->bitmap;
    // The copy below reads one byte per pixel, so other bitmap formats are refused. An empty
    // bitmap, such as a space, passes because its advance still matters.
    if (b.pixel_mode != FT_PIXEL_MODE_GRAY && b.width > 0) return std::nullopt;
    GlyphImage g;
    g.code = code;
    g.width = int32_t(b.width);
    g.height = int32_t(b.rows);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    // FreeType counts in 64ths of a pixel; adding 32 rounds to the nearest: 600 becomes 9 and 608
    // becomes 10.
    g.advance = int32_t((slot->advance.x + 32) >> 6);
    g.coverage.resize(size_t(g.width) * size_t(g.height));
    // The pixels are copied out since the face's glyph slot is overwritten by the next load. Rows
    // are stepped by pitch, which may differ from the width.
    for (int32_t y = 0; y < g.height; ++y)
        for (int32_t x = 0; x < g.width; ++x)
            g.coverage[size_t(y) * size_t(g.width) + size_t(x)] = b.buffer[y * b.pitch + x];
    return g;
}

int32_t FontFace::Ascender() const { return int32_t((m_handles->face->size->metrics.ascender + 32) >> 6); }

int32_t FontFace::LineHeight() const { return int32_t((m_handles->face->size->metrics.height + 32) >> 6); }

int32_t FontFace::TextWidth(const std::string& text) const
{
    int32_t width = 0;
    for (unsigned char c : text)
        if (const std::optional<GlyphImage> g = Glyph(c)) width += g->advance;
    return width;
}

std::string DejaVuFile(const std::string& face)
{
    if (face == "DejaVu Sans") return "DejaVuSans.ttf";
    if (face == "DejaVu Sans Bold") return "DejaVuSans-Bold.ttf";
    if (face == "DejaVu Sans Mono") return "DejaVuSansMono.ttf";
    return {};
}

} // namespace ZindleAssets
