// The overlay over a real frame of the software device: it draws only where
// its windows are, takes the mouse and keyboard from the game's events while
// it wants them, releases modifiers, times nested frame sections and keeps
// fps_real finite under the manual clock.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "builtins/debug_builtins.h"
#include "core/debugger_service.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/variable.h"
#include "debug/dbg_builtins.h"
#include "debug/debug_ref.h"
#include "debug/overlay_fixture.h"
#include "debug/overlay_frame.h"
#include "debug/overlay_views.h"
#include "debug/debug_text.h"
#include "debug/overlay_backend.h"
#include "debug/overlay_console.h"
#include "debug/overlay_controls.h"
#include "debug/overlay_windows.h"
#include "debug/plot.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "gfx/texture_page.h"
#include "platform/console.h"
#include "gfx/frame.h"
#include "gfx/gfx_harness.h"
#include "platform/clock.h"
#include "io/input_state.h"
#include "runner/game_state.h"
#include "core/builtin.h"
#include "runner/async_events.h"
#include "world/sprites.h"

namespace {

class OverlayFrame : public overlay_test::OverlayGfxTest {
protected:
    static constexpr int32_t kW = 320, kH = 240;
    OverlayFrame() : OverlayGfxTest(kW, kH) {}
    // One graphics frame: the game clears to a colour, the overlay draws over it.
    std::vector<uint32_t> RunFrame()
    {
        Timing_AdvanceManualClock(16667);
        EXPECT_TRUE(GR_BeginFrame());
        GR_Clear(0xFF203040u, 1.0f, 0, 7);
        GR_D3D_EndScene();
        std::vector<uint32_t> pixels = Frame();
        GR_EndFrame(false);
        return pixels;
    }
};

TEST_F(OverlayFrame, DrawsOnlyWhereItsWindowsAre)
{
    const std::vector<uint32_t> hidden = RunFrame();
    for (uint32_t p : hidden) ASSERT_EQ(p, hidden[0]) << "the hidden overlay drew";

    const int32_t n = DebugRef_Create("n", GC_GlobalObject(), Code_Variable_FindAlloc("n"), kDebugRefNoIndex);
    DebugOverlay_AddView("view", true, 150, 100, 140, 100);
    DebugOverlay_AddCheckBox(nullptr, n);
    DebugBuiltins_OverlayState().flags = kOverlayShown | kOverlayWindowDebugView;
    std::vector<uint32_t> shown;
    for (int i = 0; i < 3; ++i) shown = RunFrame();

    const float bar = ImGui::GetFrameHeight();
    int32_t inView = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const size_t i = size_t(y) * kW + size_t(x);
            if (shown[i] == hidden[i]) continue;
            const bool menu = y < int32_t(bar) + 1;
            const bool view = x >= 150 && x < 290 && y >= 100 && y < 200;
            ASSERT_TRUE(menu || view) << "pixel " << x << "," << y << " changed outside the windows";
            inView += view;
        }
    EXPECT_GT(inView, 140 * 100 / 2) << "the view's window was drawn";

    // Hidden again: the game's image comes back untouched.
    DebugBuiltins_OverlayState().flags &= ~kOverlayShown;
    gfx_test::ExpectSameFrame(RunFrame(), hidden, "hidden again", kW);
}

TEST_F(OverlayFrame, WindowsTakeTheMouseAndTheKeyboard)
{
    const int32_t slot = Code_Variable_FindAlloc("typed");
    RValue t{};
    RValue_InitReal(&t, 0);
    Variable_SetGlobal(slot, ARRAY_INDEX_NONE, &t);
    const int32_t text = DebugRef_Create("typed", GC_GlobalObject(), slot, kDebugRefNoIndex);
    DebugOverlay_AddView("input", true, 20, 40, 200, 120);
    DebugOverlay_AddTextInput("name", text, "i");
    DebugBuiltins_OverlayState().flags = kOverlayShown | kOverlayWindowDebugView;
    Input_SetDevicePosition(0, 300, 230);
    for (int i = 0; i < 3; ++i) RunFrame();

    EXPECT_FALSE(DebuggerService_Get().overlayWantsMouse()) << "the pointer is over the game";
    EXPECT_FALSE(DebuggerService_Get().overlayWantsKeyboard());

    // Over the window, then a click into the text input (the widget column's middle).
    Input_SetDevicePosition(0, 150, 100);
    RunFrame();
    EXPECT_TRUE(DebuggerService_Get().overlayWantsMouse());
    IO_SetMouseButtonState(1, 0, true, true, false);
    RunFrame();
    IO_SetMouseButtonState(1, 0, false, false, true);
    RunFrame();
    RunFrame();
    EXPECT_TRUE(DebuggerService_Get().overlayWantsKeyboard()) << "the text input has the keyboard";

    // Each keystroke writes the integer typed so far (after the 0 shown).
    const auto typed = [slot] {
        RValue v{};
        RValue_InitUndefined(&v);
        Variable_GetGlobal(slot, ARRAY_INDEX_NONE, &v, false, false);
        const double d = RValue_AsReal(&v);
        EXPECT_EQ(RValue_Kind(&v), RV_INT64);
        RValue_FreeIfRef(&v);
        return d;
    };
    DebuggerService_Get().overlayOnChar('4');
    RunFrame();
    EXPECT_EQ(typed(), 4);
    DebuggerService_Get().overlayOnChar('2');
    RunFrame();
    EXPECT_EQ(typed(), 42);

    // Shift held, then released: Dear ImGui sees the release without another key.
    IO_SetKeyState(0x10, true, true, false);
    RunFrame();
    EXPECT_TRUE(ImGui::GetIO().KeyShift);
    IO_SetKeyState(0x10, false, false, true);
    RunFrame();
    EXPECT_FALSE(ImGui::GetIO().KeyShift);

    // Hidden: the game has its input back.
    DebugBuiltins_OverlayState().flags &= ~kOverlayShown;
    RunFrame();
    EXPECT_FALSE(DebuggerService_Get().overlayWantsMouse());
    EXPECT_FALSE(DebuggerService_Get().overlayWantsKeyboard());
}

