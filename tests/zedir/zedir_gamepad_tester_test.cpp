// The gamepad tester against the real debug overlay: its builtins are added
// for these tests only, each wrapped by a recorder that logs the call (a
// debug reference as "&" and the member it names) and then runs it. Without
// them the tester is not available and the game runs on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/builtin.h"
#include "core/script_table.h"
#include "debug/dbg_builtins.h"
#include "debug/debug_ref.h"
#include "debug/overlay_frame.h"
#include "debug/overlay_views.h"
#include "runner/startup.h"
#include "support/builtin_routine.h"
#include "zedir/library.h"
#include "zedir_game.h"

namespace tester_test
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;

// Whether the next game start has the overlay's builtins, and the calls recorded.
bool g_withOverlay = false;
std::vector<std::string> g_calls;

constexpr const char* kRecorded[] = {"ref_create",  "dbg_view", "dbg_view_delete", "dbg_section",  "dbg_text",
                                     "dbg_text_input", "dbg_checkbox", "dbg_button", "dbg_same_line"};
BuiltinRoutine g_real[std::size(kRecorded)];

std::string ArgText(const RValue& v)
{
    if (RValue_Kind(&v) == RV_REF && RValue_RefTag(&v) == kDebugRefTag) {
        const DebugRef* ref = DebugRef_At(RValue_RefIndex(&v));
        return "&" + (ref ? ref->name : std::string("?"));
    }
    if (RValue_Kind(&v) == RV_STRING) return RValue_GetText(&v);
    if (RValue_Kind(&v) == RV_NUMBER || RValue_Kind(&v) == RV_BOOL || RValue_Kind(&v) == RV_INT32) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", hvl::Num(v));
        return text;
    }
    if (RValue_Kind(&v) == RV_OBJECT) return "<object>";
    return "<value>";
}

template <size_t I>
void Record(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    std::string call = std::string(kRecorded[I]) + "(";
    for (int i = 0; i < argc; ++i) call += (i ? "," : "") + ArgText(args[i]);
    g_calls.push_back(call + ")");
    g_real[I](result, self, other, argc, args);
}

template <size_t... I>
void WrapRecorders(std::index_sequence<I...>)
{
    ((g_real[I] = testsupport::BuiltinRoutineOf(kRecorded[I]), Code_Function_Replace(kRecorded[I], Record<I>)),
     ...);
}

// A family routine: the overlay's builtins, recorded, when the test asks for them.
void AddOverlay()
{
    if (!g_withOverlay) return;
    DbgBuiltins_AddAll();
    WrapRecorders(std::make_index_sequence<std::size(kRecorded)>());
}

std::string Text(const hvl::Value& v)
{
    const hvl::Value text = hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "string", v);
    return RValue_GetText(&text);
}

hvl::Value Tester() { return zedirtest::Member("__gamepad_tester_data"); }
hvl::Value TesterMember(const char* name)
{
    return hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_get", Tester(), hvl::String(name));
}
// What a control's reference reads now, as the overlay would show it.
std::string ThroughRef(const hvl::Value& ref)
{
    DebugValue out;
    if (!DebugRef_Read(RValue_RefIndex(&ref), &out.v)) return "<unreadable>";
    return DebugValue_Text(&out.v);
}
// The row reference of a name in the library's (or the runtime's) rows.
std::string Row(const char* list, int index) { return ThroughRef(hvl::Index(TesterMember(list), index)); }

void SetTester(bool open)
{
    hvl::Call(hvl_Script_input_gamepad_tester_set, GlobalSelf(), GlobalSelf(), hvl::Bool(open));
}
bool TesterOpen()
{
    return hvl::Truthy(hvl::Call(hvl_Script_input_gamepad_tester_get, GlobalSelf(), GlobalSelf()));
}

// A connected raw pad with the counts given and one hat.
RawPadState ConnectedRawPad(int buttons, int axes)
{
    RawPadState raw{};
    raw.connected = true;
    raw.buttonCount = buttons;
    raw.axisCount = axes;
    raw.hatCount = 1;
    return raw;
}

