// The surface and screen builtins: making surfaces with their size and
// format checks (sizes are refused before any texture is made), freeing
// (never the application surface), the target builtins nesting to 17 and
// refusing the 18th, resizing (the application surface at the next frame,
// never past what memory can give), surface_copy and screen_save with every
// alpha 255; the colour, texture and state builtins' answers; and the table
// of registrations against its fixed list.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "builtins/platform_builtins.h"
#include "builtins/sandbox.h"
#include "core/builtin.h"
#include "core/memory.h"
#include "draw/draw_state.h"
#include "platform/clock.h"
#include "runner/frame_tick.h"
#include "runner/program_entry.h"
#include "draw/frame_renderer.h"
#include "draw/graphics_builtins.h"
#include "draw/primitives.h"
#include "gfx/builtin_call.h"
#include "gfx/display.h"
#include "gfx/frame.h"
#include "gfx/gfx_harness.h"
#include "gfx/surface_pixels.h"
#include "gfx/image_decode.h"
#include "gfx/readback.h"
#include "gfx/render_state.h"
#include "gfx/surface.h"
#include "gfx/surface_table.h"
#include "gfx/texture_page.h"
#include "gfx/texture_page_data.h"
#include "gfx/textured_quad.h"
#include "gfx/draw_helpers.h"
#include "gfx/renderer_service.h"
#include "core/matrix.h"
#include "world/camera.h"
#include "support/builtin_routine.h"

using namespace gfx_test;
using callbyname::Num;
using callbyname::Ref;
using callbyname::Str;