TEST_F(OverlayFrame, MarkersNestAndStopAtTheirLimits)
{
    DebugOverlay_BeginFrame();
    for (int i = 0; i < 30; ++i) DebugOverlay_BeginTiming(0xFF00FF00u, "nested");
    int32_t count = 0;
    DebugOverlay_Markers(&count);
    EXPECT_EQ(count, kOverlayMaxOpenMarkers) << "\"Total\" and 20 more are open at most";
    for (int i = 0; i < 40; ++i) DebugOverlay_EndTiming();
    for (int i = 0; i < 2000; ++i) {
        DebugOverlay_BeginTiming(0xFF0000FFu, "flat");
        DebugOverlay_EndTiming();
    }
    const OverlayMarker* m = DebugOverlay_Markers(&count);
    EXPECT_EQ(count, kOverlayMaxMarkers);
    for (int32_t i = 0; i < count; ++i) EXPECT_NE(m[i].name, nullptr);
    DebugOverlay_EndFrame();
}

// The texture swaps and vertex batches the FPS window shows count from the
// overlay frame's begin, not from the last frame's end.
TEST_F(OverlayFrame, AnOverlayFrameCountsItsOwnSwapsAndBatches)
{
    RunFrame();
    GRTexture* textures[2] = {GR_Texture_Create(4, 4, 0, 0, 6), GR_Texture_Create(4, 4, 0, 0, 6)};
    for (GRTexture* t : textures) {
        ASSERT_NE(t, nullptr);
        GR_SetTexture(0, t);
        ASSERT_NE(GR_VertexBatch_Reserve(PR_TRIANGLELIST, t, VF_TEXTURE_COLOUR_POSITION, 3), nullptr);
        GR_VertexBatch_Flush();
    }
    ASSERT_GT(GR_VertexBatch_Stats().batches, 0);
    ASSERT_GT(GR_VertexBatch_Stats().reservations, 0);
    ASSERT_GT(GR_TextureSwapCount(), 0);
    DebugOverlay_BeginFrame();
    EXPECT_EQ(GR_VertexBatch_Stats().batches, 0);
    EXPECT_EQ(GR_VertexBatch_Stats().reservations, 0);
    EXPECT_EQ(GR_TextureSwapCount(), 0);
    DebugOverlay_EndFrame();
    GR_SetTexture(0, nullptr);
    for (GRTexture* t : textures) GR_Texture_Release(t);
}

TEST_F(OverlayFrame, FpsRealKeepsItsValueWhenTheClockStands)
{
    RunFrame();
    // The manual clock advanced inside no frame: "Total" spans 0 microseconds.
    DebugOverlay_BeginFrame();
    DebugOverlay_EndFrame();
    EXPECT_TRUE(std::isfinite(DebugOverlay_FpsReal()));
    EXPECT_EQ(Game_State().fpsReal, DebugOverlay_FpsReal());
    DebugOverlay_BeginFrame();
    Timing_AdvanceManualClock(20000);
    DebugOverlay_EndFrame();
    EXPECT_FLOAT_EQ(DebugOverlay_FpsReal(), 50.0f);
}

// A frame with a window holding a plot of xs[first..last] (a zigzag) over the
// limits 40 to 60, then the extra lines drawn clipped to the plot area.
struct PlotFrameLine {
    ImVec2 a, b;
};

// The plot area: inside the plot's 4-pixel frame.
void PlotArea(const ImVec2& at, const ImVec2& size, ImVec2* inner, ImVec2* outer)
{
    *inner = ImVec2(at.x + 4, at.y + 4);
    *outer = ImVec2(at.x + size.x - 4, at.y + size.y - 4);
}

TEST_F(OverlayFrame, PlotSegmentsPastTheLimitsDrawNothingAndAreLeftOut)
{
    DebugBuiltins_OverlayState().flags = kOverlayShown;
    RunFrame(); // Dear ImGui's context
    float xs[101], ys[101];
    for (int i = 0; i <= 100; ++i) {
        xs[i] = float(i);
        ys[i] = i % 2 ? 0.9f : 0.1f;
    }
    const ImVec2 size(280, 150);
    int vertices = 0;
    const auto frame = [&](int first, int last, const std::vector<PlotFrameLine>& extra) {
        Timing_AdvanceManualClock(16667);
        EXPECT_TRUE(GR_BeginFrame());
        GR_Clear(0xFF203040u, 1.0f, 0, 7);
        ImGui::SetNextWindowPos(ImVec2(10, 40));
        ImGui::SetNextWindowSize(ImVec2(300, 190));
        ImGui::Begin("plot test", nullptr, ImGuiWindowFlags_NoDecoration);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const int before = draw->VtxBuffer.Size;
        if (Plot::BeginPlot("zigzag", size)) {
            Plot::SetupAxisLimits(Plot::AxisX1, 40, 60);
            Plot::SetupAxisLimits(Plot::AxisY1, 0, 1);
            Plot::PlotLine("z", xs + first, ys + first, last - first + 1);
            Plot::EndPlot();
        }
        vertices = draw->VtxBuffer.Size - before;
        ImVec2 inner, outer;
        PlotArea(at, size, &inner, &outer);
        draw->PushClipRect(inner, outer, true);
        for (const PlotFrameLine& l : extra)
            draw->AddLine(ImVec2(inner.x + l.a.x, inner.y + l.a.y), ImVec2(inner.x + l.b.x, inner.y + l.b.y), 0xFFFFFFFFu);
        draw->PopClipRect();
        ImGui::End();
        GR_D3D_EndScene();
        std::vector<uint32_t> pixels = Frame();
        GR_EndFrame(false);
        return pixels;
    };
    const std::vector<uint32_t> all = frame(0, 100, {});
    const int allVertices = vertices;
    // Only the segments that reach into 40..60: from 39 to 61.
    const std::vector<uint32_t> reaching = frame(39, 61, {});
    EXPECT_EQ(all, reaching);
    EXPECT_EQ(allVertices, vertices) << "the segments past the limits were left out";
    EXPECT_NE(FramePixel(0, 239), all[size_t(120) * kW + 150]) << "the plot was drawn";
    // What is left out: white lines just over 4 pixels past each side, with
    // their width and smoothed edges, leave the picture as it is.
    const float w = size.x - 8, h = size.y - 8, d = 4.01f;
    const std::vector<uint32_t> past =
        frame(39, 61,
              {{{-d, -50}, {-d, h + 50}}, {{w + d, 0}, {w + d, h}}, {{-30, -d}, {w + 30, -d}}, {{0, h + d}, {w, h + d}},
               {{-40, 10}, {-d, h - 10}}});
    EXPECT_EQ(past, reaching);
    // A white line at the edge shows (the check above can fail).
    EXPECT_NE(frame(39, 61, {{{0.5f, 0}, {0.5f, h}}}), reaching);
    // A segment 2 pixels past the left side is kept, one 7 pixels past is left out.
    const float unit = w / 20;
    frame(0, 0, {});
    const int backgrounds = vertices; // one point: no segment
    for (const auto& [offset, kept] : {std::pair{2.0f, true}, std::pair{7.0f, false}}) {
        xs[0] = xs[1] = 40 - offset / unit;
        frame(0, 1, {});
        EXPECT_EQ(vertices > backgrounds, kept) << offset;
    }
}