class ZedirGamepadTester : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Runner_AddToBuiltinFamily("Graphic..", &AddOverlay);
        DebugOverlay_ResetForTests();
        g_withOverlay = true;
        g_calls.clear();
        ASSERT_TRUE(run.Start()) << run.Console().Text();
        run.Frames(11);
    }
    void TearDown() override
    {
        // The overlay the tester opened is closed: an open overlay takes the mouse from later tests.
        zedirtest::Builtin("show_debug_overlay", {0});
        run.Stop();
        g_withOverlay = false;
        DebugOverlay_ResetForTests();
    }
    GameRun run;
};

TEST_F(ZedirGamepadTester, OpeningBuildsTheViewAndClosingDeletesIt)
{
    ASSERT_TRUE(run.Console().Has("Zedir: Allowing native gamepad tester")) << run.Console().Text();
    EXPECT_FALSE(TesterOpen());
    // Initialisation probed for references, then made the tester's: four
    // members, then the 26 and the 20 rows.
    ASSERT_EQ(g_calls.size(), 1u + 4u + 26u + 20u);
    EXPECT_EQ(g_calls[0], "ref_create(<object>,x)");
    EXPECT_EQ(g_calls[1], "ref_create(<object>,__target_gamepad)");
    EXPECT_EQ(g_calls[4], "ref_create(<object>,__raw_input_string)");
    EXPECT_EQ(g_calls[5], "ref_create(<object>,gp_face1)");
    EXPECT_EQ(g_calls[30], "ref_create(<object>,gp_touchpad)");
    EXPECT_EQ(g_calls[50], "ref_create(<object>,gp_start)");

    zedirtest::Builtin("window_set_size", {1280, 700});
    g_calls.clear();
    SetTester(true);
    SetTester(true);
    EXPECT_TRUE(TesterOpen());
    std::vector<std::string> expected = {
        "dbg_view(Zedir Gamepad Tester,1,480,50,320,600)",
        "dbg_section(Control)",
        "dbg_text_input(&__target_gamepad,Gamepad)",
        "dbg_text(&__gamepad_desc)",
        "dbg_checkbox(&__block_input,Debug blocks input)",
        "dbg_button(Close,<object>)",
        "dbg_section(Zedir (via SDL))",
    };
    const hvl::Value names = TesterMember("__binding_name_array");
    auto rows = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const std::string name = Text(hvl::Index(names, i));
            char label[64];
            std::snprintf(label, sizeof label, "%-13s = ", name.c_str());
            expected.push_back(std::string("dbg_text(") + label + ")");
            expected.push_back("dbg_same_line()");
            expected.push_back("dbg_text(&" + name + ")");
        }
    };
    rows(26);
    expected.push_back("dbg_section(Holvane Native)");
    rows(20);
    expected.push_back("dbg_section(Raw)");
    expected.push_back("dbg_text(&__raw_input_string)");
    EXPECT_EQ(g_calls, expected);
    EXPECT_EQ(expected[7], "dbg_text(gp_face1      = )");

    // The real overlay holds the one view, centred, with its four sections.
    ASSERT_EQ(DebugOverlay_Views().size(), 1u);
    const DBGView& view = *DebugOverlay_Views().front();
    EXPECT_EQ(view.name, "Zedir Gamepad Tester");
    EXPECT_EQ(view.x, 480);
    EXPECT_EQ(view.y, 50);
    EXPECT_EQ(view.width, 320);
    EXPECT_EQ(view.height, 600);
    ASSERT_EQ(view.sections.size(), 4u);
    const std::pair<const char*, size_t> sections[] = {
        {"Control", 4}, {"Zedir (via SDL)", 3 * 26}, {"Holvane Native", 3 * 20}, {"Raw", 1}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(view.sections[i]->name, sections[i].first);
        EXPECT_EQ(view.sections[i]->controls.size(), sections[i].second) << sections[i].first;
    }

    g_calls.clear();
    SetTester(false);
    SetTester(false);
    EXPECT_FALSE(TesterOpen());
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_TRUE(DebugOverlay_Views().empty());
    EXPECT_TRUE(hvl::IsUndefined(TesterMember("__view_pointer")));

    // A tall window caps the view at 800; a low one leaves 100 pixels; a tiny
    // one, which would leave the view no height at all, keeps it 100 high.
    const struct {
        double width, height;
        int32_t x, y, viewHeight;
    } sizes[] = {{1920, 1080, 800, 140, 800}, {400, 150, 40, 50, 50}, {400, 90, 40, -5, 100}};
    for (const auto& s : sizes) {
        zedirtest::Builtin("window_set_size", {s.width, s.height});
        SetTester(true);
        ASSERT_EQ(DebugOverlay_Views().size(), 1u);
        const DBGView& v = *DebugOverlay_Views().front();
        EXPECT_EQ(v.x, s.x);
        EXPECT_EQ(v.y, s.y);
        EXPECT_EQ(v.height, s.viewHeight);
        SetTester(false);
    }
}

