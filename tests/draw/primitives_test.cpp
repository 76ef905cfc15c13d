// Primitive shapes as golden images on the software device: every filled
// shape's expected image is built from the shape's geometry (its triangles,
// computed here from the corner, offset and circle-table rules) with the
// device's fill rule, and the whole frame must match pixel for pixel. Also
// the draw state (colour word, alpha byte, circle precision), outlines, wide
// lines and arrows with coinciding ends, gradients, alpha and the clears.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/builtin.h"
#include "draw/draw.h"
#include "draw/draw_state.h"
#include "draw/graphics_builtins.h"
#include "draw/primitives.h"
#include "gfx/builtin_call.h"
#include "gfx/draw_helpers.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/gfx_harness.h"
#include "gfx/render_state.h"
#include "gfx/textured_quad.h"
#include "draw/golden_triangles.h"
#include "runner/game_options.h"
#include "support/builtin_routine.h"

using namespace gfx_test;
using callbyname::Num;

namespace {

constexpr uint32_t kClearBlack = 0xFF000000u;

using Tri = GoldenTri;

// The expected frame: black, and the colour where any triangle covers a pixel centre.
std::vector<uint32_t> Expected(const std::vector<Tri>& tris, uint32_t colour)
{
    return Golden_Covering(tris, colour, kClearBlack);
}

// The rectangle rule: only the second corner is offset by 1, then the corners
// are ordered, and an integral right or bottom edge gains 0.01.
std::vector<Tri> RectTris(float x1, float y1, float x2, float y2)
{
    x2 += 1, y2 += 1;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x2 == std::floor(x2)) x2 += 0.01f;
    if (y2 == std::floor(y2)) y2 += 0.01f;
    return {Tri{{{x1, y1}, {x2, y1}, {x2, y2}}}, Tri{{{x2, y2}, {x1, y2}, {x1, y1}}}};
}

// n triangles around the centre of the offset box, on the circle table of precision n.
std::vector<Tri> EllipseTris(float x1, float y1, float x2, float y2, int n)
{
    x1 += 1, y1 += 1, x2 += 1, y2 += 1;
    const float rx = std::fabs(x1 - x2) * 0.5f, ry = std::fabs(y1 - y2) * 0.5f;
    const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
    std::vector<Tri> out;
    for (int i = 0; i < n; ++i) {
        const float a0 = float(2 * i) * 3.1415927f / float(n), a1 = float(2 * (i + 1)) * 3.1415927f / float(n);
        out.push_back(Tri{{{cx, cy},
                           {cx + rx * std::cos(a0), cy + ry * std::sin(a0)},
                           {cx + rx * std::cos(a1), cy + ry * std::sin(a1)}}});
    }
    return out;
}

// The rounded rectangle: ordered corners, an integral right or bottom edge
// gains 0.01, all four offset by 1; quarter ellipses of the corner sizes
// clamped to the box around the four inner corners; a fan of n + 4
// triangles from the centre over the n + 5 rim points.
std::vector<Tri> RoundRectTris(float x1, float y1, float x2, float y2, float cornerW, float cornerH, int n)
{
    float left = std::min(x1, x2), top = std::min(y1, y2), right = std::max(x1, x2), bottom = std::max(y1, y2);
    if (right == std::floor(right)) right += 0.01f;
    if (bottom == std::floor(bottom)) bottom += 0.01f;
    left += 1, top += 1, right += 1, bottom += 1;
    const float w = std::fabs(right - left), h = std::fabs(bottom - top);
    const float cw = std::min(cornerW, w), ch = std::min(cornerH, h);
    const float cx = (left + right) / 2, cy = (top + bottom) / 2, dx = w / 2 - cw / 2, dy = h / 2 - ch / 2;
    std::vector<std::pair<float, float>> rim;
    const int q = n / 4;
    const struct {
        int from, to;
        float sx, sy;
    } arcs[4] = {{0, q, 1, 1}, {q, 2 * q, -1, 1}, {2 * q, 3 * q, -1, -1}, {3 * q, n, 1, -1}};
    for (const auto& arc : arcs)
        for (int i = arc.from; i <= arc.to; ++i) {
            const float a = float(2 * i) * 3.1415927f / float(n);
            rim.push_back({cx + arc.sx * dx + cw * std::cos(a) * 0.5f, cy + arc.sy * dy + ch * std::sin(a) * 0.5f});
        }
    rim.push_back(rim.front());
    std::vector<Tri> out;
    for (size_t k = 0; k + 1 < rim.size(); ++k)
        out.push_back(Tri{{{cx, cy}, {rim[k].first, rim[k].second}, {rim[k + 1].first, rim[k + 1].second}}});
    return out;
}

