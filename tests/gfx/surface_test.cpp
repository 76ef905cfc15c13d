// Surfaces on the software device: making them in every format, ids,
// resizing, freeing, the surface stack drawing into them and restoring the
// previous target, its limits, copying pixels out, the bulk release, and GIF
// files recorded from surfaces read back with giflib.
#include <gif_lib.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "builtins/sandbox.h"
#include "builtins/platform_builtins.h"
#include "builtin_call.h"
#include "builtins/file_service.h"
#include "builtins/gif.h"
#include "builtins/type.h"
#include "core/error.h"
#include "gfx/bitmap.h"
#include "gfx/frame.h"
#include "core/seams.h"
#include "gfx/gfx.h"
#include "gfx/readback.h"
#include "gfx/surface.h"
#include "gfx/surface_buffer.h"
#include "files/buffer_table.h"
#include "core/ibuffer.h"
#include "gfx/surface_table.h"
#include "gfx/texture_page.h"
#include "gfx_harness.h"
#include "surface_pixels.h"
#include "core/graphics_service.h"
#include "world/drawing_service.h"
#include "texture_fixture.h"
#include "world/camera.h"
#include "support/builtin_routine.h"

using namespace gfx_test;
using callbyname::Num;
using callbyname::Ref;
using callbyname::Str;

namespace {

// Drives surfaces through the device and compares pixels read back, console text and raised
// messages with expected values. The base fixture opens a frame and resets the surface state
// around each test; the GIF and buffer fixtures build on it and add builtins called by name. A
// typical test creates a surface, pushes it as the target, clears or draws, pops it and then reads
// single pixels back. Surface ids, the target stack, the application surface id and the installed
// services are shared between tests, which is why derived fixtures run the base set-up first and
// the base tear-down last.
constexpr uint32_t kSurfaceRefTag = 0x8000004;

// The message a call raised, "" when it raised nothing.
std::string SurfaceRaised(const std::function<void()>& call)
{
    // Only VVHVLException is caught; another exception type passes through and fails the running
    // test. A call that raises an empty message cannot be told from one that raised nothing.
    try {
        call();
    } catch (const VVHVLException& e) {
        return e.Message();
    }
    return "";
}

// Each test body runs inside an open frame with freshly reset surface state. Tests rely on that:
// the first surface they create is expected to get id 0.
class Surfaces : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        GR_Surface_ResetAll();
        ASSERT_TRUE(GR_BeginFrame());
        // Opaque black over the whole frame. The stack test depends on it when it checks that
        // FramePixel(0, 0) is still black after red went into a surface.
        GR_Clear(0xFF000000u, 1.0f, 0, 7);
    }
    void TearDown() override
    {
        // The surfaces go while the frame is still open, and the base tear-down comes last because
        // the base set-up ran first.
        GR_Surface_ResetAll();
        GR_EndFrame(false);
        GfxTest::TearDown();
    }
};

TEST_F(Surfaces, FormatsNamesAndCreation)
{
    struct Row {
        int32_t format;
        const char* name;
        bool valid;
    };
    // Formats 7 and 8 lie between valid ones, while 0 and 16 lie outside, so a plain range check
    // from 6 to 15 would not pass this table.
    const Row rows[] = {{6, "surface_rgba8unorm", true},   {9, "surface_r16float", true},
                        {10, "surface_r32float", true},    {11, "surface_rgba4unorm", true},
                        {12, "surface_r8unorm", true},     {13, "surface_rg8unorm", true},
                        {14, "surface_rgba16float", true}, {15, "surface_rgba32float", true},
                        {7, "surface_unknown", false},     {8, "surface_unknown", false},
                        {0, "surface_unknown", false},     {16, "surface_unknown", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.format);
        EXPECT_STREQ(GR_Surface_FormatName(r.format), r.name);
        EXPECT_EQ(GR_Surface_IsFormatValid(r.format), r.valid);
        EXPECT_EQ(GR_SurfaceFormatSupported(r.format), r.valid);
        const int32_t id = GR_Surface_Create(8, 4, -1, r.format);
        // A refused format gives -1 and no surface, so the getters below have nothing to ask about
        // and the row ends here.
        if (!r.valid) {
            EXPECT_EQ(id, -1);
            continue;
        }
        ASSERT_GE(id, 0);
        EXPECT_EQ(GR_Surface_GetFormat(id), r.format);
        EXPECT_EQ(GR_Surface_GetWidth(id), 8);
        EXPECT_EQ(GR_Surface_GetHeight(id), 4);
        EXPECT_TRUE(GR_Surface_HasDepth(id));
        EXPECT_NE(GR_Surface_GetColourTexture(id), GR_Surface_GetDepthTexture(id));
    }
    // Sizes no texture can have leave no surface behind.
    for (const auto& size : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-3, 4}}) {
        // The sizes try a zero width, a zero height and a negative width. Comparing the count
        // before and after shows that a failed creation leaves no half-made record in the table.
        const int32_t before = SurfaceTable_Count();
        EXPECT_EQ(GR_Surface_Create(size.first, size.second, -1, 6), -1);
        EXPECT_EQ(SurfaceTable_Count(), before);
    }
    // With depth off a surface has none; an explicit id must name a record.
    GR_Surface_SetDepthEnabled(false);
    const int32_t flat = GR_Surface_Create(4, 4, -1, 6);
    EXPECT_FALSE(GR_Surface_HasDepth(flat));
    EXPECT_EQ(GR_Surface_GetDepthTexture(flat), -1);
    EXPECT_EQ(GR_Surface_Create(4, 4, 5000, 6), -1);
    // The getters answer differently for an id without a record: the width is -1, but the format
    // is 0.
    EXPECT_EQ(GR_Surface_GetWidth(5000), -1);
    EXPECT_EQ(GR_Surface_GetFormat(5000), 0);
}