TEST_F(ZedirGamepadTester, EachTickRefreshesTheChosenSlot)
{
    GamepadState pad;
    pad.connected = true;
    run.Backend().SetGamepad(0, pad, "Tester Pad");
    RawPadState raw = ConnectedRawPad(4, 2);
    run.Backend().SetRawPad(1, raw, "Raw Tester Pad");
    run.Frames(20);
    pad.buttons = kPadA;
    pad.thumbLX = 16384;
    run.Backend().SetGamepad(0, pad, "Tester Pad");
    raw.buttons[2] = 1;
    raw.axes[1] = 0.5f;
    raw.hats[0] = 1;
    run.Backend().SetRawPad(1, raw, "Raw Tester Pad");
    SetTester(true);
    run.Frames(1);

    const hvl::Value descRef = TesterMember("__gamepad_desc_ref");
    EXPECT_EQ(ThroughRef(descRef), "Description = \"Tester Pad\"");
    EXPECT_EQ(Row("__input_ref_array", 0), " 1  ");  // gp_face1
    EXPECT_EQ(Row("__input_ref_array", 1), " 0  ");  // gp_face2
    EXPECT_EQ(Row("__input_ref_array", 8), " 0.50"); // gp_axislh
    EXPECT_EQ(Row("__hvl_ref_array", 0), " 1  ");
    EXPECT_EQ(Row("__hvl_ref_array", 8), " 0.50");
    const std::string rawText = ThroughRef(TesterMember("__raw_input_string_ref"));
    EXPECT_EQ(rawText.substr(0, 18), "axis    0 =  0.50\n");
    EXPECT_EQ(rawText.substr(rawText.size() - 20), std::string(20, '\n'));

    // Typed slots: the number the text spells (a fraction its whole part); a
    // slot without a pad, or past the runtime's, shows "Unknown" and zeros;
    // text that spells no number shows slot 0, whose A is held.
    const hvl::Value slotRef = TesterMember("__gamepad_ref");
    const struct {
        const char* typed;
        std::string desc, faceA;
    } typed[] = {{"5", "Raw Tester Pad", " 0  "}, {"3", "Unknown", " 0  "},  {"x", "Tester Pad", " 1  "},
                 {"99", "Unknown", " 0  "},       {"-1", "Unknown", " 0  "}, {"5.5", "Raw Tester Pad", " 0  "},
                 {"0", "Tester Pad", " 1  "}};
    for (const auto& t : typed) {
        const hvl::Value text = hvl::String(t.typed);
        ASSERT_TRUE(DebugRef_Write(RValue_RefIndex(&slotRef), &text));
        run.Frames(1);
        EXPECT_EQ(ThroughRef(descRef), "Description = \"" + t.desc + "\"") << t.typed;
        EXPECT_EQ(Row("__input_ref_array", 0), t.faceA) << t.typed;
        EXPECT_EQ(Row("__hvl_ref_array", 0), t.faceA) << t.typed;
    }
    // The raw pad in slot 5: its axes, its held button and its hat.
    const hvl::Value five = hvl::String("5");
    DebugRef_Write(RValue_RefIndex(&slotRef), &five);
    run.Frames(1);
    const std::string rawFive = ThroughRef(TesterMember("__raw_input_string_ref"));
    EXPECT_NE(rawFive.find("axis    1 =  0.50\n"), std::string::npos) << rawFive;
    EXPECT_NE(rawFive.find("\nbutton 2\n"), std::string::npos) << rawFive;
    EXPECT_NE(rawFive.find("\nhat 0\n"), std::string::npos) << rawFive;
    EXPECT_EQ(Row("__hvl_ref_array", 0), " 0  ");

    // Closed, the texts stay as they were last written.
    SetTester(false);
    run.Backend().SetGamepad(0, GamepadState{.connected = true}, "Tester Pad");
    run.Frames(2);
    EXPECT_EQ(Text(TesterMember("__target_gamepad")), "5");
    EXPECT_NE(Text(TesterMember("__raw_input_string")).find("button 2"), std::string::npos);
}

