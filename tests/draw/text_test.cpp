// Fonts and text: the FONT reader of both record layouts with its bounds,
// line breaking and measuring with the built-in default font (every advance
// 9, line height 21), and golden images of the draw_text family with a test
// font on a white page, each expected image built from the glyph quads'
// geometry under the device's fill rule and compared pixel for pixel.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/builtin.h"
#include "datafile/fonts.h"
#include "datafile/texture.h"
#include "datafile/texture_blobs.h"
#include "draw/draw_state.h"
#include "draw/font.h"
#include "draw/freetype_font.h"
#include "core/object.h"
#include "draw/graphics_builtins.h"
#include "draw/text.h"
#include "draw/text_block.h"
#include "draw/sdf_text.h"
#include "draw/sprite_font.h"
#include "draw/text_builtins.h"
#include "world/sprite_fixture.h"
#include "world/sprites.h"
#include "draw/text_element.h"
#include "gfx/shader_resource.h"
#include "gfx/shader_fixture.h"
#include "runner/data_file.h"
#include "draw/font_builtins.h"
#include "draw/sprite_builtins.h"
#include "runner/shader_chunk.h"
#include "datafile/shaders.h"
#include "gfx/readback.h"
#include "gfx/render_state.h"
#include "gfx/surface.h"
#include "draw/primitives.h"
#include "gfx/vertex_batch.h"
#include "gfx/draw_helpers.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/builtin_call.h"
#include "gfx/gfx_harness.h"
#include "gfx/texture_page.h"
#include "gfx/textured_quad.h"
#include "gpu/fill_rule.h"
#include "support/builtin_routine.h"

using namespace gfx_test;
using namespace DataFile;

namespace {

constexpr uint32_t kTextBlack = 0xFF000000u;
constexpr uint32_t kTextRed = 0xFF0000FFu;
constexpr uint32_t kTextGreen = 0xFF00FF00u;

// The test font: A and B (B kerned by -2 after A), a space, and the box
// U+25AF that stands in for missing characters, on a 64 x 64 white page.
FontDesc TestFont()
{
    FontDesc f;
    f.size = 14.5f;
    f.firstWord = 32 | 3u << 16 | 3u << 24; // charset 3, antialias 2
    f.ascender = 8;
    f.lineHeight = 10;
    f.glyphs = {
        {.code = 32, .advance = 4},
        {.code = 65, .x = 2, .y = 2, .width = 5, .height = 7, .advance = 7, .xOffset = 1, .yOffset = 2},
        {.code = 66, .x = 10, .y = 2, .width = 4, .height = 7, .advance = 6, .yOffset = 2, .kerning = {{33, 1}, {65, -2}}},
        {.code = 0x25AF, .x = 20, .y = 2, .width = 3, .height = 9, .advance = 5},
    };
    return f;
}

struct GameImage {
    Image image;
    uint32_t version = 17;
};

GameImage Build(std::vector<std::optional<FontDesc>> fonts, uint8_t version = 17)
{
    Writer w;
    w.SetVersion(version);
    TpagLabels tpag = AddTpag(w, {TexturePageEntryDesc{0, 0, 64, 64, 0, 0, 64, 64, 64, 64, 0}});
    AddTxtr(w, {TextureDesc{.width = 64, .height = 64, .blob = RawBlob(64, 64, std::vector<uint8_t>(64 * 64 * 4, 0xFF))}});
    for (auto& f : fonts)
        if (f && !f->entry) f->entry = tpag.entries[0];
    AddFont(w, fonts);
    return {w.Build(), version};
}

struct Rect {
    float l, t, r, b;
};

// The lines of a list as texts (code points above 0x7F as their low byte).
template <typename List>
std::vector<std::string> LineTexts(const List& list, size_t count)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) {
        std::string s;
        for (const uint32_t* c = list.Line(i); *c; ++c) s += char(*c);
        out.push_back(s);
    }
    return out;
}

class Text : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        testsupport::RegisterOnce("draw_text", &Graphics_RegisterBuiltins);
        Draw_ResetState();
        GR_Text_Reset();
        Draw_SetColour(0x0000FF); // red
        Draw_SetLayerDepth(0);
        ASSERT_TRUE(GR_BeginFrame());
        GR_SetViewport(0, 0, kSide, kSide);
        GR_SetDefaultView(0, 0, kSide, kSide, 0);
    }
    void TearDown() override
    {
        GR_EndFrame(false);
        GR_Text_Reset();
        Font_Init();
        Texture_FreeAll();
        Draw_ResetState();
        GfxTest::TearDown();
    }
    bool Load(const GameImage& g)
    {
        game = g;
        const auto* bytes = game.image.bytes.data();
        const auto size = uint32_t(game.image.bytes.size());
        return Texture_LoadGameData(bytes, size) && Font_LoadGameData(bytes, size, game.version);
    }
    // The expected frame: the colour where a rect covers a pixel centre, inside
    // the clip (pixel columns and rows clip.l .. clip.r - 1 and clip.t .. clip.b - 1).
    void ExpectImage(const std::function<void()>& draw, const std::vector<Rect>& rects, uint32_t colour,
                     const std::string& name, Rect clip = {0, 0, 64, 64}, int32_t surface = -1)
    {
        if (surface >= 0) GR_Surface_PushTarget(0, surface, -1);
        Draw_Clear(0);
        Draw_ClearStencil(0);
        draw();
        GR_VertexBatch_Flush();
        std::vector<uint32_t> want(64 * 64, kTextBlack);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                for (const Rect& q : rects) {
                    const float t1[3][2] = {{q.l, q.t}, {q.r, q.t}, {q.r, q.b}};
                    const float t2[3][2] = {{q.r, q.b}, {q.l, q.b}, {q.l, q.t}};
                    const bool inside = x >= clip.l && x < clip.r && y >= clip.t && y < clip.b;
                    if (inside && (fill_rule::Covered(t1, x, y) || fill_rule::Covered(t2, x, y)))
                        want[size_t(y * 64 + x)] = colour;
                }
        std::vector<uint32_t> got = Frame();
        if (surface >= 0) {
            GR_Surface_PopTarget();
            const std::vector<uint8_t> bytes =
                Texture_ReadbackRect(Texture_GetNative(GR_Surface_GetColourTexture(surface)), 0, 0, 64, 64);
            got.assign(64 * 64, 0);
            if (bytes.size() == got.size() * 4) std::memcpy(got.data(), bytes.data(), bytes.size());
        }
        int wrong = 0;
        for (int i = 0; i < 64 * 64 && wrong < 5; ++i)
            if (got[size_t(i)] != want[size_t(i)]) {
                ADD_FAILURE() << name << ": pixel (" << i % 64 << ", " << i / 64 << ") is " << std::hex << got[size_t(i)]
                              << " not " << want[size_t(i)];
                ++wrong;
            }
    }
    std::vector<std::string> Lines(const char* text, int32_t width)
    {
        TextLines lines;
        GR_Text_BreakLines(*Font_Default(), text, width, lines);
        return LineTexts(lines, lines.starts.size());
    }
    GameImage game;
};

// Glyph A drawn with its pen at (p, y): the image 1 texel larger on each
// side, widened by the half-texel inset. B likewise (x offset 0).
Rect A(float p, float y) { return {p - 0.5f, y + 0.5f, p + 7.5f, y + 10.5f}; }
Rect B(float p, float y) { return {p - 1.5f, y + 0.5f, p + 5.5f, y + 10.5f}; }

} // namespace

// ---- the FONT reader ----

TEST_F(Text, FontRecordsOfBothLayoutsLoad)
{
    for (uint8_t version : {uint8_t(17), uint8_t(16)}) {
        SCOPED_TRACE(version);
        ASSERT_TRUE(Load(Build({TestFont(), std::nullopt, TestFont()}, version)));
        EXPECT_EQ(Font_GetCount(), 3);
        EXPECT_EQ(Font_CountLoaded(), 2);
        EXPECT_STREQ(Font_GetName(0), "fnt_test");
        EXPECT_STREQ(Font_GetName(1), "<undefined>");
        EXPECT_EQ(Font_FindByName("fnt_test"), 0);
        const Font* f = Font_FromIndex(2);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name, "Test Face");
        EXPECT_EQ(f->first, 32u);
        EXPECT_EQ(f->charset, 3);
        EXPECT_EQ(f->antialias, 2);
        EXPECT_EQ(f->glyphs.size(), 4u);
        EXPECT_EQ(f->entryWidth, 64);
        // The older layout: integer size, no ascender, the largest glyph's height.
        EXPECT_EQ(f->size, version >= 17 ? 14.5f : 15.0f);
        EXPECT_EQ(f->ascender, version >= 17 ? 8 : 0);
        EXPECT_EQ(f->LineHeight(), version >= 17 ? 10 : 9);
        const FontGlyph* b = f->FindGlyph('B');
        ASSERT_NE(b, nullptr);
        ASSERT_NE(f->FindKerning('A', *b), nullptr);
        EXPECT_EQ(f->FindKerning('A', *b)->amount, -2);
        EXPECT_EQ(f->FindKerning('C', *b), nullptr);
        EXPECT_EQ(f->FindGlyph(0xE9)->code, 0x25AF); // a missing character finds the box
    }
}