class Primitives : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        testsupport::RegisterOnce("draw_rectangle", &Graphics_RegisterBuiltins);
        Draw_ResetState();
        Draw_SetColour(0x0000FF); // red
        Draw_SetLayerDepth(0);
        ASSERT_TRUE(GR_BeginFrame());
        GR_SetViewport(0, 0, kSide, kSide);
        GR_SetDefaultView(0, 0, kSide, kSide, 0);
        ClearFrame();
    }
    void TearDown() override
    {
        GR_EndFrame(false);
        Draw_ResetState();
        GR_SetCornerTagging(false);
        g_RenderStateManager.Reset();
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        GfxTest::TearDown();
    }
    void ClearFrame() { Draw_Clear(0); }
    // Draws, flushes and compares the whole frame with the expected one.
    void ExpectImage(const std::function<void()>& draw, const std::vector<uint32_t>& want, const std::string& name)
    {
        ClearFrame();
        draw();
        GR_VertexBatch_Flush();
        const std::vector<uint32_t> got = Frame();
        int wrong = 0;
        for (int i = 0; i < 64 * 64 && wrong < 5; ++i)
            if (got[size_t(i)] != want[size_t(i)]) {
                ADD_FAILURE() << name << ": pixel (" << i % 64 << ", " << i / 64 << ") is " << std::hex << got[size_t(i)]
                              << " not " << want[size_t(i)];
                ++wrong;
            }
    }
};

} // namespace

TEST_F(Primitives, FilledShapesAreTheirGeometryUnderTheFillRule)
{
    const uint32_t red = Rgba(255, 0, 0);
    struct Case {
        const char* name;
        std::function<void()> draw;
        std::vector<Tri> tris;
    };
    auto call = [](const char* name, std::vector<callbyname::Value> args) {
        return [name, args] { EXPECT_EQ(CallBuiltin(name, args).error, ""); };
    };
    const Case cases[] = {
        {"rectangle 0..10", call("draw_rectangle", {Num(0), Num(0), Num(10), Num(10), Num(0)}), RectTris(0, 0, 10, 10)},
        {"rectangle reversed", call("draw_rectangle", {Num(10), Num(10), Num(0), Num(0), Num(0)}),
         RectTris(10, 10, 0, 0)},
        {"rectangle at fractions", call("draw_rectangle", {Num(3.25), Num(4.5), Num(20.75), Num(9.5), Num(0)}),
         RectTris(3.25f, 4.5f, 20.75f, 9.5f)},
        {"rectangle with x reversed only", call("draw_rectangle", {Num(40), Num(2), Num(30), Num(12), Num(0)}),
         RectTris(40, 2, 30, 12)},
        {"triangle", call("draw_triangle", {Num(5), Num(5), Num(50), Num(12), Num(20), Num(40), Num(0)}),
         {Tri{{{6, 6}, {51, 13}, {21, 41}}}}},
        {"triangle colour", call("draw_triangle_colour", {Num(50), Num(5), Num(5), Num(12), Num(20), Num(40), Num(255),
                                                          Num(255), Num(255), Num(0)}),
         {Tri{{{51, 6}, {6, 13}, {21, 41}}}}},
        {"circle", call("draw_circle", {Num(30), Num(30), Num(20), Num(0)}), EllipseTris(10, 10, 50, 50, 24)},
        {"ellipse", call("draw_ellipse", {Num(4), Num(10), Num(60), Num(40), Num(0)}), EllipseTris(4, 10, 60, 40, 24)},
        {"ellipse reversed", call("draw_ellipse", {Num(60), Num(40), Num(4), Num(10), Num(0)}),
         EllipseTris(4, 10, 60, 40, 24)},
        {"round rectangle", call("draw_roundrect", {Num(4), Num(6), Num(40), Num(30), Num(0)}),
         RoundRectTris(4, 6, 40, 30, 10, 10, 24)},
        {"round rectangle with large corners", call("draw_roundrect_ext", {Num(50), Num(40), Num(2), Num(20), Num(500),
                                                                            Num(500), Num(0)}),
         RoundRectTris(50, 40, 2, 20, 500, 500, 24)},
        {"wide line", call("draw_line_width", {Num(5), Num(10), Num(55), Num(30), Num(6)}), [] {
             const float X1 = 6, Y1 = 11, X2 = 56, Y2 = 31, len = std::sqrt(50.f * 50 + 20.f * 20);
             const float o = (X2 - X1) * 3 / len, r = (Y2 - Y1) * 3 / len;
             return std::vector<Tri>{Tri{{{X1 - r, Y1 + o}, {X2 - r, Y2 + o}, {X2 + r, Y2 - o}}},
                                     Tri{{{X2 + r, Y2 - o}, {X1 + r, Y1 - o}, {X1 - r, Y1 + o}}}};
         }()},
    };
    for (const Case& c : cases) ExpectImage(c.draw, Expected(c.tris, red), c.name);
}

