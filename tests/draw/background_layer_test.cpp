// Background layer elements with a sprite, drawn by the layer walk on the
// software device and compared pixel for pixel with the goldens in
// tests/draw/golden/ (HV_UPDATE_GOLDENS=1 rewrites them): plain, tiled either
// way and both, stretched over the room, blended, scrolled by the view; a
// nine-slice sprite is refused with its message and draws nothing. The same
// room is presented into an SDL2 window on a display (an Xvfb of the test's
// own when none is set) and must give the same pictures.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "builtins/call_by_name.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/seams.h"
#include "core/value.h"
#include "draw/draw.h"
#include "draw/layer_drawing.h"
#include "game/screenshot.h"
#include "gfx/draw_helpers.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/gfx_harness.h"
#include "gfx/render_state.h"
#include "gfx/texture_page.h"
#include "gpu/swap_chain.h"
#include "support/sdl_test_window.h"
#include "world/layer.h"
#include "world/layer_builtins.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprite_fixture.h"
#include "world/sprites.h"
#include "support/builtin_routine.h"

using namespace gfx_test;

namespace {

constexpr int32_t kShotWidth = 96, kShotHeight = 64;
constexpr uint32_t kSky = 0xFF402010u;
constexpr int32_t kBgPage = 16;

// The page: frame 0 a whole 8 x 6 image at (0, 0), frame 1 an image trimmed
// to 5 x 4 at (2, 1) of its 8 x 6 frame, at (0, 8) on the page.
const TexturePageEntry kWholeFrame{0, 0, 8, 6, 0, 0, 8, 6, 8, 6, 0};
const TexturePageEntry kTrimmedFrame{0, 8, 5, 4, 2, 1, 5, 4, 8, 6, 0};

uint32_t BgTexel(int32_t x, int32_t y)
{
    // Opaque, with an edge of another colour so every tile's place shows.
    if (x == 0 || y == 0 || x == 7 || y == 7) return Rgba(250, 240, 40);
    return Rgba(uint32_t(30 + 25 * x), uint32_t(60 + 12 * y), 200);
}

struct BgCase {
    const char* name;
    std::function<void(int32_t element)> set; // through the layer_background_ builtins
    float viewX = 0, viewY = 0;
    const char* error = ""; // the script error the draw raises
};

class BackgroundLayerTest : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_TRUE(Restart(nullptr));
        testsupport::RegisterOnce("layer_background_create", &Layers_RegisterBuiltins);
        Layers_InitPools();
        room = new CRoom();
        room->width = 80;
        room->height = 48;
        Room_ReserveLive(1);
        Room_SetLive(0, room);
        Room_SetCurrent(room);
        g_CurrentRoomIndex = 0;
        layer = CLayerManager::AddLayer(room, 10, "Background");
        layer->x = 5;
        layer->y = 3;
    }
    void TearDown() override
    {
        Room_SetCurrent(nullptr);
        Room_FreeAll();
        g_CurrentRoomIndex = -1;
        Sprite_FreeAll();
        Texture_FreeAll();
        Seams_ResetAll();
        GfxTest::TearDown();
    }
    // The graphics layer started again on the window (null: headless), with
    // the page and the sprite made on it.
    bool Restart(void* window)
    {
        Stop();
        if (!(window ? GR_D3D_Init(window, kShotWidth, kShotHeight, 0) : Start(0, kShotWidth, kShotHeight)))
            return false;
        Seams_ResetAll();
        GFX_Register();
        Draw_Register();
        std::vector<uint32_t> px(kBgPage * kBgPage, Rgba(255, 0, 255, 0));
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 8; ++x) px[size_t(y * kBgPage + x)] = BgTexel(x, y);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 5; ++x) px[size_t((8 + y) * kBgPage + x)] = BgTexel(x + 1, y + 3);
        const int32_t page = Texture_CreateFromData(kBgPage, kBgPage, reinterpret_cast<const uint8_t*>(px.data()),
                                                    px.size() * 4, 6);
        TexturePageEntry whole = kWholeFrame, trimmed = kTrimmedFrame;
        whole.texture = trimmed.texture = int16_t(page);
        // The origin is not the top-left: a background draws from (0, 0) all the same.
        CSprite* s = TestSprite_Define(0, 8, 6, 3, 2, 2);
        s->tpes = {TPE_Add(whole), TPE_Add(trimmed)};
        return page >= 0;
    }
    // A layer_background_ builtin with numbers; its result.
    static double Call(const char* name, const std::vector<double>& numbers)
    {
        std::vector<callbyname::Value> args;
        for (double d : numbers) args.push_back(callbyname::Num(d));
        const callbyname::Outcome out = callbyname::Call(name, std::move(args));
        EXPECT_EQ(out.error, "") << name;
        return out.num;
    }
    // One frame: the sky, then the layer walk through the view; presented.
    void DrawFrame(const BgCase& c, std::string* error)
    {
        ASSERT_TRUE(GR_BeginFrame());
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        GR_SetDefaultView(c.viewX, c.viewY, kShotWidth, kShotHeight, 0);
        GR_Clear(kSky, 1.0f, 0, 7);
        const float rect[4] = {c.viewX, c.viewY, c.viewX + kShotWidth, c.viewY + kShotHeight};
        try {
            GR_DrawLayers(rect, 3);
        } catch (const VVHVLException& e) {
            *error = e.Message();
        }
        GR_VertexBatch_Flush();
        ASSERT_TRUE(GR_EndFrame(true));
    }
    void ExpectEveryCase()
    {
        const BgCase cases[] = {
            {"background_plain", [](int32_t) {}},
            {"background_htiled", [this](int32_t e) { Call("layer_background_htiled", {double(e), 1}); }},
            {"background_vtiled", [this](int32_t e) { Call("layer_background_vtiled", {double(e), 1}); }},
            {"background_tiled",
             [this](int32_t e) {
                 Call("layer_background_htiled", {double(e), 1});
                 Call("layer_background_vtiled", {double(e), 1});
                 Call("layer_background_xscale", {double(e), 2});
                 Call("layer_background_yscale", {double(e), 1.5});
             }},
            // The element's own scale is ignored: the frame covers the room.
            {"background_stretch",
             [this](int32_t e) {
                 Call("layer_background_stretch", {double(e), 1});
                 Call("layer_background_xscale", {double(e), 3});
             }},
            {"background_blend",
             [this](int32_t e) {
                 Call("layer_background_htiled", {double(e), 1});
                 Call("layer_background_blend", {double(e), double(0x40FF80)});
                 Call("layer_background_alpha", {double(e), 0.5});
             }},
            // Frame 1 (the trimmed one) from an index of 1.7, under a view moved by (13, 9).
            {"background_scrolled",
             [this](int32_t e) {
                 Call("layer_background_htiled", {double(e), 1});
                 Call("layer_background_vtiled", {double(e), 1});
                 Call("layer_background_index", {double(e), 1.7});
             },
             13, 9},
            {"background_nineslice",
             [](int32_t) { Sprite_FromIndex(0)->nineSlice.enabled = true; }, 0, 0,
             "Background can't draw sprites that have nine-slice drawing enabled\n"},
        };
        for (const BgCase& c : cases) {
            SCOPED_TRACE(c.name);
            CSprite* s = Sprite_FromIndex(0);
            s->nineSlice.enabled = false;
            const int32_t element = int32_t(Call("layer_background_create", {double(layer->id), 0}));
            ASSERT_GE(element, 0);
            c.set(element);
            std::string error;
            DrawFrame(c, &error);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            if (*c.error == '\0') {
                EXPECT_EQ(error, "");
            }
            // The origin is put back whatever the draw did.
            EXPECT_EQ(s->xOrigin, 3);
            EXPECT_EQ(s->yOrigin, 2);
            gametest::Screenshot_ExpectGolden(c.name, gametest::Screenshot_Take());
            Call("layer_background_destroy", {double(element)});
        }
    }

    CRoom* room = nullptr;
    CLayer* layer = nullptr;
};

