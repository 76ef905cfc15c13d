// The drawing helpers (depth clamp, layer depth, the view over a rectangle),
// the splash image (fit, decode of damaged files, drawing) and the virtual-key
// overlay.
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "builtins/platform_builtins.h"
#include "gfx/draw_helpers.h"
#include "gfx/frame.h"
#include "gfx/render_state.h"
#include "core/matrix.h"
#include "gfx/splash.h"
#include "gfx/virtual_key_overlay.h"
#include "gfx_harness.h"
#include "gpu/swap_chain.h"
#include "core/input_service.h"
#include "runner/program_entry.h"
#include "runner/runner_test_support.h"

using namespace gfx_test;

namespace {

// Depths inside -16000 to 16000 pass unchanged, fraction included (15999.75 stays 15999.75), and
// those outside stop at the nearer limit.
TEST(DrawHelpers, DepthClampAndLayerDepth)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float in, want;
    } rows[] = {{16000.5f, 16000}, {-20000, -16000}, {15999.75f, 15999.75f}, {0, 0}};
    for (const auto& r : rows) EXPECT_EQ(ClampDepth(r.in), r.want) << r.in;
    // NaN must come through the clamp as NaN. It equals nothing, itself included, so it cannot sit
    // in the table above.
    EXPECT_TRUE(std::isnan(ClampDepth(nan)));
    // The layer depth goes through the same limits: 100000 is held as 16000, while -3 is kept.
    Draw_SetLayerDepth(100000);
    EXPECT_EQ(Draw_CurrentDepth(), 16000);
    Draw_SetLayerDepth(-3);
    EXPECT_EQ(Draw_CurrentDepth(), -3);
}

class GfxHelpers : public GfxTest {};

TEST_F(GfxHelpers, ViewToRectLooksAtTheCentre)
{
    // Set to false first, so that the check after the call proves GR_SetViewToRect itself turned
    // the state on.
    GR_SetSpriteCullOff(false);
    GR_SetViewToRect(0, 0, 640, 480, 0);
    EXPECT_TRUE(GR_SpriteCullOff());
    float view[16], projection[16], want[16];
    GR_Matrix_Get(MATRIX_VIEW, view);
    // The eye stands over the middle of the rectangle: 640 / 2 = 320 and 480 / 2 = 240.
    const float eye[3] = {320, 240, -16000}, target[3] = {320, 240, 0}, up[3] = {0, 1, 0};
    Matrix_BuildLookAt(want, eye, target, up);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(view[i], want[i]) << i;
    GR_Matrix_Get(MATRIX_PROJECTION, projection);
    // The negative height flips y. From an eye at z = -16000, near 1 and far 32000 cover z from
    // -15999 to 16000.
    Matrix_BuildOrthographic(want, 640, -480, 1, 32000);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(projection[i], want[i]) << i;
    // At 90 degrees the up vector is (-1, cos(-90 degrees), 0) in single precision.
    GR_SetViewToRect(0, 0, 640, 480, 90);
    const float up90[3] = {std::sin(-3.1415927f / 2), std::cos(-3.1415927f / 2), 0};
    Matrix_BuildLookAt(want, eye, target, up90);
    GR_Matrix_Get(MATRIX_VIEW, view);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(view[i], want[i]) << i;
}

TEST(Splash, FitKeepsTheAspectRatio)
{
    float r[4];
    // The smaller scale wins: 1280 / 1000 = 1.28 gives a height of 640, and the spare 80 rows are
    // split into 40 above and below. The result holds left, top, right, bottom.
    Splash_Fit(1000, 500, 1280, 720, r);
    EXPECT_FLOAT_EQ(r[0], 0);
    EXPECT_FLOAT_EQ(r[1], 40);
    EXPECT_FLOAT_EQ(r[2], 1280);
    EXPECT_FLOAT_EQ(r[3], 680);
    // Here the height limits the scale to 1, so the 400-wide image is centred between 200 and 600.
    Splash_Fit(400, 300, 800, 300, r);
    EXPECT_FLOAT_EQ(r[0], 200);
    EXPECT_FLOAT_EQ(r[2], 600);
    Splash_Fit(640, 360, 1280, 720, r);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[3], 720) << "the window's own aspect fills it";
    Splash_Fit(0, 0, 1280, 720, r);
    EXPECT_EQ(r[2], 1280) << "an image without size divides nothing";
}

