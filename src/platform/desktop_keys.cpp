#include "platform/desktop_keys.h"

#include <algorithm>

#include "platform/window_manager.h"

#if defined(HV_HAVE_SDL2)
#include <SDL.h>
#if defined(HV_HAVE_XTEST) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#define HV_DESKTOP_KEYS 1
#endif
#endif

namespace {

#if defined(HV_DESKTOP_KEYS)

// Virtual-key code -> keysym, and a second keysym for the codes that stand for
// either of two keys (Shift, Ctrl, Alt): sending uses the first, the state
// counts both. Letters, digits, the keypad's digits and F1..F24 are runs.
struct KeyRun {
    uint8_t firstVk, lastVk;
    uint32_t firstSym;
};
constexpr KeyRun kRuns[] = {{'A', 'Z', XK_a}, {'0', '9', XK_0}, {0x60, 0x69, XK_KP_0}, {0x70, 0x87, XK_F1}};
struct KeyRow {
    uint8_t vk;
    uint32_t sym, other;
};
constexpr KeyRow kKeys[] = {
    {0x08, XK_BackSpace, 0},   {0x09, XK_Tab, 0},           {0x0C, XK_Clear, 0},
    {0x0D, XK_Return, 0},      {0x10, XK_Shift_L, XK_Shift_R}, {0x11, XK_Control_L, XK_Control_R},
    {0x12, XK_Alt_L, XK_Alt_R}, {0x13, XK_Pause, 0},        {0x14, XK_Caps_Lock, 0},
    {0x1B, XK_Escape, 0},      {0x20, XK_space, 0},         {0x21, XK_Prior, 0},
    {0x22, XK_Next, 0},        {0x23, XK_End, 0},           {0x24, XK_Home, 0},
    {0x25, XK_Left, 0},        {0x26, XK_Up, 0},            {0x27, XK_Right, 0},
    {0x28, XK_Down, 0},        {0x29, XK_Select, 0},        {0x2B, XK_Execute, 0},
    {0x2C, XK_Print, 0},       {0x2D, XK_Insert, 0},        {0x2E, XK_Delete, 0},
    {0x2F, XK_Help, 0},        {0x5B, XK_Super_L, 0},       {0x5C, XK_Super_R, 0},
    {0x5D, XK_Menu, 0},        {0x6A, XK_KP_Multiply, 0},   {0x6B, XK_KP_Add, 0},
    {0x6C, XK_KP_Separator, 0}, {0x6D, XK_KP_Subtract, 0},  {0x6E, XK_KP_Decimal, 0},
    {0x6F, XK_KP_Divide, 0},   {0x90, XK_Num_Lock, 0},      {0x91, XK_Scroll_Lock, 0},
    {0xA0, XK_Shift_L, 0},     {0xA1, XK_Shift_R, 0},       {0xA2, XK_Control_L, 0},
    {0xA3, XK_Control_R, 0},   {0xA4, XK_Alt_L, 0},         {0xA5, XK_Alt_R, 0},
    {0xBA, XK_semicolon, 0},   {0xBB, XK_equal, 0},         {0xBC, XK_comma, 0},
    {0xBD, XK_minus, 0},       {0xBE, XK_period, 0},        {0xBF, XK_slash, 0},
    {0xC0, XK_grave, 0},       {0xDB, XK_bracketleft, 0},   {0xDC, XK_backslash, 0},
    {0xDD, XK_bracketright, 0}, {0xDE, XK_apostrophe, 0},
};

const KeyRow* RowOf(uint32_t vk)
{
    for (const KeyRow& r : kKeys)
        if (r.vk == vk) return &r;
    return nullptr;
}

// The X11 display of an SDL2 window, or null.
::Display* DisplayOf(void* sdlWindow)
{
    ::Display* display = nullptr;
    return Platform_X11WindowOf(sdlWindow, &display, nullptr) ? display : nullptr;
}

// The display when the server takes made-up key events (XTest). The query
// is a round trip to the server, and its answer lasts as long as the
// connection: asked once per connection (main thread only).
::Display* SendingDisplay(void* sdlWindow)
{
    static ::Display* s_asked = nullptr;
    static bool s_hasXTest = false;
    ::Display* display = DisplayOf(sdlWindow);
    if (display == nullptr) return nullptr;
    if (display != s_asked) {
        int event = 0, error = 0, major = 0, minor = 0;
        s_hasXTest = XTestQueryExtension(display, &event, &error, &major, &minor);
        s_asked = display;
    }
    return s_hasXTest ? display : nullptr;
}

// The modifier bit that the Num Lock key locks (0: none, or no keyboard extension).
unsigned NumLockMask(::Display* display)
{
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) return 0;
    return XkbKeysymToModifiers(display, XK_Num_Lock);
}