TEST_F(Text, DamagedFontRecordsFailTheLoad)
{
    struct Case {
        const char* name;
        std::function<void(FontDesc&)> damage;
    } cases[] = {
        {"glyph count past the chunk", [](FontDesc& f) { f.glyphCount = 0x40000000u; }},
        {"pair count past the chunk", [](FontDesc& f) { f.glyphs.back().pairCount = 0xFFFF; }},
        {"glyphs out of order", [](FontDesc& f) { std::swap(f.glyphs[1], f.glyphs[2]); }},
        {"repeated glyph", [](FontDesc& f) { f.glyphs[2].code = 65; }},
        {"pairs out of order", [](FontDesc& f) { std::swap(f.glyphs[2].kerning[0], f.glyphs[2].kerning[1]); }},
    };
    for (const Case& c : cases) {
        FontDesc f = TestFont();
        c.damage(f);
        EXPECT_FALSE(Load(Build({TestFont(), f}))) << c.name;
        EXPECT_EQ(Font_GetCount(), 0) << c.name;
    }
}

TEST_F(Text, GlyphRectanglesAreClippedToTheirEntry)
{
    FontDesc f = TestFont();
    f.glyphs[1].x = 60, f.glyphs[1].width = 30;  // runs off the right edge
    f.glyphs[2].y = -5, f.glyphs[2].height = 7;  // starts above the entry
    f.glyphs[3].x = 200;                         // wholly outside
    ASSERT_TRUE(Load(Build({f})));
    const Font* font = Font_FromIndex(0);
    EXPECT_EQ(font->FindGlyph('A')->width, 4);
    EXPECT_EQ(font->FindGlyph('B')->y, 0);
    EXPECT_EQ(font->FindGlyph('B')->height, 2);
    EXPECT_EQ(font->FindGlyph(0x25AF)->width, 0);
}

// Arbitrary damage to a valid FONT chunk loads or fails, never reads outside the file.
TEST_F(Text, FontReaderSurvivesMutatedRecords)
{
    const GameImage base = Build({TestFont(), TestFont()});
    ASSERT_TRUE(Load(base)); // the page entries the records name
    std::mt19937 rng(45);
    for (int round = 0; round < 3000; ++round) {
        GameImage g = base;
        std::vector<uint8_t>& bytes = g.image.bytes;
        const int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] = uint8_t(rng());
        if (round % 7 == 0) bytes.resize(rng() % bytes.size());
        if (bytes.size() < 8) continue;
        (void)Font_LoadGameData(bytes.data(), uint32_t(bytes.size()), round % 2 ? 17 : 16);
        for (int32_t i = 0; i < Font_GetCount(); ++i)
            if (const Font* f = Font_FromIndex(i)) {
                for (const FontGlyph& gl : f->glyphs) {
                    EXPECT_LE(gl.x + gl.width, f->entryWidth);
                    EXPECT_LE(gl.y + gl.height, f->entryHeight);
                }
                (void)f->FindGlyph('B');
            }
    }
}

// ---- breaking and measuring with the default font ----

TEST_F(Text, DefaultFontKeepsItsMetrics)
{
    const Font* f = Font_Default();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->glyphs.size(), 96u);
    EXPECT_EQ(f->LineHeight(), 21);
    for (const FontGlyph& g : f->glyphs) {
        EXPECT_EQ(g.advance, 9);
        EXPECT_GE(g.xOffset, 0);
        EXPECT_LE(g.xOffset, 4);
    }
    EXPECT_EQ(f->first, 32u);
    EXPECT_EQ(f->last, 127);
}

// The game-end reset: the default font, left and top, the start draw colour at alpha 1.
TEST_F(Text, ResetPutsTheTextAndDrawStateBack)
{
    Draw_SetStartColour(0x80336699u);
    GR_Text_SetHAlign(2);
    GR_Text_SetVAlign(1);
    Draw_SetColour(0x00FF00);
    Draw_SetAlpha(0.25f);
    GR_Text_Reset();
    EXPECT_EQ(GR_Text_GetFont(), -1);
    EXPECT_EQ(GR_Text_GetHAlign(), 0);
    EXPECT_EQ(GR_Text_GetVAlign(), 0);
    EXPECT_EQ(Draw_GetColour() & 0xFFFFFFu, 0x336699u);
    EXPECT_EQ(Draw_GetAlpha(), 1.0f);
    Draw_ResetState();
}

