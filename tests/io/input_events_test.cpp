// The keyboard, mouse and gesture passes of a running game on the headless
// backend: messages injected between frames reach the events in their order,
// and the keyboard and mouse builtins and variables answer from the frame's input.
#include <gtest/gtest.h>

#include "core/debugger_service.h"
#include "core/memory.h"
#include "core/profiler_service.h"
#include "io/input_events.h"
#include "io_game.h"
#include "world/sprite_fixture.h"
#include "io/input_state.h"
#include "platform/input_event.h"
#include "runner/event.h"

using namespace iotest;
using Lines = std::vector<std::string>;

namespace {

std::string K(int32_t type, int32_t subtype) { return Entry(type, subtype, K1); }

// The keyboard events of one frame.
Lines KeyFrame(GameRun& run)
{
    g_trace.clear();
    run.Frames(1);
    Lines keys;
    for (const std::string& e : g_trace)
        if (e.compare(0, 2, "5,") == 0 || e.compare(0, 2, "9,") == 0 || e.compare(0, 3, "10,") == 0)
            keys.push_back(e);
    return keys;
}

Lines Frame(GameRun& run)
{
    g_trace.clear();
    run.Frames(1);
    return g_trace;
}

} // namespace

TEST(InputEvents, KeyboardEventsInTheirOrderWithTheKeyBuiltins)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    const int kb = EVENT_KEYBOARD, press = EVENT_KEYPRESS, release = EVENT_KEYRELEASE;
    EXPECT_EQ(KeyFrame(run), (Lines{K(kb, 0), K(press, 0), K(release, 0)})) << "no key: the no-key subtypes";

    run.Post(InputEvent_Key(true, 'A', false));
    EXPECT_EQ(KeyFrame(run), (Lines{K(kb, 65), K(press, 65), K(kb, 1), K(press, 1), K(release, 0)}));
    EXPECT_EQ(Call("keyboard_check", {65}), 1);
    EXPECT_EQ(Call("keyboard_check_pressed", {65}), 1);
    EXPECT_EQ(Call("keyboard_check_pressed", {1}), 1);
    EXPECT_EQ(Call("keyboard_check", {0}), 0);
    EXPECT_EQ(Variable("keyboard_key"), 65);
    EXPECT_EQ(Variable("keyboard_lastkey"), 65);

    // Auto-repeat presses nothing again.
    run.Post(InputEvent_Key(true, 'A', true));
    EXPECT_EQ(KeyFrame(run), (Lines{K(kb, 65), K(kb, 1), K(press, 0), K(release, 0)}));
    EXPECT_EQ(Call("keyboard_check_pressed", {65}), 0);
    EXPECT_EQ(Call("keyboard_check", {65}), 1);

    run.Post(InputEvent_Key(false, 'A', false));
    EXPECT_EQ(KeyFrame(run), (Lines{K(release, 65), K(kb, 0), K(press, 0), K(release, 1)}));
    EXPECT_EQ(Call("keyboard_check_released", {65}), 1);
    EXPECT_EQ(Variable("keyboard_key"), 0);
    EXPECT_EQ(Variable("keyboard_lastkey"), 65) << "the last key stays";

    // Pressed and released between two polls: the release waits for the
    // next frame, so the press is held for one.
    run.Post(InputEvent_Key(true, VK_RETURN, false));
    run.Post(InputEvent_Key(false, VK_RETURN, false));
    EXPECT_EQ(KeyFrame(run), (Lines{K(kb, 13), K(press, 13), K(kb, 1), K(press, 1), K(release, 0)}));
    EXPECT_EQ(Call("keyboard_check", {13}), 1);
    EXPECT_EQ(KeyFrame(run), (Lines{K(release, 13), K(kb, 0), K(press, 0), K(release, 1)}));
    EXPECT_EQ(Call("keyboard_check", {13}), 0);

    // A key mapped outside 0..255 is dropped, never an index.
    Call("keyboard_set_map", {66, -1});
    run.Post(InputEvent_Key(true, 'B', false));
    EXPECT_EQ(KeyFrame(run), (Lines{K(kb, 0), K(press, 0), K(release, 0)}));
    Call("keyboard_set_map", {67, 65}); // C reads as A
    run.Post(InputEvent_Key(true, 'C', false));
    EXPECT_EQ(KeyFrame(run), (Lines{K(kb, 65), K(press, 65), K(kb, 1), K(press, 1), K(release, 0)}));
    EXPECT_EQ(Call("keyboard_check", {67}), 0);
    for (double key : {-1.0, 256.0, 100000.0}) EXPECT_EQ(Call("keyboard_check", {key}), 0) << key;
}

