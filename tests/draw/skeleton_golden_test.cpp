// Skeletons drawn and compared pixel for pixel with the golden images in
// tests/draw/golden/ (HV_UPDATE_GOLDENS=1 rewrites them): a weighted mesh
// bent over two bones, an IK arm (its forearm a region stored turned on the
// page), a chain following a path, a bone following a transform constraint,
// two-colour tint under a shader with the tint-black uniform, and a concave
// clipping polygon. Headless on the software device, and presented into an
// SDL2 window on a display (an Xvfb of the test's own when none is set).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/seams.h"
#include "draw/draw.h"
#include "draw/skeleton_block.h"
#include "draw/skeleton_draw.h"
#include "draw/skeleton_sprite.h"
#include "draw/skeleton_tint_shader.h"
#include "game/screenshot.h"
#include "gfx/gfx.h"
#include "gfx/frame.h"
#include "gfx/gfx_harness.h"
#include "gfx/render_state.h"
#include "gfx/shader_resource.h"
#include "gfx/texture_page.h"
#include "gpu/swap_chain.h"
#include "platform/backend.h"
#include "skeleton/skeleton_kit.h"
#include "support/sdl_window_run.h"
#include "world/sprites.h"

namespace skeleton_goldens {

using gfx_test::Rgba;

// Size of the device, the view and the SDL window alike, so one unit is one pixel. The golden
// images depend on it and need rewriting if it changes.
constexpr int32_t kWidth = 96, kHeight = 96;

// One 32 x 32 page: "square" (16 x 16, a dark top-left corner), "bar" (16 x
// 8, red rising to the right, green above the middle), and "turned", the same
// bar image stored a quarter turn counter-clockwise.
constexpr char kAtlas[] = "features.png\nsize: 32,32\nsquare\n  bounds: 0,0,16,16\nbar\n  bounds: 16,0,16,8\n"
                          "turned\n  bounds: 16,8,16,8\n  rotate: 90\n";

// Red runs from 60 to 240 over the 16 columns and green falls from 220 to 90 at row 4. The image
// has no symmetry, so a mirrored or wrongly turned bar shows in the golden.
uint32_t BarTexel(int32_t i, int32_t j) { return Rgba(uint32_t(60 + 12 * i), j < 4 ? 220 : 90, 120); }

std::vector<uint32_t> PagePixels()
{
    // Texels outside the three images stay fully transparent, so with blending on they add nothing
    // to a picture.
    std::vector<uint32_t> page(32 * 32, Rgba(0, 0, 0, 0));
    // The square's dark corner marks its top left, which makes its orientation visible too.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) page[size_t(y * 32 + x)] = x < 4 && y < 4 ? Rgba(20, 20, 20) : Rgba(uint32_t(40 + 12 * x), uint32_t(40 + 12 * y), 160);
    // Writes each bar texel twice, upright at (16, 0) and turned at (16, 8). Texel (0, 0) of the
    // bar lands at (16, 23) of the turned copy and texel (15, 0) at (16, 8), so the bar's top edge
    // runs up the copy's left side. This has to agree with "rotate: 90" in kAtlas.
    for (int32_t j = 0; j < 8; ++j)
        for (int32_t i = 0; i < 16; ++i) {
            page[size_t(j * 32 + 16 + i)] = BarTexel(i, j);
            // Turned a quarter counter-clockwise: column j, row 15 - i of the 8 x 16 rectangle at (16, 8).
            page[size_t((8 + 15 - i) * 32 + 16 + j)] = BarTexel(i, j);
        }
    return page;
}

// One row of kScenes. The name identifies the golden image as well as the scene in failure
// messages, so renaming a scene means renaming its image.
struct Scene {
    const char* name;
    const char* json;
    const char* animation; // null: the first animation (or the setup pose)
    // The frame counts at the 30 a second set in Draw; x and y place the skeleton's origin in the
    // view, and scale applies to both axes.
    float frame, x, y, scale;
    // Draws under the shader loaded by SkeletonTintShader_Load, which the dark colours of
    // two-colour slots need.
    bool tintShader;
};

// A weighted vertex is a bone count followed by bone index, x, y and weight for each bone: "2, 1,
// 20, 6, 0.5, 2, 0, 6, 0.5" hangs half on "upper" and half on "lower", which bends the strip
// smoothly at the joint. In the two-colour scene, frame 15 is 0.5 s, halfway between the keys of
// slot "a", so the colours are interpolated. The clipping polygon is an L that lacks the quarter
// with x and y above 0, so the picture must lose its upper right quarter.
const Scene kScenes[] = {
    {"skeleton_weighted_mesh", R"({"bones": [{"name": "root"}, {"name": "upper", "parent": "root", "length": 20},
        {"name": "lower", "parent": "upper", "x": 20, "length": 20, "rotation": 40}],
      "slots": [{"name": "strip", "bone": "root", "attachment": "strip"}],
      "skins": [{"name": "default", "attachments": {"strip": {"strip": {"type": "mesh", "path": "bar", "hull": 6,
        "uvs": [0, 0, 0.5, 0, 1, 0, 1, 1, 0.5, 1, 0, 1], "triangles": [0, 1, 5, 1, 4, 5, 1, 2, 4, 2, 3, 4],
        "vertices": [1, 1, 0, 6, 1,  2, 1, 20, 6, 0.5, 2, 0, 6, 0.5,  1, 2, 20, 6, 1,  1, 2, 20, -6, 1,  2, 1, 20, -6, 0.5, 2, 0, -6, 0.5,  1, 1, 0, -6, 1]}}}}]})",
     nullptr, 0, 20, 70, 1.5f, false},
    {"skeleton_ik_arm", R"({"bones": [{"name": "root"}, {"name": "upper", "parent": "root", "length": 20},
        {"name": "lower", "parent": "upper", "x": 20, "length": 20}, {"name": "target", "parent": "root", "x": 24, "y": 22}],
      "slots": [{"name": "u", "bone": "upper", "attachment": "bar"}, {"name": "l", "bone": "lower", "attachment": "turned"},
                {"name": "t", "bone": "target", "attachment": "square"}],
      "ik": [{"name": "arm", "bones": ["upper", "lower"], "target": "target"}],
      "skins": [{"name": "default", "attachments": {"u": {"bar": {"x": 10, "width": 20, "height": 6}},
        "l": {"turned": {"x": 10, "width": 20, "height": 6}}, "t": {"square": {"width": 6, "height": 6}}}}]})",
     nullptr, 0, 24, 72, 1.5f, false},
    {"skeleton_path_chain", R"({"bones": [{"name": "root"}, {"name": "c1", "parent": "root", "length": 12},
        {"name": "c2", "parent": "c1", "x": 12, "length": 12}, {"name": "c3", "parent": "c2", "x": 12, "length": 12}],
      "slots": [{"name": "rail", "bone": "root", "attachment": "rail"}, {"name": "s1", "bone": "c1", "attachment": "bar"},
                {"name": "s2", "bone": "c2", "attachment": "bar"}, {"name": "s3", "bone": "c3", "attachment": "bar"}],
      "path": [{"name": "ride", "bones": ["c1", "c2", "c3"], "target": "rail", "positionMode": "fixed", "position": 4, "rotateMode": "chain"}],
      "skins": [{"name": "default", "attachments": {
        "rail": {"rail": {"type": "path", "lengths": [70, 70], "vertexCount": 6, "vertices": [0, -10, 0, 0, 0, 30, 50, 0, 50, 30, 50, 40]}},
        "s1": {"bar": {"x": 6, "width": 12, "height": 5}}, "s2": {"bar": {"x": 6, "width": 12, "height": 5}}, "s3": {"bar": {"x": 6, "width": 12, "height": 5}}}}]})",
     nullptr, 0, 18, 80, 1.2f, false},
    {"skeleton_transform", R"({"bones": [{"name": "root"}, {"name": "leader", "parent": "root", "x": -18, "rotation": 30, "scaleX": 1.5},
        {"name": "follower", "parent": "root", "x": 12}],
      "slots": [{"name": "a", "bone": "leader", "attachment": "bar"}, {"name": "b", "bone": "follower", "attachment": "bar"}],
      "transform": [{"name": "copy", "bones": ["follower"], "target": "leader", "rotation": 45, "mixRotate": 1, "mixX": 0, "mixScaleX": 0.5, "mixShearY": 0}],
      "skins": [{"name": "default", "attachments": {"a": {"bar": {"x": 8, "width": 16, "height": 6}}, "b": {"bar": {"x": 8, "width": 16, "height": 6}}}}]})",
     nullptr, 0, 48, 58, 1.5f, false},
    {"skeleton_two_colour", R"({"bones": [{"name": "root"}],
      "slots": [{"name": "a", "bone": "root", "attachment": "square", "dark": "000000"}, {"name": "b", "bone": "root", "attachment": "square", "dark": "000000"}],
      "skins": [{"name": "default", "attachments": {"a": {"square": {"x": -9, "width": 16, "height": 16}}, "b": {"square": {"x": 9, "width": 16, "height": 16}}}}],
      "animations": {"tint": {"slots": {"a": {"rgba2": [{"light": "ffffffff", "dark": "000000"}, {"time": 1, "light": "80ff80ff", "dark": "ff0000"}]},
                                        "b": {"rgb2": [{"light": "ffffff", "dark": "0000ff"}]}}}}})",
     "tint", 15, 48, 48, 2, true},
    {"skeleton_concave_clip", R"({"bones": [{"name": "root"}],
      "slots": [{"name": "clip", "bone": "root", "attachment": "notch"}, {"name": "pic", "bone": "root", "attachment": "square"}],
      "skins": [{"name": "default", "attachments": {
        "clip": {"notch": {"type": "clipping", "end": "pic", "vertexCount": 6, "vertices": [-16, -16, 16, -16, 16, 0, 0, 0, 0, 16, -16, 16]}},
        "pic": {"square": {"width": 32, "height": 32}}}}]})",
     nullptr, 0, 48, 48, 2, false},
};