TEST_F(Surfaces, IdsOnlyGrowAndFreeingReleasesTextures)
{
    EXPECT_EQ(GR_Surface_Create(4, 4, -1, 6), 0);
    EXPECT_EQ(GR_Surface_Create(4, 4, -1, 6), 1);
    // Read before the free, because afterwards there is no record left to ask for the texture id.
    const int32_t colour = GR_Surface_GetColourTexture(0);
    GR_Surface_Free(0, false);
    EXPECT_FALSE(GR_Surface_IsValid(0));
    EXPECT_EQ(Texture_GetNative(colour), nullptr);
    // Id 0 is not handed out again, so a stale 0 cannot come to name another surface.
    // Surface_Count therefore gives 3, the ids used so far, while the table holds only the two
    // live records 1 and 2.
    EXPECT_EQ(GR_Surface_Create(4, 4, -1, 6), 2);
    EXPECT_EQ(Surface_Count(), 3);
    // Freeing -1 or an id that was not given out is harmless and changes no count.
    GR_Surface_Free(-1, false);
    GR_Surface_Free(77, true);
    EXPECT_EQ(SurfaceTable_Count(), 2);
    // The application surface goes only with force.
    ApplicationSurface_State().id = 1;
    GR_Surface_Free(1, false);
    EXPECT_TRUE(GR_Surface_IsValid(1));
    GR_Surface_Free(1, true);
    EXPECT_FALSE(GR_Surface_IsValid(1));
}

TEST_F(Surfaces, ResizeRemakesAsRgba8AndRefusesATarget)
{
    // Starts from format 9 and not 6, so that the change of format made by the resize can be seen.
    const int32_t id = GR_Surface_Create(8, 8, -1, 9);
    ASSERT_EQ(GR_Surface_GetFormat(id), 9);
    ASSERT_TRUE(GR_Surface_Resize(id, 20, 10));
    EXPECT_EQ(GR_Surface_GetFormat(id), 6);
    EXPECT_EQ(GR_Surface_GetWidth(id), 20);
    EXPECT_EQ(GR_Surface_GetHeight(id), 10);
    // A count of 1 shows that the resize remade the surface under its own id and did not add a
    // record. An unknown id is answered with false and raises nothing.
    EXPECT_EQ(SurfaceTable_Count(), 1);
    EXPECT_FALSE(GR_Surface_Resize(99, 4, 4));

    ASSERT_TRUE(GR_Surface_PushTarget(0, id, -1));
    EXPECT_TRUE(GR_Surface_IsInUse(id));
    // A surface that is a target raises instead of returning false, and the refusal comes before
    // any change: the width is still 20 afterwards.
    EXPECT_EQ(SurfaceRaised([&] { GR_Surface_Resize(id, 4, 4); }),
              "Surface in use via surface_set_target(). It can not be resized until it has been removed from the "
              "surface stack.");
    EXPECT_EQ(GR_Surface_GetWidth(id), 20);
    ASSERT_TRUE(GR_Surface_PopTarget());
    EXPECT_FALSE(GR_Surface_IsInUse(id));
}

