// Script primitives as golden images on the software device (each filled
// kind with and without a texture, points and lines), the builder's limits
// (1,001 vertices, too few vertices, a second end), the texture values it
// takes and refuses, and the pixel reads of every surface format through
// draw_getpixel, draw_getpixel_ext and surface_getpixel_ext (one table),
// their room position mapped through the drawn view's camera.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/builtin.h"
#include "draw/draw_state.h"
#include "draw/graphics_builtins.h"
#include "draw/script_primitives.h"
#include "gfx/builtin_call.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/gfx_harness.h"
#include "gfx/readback.h"
#include "gfx/render_state.h"
#include "gfx/surface.h"
#include "gfx/texture_page.h"
#include "gfx/vertex_batch.h"
#include "draw/golden_triangles.h"
#include "world/camera.h"
#include "world/view_ports.h"
#include "support/builtin_routine.h"

using namespace gfx_test;
using callbyname::Num;
using callbyname::Ref;

namespace {

// Opaque black: the alpha byte is the top one, and the clears and the expected frames share this
// value so that untouched pixels compare equal.
constexpr uint32_t kPrimBlack = 0xFF000000u;

// The expected image: the pixels the triangles cover in one colour, the rest in the colour the
// frame was cleared to.
std::vector<uint32_t> PrimFrame(const std::vector<GoldenTri>& tris, uint32_t colour)
{
    return Golden_Covering(tris, colour, kPrimBlack);
}


// Opens a frame with one small texture page and one entry on it, and gives the tests helpers that
// draw through the script builtins and compare the pixels read back. The tests change global
// drawing state, which both set-up and tear-down reset.
class ScriptPrimitives : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        testsupport::RegisterOnce("draw_primitive_begin", &Graphics_RegisterBuiltins);
        Draw_ResetState();
        Draw_SetColour(0x00FF00); // green (0xBBGGRR)
        ASSERT_TRUE(GR_BeginFrame());
        GR_SetViewport(0, 0, kSide, kSide);
        GR_SetDefaultView(0, 0, kSide, kSide, 0);
        // With blending off a drawn pixel holds exactly the colour and alpha it was given, which
        // the comparisons below depend on.
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
        GR_Clear(kPrimBlack, 1.0f, 0, 7);
        // An 8 x 8 page: blue, with a red 4 x 4 square at (4, 4) that the entry names.
        std::vector<uint32_t> px(64, Rgba(0, 0, 255));
        // Texels 4 to 7 in both directions are red, so a lookup that strays from the entry's
        // square shows up as blue.
        for (int y = 4; y < 8; ++y)
            for (int x = 4; x < 8; ++x) px[size_t(y * 8 + x)] = Rgba(255, 0, 0);
        page = Texture_CreateFromData(8, 8, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4, 6);
        entry = TPE_Add(TexturePageEntry{4, 4, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(page)});
    }
    // The frame is closed before the textures it may have drawn with are freed. The blend state is
    // switched on again last, after the reset, because the set-up switched it off.
    void TearDown() override
    {
        GR_EndFrame(false);
        Draw_ResetState();
        g_RenderStateManager.Reset();
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        Texture_FreeAll();
        GfxTest::TearDown();
    }
    // The primitive's builtins as a script calls them; the frame after.
    std::vector<uint32_t> Draw(int32_t type, double texture, const std::vector<std::vector<float>>& vertices)
    {
        GR_Clear(kPrimBlack, 1.0f, 0, 7);
        // -1 stands for no texture and goes through the plain begin, so both begin builtins are
        // exercised by the same helper.
        if (texture == -1) {
            EXPECT_EQ(CallBuiltin("draw_primitive_begin", {Num(type)}).error, "");
        } else {
            EXPECT_EQ(CallBuiltin("draw_primitive_begin_texture", {Num(type), Num(texture)}).error, "");
        }
        // The number of values picks the builtin: 2 for a position, 4 for position and texture
        // coordinates, 6 with colour and alpha added. A vertex of another length is passed over
        // without a failure.
        for (const std::vector<float>& v : vertices) {
            if (v.size() == 2) CallBuiltin("draw_vertex", {Num(v[0]), Num(v[1])});
            if (v.size() == 4) CallBuiltin("draw_vertex_texture", {Num(v[0]), Num(v[1]), Num(v[2]), Num(v[3])});
            if (v.size() == 6)
                CallBuiltin("draw_vertex_texture_colour",
                            {Num(v[0]), Num(v[1]), Num(v[2]), Num(v[3]), Num(v[4]), Num(v[5])});
        }
        CallBuiltin("draw_primitive_end", {});
        // Vertices may still be waiting in the batch after the end call, so they are flushed
        // before the frame is read.
        GR_VertexBatch_Flush();
        return Frame();
    }
    // A running total, not the count of one primitive: callers take it before and after and
    // compare the difference. The flush brings waiting vertices into the total first.
    int64_t DrawnVertices()
    {
        GR_VertexBatch_Flush();
        return GR_VertexBatch_Stats().vertices;
    }
    // Reports the first differing pixel and stops, so one wrong shape gives one failure and not
    // thousands. The index is turned back into a position for a frame 64 pixels wide: k = 650 is
    // pixel (10, 10). The expected frame must be at least as long as the one read.
    void ExpectFrame(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, const char* what)
    {
        for (size_t k = 0; k < got.size(); ++k)
            if (got[k] != want[k]) {
                ADD_FAILURE() << what << ": pixel (" << k % 64 << ", " << k / 64 << ") is " << std::hex << got[k]
                              << " not " << want[k];
                return;
            }
    }
    int32_t page = -1, entry = -1;
};