// Each scene is drawn from scratch by Draw, which sets up and frees everything but the device.
// That lets the same scenes run on the headless device and on one started inside a window.
class SkeletonGoldens : public gfx_test::GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        // The base class's device is stopped so that it can start again at the size of the
        // goldens.
        Stop();
        ASSERT_TRUE(Start(0, kWidth, kHeight));
    }
    void TearDown() override
    {
        // Draw frees its textures at its end, but a failed ASSERT leaves it early, so they are
        // freed here as well.
        Texture_FreeAll();
        g_RenderStateManager.Reset();
        GfxTest::TearDown();
    }

    // Draws the scene into a presented frame.
    void Draw(const Scene& scene)
    {
        Seams_ResetAll();
        GFX_Register();
        Draw_Register();
        const std::vector<uint32_t> pixels = PagePixels();
        // The size is in bytes: 32 x 32 pixels of 4 bytes make 4096.
        const int32_t page = Texture_CreateFromData(32, 32, reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 4, 6);
        CSprite sprite;
        sprite.kind = 2;
        sprite.playbackSpeed = 30, sprite.playbackSpeedType = SPRITE_SPEED_PER_SECOND;
        // The entry covers the whole page without offset or scaling, so the atlas coordinates are
        // page coordinates.
        sprite.tpes = {TPE_Add(TexturePageEntry{0, 0, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(page)})};
        SkeletonBlock block;
        block.format = 2;
        block.json = scene.json;
        block.atlas = kAtlas;
        block.pages = {{32, 32, 0}};
        SkeletonSprite_LoadFromBlock(sprite, block);
        // The load returns nothing checked here; failure shows as missing skeleton data, and the
        // loader's last error goes into the message.
        ASSERT_NE(SkeletonSprite_Of(&sprite), nullptr) << scene.name << ": " << SkeletonSprite_LastError();
        if (scene.tintShader) {
            ASSERT_TRUE(SkeletonTintShader_Load());
        }
        ASSERT_TRUE(GR_BeginFrame());
        GR_SetDefaultView(0, 0, kWidth, kHeight, 0);
        // Needed for the page's transparent texels and for soft colours to mix with the ground.
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        GR_Clear(Rgba(40, 40, 48), 1.0f, 0, 7);
        if (scene.tintShader) {
            Shader_Set(Shader_FromIndex(0));
            Shader_Apply();
        }
        SkeletonSprite_DrawSkeleton(&sprite, scene.animation, nullptr, scene.frame, scene.x, scene.y, scene.scale, scene.scale, 0, 0xFFFFFF, 1, nullptr);
        if (scene.tintShader) {
            // Taken off before the frame ends, so the next scene starts without a shader.
            Shader_Set(nullptr);
            Shader_Apply();
        }
        // The frame is presented, not dropped, because the screenshot in ExpectEveryScene is taken
        // after Draw has returned.
        ASSERT_TRUE(GR_EndFrame(true));
        // The sprite goes before the texture page it refers to.
        sprite.Clear();
        Texture_FreeAll();
    }

    // Works on whatever device is running, and holds no set-up of its own, so both tests can share
    // it.
    void ExpectEveryScene()
    {
        for (const Scene& scene : kScenes) {
            // Adds the scene's name to failures raised inside Draw, most of whose checks don't
            // name it.
            SCOPED_TRACE(scene.name);
            Draw(scene);
            gametest::Screenshot_ExpectGolden(scene.name, gametest::Screenshot_Take());
        }
    }
};

TEST_F(SkeletonGoldens, DrawnSkeletonsMatchTheirGoldens) { ExpectEveryScene(); }

// Compares with the same images as the headless test, so presenting into a window must not change
// a single pixel.
TEST_F(SkeletonGoldens, DrawnSkeletonsMatchTheirGoldensInAnSdlWindow)
{
    // The helper gets three steps as callbacks: stop the headless device, start one at the same
    // size, and draw and compare the scenes. The second returns whether the start succeeded.
    test_support::RunInSdlWindow(
        kWidth, kHeight, [this] { Stop(); }, [this] { return Start(0, kWidth, kHeight); }, [this] { ExpectEveryScene(); });
}

} // namespace skeleton_goldens
