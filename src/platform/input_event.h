// What a backend tells the runtime about its window and input devices: one
// small event of this project's own per thing that happened, oldest first.
// The input layer (src/io) decodes each event once into its input state; the
// backends only translate what their system reports.
//
// Key codes are the virtual-key numbers the scripts see (the vk_ constants:
// letters and digits are their upper-case ASCII codes, 0..255). A key's scan
// code is its place on the keyboard in the USB usage numbering, which tells
// the two Shifts, Ctrls and Alts apart (0 where the backend does not know it).
//
// Invariants:
// - An event is plain data: it owns nothing and is copied freely.
// - Each kind reads only the fields its comment names; the others are 0.
// - A new kind of report (a raw pointer movement, a key the program typed
//   itself) is a new kind here, decoded beside the others: no field of an
//   existing kind changes meaning.
#pragma once

#include <cstdint>

enum class InputEventKind : uint8_t {
    None,
    Key,        // down, code (key code), scanCode, repeat, modifiers
    Text,       // code: one typed character (a Unicode code point)
    Button,     // down, code (1 left, 2 right, 3 middle, 4 and 5 the extra buttons), x, y
    Motion,     // x, y: the pointer's new place, client pixels
    Wheel,      // delta: notches (up positive), x, y
    Touch,      // phase, code (the pointer's id), x, y in client pixels
    Focus,      // down: the window gained (true) or lost (false) the keyboard focus
    WindowSize, // phase (WindowPhase), x, y: the client size where the phase has one
    Gamepad,    // a game controller came or went (the pads are read at each poll)
    Close,      // the user asked to close the window
    Quit,       // the program is to end (the message pump stops)
    Composition, // an input method is composing text: its candidates show over the window
    DesktopPointer, // down, code (0 a move, else the button as Button's), x, y: the pointer on the
                    // desktop in screen pixels, seen by the desktop mouse watch whatever covers the window
};

// Modifier bits of a key event: the keys held with it.
constexpr uint8_t kModShift = 0x1, kModAlt = 0x2, kModCtrl = 0x4;

// Phases of a touch and of a window size event.
enum class TouchPhase : uint8_t { Down, Move, Up };
enum class WindowPhase : uint8_t { Restored, Maximised, Minimised, ResizeStart, ResizeEnd };

struct InputEvent {
    InputEventKind kind = InputEventKind::None;
    bool down = false;
    bool repeat = false;
    uint8_t modifiers = 0;
    uint8_t phase = 0;
    uint32_t code = 0;
    uint32_t scanCode = 0;
    int32_t x = 0, y = 0;
    int32_t delta = 0;
    bool operator==(const InputEvent&) const = default;
};

// Key codes (letters and digits are their upper-case ASCII codes).
constexpr uint32_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                   VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
                   VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
                   VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
                   VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A,
                   VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70,
                   VK_F4 = 0x73, VK_F13 = 0x7C, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_LSHIFT = 0xA0,
                   VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5,
                   VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD,
                   VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC,
                   VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE;

// Scan codes of the modifier keys (USB usage numbers).
constexpr uint32_t kScanLeftCtrl = 0xE0, kScanLeftShift = 0xE1, kScanLeftAlt = 0xE2, kScanRightCtrl = 0xE4,
                   kScanRightShift = 0xE5, kScanRightAlt = 0xE6;

// The events as a backend (or a test) makes them.
constexpr InputEvent InputEvent_Key(bool down, uint32_t key, bool repeat = false, uint32_t scanCode = 0,
                                    uint8_t modifiers = 0)
{
    InputEvent e;
    e.kind = InputEventKind::Key;
    e.down = down;
    e.code = key;
    e.repeat = down && repeat;
    e.scanCode = scanCode;
    e.modifiers = modifiers;
    return e;
}
constexpr InputEvent InputEvent_Text(uint32_t character)
{
    InputEvent e;
    e.kind = InputEventKind::Text;
    e.code = character;
    return e;
}
constexpr InputEvent InputEvent_Button(bool down, int32_t button, int32_t x, int32_t y)
{
    InputEvent e;
    e.kind = InputEventKind::Button;
    e.down = down;
    e.code = static_cast<uint32_t>(button);
    e.x = x;
    e.y = y;
    return e;
}
constexpr InputEvent InputEvent_Motion(int32_t x, int32_t y)
{
    InputEvent e;
    e.kind = InputEventKind::Motion;
    e.x = x;
    e.y = y;
    return e;
}
constexpr InputEvent InputEvent_Wheel(int32_t notches, int32_t x, int32_t y)
{
    InputEvent e;
    e.kind = InputEventKind::Wheel;
    e.delta = notches;
    e.x = x;
    e.y = y;
    return e;
}
constexpr InputEvent InputEvent_Touch(TouchPhase phase, uint32_t pointerId, int32_t x, int32_t y)
{
    InputEvent e;
    e.kind = InputEventKind::Touch;
    e.phase = static_cast<uint8_t>(phase);
    e.code = pointerId;
    e.x = x;
    e.y = y;
    return e;
}
constexpr InputEvent InputEvent_Focus(bool gained)
{
    InputEvent e;
    e.kind = InputEventKind::Focus;
    e.down = gained;
    return e;
}
constexpr InputEvent InputEvent_WindowSize(WindowPhase phase, int32_t width = 0, int32_t height = 0)
{
    InputEvent e;
    e.kind = InputEventKind::WindowSize;
    e.phase = static_cast<uint8_t>(phase);
    e.x = width;
    e.y = height;
    return e;
}
// A move of the desktop's pointer is button 0.
constexpr InputEvent InputEvent_DesktopPointer(bool down, int32_t button, int32_t screenX, int32_t screenY)
{
    InputEvent e;
    e.kind = InputEventKind::DesktopPointer;
    e.down = button != 0 && down;
    e.code = static_cast<uint32_t>(button);
    e.x = screenX;
    e.y = screenY;
    return e;
}
constexpr InputEvent InputEvent_Of(InputEventKind kind)
{
    InputEvent e;
    e.kind = kind;
    return e;
}
