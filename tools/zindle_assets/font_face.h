// A FreeType face at one pixel size, owned (the library and the face are
// released with the object), and the glyph images and metrics the generator
// packs into fonts and draws into sprites.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZindleAssets {

struct GlyphImage {
    uint32_t code = 0;
    int32_t width = 0, height = 0;  // of the coverage image
    int32_t left = 0, top = 0;      // the image's place: right of the pen, above the baseline
    int32_t advance = 0;            // whole pixels
    std::vector<uint8_t> coverage{}; // width x height, rows top first
};

class FontFace {
public:
    // The face in `file` at `pixelSize`; nothing, with `error` set, when it
    // cannot be opened.
    static std::unique_ptr<FontFace> Open(const std::string& file, int32_t pixelSize, std::string& error);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // The glyph of a character, rendered with anti-aliasing; nothing when the
    // face lacks it.
    std::optional<GlyphImage> Glyph(uint32_t code) const;
    int32_t Ascender() const;   // pixels above the baseline
    int32_t LineHeight() const; // pixels from one baseline to the next
    // The width of a line of text: the sum of its glyphs' whole-pixel advances.
    int32_t TextWidth(const std::string& text) const;

private:
    struct Handles;
    explicit FontFace(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> m_handles;
};

// The DejaVu file of a face name of the manifest ("DejaVu Sans Bold" ->
// "DejaVuSans-Bold.ttf"); empty for a face the generator does not know.
std::string DejaVuFile(const std::string& face);

} // namespace ZindleAssets