TEST_F(ZedirGamepadTester, TheCheckboxBlocksGameInputWhileTheOverlayIsOpen)
{
    SetTester(true);
    zedirtest::Builtin("show_debug_overlay", {1});
    run.Frames(2);
    EXPECT_TRUE(hvl::Truthy(zedirtest::Member("__game_input_allowed")));
    const hvl::Value blockRef = TesterMember("__block_input_ref");
    const hvl::Value on = hvl::Bool(true);
    ASSERT_TRUE(DebugRef_Write(RValue_RefIndex(&blockRef), &on));
    run.Frames(1);
    EXPECT_FALSE(hvl::Truthy(zedirtest::Member("__game_input_allowed")));
    // The game's input is blocked, but the pads are still read for the tester.
    GamepadState pressed{.connected = true, .buttons = kPadA};
    run.Backend().SetGamepad(0, pressed, "Tester Pad");
    run.Frames(40); // past the half second in which a new pad is not read
    const hvl::Value pad = hvl::Index(zedirtest::Member("__gamepads"), 0);
    ASSERT_EQ(hvl::KindOf(pad), RV_OBJECT);
    EXPECT_TRUE(hvl::Truthy(hvl::CallMember(GlobalSelf(), GlobalSelf(), pad, HVL_VAR("__get_held"), hvl::gp_face1)));
    zedirtest::Builtin("show_debug_overlay", {0});
    run.Frames(1);
    EXPECT_TRUE(hvl::Truthy(zedirtest::Member("__game_input_allowed")));
    // The view's "Close" button (the function it was given) closes the tester.
    ScriptFunction close = nullptr;
    const CompiledCodeDescriptor* d = hvl::Descriptor();
    for (int32_t i = 0; i < d->functionCount; ++i)
        if (std::string(d->functions[i].name) == "hvl_Script___input_gamepad_tester_build_gui_anon1")
            close = d->functions[i].func;
    ASSERT_NE(close, nullptr);
    RValue closed;
    RValue_InitUndefined(&closed);
    close(GlobalSelf(), GlobalSelf(), closed, 0, nullptr);
    RValue_Free(&closed);
    EXPECT_FALSE(TesterOpen());
    EXPECT_TRUE(DebugOverlay_Views().empty());
}

