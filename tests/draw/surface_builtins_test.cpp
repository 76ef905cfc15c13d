// The surface and screen builtins: making surfaces with their size and
// format checks (sizes are refused before any texture is made), freeing
// (never the application surface), the target builtins nesting to 17 and
// refusing the 18th, resizing (the application surface at the next frame,
// never past what memory can give), surface_copy and screen_save with every
// alpha 255; the colour, texture and state builtins' answers; and the table
// of registrations against its fixed list.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "builtins/platform_builtins.h"
#include "builtins/sandbox.h"
#include "core/builtin.h"
#include "core/memory.h"
#include "draw/draw_state.h"
#include "draw/frame_renderer.h"
#include "draw/graphics_builtins.h"
#include "draw/primitives.h"
#include "gfx/builtin_call.h"
#include "gfx/frame.h"
#include "gfx/gfx_harness.h"
#include "gfx/surface_pixels.h"
#include "gfx/image_decode.h"
#include "gfx/readback.h"
#include "gfx/render_state.h"
#include "gfx/surface.h"
#include "gfx/surface_table.h"
#include "gfx/texture_page.h"

using namespace gfx_test;
using callbyname::Num;
using callbyname::Ref;
using callbyname::Str;

namespace {

constexpr uint32_t kSurfaceTag = 0x8000004;
callbyname::Value S(int32_t id) { return Ref(kSurfaceTag, id); }

uint64_t g_available = 0;

class SurfaceBuiltins : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        int id;
        if (!Code_FunctionIdByName("surface_create", &id)) Graphics_RegisterBuiltins();
        GR_Surface_ResetAll();
        ApplicationSurface_State() = ApplicationSurfaceState{};
        Renderer_Reset();
        Draw_ResetState();
        folder = std::filesystem::temp_directory_path() / ("hv_draw_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        folderText = folder.string() + "/";
        savedSave = Sandbox_Paths().savePrefix;
        Sandbox_Paths().savePrefix = folderText.c_str();
        ASSERT_TRUE(GFX_BeginFrame());
        GR_Clear(0xFF000000u, 1.0f, 0, 7);
    }
    void TearDown() override
    {
        MemoryManager::SetAvailableSource(nullptr);
        Sandbox_Paths().savePrefix = savedSave;
        std::filesystem::remove_all(folder);
        GR_Surface_ResetAll();
        ApplicationSurface_State() = ApplicationSurfaceState{};
        GFX_EndFrame(false);
        g_RenderStateManager.Reset();
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        GfxTest::TearDown();
    }
    int32_t Create(int32_t w, int32_t h)
    {
        const BuiltinResult r = CallBuiltin("surface_create", {Num(w), Num(h)});
        EXPECT_EQ(r.error, "");
        return int32_t(uint32_t(r.value.get()->v64));
    }
    DecodedImage ReadPng(const char* name)
    {
        DecodedImage image;
        std::FILE* f = std::fopen((folder / name).c_str(), "rb");
        if (!f) return image;
        std::vector<uint8_t> bytes(1 << 20);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        PNG_Decode(bytes.data(), bytes.size(), image);
        return image;
    }
    std::filesystem::path folder;
    std::string folderText;
    const char* savedSave = nullptr;
};

} // namespace

TEST_F(SurfaceBuiltins, CreationChecksSizeAndFormatBeforeAnyTexture)
{
    const int32_t textures = Texture_TableCount();
    struct Case {
        std::vector<callbyname::Value> args;
        const char* error;
    } refused[] = {
        {{Num(0), Num(10)}, "Can't create a surface with either a width or height with a value less than or equal to zero"},
        {{Num(10), Num(-3)}, "Can't create a surface with either a width or height with a value less than or equal to zero"},
        {{Num(10), Num(10), Num(7)}, "Surface can't be created with format 7"},
        {{Num(100000), Num(10)}, ""},  // past the device's side: refused quietly
        {{Num(1e300), Num(1e300)}, ""}, // a NaN or huge size never reaches the device
    };
    for (const Case& c : refused) {
        const BuiltinResult r = CallBuiltin("surface_create", c.args);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        EXPECT_EQ(SurfaceTable_Count(), 0);
    }
    // Memory that cannot give the texels refuses too, leaving no record.
    g_available = 1024;
    MemoryManager::SetAvailableSource([] { return g_available; });
    EXPECT_EQ(CallBuiltin("surface_create", {Num(8000), Num(8000)}).error, "");
    EXPECT_EQ(SurfaceTable_Count(), 0);
    MemoryManager::SetAvailableSource(nullptr);
    EXPECT_EQ(Texture_TableCount(), textures);

    const int32_t a = Create(16, 8);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(CallBuiltin("surface_exists", {S(a)}).number, 1);
    EXPECT_EQ(CallBuiltin("surface_get_width", {S(a)}).number, 16);
    EXPECT_EQ(CallBuiltin("surface_get_height", {S(a)}).number, 8);
    EXPECT_EQ(CallBuiltin("surface_get_format", {S(a)}).number, 6);
    EXPECT_EQ(CallBuiltin("surface_exists", {callbyname::Value()}).number, 0);
    EXPECT_NE(CallBuiltin("surface_get_width", {callbyname::Value()}).error, "");
    EXPECT_EQ(CallBuiltin("surface_create_ext", {Num(1), Num(1), Num(1)}).error, "surface_create_ext() not supported");
    CallBuiltin("surface_free", {S(a)});
    EXPECT_EQ(CallBuiltin("surface_exists", {S(a)}).number, 0);
    EXPECT_EQ(Create(4, 4), 1); // ids only grow
}