// Each shape is drawn four ways: untextured, through the entry's handle, and twice through the
// page's own id. The covered pixels must be the same each time, and only their colour may change.
TEST_F(ScriptPrimitives, FilledKindsWithAndWithoutTextureAreTheirTriangles)
{
    const uint32_t green = Rgba(0, 255, 0), red = Rgba(255, 0, 0);
    // a, b, c and d are the corners of a 32 x 32 square; e lies to the right of it and gives the
    // fan a third outer point.
    const float a[2] = {8, 8}, b[2] = {40, 8}, c[2] = {8, 40}, d[2] = {40, 40}, e[2] = {56, 24};
    auto tri = [](const float* p, const float* q, const float* r) {
        return GoldenTri{{{p[0], p[1]}, {q[0], q[1]}, {r[0], r[1]}}};
    };
    // The vertices are what the script sends, the triangles what they should cover. The strip's
    // four vertices make two triangles sharing the edge b to c, the fan's both start at a, and the
    // list's fourth vertex completes no triangle and draws nothing.
    struct Case {
        const char* what;
        int32_t type;
        std::vector<std::vector<float>> vertices;
        std::vector<GoldenTri> tris;
    } cases[] = {
        {"triangle list", PR_TRIANGLELIST, {{8, 8}, {40, 8}, {8, 40}, {40, 8}, {40, 40}, {8, 40}}, {tri(a, b, c), tri(b, d, c)}},
        {"triangle strip", PR_TRIANGLESTRIP, {{8, 8}, {40, 8}, {8, 40}, {40, 40}}, {tri(a, b, c), tri(b, d, c)}},
        {"triangle fan", PR_TRIANGLEFAN, {{8, 8}, {40, 8}, {56, 24}, {40, 40}}, {tri(a, b, e), tri(a, e, d)}},
        {"a list's spare vertex", PR_TRIANGLELIST, {{8, 8}, {40, 8}, {8, 40}, {60, 60}}, {tri(a, b, c)}},
    };
    for (const Case& k : cases) {
        ExpectFrame(Draw(k.type, -1, k.vertices), PrimFrame(k.tris, green), k.what);
        // Textured through the entry: coordinates 0..1 name its square only.
        std::vector<std::vector<float>> uv;
        // Position maps to coordinate over the square: x = 8 gives 0 and x = 40 gives 1. The fan's
        // point (56, 24) gets (1.5, 0.5), past the entry's edge, and red is still expected there.
        for (const std::vector<float>& v : k.vertices) uv.push_back({v[0], v[1], (v[0] - 8) / 32, (v[1] - 8) / 32});
        // White lets the texel's own colour through; the green from the set-up would tint it.
        Draw_SetColour(0xFFFFFF);
        ExpectFrame(Draw(k.type, TPE_Handle(entry), uv), PrimFrame(k.tris, red), k.what);
        // The page's texture id: coordinates are the page's own.
        for (std::vector<float>& v : uv) v[2] = v[3] = 0.75f;
        // On the 8-texel page 0.75 falls at 6, inside the red square, while 0.25 in the next draw
        // falls at 2, in the blue around it. All vertices share one coordinate, so the whole shape
        // has one colour.
        ExpectFrame(Draw(k.type, page, uv), PrimFrame(k.tris, red), k.what);
        for (std::vector<float>& v : uv) v[2] = v[3] = 0.25f;
        ExpectFrame(Draw(k.type, page, uv), PrimFrame(k.tris, Rgba(0, 0, 255)), k.what);
        // Back to green, because the next case starts with an untextured draw that expects it.
        Draw_SetColour(0x00FF00);
    }
    // Each vertex's own colour and alpha (blending off: the colour as given).
    const std::vector<float> v0{8, 8, 0, 0, 0x0000FF, 0.5f}, v1{40, 8, 0, 0, 0x0000FF, 0.5f}, v2{8, 40, 0, 0, 0x0000FF, 0.5f};
    // The colour 0x0000FF is red in script order, and an alpha of 0.5 becomes 127: 0.5 * 255 =
    // 127.5 with the fraction dropped.
    ExpectFrame(Draw(PR_TRIANGLELIST, -1, {v0, v1, v2}), PrimFrame({tri(a, b, c)}, Rgba(255, 0, 0, 127)),
                "coloured vertices");
}

