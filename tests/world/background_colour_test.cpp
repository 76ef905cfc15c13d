// The background record's life (textures released through the drawing
// layer's service, the table freed in its order) and the colour conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "world/background.h"
#include "world/colour.h"
#include "core/graphics_service.h"
#include "world/drawing_service.h"
#include "core/graphics_service.h"

namespace
{

std::vector<int32_t> g_unloadedTextures;
std::vector<const CBackground*> g_preparedBackgrounds;

class BackgroundRecordTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_unloadedTextures.clear();
        g_preparedBackgrounds.clear();
        GraphicsService g = GraphicsService_Defaults();
        g.textureUnload = [](int32_t id) { g_unloadedTextures.push_back(id); };
        g.createBackgroundTexture = [](CBackground* b) { g_preparedBackgrounds.push_back(b); };
        GraphicsService_Install(g);
    }
    void TearDown() override
    {
        Background_FreeAll();
        GraphicsService_Reset();
    }
};

} // namespace

TEST_F(BackgroundRecordTest, TexturesAreReleasedOnceAndRecordsReset)
{
    CBackground b;
    EXPECT_EQ(b.texturePage, -1);
    EXPECT_EQ(b.collisionSprite, -1);
    b.ReleaseTexture(); // none: nothing to release
    EXPECT_TRUE(g_unloadedTextures.empty());
    b.texturePage = 4;
    b.width = 20;
    b.tileCount = 9;
    b.hasPageEntry = true;
    b.ReleaseTexture();
    EXPECT_EQ(g_unloadedTextures, std::vector<int32_t>{4});
    EXPECT_EQ(b.texturePage, -1);
    EXPECT_EQ(b.GetWidth(), 20);
    b.texturePage = 6;
    b.Free();
    EXPECT_EQ(g_unloadedTextures, (std::vector<int32_t>{4, 6}));
    EXPECT_EQ(b.GetWidth(), 0);
    EXPECT_EQ(b.tileCount, 0);
    EXPECT_FALSE(b.hasPageEntry);
    EXPECT_EQ(b.collisionSprite, -1);

    // The table: start-up prepares every record in index order; shut-down
    // releases each texture once; an empty slot is skipped.
    Background_Resize(3);
    auto* first = new CBackground();
    first->texturePage = 1;
    auto* last = new CBackground();
    last->texturePage = 2;
    Background_Set(0, first, "a");
    Background_Set(2, last, "c");
    Background_CreateTextures();
    EXPECT_EQ(g_preparedBackgrounds, (std::vector<const CBackground*>{first, last}));
    g_unloadedTextures.clear();
    Background_FreeAll();
    EXPECT_EQ(g_unloadedTextures, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Background_Count(), 0);
    EXPECT_STREQ(Background_Name(0), "<undefined>");
}

TEST(ColourConversion, HueSaturationValueBothWays)
{
    struct Row {
        uint32_t colour;
        float h, s, v;
    } rows[] = {
        {0x0000FF, 0, 255, 255},           // red
        {0x00FF00, 85, 255, 255},          // green: 120 degrees
        {0xFF0000, 170, 255, 255},         // blue: 240 degrees
        {0x000000, 0, 0, 0},
        {0xFFFFFF, 0, 0, 255},
        {0x808080, 0, 0, 128},
        {0xFF00FF, 212.5f, 255, 255},      // magenta: 300 degrees
    };
    for (const Row& r : rows) {
        const HSVColour hsv = Colour_ToHSV(r.colour);
        EXPECT_NEAR(hsv.h, r.h, 1e-3) << std::hex << r.colour;
        EXPECT_NEAR(hsv.s, r.s, 1e-3) << std::hex << r.colour;
        EXPECT_NEAR(hsv.v, r.v, 1e-3) << std::hex << r.colour;
        EXPECT_EQ(HSV_ToRGB(hsv), r.colour) << std::hex << r.colour;
    }
    EXPECT_EQ(HSV_ToRGB(HSVColour{85, 255, 255}), 0x00FF00u);
    EXPECT_EQ(HSV_ToRGB(HSVColour{255, 255, 255}), 0x0000FFu); // 360 degrees is 0
    // Every colour survives the round trip within one step per channel.
    for (uint32_t c = 0; c < 0x1000000; c += 0x10307) {
        const uint32_t back = HSV_ToRGB(Colour_ToHSV(c));
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_LE(std::abs(int((back >> shift) & 0xFF) - int((c >> shift) & 0xFF)), 1) << std::hex << c;
    }
    const HSVColour clamped = HSV_Set(-3, 300, NAN);
    EXPECT_EQ(clamped.h, 0);
    EXPECT_EQ(clamped.s, 255);
    EXPECT_EQ(clamped.v, 0);
    EXPECT_EQ(HSV_ToRGB(HSVColour{NAN, NAN, NAN}) >> 24, 0u);
}