// Values placed from their x start; limits set for the frame hold against
// fitting, which takes only the axes left without them.
TEST_F(OverlayFrame, PlotLimitsSetHoldAgainstFittingAndValuesStartWhereTheyAreGiven)
{
    DebugBuiltins_OverlayState().flags = kOverlayShown;
    RunFrame(); // Dear ImGui's context
    const double values[3] = {5, 7, 6};
    Timing_AdvanceManualClock(16667);
    ASSERT_TRUE(GR_BeginFrame());
    ImGui::SetNextWindowPos(ImVec2(10, 40));
    ImGui::SetNextWindowSize(ImVec2(300, 190));
    ImGui::Begin("fit test", nullptr, ImGuiWindowFlags_NoDecoration);
    ASSERT_TRUE(Plot::BeginPlot("fitted", ImVec2(280, 150)));
    Plot::SetupAxes("x", "y", Plot::AxisAutoFit, Plot::AxisAutoFit);
    Plot::SetupAxisLimits(Plot::AxisX1, 1500, 2500);
    Plot::PlotLine("v", values, 3, 1, 1500);
    Plot::EndPlot();
    ImGui::End();
    GR_D3D_EndScene();
    GR_EndFrame(false);
    const double(&limits)[2][2] = Plot::LastLimits();
    EXPECT_EQ(limits[0][0], 1500);
    EXPECT_EQ(limits[0][1], 2500);
    EXPECT_EQ(limits[1][0], 5) << "the y axis is fitted";
    EXPECT_EQ(limits[1][1], 7);
    int count = 0;
    const ImVec2* points = Plot::LastPoints(&count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(points[0].x, 1500.0f);
    EXPECT_EQ(points[2].x, 1502.0f);
}

// The Memory window's plots span the last 1,000 frames from the start.
TEST_F(OverlayFrame, MemoryPlotsSpanAThousandFrames)
{
    DebugBuiltins_OverlayState().flags = kOverlayShown | kOverlayWindowMemory;
    for (int i = 0; i < 3; ++i) RunFrame();
    const double(&limits)[2][2] = Plot::LastLimits(); // the last of its plots drawn
    EXPECT_EQ(limits[0][0], 0);
    EXPECT_EQ(limits[0][1], kMemoryHistory);
}

// Thinned runs, each against its points drawn whole: the kept points are
// some of the run's in order with its ends, every point left out lies within
// the tolerance of the kept segment over it, and the counts kept are these.
TEST(PlotThinning, KeepsEveryPointWithinTheToleranceOfTheLineDrawn)
{
    constexpr float kTol = 0.125f;
    const auto run = [](int n, float (*y)(int), float (*x)(int) = nullptr) {
        std::vector<ImVec2> v;
        for (int i = 0; i < n; ++i) v.push_back(ImVec2(x ? x(i) : 72.0f + 0.46f * float(i), y(i)));
        return v;
    };
    const struct {
        const char* name;
        std::vector<ImVec2> points;
        size_t kept;
    } cases[] = {
        {"empty", {}, 0},
        {"one point", run(1, [](int) { return 5.0f; }), 1},
        {"one segment", run(2, [](int i) { return 5.0f + float(i); }), 2},
        {"flat", run(1000, [](int) { return 150.5f; }), 2},
        {"straight", run(1000, [](int i) { return 300.0f - 0.19f * float(i); }), 2},
        {"noise below the tolerance", run(1000, [](int i) { return 200.0f + (i % 3 ? 0.06f : -0.06f); }), 2},
        {"zigzag", run(500, [](int i) { return i % 2 ? 120.0f : 320.0f; }), 500},
        {"two flat stretches and a step", run(9, [](int i) { return i < 5 ? 10.0f : 40.0f; }), 4},
        {"a step straight up", run(6, [](int i) { return i < 3 ? 10.0f : 40.0f; }, [](int i) { return float(i < 3 ? i : i - 1); }), 4},
        {"x going back", run(6, [](int) { return 7.0f; }, [](int i) { return float(i < 3 ? i : 5 - i); }), 5},
        {"a bend", run(7, [](int i) { return float(i < 3 ? 0 : 3 * (i - 3)); }), 3},
    };
    // A tolerance that is not a number leaves the run whole.
    std::vector<ImVec2> flat = cases[3].points;
    EXPECT_EQ(Plot::ThinLine(flat.data(), flat.size(), NAN), flat.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ImVec2> thinned = c.points;
        const size_t n = Plot::ThinLine(thinned.data(), thinned.size(), kTol);
        EXPECT_EQ(n, c.kept);
        ASSERT_LE(n, c.points.size());
        if (c.points.empty()) continue;
        ASSERT_GE(n, 1u);
        // The kept points in order, the ends among them.
        std::vector<size_t> at;
        size_t from = 0;
        for (size_t k = 0; k < n; ++k) {
            while (from < c.points.size() &&
                   (c.points[from].x != thinned[k].x || c.points[from].y != thinned[k].y))
                ++from;
            ASSERT_LT(from, c.points.size()) << "kept point " << k << " is not the run's next";
            at.push_back(from++);
        }
        EXPECT_EQ(at.front(), 0u);
        EXPECT_EQ(at.back(), c.points.size() - 1);
        for (size_t k = 1; k < n; ++k) {
            const ImVec2 a = c.points[at[k - 1]], b = c.points[at[k]];
            for (size_t i = at[k - 1] + 1; i < at[k]; ++i) {
                const ImVec2 p = c.points[i];
                ASSERT_GT(p.x, a.x) << i;
                ASSERT_LT(p.x, b.x) << i;
                const float onLine = a.y + (b.y - a.y) * (p.x - a.x) / (b.x - a.x);
                EXPECT_LE(std::fabs(p.y - onLine), kTol * 1.001f) << i;
            }
        }
    }
}

} // namespace