// Checks chosen pixels rather than whole frames; an index is row * 64 + column. Coordinates ending
// in .5 go through pixel centres, so which pixel lights is not left to an edge rule.
TEST_F(ScriptPrimitives, PointsAndLinesLightTheirPixels)
{
    std::vector<uint32_t> got = Draw(PR_POINTLIST, -1, {{10.5f, 10.5f}, {20.5f, 30.5f}});
    EXPECT_EQ(got[10 * 64 + 10], Rgba(0, 255, 0));
    EXPECT_EQ(got[30 * 64 + 20], Rgba(0, 255, 0));
    EXPECT_EQ(got[10 * 64 + 11], kPrimBlack);
    // Four vertices make two separate lines, one along row 20 and one down column 40. Row 21 must
    // stay black, which shows that the line is one pixel thick there.
    got = Draw(PR_LINELIST, -1, {{4, 20.5f}, {30, 20.5f}, {40.5f, 2}, {40.5f, 12}});
    EXPECT_EQ(got[20 * 64 + 15], Rgba(0, 255, 0));
    EXPECT_EQ(got[8 * 64 + 40], Rgba(0, 255, 0));
    EXPECT_EQ(got[21 * 64 + 15], kPrimBlack);
    // Three vertices make two joined segments. The second runs from x = 30 to 30.5, so it stays in
    // column 30 all the way down.
    got = Draw(PR_LINESTRIP, -1, {{4, 50.5f}, {30, 50.5f}, {30.5f, 60}});
    EXPECT_EQ(got[50 * 64 + 20], Rgba(0, 255, 0));
    EXPECT_EQ(got[55 * 64 + 30], Rgba(0, 255, 0));
}

