// Build-time generator of the debug-text font: renders the character codes
// 32 to 136 of a monospaced face with FreeType into a 256 x 128 coverage
// image, sixteen codes to a row, and writes it with one record per code
// {x, y, width, height} as a C++ source. Codes 128 to 136 are drawn as the
// Windows-1252 characters of those codes (the euro sign, quotes, dagger...).
// Every record spans the pen's whole advance and the line's height, so a
// blank advances the pen as far as any glyph.
//
// Usage: hv_debug_text_gen <font file> <output .cpp>
#include <cstdio>
#include <vector>

#include "font_face.h"

namespace {

constexpr int kImageW = 256, kImageH = 128;
constexpr int kFirst = 32, kCount = 105;
constexpr int kPerRow = 16, kCellW = 16, kCellH = 17, kTop = 2;
constexpr int kPixelSize = 12, kLine = 13, kBaseline = 10;

// The Unicode character each code draws.
unsigned long CharOf(int code)
{
    static const unsigned long kHigh[] = {0x20AC, 0x20, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6};
    return code < 128 ? static_cast<unsigned long>(code) : kHigh[code - 128];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <font file> <output.cpp>\n", argv[0]);
        return 2;
    }
    FontFace face;
    if (!face.Open(argv[1], kPixelSize)) return 1;
    const int advance = FT_Load_Char(face.Get(), 'M', FT_LOAD_DEFAULT) == 0 ? int(face->glyph->advance.x >> 6) : 7;
    std::vector<unsigned char> image(size_t(kImageW) * kImageH, 0);
    FILE* out = std::fopen(argv[2], "w");
    if (!out) return 1;
    std::fprintf(out, "// Generated at build time by hv_debug_text_gen; do not edit.\n");
    std::fprintf(out, "#include \"debug/debug_text.h\"\n\n");
    std::fprintf(out, "const DebugTextGlyph kDebugTextGlyphs[%d] = {\n", kCount);
    for (int i = 0; i < kCount; ++i) {
        const int x = (i % kPerRow) * kCellW, y = kTop + (i / kPerRow) * kCellH;
        const int w = advance < kCellW ? advance : kCellW;
        if (i > 0 && FT_Load_Char(face.Get(), CharOf(kFirst + i), FT_LOAD_RENDER) == 0) {
            const FT_Bitmap& b = face->glyph->bitmap;
            const int left = face->glyph->bitmap_left, top = kBaseline - face->glyph->bitmap_top;
            for (int r = 0; r < int(b.rows); ++r)
                for (int c = 0; c < int(b.width); ++c) {
                    const int px = left + c, py = top + r;
                    if (px < 0 || px >= w || py < 0 || py >= kLine) continue;
                    image[size_t(y + py) * kImageW + size_t(x + px)] = b.buffer[r * b.pitch + c];
                }
        }
        std::fprintf(out, "    {%d, %d, %d, %d},\n", x, y, w, kLine);
    }
    std::fprintf(out, "};\n\nconst uint8_t kDebugTextImage[%d] = {\n", kImageW * kImageH);
    for (size_t i = 0; i < image.size(); ++i)
        std::fprintf(out, "%u,%s", unsigned(image[i]), (i % 32 == 31) ? "\n" : "");
    std::fprintf(out, "};\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