TEST_F(Primitives, CirclesAtEveryPrecisionFollowTheirTable)
{
    const uint32_t red = Rgba(255, 0, 0);
    for (int n = 4; n <= 64; n += 4) {
        Draw_SetCirclePrecision(n);
        ExpectImage([] { Draw_Circle(31, 31, 25, false); }, Expected(EllipseTris(6, 6, 56, 56, n), red),
                    "precision " + std::to_string(n));
    }
}

TEST_F(Primitives, CirclePrecisionKeepsMultiplesOfFourWithinTheTables)
{
    const struct {
        double asked;
        int32_t kept;
    } cases[] = {{70, 64}, {30, 28}, {2, 4}, {1, 4}, {-5, 4}, {64, 64}, {63, 60}, {1000, 64}, {4, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(CallBuiltin("draw_set_circle_precision", {Num(c.asked)}).error, "");
        EXPECT_EQ(CallBuiltin("draw_get_circle_precision", {}).number, c.kept) << c.asked;
        EXPECT_FLOAT_EQ(Draw_State().cosine[c.kept], 1.0f) << c.asked; // the table closes the circle
    }
}

TEST_F(Primitives, VertexCountsOfEachShape)
{
    struct Case {
        const char* name;
        std::function<void()> draw;
        int64_t vertices;
    } cases[] = {
        {"filled circle", [] { Draw_Circle(20, 20, 5, false); }, 72},
        {"outlined circle", [] { Draw_Circle(20, 20, 5, true); }, 25},
        {"filled rectangle", [] { Draw_RectangleDrawColour(1, 1, 5, 5, false); }, 6},
        {"outlined rectangle", [] { Draw_RectangleDrawColour(1, 1, 5, 5, true); }, 9},
        {"filled round rectangle", [] { Draw_RoundRect(1, 1, 30, 20, 10, 10, false); }, 3 * 28},
        {"outlined round rectangle", [] { Draw_RoundRect(1, 1, 30, 20, 10, 10, true); }, 29},
        {"arrow", [] { Draw_Arrow(1, 1, 30, 20, 8); }, 5},
        {"arrow of no length", [] { Draw_Arrow(5, 5, 5, 5, 8); }, 0},
        {"wide line of no length", [] { Draw_LineWidth(5, 5, 5, 5, 3); }, 0},
        {"line of no length", [] { Draw_Line(5, 5, 5, 5); }, 2},
        {"NaN corner", [] { Draw_RectangleDrawColour(NAN, 1, 5, 5, false); }, 0},
        {"infinite radius", [] { Draw_Circle(5, 5, INFINITY, false); }, 0},
        {"path strip", [] { const float xy[] = {5, 10, 40, 10, 40, 30}; Draw_LineStrip(xy, 3); }, 3},
        {"path strip with a NaN point", [] { const float xy[] = {5, 10, NAN, 10}; Draw_LineStrip(xy, 2); }, 0},
        {"grid cell", [] { Draw_RectangleColourFilled(1, 1, 5, 5, 255, 255, 255, 255); }, 6},
    };
    for (const Case& c : cases) {
        GR_VertexBatch_Flush();
        const int64_t before = GR_VertexBatch_Stats().vertices + GR_VertexBatch_Stats().pending;
        c.draw();
        const int64_t after = GR_VertexBatch_Stats().vertices + GR_VertexBatch_Stats().pending;
        EXPECT_EQ(after - before, c.vertices) << c.name;
    }
}

TEST_F(Primitives, OutlinesLightTheirCornersAndEdgesOnly)
{
    Draw_RectangleDrawColour(10, 10, 30, 20, true);
    GR_VertexBatch_Flush();
    const uint32_t red = Rgba(255, 0, 0);
    // Corners at (10, 10) and (31.01, 21.01): the corner points and the edges are lit, the inside is not.
    EXPECT_EQ(FramePixel(10, 10), red);
    EXPECT_EQ(FramePixel(31, 21), red);
    EXPECT_EQ(FramePixel(20, 10), red);
    EXPECT_EQ(FramePixel(20, 15), kClearBlack);
    EXPECT_EQ(FramePixel(40, 15), kClearBlack);
    ClearFrame();
    Draw_Circle(32, 32, 20, true);
    GR_VertexBatch_Flush();
    EXPECT_EQ(FramePixel(33, 33), kClearBlack); // the middle stays clear
    int lit = 0;
    for (uint32_t p : Frame()) lit += p == red;
    EXPECT_GT(lit, 100); // about 2 pi r
    EXPECT_LT(lit, 160);
}

TEST_F(Primitives, ArrowHeadIsAsLongAsTheLineWhenSizeIsLarger)
{
    // A horizontal arrow from (4, 30) to (44, 30) with size 100: the head spans the whole line.
    Draw_Arrow(4, 30, 44, 30, 100);
    GR_VertexBatch_Flush();
    const uint32_t red = Rgba(255, 0, 0);
    EXPECT_EQ(FramePixel(6, 31), red);   // near the tail the head is already there
    EXPECT_EQ(FramePixel(8, 20), red);   // two thirds of 40 wide at the base: 13 above and below
    EXPECT_EQ(FramePixel(8, 44), kClearBlack);
}

TEST_F(Primitives, ColoursGradientsAndAlpha)
{
    // The colour word: 0xFF000000 before any colour, then alpha over 0xBBGGRR.
    Draw_ResetState();
    EXPECT_EQ(Draw_GetColour(), 0xFF000000u);
    EXPECT_EQ(CallBuiltin("draw_set_colour", {Num(0x123456)}).error, "");
    EXPECT_EQ(CallBuiltin("draw_set_alpha", {Num(0.5)}).error, "");
    EXPECT_EQ(Draw_GetColour(), 0x7F123456u);
    EXPECT_EQ(CallBuiltin("draw_get_colour", {}).number, 0x123456);
    EXPECT_NEAR(CallBuiltin("draw_get_alpha", {}).number, 127.0 / 255.0, 1e-7);
    EXPECT_EQ(CallBuiltin("draw_set_alpha", {Num(7)}).error, "");
    EXPECT_EQ(Draw_GetColour() >> 24, 255u);
    EXPECT_EQ(CallBuiltin("draw_set_alpha", {Num(-1)}).error, "");
    EXPECT_EQ(Draw_GetColour() >> 24, 0u);

    // Half alpha over black: 127/255 of the colour.
    Draw_SetColour(0xFFFFFF);
    Draw_SetAlpha(0.5f);
    Draw_RectangleDrawColour(0, 0, 10, 10, false);
    GR_VertexBatch_Flush();
    const uint32_t p = FramePixel(5, 5);
    EXPECT_NEAR(double(p & 0xFF), 127, 1);
    Draw_SetAlpha(1);

    // A gradient: the corners take their colours, the middle their mix.
    ClearFrame();
    Draw_RectangleColour(0, 0, 62, 62, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, false);
    GR_VertexBatch_Flush();
    const uint32_t tl = FramePixel(0, 0), tr = FramePixel(62, 0);
    EXPECT_GT(tl & 0xFF, 245u);
    EXPECT_LT((tl >> 8) & 0xFF, 10u);
    EXPECT_GT((tr >> 8) & 0xFF, 245u);
    EXPECT_LT(tr & 0xFF, 10u);
}

TEST_F(Primitives, ClearsAndTheirArguments)
{
    struct Case {
        const char* name;
        std::vector<callbyname::Value> args;
        const char* builtin;
        uint32_t pixel;
        const char* error;
    } cases[] = {
        {"clear", {Num(0x336699)}, "draw_clear", 0xFF336699u, ""},
        {"clear alpha", {Num(0x336699), Num(0.5)}, "draw_clear_alpha", 0x7F336699u, ""},
        {"clear ext colour", {Num(0x112233), Num(1)}, "draw_clear_ext", 0xFF112233u, ""},
        // A colour's own top byte is ORed with the alpha's: 0x40 | 63.
        {"clear alpha, a colour with a top byte", {Num(0x40336699), Num(0.25)}, "draw_clear_alpha", 0x7F336699u, ""},
        {"clear ext, a colour with a top byte", {Num(0x40112233), Num(0.25)}, "draw_clear_ext", 0x7F112233u, ""},
        {"clear ext depth only", {callbyname::Value(), callbyname::Value(), Num(1)}, "draw_clear_ext", kClearBlack, ""},
        {"clear ext colour without alpha", {Num(0x112233)}, "draw_clear_ext", kClearBlack,
         "draw_clear_ext() - argument alpha must be specified if argument col is not undefined"},
        {"clear ext alpha without colour", {callbyname::Value(), Num(1)}, "draw_clear_ext", kClearBlack,
         "draw_clear_ext() - argument col must be specified if argument alpha is not undefined"},
        {"clear depth with two", {Num(1), Num(2)}, "draw_clear_depth", kClearBlack,
         "draw_clear_depth() - should be passed a single parameter"},
        {"clear stencil with none", {}, "draw_clear_stencil", kClearBlack,
         "draw_clear_stencil() - should be passed a single parameter"},
    };
    for (const Case& c : cases) {
        ClearFrame();
        const BuiltinResult r = CallBuiltin(c.builtin, c.args);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
        EXPECT_EQ(FramePixel(40, 40), c.pixel) << c.name;
    }
}

TEST_F(Primitives, HealthBarsFillByAmountAndDirection)
{
    struct Case {
        double amount;
        int32_t direction;
        int32_t litX, litY, darkX, darkY;
    } cases[] = {
        {50, 0, 5, 5, 30, 5},   // from the left: half of 0..40
        {50, 1, 35, 5, 5, 5},   // from the right
        {50, 2, 5, 5, 5, 35},   // downwards
        {50, 3, 5, 35, 5, 5},   // upwards
        {150, 0, 38, 5, 50, 5}, // above 100 is 100
        {50, 7, 5, 5, 30, 5},   // any other direction grows from the left
    };
    for (const auto& c : cases) {
        ClearFrame();
        EXPECT_EQ(CallBuiltin("draw_healthbar", {Num(0), Num(0), Num(40), Num(40), Num(c.amount), Num(0), Num(0xFF),
                                                 Num(0xFF), Num(c.direction), Num(0), Num(0)})
                      .error,
                  "");
        EXPECT_EQ(FramePixel(c.litX, c.litY), Rgba(255, 0, 0)) << c.amount << " " << c.direction;
        EXPECT_EQ(FramePixel(c.darkX, c.darkY), kClearBlack) << c.amount << " " << c.direction;
    }
    // Amount 0 draws only the back.
    ClearFrame();
    CallBuiltin("draw_healthbar", {Num(0), Num(0), Num(40), Num(40), Num(0), Num(0x00FF00), Num(0xFF), Num(0xFF),
                                   Num(0), Num(1), Num(0)});
    EXPECT_EQ(FramePixel(5, 5), Rgba(0, 255, 0));
}

TEST_F(Primitives, CornerIdentificationTagsTheLowBitsOfRedAndBlue)
{
    GR_SetCornerTagging(true);
    uint32_t c[4];
    Draw_ColourCorners(0x808080, 1.0f, c);
    const uint32_t tags[4] = {0x0, 0x1, 0x10000, 0x10001};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c[i] >> 24, 255u) << i;
        EXPECT_EQ(c[i] & 0x10001u, tags[i]) << i;
        EXPECT_EQ(c[i] & 0xFEFFFEu, 0x808080u & 0xFEFFFEu) << i;
    }
    GR_SetCornerTagging(false);
}