namespace {

int32_t GlobalRef(const char* name, const RValue& value)
{
    const int32_t slot = Code_Variable_FindAlloc(name);
    Variable_SetGlobal(slot, ARRAY_INDEX_NONE, &value);
    return DebugRef_Create(name, GC_GlobalObject(), slot, kDebugRefNoIndex);
}

double GlobalReal(const char* name)
{
    RValue v{};
    RValue_InitUndefined(&v);
    Variable_GetGlobal(Code_Variable_FindAlloc(name), ARRAY_INDEX_NONE, &v, false, false);
    const double d = RValue_AsReal(&v);
    RValue_FreeIfRef(&v);
    return d;
}

TEST_F(OverlayFrame, EveryControlKindDrawsWithoutWriting)
{
    RValue number{}, text{};
    RValue_InitReal(&number, 0.7);
    const int32_t flag = GlobalRef("ctl_flag", number);
    RValue_InitReal(&number, double(0x80FF0000u));
    const int32_t colour = GlobalRef("ctl_colour", number);
    RValue_InitReal(&number, 7);
    const int32_t choice = GlobalRef("ctl_choice", number);
    RValue_InitReal(&number, 2.5);
    const int32_t speed = GlobalRef("ctl_speed", number);
    RValue_InitReal(&number, 12);
    const int32_t count = GlobalRef("ctl_count", number);
    RValue_InitString(&text, std::string(3000, 'w').c_str());
    const int32_t typed = GlobalRef("ctl_typed", text);
    RValue_FreeIfRef(&text);
    RValue_InitReal(&number, 0);
    const int32_t typedNumber = GlobalRef("ctl_number", number);
    const int32_t missingSprite = GlobalRef("ctl_sprite", number);

    DebugOverlay_AddView("controls", true, 0, 20, 320, 220);
    DebugOverlay_AddButton("button", flag, 100, 20);
    DebugOverlay_AddCheckBox(nullptr, flag);
    DebugOverlay_AddColour(nullptr, colour);
    DebugOverlay_AddDropDown(nullptr, choice, "Off,On");
    DebugOverlay_AddSlider(nullptr, speed, 0, 10, 0.5);
    DebugOverlay_AddSlider(nullptr, speed, 2.2250738585072014e-308, 1.7976931348623157e308, 0);
    DebugOverlay_AddSliderInt(nullptr, count, 0, 100, 5);
    DebugOverlay_AddSliderInt(nullptr, count, INT32_MIN, INT32_MAX, -1);
    DebugOverlay_AddTextInput(nullptr, typed, "s");
    DebugOverlay_AddTextInput(nullptr, typedNumber, "i");
    DebugOverlay_AddSprite(nullptr, missingSprite, missingSprite, -1, -1);
    // A sprite with no frames, at a negative frame: the label only.
    RValue_InitReal(&number, Sprite_AddEmpty());
    const int32_t emptySprite = GlobalRef("ctl_empty_sprite", number);
    RValue_InitReal(&number, -3);
    const int32_t negativeFrame = GlobalRef("ctl_frame", number);
    DebugOverlay_AddSprite(nullptr, emptySprite, negativeFrame, -1, -1);
    DebugOverlay_AddSpriteButton(flag, emptySprite, negativeFrame, 0, 0, 5, 5, 0, 0, 0xFF000000u, 0xFFFFFFFFu);
    DebugOverlay_AddWatch(nullptr, speed);
    DebugOverlay_AddText("a label", -1);
    DebugOverlay_AddTextSeparator("centred", -1, 1);
    DebugOverlay_AddSameLine();
    DebugBuiltins_OverlayState().flags = kOverlayShown | kOverlayWindowDebugView;
    for (int i = 0; i < 3; ++i) RunFrame();
    // Drawing alone writes nothing back.
    EXPECT_EQ(GlobalReal("ctl_flag"), 0.7);
    EXPECT_EQ(GlobalReal("ctl_colour"), double(0x80FF0000u));
    EXPECT_EQ(GlobalReal("ctl_choice"), 7);
    EXPECT_EQ(GlobalReal("ctl_count"), 12);
}

} // namespace