TEST(InputEvents, TextAndKeyVariables)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1); // the first poll takes over what was set before it
    for (const char c : std::string("hex"))
        run.Post(InputEvent_Text(static_cast<uint32_t>(c)));
    run.Post(InputEvent_Text(8)); // backspace
    run.Post(InputEvent_Text(7)); // a control character: dropped
    run.Post(InputEvent_Text(0xE9));
    run.Frames(1);
    EXPECT_EQ(VariableText("keyboard_string"), "he\xC3\xA9");
    EXPECT_EQ(VariableText("keyboard_lastchar"), "\xC3\xA9");

    // Two keys held, the later released: keyboard_key falls back to the
    // first. Posted at once, B's release waits for the frame after its press.
    run.Post(InputEvent_Key(true, 'A', false));
    run.Post(InputEvent_Key(true, 'B', false));
    run.Post(InputEvent_Key(false, 'B', false));
    run.Frames(1);
    EXPECT_EQ(Variable("keyboard_key"), 66);
    run.Frames(1);
    EXPECT_EQ(Variable("keyboard_key"), 65);
    EXPECT_EQ(Variable("keyboard_lastkey"), 66);

    // Right Ctrl reports 17 and 163; Shift's sides appear at the poll.
    run.Post(InputEvent_Key(true, VK_CONTROL, false, kScanRightCtrl));
    run.Post(InputEvent_Key(true, VK_SHIFT, false, kScanRightShift));
    run.Frames(1);
    for (double key : {17.0, 163.0, 16.0, 161.0}) EXPECT_EQ(Call("keyboard_check", {key}), 1) << key;
    for (double key : {162.0, 160.0}) EXPECT_EQ(Call("keyboard_check", {key}), 0) << key;

    // Losing the application clears the keys.
    run.Backend().SetFocus(false);
    run.Frames(1);
    EXPECT_EQ(Call("keyboard_check", {65}), 0);
    EXPECT_EQ(Call("keyboard_check", {1}), 0);
}

// A character beyond the first plane is typed as two cells (as the input
// file records it) and read back as the one character.
TEST(InputEvents, ATypedCharacterBeyondTheFirstPlaneReadsAsOneCharacter)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    run.Post(InputEvent_Text('a'));
    run.Post(InputEvent_Text(0x1F642));
    run.Post(InputEvent_Text('b'));
    run.Frames(1);
    EXPECT_EQ(VariableText("keyboard_string"), "a\xF0\x9F\x99\x82" "b");
    run.Post(InputEvent_Text(8)); // backspace takes one cell: the first half stays alone
    run.Post(InputEvent_Text(8));
    run.Frames(1);
    EXPECT_EQ(VariableText("keyboard_string"), "a\xEF\xBF\xBD");
}