TEST_F(GfxHelpers, DamagedImagesDecodeToNothingAndTheSplashDraws)
{
    runner_test::TempFolder dir;
    std::vector<uint32_t> bgra(16 * 8, 0xFFFF0000u); // red, 2:1
    ASSERT_TRUE(gpu::WritePNG(dir / "splash.png", bgra.data(), 16, 8, 16));
    const std::string bytes = runner_test::ReadFile(dir / "splash.png");
    std::vector<uint8_t> png(bytes.begin(), bytes.end()), rgba;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(Splash_Decode(png.data(), png.size(), &w, &h, rgba));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    // Mutated and cut files: refused or decoded, never read out of bounds.
    std::mt19937 rng(104);
    // The fixed seed repeats the same damage on each run: four bytes overwritten, and every third
    // file also cut, possibly to nothing.
    for (int i = 0; i < 500; ++i) {
        std::vector<uint8_t> b = png;
        for (int j = 0; j < 4; ++j) b[rng() % b.size()] = uint8_t(rng());
        if (i % 3 == 0) b.resize(rng() % b.size());
        if (Splash_Decode(b.data(), b.size(), &w, &h, rgba)) {
            EXPECT_EQ(rgba.size(), size_t(w) * size_t(h) * 4);
        }
    }
    // Drawn into the 64 x 64 window: a 64 x 32 band with 16-pixel bars.
    Runner_SetDataFilePath((dir / "game.win").c_str());
    ASSERT_TRUE(Splash_IsAvailable());
    // Start-up's frame clears to black itself and leaves the filtering as it was.
    ASSERT_TRUE(GR_BeginFrame());
    // White, no filtering and culling left on are chosen so that a missing black clear or a state
    // left changed shows in the checks below.
    GR_Clear(0xFFFFFFFFu, 1.0f, 0, 7);
    GR_SetTextureFilterAllStages(false);
    GR_SetSpriteCullOff(false);
    Splash_DrawFrame(0);
    EXPECT_FALSE(GR_SpriteCullOff()) << "sprite culling stays as the game has it";
    EXPECT_EQ(FramePixel(32, 32), Rgba(255, 0, 0));
    EXPECT_EQ(FramePixel(32, 4), Rgba(0, 0, 0));
    EXPECT_EQ(FramePixel(32, 60), Rgba(0, 0, 0));
    EXPECT_FALSE(GR_GetTextureFilter());
    GR_EndFrame(false);
    Splash_Draw(-1);
    // The path outlives this test, so it is cleared.
    Runner_SetDataFilePath(nullptr);
    EXPECT_FALSE(Splash_IsAvailable());
}

TEST_F(GfxHelpers, ShownVirtualKeysAreWhiteRectangles)
{
    // Key 3 shown at (8, 8)-(24, 16) of the GUI.
    InputService keys = InputService_Defaults();
    keys.shownVirtualKey = [](int32_t index, int32_t* l, int32_t* t, int32_t* r, int32_t* b) {
        if (index != 3) return false;
        *l = 8, *t = 8, *r = 24, *b = 16;
        return true;
    };
    InputService_ReplaceForTest(keys);
    // A GUI as large as the frame maps its units one to one onto pixels: x = 12 lies inside the
    // key, x = 30 past its right edge at 24.
    GUI_Settings().width = 64;
    GUI_Settings().height = 64;
    ASSERT_TRUE(GR_BeginFrame());
    GR_Clear(0xFF000000u, 1.0f, 0, 7);
    IO_DrawVirtualKeys();
    EXPECT_EQ(FramePixel(12, 10), Rgba(255, 255, 255));
    EXPECT_EQ(FramePixel(30, 10), Rgba(0, 0, 0));
    GR_EndFrame(false);
    // Settings and input service are global and would otherwise carry over into later tests.
    GUI_Settings() = GuiSettings{};
    InputService_Reset();
}

} // namespace