TEST_F(Text, LinesBreakAsTheRulesSay)
{
    struct Case {
        const char* text;
        int32_t width;
        std::vector<std::string> lines;
    } cases[] = {
        {"", -1, {}},
        {"a\n", -1, {"a"}},
        {"a\n\nb", -1, {"a", "", "b"}},
        {"ab\r\ncd\n", -1, {"ab", "cd"}},
        {"ab\n\rcd", -1, {"ab", "cd"}},
        {"hello world", 63, {"hello", "world"}},
        {"ab   cd", 36, {"ab", "cd"}},
        {"ab   cd", 27, {"ab", " cd"}},
        {"abcdefghij x", 27, {"abcdefghij", "x"}},
        {"a\xC2\xA0" "b c", 27, {"a\xA0" "b", "c"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> got = Lines(c.text, c.width);
        // Code points above 0x7F come back as their low byte here.
        EXPECT_EQ(got, c.lines) << c.text << " at " << c.width;
    }
}

TEST_F(Text, WidthsAndHeightsOfTheDefaultFont)
{
    EXPECT_EQ(GR_Text_Height("", -1, -1), 0);
    EXPECT_EQ(GR_Text_Height("a", -1, -1), 21);
    EXPECT_EQ(GR_Text_Height("a\nb", -1, -1), 42);
    EXPECT_EQ(GR_Text_Height("a\nb", 30, -1), 51);
    EXPECT_EQ(GR_Text_Width("ab\r\ncdx\n", -1), 27);
    EXPECT_EQ(GR_Text_Width("abc", 0), 0); // unable to fit
    EXPECT_TRUE(ConsoleHas("string \"abc\" with width 0 - unable to fit"));
    // An index that names no font measures with the default font.
    GR_Text_SetFont(7);
    EXPECT_EQ(GR_Text_GetFont(), -1);
    EXPECT_EQ(GR_Text_Width("xyz", -1), 27);
}

// The measuring builtins: the _ext forms' separation and width rounded half
// away from zero, and values other than strings measured as their text.
TEST_F(Text, MeasuringBuiltinsRoundTheirSeparationAndWidth)
{
    const struct {
        const char* name;
        std::vector<callbyname::Value> args;
        double want;
    } cases[] = {
        {"string_height_ext", {Str("a\nb"), Num(30.5), Num(-1)}, 21 + 31},
        {"string_height_ext", {Str("a\nb"), Num(-30.5), Num(-1)}, 21 + 21},
        {"string_height_ext", {Str("a\nb"), Num(-0.5), Num(-1)}, 21 + 21},
        {"string_height_ext", {Str("a\nb"), Num(0.4), Num(-1)}, 21},
        {"string_height_ext", {Str("ab cd"), Num(-1), Num(35.5)}, 42},
        {"string_height_ext", {Str("ab cd"), Num(-1), Num(35.4)}, 42},
        {"string_height_ext", {Str("ab cd"), Num(-1), Num(44.5)}, 21},
        {"string_width_ext", {Str("ab cd"), Num(7), Num(35.5)}, 18},
        {"string_width_ext", {Str("ab cd"), Num(7), Num(44.5)}, 45},
        {"string_width_ext", {Str("ab cd"), Num(7), Num(-0.5)}, 45},
        {"string_width", {Num(1234)}, 36},
        {"string_height", {Str("")}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CallBuiltin(c.name, c.args).number, c.want) << c.name;
}

TEST_F(Text, LongTextBreaksInLinearTime)
{
    std::string text;
    for (int i = 0; i < 20000; ++i) text += i % 50 == 0 ? "          " : "word ";
    TextLines lines;
    GR_Text_BreakLines(*Font_Default(), text.c_str(), 200, lines);
    EXPECT_GT(lines.starts.size(), 1000u);
    for (size_t i = 0; i < lines.starts.size(); ++i) EXPECT_LE(Font_TextWidth(*Font_Default(), lines.Line(i), 0), 200);
}

// ---- golden images ----

TEST_F(Text, DrawTextGoldenImages)
{
    ASSERT_TRUE(Load(Build({TestFont()})));
    GR_Text_SetFont(0);
    struct Case {
        const char* name;
        int32_t halign, valign;
        std::function<void()> draw;
        std::vector<Rect> rects;
        uint32_t colour = kTextRed;
    } cases[] = {
        {"left top", 0, 0, [] { GR_Text_Draw(10, 10, "AB", -1, -1); }, {A(10, 10), B(15, 10)}},
        {"centre", 1, 0, [] { GR_Text_Draw(10, 10, "AB", -1, -1); }, {A(4, 10), B(9, 10)}},
        {"right", 2, 0, [] { GR_Text_Draw(20, 10, "AB", -1, -1); }, {A(7, 10), B(12, 10)}},
        {"middle", 0, 1, [] { GR_Text_Draw(10, 30, "A", -1, -1); }, {A(10, 25)}},
        {"bottom", 0, 2, [] { GR_Text_Draw(10, 30, "A", -1, -1); }, {A(10, 20)}},
        {"three lines middle", 0, 1, [] { GR_Text_Draw(10, 30, "A\nA\nA", -1, -1); }, {A(10, 15), A(10, 25), A(10, 35)}},
        {"wrapped", 0, 0, [] { GR_Text_Draw(10, 10, "A A", 12, 8); }, {A(10, 10), A(10, 22)}},
        {"a space advances", 0, 0, [] { GR_Text_Draw(10, 10, "A A", -1, -1); }, {A(10, 10), A(21, 10)}},
        {"missing glyph as the box", 0, 0, [] { GR_Text_Draw(10, 10, "\xC3\xA9", -1, -1); },
         {{8.5f, 8.5f, 14.5f, 20.5f}}},
        {"unable to fit", 0, 0, [] { GR_Text_Draw(10, 10, "AB", -1, 3); }, {}},
        {"scaled", 0, 0, [] { GR_Text_DrawTransformed(10, 10, "A", -1, -1, 2, 2, 0); }, {{9.5f, 11.5f, 24.5f, 30.5f}}},
        {"angle below the threshold", 0, 0, [] { GR_Text_DrawTransformed(10, 10, "A", -1, -1, 2, 2, 0.0009f); },
         {{9.5f, 11.5f, 24.5f, 30.5f}}},
        {"coloured", 0, 0,
         [] { GR_Text_DrawColour(10, 10, "A", -1, -1, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 1); },
         {{10, 11, 17, 20}}, kTextGreen},
        // The colour forms draw the glyph's stored part without the texel inset.
        {"transformed coloured", 0, 0,
         [] { GR_Text_DrawTransformedColour(10, 10, "A", -1, -1, 1, 1, 0, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 1); },
         {{10, 11, 17, 20}}, kTextGreen},
        {"transformed coloured, scaled", 0, 0,
         [] { GR_Text_DrawTransformedColour(10, 10, "A", -1, -1, 2, 2, 0, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 1); },
         {{10, 12, 24, 30}}, kTextGreen},
    };
    for (const Case& c : cases) {
        GR_Text_SetHAlign(c.halign);
        GR_Text_SetVAlign(c.valign);
        ExpectImage(c.draw, c.rects, c.colour, c.name);
    }
}

TEST_F(Text, DefaultFontDrawsItsAtlas)
{
    Draw_SetColour(0xFFFFFF);
    Draw_Clear(0);
    GR_Text_Draw(0, 0, "|", -1, -1);
    GR_VertexBatch_Flush();
    const FontGlyph* g = Font_Default()->FindGlyph('|');
    const std::vector<uint32_t> got = Frame();
    int lit = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (got[size_t(y * 64 + x)] != kTextBlack) {
                ++lit;
                EXPECT_GE(x, g->xOffset - 2);
                EXPECT_LE(x, g->xOffset + g->width);
                EXPECT_LT(y, 23);
            }
    EXPECT_GT(lit, 10);
}

// ---- fonts from font files ----

namespace {

class FontFiles : public Text {
protected:
    void SetUp() override
    {
        Text::SetUp();
        FreeType_SetFontsFolder("/usr/share/fonts/truetype/dejavu");
    }
    void TearDown() override
    {
        FreeType_SetFontsFolder("/usr/share/fonts/truetype/");
        Text::TearDown();
    }
};

} // namespace

TEST_F(FontFiles, NamesAreLookedUpBareInTheFontsFolderOnly)
{
    struct Case {
        const char* name;
        bool made;
    } cases[] = {
        {"DejaVuSans.ttf", true},
        {"DejaVuSans", true}, // ".ttf" appended
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false},
        {"../dejavu/DejaVuSans.ttf", false},
        {"..", false},
        {"", false},
        {"NoSuchFace.ttf", false},
    };
    for (const Case& c : cases) {
        console.clear();
        EXPECT_EQ(FreeType_MakeFont(c.name, 12, false, false, 32, 127, 1024) != nullptr, c.made) << c.name;
        if (!c.made) {
            EXPECT_TRUE(ConsoleHas("FreeType :: unable to find font file")) << c.name;
        }
    }
}

TEST_F(FontFiles, AFaceGivesGlyphsKerningInRangeAndDraws)
{
    std::unique_ptr<Font> made = FreeType_MakeFont("DejaVuSans.ttf", 24, false, false, 32, 1000, 1024);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->last, 255);
    EXPECT_GT(made->glyphs.size(), 1000u);
    EXPECT_EQ(made->glyphs[0].code, 32);
    for (size_t i = 1; i < made->glyphs.size(); ++i) ASSERT_LT(made->glyphs[i - 1].code, made->glyphs[i].code);
    for (const FontGlyph& g : made->glyphs)
        if (g.pairCount) {
            EXPECT_LE(g.code, 255);
            EXPECT_GE(made->pairs[g.firstPair].before, 32);
        }
    const int32_t index = Font_AddMade(std::move(made));
    ASSERT_GE(index, 0);
    EXPECT_STREQ(Font_GetName(index), ("__newfont" + std::to_string(index)).c_str());
    GR_Text_SetFont(index);
    Draw_SetColour(0xFFFFFF);
    Draw_Clear(0);
    GR_Text_Draw(2, 2, "Hi", -1, -1);
    GR_VertexBatch_Flush();
    const Font* f = Font_FromIndex(index);
    EXPECT_EQ(f->cache->Rasterised(), 2);
    int lit = 0;
    const int32_t right = 2 + Font_TextWidth(*f, std::vector<uint32_t>{'H', 'i', 0}.data(), 0);
    const std::vector<uint32_t> got = Frame();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (got[size_t(y * 64 + x)] != kTextBlack) {
                ++lit;
                EXPECT_LE(x, right + 1);
                EXPECT_LE(y, 2 + f->LineHeight() + 1);
            }
    EXPECT_GT(lit, 30);
    // Drawn again: from the cache.
    GR_Text_Draw(2, 2, "Hi", -1, -1);
    EXPECT_EQ(f->cache->Rasterised(), 2);
}

// A kerning pair whose first character is the face's space is kept like
// any other: the face's first pair (glyph 16 before glyph 36, "A") is made
// the space's (glyph 3) in a copy of the face.
TEST_F(FontFiles, TheFacesSpaceMayBeginAKerningPair)
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<char> face((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto u16 = [&](size_t at) { return uint32_t(uint8_t(face.at(at))) << 8 | uint8_t(face.at(at + 1)); };
    const auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    size_t kern = 0;
    for (size_t t = 0; t < u16(4); ++t)
        if (std::memcmp(&face.at(12 + 16 * t), "kern", 4) == 0) kern = u32(12 + 16 * t + 8);
    ASSERT_NE(kern, 0u);
    const size_t firstPair = kern + 18; // the table's and its one subtable's headers
    ASSERT_EQ(u16(firstPair), 16u);
    ASSERT_EQ(u16(firstPair + 2), 36u);
    face[firstPair] = 0, face[firstPair + 1] = 3;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("hv_kern_space_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "KernSpace.ttf", std::ios::binary).write(face.data(), std::streamsize(face.size()));
    FreeType_SetFontsFolder(folder.c_str());
    std::unique_ptr<Font> made = FreeType_MakeFont("KernSpace.ttf", 24, false, false, 32, 127, 1024);
    std::filesystem::remove_all(folder);
    ASSERT_NE(made, nullptr);
    const FontGlyph* a = made->FindGlyph('A');
    ASSERT_NE(a, nullptr);
    const KerningPair* pair = made->FindKerning(32, *a);
    ASSERT_NE(pair, nullptr) << "the space before A";
    EXPECT_LT(pair->amount, 0);
}

// font_add_enable_aa: fonts added later draw with grey edges when on (at
// start), in the text colour or not at all when off.
TEST_F(FontFiles, TheAntialiasSwitchChoosesGreyOrTwoLevelGlyphs)
{
    testsupport::RegisterOnce("font_add", &TextDraw_RegisterFontBuiltins);
    using callbyname::Num;
    using callbyname::Str;
    EXPECT_EQ(CallBuiltin("font_add_get_enable_aa", {}).number, 1);
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        CallBuiltin("font_add_enable_aa", {Num(on ? 1 : 0)});
        EXPECT_EQ(CallBuiltin("font_add_get_enable_aa", {}).number, on ? 1 : 0);
        const BuiltinResult added = CallBuiltin("font_add", {Str("DejaVuSans.ttf"), Num(20), Num(0), Num(0), Num(32), Num(127)});
        ASSERT_EQ(added.error, "");
        const int32_t index = int32_t(added.value.get()->v64 & 0xFFFFFFFF);
        ASSERT_NE(Font_FromIndex(index), nullptr);
        EXPECT_EQ(Font_FromIndex(index)->antialias, on ? 3 : 0);
        GR_Text_SetFont(index);
        Draw_SetColour(0xFFFFFF);
        Draw_Clear(0);
        GR_Text_Draw(2, 2, "Ow", -1, -1);
        GR_VertexBatch_Flush();
        int lit = 0, grey = 0;
        for (uint32_t p : Frame()) {
            if (p == kTextBlack) continue;
            ++lit;
            if (p != 0xFFFFFFFFu) ++grey;
        }
        EXPECT_GT(lit, 30);
        if (on) EXPECT_GT(grey, 0);
        else EXPECT_EQ(grey, 0);
    }
}

TEST_F(FontFiles, TheCacheEvictsTheLeastRecentlyCachedCellAndRebuildsWhenCellsGrow)
{
    std::unique_ptr<Font> made = FreeType_MakeFont("DejaVuSansMono.ttf", 24, false, false, 32, 127, 128);
    ASSERT_NE(made, nullptr);
    const int32_t index = Font_AddMade(std::move(made));
    const Font& f = *Font_FromIndex(index);
    GlyphCache& cache = *f.cache;
    const auto cached = [&](uint32_t c) { return f.FindGlyph(c)->x >= 0; };
    const auto draw = [&](uint32_t c) { (void)f.GlyphForDrawing(c); };
    draw('.');
    const int32_t cellsBefore = cache.CellCount();
    draw('W'); // taller and wider than the dot: the grid is laid out again
    EXPECT_FALSE(cached('.'));
    EXPECT_TRUE(cached('W'));
    const int32_t cells = cache.CellCount();
    EXPECT_LE(cells, cellsBefore);
    ASSERT_GE(cells, 3);
    // Fill every cell, draw the oldest again (which does not reorder the
    // cells), then one more glyph evicts the oldest.
    std::vector<uint32_t> order;
    for (uint32_t c = 'A'; order.size() < size_t(cells); ++c)
        if (c != 'W') order.push_back(c);
    for (uint32_t c : order) draw(c);
    EXPECT_FALSE(cached('W'));
    draw(order[0]);
    draw('w');
    EXPECT_FALSE(cached(order[0]));
    EXPECT_TRUE(cached(order[1]));
    EXPECT_TRUE(cached('w'));
}

TEST_F(FontFiles, SizesWhoseCellCannotFitAreRefused)
{
    std::unique_ptr<Font> big = FreeType_MakeFont("DejaVuSansMono.ttf", 700, false, false, 32, 127, 64);
    ASSERT_NE(big, nullptr); // the texture grows past the page size to hold a cell
    EXPECT_GE(big->cache ? big->cache->TextureSide() : 0, big->LineHeight() + 4);
    console.clear();
    EXPECT_EQ(FreeType_MakeFont("DejaVuSansMono.ttf", 20000, false, false, 32, 127, 1024), nullptr);
    EXPECT_TRUE(ConsoleHas("Unable to set font pixel size"));
    // FreeType takes a size below 1 pt (0 and negative sizes too) as 1 pt.
    for (const float size : {0.0f, -3.0f}) {
        const std::unique_ptr<Font> tiny = FreeType_MakeFont("DejaVuSansMono.ttf", size, false, false, 32, 127, 1024);
        ASSERT_NE(tiny, nullptr) << size;
        const std::unique_ptr<Font> one = FreeType_MakeFont("DejaVuSansMono.ttf", 1, false, false, 32, 127, 1024);
        EXPECT_EQ(tiny->LineHeight(), one->LineHeight()) << size;
    }
}

TEST_F(FontFiles, SdfBuiltinsAnswerTheirValuesAndErrors)
{
    ASSERT_TRUE(Load(Build({TestFont()}))); // font 0 from the data file
    const int32_t ft = Font_AddMade(FreeType_MakeFont("DejaVuSansMono.ttf", 16, false, false, 32, 127, 1024));
    ASSERT_EQ(ft, 1);
    using callbyname::Num;
    struct Case {
        const char* name;
        std::vector<double> args;
        std::string error; // a part of the error raised ("" none)
        double result = -999; // the number answered (-999: not checked)
    } cases[] = {
        {"font_get_sdf_enabled", {1}, "", 0},
        {"font_enable_sdf", {1, 1}, ""},
        {"font_get_sdf_enabled", {1}, "", 1},
        {"font_sdf_spread", {1, 4}, ""},
        {"font_get_sdf_spread", {1}, "", 4},
        {"font_sdf_spread", {1, 1}, ""},
        {"font_sdf_spread", {1, 33}, ""},
        {"font_get_sdf_spread", {1}, "", 4},
        {"font_enable_sdf", {0, 1}, "font_enable_sdf() - SDF rendering mode can only be dynamically enabled\\disabled"},
        {"font_sdf_spread", {0, 8}, "font_sdf_spread() - SDF spread value can only be changed for freetype fonts"},
        {"font_enable_sdf", {9, 1}, "font_enable_sdf() - font not found"},
        {"font_get_sdf_spread", {9}, "font_get_sdf_spread() - font not found"},
        {"font_get_sdf_enabled", {-1}, "font_get_sdf_enabled() - font not found"},
        {"font_get_texture", {7}, "font_get_texture argument 1 invalid reference to (font) - requested 7 max is 2"},
        {"font_get_uvs", {7}, "font_get_uvs argument 1 invalid reference to (font) - requested 7 max is 2"},
        {"font_delete", {7}, "font_delete argument 1 invalid reference to (font) - requested 7", 0},
        // draw_set_font takes any index: one that names no font makes the default current.
        {"draw_set_font", {7}, ""},
        {"draw_set_font", {-1}, ""},
    };
    for (const Case& c : cases) {
        std::vector<callbyname::Value> args;
        for (double d : c.args) args.push_back(Num(d));
        const BuiltinResult r = CallBuiltin(c.name, args);
        if (c.error.empty()) {
            EXPECT_EQ(r.error, "") << c.name;
        } else {
            EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
        }
        if (c.result != -999) {
            EXPECT_EQ(r.number, c.result) << c.name;
        }
    }
    EXPECT_TRUE(ConsoleHas("font_sdf_spread() - specified spread value 33 out of range (must be between 2 and 32)"));
    // A spread change of an SDF font empties its cache; glyphs come back as distance fields.
    const Font& f = *Font_FromIndex(ft);
    (void)f.GlyphForDrawing('A');
    EXPECT_TRUE(f.FindGlyph('A')->x >= 0);
    EXPECT_EQ(CallBuiltin("font_sdf_spread", {Num(1), Num(8)}).error, "");
    EXPECT_EQ(f.FindGlyph('A')->x, -1);
    const int64_t before = f.cache->Rasterised();
    (void)f.GlyphForDrawing('A');
    EXPECT_EQ(f.cache->Rasterised(), before + 1);
    // The library rasterises with the font's spread; one it refuses is
    // reported and the library keeps its own.
    EXPECT_EQ(FreeType_Spread(), 8);
    f.cache->SetSDF(true, 40);
    (void)f.GlyphForDrawing('B');
    EXPECT_TRUE(ConsoleHas("Could not set spread value of 40 for SDF rendering of font "));
    EXPECT_EQ(FreeType_Spread(), 8);
    f.cache->SetSDF(true, 8);
    // The page entry of a data-file font reaches scripts as its checked handle.
    const BuiltinResult tex = CallBuiltin("font_get_texture", {Num(0)});
    EXPECT_EQ(TPE_FromHandle(tex.number), TPE_Get(0));
}

// Each pass of an SDF font's text gives the rasteriser that font's spread
// first, also when the text draws with no SDF shader and no glyph is
// rasterised (every glyph already cached).
TEST_F(FontFiles, EachSdfPassSetsTheSpreadOfItsFont)
{
    const int32_t a = Font_AddMade(FreeType_MakeFont("DejaVuSansMono.ttf", 16, false, false, 32, 127, 1024));
    const int32_t b = Font_AddMade(FreeType_MakeFont("DejaVuSansMono.ttf", 20, false, false, 32, 127, 1024));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    Font& fa = *Font_FromIndex(a);
    Font& fb = *Font_FromIndex(b);
    const std::pair<Font*, int32_t> spreads[] = {{&fa, 4}, {&fb, 12}};
    for (const auto& [font, spread] : spreads) {
        font->sdf = true;
        font->sdfSpread = spread;
        font->cache->SetSDF(true, spread);
    }
    (void)fa.GlyphForDrawing('A');
    (void)fb.GlyphForDrawing('A');
    ASSERT_EQ(FreeType_Spread(), 12);
    for (const auto& [font, spread] : {spreads[0], spreads[1], spreads[0]}) {
        Font_BeginSDFDraw(*font, false, nullptr);
        EXPECT_EQ(Font_SDFMode(), -1) << "the game has no SDF shader";
        Font_EndSDFDraw();
        EXPECT_EQ(FreeType_Spread(), spread);
    }
    // A font without a face of its own leaves the library's spread.
    Font plain;
    plain.sdf = true;
    plain.sdfSpread = 6;
    Font_BeginSDFDraw(plain, false, nullptr);
    Font_EndSDFDraw();
    EXPECT_EQ(FreeType_Spread(), 4);
}

// A deleted font's slot keeps its index, answers "<undefined>" and takes a
// replacement; an index outside the table takes none.
TEST_F(FontFiles, AnEmptiedSlotTakesAReplacement)
{
    const auto make = [] { return FreeType_MakeFont("DejaVuSansMono.ttf", 16, false, false, 32, 127, 1024); };
    const int32_t a = Font_AddMade(make());
    ASSERT_GE(a, 0);
    const int32_t count = Font_GetCount();
    ASSERT_TRUE(Font_Delete(a));
    EXPECT_EQ(Font_GetCount(), count);
    EXPECT_STREQ(Font_GetName(a), "<undefined>");
    EXPECT_FALSE(Font_IndexValid(a));
    EXPECT_TRUE(Font_ReplaceMade(a, make()));
    EXPECT_TRUE(Font_IndexValid(a));
    EXPECT_EQ(Font_GetCount(), count);
    EXPECT_FALSE(Font_ReplaceMade(count, make()));
    EXPECT_FALSE(Font_ReplaceMade(-1, make()));
    EXPECT_EQ(Font_GetCount(), count);
}

TEST_F(FontFiles, FontQueriesAnswerEachFontsFields)
{
    ASSERT_TRUE(Load(Build({TestFont()}))); // font 0 from the data file
    const int32_t ft = Font_AddMade(FreeType_MakeFont("DejaVuSansMono.ttf", 16, true, false, 40, 90, 1024));
    ASSERT_EQ(ft, 1);
    testsupport::RegisterOnce("font_exists", &FontBuiltins_Register);
    testsupport::RegisterOnce("font_set_cache_size", &SpriteBuiltins_Register);
    testsupport::RegisterOnce("font_delete", &TextDraw_RegisterFontBuiltins);
    using callbyname::Num;
    const std::pair<const char*, std::vector<double>> numbers[] = {
        {"font_exists", {1, 1}}, {"font_exists", {7, 0}}, {"font_get_size", {1, 16}}, {"font_get_bold", {1, 1}},
        {"font_get_italic", {1, 0}}, {"font_get_first", {1, 40}}, {"font_get_last", {1, 90}},
        {"font_set_cache_size", {1, 0}},
    };
    for (const auto& [name, io] : numbers) EXPECT_EQ(CallBuiltin(name, {Num(io[0])}).number, io[1]) << name;
    EXPECT_EQ(CallBuiltin("font_get_name", {Num(7)}).text, "<undefined>");
    EXPECT_EQ(CallBuiltin("font_get_fontname", {Num(1)}).text, Font_FromIndex(1)->name);
    EXPECT_NE(CallBuiltin("font_get_size", {Num(7)}).error.find("invalid reference to (font)"), std::string::npos);
    const BuiltinResult deleted = CallBuiltin("font_delete", {Num(1)});
    EXPECT_EQ(deleted.error, "");
    EXPECT_EQ(deleted.number, 1);
    const BuiltinResult again = CallBuiltin("font_delete", {Num(1)});
    EXPECT_NE(again.error.find("Trying to delete non-existing font."), std::string::npos) << again.error;
    EXPECT_EQ(again.number, 0);
    EXPECT_EQ(CallBuiltin("font_get_first", {Num(1)}).number, -1);
    EXPECT_EQ(CallBuiltin("font_get_fontname", {Num(1)}).text, "");
}

TEST_F(FontFiles, InfoAndCachedGlyphsReportTheFont)
{
    ASSERT_TRUE(Load(Build({TestFont()})));
    const int32_t ft = Font_AddMade(FreeType_MakeFont("DejaVuSansMono.ttf", 16, false, false, 32, 127, 1024));
    ASSERT_EQ(ft, 1);
    using callbyname::Num;
    const auto member = [](VVObjectBase* o, const char* name) -> RValue* {
        return o ? o->FindMemberByName(name) : nullptr;
    };
    const auto number = [&](VVObjectBase* o, const char* name) {
        RValue* v = member(o, name);
        return v ? RValue_AsReal(v) : -999.0;
    };
    BuiltinResult info = CallBuiltin("font_get_info", {Num(0)});
    ASSERT_EQ(info.kind, RV_OBJECT) << info.error;
    VVObjectBase* o = info.value.get()->obj;
    EXPECT_EQ(number(o, "size"), 14.5);
    EXPECT_EQ(number(o, "ascender"), 8);
    EXPECT_EQ(number(o, "spriteIndex"), -1);
    EXPECT_EQ(number(o, "texture"), 1); // its page, the first after the white page
    EXPECT_EQ(number(o, "freetype"), 0);
    EXPECT_EQ(number(o, "sdfEnabled"), 0);
    VVObjectBase* effects = member(o, "effectParams")->obj;
    EXPECT_EQ(number(effects, "glowEnd"), 32);
    EXPECT_EQ(number(effects, "dropShadowColour"), double(0xFF000000u));
    VVObjectBase* glyphs = member(o, "glyphs")->obj;
    ASSERT_NE(glyphs, nullptr);
    EXPECT_EQ(glyphs->MemberCount(), 4);
    VVObjectBase* a = member(glyphs, "A")->obj;
    EXPECT_EQ(number(a, "char"), 65);
    EXPECT_EQ(number(a, "x"), 2);
    EXPECT_EQ(number(a, "shift"), 7);
    EXPECT_EQ(number(a, "offset"), 1);
    EXPECT_EQ(number(a, "yoffset"), 2);
    EXPECT_EQ(member(a, "kerning"), nullptr);
    RValue* kerning = member(member(glyphs, "B")->obj, "kerning");
    ASSERT_NE(kerning, nullptr);
    ASSERT_EQ(RValue_Kind(kerning), RV_ARRAY);
    std::vector<double> pairs;
    for (int32_t i = 0; i < kerning->arr->Length(); ++i) pairs.push_back(kerning->arr->ItemAt(i)->val);
    EXPECT_EQ(pairs, (std::vector<double>{33, 1, 65, -2}));
    EXPECT_NE(member(glyphs, "\u25AF"), nullptr) << "keyed by the character in UTF-8";
    // An index past the font table is an invalid reference.
    EXPECT_NE(CallBuiltin("font_get_info", {Num(7)}).error.find("invalid reference to (font) - requested 7 max is 2"),
              std::string::npos);

    // A glyph of a font file is placed in the cache and answered where it lies.
    const Font& f = *Font_FromIndex(ft);
    EXPECT_EQ(f.FindGlyph('Q')->x, -1);
    BuiltinResult place = CallBuiltin("font_cache_glyph", {Num(ft), Num('Q')});
    ASSERT_EQ(place.kind, RV_OBJECT) << place.error;
    EXPECT_GE(f.FindGlyph('Q')->x, 0);
    EXPECT_EQ(number(place.value.get()->obj, "x"), f.FindGlyph('Q')->x);
    EXPECT_EQ(number(place.value.get()->obj, "y"), f.FindGlyph('Q')->y);
    BuiltinResult ftInfo = CallBuiltin("font_get_info", {Num(ft)});
    EXPECT_EQ(number(ftInfo.value.get()->obj, "freetype"), 1);
    BuiltinResult fromData = CallBuiltin("font_cache_glyph", {Num(0), Num('B')});
    EXPECT_EQ(number(fromData.value.get()->obj, "x"), 10);
    EXPECT_NE(CallBuiltin("font_cache_glyph", {Num(7), Num('A')}).error.find("invalid reference to (font) - requested 7"),
              std::string::npos);
    // A slot of the table that holds no font: undefined, or the missing-font report.
    ASSERT_EQ(CallBuiltin("font_delete", {Num(ft)}).error, "");
    EXPECT_EQ(CallBuiltin("font_get_info", {Num(ft)}).kind, RV_UNDEFINED);
    EXPECT_NE(CallBuiltin("font_cache_glyph", {Num(ft), Num('A')}).error.find("trying to get texture from non-existing font"),
              std::string::npos);
}

// ---- distance-field text ----

namespace {

constexpr uint32_t kTextBlue = 0xFFFF0000u;
constexpr uint32_t kTextMagenta = 0xFFFF00FFu;

// A distance-field font on a page of four constant quadrants (alpha 230,
// 110, 50 and 0): glyphs A, B, C and D sit in them, so every pixel of a
// glyph's quad samples one distance, deep inside the core, the outline, the
// glow, or outside all of them.
GameImage SdfGame()
{
    Writer w;
    TpagLabels tpag = AddTpag(w, {TexturePageEntryDesc{0, 0, 64, 64, 0, 0, 64, 64, 64, 64, 0}});
    std::vector<uint8_t> texels(64 * 64 * 4, 0xFF);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) texels[size_t(y * 64 + x) * 4 + 3] = y < 32 ? (x < 32 ? 230 : 110) : (x < 32 ? 50 : 0);
    AddTxtr(w, {TextureDesc{.width = 64, .height = 64, .blob = RawBlob(64, 64, texels)}});
    FontDesc f;
    f.entry = tpag.entries[0];
    f.sdfSpread = 4;
    f.lineHeight = 10;
    const auto glyph = [](uint16_t code, int16_t x, int16_t y) {
        return FontGlyphDesc{.code = code, .x = x, .y = y, .width = 8, .height = 8, .advance = 20};
    };
    f.glyphs = {glyph('A', 12, 12), glyph('B', 44, 12), glyph('C', 12, 44), glyph('D', 44, 44)};
    AddFont(w, {f});
    std::vector<std::optional<ShaderDesc>> shaders;
    for (int mode = 0; mode < 3; ++mode) {
        ShaderDesc d;
        d.name = kSdfShaderNames[mode];
        d.vertex = shader_test::ProgramOf(kSdfVertexProgram);
        d.pixel = shader_test::ProgramOf(kSdfPixelPrograms[mode]);
        d.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
        shaders.push_back(d);
    }
    AddShdr(w, shaders);
    return {w.Build(), 17};
}

class SdfText : public Text {
protected:
    void SetUp() override
    {
        Text::SetUp();
        SdfText_RegisterShaders();
        ASSERT_TRUE(Load(SdfGame()));
        const ChunkPlace* place = game.image.FindChunk("SHDR");
        ASSERT_NE(place, nullptr);
        const DataView view(game.image.bytes.data(), uint32_t(game.image.bytes.size()));
        ChunkReader chunk(view, DataFile_Tag("SHDR"), place->header + 8, place->length);
        ASSERT_TRUE(SHDR_Load(chunk));
        Shader_Load();
        ASSERT_TRUE(Font_FromIndex(0)->sdf);
        GR_Text_SetFont(0);
        Draw_SetColour(0xFFFFFF);
    }
    void TearDown() override
    {
        Shader_Free();
        Text::TearDown();
    }
    // A glyph's quad with its pen at (p, y): spread 4 around the 8 x 8 image,
    // widened by the half-texel inset.
    static Rect Quad(float p, float y) { return {p - 5.5f, y - 5.5f, p + 5.5f, y + 5.5f}; }
};

} // namespace

TEST_F(SdfText, PlainOutlinedGlowingAndShadowedGoldenImages)
{
    FontEffects& e = Font_FromIndex(0)->effects;
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::vector<std::pair<Rect, uint32_t>> want; // painted in order
    } cases[] = {
        {"plain: the vertex colour inside the edge", [&] { Draw_SetColour(0x0000FF); },
         {{Quad(8, 10), kTextRed}}},
        {"effects: core, outline and glow",
         [&] {
             e.enabled = true;
             e.coreColour = 0xFF0000FF;
             e.outlineEnable = true, e.outlineDistance = 2, e.outlineColour = 0xFF00FF00;
             e.glowEnable = true, e.glowStart = 2.5f, e.glowEnd = 4, e.glowColour = 0xFFFF0000;
         },
         {{Quad(8, 10), kTextRed}, {Quad(28, 10), kTextGreen}, {Quad(8, 40), kTextBlue}}},
        {"drop shadow: a shadow pass first at its offset",
         [&] {
             e.enabled = true;
             e.coreColour = 0xFF0000FF;
             e.dropShadowEnable = true, e.dropShadowOffsetX = 3, e.dropShadowOffsetY = 2;
             e.dropShadowColour = 0xFFFF00FF;
         },
         {{Quad(11, 12), kTextMagenta}, {Quad(8, 10), kTextRed}}},
    };
    for (const Case& c : cases) {
        e = FontEffects{};
        Draw_SetColour(0xFFFFFF);
        c.setUp();
        Draw_Clear(0);
        GR_Text_Draw(8, 10, "AB", -1, -1);
        GR_Text_Draw(8, 40, "CD", -1, -1);
        GR_VertexBatch_Flush();
        EXPECT_EQ(Font_SDFMode(), -1) << c.name;
        EXPECT_EQ(Shader_InEffect(), nullptr) << c.name;
        std::vector<uint32_t> want(64 * 64, kTextBlack);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                for (const auto& [q, colour] : c.want) {
                    const float t1[3][2] = {{q.l, q.t}, {q.r, q.t}, {q.r, q.b}};
                    const float t2[3][2] = {{q.r, q.b}, {q.l, q.b}, {q.l, q.t}};
                    if (fill_rule::Covered(t1, x, y) || fill_rule::Covered(t2, x, y)) want[size_t(y * 64 + x)] = colour;
                }
        const std::vector<uint32_t> got = Frame();
        int wrong = 0;
        for (int i = 0; i < 64 * 64 && wrong < 5; ++i)
            if (got[size_t(i)] != want[size_t(i)]) {
                ADD_FAILURE() << c.name << ": pixel (" << i % 64 << ", " << i / 64 << ") is " << std::hex
                              << got[size_t(i)] << " not " << want[size_t(i)];
                ++wrong;
            }
    }
    // Nearest sampling is back after the passes.
    EXPECT_EQ(g_RenderStateManager.GetSamplerState(0, SS_MAGFILTER), 0u);
    // A second begin leaves the first mode as it is.
    e.enabled = e.dropShadowEnable = true;
    Font_BeginSDFDraw(*Font_FromIndex(0), false, nullptr);
    EXPECT_EQ(Font_SDFMode(), 1);
    Font_BeginSDFDraw(*Font_FromIndex(0), true, nullptr);
    EXPECT_EQ(Font_SDFMode(), 1);
    Font_EndSDFDraw();
    EXPECT_EQ(Font_SDFMode(), -1);
}