TEST(InputEvents, MouseEventsButtonsEnterLeaveAndWheel)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    auto M = [](int32_t subtype, int32_t id) { return Entry(EVENT_MOUSE, subtype, id); };
    auto G = [](int32_t subtype) { return Entry(EVENT_GESTURE, subtype, G1); };
    // The pointer starts at 0,0 over M1 (and G1): no button, then Mouse Enter.
    EXPECT_EQ(TraceOf(EVENT_MOUSE), Lines{}) << "nothing before the first frame";
    Lines frame = Frame(run);
    EXPECT_EQ(frame, (Lines{K(5, 0), K(9, 0), K(10, 0), M(3, M1), M(10, M1)}));

    run.Post(InputEvent_Motion(10, 10));
    run.Post(InputEvent_Button(true, 1, 10, 10));
    frame = Frame(run);
    // Pressed (local, global) before held (local, global); every instance gets the global ones.
    EXPECT_EQ(TraceOf(EVENT_MOUSE), (Lines{M(4, M1), M(53, M1), M(53, M2), M(0, M1), M(50, M1), M(50, M2)}));
    EXPECT_EQ(Call("mouse_check_button", {1}), 1);
    EXPECT_EQ(Call("mouse_check_button_pressed", {1}), 1);
    EXPECT_EQ(Call("mouse_check_button", {-1}), 1);
    EXPECT_EQ(Call("mouse_check_button", {0}), 0);
    EXPECT_EQ(Variable("mouse_button"), 1);
    EXPECT_EQ(Variable("mouse_x"), 10);
    EXPECT_EQ(Variable("mouse_y"), 10);

    run.Post(InputEvent_Button(false, 1, 10, 10));
    frame = Frame(run);
    // The release makes a tap: the gesture events come first in the mouse pass.
    EXPECT_EQ(frame, (Lines{K(5, 0), K(9, 0), K(10, 0), G(0), Entry(EVENT_GESTURE, 64, G1), M(3, M1), M(7, M1),
                            M(56, M1), M(56, M2)}));
    EXPECT_EQ(Call("mouse_check_button_released", {1}), 1);
    EXPECT_EQ(Variable("mouse_button"), 0);
    EXPECT_EQ(Variable("mouse_lastbutton"), 1);

    run.Post(InputEvent_Wheel(1, 10, 10));
    frame = Frame(run);
    EXPECT_EQ(TraceOf(EVENT_MOUSE), (Lines{M(3, M1), M(60, M1), M(60, M2)})) << "the wheel reaches everyone";
    EXPECT_EQ(Call("mouse_wheel_up", {}), 1);

    run.Post(InputEvent_Motion(250, 200));
    frame = Frame(run);
    EXPECT_EQ(TraceOf(EVENT_MOUSE), (Lines{M(11, M1)})) << "leaving M1, over nothing";
    frame = Frame(run);
    EXPECT_EQ(TraceOf(EVENT_MOUSE), Lines{});

    // A button press and release between two polls reports the release only
    // (a tap: buttons never wait for the next poll).
    run.Post(InputEvent_Button(true, 2, 250, 200));
    run.Post(InputEvent_Button(false, 2, 250, 200));
    run.Frames(1);
    EXPECT_EQ(Call("mouse_check_button_pressed", {2}), 0);
    EXPECT_EQ(Call("mouse_check_button_released", {2}), 1);
    for (double b : {6.0, -2.0, 1000.0}) EXPECT_EQ(Call("mouse_check_button", {b}), 0) << b;
}

// A button a script cleared (mouse_clear, io_clear) while it is held counts as
// up from then on: the polls after the clear report no release of it until
// the button really goes up, and that release is reported once.
TEST(InputEvents, AClearedHeldButtonIsReleasedOnlyWhenItGoesUp)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    for (const char* clear : {"mouse_clear", "io_clear"}) {
        SCOPED_TRACE(clear);
        run.Post(InputEvent_Button(true, 1, 10, 10));
        run.Frames(1);
        ASSERT_EQ(Call("mouse_check_button_pressed", {1}), 1);
        if (std::string(clear) == "mouse_clear") Call(clear, {-1});
        else Call(clear, {});
        for (int frame = 0; frame < 3; ++frame) {
            run.Frames(1);
            EXPECT_EQ(Call("mouse_check_button_released", {1}), 0) << frame;
            EXPECT_EQ(Call("mouse_check_button", {1}), 0) << frame;
        }
        run.Post(InputEvent_Button(false, 1, 10, 10));
        run.Frames(1);
        EXPECT_EQ(Call("mouse_check_button_released", {1}), 1);
        run.Frames(1);
        EXPECT_EQ(Call("mouse_check_button_released", {1}), 0);
    }
}

