// What the console draws (read back from a surface it draws into) and what
// its watch panels sample.
#include "console_support.h"
#include "game/assets.h"
#include "world/instance.h"

RValue& hvl_Object_obj_console_Draw_ev_gui(CInstance*, CInstance*, RValue&, int, RValue**);

namespace {

using namespace gametest;
using zindle::Obj::obj_dummy;

class ConsoleDraw : public ConsoleGame {
protected:
    // Runs the console's Draw GUI into a cleared surface of the GUI's size; the surface.
    int32_t DrawIntoSurface()
    {
        const int32_t s = hvl::Int(Builtin(HVL_FUNC("surface_create"), 1280, 640));
        Builtin(HVL_FUNC("surface_set_target"), s);
        Builtin(HVL_FUNC("draw_clear_alpha"), 0, 0);
        hvl::Call(hvl_Object_obj_console_Draw_ev_gui, m_console, m_console);
        Builtin(HVL_FUNC("surface_reset_target"));
        return s;
    }
    static uint32_t Pixel(int32_t s, int x, int y)
    {
        return static_cast<uint32_t>(hvl::Num(Builtin(HVL_FUNC("surface_getpixel"), s, x, y)));
    }
    double Element(const VariableSlot& slot, int32_t i) const { return hvl::Num(hvl::GetElement(m_console, slot, i)); }
};

TEST_F(ConsoleDraw, PanelsWhileOpenNothingButWatchesWhileClosed)
{
    Run("console version");
    int32_t s = DrawIntoSurface();
    EXPECT_EQ(Pixel(s, 24, 150), 0u); // closed: no history panel
    Builtin(HVL_FUNC("surface_free"), s);

    Open();
    EXPECT_EQ(Num(HVL_VAR("history_x2")), 1256);
    EXPECT_EQ(Num(HVL_VAR("text_y")), 320);
    s = DrawIntoSurface();
    EXPECT_EQ(Pixel(s, 24, 150), 34047u);     // the history panel's outline
    EXPECT_EQ(Pixel(s, 24, 320), 13750737u);  // the input panel's outline
    EXPECT_EQ(Pixel(s, 1257, 320), 13750737u); // an outline's right edge lies one pixel past x2
    EXPECT_EQ(Pixel(s, 1256, 320), 3158064u);   // the fill, (60, 60, 60) at 0.8
    EXPECT_EQ(Pixel(s, 600, 500), 0u);        // below the panels
    Builtin(HVL_FUNC("surface_free"), s);
    // The watch area sits inside the GUI layer, its last row ending 40 pixels above the bottom.
    CInstance* dummy = Make(obj_dummy);
    hvl::Set(dummy, HVL_VAR("hp"), 5);
    Run("view obj_dummy hp");
    Frames(12); // past the new panel's flash
    EXPECT_EQ(Num(HVL_VAR("view_bottom_margin")), 600);
    s = DrawIntoSurface();
    EXPECT_EQ(Pixel(s, 850, 570), 16448250u); // the watch area's outline, x 850 .. 1080, y 540 .. 610
    EXPECT_EQ(Pixel(s, 1081, 570), 16448250u);
    Builtin(HVL_FUNC("surface_free"), s);
}

// The GUI layer's size as the game's first room sees it in a window: not known yet.
void NoGuiSizeYet(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_AssignReal(&result, 0); }

// The watch rows' place does not depend on the GUI size the console sees at
// its creation (the first room's console is made before the window's first frame).
TEST_F(ConsoleDraw, WatchRowsStayInsideTheGuiLayerOfAConsoleMadeAtTheStart)
{
    CInstance* early = nullptr;
    {
        const ReplacedBuiltin noSize("display_get_gui_height", NoGuiSizeYet);
        early = Make(zindle::Obj::obj_console);
    }
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(hvl::Num(hvl::Get(early, HVL_VAR("view_bottom_margin"))), 600);
}

TEST_F(ConsoleDraw, WatchPanelsSampleTheirValues)
{
    CInstance* a = Make(obj_dummy);
    hvl::Set(a, HVL_VAR("hp"), 10);
    hvl::Set(a, HVL_VAR("name"), HVL_STR("Ann"));
    Run("view obj_dummy hp");
    Run("view obj_dummy name");
    Frames(1);
    // An unchanged value: an empty range, every point at the middle height.
    EXPECT_EQ(Element(HVL_VAR("view_min"), 0), 10);
    EXPECT_EQ(Element(HVL_VAR("view_max"), 0), 10);
    const hvl::Value pixels = hvl::GetElement(m_console, HVL_VAR("view_graph_pixels"), 0);
    EXPECT_EQ(hvl::Num(hvl::Index(pixels, 0)), 16);
    EXPECT_EQ(hvl::Num(hvl::Index(pixels, 5)), -8765.43);
    // A range: the lowest at the bottom, the highest at the top.
    hvl::Set(a, HVL_VAR("hp"), 20);
    Frames(1);
    hvl::Set(a, HVL_VAR("hp"), 15);
    Frames(1);
    const int32_t next = static_cast<int32_t>(Element(HVL_VAR("view_next_insert"), 0));
    const hvl::Value after = hvl::GetElement(m_console, HVL_VAR("view_graph_pixels"), 0);
    EXPECT_EQ(hvl::Num(hvl::Index(after, next - 1)), 16);
    EXPECT_EQ(hvl::Num(hvl::Index(after, next - 2)), 32);
    EXPECT_EQ(hvl::Num(hvl::Index(after, 0)), 0);
    EXPECT_EQ(TextOf(hvl::GetElement(m_console, HVL_VAR("view_last_data"), 1)), "Ann");
    EXPECT_EQ(Element(HVL_VAR("view_type"), 1), 1);
    // A value that is no number (typed in as text): shown as the latest value,
    // the graph and the limits left as they were.
    Builtin(HVL_FUNC("variable_instance_set"), a->id, HVL_STR("hp"), HVL_STR("many"));
    Frames(1);
    EXPECT_EQ(TextOf(hvl::GetElement(m_console, HVL_VAR("view_last_data"), 0)), "many");
    EXPECT_EQ(Element(HVL_VAR("view_next_insert"), 0), next);
    EXPECT_EQ(Element(HVL_VAR("view_max"), 0), 20);
    // A variable the instance no longer has: the graph keeps its last sample, the value reads undefined.
    Builtin(HVL_FUNC("variable_instance_set"), a->id, HVL_STR("hp"), hvl::Undefined());
    Frames(1);
    EXPECT_TRUE(hvl::IsUndefined(hvl::GetElement(m_console, HVL_VAR("view_last_data"), 0)));
    EXPECT_EQ(Element(HVL_VAR("view_next_insert"), 0), next);
    // The instance gone: "Object Removed".
    Builtin(HVL_FUNC("instance_destroy"), a->id);
    Frames(1);
    EXPECT_EQ(Element(HVL_VAR("view_type"), 0), 3);
    EXPECT_EQ(Element(HVL_VAR("view_type"), 1), 3);
    // The flash counts down to 0.
    Frames(12);
    EXPECT_EQ(Element(HVL_VAR("view_intro_highlight_frame"), 0), 0);
}

} // namespace