// Only a shader in effect keeps a pass from selecting its SDF shader; one
// merely requested is replaced.
TEST_F(SdfText, OnlyAShaderInEffectStopsThePass)
{
    ShaderResource* other = Shader_FromIndex(Shader_FindByName(kSdfShaderNames[1]));
    ASSERT_NE(other, nullptr);
    Shader_Set(other);
    ASSERT_EQ(Shader_InEffect(), nullptr);
    Font_BeginSDFDraw(*Font_FromIndex(0), false, nullptr);
    EXPECT_EQ(Font_SDFMode(), 0);
    EXPECT_EQ(Shader_InEffect(), Shader_FromIndex(Shader_FindByName(kSdfShaderNames[0])));
    Font_EndSDFDraw();
    Shader_Set(other);
    Shader_Apply();
    Font_BeginSDFDraw(*Font_FromIndex(0), false, nullptr);
    EXPECT_EQ(Font_SDFMode(), -1);
    EXPECT_EQ(Shader_InEffect(), other);
    Shader_Set(nullptr);
    Shader_Apply();
}

// ---- sprite fonts ----

TEST_F(Text, SpriteFontsMeasureTheirFramesAndDrawThem)
{
    // A 4 x 4 sprite of five frames side by side on a page: frame j is a
    // solid block of its own colour, trimmed to 3 x 4 at x 1 for frame 1.
    testsupport::RegisterOnce("font_add_sprite", &TextDraw_RegisterFontBuiltins);
    std::vector<uint32_t> px(20 * 4);
    const uint32_t colours[5] = {kTextRed, kTextGreen, 0xFFFF0000u, 0xFF00FFFFu, 0xFFFFFF00u};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 20; ++x) px[size_t(y * 20 + x)] = colours[x / 4];
    const int32_t page = Texture_CreateFromData(20, 4, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4, 6);
    CSprite* sprite = TestSprite_Define(0, 4, 4, 0, 0, 5);
    for (int16_t j = 0; j < 5; ++j) {
        const TexturePageEntry e = j == 1 ? TexturePageEntry{5, 0, 3, 4, 1, 0, 3, 4, 4, 4, int16_t(page)}
                                          : TexturePageEntry{int16_t(4 * j), 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(page)};
        sprite->tpes.push_back(TPE_Add(e));
    }
    using callbyname::Num;
    using callbyname::Str;
    // A, B, C over five frames: an added space as wide as the widest glyph; first 32, last 36.
    const BuiltinResult abc = CallBuiltin("font_add_sprite_ext", {Num(0), Str("ABC"), Num(1), Num(1)});
    ASSERT_EQ(abc.error, "");
    const Font* f = Font_FromIndex(int32_t(abc.value.get()->v64 & 0xFFFFFFFF));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->glyphs.size(), 4u);
    EXPECT_EQ(f->first, 32u);
    EXPECT_EQ(f->last, 36);
    EXPECT_EQ(f->LineHeight(), 4);
    EXPECT_EQ(f->FindGlyph('B')->advance, 4) << "trimmed to 3, plus the separation";
    EXPECT_EQ(f->FindGlyph('B')->xOffset, -1);
    EXPECT_EQ(f->FindGlyph(' ')->advance, 5);
    // Not proportional: every glyph the sprite's width plus the separation.
    const BuiltinResult fixed = CallBuiltin("font_add_sprite", {Num(0), Num(65), Num(0), Num(2)});
    const Font* g = Font_FromIndex(int32_t(fixed.value.get()->v64 & 0xFFFFFFFF));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->glyphs.size(), 6u);
    for (const FontGlyph& glyph : g->glyphs) EXPECT_EQ(glyph.advance, 6) << glyph.code;
    EXPECT_EQ(g->FindGlyph('E')->width, 4) << "the fifth frame";
    EXPECT_NE(CallBuiltin("font_add_sprite", {Num(7), Num(65), Num(0), Num(0)}).error.find(
                  "Trying to create font from non-existing sprite."),
              std::string::npos);
    BuiltinResult info = CallBuiltin("font_get_info", {abc.value});
    VVObjectBase* glyphs = info.value.get()->obj->FindMemberByName("glyphs")->obj;
    VVObjectBase* b = glyphs->FindMemberByName("B")->obj;
    EXPECT_EQ(b->MemberCount(), 1);
    EXPECT_EQ(b->FindMemberByName("char")->val, 1) << "a sprite font's glyph holds its frame";

    // Replaced in place: the index and its name stay, the glyphs are the new sprite font's.
    const int32_t replaced = int32_t(fixed.value.get()->v64 & 0xFFFFFFFF);
    const std::string name = Font_GetName(replaced);
    const struct {
        const char* builtin;
        std::vector<callbyname::Value> args;
        const char* error; // a part of the error raised (null: none)
        size_t glyphs;     // of the font at the replaced index afterwards
    } replacements[] = {
        {"font_replace_sprite_ext", {fixed.value, Num(0), Str("XY"), Num(1), Num(0)}, nullptr, 3},
        {"font_replace_sprite", {fixed.value, Num(0), Num(48), Num(0), Num(0)}, nullptr, 6},
        {"font_replace_sprite", {fixed.value, Num(7), Num(48), Num(0), Num(0)},
         "Trying to replace font from non-existing sprite.", 6},
        {"font_replace_sprite_ext", {fixed.value, Num(7), Str("XY"), Num(1), Num(0)},
         "Trying to replace font from non-existing sprite.", 6},
    };
    for (const auto& c : replacements) {
        const BuiltinResult r = CallBuiltin(c.builtin, c.args);
        if (c.error) EXPECT_NE(r.error.find(c.error), std::string::npos) << c.builtin << ": " << r.error;
        else EXPECT_EQ(r.number, 1) << c.builtin << ": " << r.error;
        ASSERT_NE(Font_FromIndex(replaced), nullptr);
        EXPECT_EQ(Font_FromIndex(replaced)->glyphs.size(), c.glyphs) << c.builtin;
        EXPECT_EQ(Font_GetName(replaced), name);
    }
    EXPECT_EQ(Font_FromIndex(replaced)->FindGlyph('4')->width, 4) << "a glyph per frame from '0' (its width holds the frame)";
    // A deleted font is not replaced; a sprite without frames makes no font, so the old one stays.
    CallBuiltin("font_delete", {fixed.value});
    ASSERT_EQ(Font_FromIndex(replaced), nullptr);
    EXPECT_NE(CallBuiltin("font_replace_sprite", {fixed.value, Num(0), Num(48), Num(0), Num(0)})
                  .error.find("Trying to replace non-existing font."),
              std::string::npos);
    TestSprite_Define(1, 4, 4, 0, 0, 0);
    EXPECT_EQ(CallBuiltin("font_replace_sprite_ext", {abc.value, Num(1), Str("AB"), Num(1), Num(0)}).number, 0);
    EXPECT_EQ(Font_FromIndex(int32_t(abc.value.get()->v64 & 0xFFFFFFFF)), f);

    // Drawn: each character's frame at its pen (the trimmed frame at its trim).
    GR_Text_SetFont(int32_t(abc.value.get()->v64 & 0xFFFFFFFF));
    Draw_SetColour(0xFFFFFF);
    Draw_Clear(0);
    GR_Text_Draw(10, 20, "AB C", -1, -1);
    GR_VertexBatch_Flush();
    const std::vector<uint32_t> got = Frame();
    std::vector<uint32_t> want(64 * 64, kTextBlack);
    const auto block = [&](int x0, int w, uint32_t colour) {
        for (int y = 20; y < 24; ++y)
            for (int x = x0; x < x0 + w; ++x) want[size_t(y * 64 + x)] = colour;
    };
    block(10, 4, kTextRed);      // A at pen 10, advance 5
    block(15, 3, kTextGreen);    // B at pen 15: drawn at offset -1, its image trimmed at 1
    block(24, 4, 0xFFFF0000u);   // C after B's 4 and the space's 5
    int wrong = 0;
    for (int i = 0; i < 64 * 64 && wrong < 5; ++i)
        if (got[size_t(i)] != want[size_t(i)]) {
            ADD_FAILURE() << "pixel (" << i % 64 << ", " << i / 64 << ") is " << std::hex << got[size_t(i)] << " not "
                          << want[size_t(i)];
            ++wrong;
        }
    Sprite_FreeAll();
}