namespace {

// The tag marks a reference as naming a surface. S pairs it with an id without looking in the
// surface table, so a test can also name surfaces that do not exist, such as S(77) or S(99).
constexpr uint32_t kSurfaceTag = 0x8000004;
callbyname::Value S(int32_t id) { return Ref(kSurfaceTag, id); }

// The byte count that the low-memory tests report as available. It lives at namespace scope so
// that the captureless lambdas given to SetAvailableSource can read it; set it before the call
// under test.
uint64_t g_available = 0;

// Fixture for all the tests here. A test body starts inside an open frame cleared to opaque black,
// with an empty surface table, default draw state and the save prefix pointing at a temporary
// folder named after the process id. Much of this is global state, so whatever SetUp or a test
// changes has to be put back in TearDown or by the test itself.
class SurfaceBuiltins : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        testsupport::RegisterOnce("surface_create", &Graphics_RegisterBuiltins);
        GR_Surface_ResetAll();
        ApplicationSurface_State() = ApplicationSurfaceState{};
        Renderer_Reset();
        Draw_ResetState();
        folder = std::filesystem::temp_directory_path() / ("hv_draw_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // The trailing slash matters because this text is used as a prefix: a saved "shot.png"
        // then lands in the folder, where ReadPng looks for it.
        folderText = folder.string() + "/";
        // Stored before the ASSERT further down. If that fails the test body is skipped but
        // TearDown still runs, and it needs the old prefix to put back.
        savedSave = Sandbox_Paths().savePrefix;
        // The sandbox holds a bare pointer into folderText. That string is therefore a member and
        // must not be changed or destroyed until TearDown has put the old pointer back.
        Sandbox_Paths().savePrefix = folderText.c_str();
        ASSERT_TRUE(GR_BeginFrame());
        GR_Clear(0xFF000000u, 1.0f, 0, 7);
    }
    void TearDown() override
    {
        // The tests that install a memory source also remove it themselves; doing it again here
        // keeps a low figure from reaching the next test however the body ended.
        MemoryManager::SetAvailableSource(nullptr);
        Sandbox_Paths().savePrefix = savedSave;
        std::filesystem::remove_all(folder);
        GR_Surface_ResetAll();
        ApplicationSurface_State() = ApplicationSurfaceState{};
        // The frame opened in SetUp is closed here, after the surfaces are gone and before the
        // base class takes down its own part.
        GR_EndFrame(false);
        g_RenderStateManager.Reset();
        // Blending is switched on again after the reset, so a test that follows does not inherit
        // whatever blend state the builtins left.
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        GfxTest::TearDown();
    }
    // Makes a surface through the builtin and returns its id, which is the low 32 bits of the
    // returned reference; the tag is dropped. An error is reported but does not stop the test, so
    // call this just with sizes that should be accepted.
    int32_t Create(int32_t w, int32_t h)
    {
        const BuiltinResult r = CallBuiltin("surface_create", {Num(w), Num(h)});
        EXPECT_EQ(r.error, "");
        return int32_t(uint32_t(r.value.get()->v64));
    }
    // Reads a file from the fixture's folder and decodes it. If the file cannot be opened, the
    // image comes back as it was constructed, so callers check the width before they rely on the
    // pixels.
    DecodedImage ReadPng(const char* name)
    {
        DecodedImage image;
        std::FILE* f = std::fopen((folder / name).c_str(), "rb");
        if (!f) return image;
        std::vector<uint8_t> bytes(1 << 20);
        // The buffer starts at 1 MiB and is cut to the number of bytes fread returned, so the
        // decoder gets the real length. A file above 1048576 bytes would reach it truncated, which
        // is ample for the 64 by 64 images saved here.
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

// Runs the refused sizes and formats first, then one good creation, so that the good one can show
// that the refusals used up neither a texture nor an id.
TEST_F(SurfaceBuiltins, CreationChecksSizeAndFormatBeforeAnyTexture)
{
    // Compared again after the refusals: an equal count shows that none of them left a texture
    // behind.
    const int32_t textures = Texture_TableCount();
    // The expected error is looked up as a part of the reported one, so text around it does not
    // matter. In addition, each row must leave the surface table empty.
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
    // 8000 by 8000 is 64,000,000 texels, far more than 1024 bytes can hold at any whole number of
    // bytes per texel. The refusal raises no error, so the empty table is what shows it.
    MemoryManager::SetAvailableSource([] { return g_available; });
    EXPECT_EQ(CallBuiltin("surface_create", {Num(8000), Num(8000)}).error, "");
    EXPECT_EQ(SurfaceTable_Count(), 0);
    MemoryManager::SetAvailableSource(nullptr);
    EXPECT_EQ(Texture_TableCount(), textures);

    const int32_t a = Create(16, 8);
    // The first id after the reset is 0, which also shows that the refused calls above took no id.
    EXPECT_EQ(a, 0);
    EXPECT_EQ(CallBuiltin("surface_exists", {S(a)}).number, 1);
    EXPECT_EQ(CallBuiltin("surface_get_width", {S(a)}).number, 16);
    EXPECT_EQ(CallBuiltin("surface_get_height", {S(a)}).number, 8);
    // No format was passed to surface_create, so this is the default one.
    EXPECT_EQ(CallBuiltin("surface_get_format", {S(a)}).number, 6);
    // A value that is not a surface reference gets two different answers: surface_exists says 0,
    // while surface_get_width raises an error.
    EXPECT_EQ(CallBuiltin("surface_exists", {callbyname::Value()}).number, 0);
    EXPECT_NE(CallBuiltin("surface_get_width", {callbyname::Value()}).error, "");
    EXPECT_EQ(CallBuiltin("surface_create_ext", {Num(1), Num(1), Num(1)}).error, "surface_create_ext() not supported");
    CallBuiltin("surface_free", {S(a)});
    EXPECT_EQ(CallBuiltin("surface_exists", {S(a)}).number, 0);
    // Surface 0 has been freed, yet the new surface gets 1. A script that still holds the old
    // reference cannot end up naming the new surface.
    EXPECT_EQ(Create(4, 4), 1); // ids only grow
}

// Covers the limits of the target stack first, then the special treatment of the application
// surface: it cannot be freed, and a resize is checked at the request but carried out by the next
// frame.
TEST_F(SurfaceBuiltins, TargetsNestToSeventeenAndTheApplicationSurfaceIsNotFreed)
{
    const int32_t a = Create(8, 8);
    // The same surface is pushed 17 times. The limit counts pushes, not different surfaces, so
    // each one needs its own reset.
    for (int i = 0; i < 17; ++i) ASSERT_EQ(CallBuiltin("surface_set_target", {S(a)}).number, 1) << i;
    EXPECT_EQ(CallBuiltin("surface_set_target", {S(a)}).error,
              "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    // The refused 18th push left the current target alone. The 17 resets below succeed and the
    // next one fails, so it added no entry to the stack either.
    EXPECT_EQ(CallBuiltin("surface_get_target", {}).number, a);
    // Freeing a surface that is still on the stack would leave the stack naming a dead target, so
    // it is refused with an error.
    EXPECT_NE(CallBuiltin("surface_free", {S(a)}).error.find("Surface in use via surface_set_target()"),
              std::string::npos);
    for (int i = 0; i < 17; ++i) ASSERT_EQ(CallBuiltin("surface_reset_target", {}).number, 1);
    EXPECT_EQ(CallBuiltin("surface_reset_target", {}).error,
              "Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    // With the stack empty no surface is the target, and the answer is -1.
    EXPECT_EQ(CallBuiltin("surface_get_target", {}).number, -1);

    // The application surface survives surface_free; its resize waits for the next frame.
    GR_RenderFrame();
    // SetUp cleared the application surface's state, so its id can be read here just because a
    // frame has been rendered since.
    const int32_t app = ApplicationSurface_State().id;
    ASSERT_TRUE(GR_Surface_IsValid(app));
    CallBuiltin("surface_free", {S(app)});
    EXPECT_TRUE(GR_Surface_IsValid(app));
    // 9000 is refused at the request with an error, so it cannot become the pending size; the 32
    // by 16 request after it is accepted.
    EXPECT_EQ(CallBuiltin("surface_resize", {S(app), Num(9000), Num(100)}).error, "Invalid surface dimensions");
    EXPECT_EQ(CallBuiltin("surface_resize", {S(app), Num(32), Num(16)}).number, 1);
    // The accepted request has not touched the surface yet: it keeps its width of 64 until
    // GR_RenderFrame runs on the next line, and then becomes 32 by 16.
    EXPECT_EQ(GR_Surface_GetWidth(app), 64);
    GR_RenderFrame();
    EXPECT_EQ(GR_Surface_GetWidth(app), 32);
    EXPECT_EQ(GR_Surface_GetHeight(app), 16);
    // A size memory cannot give is refused at the request: the surface stays.
    g_available = 1024;
    MemoryManager::SetAvailableSource([] { return g_available; });
    // The dimensions themselves are within the limit here, unlike 9000 above; the memory figure is
    // what stops this request.
    CallBuiltin("surface_resize", {S(app), Num(8000), Num(8000)});
    MemoryManager::SetAvailableSource(nullptr);
    GR_RenderFrame();
    // A frame has to be rendered before this check, since that is when a wrongly accepted request
    // would take effect. The id is read from the state again, so the check follows whichever
    // surface is the application surface now.
    EXPECT_TRUE(GR_Surface_IsValid(ApplicationSurface_State().id));
    EXPECT_EQ(GR_Surface_GetWidth(ApplicationSurface_State().id), 32);
}

// The same kind of request is made twice, once with the surface on the target stack and once after
// the reset, so the stack is the one thing that explains the refusal. An id that names no surface
// gets its own error.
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

// Checks the edges of the copied area and the exact pixel values, which show that the source
// replaces what was there.
TEST_F(SurfaceBuiltins, CopyReplacesTheDestinationsPixels)
{
    const int32_t dest = Create(16, 16), source = Create(4, 4);
    FillSurface(dest, 0xFF0000FFu);
    FillSurface(source, 0x8000FF00u); // half-transparent green: copied as it is, not blended
    EXPECT_EQ(CallBuiltin("surface_copy", {S(dest), Num(2), Num(3), S(source)}).error, "");
    // Blending over the red would give a mixed colour, so an exact match with the source, alpha
    // 0x80 included, shows a plain copy.
    EXPECT_EQ(SurfacePixel(dest, 2, 3), 0x8000FF00u);
    // A 4 by 4 source placed at 2,3 covers x 2 to 5 and y 3 to 6. This is its last pixel; 6,6 and
    // 1,3 below lie one pixel outside and must stay red.
    EXPECT_EQ(SurfacePixel(dest, 5, 6), 0x8000FF00u);
    EXPECT_EQ(SurfacePixel(dest, 6, 6), 0xFF0000FFu);
    EXPECT_EQ(SurfacePixel(dest, 1, 3), 0xFF0000FFu);
    // Takes 2 by 2 pixels from 1,1 of the source to 10,10, so the last pixel written is 11,11 and
    // 12,12 stays red.
    EXPECT_EQ(CallBuiltin("surface_copy_part", {S(dest), Num(10), Num(10), S(source), Num(1), Num(1), Num(2), Num(2)})
                  .error,
              "");
    EXPECT_EQ(SurfacePixel(dest, 11, 11), 0x8000FF00u);
    EXPECT_EQ(SurfacePixel(dest, 12, 12), 0xFF0000FFu);
    EXPECT_EQ(CallBuiltin("surface_copy", {S(dest), Num(0), Num(0), S(77)}).error, "Trying to use non-existing surface.");
    // Neither the copies nor the refused call may leave a target behind, or later drawing would go
    // to the wrong surface.
    EXPECT_EQ(GR_Surface_StackCount(), 0);
}

// The copy keeps to the destination's pixels whatever camera and drawing
// depth the game has set: a perspective camera at depth 1000 would shrink it.
TEST_F(SurfaceBuiltins, CopyIsOneToOneUnderAPerspectiveCameraAndADepth)
{
    // A target push sets the game's region camera (the renderer's service).
    struct Service {
        // Member initialisers run before the constructor body, so this records whether the service
        // was there before the install. The destructor then removes it just when this test was the
        // one that added it, even if an ASSERT returns early.
        bool had = RendererService_IsInstalled();
        Service() { Renderer_InstallService(); }
        ~Service()
        {
            if (!had) RendererService_Reset();
        }
    } service;
    const int32_t dest = Create(16, 16), source = Create(4, 4);
    FillSurface(dest, 0xFF0000FFu);
    FillSurface(source, 0xFF00FF00u);
    CCamera* camera = CCameraManager::GetDefaultCamera();
    ASSERT_NE(camera, nullptr);
    // The default camera goes back to what it was for the tests after this one.
    struct Kept {
        // Takes a copy of both matrices when built and writes them back when destroyed, so an
        // ASSERT that returns early cannot leave the perspective on the shared camera. It is
        // declared after the service and so is destroyed first, while the service is still
        // installed.
        CCamera* camera;
        float view[16], projection[16];
        explicit Kept(CCamera* c) : camera(c)
        {
            c->GetViewMat(view);
            c->GetProjMat(projection);
        }
        ~Kept()
        {
            camera->SetViewMat(view);
            camera->SetProjMat(projection);
        }
    } kept(camera);
    float perspective[16];
    Matrix_BuildPerspective(perspective, 1.0f, 1.0f, 1.0f, 32000.0f);
    camera->SetProjMat(perspective);
    // Guards the test itself: if the camera still counted as 2D, the copy would meet no
    // perspective and the pixel checks below would prove nothing.
    ASSERT_FALSE(camera->Is2D());
    // Set after the last ASSERT, so nothing can return from the test before the depth is put back
    // to 0.
    Draw_SetLayerDepth(1000);
    EXPECT_EQ(CallBuiltin("surface_copy", {S(dest), Num(2), Num(3), S(source)}).error, "");
    Draw_SetLayerDepth(0);
    // The same four positions as in the plain copy test: 2,3 and 5,6 are the corners of the copied
    // square, 6,6 and 1,3 lie just outside it. A scaled or shifted copy would miss at least one of
    // them.
    EXPECT_EQ(SurfacePixel(dest, 2, 3), 0xFF00FF00u);
    EXPECT_EQ(SurfacePixel(dest, 5, 6), 0xFF00FF00u);
    EXPECT_EQ(SurfacePixel(dest, 6, 6), 0xFF0000FFu);
    EXPECT_EQ(SurfacePixel(dest, 1, 3), 0xFF0000FFu);
}

// Compares three ways to save: the whole window, a part cut to the window, and a surface. The
// first writes alpha as 255, while the surface keeps its own.
TEST_F(SurfaceBuiltins, ScreenSaveWritesEveryAlphaAs255)
{
    GR_Clear(0x40302010u, 1.0f, 0, 1); // alpha 0x40 in the frame
    EXPECT_EQ(CallBuiltin("screen_save", {Str("shot.png")}).error, "");
    DecodedImage image = ReadPng("shot.png");
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 64);
    // Decoded pixels are four bytes each, red first and alpha last. The clear colour 0x40302010
    // holds red in its low byte, so red reads 0x10, while its alpha 0x40 must have become 255.
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        ASSERT_EQ(image.pixels[i], 0x10);
        ASSERT_EQ(image.pixels[i + 3], 255);
    }
    // A part from x -10 of width 100 is 64 - 0 wide at most: cut to the window.
    EXPECT_EQ(CallBuiltin("screen_save_part", {Str("part.png"), Num(-10), Num(0), Num(30), Num(5)}).error, "");
    image = ReadPng("part.png");
    // The requested part runs from x -10 to 20. The 10 columns left of the window are dropped,
    // which leaves 0 to 20, so 20 wide.
    EXPECT_EQ(image.width, 20);
    EXPECT_EQ(image.height, 5);
    const int32_t a = Create(4, 2);
    FillSurface(a, 0x80FF0000u);
    EXPECT_EQ(CallBuiltin("surface_save", {S(a), Str("surface.png")}).error, "");
    image = ReadPng("surface.png");
    ASSERT_EQ(image.width, 4);
    // In 0x80FF0000 the 0xFF sits in bits 16 to 23, which is blue, so it is the third byte of the
    // decoded pixel.
    EXPECT_EQ(image.pixels[2], 0xFF);
    EXPECT_EQ(image.pixels[3], 0x80); // a surface keeps its alpha
    // Made with the lower-level call to get a surface in a format other than the default.
    // surface_save takes just 8-bit RGBA and names both formats when it refuses.
    const int32_t f = GR_Surface_Create(4, 4, -1, 10);
    EXPECT_EQ(CallBuiltin("surface_save", {S(f), Str("x.png")}).error,
              "F_SurfaceSave: surface format is surface_r32float but must be surface_rgba8unorm");
}

TEST_F(SurfaceBuiltins, ColourBuiltinsAnswerTheirValues)
{
    // Some rows pin down what happens out of range. A blue of 256 is not masked: 255 + 256 x 65536
    // is 16777471, past 24 bits. A merge amount of 2 is not clamped: 255 x 2 is 510, or 0x1FE, and
    // the low byte 0xFE is what remains in each channel. At amount 0.5, 127.5 rounds up to 128,
    // which gives 0x80.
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
        // The amount is a 32-bit float: 95 x 0.3f is 28.5000011, which rounds up.
        {"merge_colour", {Num(0), Num(95), Num(0.3)}, 29},
        {"texture_get_width", {Num(-1)}, 1},
        {"texture_get_height", {Num(123456)}, 1},
        {"draw_enable_skeleton_blendmodes", {Num(1)}, -1},
        {"draw_get_enable_skeleton_blendmodes", {}, 1},
        {"draw_set_svg_aa_level", {Num(3)}, 0},
        {"draw_get_svg_aa_level", {}, 1},
        {"display_get_orientation", {}, 0},
        {"window_get_visible", {}, 1},
    };
    // Rows run in table order and share one state, so a getter also sees what an earlier setter
    // row left. Keep that in mind when moving or adding rows.
    for (const Case& c : cases) {
        const BuiltinResult r = CallBuiltin(c.name, c.args);
        EXPECT_EQ(r.error, "") << c.name;
        // A row whose builtin answers with another kind is held to raising no error; its wanted
        // number is not compared.
        if (r.kind == RV_NUMBER) {
            EXPECT_EQ(r.number, c.want) << c.name;
        }
    }
}

// A script can pass any number as a texture. Values that name no entry must be answered with
// defaults or ignored, and not followed as pointers.
TEST_F(SurfaceBuiltins, TextureValuesAreIdsOrCheckedHandlesNeverAddresses)
{
    // The answer for a value that names no entry: the whole texture, 0,0 to 1,1, followed by the
    // same four numbers again.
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
    // 3 is positive but no power of two, 0 and -2 are not positive; each must raise the error and
    // leave the scale as it was.
    for (double bad : {3.0, 0.0, -2.0})
        EXPECT_EQ(CallBuiltin("texture_global_scale", {Num(bad)}).error,
                  "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    EXPECT_EQ(Texture_GlobalScale(), 1); // refused values keep the scale
    EXPECT_EQ(CallBuiltin("texture_global_scale", {Num(4)}).error, "");
    EXPECT_EQ(Texture_GlobalScale(), 4); // pages loaded from now on are halved twice
    // The scale is global and applies to later page loads, so it goes back to 1 before another
    // test loads a page.
    Texture_SetGlobalScale(1);
}

// Texture values are read as pointer-sized integers: other kinds are refused
// with the pointer reader's message, fractions are cut.
TEST_F(SurfaceBuiltins, TextureArgumentsAreNumbersOrPointers)
{
    // The first argument of each row is a bool or a string. Even the string "7", which reads as a
    // number, is refused and not converted.
    struct Case {
        const char* name;
        std::vector<callbyname::Value> args;
    } cases[] = {
        {"texture_get_width", {callbyname::Bool(true)}},
        {"texture_get_height", {Str("7")}},
        {"texture_get_uvs", {callbyname::Bool(false)}},
        {"texture_preload", {Str("7")}},
        {"texture_set_priority", {callbyname::Bool(true), Num(1)}},
    };
    for (const Case& c : cases) {
        // The kind's name is taken from the argument itself, so the expected message follows the
        // row and a new row needs no text of its own.
        const std::string kind = RValue_KindName(c.args[0].get());
        EXPECT_EQ(CallBuiltin(c.name, c.args).error,
                  std::string(c.name) + " argument 1 incorrect type (" + kind + ") expecting a Number or Pointer")
            << c.name;
    }
    // A fraction of a page-entry handle is that handle.
    const int32_t page = Texture_CreateFromAlphaMask(4, 4, std::vector<uint8_t>(16, 255).data());
    ASSERT_GE(page, 0);
    // The entry covers 2 by 2 texels at the origin of the 4 by 4 page, so its far corner is at 2 /
    // 4 = 0.5. That is where the 0.5, 0.5 in the expected list comes from.
    const int32_t entry = TPE_Add(TexturePageEntry{0, 0, 2, 2, 0, 0, 2, 2, 2, 2, int16_t(page)});
    const BuiltinResult r = CallBuiltin("texture_get_uvs", {Num(TPE_Handle(entry) + 0.5)});
    EXPECT_EQ(r.items, (std::vector<double>{0, 0, 0.5, 0.5, 0, 0, 1, 1}));
    // The entry refers to the page by its index, so it is released before the page is unloaded.
    TPE_Release(entry);
    Texture_Unload(page);
}

// Holds the registration table to a fixed list of names and argument counts, then to consecutive
// ids. Adding, removing or moving a builtin means changing the list and the count of 289 with it.
// A count of -1 marks a builtin that takes a varying number of arguments, such as surface_create.
TEST_F(SurfaceBuiltins, TheTableKeepsItsOrderAndArgumentCounts)
{
    // The registration list: every name with its argument count, in order.
    const std::string list =
    "display_get_width 0,display_get_height 0,display_get_frequency 0,display_get_orientation 0,display_reset 2,"
    "display_mouse_get_x 0,display_mouse_get_y 0,display_mouse_set 2,draw_enable_drawevent 1,"
    "display_set_windows_alternate_sync 1,display_set_ui_visibility 1,display_set_timing_method 1,"
    "display_get_timing_method 0,display_set_sleep_margin 1,display_get_sleep_margin 0,window_set_visible 1,"
    "window_get_visible 0,window_set_fullscreen 1,window_get_fullscreen 0,window_set_showicons 1,"
    "window_get_showicons 0,window_set_stayontop 1,window_get_stayontop 0,window_set_sizeable 1,"
    "window_get_sizeable 0,window_set_showborder 1,window_get_showborder 0,window_set_caption 1,"
    "window_get_caption 0,window_set_cursor 1,window_get_cursor 0,window_set_color 1,window_set_colour 1,"
    "window_get_color 0,window_get_colour 0,window_enable_borderless_fullscreen 1,"
    "window_get_borderless_fullscreen 0,window_set_min_width 1,window_set_max_width 1,window_set_min_height 1,"
    "window_set_max_height 1,window_set_position 2,window_set_size 2,window_set_rectangle 4,window_center 0,"
    "window_default 0,window_get_x 0,window_get_y 0,window_get_width 0,window_get_height 0,"
    "window_get_visible_rects 4,window_minimise 0,window_minimize 0,window_restore 0,window_mouse_get_x 0,"
    "window_mouse_get_y 0,window_mouse_set 2,window_mouse_set_locked 1,window_mouse_get_locked 0,"
    "window_mouse_get_delta_x 0,window_mouse_get_delta_y 0,window_view_mouse_get_x 1,window_view_mouse_get_y 1,"
    "window_view_mouse_set 3,window_views_mouse_get_x 0,window_views_mouse_get_y 0,window_views_mouse_set 2,"
    "screen_save 1,screen_save_part 5,draw_getpixel 2,draw_getpixel_ext 2,draw_set_color 1,draw_set_colour 1,"
    "draw_set_alpha 1,draw_get_color 0,draw_get_colour 0,draw_get_alpha 0,make_color_rgb 3,make_colour_rgb 3,"
    "make_color_hsv 3,make_colour_hsv 3,color_get_red 1,colour_get_red 1,color_get_green 1,colour_get_green 1,"
    "color_get_blue 1,colour_get_blue 1,color_get_hue 1,colour_get_hue 1,color_get_saturation 1,"
    "colour_get_saturation 1,color_get_value 1,colour_get_value 1,merge_color 3,merge_colour 3,draw_clear 1,"
    "draw_clear_alpha 2,draw_clear_depth 1,draw_clear_stencil 1,draw_clear_ext -1,draw_point 2,draw_line 4,"
    "draw_line_width 5,draw_rectangle 5,draw_roundrect 5,draw_roundrect_ext 7,draw_triangle 7,draw_circle 4,"
    "draw_ellipse 5,draw_arrow 5,draw_button 5,draw_healthbar 11,draw_path 4,draw_point_color 3,"
    "draw_point_colour 3,draw_line_color 6,draw_line_colour 6,draw_line_width_color 7,draw_line_width_colour 7,"
    "draw_rectangle_color 9,draw_rectangle_colour 9,draw_roundrect_color 7,draw_roundrect_colour 7,"
    "draw_roundrect_color_ext 9,draw_roundrect_colour_ext 9,draw_triangle_color 10,draw_triangle_colour 10,"
    "draw_circle_color 6,draw_circle_colour 6,draw_ellipse_color 7,draw_ellipse_colour 7,"
    "draw_get_circle_precision 0,draw_set_circle_precision 1,draw_primitive_begin 1,"
    "draw_primitive_begin_texture 2,draw_primitive_end 0,draw_vertex 2,draw_vertex_color 4,draw_vertex_colour 4,"
    "draw_vertex_texture 4,draw_vertex_texture_color 6,draw_vertex_texture_colour 6,sprite_get_uvs 2,"
    "font_get_uvs 2,font_get_info 1,font_cache_glyph 2,sprite_get_texture 2,sprite_get_info 1,"
    "font_get_texture 1,font_enable_sdf 2,font_get_sdf_enabled 1,font_sdf_spread 2,font_get_sdf_spread 1,"
    "font_enable_effects 2,texture_get_width 1,texture_get_height 1,texture_preload 1,texture_set_priority 2,"
    "texture_global_scale 1,texture_get_uvs 1,draw_get_font 0,draw_set_font 1,draw_get_halign 0,"
    "draw_set_halign 1,draw_get_valign 0,draw_set_valign 1,string_width 1,string_height 1,string_width_ext 3,"
    "string_height_ext 3,draw_text 3,draw_text_ext 5,draw_text_transformed 6,draw_text_ext_transformed 8,"
    "draw_text_color 8,draw_text_colour 8,draw_text_transformed_color 11,draw_text_transformed_colour 11,"
    "draw_text_ext_color 10,draw_text_ext_colour 10,draw_text_ext_transformed_color 13,"
    "draw_text_ext_transformed_colour 13,draw_self 0,draw_sprite 4,draw_sprite_ext 9,draw_sprite_pos 11,"
    "draw_sprite_stretched 6,draw_sprite_stretched_ext 8,draw_sprite_part 8,draw_sprite_part_ext 12,"
    "draw_sprite_general 16,draw_sprite_tiled 4,draw_sprite_tiled_ext 8,shader_enable_corner_id 1,"
    "surface_create -1,surface_create_ext 3,surface_format_is_supported 1,surface_get_format 1,surface_resize 3,"
    "surface_free 1,surface_exists 1,surface_get_width 1,surface_get_height 1,surface_get_texture 1,"
    "surface_get_texture_depth 1,surface_get_target 0,surface_get_target_depth 0,surface_set_target -1,"
    "surface_get_target_ext 1,surface_set_target_ext 2,surface_reset_target 0,surface_depth_disable 1,"
    "surface_get_depth_disable 0,surface_has_depth 1,draw_surface 3,draw_surface_ext 8,draw_surface_stretched 5,"
    "draw_surface_stretched_ext 7,draw_surface_part 7,draw_surface_part_ext 11,draw_surface_general 15,"
    "draw_surface_tiled 3,draw_surface_tiled_ext 7,surface_save 2,surface_save_part 6,surface_getpixel 3,"
    "surface_getpixel_ext 3,surface_copy 4,surface_copy_part 8,skeleton_animation_set 1,"
    "skeleton_animation_get 0,skeleton_animation_mix 3,skeleton_animation_set_ext 2,"
    "skeleton_animation_get_ext 1,skeleton_animation_get_duration 1,skeleton_animation_get_frames 1,"
    "skeleton_animation_clear 1,skeleton_skin_set 2,skeleton_skin_get 2,skeleton_skin_create 2,"
    "skeleton_attachment_set 2,skeleton_attachment_get 2,skeleton_attachment_create 8,"
    "skeleton_attachment_create_colour 10,skeleton_attachment_create_color 10,skeleton_attachment_replace 8,"
    "skeleton_attachment_replace_colour 10,skeleton_attachment_replace_color 10,skeleton_attachment_destroy 1,"
    "skeleton_attachment_exists 1,skeleton_collision_draw_set 1,skeleton_bone_data_get 2,"
    "skeleton_bone_data_set 2,skeleton_bone_state_get 2,skeleton_bone_state_set 2,draw_skeleton 11,"
    "draw_skeleton_time 11,draw_skeleton_instance 4,draw_skeleton_collision 9,draw_enable_skeleton_blendmodes 1,"
    "draw_get_enable_skeleton_blendmodes 0,skeleton_animation_list 2,skeleton_skin_list 2,skeleton_bone_list 2,"
    "skeleton_slot_list 2,skeleton_slot_data 2,skeleton_slot_data_instance 1,skeleton_slot_colour_set 3,"
    "skeleton_slot_color_set 3,skeleton_slot_colour_get 1,skeleton_slot_color_get 1,skeleton_slot_alpha_get 1,"
    "skeleton_animation_get_frame 1,skeleton_animation_set_frame 2,skeleton_animation_is_looping 1,"
    "skeleton_animation_is_finished 1,skeleton_animation_get_position 1,skeleton_animation_set_position 2,"
    "skeleton_animation_get_event_frames 2,skeleton_get_minmax 0,skeleton_get_num_bounds 0,"
    "skeleton_get_bounds 1,skeleton_find_slot 3,draw_enable_swf_aa 1,draw_set_swf_aa_level 1,"
    "draw_get_swf_aa_level 0,draw_enable_svg_aa 1,draw_set_svg_aa_level 1,draw_get_svg_aa_level 0,";
    const std::vector<BuiltinEntry> table = Graphics_BuiltinRows();
    const int32_t count = int32_t(table.size());
    // Checked before the walk, so a row added or lost is reported once as a wrong count and not as
    // a long run of shifted names.
    ASSERT_EQ(count, 289);
    size_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Each item ends with a comma, the last one too, so a single search serves all rows. The
        // ASSERT below also guards the next step: npos + 1 wraps to 0 and would start the list
        // again.
        const size_t comma = list.find(',', at);
        ASSERT_NE(comma, std::string::npos) << i;
        const std::string item = list.substr(at, comma - at);
        at = comma + 1;
        EXPECT_EQ(item, std::string(table[i].name) + " " + std::to_string(table[i].argc)) << i;
    }
    // Every row carries its routine and takes the next builtin index in list order.
    int first = -1;
    // The ids are compared relative to the first row's, so the test does not depend on how many
    // builtins were registered before these. Row 5, for example, must have the id first + 5.
    ASSERT_TRUE(Code_FunctionIdByName(table[0].name, &first));
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_NE(table[i].routine, nullptr) << table[i].name;
        int id = -1;
        // The lookup goes by name, so a name that stood in the table twice would give one id for
        // two rows and fail the check below.
        ASSERT_TRUE(Code_FunctionIdByName(table[i].name, &id)) << table[i].name;
        EXPECT_EQ(id, first + i) << table[i].name;
        EXPECT_EQ(Code_Function_Entry(id)->routine, table[i].routine) << table[i].name;
    }
}

