/*
 * Builds mouse button and wheel messages addressed to the main window, with the point packed into
 * lParam.
 */
#include "platform/messages.h"

PlatformMessage Message_MouseButton(bool down, int button, int x, int y)
{
    PlatformMessage m{0, 0, Message_PackPoint(x, y), true};
    switch (button) {
    case 1: m.message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case 2: m.message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case 3: m.message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    default:
        m.message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
        m.wParam = uint64_t(button == 4 ? 1 : 2) << 16;
        break;
    }
    return m;
}

PlatformMessage Message_Wheel(int clicks, int x, int y)
{
    // The casts hold a negative delta to 16 bits: -1 click gives -120, or 0xFF88, so wParam is
    // 0xFF880000.
    return PlatformMessage{WM_MOUSEWHEEL, uint64_t(uint16_t(int16_t(clicks * 120))) << 16, Message_PackPoint(x, y),
                           true};
}