// The component helpers: MakeRGB keeps each component to its byte, FromRGB
// (make_colour_rgb's form) lets a component past 255 carry into the next.
TEST(ColourConversion, ComponentsAndColoursOfThree)
{
    struct Row {
        uint32_t r, g, b;
        uint32_t made, from;
    } rows[] = {
        {0x11, 0x22, 0x33, 0x332211u, 0x332211u},
        {255, 255, 255, 0xFFFFFFu, 0xFFFFFFu},
        {256, 0, 0, 0x000000u, 0x000100u},    // red 256: masked, or carried into green
        {0, 0, 256, 0x000000u, 0x1000000u},   // blue 256: into bit 24
        {0x1FF, 1, 0, 0x0001FFu, 0x0002FFu},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Colour_MakeRGB(row.r, row.g, row.b), row.made) << row.r << "," << row.g << "," << row.b;
        EXPECT_EQ(Colour_FromRGB(row.r, row.g, row.b), row.from) << row.r << "," << row.g << "," << row.b;
    }
    for (uint32_t c : {0x000000u, 0x123456u, 0xFFFFFFu, 0xAB00CDEFu}) {
        EXPECT_EQ(Colour_GetRed(c), c & 0xFF) << std::hex << c;
        EXPECT_EQ(Colour_GetGreen(c), (c >> 8) & 0xFF) << std::hex << c;
        EXPECT_EQ(Colour_GetBlue(c), (c >> 16) & 0xFF) << std::hex << c; // the top byte is not a component
        EXPECT_EQ(Colour_MakeRGB(Colour_GetRed(c), Colour_GetGreen(c), Colour_GetBlue(c)), c & 0xFFFFFF);
    }
}

TEST(ColourConversion, MergeMultiplyAndByteColours)
{
    EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, 0.5), 0x808080u); // rint(127.5) is 128
    EXPECT_EQ(Colour_Merge(0x0000FF, 0xFF0000, 0.0), 0x0000FFu);
    EXPECT_EQ(Colour_Merge(0x0000FF, 0xFF0000, 1.0), 0xFF0000u);
    EXPECT_EQ(Colour_Merge(0x102030, 0x405060, 0.25), 0x1C2C3Cu);
    EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, 2.0), 0xFFFFFFu); // kept in the byte
    EXPECT_EQ(Colour_Merge(0xFFFFFF, 0xFFFFFF, NAN), 0u);
    EXPECT_EQ(Colour_Merge(0xAA000000u, 0x00FFFFFFu, 0.0) >> 24, 0u);
    for (uint32_t c : {0u, 0x123456u, 0xFFFFFFu, 0x7F80FEu}) EXPECT_EQ(Colour_Multiply(0xFFFFFF, c), c);
    EXPECT_EQ(Colour_Multiply(0x808080, 0x808080), 0x404040u); // trunc(128 x 128 / 255) = 64
    ByteColour b{};
    ByteColour_Set(&b, 0x11, 0x22, 0x33);
    EXPECT_EQ(b.blue, 0x33);
    EXPECT_EQ(b.red, 0x11);
    EXPECT_EQ(ByteColour_Get(&b), 0x332211u);
}
