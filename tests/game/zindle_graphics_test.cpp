// The game's generated graphics: sprites drawn where their descriptions say,
// images that never share pixels on their pages, and the loaded game's
// sprites, fonts and tile sets as generated, drawn by the runtime where
// FreeType puts their glyphs. (The lists' reader is tested with the writer's
// tests, under the sanitizer.)
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/compiled.h"
#include "core/gc.h"
#include "draw/font.h"
#include "draw/text.h"
#include "game/assets.h"
#include "runner/harness.h"
#include "runner/runner_test_support.h"
#include "world/background.h"
#include "world/sprites.h"
#include "zindle_data_build.h"
#include "zindle_data_graphics.h"
#include "zindle_start.h"

namespace {

using namespace zindle;
using namespace ZindleAssets;

class ZindleGraphics : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        s_set = ZindleData::MakeGraphics(ZindleData::kSourceDataDir, error);
        ASSERT_TRUE(s_set) << error;
    }
    static void TearDownTestSuite() { s_set.reset(); }
    void SetUp() override { ASSERT_TRUE(s_set); }

    // A sprite frame's pixel as 0xRRGGBBAA, read from its page.
    static uint32_t PixelOf(int32_t sprite, int32_t frame, int32_t x, int32_t y)
    {
        const PagePlace& at = s_set->sprites[size_t(sprite)].frames[size_t(frame)];
        return s_set->pages[size_t(at.page)].At(at.x + x, at.y + y);
    }

    static inline std::optional<GraphicsSet> s_set;
};

TEST_F(ZindleGraphics, SpritesAreDrawnWhereTheirDescriptionsSay)
{
    struct Case {
        int32_t sprite, width, height, xOrigin, yOrigin, frames, frame;
        int32_t inX, inY;
        uint32_t inside; // opaque 0xRRGGBB
        int32_t outX, outY; // transparent, possibly just beyond the frame
    };
    const Case cases[] = {
        // The counters' badges: the rim and the small shape above in the
        // counter's colour, the lower half (under the number) dark.
        {Spr::hud_hearts, 48, 48, 24, 24, 1, 0, 24, 36, 0x141223, 0, 0},
        {Spr::hud_hearts, 48, 48, 24, 24, 1, 0, 24, 1, 0xff75ba, 47, 47},
        {Spr::hud_hearts, 48, 48, 24, 24, 1, 0, 24, 13, 0xff75ba, 47, 0},
        {Spr::hud_courage, 88, 48, 44, 24, 1, 0, 20, 36, 0x141223, 0, 0},
        {Spr::zindleblast, 32, 32, 16, 16, 1, 0, 16, 1, 0x4de1ff, 16, 16}, // a ring: its centre is empty
        {Spr::button_play_highlighted, 144, 40, 72, 20, 1, 0, 6, 20, 0xffd23f, -1, -1},
        {Spr::button_play_highlighted, 144, 40, 72, 20, 1, 0, 0, 0, 0x101820, 144, 40},
        {Spr::settings_row, 152, 40, 76, 20, 4, 3, 4, 4, 0x2a2f4a, 152, 0},
        {Spr::menu_backdrop, 640, 320, 0, 0, 1, 0, 320, 160, 0x1b2140, 640, 320},
        {Spr::warning_controller, 640, 320, 0, 0, 1, 0, 5, 5, 0x101820, -1, 0},
        {5, 32, 32, 16, 16, 1, 0, 30, 16, 0x911eb4, 2, 2}, // a plain arrow: the tip, a corner
        {10, 32, 32, 16, 16, 10, 7, 3, 3, 0x008080, -1, 5}, // a strip of digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sprite " + std::to_string(c.sprite));
        const SpriteDescription& description = s_set->sprites[size_t(c.sprite)].description;
        EXPECT_EQ(description.width, c.width);
        EXPECT_EQ(description.height, c.height);
        EXPECT_EQ(description.xOrigin, c.xOrigin);
        EXPECT_EQ(description.yOrigin, c.yOrigin);
        ASSERT_EQ(description.frames, c.frames);
        EXPECT_EQ(PixelOf(c.sprite, c.frame, c.inX, c.inY), c.inside << 8 | 0xFF);
        EXPECT_EQ(PixelOf(c.sprite, c.frame, c.outX, c.outY) & 0xFF, 0u);
    }
    // Each frame of a strip of digits shows its own.
    const auto frameImage = [](int32_t frame) {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 32; ++x) pixels.push_back(PixelOf(10, frame, x, y));
        return pixels;
    };
    for (int32_t f = 1; f < 10; ++f) EXPECT_NE(frameImage(f), frameImage(f - 1)) << f;
}