// The mouse point is tested against the instance's shape, precisely: inside
// the bounding box but off a precise mask is not under the mouse.
TEST(InputEvents, TheMousePointMeetsThePreciseMask)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    auto M = [](int32_t subtype, int32_t id) { return Entry(EVENT_MOUSE, subtype, id); };
    Frame(run);
    // Only the top-left 16 x 16 of the 32 x 32 frame is solid.
    uint8_t bits[32 * 4] = {};
    for (int32_t row = 0; row < 16; ++row) bits[row * 4] = bits[row * 4 + 1] = 0xFF;
    TestSprite_SetCollision(kSprite, 1, bits);
    run.Post(InputEvent_Motion(20, 20));
    Frame(run);
    EXPECT_EQ(TraceOf(EVENT_MOUSE), (Lines{M(11, M1)})) << "in the box, off the mask: the mouse left M1";
    run.Post(InputEvent_Motion(5, 5));
    Frame(run);
    EXPECT_EQ(TraceOf(EVENT_MOUSE), (Lines{M(3, M1), M(10, M1)}));
    TestSprite_SetCollision(kSprite, 0, nullptr);
}

std::vector<std::pair<int32_t, int32_t>> s_markers;

TEST(InputEvents, AProfiledFrameMarksTheMousePass)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    s_markers.clear();
    ProfilerService_ReplaceForTest({[](int32_t category, int32_t id) { s_markers.emplace_back(category, id); },
                                    [] { s_markers.emplace_back(-1, -1); }});
    g_ProfilingThisFrame = true;
    Mouse_Events();
    g_ProfilingThisFrame = false;
    ProfilerService_Reset();
    ASSERT_GE(s_markers.size(), 2u);
    EXPECT_EQ(s_markers.front(), std::make_pair(6, 9)) << "the runtime section HandleMouse";
    EXPECT_EQ(s_markers.back(), std::make_pair(-1, -1)) << "closed at the pass's end";
}

TEST(InputEvents, DoubleTapAndDragGestures)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    auto G = [](int32_t subtype) { return Entry(EVENT_GESTURE, subtype, G1); };
    // Two quick taps on the same spot: a tap, then a second tap and a double tap.
    for (int i = 0; i < 2; ++i) {
        run.Post(InputEvent_Motion(8, 8));
        run.Post(InputEvent_Button(true, 1, 8, 8));
        run.Frames(1);
        run.Post(InputEvent_Button(false, 1, 8, 8));
        run.Frames(1);
    }
    run.Frames(10);
    EXPECT_EQ(TraceOf(EVENT_GESTURE), (Lines{G(0), G(64), G(0), G(64), G(1)}));

    // Held and moved: a drag from where the finger went down.
    g_trace.clear();
    run.Post(InputEvent_Motion(4, 4));
    run.Post(InputEvent_Button(true, 1, 4, 4));
    run.Frames(1);
    run.Post(InputEvent_Motion(30, 4));
    run.Frames(1);
    run.Post(InputEvent_Motion(60, 4));
    run.Frames(1);
    run.Post(InputEvent_Button(false, 1, 60, 4));
    run.Frames(2);
    const Lines drag = TraceOf(EVENT_GESTURE);
    ASSERT_GE(drag.size(), 3u);
    EXPECT_EQ(drag.front(), G(2));
    EXPECT_EQ(drag.back(), G(4));
    EXPECT_NE(std::find(drag.begin(), drag.end(), G(3)), drag.end());
}

TEST(InputEvents, AnInstanceMadeByALocalGestureHandlerMissesThatRecordsGlobalEvent)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    // G1's tap makes another io_gesture (which has the global tap) away from the finger.
    g_actions[Entry(EVENT_GESTURE, 0, G1)] = [](CInstance*) { Call("instance_create_depth", {200, 200, 0, OBJ_GESTURE}); };
    run.Post(InputEvent_Motion(8, 8));
    run.Post(InputEvent_Button(true, 1, 8, 8));
    run.Frames(1);
    run.Post(InputEvent_Button(false, 1, 8, 8));
    run.Frames(1);
    g_actions.clear();
    EXPECT_EQ(TraceOf(EVENT_GESTURE), (Lines{Entry(EVENT_GESTURE, 0, G1), Entry(EVENT_GESTURE, 64, G1)}))
        << "the new instance was made during the record's delivery";
}