TEST_F(Surfaces, TheStackDrawsIntoASurfaceAndRestoresTheFrame)
{
    const int32_t a = GR_Surface_Create(16, 8, -1, 6);
    int32_t viewport[4];
    // Viewport and view area are noted before the push, since the pop has to bring back exactly
    // these.
    GR_GetViewport(viewport);
    const GR_ViewArea area = GR_GetViewArea();

    // With -1 as the depth surface the target uses its own depth, so the colour and depth targets
    // both read a.
    ASSERT_TRUE(GR_Surface_PushTarget(0, a, -1));
    EXPECT_EQ(GR_Surface_GetTarget(), a);
    EXPECT_EQ(GR_Surface_GetDepthTarget(), a);
    EXPECT_EQ(GR_Surface_StackCount(), 1);
    int32_t inside[4];
    GR_GetViewport(inside);
    EXPECT_EQ(inside[2], 16);
    EXPECT_EQ(inside[3], 8);
    EXPECT_EQ(GR_GetViewArea().width, 16.0f);
    // Colours are 0xAABBGGRR, so the low byte FF is red and the pixel reads back as Rgba(255, 0,
    // 0).
    GR_Clear(0xFF0000FFu, 1.0f, 0, 7);
    ASSERT_TRUE(GR_Surface_PopTarget());

    // Pixel (15, 7) is the last one of the 16 by 8 surface, so the clear reached the far corner.
    EXPECT_EQ(SurfacePixel(a, 15, 7), Rgba(255, 0, 0));
    EXPECT_EQ(FramePixel(0, 0), Rgba(0, 0, 0)); // the frame kept its own
    EXPECT_EQ(GR_Surface_GetTarget(), -1);
    EXPECT_EQ(GR_RenderTargetLevel(), 0);
    int32_t after[4];
    GR_GetViewport(after);
    EXPECT_EQ(std::vector<int32_t>(after, after + 4), std::vector<int32_t>(viewport, viewport + 4));
    EXPECT_EQ(GR_GetViewArea().width, area.width);

    // A surface drawn into another through the textured quads.
    const int32_t b = GR_Surface_Create(32, 32, -1, 6);
    FillSurface(b, 0xFF000000u);
    ASSERT_TRUE(GR_Surface_PushTarget(0, b, -1));
    // Placed at (4, 4), the 16 by 8 surface covers columns 4 to 19 and rows 4 to 11. Hence (19,
    // 11) is red, while (3, 3) and (20, 11) stay black.
    GR_Surface_Draw(a, 4, 4);
    // The stretched copy starts at row 20 and is 4 high, so it covers rows 20 to 23: (31, 21) is
    // red and (31, 24) is black.
    GR_Surface_DrawStretched(a, 0, 20, 32, 4, 0xFFFFFF, 1.0f);
    ASSERT_TRUE(GR_Surface_PopTarget());
    EXPECT_EQ(SurfacePixel(b, 5, 5), Rgba(255, 0, 0));
    EXPECT_EQ(SurfacePixel(b, 3, 3), Rgba(0, 0, 0));
    EXPECT_EQ(SurfacePixel(b, 19, 11), Rgba(255, 0, 0));
    EXPECT_EQ(SurfacePixel(b, 20, 11), Rgba(0, 0, 0));
    EXPECT_EQ(SurfacePixel(b, 31, 21), Rgba(255, 0, 0)); // stretched to the full width
    EXPECT_EQ(SurfacePixel(b, 31, 24), Rgba(0, 0, 0));
    // Drawing a part of an unknown surface raises, whereas the plain GR_Surface_Draw with such an
    // id quietly draws nothing, as the table of the next test shows.
    EXPECT_EQ(SurfaceRaised([&] { GR_Surface_DrawPart(99, 0, 0, 1, 1, 0, 0, 1, 1, 0xFFFFFF, 1); }),
              "Trying to use non-existing surface.");

    // Stages 1 to 3 bind without a stack entry.
    ASSERT_TRUE(GR_Surface_PushTarget(2, a, -1));
    EXPECT_EQ(GR_Surface_GetTargetExt(2), a);
    // Valid stages are 0 to 3. Asking for the target of stage 4 gives -1, and pushing to it
    // returns false with a line on the console instead of raising.
    EXPECT_EQ(GR_Surface_GetTargetExt(4), -1);
    EXPECT_EQ(GR_Surface_StackCount(), 0);
    EXPECT_FALSE(GR_Surface_PushTarget(4, a, -1));
    EXPECT_TRUE(ConsoleHas("surface_set_target failing as stage not valid 4 0\n"));
}