TEST_F(ZindleGraphics, TheWallTilesAreAnEmptyTileThenShadedBlocks)
{
    ASSERT_EQ(s_set->tileSets.size(), size_t(Tset::count));
    const BuiltTileSet& walls = s_set->tileSets[Tset::ts_walls];
    ASSERT_EQ(walls.description.frames, 8);
    const Canvas& page = s_set->pages[size_t(walls.place.page)];
    // Pixel (x, y) of tile n, with the tiles' borders between them.
    const auto pixel = [&](int32_t n, int32_t x, int32_t y) {
        const int32_t cell = 32 + 2 * kTileBorder;
        return page.At(walls.place.x + (n % walls.columns) * cell + kTileBorder + x,
                       walls.place.y + (n / walls.columns) * cell + kTileBorder + y);
    };
    EXPECT_EQ(pixel(0, 16, 16), 0u);
    EXPECT_EQ(pixel(1, 16, 16), 0x5a6ab0FFu);
    EXPECT_EQ(pixel(2, 16, 16), 0x4e5c9aFFu); // seven eighths
    EXPECT_EQ(pixel(4, 0, 0), 0x101820FFu);   // the border
    EXPECT_EQ(pixel(4, -1, 0), 0u);           // the space between tiles
}

TEST_F(ZindleGraphics, ImagesLieInsideTheirPagesAndNeverOverlap)
{
    struct Rect {
        PagePlace at;
        int32_t w, h;
    };
    std::vector<Rect> rects;
    for (const BuiltSprite& s : s_set->sprites)
        for (const PagePlace& at : s.frames) rects.push_back({at, s.description.width, s.description.height});
    for (const BuiltFont& f : s_set->fonts) rects.push_back({f.place, f.atlasWidth, f.atlasHeight});
    for (const BuiltTileSet& t : s_set->tileSets) rects.push_back({t.place, t.imageWidth, t.imageHeight});
    for (size_t i = 0; i < rects.size(); ++i) {
        const Rect& a = rects[i];
        ASSERT_LT(size_t(a.at.page), s_set->pages.size());
        EXPECT_GE(a.at.x, kPagePadding);
        EXPECT_GE(a.at.y, kPagePadding);
        EXPECT_LE(a.at.x + a.w + kPagePadding, kPageSize);
        EXPECT_LE(a.at.y + a.h + kPagePadding, kPageSize);
        for (size_t j = i + 1; j < rects.size(); ++j) {
            const Rect& b = rects[j];
            if (a.at.page != b.at.page) continue;
            const bool apart = a.at.x + a.w + kPagePadding <= b.at.x || b.at.x + b.w + kPagePadding <= a.at.x ||
                               a.at.y + a.h + kPagePadding <= b.at.y || b.at.y + b.h + kPagePadding <= a.at.y;
            EXPECT_TRUE(apart) << "images " << i << " and " << j;
        }
    }
}

// FreeType's width of a line: the sum of the hinted advances.
int32_t FreeTypeWidth(const std::string& file, int32_t size, const std::string& text)
{
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    int32_t width = -1;
    if (FT_Init_FreeType(&lib) == 0 && FT_New_Face(lib, file.c_str(), 0, &face) == 0 &&
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)) == 0) {
        width = 0;
        for (unsigned char c : text)
            if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0) width += int32_t((face->glyph->advance.x + 32) >> 6);
    }
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
    return width;
}