// Every registered graphics builtin called many times with arguments of every
// kind, the hostile numbers included (NaN, infinities, huge and negative
// sizes): no crash, hang or unbounded memory, only errors or nothing.
TEST_F(SurfaceBuiltins, EveryBuiltinTakesHostileArguments)
{
    const std::vector<BuiltinEntry> table = Graphics_BuiltinRows();
    // Mixes ordinary values with ones at or past common limits: 2147483648 is one more than a
    // signed 32-bit integer holds, 8193 and 16385 are one past powers of two, and 1e300 fits no
    // integer type.
    const double numbers[] = {0, 1, -1, 0.5, 3, 7, 17, 64, 255, 1e9, -1e9, 2147483648.0, 1e300, -1e300,
                              NAN, INFINITY, -INFINITY, 16385, 8193, 65536};
    // A fixed seed gives the same calls in each run, so a failure can be repeated. Changing the
    // rows or the number of next() calls shifts all arguments after that point.
    uint32_t seed = 12345;
    auto next = [&seed] {
        // Unsigned arithmetic wraps at 32 bits by definition. The low bits of such a generator
        // repeat after a few steps, the lowest one simply alternating, so the shift drops eight of
        // them before the callers take a remainder.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    GR_RenderFrame(); // an application surface and some surfaces to name
    for (int i = 0; i < 3; ++i) Create(8, 8);
    // Some of the builtins called below change global settings; these two are kept here and put
    // back after the loop.
    const bool drawEvents = g_GameGlobals.drawEventEnabled;
    const int32_t margin = Timing_GetSleepMargin();
    for (size_t e = 0; e < table.size(); ++e) {
        for (int round = 0; round < 60; ++round) {
            // A builtin with a fixed count gets exactly that many arguments, since the test is
            // about their values. One registered with -1 gets 0 to 5.
            const int argc = table[e].argc >= 0 ? table[e].argc : int(next() % 6);
            std::vector<callbyname::Value> args;
            for (int a = 0; a < argc; ++a) {
                // Of six equally likely draws, three fall to default, so about half of the
                // arguments are numbers and the rest are split between empty values, strings and
                // surface references.
                switch (next() % 6) {
                case 0: args.push_back(callbyname::Value()); break;
                // Files saved under this name go to the fixture's folder and are deleted with it
                // in TearDown.
                case 1: args.push_back(Str(next() % 2 ? "" : "fuzz.png")); break;
                // Gives ids from -1 to 4, so the calls meet live surfaces as well as ids that name
                // none.
                case 2: args.push_back(S(int32_t(next() % 6) - 1)); break;
                default: args.push_back(Num(numbers[next() % (sizeof numbers / sizeof numbers[0])])); break;
                }
            }
            // The answer is ignored, as an error is a fine outcome here; the test is that the call
            // returns. Targets left pushed after the 60 rounds are popped below, so that one
            // builtin's leftovers do not fill the stack for the next.
            CallBuiltin(table[e].name, args);
        }
        while (GR_Surface_StackCount() > 0) GR_Surface_PopTarget();
    }
    // What the calls set that outlives this test.
    g_GameGlobals.drawEventEnabled = drawEvents;
    Timing_SetSleepMargin(margin);
    Texture_SetGlobalScale(1);
    GR_SetCornerTagging(false);
    // Vertices still queued by the calls are sent while the frame is open and their surfaces
    // exist, and not later during TearDown.
    GR_VertexBatch_Flush();
    EXPECT_EQ(GR_Surface_StackCount(), 0);
}

// Shows that the form of the answer follows the surface format: one packed number for 8-bit and
// 4-bit channels, an array of channel values for float formats.
TEST_F(SurfaceBuiltins, PixelsReadByFormat)
{
    const int32_t a = Create(4, 4);
    FillSurface(a, 0xFF0000FFu); // opaque red
    // The plain call leaves alpha out, so opaque red reads as 255 alone; the _ext call below puts
    // alpha in the top eight bits.
    EXPECT_EQ(CallBuiltin("surface_getpixel", {S(a), Num(1), Num(1)}).number, 255);
    // The sum is 4278190335. The .0 makes it a floating-point product, since 255 x 16777216 would
    // overflow a 32-bit int.
    EXPECT_EQ(CallBuiltin("surface_getpixel_ext", {S(a), Num(1), Num(1)}).number, 255 + 255 * 16777216.0);
    // x 99 is outside the 4 by 4 surface: the answer is 0 with no read past the edge.
    EXPECT_EQ(CallBuiltin("surface_getpixel_ext", {S(a), Num(99), Num(1)}).number, 0);
    EXPECT_EQ(CallBuiltin("surface_getpixel", {S(77), Num(0), Num(0)}).error, "Trying to use non-existing surface.");
    const int32_t f = GR_Surface_Create(2, 2, -1, kSurfaceRGBA32F);
    ASSERT_GE(f, 0);
    FillSurface(f, 0xFF0000FFu);
    BuiltinResult r = CallBuiltin("surface_getpixel_ext", {S(f), Num(0), Num(0)});
    ASSERT_TRUE(r.isArray);
    // Float channels come back as red, green, blue, alpha with 1 for full strength and not 255.
    // The call without _ext gives the first three.
    EXPECT_EQ(r.items, (std::vector<double>{1, 0, 0, 1}));
    r = CallBuiltin("surface_getpixel", {S(f), Num(0), Num(0)});
    EXPECT_EQ(r.items, (std::vector<double>{1, 0, 0}));
    // The conversions of the packed and half formats.
    RValue v{};
    const uint8_t rgba4[2] = {0x21, 0xF3}; // blue 1, green 2, red 3, alpha 15
    Surface_PixelToValue(v, rgba4, kSurfaceRGBA4);
    // Each 4-bit channel is widened by 17, so that 15 becomes 255: blue 1 is 17, green 2 is 34,
    // red 3 is 51. Packed with alpha on top and red lowest, this is 0xFF112233.
    EXPECT_EQ(v.val, double(255u << 24 | 17u << 16 | 34u << 8 | 51u));
    const uint8_t half[2] = {0x00, 0x3C}; // 1.0
    Surface_PixelToValue(v, half, kSurfaceR16F);
    // A float format with a single channel still answers with an array, here of one item. The
    // ASSERT comes before the read through v.arr, which would be wrong for a plain number.
    ASSERT_EQ(RValue_Kind(&v), uint32_t(RV_ARRAY));
    EXPECT_EQ(v.arr->ItemAt(0)->val, 1.0);
    // The array made by the conversion belongs to v, and a plain RValue is not released by itself,
    // so it is freed by hand.
    RValue_FreeIfRef(&v);
}

TEST_F(SurfaceBuiltins, DisplayAndWindowBuiltinsKeepTheirSettings)
{
    // Both settings are global timing state. They are kept here and written back at the end, which
    // is reached whatever fails because this test uses EXPECT throughout.
    const int32_t method = g_FrameTiming.timingMethod, margin = Timing_GetSleepMargin();
    CallBuiltin("display_set_timing_method", {Num(0)});
    EXPECT_EQ(CallBuiltin("display_get_timing_method", {}).number, 0);
    CallBuiltin("display_set_timing_method", {Num(5)}); // not a method: unchanged
    EXPECT_EQ(CallBuiltin("display_get_timing_method", {}).number, 0);
    CallBuiltin("display_set_sleep_margin", {Num(7)});
    EXPECT_EQ(CallBuiltin("display_get_sleep_margin", {}).number, 7);
    EXPECT_EQ(CallBuiltin("display_get_width", {}).number, Display_GetWidth());
    EXPECT_EQ(CallBuiltin("display_get_height", {}).number, Display_GetHeight());
    // The colour and color spellings share their routine; the window colour keeps 24 bits.
    CallBuiltin("window_set_color", {Num(0x123456)});
    // Set through one spelling and read through the other, which works just if both names reach
    // the same stored colour.
    EXPECT_EQ(CallBuiltin("window_get_colour", {}).number, 0x123456);
    // The lock state answers a bool, the other window flags numbers.
    EXPECT_EQ(CallBuiltin("window_mouse_get_locked", {}).kind, uint32_t(RV_BOOL));
    EXPECT_EQ(CallBuiltin("window_get_fullscreen", {}).kind, uint32_t(RV_NUMBER));
    CallBuiltin("display_reset", {Num(0), Num(0)});
    // The builtin does not reset the display itself but sets a countdown that the frame tick acts
    // on. It is cleared right below, so that no later tick carries out the reset in another test.
    EXPECT_EQ(g_FrameTiming.resizeCountdown, 1); // the display is reset at the next tick
    g_FrameTiming.resizeCountdown = 0;
    g_FrameTiming.timingMethod = method;
    Timing_SetSleepMargin(margin);
}