// The added space takes the widest advance of the other glyphs, also when a
// negative separation makes every advance negative; a space in the string
// past the sprite's frames has no frame, so a space is added all the same.
TEST_F(Text, SpriteFontsAddTheirSpaceWithTheWidestAdvance)
{
    std::vector<uint32_t> px(8 * 4, kTextRed);
    const int32_t page = Texture_CreateFromData(8, 4, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4, 6);
    CSprite* sprite = TestSprite_Define(0, 8, 4, 0, 0, 2);
    for (int j = 0; j < 2; ++j) // 8 wide, each frame trimmed to 3 at x 1
        sprite->tpes.push_back(TPE_Add(TexturePageEntry{0, 0, 3, 4, 1, 0, 3, 4, 8, 4, int16_t(page)}));
    const struct {
        const char* text;
        int32_t separation;
        size_t glyphs;
        int32_t space;
    } cases[] = {
        {"AB", 1, 3, 4},   // 3 + 1
        {"AB", -6, 3, -3}, // every advance 3 - 6
        {"AB C", 0, 3, 3}, // the string's space has no frame
    };
    for (const auto& c : cases) {
        const std::unique_ptr<Font> f = SpriteFont_Make(0, c.text, true, c.separation);
        ASSERT_TRUE(f->valid);
        EXPECT_EQ(f->glyphs.size(), c.glyphs) << c.text;
        const FontGlyph* space = f->FindGlyph(' ');
        ASSERT_NE(space, nullptr) << c.text;
        EXPECT_EQ(space->code, 32) << c.text;
        EXPECT_EQ(space->advance, c.space) << c.text << " " << c.separation;
    }
    // A sprite without texture page entries (a vector sprite) makes no font.
    CSprite* vector = TestSprite_Define(1, 8, 4, 0, 0, 2);
    vector->kind = 1;
    EXPECT_FALSE(SpriteFont_Make(1, "AB", true, 0)->valid);
    Sprite_FreeAll();
}