TEST(InputEvents, ASteadyInputFrameAllocatesNothing)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    run.Post(InputEvent_Key(true, 'A', false));
    run.Post(InputEvent_Motion(8, 8));
    run.Post(InputEvent_Button(true, 1, 8, 8));
    run.Frames(20); // the held key, button and drag settle
    g_trace.reserve(g_trace.size() + 10000);
    // Any allocation in the frames raises the peak above the padded live bytes.
    const MemoryManager::HeapTotals before = MemoryManager::GetHeapTotals();
    void* pad = before.peakBytes > before.bytesInUse ? MEM_ALLOC(before.peakBytes - before.bytesInUse) : nullptr;
    const MemoryManager::HeapTotals padded = MemoryManager::GetHeapTotals();
    run.Frames(10);
    const MemoryManager::HeapTotals after = MemoryManager::GetHeapTotals();
    MEM_FREE(pad);
    EXPECT_EQ(after.peakBytes, padded.peakBytes);
    EXPECT_EQ(after.liveBlocks, padded.liveBlocks);
    EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), K(EVENT_KEYBOARD, 65)), g_trace.end());
}

namespace {

bool s_overlayKeyboard = false, s_overlayMouse = false;

// The debug overlay's answers, as a stand-in service gives them.
class OverlayWants {
public:
    OverlayWants()
    {
        DebuggerService_Reset();
        DebuggerService service = DebuggerService_Defaults();
        service.overlayWantsKeyboard = [] { return s_overlayKeyboard; };
        service.overlayWantsMouse = [] { return s_overlayMouse; };
        DebuggerService_Install(service);
    }
    ~OverlayWants() { DebuggerService_Reset(); }
    OverlayWants(const OverlayWants&) = delete;
    OverlayWants& operator=(const OverlayWants&) = delete;
};

} // namespace

TEST(InputEvents, OverlayThatWantsTheInputWithholdsItsEventsButNotTheBuiltins)
{
    OverlayWants overlay;
    GameRun run;
    ASSERT_TRUE(run.Start());
    Frame(run); // the first poll
    s_overlayKeyboard = true;
    s_overlayMouse = false;
    run.Post(InputEvent_Key(true, 'A', false));
    EXPECT_EQ(KeyFrame(run), Lines{}) << "no keyboard event at all, no-key subtypes included";
    EXPECT_EQ(Call("keyboard_check", {65}), 1) << "the builtins still see the key";
    EXPECT_EQ(Call("keyboard_check_pressed", {65}), 1);

    s_overlayKeyboard = false;
    s_overlayMouse = true;
    run.Post(InputEvent_Motion(10, 10));
    run.Post(InputEvent_Button(true, 1, 10, 10));
    Frame(run);
    EXPECT_EQ(TraceOf(EVENT_MOUSE), Lines{});
    EXPECT_EQ(Call("mouse_check_button", {1}), 1);

    // Released by the overlay: the game's events come back.
    s_overlayMouse = false;
    Frame(run);
    EXPECT_NE(TraceOf(EVENT_MOUSE), Lines{});
    EXPECT_NE(KeyFrame(run), Lines{});
}