TEST_F(Surfaces, EveryDrawingFormPlacesTheSurface)
{
    const int32_t a = GR_Surface_Create(16, 8, -1, 6); // red
    const int32_t b = GR_Surface_Create(32, 32, -1, 6);
    FillSurface(a, 0xFF0000FFu);
    // Pairs one drawing call with a pixel it must cover and a pixel it must leave alone. The
    // callables only draw when the loop runs them, with b as the target.
    struct Row {
        const char* what;
        std::function<void()> draw;
        int32_t redX, redY;  // a pixel the surface covers (-1: none)
        int32_t blackX, blackY;
    };
    // Most probes sit close to an edge of the drawn area. Scaled by 2 at (2, 2), the surface
    // covers columns 2 to 31, cut off at the target's border. The quarter turn about (4, 20) sends
    // the width upwards, covering columns 4 to 11 and rows 4 to 19, so (6, 10) is red and (14, 10)
    // black; taking 90 as radians would miss this. The 4 by 4 part at (10, 10) ends at 13. Tiling
    // across repeats only sideways, so row 9 stays black below the 8 rows.
    const Row rows[] = {
        {"ext, scaled", [&] { GR_Surface_DrawExt(a, 2, 2, 2, 1, 0, 0xFFFFFF, 1); }, 31, 5, 1, 5},
        {"ext, turned a quarter in degrees", [&] { GR_Surface_DrawExt(a, 4, 20, 1, 1, 90, 0xFFFFFF, 1); }, 6, 10, 14, 10},
        {"part", [&] { GR_Surface_DrawPart(a, 0, 0, 4, 4, 10, 10, 1, 1, 0xFFFFFF, 1); }, 13, 13, 14, 14},
        {"general", [&] { GR_Surface_DrawGeneral(a, 0, 0, 16, 8, 0, 0, 1, 1, 0, ~0u, ~0u, ~0u, ~0u, 1); }, 15, 7, 16, 7},
        {"tiled across", [&] { GR_Surface_DrawTiled(a, 0, 0, 1, 1, true, false, 0, 0, 32, 32, 0xFFFFFF, 1); }, 31, 3, 3, 9},
        {"stretched to nothing", [&] { GR_Surface_DrawStretched(a, 0, 0, 0, 8, 0xFFFFFF, 1); }, -1, -1, 0, 0},
        {"no such surface", [&] { GR_Surface_Draw(99, 0, 0); }, -1, -1, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Black again for every row, so that red left by the row before cannot satisfy this one.
        FillSurface(b, 0xFF000000u);
        ASSERT_TRUE(GR_Surface_PushTarget(0, b, -1));
        r.draw();
        ASSERT_TRUE(GR_Surface_PopTarget());
        if (r.redX >= 0) {
            EXPECT_EQ(SurfacePixel(b, r.redX, r.redY), Rgba(255, 0, 0));
        }
        EXPECT_EQ(SurfacePixel(b, r.blackX, r.blackY), Rgba(0, 0, 0));
    }
}

TEST_F(Surfaces, APopGivesTheActiveCameraItsViewBack)
{
    Seams_ResetAll();
    GFX_Register(); // the graphics service forgets destroyed cameras
    CCamera* camera = CCameraManager::CreateCamera();
    camera->SetViewRect(100, 50, 320, 240, 0);
    // The matrices are built about the centre of the view rectangle: 100 + 320 / 2 = 260 and 50 +
    // 240 / 2 = 170. The 8 by 8 rectangle further down uses (4, 4) in the same way.
    camera->BuildMatrices(260, 170);
    CCameraManager::SetActiveCamera(camera->GetID());
    float view[16], projection[16];
    // These copies are what the pop has to restore. They are compared with memcmp, so the matrices
    // must come back bit for bit and not merely close.
    camera->GetViewMat(view);
    camera->GetProjMat(projection);
    const int32_t a = GR_Surface_Create(8, 8, -1, 6);
    ASSERT_TRUE(GR_Surface_PushTarget(0, a, -1));
    camera->SetViewRect(0, 0, 8, 8, 0); // drawing in the surface moves the camera
    camera->BuildMatrices(4, 4);
    ASSERT_TRUE(GR_Surface_PopTarget());
    EXPECT_EQ(CCameraManager::GetActiveCamera(), camera);
    float after[16];
    camera->GetViewMat(after);
    EXPECT_EQ(std::memcmp(after, view, sizeof view), 0);
    camera->GetProjMat(after);
    EXPECT_EQ(std::memcmp(after, projection, sizeof projection), 0);

    // A camera destroyed while a push names it is forgotten: the pop does not
    // take the camera that got its id since.
    ASSERT_TRUE(GR_Surface_PushTarget(0, a, -1));
    // The id is read before the destroy, because the pointer must not be used after it. The new
    // camera takes the same id, so a pop that looked the camera up by id alone would make the
    // wrong one active.
    const int32_t id = camera->GetID();
    CCameraManager::DestroyCamera(id);
    CCameraManager::AddCamera(new CCamera(), id);
    EXPECT_TRUE(GR_Surface_PopTarget());
    // The pop still succeeds when its camera is forgotten, but it leaves no camera active.
    EXPECT_EQ(CCameraManager::GetActiveCamera(), nullptr);
    CCameraManager::FreeAll();
    Seams_ResetAll();
}

TEST_F(Surfaces, PushAndPopRefusals)
{
    const int32_t a = GR_Surface_Create(4, 4, -1, 6);
    EXPECT_EQ(SurfaceRaised([&] { GR_Surface_PushTarget(0, 42, -1); }),
              "Trying to set a surface target that does not exist.");
    EXPECT_EQ(SurfaceRaised([&] { GR_Surface_PushTarget(0, a, 42); }),
              "Trying to use a depth buffer of a surface target that does not exist.");
    EXPECT_EQ(SurfaceRaised([&] { GR_Surface_PopTarget(); }),
              "Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    // None of the three refusals left a stack entry or a device level behind, so a caller that
    // handles the error still has a balanced stack.
    EXPECT_EQ(GR_Surface_StackCount(), 0);
    EXPECT_EQ(GR_RenderTargetLevel(), 0);
}

TEST_F(Surfaces, StackLimits)
{
    // The same surface: only the first push changes targets; the 18th is refused.
    const int32_t a = GR_Surface_Create(4, 4, -1, 6);
    for (int i = 0; i < 17; ++i) ASSERT_TRUE(GR_Surface_PushTarget(0, a, -1)) << i;
    // Stack entries and device levels are counted apart: 17 entries for one surface take a single
    // level, while the different surfaces below take one level each.
    EXPECT_EQ(GR_RenderTargetLevel(), 1);
    EXPECT_EQ(SurfaceRaised([&] { GR_Surface_PushTarget(0, a, -1); }),
              "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    EXPECT_EQ(GR_Surface_StackCount(), 17);
    for (int i = 0; i < 17; ++i) ASSERT_TRUE(GR_Surface_PopTarget());
    EXPECT_EQ(GR_RenderTargetLevel(), 0);

    // Different surfaces: the device keeps eight target levels.
    std::vector<int32_t> ids;
    for (int i = 0; i < 9; ++i) ids.push_back(GR_Surface_Create(4, 4, -1, 6));
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(GR_Surface_PushTarget(0, ids[size_t(i)], -1)) << i;
    // The small first letter tells this refusal, met at the ninth device level, from the one
    // above, met at the 18th stack entry.
    EXPECT_EQ(SurfaceRaised([&] { GR_Surface_PushTarget(0, ids[8], -1); }),
              "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    // The refused push must leave nothing behind: there are still eight entries, and ids[7] is
    // still the target.
    EXPECT_EQ(GR_Surface_StackCount(), 8);
    EXPECT_EQ(GR_Surface_GetTarget(), ids[7]);
    EXPECT_TRUE(GR_Surface_IsInUse(ids[0])); // saved in a lower level
    // Pops go back through the surfaces in reverse. After the one for i = 7 the target is ids[6],
    // and after the last it is -1, the frame itself.
    for (int i = 7; i >= 0; --i) {
        ASSERT_TRUE(GR_Surface_PopTarget());
        EXPECT_EQ(GR_Surface_GetTarget(), i > 0 ? ids[size_t(i - 1)] : -1);
    }
}

TEST_F(Surfaces, FreeingATargetPopsFirstAndReleaseAllEmptiesTheTable)
{
    const int32_t a = GR_Surface_Create(4, 4, -1, 6);
    const int32_t b = GR_Surface_Create(4, 4, -1, 6);
    ASSERT_TRUE(GR_Surface_PushTarget(0, a, -1));
    // No force is needed to free the current target. The free takes it off the stack as well, so
    // no entry keeps naming a surface that is gone.
    GR_Surface_Free(a, false);
    EXPECT_FALSE(GR_Surface_IsValid(a));
    EXPECT_EQ(GR_Surface_StackCount(), 0);
    EXPECT_EQ(GR_RenderTargetLevel(), 0);

    // A display reset: every surface goes, nested targets included.
    const int32_t c = GR_Surface_Create(4, 4, -1, 6);
    // Makes c the application surface to show that the bulk release takes it too, although a
    // single free would need force.
    ApplicationSurface_State().id = c;
    ASSERT_TRUE(GR_Surface_PushTarget(0, b, -1));
    ASSERT_TRUE(GR_Surface_PushTarget(0, c, -1));
    // Two targets are nested at this point, and the release has to unwind them without raising.
    EXPECT_EQ(SurfaceRaised([] { GR_Surface_ReleaseAllTextures(); }), "");
    EXPECT_EQ(SurfaceTable_Count(), 0);
    EXPECT_FALSE(GR_Surface_IsValid(b));
    EXPECT_EQ(GR_Surface_StackCount(), 0);
    EXPECT_EQ(GR_RenderTargetLevel(), 0);
    // The stored id is overwritten with this fixed value and does not keep naming c. The cast is
    // there because the constant does not fit a positive int32_t.
    EXPECT_EQ(ApplicationSurface_State().id, int32_t(0xFEEEDEAD));
    // The bulk release does not restart the numbering: a, b and c were 0, 1 and 2, so the next
    // surface gets 3.
    EXPECT_EQ(GR_Surface_Create(4, 4, -1, 6), c + 1);
}

TEST_F(Surfaces, ScreenshotPartZeroesWhatLiesOutside)
{
    const int32_t a = GR_Surface_Create(100, 100, -1, 6);
    FillSurface(a, 0xFF00FF00u);
    // The rectangle begins at (-10, -10), so image pixel (x, y) shows surface pixel (x - 10, y -
    // 10). Image pixel (10, 10) is thus the surface's own (0, 0) and green, while (9, 9) and (0,
    // 15) lie outside and are 0.
    std::unique_ptr<TBitmap> shot = GR_Surface_Screenshot_Part(a, -10, -10, 20, 20);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->GetWidth(), 20);
    EXPECT_EQ(shot->GetFormat(), 7);
    EXPECT_TRUE(ConsoleHas("Trying to grab data from outside surface bounds: x = -10, y = -10, w = 20, h = 20\n"));
    // Captures shot by reference, so it reads whichever image shot holds at the time of the call,
    // including the ones assigned in the loop below.
    auto pixel = [&](int32_t x, int32_t y) {
        uint8_t* row = nullptr;
        int32_t size = 0;
        shot->Lock(y, &row, &size);
        uint32_t p;
        std::memcpy(&p, row + x * 4, 4);
        return p;
    };
    EXPECT_EQ(pixel(9, 9), 0u);
    EXPECT_EQ(pixel(0, 15), 0u);
    EXPECT_EQ(pixel(10, 10), Rgba(0, 255, 0));
    EXPECT_EQ(pixel(19, 19), Rgba(0, 255, 0));
    // Wholly outside, on every side: an image of zeros of the size asked for.
    for (const auto& [x, y] : {std::pair{100, 0}, std::pair{0, 100}, std::pair{-20, 5}, std::pair{5, -20}}) {
        // The rectangles only just miss the surface: x = 100 is one past the last column 99, and
        // 20 columns from x = -20 end at column -1.
        shot = GR_Surface_Screenshot_Part(a, x, y, 20, 20);
        ASSERT_NE(shot, nullptr) << x << ", " << y;
        EXPECT_EQ(shot->GetHeight(), 20);
        EXPECT_EQ(pixel(0, 0), 0u);
        EXPECT_EQ(pixel(19, 19), 0u);
    }

    const int32_t r32 = GR_Surface_Create(4, 4, -1, 10);
    // Both a surface in another format and an unknown id give null; the wrong format is also named
    // on the console.
    EXPECT_EQ(GR_Surface_Screenshot_Part(r32, 0, 0, 4, 4), nullptr);
    EXPECT_TRUE(ConsoleHas("GR_Surface_Screenshot_Part - can't add surface with format surface_r32float, must be "
                           "surface_rgba8unorm\n"));
    EXPECT_EQ(GR_Surface_Screenshot_Part(55, 0, 0, 4, 4), nullptr);
}

// ---- GIF recording from surfaces ----------------------------------------------------------------

class GifFromSurfaces : public Surfaces {
protected:
    void SetUp() override
    {
        Surfaces::SetUp();
        testsupport::RegisterOnce("gif_open", &GifBuiltins_Register);
        // The file layer's buffer for the finished file, whatever is installed.
        savedFiles_ = FileService_Get();
        // Works on a copy, so that only bufferFromBytes changes and the other entries stay as
        // installed. The untouched original is kept for the tear-down.
        FileService files = savedFiles_;
        files.bufferFromBytes = [](const uint8_t* bytes, size_t size) {
            const int32_t index = CreateBuffer(16384, BUFFER_GROW, 1);
            // A negative index means that no buffer was made; it is passed on unwritten so that
            // the caller sees the failure. The buffer starts at 16384 bytes and grows, so a longer
            // file still fits.
            if (index >= 0) Buffer_WriteBlockByIndex(index, bytes, static_cast<int32_t>(size));
            return index;
        };
        FileService_ReplaceForTest(files);
        // GIFs left open by an earlier test would shift the numbering, and the tests expect the
        // first gif_open to give 0 and the second 1.
        GIF_CloseAll();
        // The graphics layer's surface reader, whatever an earlier test left installed.
        GraphicsService graphics = GraphicsService_Get();
        graphics.surfaceImage = &Surface_GifImage;
        GraphicsService_ReplaceForTest(graphics);
        savedSave_ = Sandbox_Paths().savePrefix;
        folder_ = save_.Path() + "/";
        // The prefix is a bare pointer into folder_, so that string must stay unchanged while it
        // is installed. The tear-down puts the old pointer back before the member is destroyed.
        Sandbox_Paths().savePrefix = folder_.c_str();
    }
    void TearDown() override
    {
        Sandbox_Paths().savePrefix = savedSave_;
        FileService_ReplaceForTest(savedFiles_);
        GIF_CloseAll();
        Surfaces::TearDown();
    }
    // The builtins take a surface as a tagged reference, so the argument has to carry the tag
    // beside the id.
    static callbyname::Value Surface(int32_t id) { return Ref(kSurfaceRefTag, id); }

    TempFolder save_;
    std::string folder_;
    const char* savedSave_ = nullptr;
    FileService savedFiles_{};
};

// Closes the giflib handle even when a failed ASSERT leaves the test early. An error from the
// close itself is dropped.
struct GifCloser {
    void operator()(GifFileType* g) const
    {
        int error = 0;
        DGifCloseFile(g, &error);
    }
};

TEST_F(GifFromSurfaces, FramesCarryThePaletteDelaysAndDisposal)
{
    const int32_t red = GR_Surface_Create(32, 32, -1, 6);
    const int32_t green = GR_Surface_Create(16, 32, -1, 6);
    const int32_t blue = GR_Surface_Create(32, 32, -1, 6);
    FillSurface(red, 0xFF0000FFu);
    FillSurface(green, 0xFF00FF00u);
    FillSurface(blue, 0xFFFF0000u);

    // The third argument is the background colour. White shows up in the file as background index
    // 255 and around the narrow green frame.
    ASSERT_EQ(CallBuiltin("gif_open", {Num(32), Num(32), Num(0xFFFFFF)}).number, 0);
    // The last argument picks the colours: 0 maps the pixels onto the file's fixed table, and
    // leaving it out, as for the blue frame, quantises the frame.
    EXPECT_EQ(CallBuiltin("gif_add_surface", {Num(0), Surface(red), Num(5), Num(0), Num(0), Num(0)}).number, 0);
    // Shifted left by 8: columns 8 to 23 show the 16-wide surface, the rest keep the background.
    EXPECT_EQ(CallBuiltin("gif_add_surface", {Num(0), Surface(green), Num(7), Num(-8), Num(0), Num(0)}).number, 0);
    EXPECT_EQ(CallBuiltin("gif_add_surface", {Num(0), Surface(blue), Num(9)}).number, 0); // quantised
    // An unknown surface gives -1 and adds no frame, which is why four calls lead to an image
    // count of 3.
    EXPECT_EQ(CallBuiltin("gif_add_surface", {Num(0), Surface(404), Num(9)}).number, -1);
    // The finished file in a buffer (gif_save writes the same bytes through
    // buffer_save, whose test is the file layer's).
    const int32_t buffer = int32_t(CallBuiltin("gif_save_buffer", {Num(0)}).number);
    ASSERT_GE(buffer, 0);
    {
        const IBuffer* b = GetIBuffer(buffer);
        ASSERT_NE(b, nullptr);
        // The inner scope closes and so flushes the stream before giflib opens the file by name.
        // The pointer b is also gone by the time the buffer is freed.
        std::ofstream out(folder_ + "clip.gif", std::ios::binary);
        out.write(reinterpret_cast<const char*>(b->data), b->usedSize);
    }
    FreeBuffer(buffer);

    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName((folder_ + "clip.gif").c_str(), &error));
    ASSERT_NE(gif, nullptr) << error;
    // The saved images and their count are filled in by this call, so it has to succeed before
    // anything below is read.
    ASSERT_EQ(DGifSlurp(gif.get()), GIF_OK);
    EXPECT_EQ(gif->SWidth, 32);
    EXPECT_EQ(gif->SBackGroundColor, 255);
    ASSERT_NE(gif->SColorMap, nullptr);
    ASSERT_EQ(gif->SColorMap->ColorCount, 256);
    // Samples both ends of the fixed table and the two entries, 224 and 28, that the red and green
    // frames use.
    for (int32_t i : {0, 28, 224, 255}) {
        uint8_t r, g, b;
        GIF_FixedColour(i, &r, &g, &b);
        const GifColorType& c = gif->SColorMap->Colors[i];
        EXPECT_EQ(std::vector<int>({c.Red, c.Green, c.Blue}), std::vector<int>({r, g, b})) << i;
    }
    ASSERT_EQ(gif->ImageCount, 3);
    const int delays[3] = {5, 7, 9};
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        GraphicsControlBlock control;
        ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), f, &control), GIF_OK);
        EXPECT_EQ(control.DelayTime, delays[f]);
        EXPECT_EQ(control.DisposalMode, DISPOSAL_UNSPECIFIED);
        EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
    }
    // Raster bytes are indexes into a colour table. Both the first and the last pixel hold 224,
    // and the missing table on the frame means that the file's own table applies.
    const GifByteType* first = gif->SavedImages[0].RasterBits;
    EXPECT_EQ(first[0], 224);
    EXPECT_EQ(first[32 * 32 - 1], 224);
    EXPECT_EQ(gif->SavedImages[0].ImageDesc.ColorMap, nullptr);
    // The raster runs row by row, so indexes 0 to 31 are the top row and equal the column.
    const GifByteType* second = gif->SavedImages[1].RasterBits;
    EXPECT_EQ(second[7], 255); // off the surface: the white background
    EXPECT_EQ(second[8], 28);  // green at fixed index 28
    EXPECT_EQ(second[23], 28);
    EXPECT_EQ(second[24], 255);
    // The quantised frame has a table of its own whose colour for the pixels is blue.
    const SavedImage& third = gif->SavedImages[2];
    ASSERT_NE(third.ImageDesc.ColorMap, nullptr);
    // The index means something only in the frame's own table, so the colour is looked up through
    // it and no fixed index is expected as above.
    const GifColorType& c = third.ImageDesc.ColorMap->Colors[third.RasterBits[100]];
    EXPECT_EQ(std::vector<int>({c.Red, c.Green, c.Blue}), std::vector<int>({0, 0, 255}));
}