// The slot field is typed text from the overlay: random short texts of
// digits, signs, points, spaces and letters never make the tick raise, and
// each shows the number its text spells (or slot 0 when it spells none).
TEST_F(ZedirGamepadTester, AnyTypedTextShowsASlotWithoutRaising)
{
    GamepadState pad;
    pad.connected = true;
    run.Backend().SetGamepad(0, pad, "Tester Pad");
    run.Frames(20);
    const hvl::Value tester = Tester();
    std::mt19937 random(63);
    const std::string alphabet = "0123456789-+. xe";
    CInstance* g = GlobalSelf();
    for (int n = 0; n < 1000; ++n) {
        std::string text;
        for (int i = int(random() % 5); i > 0; --i) text += alphabet[random() % alphabet.size()];
        hvl::SetOn(tester, HVL_VAR("__target_gamepad"), hvl::String(text.c_str()));
        const std::string raised = zedirtest::Raised([&] { hvl::Call(hvl_Script___input_gamepad_tester_tick, g, g); });
        ASSERT_EQ(raised, "") << "\"" << text << "\"";
        hvl::Value slot = 0;
        zedirtest::Raised([&] { slot = hvl::CallBuiltinNamed(g, g, "real", hvl::String(text.c_str())); });
        EXPECT_EQ(Text(TesterMember("__gamepad_desc")),
                  "Description = \"" + Text(hvl::Call(hvl_Script_input_gamepad_get_description, g, g, slot)) + "\"")
            << "\"" << text << "\"";
        const std::string raw = Text(TesterMember("__raw_input_string"));
        ASSERT_GE(raw.size(), 20u);
        EXPECT_EQ(raw.substr(raw.size() - 20), std::string(20, '\n'));
    }
    for (const double number : {1e300, -1e300, std::nan(""), 2.5}) {
        hvl::SetOn(tester, HVL_VAR("__target_gamepad"), number);
        EXPECT_EQ(zedirtest::Raised([&] { hvl::Call(hvl_Script___input_gamepad_tester_tick, g, g); }), "") << number;
    }
}

TEST(ZedirGamepadTesterUnavailable, SettingRaisesAndTheGameRunsOn)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.Console().Has("Zedir: Native gamepad tester is unavailable"));
    // No tester state at all: the global state has no such member.
    EXPECT_FALSE(zedirtest::Global().obj->FindMemberByName("__gamepad_tester_data"));
    EXPECT_NE(zedirtest::Raised([] { SetTester(true); })
                  .find("Gamepad tester not available on Holvane versions before 2023.8"),
              std::string::npos);
    EXPECT_FALSE(TesterOpen());
    EXPECT_EQ(run.Frames(10), 10);
}

// A Stadia controller on a raw slot gets its built-in layout with the trigger
// test on: its triggers read as buttons until the trigger axes part from the
// stick axes, and from then on the tester shows them as analogue values.
TEST_F(ZedirGamepadTester, TheStadiaTriggerShowsAsAnalogueOnceItsAxesMove)
{
    RawPadState raw = ConnectedRawPad(15, 6);
    run.Backend().SetRawPad(0, raw, "Google Stadia Controller");
    run.Frames(20); // a new pad is read from a quarter of a second after its connection
    ASSERT_TRUE(run.Console().Has("Zedir: Setting default Stadia controller mapping\n")) << run.Console().Text();
    const hvl::Value slotRef = TesterMember("__gamepad_ref");
    const hvl::Value slot = hvl::String("4"); // raw slot 0 is gamepad 4
    ASSERT_TRUE(DebugRef_Write(RValue_RefIndex(&slotRef), &slot));
    SetTester(true);
    run.Frames(1);
    const auto rightTrigger = [&] {
        return Text(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_get",
                                          TesterMember("__input_values"), hvl::String("gp_shoulderrb")));
    };
    EXPECT_EQ(rightTrigger(), " 0  ") << "a button first";
    raw.axes[4] = 0.5f; // the right trigger's axis parts from its neighbour
    run.Backend().SetRawPad(0, raw, "Google Stadia Controller");
    run.Frames(2);
    EXPECT_TRUE(run.Console().Has("Zedir: Setting Stadia controller to analogue trigger mapping for gamepad 4\n"));
    EXPECT_EQ(rightTrigger(), " 0.75") << "the axis, from -1 .. 1 to 0 .. 1";
    SetTester(false);
}

} // namespace tester_test