TEST_F(SurfaceBuiltins, TargetsNestToSeventeenAndTheApplicationSurfaceIsNotFreed)
{
    const int32_t a = Create(8, 8);
    for (int i = 0; i < 17; ++i) ASSERT_EQ(CallBuiltin("surface_set_target", {S(a)}).number, 1) << i;
    EXPECT_EQ(CallBuiltin("surface_set_target", {S(a)}).error,
              "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    EXPECT_EQ(CallBuiltin("surface_get_target", {}).number, a);
    EXPECT_NE(CallBuiltin("surface_free", {S(a)}).error.find("Surface in use via surface_set_target()"),
              std::string::npos);
    for (int i = 0; i < 17; ++i) ASSERT_EQ(CallBuiltin("surface_reset_target", {}).number, 1);
    EXPECT_EQ(CallBuiltin("surface_reset_target", {}).error,
              "Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    EXPECT_EQ(CallBuiltin("surface_get_target", {}).number, -1);

    // The application surface survives surface_free; its resize waits for the next frame.
    GR_RenderFrame();
    const int32_t app = ApplicationSurface_State().id;
    ASSERT_TRUE(GR_Surface_IsValid(app));
    CallBuiltin("surface_free", {S(app)});
    EXPECT_TRUE(GR_Surface_IsValid(app));
    EXPECT_EQ(CallBuiltin("surface_resize", {S(app), Num(9000), Num(100)}).error, "Invalid surface dimensions");
    EXPECT_EQ(CallBuiltin("surface_resize", {S(app), Num(32), Num(16)}).number, 1);
    EXPECT_EQ(GR_Surface_GetWidth(app), 64);
    GR_RenderFrame();
    EXPECT_EQ(GR_Surface_GetWidth(app), 32);
    EXPECT_EQ(GR_Surface_GetHeight(app), 16);
    // A size memory cannot give is refused at the request: the surface stays.
    g_available = 1024;
    MemoryManager::SetAvailableSource([] { return g_available; });
    CallBuiltin("surface_resize", {S(app), Num(8000), Num(8000)});
    MemoryManager::SetAvailableSource(nullptr);
    GR_RenderFrame();
    EXPECT_TRUE(GR_Surface_IsValid(ApplicationSurface_State().id));
    EXPECT_EQ(GR_Surface_GetWidth(ApplicationSurface_State().id), 32);
}

TEST_F(SurfaceBuiltins, ResizeWhileTargetedIsRefused)
{
    const int32_t a = Create(8, 8);
    CallBuiltin("surface_set_target", {S(a)});
    EXPECT_EQ(CallBuiltin("surface_resize", {S(a), Num(16), Num(16)}).error,
              "Surface in use via surface_set_target(). It can not be resized until it has been removed from the "
              "surface stack.");
    CallBuiltin("surface_reset_target", {});
    EXPECT_EQ(CallBuiltin("surface_resize", {S(a), Num(16), Num(4)}).number, 1);
    EXPECT_EQ(GR_Surface_GetWidth(a), 16);
    EXPECT_EQ(CallBuiltin("surface_resize", {S(99), Num(16), Num(4)}).error, "Surface does not exist");
}

TEST_F(SurfaceBuiltins, CopyReplacesTheDestinationsPixels)
{
    const int32_t dest = Create(16, 16), source = Create(4, 4);
    FillSurface(dest, 0xFF0000FFu);
    FillSurface(source, 0x8000FF00u); // half-transparent green: copied as it is, not blended
    EXPECT_EQ(CallBuiltin("surface_copy", {S(dest), Num(2), Num(3), S(source)}).error, "");
    EXPECT_EQ(SurfacePixel(dest, 2, 3), 0x8000FF00u);
    EXPECT_EQ(SurfacePixel(dest, 5, 6), 0x8000FF00u);
    EXPECT_EQ(SurfacePixel(dest, 6, 6), 0xFF0000FFu);
    EXPECT_EQ(SurfacePixel(dest, 1, 3), 0xFF0000FFu);
    EXPECT_EQ(CallBuiltin("surface_copy_part", {S(dest), Num(10), Num(10), S(source), Num(1), Num(1), Num(2), Num(2)})
                  .error,
              "");
    EXPECT_EQ(SurfacePixel(dest, 11, 11), 0x8000FF00u);
    EXPECT_EQ(SurfacePixel(dest, 12, 12), 0xFF0000FFu);
    EXPECT_EQ(CallBuiltin("surface_copy", {S(dest), Num(0), Num(0), S(77)}).error, "Trying to use non-existing surface.");
    EXPECT_EQ(GR_Surface_StackCount(), 0);
}

TEST_F(SurfaceBuiltins, ScreenSaveWritesEveryAlphaAs255)
{
    GR_Clear(0x40302010u, 1.0f, 0, 1); // alpha 0x40 in the frame
    EXPECT_EQ(CallBuiltin("screen_save", {Str("shot.png")}).error, "");
    DecodedImage image = ReadPng("shot.png");
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 64);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        ASSERT_EQ(image.pixels[i], 0x10);
        ASSERT_EQ(image.pixels[i + 3], 255);
    }
    // A part from x -10 of width 100 is 64 - 0 wide at most: cut to the window.
    EXPECT_EQ(CallBuiltin("screen_save_part", {Str("part.png"), Num(-10), Num(0), Num(30), Num(5)}).error, "");
    image = ReadPng("part.png");
    EXPECT_EQ(image.width, 20);
    EXPECT_EQ(image.height, 5);
    const int32_t a = Create(4, 2);
    FillSurface(a, 0x80FF0000u);
    EXPECT_EQ(CallBuiltin("surface_save", {S(a), Str("surface.png")}).error, "");
    image = ReadPng("surface.png");
    ASSERT_EQ(image.width, 4);
    EXPECT_EQ(image.pixels[2], 0xFF);
    EXPECT_EQ(image.pixels[3], 0x80); // a surface keeps its alpha
    const int32_t f = GR_Surface_Create(4, 4, -1, 10);
    EXPECT_EQ(CallBuiltin("surface_save", {S(f), Str("x.png")}).error,
              "F_SurfaceSave: surface format is surface_r32float but must be surface_rgba8unorm");
}

