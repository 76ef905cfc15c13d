// Text: the width of a 100-character line, breaking 10 KB of text into lines
// at a width (with long runs of spaces), and a glyph lookup, on a font of
// 96 glyphs with the default font's metrics (advance 9, line height 21).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "draw/font.h"
#include "draw/text.h"

namespace
{

Font& MonoFont()
{
    static Font font;
    if (font.glyphs.empty()) {
        for (uint16_t c = 32; c < 128; ++c) {
            FontGlyph g;
            g.code = c, g.width = 8, g.height = 21, g.advance = 9;
            font.glyphs.push_back(g);
        }
        font.lineHeight = 21;
    }
    return font;
}

void BM_StringWidth100(benchmark::State& state)
{
    std::vector<uint32_t> text;
    for (int i = 0; i < 100; ++i) text.push_back(uint32_t('a' + i % 26));
    text.push_back(0);
    for (auto _ : state) benchmark::DoNotOptimize(Font_TextWidth(MonoFont(), text.data(), 0));
}
BENCHMARK(BM_StringWidth100);

void BM_BreakLines10KB(benchmark::State& state)
{
    std::string text;
    while (text.size() < 10240) text += state.range(0) ? "word                                " : "words in a line ";
    TextLines lines;
    for (auto _ : state) {
        GR_Text_BreakLines(MonoFont(), text.c_str(), 300, lines);
        benchmark::DoNotOptimize(lines.starts.data());
    }
}
BENCHMARK(BM_BreakLines10KB)->Arg(0)->Arg(1);

void BM_GlyphLookup(benchmark::State& state)
{
    uint32_t c = 32;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MonoFont().FindGlyph(c));
        c = c == 127 ? 32 : c + 1;
    }
}
BENCHMARK(BM_GlyphLookup);

} // namespace
BENCHMARK_MAIN();