TEST_F(ZindleGraphics, TheLoadedGameHasTheSpritesAndFontsAsGenerated)
{
    runner_test::TempFolder folder;
    std::string error;
    ASSERT_TRUE(gametest::StartZindle(folder.Path(), error)) << error;

    for (const BuiltSprite& b : s_set->sprites) {
        const SpriteDescription& s = b.description;
        SCOPED_TRACE(s.name);
        const CSprite* sprite = Sprite_FromIndex(s.index);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->width, s.width);
        EXPECT_EQ(sprite->height, s.height);
        EXPECT_EQ(sprite->xOrigin, s.xOrigin);
        EXPECT_EQ(sprite->yOrigin, s.yOrigin);
        EXPECT_EQ(sprite->frameCount, s.frames);
        EXPECT_EQ(std::vector<float>(sprite->bbox, sprite->bbox + 4),
                  (std::vector<float>{float(s.boxLeft), float(s.boxTop), float(s.boxRight), float(s.boxBottom)}));
        // A still sprite does not animate; the others keep the runtime's default speed.
        EXPECT_EQ(sprite->playbackSpeed, s.still ? 0.0f : CSprite().playbackSpeed);
    }
    EXPECT_TRUE(s_set->sprites[Spr::settings_row].description.still);
    EXPECT_TRUE(s_set->sprites[Spr::settings_row_highlighted].description.still);

    ASSERT_EQ(Background_Count(), Tset::count);
    for (const BuiltTileSet& t : s_set->tileSets) {
        SCOPED_TRACE(t.description.name);
        EXPECT_EQ(std::string(Background_Name(t.description.index)), std::string(kTileSets[t.description.index].name));
        const CBackground* set = Background_Get(t.description.index);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->tileWidth, t.description.width);
        EXPECT_EQ(set->tileHeight, t.description.height);
        EXPECT_EQ(set->columns, t.columns);
        EXPECT_EQ(set->tileCount, t.description.frames);
        EXPECT_EQ(set->borderX, kTileBorder);
        EXPECT_EQ(Background_TileId(set, 3, 0), 3u);
    }

    const std::string line = "Zindle: 1280 x 640, {ok}?";
    std::vector<uint32_t> text(line.begin(), line.end());
    text.push_back(0);
    for (const FontEntry& e : kFonts) {
        SCOPED_TRACE(std::string(e.name));
        const Font* font = Font_FromIndex(e.index);
        ASSERT_NE(font, nullptr);
        for (uint32_t c = kFirstGlyph; c <= kLastGlyph; ++c) EXPECT_NE(font->FindGlyph(c), nullptr) << c;
        const int32_t expected =
            FreeTypeWidth(std::string(HV_DEJAVU_DIR) + "/" + DejaVuFile(std::string(e.face)), e.size, line);
        ASSERT_GT(expected, 0);
        EXPECT_EQ(Font_TextWidth(*font, text.data(), 0), expected);
    }
    Harness_Stop();
}

// The runtime draws from the generated pages: a sprite at its origin with
// its colours, a glyph where FreeType puts it below the line's top.
TEST_F(ZindleGraphics, TheRuntimeDrawsTheGeneratedSpritesAndGlyphs)
{
    runner_test::TempFolder folder;
    std::string error;
    ASSERT_TRUE(gametest::StartZindle(folder.Path(), error)) << error;
    CInstance* self = reinterpret_cast<CInstance*>(GC_GlobalObject());
    const auto call = [&](const FunctionSlot& slot, auto... args) {
        return hvl::CallBuiltin(self, self, slot, hvl::Value(args)...);
    };
    constexpr int32_t kSide = 96, kTextX = 60, kTextY = 8;
    const hvl::Value surface = call(HVL_FUNC("surface_create"), kSide, kSide);
    call(HVL_FUNC("surface_set_target"), surface);
    call(HVL_FUNC("draw_clear"), 0);
    call(HVL_FUNC("draw_sprite"), Spr::hud_hearts, 0, 32, 32);
    call(HVL_FUNC("draw_set_font"), Fnt::hud);
    call(HVL_FUNC("draw_set_colour"), 0xFFFFFF);
    call(HVL_FUNC("draw_text"), kTextX, kTextY, hvl::String("H"));
    call(HVL_FUNC("surface_reset_target"));
    const auto pixel = [&](int32_t x, int32_t y) { return hvl::Int(call(HVL_FUNC("surface_getpixel"), surface, x, y)); };

    EXPECT_EQ(pixel(32, 44), 0x231214); // the badge's dark lower half (blue, green, red)
    EXPECT_EQ(pixel(32, 9), 0xBA75FF);  // its rim in the hearts' colour, a pixel inside the top
    EXPECT_EQ(pixel(9, 9), 0);          // outside the disc, inside the frame

    // Where FreeType puts the glyph's ink: its box below the line's top.
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    ASSERT_EQ(FT_New_Face(lib, (std::string(HV_DEJAVU_DIR) + "/DejaVuSans-Bold.ttf").c_str(), 0, &face), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 16), 0);
    ASSERT_EQ(FT_Load_Char(face, 'H', FT_LOAD_RENDER), 0);
    const int32_t ascender = int32_t((face->size->metrics.ascender + 32) >> 6);
    const int32_t left = kTextX + face->glyph->bitmap_left, top = kTextY + ascender - face->glyph->bitmap_top;
    const int32_t right = left + int32_t(face->glyph->bitmap.width), bottom = top + int32_t(face->glyph->bitmap.rows);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    int32_t inkLeft = kSide, inkTop = kSide, inkRight = -1, inkBottom = -1;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = kTextX - 4; x < kSide; ++x)
            if (pixel(x, y) != 0) {
                inkLeft = std::min(inkLeft, x), inkTop = std::min(inkTop, y);
                inkRight = std::max(inkRight, x + 1), inkBottom = std::max(inkBottom, y + 1);
            }
    EXPECT_EQ(inkLeft, left);
    EXPECT_EQ(inkTop, top);
    EXPECT_EQ(inkRight, right);
    EXPECT_EQ(inkBottom, bottom);
    call(HVL_FUNC("surface_free"), surface);
    Harness_Stop();
}

} // namespace