// Counts vertices instead of looking at pixels, so that dropped and repeated vertices can be told
// apart.
TEST_F(ScriptPrimitives, TheBuilderKeepsItsLimitsAndItsVertices)
{
    // The drawn value is the number of vertices that should reach the batch over all the end
    // calls. Ending a four-vertex line list twice gives 2 * 4 = 8, since the first end keeps the
    // vertices in the builder.
    struct Case {
        const char* what;
        int32_t type, vertices, ends;
        int64_t drawn;
    } cases[] = {
        {"1,002 vertices keep 1,001", PR_POINTLIST, 1002, 1, 1001},
        {"two vertices of a list draw nothing", PR_TRIANGLELIST, 2, 1, 0},
        {"one vertex of a strip", PR_LINESTRIP, 1, 1, 0},
        {"a second end draws again", PR_LINELIST, 4, 2, 8},
        {"an unknown type draws nothing", 9, 6, 1, 0},
        {"type 0", 0, 6, 1, 0},
    };
    for (const Case& c : cases) {
        const int64_t before = DrawnVertices();
        CallBuiltin("draw_primitive_begin", {Num(c.type)});
        // The remainders keep the positions small however many vertices are sent.
        for (int32_t i = 0; i < c.vertices; ++i) CallBuiltin("draw_vertex", {Num(i % 60), Num(i % 7)});
        // The count is read before any end call and is capped even for primitives that draw
        // nothing: six vertices of an unknown type are still held.
        EXPECT_EQ(Draw_PrimitiveVertexCount(), std::min(c.vertices, kPrimitiveMaxVertices)) << c.what;
        for (int32_t i = 0; i < c.ends; ++i) CallBuiltin("draw_primitive_end", {});
        EXPECT_EQ(DrawnVertices() - before, c.drawn) << c.what;
    }
}

// Covers both ways to name a texture, a page id and an entry handle, and shows that a handle stops
// working once its entry is released.
TEST_F(ScriptPrimitives, TexturesAreReadyIdsOrLiveEntryHandles)
{
    const std::string illegal = "Illegal texture supplied.";
    // The page id plus 0.5 is accepted, so a fraction does not make an id illegal.
    struct Case {
        double texture;
        bool ok;
    } cases[] = {
        {-1, true}, {double(page), true}, {TPE_Handle(entry), true}, {5000, false}, {16384, false},
        {page + 0.5, true}, {-7, false}, {123456789.0, false}, {TPE_Handle(TPE_Count() + 10), false}, {1e300, false},
    };
    for (const Case& c : cases) {
        BuiltinResult r = CallBuiltin("draw_primitive_begin_texture", {Num(PR_TRIANGLELIST), Num(c.texture)});
        EXPECT_EQ(r.error, c.ok ? "" : illegal) << c.texture;
        // A refused id up to 16384 stays the builder's texture; other refused values name none.
        if (!c.ok) {
            // The range test comes before the cast, since converting a value such as 1e300 to a
            // 32-bit integer is undefined. 5000 and 16384 are expected back as they are, -7 and
            // 1e300 as -1.
            EXPECT_EQ(Draw_PrimitiveTexture(), c.texture >= 0 && c.texture <= 16384 ? int32_t(c.texture) : -1)
                << c.texture;
        }
    }
    // The texture is read as a number or pointer value.
    EXPECT_EQ(CallBuiltin("draw_primitive_begin_texture", {Num(PR_TRIANGLELIST), callbyname::Bool(true)}).error,
              "draw_primitive_begin_texture argument 2 incorrect type (bool) expecting a Number or Pointer");
    // A page holding the image smaller than it is drawn: coordinates 0..1
    // span the image on the page, whatever its drawn size.
    const int32_t scaled = TPE_Add(TexturePageEntry{4, 4, 4, 4, 0, 0, 8, 8, 8, 8, int16_t(page)});
    Draw_SetColour(0xFFFFFF);
    const float a[2] = {8, 8}, b[2] = {40, 8}, c[2] = {8, 40};
    ExpectFrame(Draw(PR_TRIANGLELIST, TPE_Handle(scaled), {{8, 8, 0, 0}, {40, 8, 1, 0}, {8, 40, 0, 1}}),
                PrimFrame({GoldenTri{{{a[0], a[1]}, {b[0], b[1]}, {c[0], c[1]}}}}, Rgba(255, 0, 0)),
                "an entry drawn larger than its image");
    TPE_Release(scaled);
    // The handle of the fixture's own entry is given back here, so the next call must refuse a
    // handle that the table above accepted.
    TPE_Release(entry);
    EXPECT_EQ(CallBuiltin("draw_primitive_begin_texture", {Num(PR_TRIANGLELIST), Num(TPE_Handle(entry))}).error,
              illegal)
        << "a given-back entry names nothing";
}