// Quick taps on the headless backend: key presses and releases posted
// between the same two frames (a fast typist). Each press is the frame's
// press, held key and typed text; its release comes with the next frame,
// a key after a typed character waits for a frame of its own, and a second
// press of the same key for the frame after its release. A mouse click in
// one frame stays a tap (the frame's release alone).
TEST(InputEvents, QuickTapsCountAsPressesAndTypedText)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    const struct {
        const char* what;
        std::vector<InputEvent> posted; // between two frames
        // Per frame from then on: the key pressed (0: none), its character.
        std::vector<std::pair<int32_t, const char*>> frames;
        const char* typed; // keyboard_string after them
        int32_t tapped = 0; // the mouse button released in the first frame
    } cases[] = {
        {"a letter", {InputEvent_Key(true, 'N', false), InputEvent_Text('n'), InputEvent_Key(false, 'N', false)},
         {{'N', "n"}, {0, "n"}}, "n"},
        {"two letters",
         {InputEvent_Key(true, 'G', false), InputEvent_Text('g'), InputEvent_Key(false, 'G', false),
          InputEvent_Key(true, 'A', false), InputEvent_Text('a'), InputEvent_Key(false, 'A', false)},
         {{'G', "g"}, {'A', "a"}, {0, "a"}}, "ga"},
        {"a doubled letter",
         {InputEvent_Key(true, 'F', false), InputEvent_Text('f'), InputEvent_Key(false, 'F', false),
          InputEvent_Key(true, 'F', false), InputEvent_Text('f'), InputEvent_Key(false, 'F', false)},
         {{'F', "f"}, {0, ""}, {'F', "f"}, {0, ""}}, "ff"},
        {"a space between words",
         {InputEvent_Key(true, 'E', false), InputEvent_Text('e'), InputEvent_Key(true, VK_SPACE, false),
          InputEvent_Text(' '), InputEvent_Key(false, 'E', false), InputEvent_Key(false, VK_SPACE, false),
          InputEvent_Key(true, 'D', false), InputEvent_Text('d'), InputEvent_Key(false, 'D', false)},
         {{'E', "e"}, {VK_SPACE, " "}, {'D', "d"}, {0, "d"}}, "e d"},
        {"Tab", {InputEvent_Key(true, VK_TAB, false), InputEvent_Key(false, VK_TAB, false)},
         {{VK_TAB, ""}, {0, ""}}, ""},
        {"a click", {InputEvent_Button(true, 1, 40, 30), InputEvent_Button(false, 1, 40, 30)}, {{0, ""}}, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IO_SetKeyboardString("");
        run.Frames(1);
        for (const InputEvent& m : c.posted) run.Post(m);
        int32_t previous = 0;
        for (size_t f = 0; f < c.frames.size(); ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            run.Frames(1);
            const int32_t key = c.frames[f].first;
            if (key != 0) {
                EXPECT_EQ(Call("keyboard_check_pressed", {double(key)}), 1);
                EXPECT_EQ(Call("keyboard_check", {double(key)}), 1);
                EXPECT_EQ(Variable("keyboard_key"), key);
                if (*c.frames[f].second) {
                    EXPECT_EQ(VariableText("keyboard_lastchar"), c.frames[f].second);
                }
            }
            if (previous != 0) {
                EXPECT_EQ(Call("keyboard_check_released", {double(previous)}), 1);
            }
            if (f == 0 && c.tapped != 0) {
                EXPECT_EQ(Call("mouse_check_button_released", {double(c.tapped)}), 1);
                EXPECT_EQ(Call("mouse_check_button", {double(c.tapped)}), 0);
            }
            previous = key;
        }
        EXPECT_EQ(Call("keyboard_check", {1}), 0);
        EXPECT_EQ(VariableText("keyboard_string"), c.typed);
    }

    // The developer console consumes the frame's key with keyboard_clear,
    // which first takes the pending messages: the same key pressed again
    // by then is the next frame's press, not wiped with the first.
    IO_SetKeyboardString("");
    run.Post(InputEvent_Key(true, 'F', false));
    run.Post(InputEvent_Text('f'));
    run.Frames(1);
    EXPECT_EQ(Call("keyboard_check_pressed", {'F'}), 1);
    for (const InputEvent& m : {InputEvent_Key(false, 'F', false), InputEvent_Key(true, 'F', false),
                                     InputEvent_Text('f'), InputEvent_Key(false, 'F', false)})
        run.Post(m);
    Call("keyboard_clear", {'F'});
    run.Frames(1);
    EXPECT_EQ(Call("keyboard_check_pressed", {'F'}), 0);
    run.Frames(1);
    EXPECT_EQ(Call("keyboard_check_pressed", {'F'}), 1);
    EXPECT_EQ(VariableText("keyboard_lastchar"), "f");
    EXPECT_EQ(VariableText("keyboard_string"), "ff");
}
