// Build-time generator of the built-in default font: renders the characters
// 32 to 127 of a monospaced face with FreeType into a 256 x 128 coverage
// atlas and writes it, with one glyph record per character, as a C++ source.
// Every advance is 9 and every glyph image spans the whole 21-pixel line, so
// the font keeps the metrics text layout relies on whatever the face.
//
// Usage: hv_default_font_gen <font file> <output .cpp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "font_face.h"

namespace {

constexpr int kAtlasW = 256, kAtlasH = 128;
constexpr int kFirst = 32, kCount = 96;
constexpr int kAdvance = 9, kLine = 21, kBaseline = 16, kPixelSize = 15;
constexpr int kMaxWidth = 10, kCellW = kMaxWidth + 2, kCellH = kLine + 2;

struct Glyph {
    int code, x, y, w, h, xoff;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <font file> <output.cpp>\n", argv[0]);
        return 2;
    }
    FontFace face;
    if (!face.Open(argv[1], kPixelSize)) return 1;
    std::vector<unsigned char> atlas(size_t(kAtlasW) * kAtlasH, 0);
    std::vector<Glyph> glyphs;
    const int columns = kAtlasW / kCellW;
    for (int i = 0; i < kCount; ++i) {
        const int code = kFirst + i;
        const int cx = (i % columns) * kCellW + 1, cy = (i / columns) * kCellH + 1;
        Glyph g{code, cx, cy, 0, kLine, 0};
        if (FT_Load_Char(face.Get(), FT_ULong(code), FT_LOAD_RENDER) == 0 && face->glyph->bitmap.width > 0) {
            const FT_Bitmap& b = face->glyph->bitmap;
            const int left = face->glyph->bitmap_left;
            g.xoff = left < 0 ? 0 : (left > 4 ? 4 : left);
            g.w = int(b.width) < kMaxWidth ? int(b.width) : kMaxWidth;
            const int top = kBaseline - face->glyph->bitmap_top;
            for (int r = 0; r < int(b.rows); ++r) {
                const int row = top + r;
                if (row < 0 || row >= kLine) continue;
                for (int c = 0; c < g.w; ++c)
                    atlas[size_t(cy + row) * kAtlasW + size_t(cx + c)] = b.buffer[r * b.pitch + c];
            }
        }
        glyphs.push_back(g);
    }

    FILE* out = std::fopen(argv[2], "w");
    if (!out) return 1;
    std::fprintf(out, "// Generated at build time by hv_default_font_gen; do not edit.\n");
    std::fprintf(out, "#include \"draw/default_font_data.h\"\n\n");
    std::fprintf(out, "const uint8_t kDefaultFontAtlas[%d] = {\n", kAtlasW * kAtlasH);
    for (size_t i = 0; i < atlas.size(); ++i)
        std::fprintf(out, "%u,%s", unsigned(atlas[i]), (i % 32 == 31) ? "\n" : "");
    std::fprintf(out, "};\n\nconst DefaultFontGlyph kDefaultFontGlyphs[%d] = {\n", kCount);
    for (const Glyph& g : glyphs)
        std::fprintf(out, "    {%d, %d, %d, %d, %d, %d, %d},\n", g.code, g.x, g.y, g.w, g.h, kAdvance, g.xoff);
    std::fprintf(out, "};\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