TEST_F(Text, SpriteFontFramesArePlacedAndColouredByEachForm)
{
    // One white 4 x 4 frame with its origin at (2, 1): the plain forms place a
    // glyph's frame by the origin; a frame's text line puts its top-left at the
    // pen; the colour forms draw it whole with the line's colours.
    const std::vector<uint32_t> px(16, 0xFFFFFFFFu);
    const int32_t page = Texture_CreateFromData(4, 4, reinterpret_cast<const uint8_t*>(px.data()), 64, 6);
    CSprite* sprite = TestSprite_Define(0, 4, 4, 2, 1, 1);
    sprite->tpes.push_back(TPE_Add(TexturePageEntry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(page)}));
    const int32_t font = Font_AddMade(SpriteFont_Make(0, "A", true, 0));
    ASSERT_GE(font, 0);
    GR_Text_SetFont(font);
    Draw_SetColour(0xFFFFFF);
    const Font& f = *Font_FromIndex(font);
    TextBlock block;
    GR_Text_LayoutBlock(f, "A", block, 100, 100, 0, true, 0, 0, 0);
    constexpr uint32_t kBlue = 0xFF0000, kRed = 0x0000FF; // script colours, left to right
    const struct {
        const char* form;
        std::function<void()> draw;
        Rect at;
        bool gradient;
    } forms[] = {
        {"draw_text", [] { GR_Text_Draw(10, 20, "A", -1, -1); }, {8, 19, 12, 23}, false},
        {"text element", [&] { GR_Text_DrawBlock(f, 10, 20, block, 0, 0xFFFFFF, 1, false); }, {10, 20, 14, 24}, false},
        {"draw_text_colour", [] { GR_Text_DrawColour(10, 20, "A", -1, -1, kBlue, kRed, kRed, kBlue, 1); },
         {8, 19, 12, 23}, true},
        {"draw_text_transformed_colour",
         [] { GR_Text_DrawTransformedColour(10, 20, "A", -1, -1, 1, 1, 0, kBlue, kRed, kRed, kBlue, 1); },
         {8, 19, 12, 23}, true},
    };
    for (const auto& c : forms) {
        if (!c.gradient) {
            ExpectImage(c.draw, {c.at}, 0xFFFFFFFFu, c.form);
            continue;
        }
        Draw_Clear(0);
        c.draw();
        GR_VertexBatch_Flush();
        const std::vector<uint32_t> got = Frame();
        const int row = int(c.at.t) + 1;
        const uint32_t left = got[size_t(row * 64 + int(c.at.l))], right = got[size_t(row * 64 + int(c.at.r) - 1)];
        EXPECT_GT((left >> 16) & 0xFF, left & 0xFF) << c.form << ": the left column is blue, " << std::hex << left;
        EXPECT_GT(right & 0xFF, (right >> 16) & 0xFF) << c.form << ": the right column is red, " << std::hex << right;
        EXPECT_EQ(got[size_t(row * 64 + int(c.at.l) - 1)], kTextBlack) << c.form << ": nothing left of the frame";
        EXPECT_EQ(got[size_t((int(c.at.t) - 1) * 64 + int(c.at.l))], kTextBlack) << c.form << ": nothing above it";
    }
    Sprite_FreeAll();
}