// One pixel of known bytes is written to a surface of each format and read back both by surface
// and as the current target. Both routes must agree on one set of expected values.
TEST_F(ScriptPrimitives, PixelReadsAnswerEachSurfaceFormat)
{
    // Packs a float into 16 bits: sign, five exponent bits biased by 15, ten fraction bits. For
    // 1.25, frexp gives 0.625 and exponent 1, so the exponent field is 15 and the fraction (1.25 -
    // 1) * 1024 = 256: 0x3D00. For -2 the result is 0xC000.
    auto half = [](float f) -> uint16_t {
        // Exact halves for the values used here.
        if (f == 0) return 0;
        int e;
        const float m = std::frexp(f, &e);
        return uint16_t((f < 0 ? 0x8000 : 0) | uint16_t(e + 14) << 10 | uint16_t((std::fabs(m) * 2 - 1) * 1024));
    };
    auto bytesOf = [](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        return std::vector<uint8_t>(b, b + n);
    };
    // These values have exact 16-bit forms, so the reads can be compared for equality without a
    // tolerance. One is negative and two are above 1, which shows that nothing is clamped.
    const float f4[4] = {0.5f, -2.0f, 1.25f, 3.0f};
    const uint16_t h4[4] = {half(0.5f), half(-2.0f), half(1.25f), half(3.0f)};
    // Integer formats answer one number with the first byte lowest, float formats an array. The
    // plain read leaves alpha out: 0x80332211 becomes 0x332211, and four floats become three.
    // Four-bit channels widen by 17, so alpha 8 reads as 136 and blue 10 as 170.
    struct Case {
        const char* what;
        int32_t format;
        std::vector<uint8_t> pixel;
        std::vector<double> ext;   // one number, or the array
        std::vector<double> plain; // draw_getpixel and surface_getpixel
    } cases[] = {
        {"rgba8unorm", kSurfaceRGBA8, {0x11, 0x22, 0x33, 0x80}, {double(0x80332211u)}, {double(0x332211)}},
        {"r8unorm", kSurfaceR8, {0x9A}, {0x9A}, {0x9A}},
        {"rg8unorm", kSurfaceRG8, {0x34, 0x12}, {0x1234}, {0x1234}},
        // blue 0-3, green 4-7, red 8-11, alpha 12-15: 0x8F0A
        {"rgba4unorm", kSurfaceRGBA4, {0x0A, 0x8F}, {double(136u << 24 | 170u << 16 | 0u << 8 | 255u)},
         {double(170u << 16 | 255u)}},
        {"r16float", kSurfaceR16F, bytesOf(h4, 2), {0.5, 0, 0, 0}, {0.5, 0, 0}},
        {"r32float", kSurfaceR32F, bytesOf(f4, 4), {0.5, 0, 0, 0}, {0.5, 0, 0}},
        {"rgba16float", kSurfaceRGBA16F, bytesOf(h4, 8), {0.5, -2, 1.25, 3}, {0.5, -2, 1.25}},
        {"rgba32float", kSurfaceRGBA32F, bytesOf(f4, 16), {0.5, -2, 1.25, 3}, {0.5, -2, 1.25}},
    };
    // Puts a single number in a one-element vector, so numbers and arrays compare through the same
    // code.
    auto values = [](const BuiltinResult& r) { return r.isArray ? r.items : std::vector<double>{r.number}; };
    for (const Case& c : cases) {
        const int32_t s = GR_Surface_Create(4, 4, -1, c.format);
        ASSERT_GE(s, 0) << c.what;
        // The pixel goes to (2, 1), off the diagonal, so swapping x and y would miss it.
        Texture_WriteRect(c.pixel.data(), Texture_GetNative(GR_Surface_GetColourTexture(s)), 2, 1, 1, 1);
        const callbyname::Value surface = Ref(0x8000004, s);
        EXPECT_EQ(values(CallBuiltin("surface_getpixel_ext", {surface, Num(2), Num(1)})), c.ext) << c.what;
        EXPECT_EQ(values(CallBuiltin("surface_getpixel", {surface, Num(2), Num(1)})), c.plain) << c.what;
        // The draw_getpixel calls take no surface and read the current target, so the surface has
        // to be pushed before them and popped before it is freed.
        ASSERT_TRUE(GR_Surface_PushTarget(0, s, -1));
        // No view is published: the position is rounded to the nearest pixel.
        EXPECT_EQ(values(CallBuiltin("draw_getpixel_ext", {Num(2.4), Num(0.6)})), c.ext) << c.what;
        EXPECT_EQ(values(CallBuiltin("draw_getpixel", {Num(2), Num(1)})), c.plain) << c.what;
        ASSERT_TRUE(GR_Surface_PopTarget());
        GR_Surface_Free(s, false);
    }
    // Outside the target: the number 0.
    EXPECT_EQ(CallBuiltin("draw_getpixel_ext", {Num(-5), Num(3)}).number, 0);
    // 1e30 does not fit a 32-bit integer, so this also covers a position that cannot simply be
    // cast.
    EXPECT_EQ(CallBuiltin("draw_getpixel", {Num(1e30), Num(3)}).number, 0);
}