TEST_F(BackgroundLayerTest, SpriteBackgroundsMatchTheirGoldens) { ExpectEveryCase(); }

// A refused nine-slice background leaves the sky as it was.
TEST_F(BackgroundLayerTest, TheRefusedNineSliceBackgroundIsTheEmptyFrame)
{
    BgCase empty{"background_empty", [](int32_t) {}};
    std::string error;
    DrawFrame(empty, &error);
    const gametest::Screenshot sky = gametest::Screenshot_Take();
    Sprite_FromIndex(0)->nineSlice.enabled = true;
    ASSERT_GE(Call("layer_background_create", {double(layer->id), 0}), 0);
    DrawFrame(empty, &error);
    EXPECT_EQ(error, "Background can't draw sprites that have nine-slice drawing enabled\n");
    EXPECT_EQ(gametest::Screenshot_Take().rgba, sky.rgba);
}

TEST_F(BackgroundLayerTest, SpriteBackgroundsMatchTheirGoldensInAnSdlWindow)
{
    test_support::SdlTestWindow window;
    if (const std::string why = window.Open(kShotWidth, kShotHeight); !why.empty()) GTEST_SKIP() << why;
    Sprite_FreeAll();
    Texture_FreeAll();
    ASSERT_TRUE(Restart(window.Native()));
    ExpectEveryCase();
    EXPECT_TRUE(g_SwapChain->ShownInWindow());
    Sprite_FreeAll();
    Texture_FreeAll();
    Stop();
    window.Close();
    ASSERT_TRUE(Start(0, kShotWidth, kShotHeight));
}

} // namespace