TEST_F(GifFromSurfaces, RefusesOtherFormatsAndSmallQuantisedFrames)
{
    // The graphics layer's registration installs the surface reader.
    Seams_ResetAll();
    // The reset has dropped the reader that the set-up placed by hand, so the check below shows
    // that the registration itself installs it.
    GFX_Register();
    EXPECT_EQ(GraphicsService_Get().surfaceImage, &Surface_GifImage);

    const int32_t half = GR_Surface_Create(32, 32, -1, 14);
    ASSERT_EQ(CallBuiltin("gif_open", {Num(32), Num(32)}).number, 0);
    EXPECT_EQ(CallBuiltin("gif_add_surface", {Num(0), Surface(half), Num(3)}).number, -1);
    EXPECT_TRUE(ConsoleHas("gif_add_surface - can't add surface with format surface_rgba16float, must be "
                           "surface_rgba8unorm\n"));

    const int32_t small = GR_Surface_Create(16, 16, -1, 6);
    // Surface references are checked against the ids given out (through the
    // graphics service the registration installed).
    EXPECT_TRUE(RefKind_IsValidIndex(kSurfaceRefTag, small));
    // The surface just made has the highest id given out so far, so the next number is the first
    // one that is refused.
    EXPECT_FALSE(RefKind_IsValidIndex(kSurfaceRefTag, small + 1));
    FillSurface(small, 0xFF0000FFu);
    // GIF 0 is still open, so this one gets number 1.
    ASSERT_EQ(CallBuiltin("gif_open", {Num(16), Num(16)}).number, 1);
    // The same 16 by 16 surface is accepted right after with 0 as its last argument, so the size
    // limit belongs to quantising and not to the surface or the GIF.
    EXPECT_EQ(CallBuiltin("gif_add_surface", {Num(1), Surface(small), Num(3), Num(0), Num(0), Num(2)}).error,
              "Gif too small");
    EXPECT_EQ(CallBuiltin("gif_add_surface", {Num(1), Surface(small), Num(3), Num(0), Num(0), Num(0)}).number, 0);
    Seams_ResetAll();
}