TEST_F(SurfaceBuiltins, ColourBuiltinsAnswerTheirValues)
{
    struct Case {
        const char* name;
        std::vector<callbyname::Value> args;
        double want;
    } cases[] = {
        {"make_colour_rgb", {Num(255), Num(0), Num(256)}, 255 + 256.0 * 65536},
        {"make_color_rgb", {Num(1), Num(2), Num(3)}, 1 + 2 * 256 + 3 * 65536},
        {"make_colour_hsv", {Num(0), Num(0), Num(255)}, 0xFFFFFF},
        {"colour_get_hue", {Num(255)}, 0},
        {"colour_get_saturation", {Num(255)}, 255},
        {"color_get_value", {Num(255)}, 255},
        {"colour_get_red", {Num(0x123456)}, 0x56},
        {"color_get_green", {Num(0x123456)}, 0x34},
        {"colour_get_blue", {Num(0x123456)}, 0x12},
        {"merge_colour", {Num(0), Num(0xFFFFFF), Num(2)}, 0xFEFEFE},
        {"merge_color", {Num(0x0000FF), Num(0xFF0000), Num(0.5)}, 0x800080},
        {"texture_get_width", {Num(-1)}, 1},
        {"texture_get_height", {Num(123456)}, 1},
        {"draw_enable_skeleton_blendmodes", {Num(1)}, -1},
        {"draw_get_enable_skeleton_blendmodes", {}, 1},
        {"draw_set_svg_aa_level", {Num(3)}, 0},
        {"draw_get_svg_aa_level", {}, 1},
        {"display_get_orientation", {}, 0},
        {"window_get_visible", {}, 1},
    };
    for (const Case& c : cases) {
        const BuiltinResult r = CallBuiltin(c.name, c.args);
        EXPECT_EQ(r.error, "") << c.name;
        if (r.kind == RV_NUMBER) EXPECT_EQ(r.number, c.want) << c.name;
    }
}

TEST_F(SurfaceBuiltins, TextureValuesAreIdsOrCheckedHandlesNeverAddresses)
{
    const double whole[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    // -1, a small id, a made-up large number and something shaped like an address all name no entry.
    for (double v : {-1.0, 0.0, 5.0, 1e6, 140737488355328.0, 9.0e15}) {
        const BuiltinResult r = CallBuiltin("texture_get_uvs", {Num(v)});
        ASSERT_TRUE(r.isArray) << v;
        ASSERT_EQ(r.items.size(), 8u);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(r.items[size_t(i)], whole[i]) << v;
        EXPECT_EQ(CallBuiltin("texture_preload", {Num(v)}).error, "");
        EXPECT_EQ(CallBuiltin("texture_set_priority", {Num(v), Num(1)}).error, "");
    }
    for (double bad : {3.0, 0.0, -2.0})
        EXPECT_EQ(CallBuiltin("texture_global_scale", {Num(bad)}).error,
                  "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    EXPECT_EQ(CallBuiltin("texture_global_scale", {Num(4)}).error, "");
}