// With a view published, a read position is in room coordinates and is scaled down to the port
// before the pixel is looked up.
TEST_F(ScriptPrimitives, PixelReadsMapThroughTheDrawnViewsCamera)
{
    // View 0 shows the room's 8 x 8 at (100, 50) on a 4 x 4 port at the origin.
    CCamera* camera = CCameraManager::CreateCamera();
    camera->viewX = 100;
    camera->viewY = 50;
    camera->viewWidth = camera->viewHeight = 8;
    // Rebuilt after the view fields are set, so that what the camera derives from them matches.
    camera->Rebuild();
    ViewPortEntry view;
    view.viewWidth = view.viewHeight = 8;
    view.portWidth = view.portHeight = 4;
    view.cameraId = camera->GetID();
    ViewPorts_Publish(0, view);
    const int32_t s = GR_Surface_Create(4, 4, -1, kSurfaceRGBA8);
    ASSERT_GE(s, 0);
    const uint8_t pixel[4] = {0x11, 0x22, 0x33, 0x80};
    Texture_WriteRect(pixel, Texture_GetNative(GR_Surface_GetColourTexture(s)), 2, 1, 1, 1);
    ASSERT_TRUE(GR_Surface_PushTarget(0, s, -1));
    // (104.9, 52.1) lands on port pixel (2, 1): truncated, not rounded.
    EXPECT_EQ(CallBuiltin("draw_getpixel_ext", {Num(104.9), Num(52.1)}).number, double(0x80332211u));
    EXPECT_EQ(CallBuiltin("draw_getpixel", {Num(104.9), Num(52.1)}).number, double(0x332211));
    // The same numbers that name the pixel directly when no view is published. Here x becomes (2 -
    // 100) / 2 = -49.
    EXPECT_EQ(CallBuiltin("draw_getpixel_ext", {Num(2), Num(1)}).number, 0) << "left of the view: off the target";
    ASSERT_TRUE(GR_Surface_PopTarget());
    GR_Surface_Free(s, false);
    // The published view holds the camera's id, so it is cleared before the camera is destroyed; a
    // view left behind would also change the pixel reads of later tests.
    ViewPorts_ClearAll();
    CCameraManager::DestroyCamera(camera->GetID());
}

} // namespace