namespace {

TEST_F(OverlayFrame, BuiltInWindowsDrawOverAnEmptyGame)
{
    DebugBuiltins_OverlayState().flags = kOverlayShown | kOverlayWindowFPS | kOverlayWindowLog | kOverlayWindowAudio |
                                 kOverlayWindowMemory | kOverlayWindowTexture | kOverlayWindowFlexPanel |
                                 kOverlayWindowDebugView;
    g_DebugConsole.Output("a line for the log\n");
    for (int i = 0; i < 4; ++i) RunFrame();
    for (uint32_t bit : {kOverlayWindowFPS, kOverlayWindowLog, kOverlayWindowAudio, kOverlayWindowMemory,
                         kOverlayWindowTexture, kOverlayWindowFlexPanel}) {
        ASSERT_NE(DebugOverlay_Window(bit), nullptr);
        EXPECT_TRUE(DebugOverlay_Window(bit)->open) << DebugOverlay_Window(bit)->name;
    }
    // The texture view's side: the largest power of two below the content width.
    const struct {
        int32_t width, side;
    } sides[] = {{-5, 0}, {0, 0}, {1, 0}, {2, 1}, {9, 8}, {10, 8}, {300, 256}, {257, 256}, {INT32_MAX, 1 << 30}};
    for (const auto& s : sides) EXPECT_EQ(OverlayWindows_TextureSide(s.width), s.side) << s.width;
}

// "Force Collection" asks the collector for its next step, as gc_collect
// does; "Toggle GC" turns per-frame collection off and on again, and the
// window's "GC Enabled" row follows it.
TEST_F(OverlayFrame, MemoryWindowButtonsRequestACollectionAndTurnCollectionOverBothWays)
{
    GC_SetAutomatic(true);
    const int32_t collections = GC_CollectorFrame();
    OverlayWindows_ForceCollection();
    EXPECT_TRUE(GC_CollectRequested());
    EXPECT_EQ(GC_CollectorFrame(), collections) << "nothing is collected while the overlay draws";
    GC_Collect(-1);
    for (int guard = 0; GC_Phase() == 1 && guard < 100000; ++guard) GC_Collect(-1);
    EXPECT_FALSE(GC_CollectRequested());
    EXPECT_GT(GC_CollectorFrame(), collections);

    for (const bool expected : {false, true, false, true}) {
        OverlayWindows_ToggleCollector();
        EXPECT_EQ(GC_IsAutomatic(), expected);
        EXPECT_EQ(OverlayWindows_MemoryFigures().collectorEnabled, expected);
    }
    EXPECT_TRUE(GC_IsEnabled()) << "the collector itself stays";
}

// An index typed past the last page names none: "texture is NULL", not the last page.
TEST_F(OverlayFrame, TheTextureWindowShowsNoPageForAnIndexThatNamesNone)
{
    const int32_t page = Texture_CreateSurfaceTexture(64, 40, false, false, 6);
    ASSERT_GE(page, 0);
    DebugBuiltins_OverlayState().flags = kOverlayShown | kOverlayWindowTexture;
    OverlayTextureSettings settings;
    settings.index = page;
    OverlayWindows_SetTextureSettingsForTests(&settings);
    RunFrame();
    EXPECT_EQ(OverlayWindows_TextureShownForTests(), page);
    settings.index = Texture_TableCount() + 3;
    RunFrame();
    EXPECT_EQ(OverlayWindows_TextureShownForTests(), -1);
    OverlayWindows_SetTextureSettingsForTests(nullptr);
}

TEST_F(OverlayFrame, FlexPanelTextThatIsNoJsonKeepsTheLastGoodLayout)
{
    DebugBuiltins_OverlayState().flags = kOverlayShown | kOverlayWindowFlexPanel;
    RunFrame();
    int32_t nodes = 0;
    OverlayWindows_SetFlexPanelTextForTests("{ \"width\": 100, \"height\": 50, \"nodes\": [ { \"flex\": 1 }, {} ] }");
    RunFrame();
    EXPECT_EQ(OverlayWindows_FlexPanelStatusForTests(&nodes), "ok");
    EXPECT_EQ(nodes, 3);
    for (const char* broken : {"", "{ \"width\": "}) {
        OverlayWindows_SetFlexPanelTextForTests(broken);
        RunFrame();
        const std::string status = OverlayWindows_FlexPanelStatusForTests(&nodes);
        EXPECT_NE(status, "ok") << "\"" << broken << "\"";
        EXPECT_FALSE(status.empty());
        EXPECT_EQ(nodes, 3) << "the last good tree stays";
    }
}

// A draw list that asks for the overlay's render state back gets it: a
// callback's change does not reach what the list draws after the request.
TEST_F(OverlayFrame, ADrawListsResetRequestSetsTheOverlaysStatesAgain)
{
    DebugBuiltins_OverlayState().flags = kOverlayShown;
    RunFrame(); // Dear ImGui's context
    static uint32_t s_seen[2];
    const auto cull = [](const ImDrawList*, const ImDrawCmd*) { g_RenderStateManager.SetRenderState(RS_CULLMODE, 2); };
    const auto see = [](const ImDrawList*, const ImDrawCmd* cmd) {
        s_seen[reinterpret_cast<intptr_t>(cmd->UserCallbackData)] = g_RenderStateManager.GetRenderState(RS_CULLMODE);
    };
    Timing_AdvanceManualClock(16667);
    ASSERT_TRUE(GR_BeginFrame());
    ImGui::SetNextWindowPos(ImVec2(10, 40));
    ImGui::SetNextWindowSize(ImVec2(100, 100));
    ImGui::Begin("reset test", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("x");
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddCallback(cull, nullptr);
    draw->AddCallback(see, reinterpret_cast<void*>(intptr_t(0)));
    draw->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    draw->AddCallback(see, reinterpret_cast<void*>(intptr_t(1)));
    ImGui::End();
    GR_D3D_EndScene();
    GR_EndFrame(false);
    EXPECT_EQ(s_seen[0], 2u);
    EXPECT_EQ(s_seen[1], 0u);
}

// What the frame's end draws after the overlay (the texture-group screen) is
// clipped by the whole window, not by a scissor the game left set.
TEST_F(OverlayFrame, TheOverlayLeavesTheScissorOverTheWholeWindow)
{
    DebugBuiltins_OverlayState().flags = kOverlayShown;
    RunFrame();
    Timing_AdvanceManualClock(16667);
    ASSERT_TRUE(GR_BeginFrame());
    GR_SetScissor(5, 6, 10, 12);
    GR_D3D_EndScene();
    int32_t scissor[4] = {};
    GR_GetScissor(scissor);
    GR_EndFrame(false);
    EXPECT_EQ(std::vector<int32_t>(scissor, scissor + 4), (std::vector<int32_t>{0, 0, kW, kH}));
}

// A command's scissor is its clip rectangle's corner and size each cut to an
// integer: 10.5 to 20.2 keeps the pixels 10 to 18.
TEST_F(OverlayFrame, ACommandIsClippedToItsRectanglesCornerAndSizeCutToIntegers)
{
    DebugBuiltins_OverlayState().flags = kOverlayShown;
    RunFrame(); // Dear ImGui's context
    Timing_AdvanceManualClock(16667);
    ASSERT_TRUE(GR_BeginFrame());
    GR_Clear(0xFF000000u, 1.0f, 0, 7);
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushClipRect(ImVec2(10.5f, 0), ImVec2(20.2f, 50));
    list.AddRectFilled(ImVec2(0, 0), ImVec2(60, 40), 0xFFFFFFFFu);
    list.PopClipRect();
    ImDrawList* lists[1] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.TotalVtxCount = list.VtxBuffer.Size;
    data.TotalIdxCount = list.IdxBuffer.Size;
    data.DisplayPos = ImVec2(0, 0);
    data.DisplaySize = ImVec2(float(kW), float(kH));
    data.FramebufferScale = ImVec2(1, 1);
    DebugOverlay_RenderDrawData(&data);
    const std::vector<uint32_t> pixels = Frame();
    GR_D3D_EndScene();
    GR_EndFrame(false);
    const auto lit = [&](int32_t x) { return pixels[size_t(20) * kW + size_t(x)] == 0xFFFFFFFFu; };
    EXPECT_FALSE(lit(9));
    EXPECT_TRUE(lit(10));
    EXPECT_TRUE(lit(18));
    EXPECT_FALSE(lit(19));
}

TEST_F(OverlayFrame, TheFpsWindowFirstAppearsAfterItsWarmUpFrames)
{
    DebugOverlay_RestartForTests(); // a new overlay: its FPS window has not drawn yet
    DebugBuiltins_OverlayState().flags = kOverlayShown | kOverlayWindowFPS;
    for (int i = 0; i < kFpsWarmUpFrames; ++i) {
        RunFrame();
        EXPECT_EQ(ImGui::FindWindowByName("###FPS"), nullptr) << "frame " << i;
    }
    RunFrame();
    EXPECT_NE(ImGui::FindWindowByName("###FPS"), nullptr);
}

} // namespace

namespace {

// Tall enough for the Texture window's image under its rows.
class OverlayTextureView : public overlay_test::OverlayGfxTest {
protected:
    static constexpr int32_t kW = 640, kH = 560;
    OverlayTextureView() : OverlayGfxTest(kW, kH) {}
};

// The checkerboard behind the image is of whole squares: its last row runs
// on below an image whose height is no multiple of the square.
TEST_F(OverlayTextureView, TheCheckerboardIsOfWholeSquares)
{
    DebugOverlay_RestartForTests(); // the window at its first place and size
    const int32_t page = Texture_CreateSurfaceTexture(64, 41, false, false, 6);
    ASSERT_GE(page, 0);
    DebugBuiltins_OverlayState().flags = kOverlayShown | kOverlayWindowTexture;
    OverlayTextureSettings settings;
    settings.index = page;
    settings.tooltipZoom = false;
    OverlayWindows_SetTextureSettingsForTests(&settings);
    std::vector<uint32_t> pixels;
    for (int i = 0; i < 2; ++i) {
        Timing_AdvanceManualClock(16667);
        ASSERT_TRUE(GR_BeginFrame());
        GR_Clear(0xFF203040u, 1.0f, 0, 7);
        GR_D3D_EndScene();
        pixels = Frame();
        GR_EndFrame(false);
    }
    OverlayWindows_SetTextureSettingsForTests(nullptr);
    float at[4] = {};
    ASSERT_EQ(OverlayWindows_TextureShownForTests(at), page);
    const int32_t square = 32, rows = int32_t(std::ceil(at[3] / float(square)));
    ASSERT_NE(int32_t(at[3]) % square, 0) << "an image height that is no multiple of the square";
    // Below the image, inside the last row of squares: a checker colour.
    const int32_t x = int32_t(at[0]) + 5, y = int32_t(at[1] + float(rows * square)) - 3;
    ASSERT_LT(y, kH);
    const uint32_t below = pixels[size_t(y) * kW + size_t(x)];
    const bool lit = (rows - 1) % 2 == 0;
    EXPECT_EQ(below, lit ? 0xFF7F7F7Fu : 0xFF1F1F1Fu) << std::hex << below;
}

// Wide enough for the FPS window's title and its bar.
class OverlayFpsBar : public overlay_test::OverlayGfxTest {
protected:
    static constexpr int32_t kW = 800, kH = 160;
    OverlayFpsBar() : OverlayGfxTest(kW, kH) {}
    void RunFrame()
    {
        Timing_AdvanceManualClock(16667);
        ASSERT_TRUE(GR_BeginFrame());
        GR_D3D_EndScene();
        GR_EndFrame(false);
    }
};

// The bar on the FPS window's title spans a fifteenth of a second after the
// whole title (its "###" part measured too); a marker that lasts longer runs
// on past the bar to the window's edge.
TEST_F(OverlayFpsBar, ALongMarkerRunsOnToTheWindowsEdge)
{
    DebugOverlay_RestartForTests(); // the FPS window at its first size: 0.8 of the window's width
    DebugBuiltins_OverlayState().flags = kOverlayShown | kOverlayWindowFPS;
    for (int i = 0; i <= kFpsWarmUpFrames; ++i) RunFrame();
    const ImGuiWindow* window = ImGui::FindWindowByName("###FPS");
    ASSERT_NE(window, nullptr);
    Timing_AdvanceManualClock(16667);
    ASSERT_TRUE(GR_BeginFrame());
    DebugOverlay_BeginTiming(0xFF00FF00u, "long");
    Timing_AdvanceManualClock(80000);
    DebugOverlay_EndTiming();
    GR_Clear(0xFF203040u, 1.0f, 0, 7);
    GR_D3D_EndScene();
    const std::vector<uint32_t> pixels = Frame();
    GR_EndFrame(false);

    const ImVec2 text = ImGui::CalcTextSize(window->Name, nullptr, false);
    const int32_t left = int32_t(window->Pos.x) + (int32_t(text.x) + 75) / 75 * 75;
    const int32_t barEnd = int32_t(window->Pos.x + window->Size.x) - 75;
    const int32_t y = int32_t(window->Pos.y + ImGui::GetStyle().FramePadding.y) + 3;
    ASSERT_LT(left + 4, barEnd - 4) << "the window is wide enough for a bar";
    ASSERT_LT(window->Pos.x + window->Size.x, float(kW));
    const auto at = [&](int32_t x) { return pixels[size_t(y) * kW + size_t(x)]; };
    EXPECT_EQ(at(left + 4), 0xFF00FF00u) << "the marker from the frame's start";
    EXPECT_NE(at(left - 3), 0xFF00FF00u) << "nothing before the bar";
    EXPECT_EQ(at(barEnd + 30), 0xFF00FF00u) << "past the bar's end";
    EXPECT_NE(at(int32_t(window->Pos.x + window->Size.x) + 2), 0xFF00FF00u) << "cut at the window's edge";
}

TEST_F(OverlayFrame, DebugTextMeasuresAndDrawsWithinItsWidth)
{
    const int32_t adv = kDebugTextGlyphs['M' - kDebugTextFirst].width;
    EXPECT_EQ(DebugText_LineHeight(), float(kDebugTextGlyphs['@' - kDebugTextFirst].height) + 2.0f);
    const struct {
        const char* text;
        int32_t max, width;
    } widths[] = {{"", 5, 0}, {"abc", 3, 3 * adv}, {"abc", 2, 2 * adv}, {"abc", 0, 0}, {"abc", -1, 0},
                  {"\x01\x7f\xc8", 3, 3 * adv}, {"a b", 100, 3 * adv}};
    for (const auto& w : widths) EXPECT_EQ(DebugText_Width(w.text, w.max), w.width) << w.text;

    Timing_AdvanceManualClock(16667);
    ASSERT_TRUE(GR_BeginFrame());
    GR_Clear(0xFF000000u, 1.0f, 0, 7);
    DebugOverlay_Begin2D();
    // A tab moves the pen from 10 + adv to 64; codes outside the table draw nothing but advance.
    // The pen starts at 10, the width is measured from 10.3.
    EXPECT_EQ(DebugText_Draw(10.3f, 40.0f, 1, 1, 0xFFFFFFFFu, "A\tB\xc8", -1), 64 + adv + adv - 11);
    EXPECT_EQ(DebugText_Draw(10.0f, 40.0f, 1, 1, 0xFFFFFFFFu, "A\tB\xc8", -1), 64 + adv + adv - 10);
    // A position outside the 32-bit range starts the pen at INT32_MIN.
    EXPECT_EQ(DebugText_Draw(3e9f, 40.0f, 1, 1, 0xFFFFFFFFu, "A", -1), INT32_MIN);
    EXPECT_EQ(DebugText_Draw(64, 80, 1, 1, 0xFFFFFFFFu, "\tW", -1), adv) << "a pen on a multiple of 64 stays";
    EXPECT_EQ(DebugText_Printf(20, 100, 0xFF0000FFu, 0xFFFFFFFFu, "%s", "outlined"), 8 * adv + 2);
    EXPECT_EQ(DebugText_Printf(20, 100, 0, 0, nullptr), 0);
    DebugOverlay_End2D();
    GR_VertexBatch_Flush();
    const std::vector<uint32_t> pixels = Frame();
    int32_t lit = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            if (pixels[size_t(y) * kW + size_t(x)] == 0xFF000000u) continue;
            const bool first = y >= 40 && y < 40 + 13 && x >= 10 && x < 64 + adv + adv;
            const bool second = y >= 80 && y < 80 + 13 && x >= 64 && x < 64 + adv;
            const bool outlined = y >= 99 && y < 100 + 14 && x >= 19 && x < 20 + 8 * adv + 1;
            ASSERT_TRUE(first || second || outlined) << "pixel " << x << "," << y;
            ++lit;
        }
    EXPECT_GT(lit, 50);
    GR_EndFrame(false);
}

} // namespace