// ---- buffers and surfaces -------------------------------------------------------------------

class BufferSurfaces : public Surfaces {
protected:
    void SetUp() override
    {
        Surfaces::SetUp();
        testsupport::RegisterOnce("buffer_get_surface", &SurfaceBuffer_RegisterBuiltins);
    }
    void TearDown() override
    {
        // Buffers outlive the test body, so they are freed here, which also covers a test that a
        // failed ASSERT cut short.
        FreeAllBuffers();
        Surfaces::TearDown();
    }
    static callbyname::Value Buffer(int32_t index) { return Ref(REFKIND_BUFFER, index); }
    static callbyname::Value Surface(int32_t id) { return Ref(kSurfaceRefTag, id); }
};

TEST_F(BufferSurfaces, PixelsGoIntoBuffersRowByRowAndComeBack)
{
    const int32_t s = GR_Surface_Create(4, 2, -1, 6);
    // The bytes lie in memory low byte first: EE, 22, 33, FF. Read at offset 4, they give 0xEE at
    // index 4, 0x22 at 5 and the last alpha at 35.
    FillSurface(s, 0xFF3322EEu);
    // Read at the offset: 2 rows of 16 bytes into a grow buffer, which grows.
    const int32_t grow = CreateBuffer(0, BUFFER_GROW, 1);
    EXPECT_EQ(CallBuiltin("buffer_get_surface", {Buffer(grow), Surface(s), Num(4)}).kind, uint32_t(RV_UNDEFINED));
    IBuffer* g = GetIBuffer(grow);
    // The position ends after the pixels: 4 + 2 rows * 4 pixels * 4 bytes = 36.
    EXPECT_EQ(g->position, 36);
    EXPECT_EQ(g->usedSize, 36);
    EXPECT_EQ(g->data[4], 0xEE);
    EXPECT_EQ(g->data[5], 0x22);
    EXPECT_EQ(g->data[35], 0xFF);
    // A fixed buffer keeps the rows that fit.
    const int32_t fixed = CreateBuffer(20, BUFFER_FIXED, 1);
    CallBuiltin("buffer_get_surface", {Buffer(fixed), Surface(s), Num(0)});
    // Of 20 bytes the first row takes 16. The 4 left over cannot hold the second row, so it is
    // left out whole and byte 16 stays 0.
    EXPECT_EQ(GetIBuffer(fixed)->position, 16);
    EXPECT_EQ(GetIBuffer(fixed)->data[16], 0);

    // Uploaded from an offset: the bytes become the pixels.
    for (int i = 0; i < 32; ++i) g->data[4 + i] = uint8_t(i);
    CallBuiltin("buffer_set_surface", {Buffer(grow), Surface(s), Num(4)});
    EXPECT_EQ(SurfacePixel(s, 0, 0), 0x03020100u);
    EXPECT_EQ(SurfacePixel(s, 3, 1), 0x1F1E1D1Cu);
    // Not wholly inside the buffer, or a negative offset: nothing changes.
    CallBuiltin("buffer_set_surface", {Buffer(grow), Surface(s), Num(g->size - 31)});
    CallBuiltin("buffer_set_surface", {Buffer(grow), Surface(s), Num(-1)});
    EXPECT_EQ(SurfacePixel(s, 0, 0), 0x03020100u);
}