// White corners keep the alpha byte they were made for until the alpha moves
// by more than 0.0001; other colours take every alpha as given.
TEST_F(Primitives, WhiteCornersFollowTheAlphaOnlyBeyondATenThousandth)
{
    struct Case {
        uint32_t colour;
        float alpha;
        uint32_t byte;
    } cases[] = {
        {0xFFFFFF, 0.5f, 127},      // made for 0.5
        {0xFFFFFF, 0.50005f, 127},  // within 0.0001: the same set
        {0x808080, 0.50005f, 127},
        {0xFFFFFF, 1.0f, 255},
        {0xFFFFFF, 0.99995f, 255},  // truncated it would be 254
        {0x808080, 0.99995f, 254},
        {0xFFFFFFFF, 0.2f, 51},
    };
    for (const Case& c : cases) {
        uint32_t out[4];
        Draw_ColourCorners(c.colour, c.alpha, out);
        EXPECT_EQ(out[0], (c.colour & 0xFFFFFF) | c.byte << 24) << std::hex << c.colour << " " << c.alpha;
    }
    uint32_t out[4];
    Draw_ColourCorners(0xFFFFFF, 1.0f, out); // leave the set as it starts
}

TEST_F(Primitives, TheDrawColourIsBlackUntilTheGameIsPrepared)
{
    Draw_ResetState();
    EXPECT_EQ(Draw_GetColour(), 0xFF000000u);
    const GameOptions saved = GameOptions{};
    g_GameOptions.drawColourGiven = false;
    Draw_GraphicsRows().prepareGame();
    EXPECT_EQ(Draw_GetColour(), 0xFFFFFFFFu);
    // The game option "@@DrawColour" is the start colour, alpha included.
    g_GameOptions.drawColourGiven = true;
    g_GameOptions.defaultDrawColour = 0x80FF0000u;
    Draw_GraphicsRows().prepareGame();
    EXPECT_EQ(Draw_GetColour(), 0x80FF0000u);
    Draw_SetColour(0x123456);
    g_RenderStateManager.SetRenderState(RS_BLENDOP, 4);
    g_RenderStateManager.ApplyDirty(); // drawn with, so kept
    g_RenderStateManager.SetRenderState(RS_SRCBLEND, 2);
    g_RenderStateManager.SetSamplerState(3, SS_MAGFILTER, 0);
    // At game end the start colour comes back with alpha 1, and the render
    // states take their defaults again but for the blend operations.
    Draw_GraphicsRows().resetRenderStates();
    EXPECT_EQ(Draw_GetColour(), 0xFFFF0000u);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_SRCBLEND), 5u);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_BLENDOP), 4u);
    EXPECT_EQ(g_RenderStateManager.GetSamplerState(3, SS_MAGFILTER), 1u);
    g_RenderStateManager.SetRenderState(RS_BLENDOP, 0);
    g_RenderStateManager.ApplyDirty();
    g_GameOptions.drawColourGiven = saved.drawColourGiven;
    g_GameOptions.defaultDrawColour = saved.defaultDrawColour;
}

TEST_F(Primitives, AnArrowIsItsLineAndItsHead)
{
    // The line alone, then the head's triangle from the end point back along the line, 2/3 of its length wide.
    Draw_Line(5, 30, 50, 40);
    GR_VertexBatch_Flush();
    std::vector<uint32_t> want = Frame();
    const float len = std::sqrt(45.f * 45 + 10.f * 10), s = std::min(len, 12.0f);
    const float ux = 45 * s / len, uy = 10 * s / len;
    const Tri head{{{50 - ux - uy / 3 + 1, 40 - uy + ux / 3 + 1}, {51, 41}, {50 - ux + uy / 3 + 1, 40 - uy - ux / 3 + 1}}};
    const std::vector<uint32_t> headImage = Expected({head}, Rgba(255, 0, 0));
    for (size_t i = 0; i < want.size(); ++i)
        if (headImage[i] != kClearBlack) want[i] = headImage[i];
    ExpectImage([] { EXPECT_EQ(CallBuiltin("draw_arrow", {Num(5), Num(30), Num(50), Num(40), Num(12)}).error, ""); },
                want, "arrow");
}