// ---- text in a frame ----

namespace {

std::vector<std::string> BlockLines(const TextBlock& b) { return LineTexts(b, b.lines.size()); }

} // namespace

TEST_F(Text, FramesLayOutParagraphsWordsAndAlignment)
{
    const Font& f = *Font_Default(); // advance 9, line height 21
    TextBlock b;
    struct Case {
        const char* text;
        float width;
        uint32_t alignment;
        bool wrap;
        std::vector<std::string> lines;
    } cases[] = {
        {"ab\r\ncd", 100, 0, true, {"ab", "cd"}},
        {"ab   cd", 100, 0, true, {"ab cd"}},
        {"  ab", 100, 0, true, {"ab"}},
        {"ab cd ef", 50, 0, true, {"ab cd", "ef"}},
        {"abcdefghij cd", 40, 0, true, {"abcdefghij", "cd"}},
        {"ab cdefghijkl ef", 40, 0, true, {"ab", "cdefghijkl", "ef"}},
        {"ab\n\ncd", 100, 0, false, {"ab", "", "cd"}},
    };
    for (const Case& c : cases) {
        GR_Text_LayoutBlock(f, c.text, b, c.width, 100, c.alignment, c.wrap, 0, 0, 0);
        EXPECT_EQ(BlockLines(b), c.lines) << c.text;
    }
    // Collapsed spaces count once; lines step by the line height and the spacings.
    GR_Text_LayoutBlock(f, "ab   cd\nef", b, 100, 100, 0, true, 0, 2, 5);
    ASSERT_EQ(b.lines.size(), 2u);
    EXPECT_EQ(b.lines[0].width, 45);
    EXPECT_EQ(b.lines[1].y, 21 + 2 + 5);
    EXPECT_EQ(b.height, 21 + 2 + 5 + 21);
    // The widest line counts the lines a wrap closes, not a paragraph's remainder.
    GR_Text_LayoutBlock(f, "ab cd ef", b, 50, 100, 0, true, 0, 0, 0);
    ASSERT_EQ(b.lines.size(), 2u);
    EXPECT_EQ(b.widest, b.lines[0].width);
    GR_Text_LayoutBlock(f, "ab cd", b, 100, 100, 0, true, 0, 0, 0);
    EXPECT_EQ(b.widest, 0);
    // Justified: every line but the last of its paragraph spreads its words.
    GR_Text_LayoutBlock(f, "aa bb cc dd ee ff", b, 50, 100, 3, true, 0, 0, 0);
    ASSERT_EQ(b.lines.size(), 3u);
    EXPECT_GT(b.lines[0].gap, 0);
    EXPECT_GT(b.lines[1].gap, 0);
    EXPECT_EQ(b.lines[2].gap, 0);
    // Unwrapped centre: within the widest line; no vertical alignment.
    GR_Text_LayoutBlock(f, "abcd\nab", b, 500, 500, 1 | 2u << 8, false, 0, 0, 0);
    EXPECT_EQ(b.lines[1].x, 9);
    EXPECT_EQ(b.lines[0].y, 0);
    // Wrapped bottom: the free height moves every line.
    GR_Text_LayoutBlock(f, "ab", b, 100, 100, 2u << 8, true, 0, 0, 0);
    EXPECT_EQ(b.lines[0].y, 100 - 21);
}