TEST_F(BufferSurfaces, DepthValuesAsFloats)
{
    const int32_t s = GR_Surface_Create(2, 2, -1, 6);
    FillSurface(s, 0xFF000000u); // depth cleared to 1
    const int32_t b = CreateBuffer(0, BUFFER_GROW, 1);
    EXPECT_TRUE(CallBuiltin("buffer_get_surface_depth", {Buffer(b), Surface(s), Num(0)}).value.get()->val != 0);
    IBuffer* buffer = GetIBuffer(b);
    // Four pixels of one 4-byte float each make 16 bytes.
    ASSERT_EQ(buffer->usedSize, 16);
    float v[4];
    std::memcpy(v, buffer->data, sizeof v);
    for (float x : v) EXPECT_FLOAT_EQ(x, 1.0f);
    // Only the second value changes, so the later read shows both that it arrived and that the
    // first one kept its 1.
    v[1] = 0.5f;
    std::memcpy(buffer->data, v, sizeof v);
    EXPECT_TRUE(CallBuiltin("buffer_set_surface_depth", {Buffer(b), Surface(s), Num(0)}).value.get()->val != 0);
    // Offset 1 is refused with false, and the values uploaded just before stay in place, as the
    // read below shows.
    EXPECT_FALSE(CallBuiltin("buffer_set_surface_depth", {Buffer(b), Surface(s), Num(1)}).value.get()->val != 0);
    buffer->Seek(0, 0);
    CallBuiltin("buffer_get_surface_depth", {Buffer(b), Surface(s), Num(0)});
    std::memcpy(v, buffer->data, sizeof v);
    EXPECT_NEAR(v[1], 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
}

TEST_F(BufferSurfaces, Refusals)
{
    const int32_t s = GR_Surface_Create(2, 2, -1, 6);
    const int32_t b = CreateBuffer(16, BUFFER_FIXED, 1);
    // Made and freed at once to get an index that was given out but no longer names a buffer.
    const int32_t gone = CreateBuffer(1, BUFFER_FIXED, 1);
    FreeBuffer(gone);
    const char* names[] = {"buffer_get_surface", "buffer_get_surface_depth", "buffer_set_surface",
                           "buffer_set_surface_depth"};
    // Each call has just one bad argument, so either message can come only from its own check.
    for (const char* name : names) {
        EXPECT_EQ(CallBuiltin(name, {Buffer(b), Surface(99), Num(0)}).error, "surface does not exist 99") << name;
        EXPECT_EQ(CallBuiltin(name, {Buffer(gone), Surface(s), Num(0)}).error,
                  "Illegal Buffer Index " + std::to_string(gone))
            << name;
    }
    // The depth read keeps its bool result kind even when the surface is refused.
    EXPECT_EQ(CallBuiltin("buffer_get_surface_depth", {Buffer(b), Surface(99), Num(0)}).kind, uint32_t(RV_BOOL));
}

} // namespace
