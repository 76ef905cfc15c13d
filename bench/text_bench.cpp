// Text: the width of a 100-character line, breaking 10 KB of text into lines
// at a width (with long runs of spaces), and a glyph lookup, on a font of
// 96 glyphs with the default font's metrics (advance 9, line height 21);
// 10,000 glyphs of the default font through draw_text into the batch (the
// device's recording of the flushed batches included, pixels not: the text
// lies left of the target); a text element's 10 KB block with long runs of
// spaces laid out; and the first rasterisation of 256 glyphs of DejaVu Sans
// at 24 points into a font's glyph cache, then a cached glyph's lookup.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "draw/draw_state.h"
#include "draw/font.h"
#include "draw/freetype_font.h"
#include "draw/text.h"
#include "draw/text_block.h"
#include "gfx/frame.h"
#include "gfx/vertex_batch.h"
#include "gfx_stage.h"
#include "platform/console.h"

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

void BM_DrawText10000Glyphs(benchmark::State& state)
{
    Stage stage(640, 480, 1);
    Draw_ResetState();
    Font_Init();
    GR_Text_Reset();
    // 100 lines of 100 characters, drawn where the device clips them whole.
    std::string text;
    for (int line = 0; line < 100; ++line) {
        for (int i = 0; i < 100; ++i) text += char('!' + (line + i) % 90);
        text += '\n';
    }
    for (auto _ : state) {
        GR_Text_Draw(-100000.0f, 0.0f, text.c_str(), -1, -1);
        state.PauseTiming();
        GR_VertexBatch_Flush();
        GR_EndFrame(false);
        GR_BeginFrame();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    Font_FreeAll();
}
BENCHMARK(BM_DrawText10000Glyphs)->Unit(benchmark::kMicrosecond);

void BM_LayoutTextElement10KB(benchmark::State& state)
{
    std::string text;
    while (text.size() < 10240) text += "word                                and more words ";
    TextBlock block;
    for (auto _ : state) {
        GR_Text_LayoutBlock(MonoFont(), text.c_str(), block, 300, 2000, 0, true, 0, 0, 0);
        benchmark::DoNotOptimize(block.lines.data());
    }
}
BENCHMARK(BM_LayoutTextElement10KB)->Unit(benchmark::kMicrosecond);

// A font made afresh each round (outside the timing), then its first 256
// glyphs rasterised into its cache.
void BM_FirstRasterise256Glyphs24pt(benchmark::State& state)
{
    Stage stage(640, 480, 1);
    FreeType_SetFontsFolder("/usr/share/fonts/truetype/dejavu");
    g_ConsoleSettings.stdoutOff = true; // the sandbox's look-up line for a bare font name
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Font> font = FreeType_MakeFont("DejaVuSans.ttf", 24, false, false, 32, 287, 1024);
        if (!font || !font->cache) {
            state.SkipWithError("DejaVu Sans could not be made (fonts-dejavu-core)");
            break;
        }
        state.ResumeTiming();
        for (size_t i = 0; i < 256 && i < font->glyphs.size(); ++i) font->cache->Ensure(i);
        benchmark::DoNotOptimize(font->cache->Rasterised());
    }
}
BENCHMARK(BM_FirstRasterise256Glyphs24pt)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
