// SDL's events through the SDL backend's translation into the headless
// backend of a running game, frame by frame, against the input state the
// scripts see: the key builtins, keyboard_string, the wheel and the Key Press
// events of the test game's io_keys (which presses 'A' and Enter only).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "io_game.h"
#include "platform/backend_sdl.h"
#include "runner/event.h"

using namespace iotest;

namespace {

SDL_Event Key(bool down, SDL_Keycode sym, SDL_Scancode scan, uint16_t mod = KMOD_NONE, bool repeat = false)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scan;
    e.key.keysym.mod = mod;
    return e;
}
SDL_Event Text(const char* utf8)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}
SDL_Event Wheel(int32_t y, bool flipped = false)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return e;
}
SDL_Event Focus(bool gained)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    return e;
}

// The keys (8..255) a builtin answers true for.
std::string Keys(const char* name, const char* builtin)
{
    std::string keys;
    for (int32_t k = 8; k < 256; ++k)
        if (Call(builtin, {double(k)}) != 0) keys += " " + std::to_string(k);
    return keys.empty() ? "" : std::string(" | ") + name + keys;
}

// One frame after the events, as the scripts see it.
std::string FrameAfter(GameRun& run, const std::vector<SDL_Event>& events)
{
    std::vector<InputEvent> translated;
    for (const SDL_Event& e : events) EXPECT_TRUE(SdlInput_Translate(e, translated));
    for (const InputEvent& e : translated) run.Post(e);
    g_trace.clear();
    run.Frames(1);
    std::string s = Keys("down", "keyboard_check") + Keys("pressed", "keyboard_check_pressed") +
                    Keys("released", "keyboard_check_released") + Keys("direct", "keyboard_check_direct");
    std::string pressEvents;
    for (const int32_t k : {13, 65})
        for (const std::string& entry : g_trace)
            if (entry == Entry(EVENT_KEYPRESS, k, K1)) pressEvents += " " + std::to_string(k);
    if (!pressEvents.empty()) s += " | press events" + pressEvents;
    const std::string text = VariableText("keyboard_string");
    if (!text.empty()) s += " | text " + text;
    if (Call("mouse_wheel_up") != 0) s += " | wheel up";
    if (Call("mouse_wheel_down") != 0) s += " | wheel down";
    return s.empty() ? "-" : s.substr(3);
}

struct Step {
    std::vector<SDL_Event> events;
    const char* state; // after one frame
};
struct Case {
    const char* name;
    std::vector<Step> steps;
};

const SDL_Event kADown = Key(true, SDLK_a, SDL_SCANCODE_A);

} // namespace

TEST(KeyEventTable, SdlEventsToTheInputState)
{
    const Case cases[] = {
        {"the repeat bit presses nothing again",
         {{{kADown}, "down 65 | pressed 65 | direct 65 | press events 65"},
          {{Key(true, SDLK_a, SDL_SCANCODE_A, KMOD_NONE, true)}, "down 65 | direct 65"},
          {{Key(false, SDLK_a, SDL_SCANCODE_A)}, "released 65"}}},
        {"a key released while another window had the focus is not held after it",
         {{{kADown}, "down 65 | pressed 65 | direct 65 | press events 65"},
          {{Focus(false)}, "-"},
          {{Focus(true)}, "-"},
          {{}, "-"}}},
        {"right Shift by its scan code",
         {{{Key(true, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT)},
           "down 16 161 | pressed 16 161 | direct 16 161"},
          {{Key(false, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT)}, "released 16 161"}}},
        {"Alt+F4 is the system's: F4 changes no key",
         {{{Key(true, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT), Key(true, SDLK_F4, SDL_SCANCODE_F4, KMOD_LALT)},
           "down 18 164 | pressed 18 164 | direct 18 164"}}},
        // B waits for the poll (a character was typed since the last one); the
        // system's view (keyboard_check_direct) has it as soon as it is handed on.
        {"text typed beside key presses: each press a frame of its own with its character",
         {{{kADown, Text("a"), Key(true, SDLK_b, SDL_SCANCODE_B), Text("b")},
           "down 65 | pressed 65 | direct 65 66 | press events 65 | text a"},
          {{}, "down 65 66 | pressed 66 | direct 65 66 | text ab"},
          {{Text("\xC3\xA9")}, "down 65 66 | direct 65 66 | text ab\xC3\xA9"}}},
        {"a wheel step, then one turned the other way",
         {{{Wheel(1)}, "wheel up"}, {{}, "-"}, {{Wheel(1, true)}, "wheel down"}}},
        {"focus lost with keys held: nothing held, nothing released",
         {{{kADown, Key(true, SDLK_RETURN, SDL_SCANCODE_RETURN)},
           "down 13 65 | pressed 13 65 | direct 13 65 | press events 13 65"},
          {{}, "down 13 65 | direct 13 65"},
          {{Focus(false)}, "-"},
          {{}, "-"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRun run;
        ASSERT_TRUE(run.Start());
        run.Frames(1);
        int step = 0;
        for (const Step& s : c.steps) EXPECT_EQ(FrameAfter(run, s.events), s.state) << "step " << ++step;
    }
}

// What the translation hands io for the keys the table leans on.
TEST(KeyEventTable, TranslatedKeyEvents)
{
    std::vector<InputEvent> out;
    ASSERT_TRUE(SdlInput_Translate(Key(true, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT, true), out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], InputEvent_Key(true, VK_SHIFT, true, kScanRightShift, kModShift));
    out.clear();
    ASSERT_TRUE(SdlInput_Translate(Key(true, SDLK_F4, SDL_SCANCODE_F4, KMOD_LALT), out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], InputEvent_Key(true, VK_F4, false, SDL_SCANCODE_F4, kModAlt));
    out.clear();
    ASSERT_TRUE(SdlInput_Translate(Text("a\xF0\x9F\x99\x82"), out)); // a character beyond the first plane is one event
    EXPECT_EQ(out, (std::vector<InputEvent>{InputEvent_Text('a'), InputEvent_Text(0x1F642)}));
    out.clear();
    // An input method composing text: one event per update with text, none when it ends.
    SDL_Event editing{};
    editing.type = SDL_TEXTEDITING;
    std::strncpy(editing.edit.text, "ka", sizeof editing.edit.text - 1);
    ASSERT_TRUE(SdlInput_Translate(editing, out));
    editing.edit.text[0] = '\0';
    ASSERT_TRUE(SdlInput_Translate(editing, out));
    EXPECT_EQ(out, (std::vector<InputEvent>{InputEvent_Of(InputEventKind::Composition)}));
    out.clear();
    SDL_Event other{};
    other.type = SDL_JOYDEVICEADDED;
    EXPECT_FALSE(SdlInput_Translate(other, out));
    EXPECT_TRUE(out.empty());
}