namespace {

// Reports the column layout it is drawn in.
class ColumnProbe : public DBGControl {
public:
    ColumnProbe(int32_t fullWidth, std::vector<int>* seen) : DBGControl(fullWidth), seen(seen) {}
    void Draw() override { seen->push_back(ImGui::GetColumnsCount()); }
    std::vector<int>* seen;
};

TEST_F(OverlayFrame, TwoColumnControlsShareOneTableAndFullWidthOnesSpanIt)
{
    std::vector<int> seen;
    const int32_t n = DebugRef_Create("n", GC_GlobalObject(), Code_Variable_FindAlloc("n"), kDebugRefNoIndex);
    DebugOverlay_AddView("layout", true, 10, 30, 300, 200);
    DebugOverlay_AddButton("button", n, 100, 20);
    DebugOverlay_AddControl(std::make_unique<ColumnProbe>(1, &seen));
    DebugOverlay_AddCheckBox(nullptr, n);
    DebugOverlay_AddControl(std::make_unique<ColumnProbe>(0, &seen));
    DebugOverlay_AddSlider(nullptr, n, 0, 1, -1);
    DebugOverlay_AddText("text", -1);
    DebugOverlay_AddControl(std::make_unique<ColumnProbe>(1, &seen));
    DebugBuiltins_OverlayState().flags = kOverlayShown | kOverlayWindowDebugView;
    RunFrame();
    RunFrame();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(std::vector<int>(seen.end() - 3, seen.end()), (std::vector<int>{1, 2, 1}));
}

// Reports where the window it is drawn in lies.
class PlaceProbe : public DBGControl {
public:
    explicit PlaceProbe(ImVec2* at) : DBGControl(1), at(at) {}
    void Draw() override { *at = ImGui::GetWindowPos(); }
    ImVec2* at;
};

TEST_F(OverlayFrame, AHiddenViewLeavesTheNextWindowWhereItIs)
{
    ImVec2 at(-1, -1);
    DebugOverlay_AddView("hidden", false, 200, 150, 100, 80);
    DebugOverlay_AddView("shown", true, -1, -1, 150, 100); // placed by Dear ImGui
    DebugOverlay_AddControl(std::make_unique<PlaceProbe>(&at));
    DebugBuiltins_OverlayState().flags = kOverlayShown | kOverlayWindowDebugView;
    RunFrame();
    RunFrame();
    EXPECT_LT(at.x, 150.0f) << "the hidden view's position went to the shown one";
    EXPECT_LT(at.y, 140.0f);
}

// Reports where the next control begins.
class CursorProbe : public DBGControl {
public:
    explicit CursorProbe(ImVec2* at) : DBGControl(1), at(at) {}
    void Draw() override { *at = ImGui::GetCursorScreenPos(); }
    ImVec2* at;
};

struct ButtonCalls {
    int32_t count = 0;
    double argument = -1;
    bool selfIsGlobal = false;
} s_buttonCalls;

void F_ButtonTarget(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ++s_buttonCalls.count;
    s_buttonCalls.argument = argc == 1 ? RValue_AsReal(&args[0]) : -1;
    s_buttonCalls.selfIsGlobal = self == reinterpret_cast<CInstance*>(GC_GlobalObject());
    RValue_SetUndefined(&result);
}

// A press queues the function the button read; the overlay's frames never
// run it: the next frame's asynchronous phase does, with the global struct
// as self and the argument 0, even when the variable has changed since.
TEST_F(OverlayFrame, APressedButtonsFunctionRunsInTheNextAsynchronousPhase)
{
    int id = -1;
    if (!Code_FunctionIdByName("hv_button_target", &id)) {
        Code_Function_Add("hv_button_target", F_ButtonTarget, -1);
        ASSERT_TRUE(Code_FunctionIdByName("hv_button_target", &id));
    }
    s_buttonCalls = ButtonCalls{};
    const int32_t slot = Code_Variable_FindAlloc("button_fn");
    RValue value{};
    RValue_InitReal(&value, id);
    Variable_SetGlobal(slot, ARRAY_INDEX_NONE, &value);
    const int32_t ref = DebugRef_Create("button_fn", GC_GlobalObject(), slot, kDebugRefNoIndex);
    ImVec2 at(-1, -1);
    DebugOverlay_AddView("buttons", true, 10, 30, 200, 150);
    DebugOverlay_AddControl(std::make_unique<CursorProbe>(&at));
    DebugOverlay_AddButton("call", ref, 150, 25);
    DebugBuiltins_OverlayState().flags = kOverlayShown | kOverlayWindowDebugView;
    RunFrame();
    RunFrame();
    ASSERT_GE(at.x, 0.0f);
    Input_SetDevicePosition(0, int32_t(at.x) + 20, int32_t(at.y) + 10);
    RunFrame();
    IO_SetMouseButtonState(1, 0, true, true, false);
    RunFrame();
    IO_SetMouseButtonState(1, 0, false, false, true);
    RunFrame();
    ASSERT_EQ(Async_QueuedCalls(), 1);
    RValue_InitReal(&value, 0.5);
    Variable_SetGlobal(slot, ARRAY_INDEX_NONE, &value);
    RunFrame();
    EXPECT_EQ(s_buttonCalls.count, 0) << "the overlay's frames run no script";
    Async_Tick();
    EXPECT_EQ(Async_QueuedCalls(), 0);
    EXPECT_EQ(s_buttonCalls.count, 1);
    EXPECT_EQ(s_buttonCalls.argument, 0);
    EXPECT_TRUE(s_buttonCalls.selfIsGlobal);
}

TEST_F(OverlayFrame, MergedFontsReachTheAtlas)
{
    RunFrame();
    std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    EXPECT_FALSE(DbgFont_Request(std::vector<uint8_t>(100, 7), 13, 0)) << "FreeType refuses it";
    EXPECT_FALSE(DbgFont_Request(bytes, 0, 0)) << "no pixel size";
    ASSERT_TRUE(DbgFont_Request(bytes, 13, 0));
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(0x03A9), nullptr);
    DebugBuiltins_OverlayState().flags = kOverlayShown;
    RunFrame();
    RunFrame();
    EXPECT_EQ(DbgFont_QueuedCount(), 0);
    EXPECT_NE(ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(0x03A9), nullptr) << "Greek merged";
    ASSERT_NE(DebugOverlay_FontTexture(), nullptr);
    EXPECT_EQ(ImGui::GetIO().Fonts->TexID, static_cast<ImTextureID>(DebugOverlay_FontTexture()));
}

} // namespace

namespace {

TEST_F(OverlayFrame, TheConsoleTakesTheKeyboardAndRunsWhatIsTyped)
{
    DebugBuiltins_OverlayState().flags = kOverlayShown | kOverlayWindowLog;
    for (int i = 0; i < 3; ++i) RunFrame();
    EXPECT_TRUE(DebuggerService_Get().overlayWantsKeyboard()) << "the console's line has the keyboard";
    for (const char* c = "no_such_command"; *c; ++c) DebuggerService_Get().overlayOnChar(uint32_t(*c));
    RunFrame();
    IO_SetKeyState(13, true, true, false);
    RunFrame();
    IO_SetKeyState(13, false, false, true);
    RunFrame();
    const std::string log = DebugConsole_LogText();
    EXPECT_NE(log.find(">no_such_command\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR : unknown command \"no_such_command\""), std::string::npos) << log;
    EXPECT_EQ(DebugConsole_History().back(), "no_such_command");
}

} // namespace
