// Window messages as the backends deliver them: the message numbers, virtual
// key codes and parameter packing of the system the input code was written
// for, so every backend hands the window code the same words.
#pragma once

#include <cstdint>

constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_XBUTTONDOWN = 0x020B;
constexpr uint32_t WM_XBUTTONUP = 0x020C;
constexpr uint32_t WM_SIZING = 0x0214;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_DEVICECHANGE = 0x0219;
constexpr uint32_t WM_EXITSIZEMOVE = 0x0232;
constexpr uint32_t WM_POINTERUPDATE = 0x0245;
constexpr uint32_t WM_POINTERDOWN = 0x0246;
constexpr uint32_t WM_POINTERUP = 0x0247;
constexpr uint32_t WM_USER = 0x0400;

constexpr uint32_t SIZE_RESTORED = 0;
constexpr uint32_t SIZE_MINIMIZED = 1;
constexpr uint32_t SIZE_MAXIMIZED = 2;
constexpr uint32_t DBT_DEVNODES_CHANGED = 0x0007;

// Virtual-key codes (letters and digits are their upper-case ASCII codes).
constexpr uint32_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                   VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
                   VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
                   VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
                   VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A,
                   VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70,
                   VK_F13 = 0x7C, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1,
                   VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5, VK_OEM_1 = 0xBA,
                   VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
                   VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD,
                   VK_OEM_7 = 0xDE;

// One queued message. toWindow: addressed to the main window (else a thread
// message, which the pump hands to the thread-message handler).
struct PlatformMessage {
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    bool toWindow = true;
};

// Parameter packing.
constexpr int64_t Message_PackPoint(int x, int y)
{
    return int64_t(uint32_t(uint16_t(int16_t(x))) | (uint32_t(uint16_t(int16_t(y))) << 16));
}
constexpr int Message_PointX(int64_t lParam) { return int16_t(uint16_t(uint64_t(lParam) & 0xFFFF)); }
constexpr int Message_PointY(int64_t lParam) { return int16_t(uint16_t((uint64_t(lParam) >> 16) & 0xFFFF)); }
constexpr uint32_t Message_ScanCode(int64_t lParam) { return uint32_t(uint64_t(lParam) >> 16) & 0xFF; }
constexpr bool Message_IsExtended(int64_t lParam) { return (uint64_t(lParam) >> 24) & 1; }
constexpr bool Message_IsRepeat(int64_t lParam) { return (uint64_t(lParam) >> 30) & 1; }

// A key message: repeat sets bit 30, extended (right Ctrl/Alt, arrows...) bit
// 24, a release bits 30 and 31; the repeat count (1) is in the low word and
// the scan code in bits 16 to 23 (it tells the right Shift, 0x36, from the left).
constexpr uint32_t kScanRightShift = 0x36;
constexpr PlatformMessage Message_Key(bool down, uint32_t vk, bool repeat, bool extended, bool system = false,
                                      uint32_t scanCode = 0)
{
    uint64_t l = 1 | (uint64_t(scanCode & 0xFF) << 16);
    if (extended) l |= 1ull << 24;
    if (!down || repeat) l |= 1ull << 30;
    if (!down) l |= 1ull << 31;
    const uint32_t msg = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    return PlatformMessage{msg, vk, int64_t(l), true};
}
constexpr PlatformMessage Message_Char(uint32_t utf16Unit) { return PlatformMessage{WM_CHAR, utf16Unit, 1, true}; }
constexpr PlatformMessage Message_MouseMove(int x, int y)
{
    return PlatformMessage{WM_MOUSEMOVE, 0, Message_PackPoint(x, y), true};
}
// button: 1 left, 2 right, 3 middle, 4 and 5 the extra buttons.
PlatformMessage Message_MouseButton(bool down, int button, int x, int y);
// Wheel clicks (one notch is 1): the delta in the high word is clicks * 120.
PlatformMessage Message_Wheel(int clicks, int x, int y);