// Marks the virtual-key codes that a keysym stands for (a left or right
// modifier also stands for the code of either).
void MarkCodesOf(KeySym sym, uint8_t down[256])
{
    for (const KeyRun& r : kRuns)
        if (sym >= r.firstSym && sym <= r.firstSym + (r.lastVk - r.firstVk)) down[r.firstVk + (sym - r.firstSym)] = 1;
    for (const KeyRow& r : kKeys)
        if (sym != NoSymbol && (r.sym == sym || r.other == sym)) down[r.vk] = 1;
}

bool SendKeysym(::Display* display, uint32_t sym, bool down)
{
    const KeyCode code = sym ? XKeysymToKeycode(display, sym) : 0;
    if (code == 0) return false;
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    // The server has it before this returns: a state read right after, from any connection, sees it.
    XSync(display, False);
    return true;
}

#endif

} // namespace

uint32_t Platform_KeysymOfVirtualKey(uint32_t vk)
{
#if defined(HV_DESKTOP_KEYS)
    for (const KeyRun& r : kRuns)
        if (vk >= r.firstVk && vk <= r.lastVk) return r.firstSym + (vk - r.firstVk);
    const KeyRow* row = RowOf(vk);
    return row ? row->sym : 0;
#else
    (void)vk;
    return 0;
#endif
}

bool Platform_DesktopKeysAvailable(void* sdlWindow)
{
#if defined(HV_DESKTOP_KEYS)
    return SendingDisplay(sdlWindow) != nullptr;
#else
    (void)sdlWindow;
    return false;
#endif
}

bool Platform_DesktopSendKey(void* sdlWindow, uint32_t vk, bool down)
{
#if defined(HV_DESKTOP_KEYS)
    ::Display* display = vk >= 1 && vk <= 254 ? SendingDisplay(sdlWindow) : nullptr;
    return display && SendKeysym(display, Platform_KeysymOfVirtualKey(vk), down);
#else
    (void)sdlWindow, (void)vk, (void)down;
    return false;
#endif
}

bool Platform_DesktopKeyStates(void* sdlWindow, uint8_t down[256])
{
#if defined(HV_DESKTOP_KEYS)
    ::Display* display = DisplayOf(sdlWindow);
    if (display == nullptr) return false;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    std::fill(down, down + 256, uint8_t(0));
    // Few keys are held: each held key's symbols (plain and shifted, such as
    // a keypad key's digit) name the codes it stands for.
    for (int code = 8; code < 256; ++code) {
        if ((keys[code >> 3] & (1 << (code & 7))) == 0) continue;
        for (int level = 0; level < 2; ++level) MarkCodesOf(XkbKeycodeToKeysym(display, KeyCode(code), 0, level), down);
    }
    return true;
#else
    (void)sdlWindow, (void)down;
    return false;
#endif
}

int Platform_DesktopNumLock(void* sdlWindow)
{
#if defined(HV_DESKTOP_KEYS)
    ::Display* display = DisplayOf(sdlWindow);
    const unsigned mask = display ? NumLockMask(display) : 0;
    XkbStateRec state{};
    if (mask == 0 || XkbGetState(display, XkbUseCoreKbd, &state) != Success) return -1;
    return (state.locked_mods & mask) ? 1 : 0;
#else
    (void)sdlWindow;
    return -1;
#endif
}

bool Platform_DesktopToggleNumLock(void* sdlWindow)
{
#if defined(HV_DESKTOP_KEYS)
    ::Display* display = SendingDisplay(sdlWindow);
    const int before = display ? Platform_DesktopNumLock(sdlWindow) : -1;
    if (before < 0) return false;
    if (SendKeysym(display, XK_Num_Lock, true)) SendKeysym(display, XK_Num_Lock, false);
    if (Platform_DesktopNumLock(sdlWindow) == before) {
        const unsigned mask = NumLockMask(display);
        XkbLockModifiers(display, XkbUseCoreKbd, mask, before ? 0 : mask);
        XSync(display, False);
    }
    return true;
#else
    (void)sdlWindow;
    return false;
#endif
}