TEST_F(Text, LongRunsOfSpacesLayOutInLinearTime)
{
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "w" + std::string(500, ' ');
    TextBlock b;
    GR_Text_LayoutBlock(*Font_Default(), text.c_str(), b, 90, 1000, 0, true, 0, 0, 0);
    ASSERT_EQ(b.lines.size(), 400u); // five words of "w" and a space a line
    EXPECT_EQ(BlockLines(b)[0], "w w w w w");
}

TEST_F(Text, BlockLinesDrawWithLetterAndWordSpacing)
{
    ASSERT_TRUE(Load(Build({TestFont()})));
    GR_Text_SetFont(0);
    const Font& f = *Font_FromIndex(0);
    TextBlock b;
    GR_Text_LayoutBlock(f, "A A", b, 100, 100, 0, true, 2, 0, 0);
    ExpectImage([&] { GR_Text_DrawBlock(f, 10, 10, b, 2, 0x0000FF, 1, false); }, {A(10, 10), A(10 + 7 + 2 + 4 + 2, 10)},
                kTextRed, "letter spacing");
    b.lines[0].gap = 3;
    ExpectImage([&] { GR_Text_DrawBlock(f, 10, 10, b, 2, 0x0000FF, 1, false); }, {A(10, 10), A(10 + 7 + 2 + 4 + 2 + 3, 10)},
                kTextRed, "word spacing");
    // An unwrapped line is measured as draw_text measures: the letter
    // spacing added and the width truncated after each character.
    GR_Text_LayoutBlock(f, "AA", b, 100, 100, 0, false, -1.5f, 0, 0);
    EXPECT_EQ(b.widest, 12) << "7, then 7 - 1.5 truncated to 5, then 5 + 7";
}

TEST_F(FontFiles, EffectsTakeOnlyTheKeysGivenClamped)
{
    ASSERT_TRUE(Load(Build({TestFont()})));
    using callbyname::Num;
    callbyname::Value params;
    RValue_NewStruct(params.get());
    InitStructObject(params.get()->obj);
    VVObjectBase* s = params.get()->obj;
    RValue_AssignReal(s->FindOrCreateMemberByName("outlineColor"), 0x123456);
    RValue_AssignReal(s->FindOrCreateMemberByName("thickness"), 99);
    RValue_AssignReal(s->FindOrCreateMemberByName("glowStart"), -3);
    EXPECT_EQ(CallBuiltin("font_enable_effects", {Num(0), Num(1), params}).error, "");
    const FontEffects& e = Font_FromIndex(0)->effects;
    const FontEffects defaults{};
    EXPECT_TRUE(e.enabled);
    EXPECT_EQ(e.outlineColour, 0x123456u);
    EXPECT_EQ(e.thickness, 32);
    EXPECT_EQ(e.glowStart, 0);
    EXPECT_EQ(e.glowEnd, defaults.glowEnd);
    EXPECT_EQ(e.coreColour, defaults.coreColour);
    EXPECT_EQ(e.dropShadowColour, defaults.dropShadowColour);
    EXPECT_NE(CallBuiltin("font_enable_effects", {Num(5), Num(1)}).error.find("font_enable_effects() - font not found"),
              std::string::npos);
}

TEST_F(Text, WrappedTextOverflowingItsFrameByMoreThanTwoPixelsIsClipped)
{
    ASSERT_TRUE(Load(Build({TestFont()})));
    float world[16], moved[16];
    GR_Matrix_Get(MATRIX_WORLD, world);
    for (int i = 0; i < 16; ++i) moved[i] = world[i];
    moved[12] += 10, moved[13] += 10;
    // "AB" lays out 13 wide: 3 over a frame of 10 clips to the frame's 11 columns, 2 over 11 does not.
    struct Case {
        float frameWidth;
        Rect clip;
    } cases[] = {{10, {10, 10, 21, 21}}, {11, {0, 0, 64, 64}}};
    // The stencil needs a depth-stencil target: a surface has one.
    const int32_t surface = GR_Surface_Create(64, 64, -1, 6);
    ASSERT_GE(surface, 0);
    for (const Case& c : cases) {
        ExpectImage(
            [&] {
                GR_Matrix_Set(MATRIX_WORLD, moved);
                GR_DrawTextBlock("AB", 0, 0x0000FF, 1, c.frameWidth, 10, 0, true, 0, 0, 0, false);
                GR_Matrix_Set(MATRIX_WORLD, world);
            },
            {A(10, 10), B(15, 10)}, kTextRed, "frame " + std::to_string(int(c.frameWidth)), c.clip, surface);
        EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_STENCILENABLE), 0u);
        EXPECT_EQ(GR_Text_GetFont(), -1); // the font, colour and alpha come back
        EXPECT_EQ(Draw_GetColour() & 0xFFFFFF, 0x0000FFu);
    }
}
