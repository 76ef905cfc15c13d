#include "platform/backend_sdl.h"

#include "platform/backend.h"

#if defined(HV_HAVE_SDL2)

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/window_manager.h"

namespace {

// The virtual-key code of a key: letters and digits by the layout's symbol,
// everything else by position. 0 for keys without one.
uint32_t SdlVirtualKey(const SDL_Keysym& k)
{
    if (k.sym >= SDLK_a && k.sym <= SDLK_z) return uint32_t('A' + (k.sym - SDLK_a));
    if (k.sym >= SDLK_0 && k.sym <= SDLK_9) return uint32_t('0' + (k.sym - SDLK_0));
    const SDL_Scancode sc = k.scancode;
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return uint32_t('A' + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return uint32_t('1' + (sc - SDL_SCANCODE_1));
    if (sc == SDL_SCANCODE_0) return '0';
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + uint32_t(sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return VK_F13 + uint32_t(sc - SDL_SCANCODE_F13);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return VK_NUMPAD0 + 1 + uint32_t(sc - SDL_SCANCODE_KP_1);
    switch (sc) {
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_ENTER: case SDL_SCANCODE_RETURN: return VK_RETURN;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    case SDL_SCANCODE_APPLICATION: return VK_APPS;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    default: return 0;
    }
}

// One text event per character typed.
void PostUtf8Chars(const char* text, std::vector<InputEvent>& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t cp = *p++;
        int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        if (more) cp &= 0x3Fu >> more;
        for (; more > 0 && (*p & 0xC0) == 0x80; --more) cp = (cp << 6) | (*p++ & 0x3F);
        out.push_back(InputEvent_Text(cp));
    }
}

uint8_t Modifiers(uint16_t mod)
{
    return uint8_t(((mod & KMOD_SHIFT) ? kModShift : 0) | ((mod & KMOD_ALT) ? kModAlt : 0) |
                   ((mod & KMOD_CTRL) ? kModCtrl : 0));
}

bool TranslateWindowEvent(const SDL_WindowEvent& w, std::vector<InputEvent>& out)
{
    switch (w.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: out.push_back(InputEvent_WindowSize(WindowPhase::Restored, w.data1, w.data2)); break;
    case SDL_WINDOWEVENT_MINIMIZED: out.push_back(InputEvent_WindowSize(WindowPhase::Minimised)); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: out.push_back(InputEvent_Focus(true)); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: out.push_back(InputEvent_Focus(false)); break;
    case SDL_WINDOWEVENT_CLOSE: out.push_back(InputEvent_Of(InputEventKind::Close)); break;
    default: break;
    }
    return true;
}

} // namespace

bool SdlInput_Translate(const SDL_Event& e, std::vector<InputEvent>& out)
{
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const bool down = e.type == SDL_KEYDOWN;
        const uint32_t vk = SdlVirtualKey(e.key.keysym);
        if (vk == 0) return true;
        // SDL's scan codes are the USB usage numbers the events carry.
        out.push_back(InputEvent_Key(down, vk, e.key.repeat != 0, uint32_t(e.key.keysym.scancode),
                                     Modifiers(e.key.keysym.mod)));
        // Keys that type control characters, which text input does not report.
        if (down && (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE))
            out.push_back(InputEvent_Text(vk == VK_ESCAPE ? 27u : vk));
        return true;
    }
    case SDL_TEXTINPUT: PostUtf8Chars(e.text.text, out); return true;
    // An input method composing text shows its candidates; an empty text is
    // the composition ending.
    case SDL_TEXTEDITING:
        if (e.edit.text[0] != '\0') out.push_back(InputEvent_Of(InputEventKind::Composition));
        return true;
    // Mouse events that SDL makes from touches are dropped: the touches
    // arrive as touch events of their own.
    case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID) out.push_back(InputEvent_Motion(e.motion.x, e.motion.y));
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        static const int kButtons[] = {0, 1, 3, 2, 4, 5}; // SDL left, middle, right, x1, x2
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button < 1 || e.button.button > 5) return true;
        out.push_back(InputEvent_Button(e.type == SDL_MOUSEBUTTONDOWN, kButtons[e.button.button], e.button.x,
                                        e.button.y));
        return true;
    }
    case SDL_MOUSEWHEEL: {
        if (e.wheel.y == 0 || e.wheel.which == SDL_TOUCH_MOUSEID) return true;
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        const int clicks = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        out.push_back(InputEvent_Wheel(clicks, x, y));
        return true;
    }
    case SDL_WINDOWEVENT: return TranslateWindowEvent(e.window, out);
    default: return false;
    }
}

namespace {

SDL_SystemCursor SystemCursor(CursorKind kind)
{
    switch (kind) {
    case CursorKind::Cross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorKind::IBeam: return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorKind::SizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
    case CursorKind::SizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorKind::SizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case CursorKind::SizeWE: return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorKind::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case CursorKind::Hand: return SDL_SYSTEM_CURSOR_HAND;
    case CursorKind::No: return SDL_SYSTEM_CURSOR_NO;
    case CursorKind::AppStarting: return SDL_SYSTEM_CURSOR_WAITARROW;
    case CursorKind::SizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
    default: return SDL_SYSTEM_CURSOR_ARROW; // arrow, up arrow, help
    }
}

// Without a sound card ALSA's library reports its failed probe of the
// "default" device on standard error, line after line, before SDL moves on.
// Then (unless the user chose SDL's drivers) SDL tries the sound servers
// only, which fail quietly: with none either, the runtime uses its silent
// device, as it would after ALSA's failure.
void QuietAudioProbe()
{
    if (SDL_GetHint(SDL_HINT_AUDIODRIVER) != nullptr) return;
    std::FILE* cards = std::fopen("/proc/asound/cards", "r");
    if (cards != nullptr) {
        char line[128] = {};
        const bool none = std::fgets(line, sizeof line, cards) == nullptr || std::strstr(line, "no soundcards") != nullptr;
        std::fclose(cards);
        if (!none) return;
    }
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "pipewire,pulseaudio");
}

bool InitAudio()
{
    QuietAudioProbe();
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

int16_t ThumbUp(int16_t sdlValue) { return sdlValue == -32768 ? int16_t(32767) : int16_t(-sdlValue); }

// The kind of a controller in a standard slot. Only the family that the
// system's standard interface serves elsewhere is described by its kind;
// other families (PlayStation, Nintendo, ...) go by their names, so that a
// game does not take them for that family.
uint8_t PadType(SDL_GameController* c)
{
    const SDL_GameControllerType family = SDL_GameControllerGetType(c);
    if (family != SDL_CONTROLLER_TYPE_XBOX360 && family != SDL_CONTROLLER_TYPE_XBOXONE) return kPadTypeNamed;
    switch (SDL_JoystickGetType(SDL_GameControllerGetJoystick(c))) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER: return kPadTypeGamepad;
    case SDL_JOYSTICK_TYPE_WHEEL: return kPadTypeWheel;
    case SDL_JOYSTICK_TYPE_ARCADE_STICK: return kPadTypeArcadeStick;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK: return kPadTypeFlightStick;
    case SDL_JOYSTICK_TYPE_DANCE_PAD: return kPadTypeDancePad;
    case SDL_JOYSTICK_TYPE_GUITAR: return kPadTypeGuitar;
    case SDL_JOYSTICK_TYPE_DRUM_KIT: return kPadTypeDrumKit;
    case SDL_JOYSTICK_TYPE_ARCADE_PAD: return kPadTypeArcadePad;
    default: return kPadTypeUnknown;
    }
}

class SdlBackend : public PlatformBackend {
public:
    SdlBackend() = default;
    ~SdlBackend() override
    {
        CloseAudioCapture();
        CloseAudio();
        for (auto& pad : pads_)
            if (pad.controller) SDL_GameControllerClose(pad.controller);
        for (auto& pad : rawPads_)
            if (pad.joystick) SDL_JoystickClose(pad.joystick);
        for (auto*& c : cursors_)
            if (c) SDL_FreeCursor(c);
        DestroyMainWindow();
        SDL_Quit();
    }

    bool Start()
    {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Frames come finished from the software device: the window's surface
        // is the window system's own image, not a texture of an OpenGL
        // renderer (on a machine without a GPU that would draw every frame
        // again, on threads of its own).
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
        // With no window system reachable SDL falls back to drivers that show
        // nothing: a game would then run unseen. Only a driver asked for by
        // name (SDL_VIDEODRIVER) may be one of those.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        if (driver && (!asked || !*asked) && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
            SDL_SetError("no window system (SDL chose its \"%s\" driver)", driver);
            return false;
        }
        return true;
    }

    const char* Name() const override { return "sdl2"; }
    bool IsHeadless() const override { return false; }

    bool CreateMainWindow(int width, int height, const WindowOptions& o) override
    {
        DestroyMainWindow();
        Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
        if (o.resizable) flags |= SDL_WINDOW_RESIZABLE;
        if (o.borderless) flags |= SDL_WINDOW_BORDERLESS;
        if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        flags |= o.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
        if (o.openGL) flags |= SDL_WINDOW_OPENGL;
        window_ = SDL_CreateWindow(caption_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                   flags);
        if (window_ == nullptr) return false;
        fullscreen_ = byManager_ = o.fullscreen;
        windowed_ = SDL_Rect{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height};
        frame_ = SDL_Point{};
        StartControllers();
        SDL_StartTextInput();
        return true;
    }
    void DestroyMainWindow() override
    {
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
        fullscreen_ = byManager_ = false;
    }
    bool HasWindow() const override { return window_ != nullptr; }
    void* NativeWindow() const override { return window_; }
    void SetCaption(const std::string& caption) override
    {
        caption_ = caption;
        if (window_) SDL_SetWindowTitle(window_, caption.c_str());
    }
    std::string Caption() const override { return caption_; }
    void GetClientSize(int& w, int& h) const override
    {
        w = h = 0;
        if (window_) SDL_GetWindowSize(window_, &w, &h);
    }
    // While in full screen the window covers its display: a size or place
    // asked for then is not the window's to come back to, so it is dropped.
    void SetClientSize(int w, int h) override
    {
        if (window_ && !fullscreen_) SDL_SetWindowSize(window_, w, h);
    }
    void GetWindowPosition(int& x, int& y) const override
    {
        x = y = 0;
        if (window_) SDL_GetWindowPosition(window_, &x, &y);
    }
    void SetWindowPosition(int x, int y) override
    {
        keepClient_.active = false; // the place asked for now is the one to keep
        if (window_ && !fullscreen_) SDL_SetWindowPosition(window_, x, y);
    }
    // Full screen over the window's display: through the window manager when
    // one runs, else by placing the window over the display. Leaving it puts
    // the window back where it was, at its size. Under a manager SDL
    // reckons a move with the frame it last heard of, which right after
    // full screen may still be the frame of none (and SDL itself moves a
    // window of fixed size when it leaves): the move asked for puts the
    // frame back where it was, whatever frame SDL knows of then.
    void SetFullscreen(bool on) override
    {
        keepClient_.active = false; // full screen places the window itself
        if (!window_ || on == fullscreen_) return;
        if (on) {
            SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
            SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
            byManager_ = Platform_WindowManagerTakesFullscreen(window_);
            fullscreen_ = true;
            if (byManager_) {
                frame_ = FrameSides();
                SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
                return;
            }
            SDL_Rect display;
            const int index = SDL_GetWindowDisplayIndex(window_);
            if (SDL_GetDisplayBounds(index >= 0 ? index : 0, &display) != 0) return;
            SDL_SetWindowPosition(window_, display.x, display.y);
            SDL_SetWindowSize(window_, display.w, display.h);
            SDL_RaiseWindow(window_);
            return;
        }
        fullscreen_ = false;
        SDL_Point frame{};
        if (byManager_) {
            SDL_SetWindowFullscreen(window_, 0);
            const SDL_Point known = FrameSides();
            frame = SDL_Point{known.x - frame_.x, known.y - frame_.y};
        }
        SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        if (SDL_WINDOWPOS_ISCENTERED(windowed_.x) || SDL_WINDOWPOS_ISCENTERED(windowed_.y)) frame = SDL_Point{};
        SDL_SetWindowPosition(window_, windowed_.x + frame.x, windowed_.y + frame.y);
    }
    bool IsFullscreen() const override { return window_ && fullscreen_; }
    bool HasFocus() const override
    {
        return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
    }

    // The client area stays where it is. A window manager keeps its frame's
    // corner and so moves the client area by the frame's sides, after the
    // switch: when it reports that move the client area is put back.
    void SetBordered(bool on) override
    {
        if (!window_ || on == IsBordered()) return;
        int x = 0, y = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        SDL_SetWindowBordered(window_, on ? SDL_TRUE : SDL_FALSE);
        if (!fullscreen_) keepClient_ = KeepClient{x, y, SDL_GetTicks() + kKeepClientMs, true};
    }
    bool IsBordered() const override
    {
        return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_BORDERLESS) == 0;
    }
    void Minimise() override
    {
        if (window_) SDL_MinimizeWindow(window_);
    }
    void Restore() override
    {
        if (window_) SDL_RestoreWindow(window_);
    }
    bool IsMinimised() const override
    {
        return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
    }
    void Raise() override
    {
        if (!window_) return;
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
    }
    void TakeFocus() override
    {
        if (window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN)) SDL_SetWindowInputFocus(window_);
    }
    void SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) override
    {
        if (!window_) return;
        SDL_SetWindowMinimumSize(window_, minWidth > 0 ? minWidth : 0, minHeight > 0 ? minHeight : 0);
        // SDL takes 0 as "no maximum" only for both sides at once: a missing side is the largest size.
        const int big = 16384;
        SDL_SetWindowMaximumSize(window_, maxWidth > 0 ? maxWidth : big, maxHeight > 0 ? maxHeight : big);
    }
    void GetScreenMousePosition(int& x, int& y) const override
    {
        x = y = 0;
        SDL_GetGlobalMouseState(&x, &y);
    }

    bool GetEvent(InputEvent& out) override
    {
        SDL_Event e;
        for (;;) {
            {
                std::lock_guard<std::mutex> g(lock_);
                if (!queue_.empty()) {
                    out = queue_.front();
                    queue_.pop_front();
                    return true;
                }
            }
            if (!SDL_PollEvent(&e)) return false;
            Translate(e);
        }
    }
    void PostEvent(const InputEvent& e) override
    {
        std::lock_guard<std::mutex> g(lock_);
        queue_.push_back(e);
    }
    // SDL waits in whole milliseconds: rounded up, so that a short wait still
    // sleeps rather than returning at once.
    bool WaitEvent(int64_t timeoutMicroseconds) override
    {
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!queue_.empty()) return true;
        }
        if (timeoutMicroseconds <= 0) return false;
        const int64_t ms = std::min<int64_t>((timeoutMicroseconds + 999) / 1000, kTimingSleepMax / 1000);
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, int(ms))) return false;
        Translate(e);
        return true;
    }

    int DisplayCount() const override
    {
        const int n = SDL_GetNumVideoDisplays();
        return n > 0 ? n : 0;
    }
    DisplayInfo Display(int index) const override
    {
        DisplayInfo d;
        SDL_Rect r;
        if (SDL_GetDisplayBounds(index, &r) != 0) return d;
        d.x = r.x;
        d.y = r.y;
        d.width = r.w;
        d.height = r.h;
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0) d.refreshRate = mode.refresh_rate;
        d.primary = index == 0;
        return d;
    }

    void SetCursor(CursorKind kind) override
    {
        if (kind == CursorKind::None) {
            SDL_ShowCursor(SDL_DISABLE);
            return;
        }
        const int i = int(SystemCursor(kind));
        if (!cursors_[i]) cursors_[i] = SDL_CreateSystemCursor(SDL_SystemCursor(i));
        if (cursors_[i]) SDL_SetCursor(cursors_[i]);
        SDL_ShowCursor(SDL_ENABLE);
    }
    void SetMousePosition(int x, int y) override
    {
        if (window_) SDL_WarpMouseInWindow(window_, x, y);
    }

    std::string GetClipboardText() override
    {
        char* text = SDL_GetClipboardText();
        std::string result = text ? text : "";
        SDL_free(text);
        return result;
    }
    void SetClipboardText(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }

    int MessageBox(const std::string& text, const std::string& caption) override
    {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(), nullptr);
        return kMessageBoxOk;
    }
    std::optional<std::string> OpenFileDialog(const std::string&, const std::string&) override
    {
        // SDL2 has no file picker: answer as a cancelled dialog.
        return std::nullopt;
    }
    int ErrorDialog(const std::string& text, bool ignoreAllowed) override
    {
        std::string message = text;
        bool hasMessage = true;
        for (;;) {
            SDL_MessageBoxButtonData buttons[4];
            int n = 0;
            buttons[n++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Abort"};
            if (ignoreAllowed) buttons[n++] = {0, 0, "Ignore"};
            buttons[n++] = {0, 2, "Copy"};
            buttons[n++] = {0, 3, "Clear"};
            const SDL_MessageBoxData data{SDL_MESSAGEBOX_ERROR, nullptr, "Code Error", message.c_str(), n, buttons,
                                          nullptr};
            int pressed = -1;
            if (SDL_ShowMessageBox(&data, &pressed) != 0) return kErrorDialogAbort;
            if (pressed == 2) {
                if (hasMessage) SDL_SetClipboardText(message.c_str());
                continue;
            }
            if (pressed == 3) {
                hasMessage = false;
                message.assign(1, ' ');
                continue;
            }
            if (pressed == 0 && ignoreAllowed) return kErrorDialogIgnore;
            return kErrorDialogAbort;
        }
    }

    // Questions and messages fit SDL's message boxes; SDL2 has no text entry,
    // so text queries and logins answer as cancelled.
    DialogReply AskDialog(const DialogAsk& ask) override
    {
        DialogReply reply;
        if (ask.kind == DialogKind::Message) {
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, ask.caption.c_str(), ask.prompt.c_str(), nullptr);
            reply.ok = true;
        } else if (ask.kind == DialogKind::Question) {
            SDL_MessageBoxButtonData buttons[2] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
                                                   {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"}};
            const SDL_MessageBoxData data{SDL_MESSAGEBOX_INFORMATION, nullptr, ask.caption.c_str(), ask.prompt.c_str(),
                                          2, buttons, nullptr};
            int pressed = 0;
            reply.ok = SDL_ShowMessageBox(&data, &pressed) == 0 && pressed == 1;
        }
        return reply;
    }

    bool GetGamepad(int slot, GamepadState& s) override
    {
        s = GamepadState{};
        if (slot < 0 || slot >= kGamepadSlots || !pads_[slot].controller) return false;
        SDL_GameController* c = pads_[slot].controller;
        static const struct {
            SDL_GameControllerButton b;
            uint16_t bit;
        } kMap[] = {
            {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadDpadUp},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDpadDown},
            {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadDpadLeft},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadDpadRight},
            {SDL_CONTROLLER_BUTTON_START, kPadStart},          {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
            {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb},  {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder},
            {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},
            {SDL_CONTROLLER_BUTTON_A, kPadA},                  {SDL_CONTROLLER_BUTTON_B, kPadB},
            {SDL_CONTROLLER_BUTTON_X, kPadX},                  {SDL_CONTROLLER_BUTTON_Y, kPadY},
        };
        s.connected = true;
        s.type = PadType(c);
        for (const auto& m : kMap)
            if (SDL_GameControllerGetButton(c, m.b)) s.buttons |= m.bit;
        s.leftTrigger = uint8_t(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) >> 7);
        s.rightTrigger = uint8_t(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) >> 7);
        s.thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        s.thumbLY = ThumbUp(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        s.thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        s.thumbRY = ThumbUp(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
        return true;
    }
    void SetGamepadVibration(int slot, uint16_t left, uint16_t right) override
    {
        if (slot < 0 || slot >= kGamepadSlots || !pads_[slot].controller) return;
        // The longest rumble SDL keeps; a new setting replaces it.
        SDL_GameControllerRumble(pads_[slot].controller, left, right, 0xFFFF);
    }
    std::string GamepadName(int slot) override
    {
        if (slot < 0 || slot >= kGamepadSlots || !pads_[slot].controller) return std::string();
        const char* name = SDL_GameControllerName(pads_[slot].controller);
        return name ? name : "";
    }

    bool GetRawPad(int slot, RawPadState& s) override
    {
        s.connected = false;
        s.buttonCount = s.axisCount = s.hatCount = 0;
        if (slot < 0 || slot >= kRawPadSlots || !rawPads_[slot].joystick) return false;
        SDL_Joystick* j = rawPads_[slot].joystick;
        s.connected = true;
        std::memcpy(s.guid, rawPads_[slot].guid, sizeof s.guid);
        s.buttonCount = std::clamp(SDL_JoystickNumButtons(j), 0, kRawPadMaxButtons);
        s.axisCount = std::clamp(SDL_JoystickNumAxes(j), 0, kRawPadMaxAxes);
        s.hatCount = std::clamp(SDL_JoystickNumHats(j), 0, kRawPadMaxHats);
        for (int i = 0; i < s.buttonCount; ++i) s.buttons[i] = SDL_JoystickGetButton(j, i) ? 1.0f : 0.0f;
        for (int i = 0; i < s.axisCount; ++i) s.axes[i] = std::max(-1.0f, float(SDL_JoystickGetAxis(j, i)) / 32767.0f);
        // SDL's hat bits are the database's: 1 up, 2 right, 4 down, 8 left.
        for (int i = 0; i < s.hatCount; ++i) s.hats[i] = SDL_JoystickGetHat(j, i) & 15;
        return true;
    }
    std::string RawPadName(int slot) override
    {
        if (slot < 0 || slot >= kRawPadSlots || !rawPads_[slot].joystick) return std::string();
        const char* name = SDL_JoystickName(rawPads_[slot].joystick);
        return name ? name : "";
    }
    std::string BuiltinGamepadMappings() override
    {
        StartControllers();
        std::string text;
        const int count = SDL_GameControllerNumMappings();
        for (int i = 0; i < count; ++i) {
            char* line = SDL_GameControllerMappingForIndex(i);
            if (!line) continue;
            text += line;
            text += '\n';
            SDL_free(line);
        }
        return text;
    }
    bool GetLegacyJoystick(int n, LegacyJoystick& out) override
    {
        out = LegacyJoystick{};
        if (n < 0 || n > 1 || n >= SDL_NumJoysticks()) return false;
        SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(n));
        if (!j) return false; // attached but not opened yet
        const auto axis = [j](int a) { return a < SDL_JoystickNumAxes(j) ? uint32_t(SDL_JoystickGetAxis(j, a) + 32768) : 32767u; };
        out.x = axis(0);
        out.y = axis(1);
        const int buttons = std::min(SDL_JoystickNumButtons(j), 8);
        for (int b = 0; b < buttons; ++b)
            if (SDL_JoystickGetButton(j, b)) out.buttons |= 1u << b;
        return true;
    }

    bool OpenAudio(const AudioFormat& wanted, AudioCallback callback, void* user, AudioFormat* obtained) override
    {
        CloseAudio();
        if (callback == nullptr) return false;
        if (!InitAudio()) return false;
        audioCallback_ = callback;
        audioUser_ = user;
        SDL_AudioSpec want{}, have{};
        want.freq = wanted.sampleRate;
        want.format = wanted.sampleType == AudioSampleType::Int16   ? AUDIO_S16SYS
                      : wanted.sampleType == AudioSampleType::UInt8 ? AUDIO_U8
                                                                     : AUDIO_F32SYS;
        want.channels = Uint8(wanted.channels);
        want.samples = Uint16(wanted.framesPerBuffer);
        want.callback = &SdlBackend::AudioTrampoline;
        want.userdata = this;
        const int changes = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | (wanted.fixedChannels ? 0 : SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        audioDevice_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, changes);
        if (audioDevice_ == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        audioChannels_ = have.channels;
        audioSampleBytes_ = AudioSampleBytes(wanted.sampleType);
        if (obtained) *obtained = AudioFormat{have.freq, have.channels, have.samples, wanted.sampleType, wanted.fixedChannels};
        return true;
    }
    void CloseAudio() override
    {
        if (audioDevice_ == 0) return;
        SDL_CloseAudioDevice(audioDevice_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioDevice_ = 0;
    }
    void PauseAudio(bool paused) override
    {
        if (audioDevice_) SDL_PauseAudioDevice(audioDevice_, paused ? 1 : 0);
    }

    std::vector<std::string> CaptureDeviceNames() override
    {
        std::vector<std::string> names;
        if (!InitAudio()) return names;
        const int n = SDL_GetNumAudioDevices(1);
        for (int i = 0; i < n; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 1);
            names.emplace_back(name ? name : "");
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return names;
    }
    bool OpenAudioCapture(int index, const AudioFormat& wanted, AudioCaptureCallback callback, void* user,
                          AudioFormat* obtained) override
    {
        CloseAudioCapture();
        if (callback == nullptr || !InitAudio()) return false;
        const char* name = SDL_GetAudioDeviceName(index, 1);
        if (!name) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        captureCallback_ = callback;
        captureUser_ = user;
        SDL_AudioSpec want{}, have{};
        want.freq = wanted.sampleRate;
        want.format = wanted.sampleType == AudioSampleType::Int16 ? AUDIO_S16SYS : AUDIO_F32SYS;
        want.channels = Uint8(wanted.channels);
        want.samples = Uint16(wanted.framesPerBuffer);
        want.callback = &SdlBackend::CaptureTrampoline;
        want.userdata = this;
        // No changes allowed: SDL converts to exactly what was asked.
        captureDevice_ = SDL_OpenAudioDevice(name, 1, &want, &have, 0);
        if (captureDevice_ == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        captureFrameBytes_ = AudioSampleBytes(wanted.sampleType) * (wanted.channels > 0 ? wanted.channels : 1);
        if (obtained) *obtained = wanted;
        return true;
    }
    void CloseAudioCapture() override
    {
        if (captureDevice_ == 0) return;
        SDL_CloseAudioDevice(captureDevice_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        captureDevice_ = 0;
    }
    void PauseAudioCapture(bool paused) override
    {
        if (captureDevice_) SDL_PauseAudioDevice(captureDevice_, paused ? 1 : 0);
    }

private:
    // The left and top sides of the window's frame as SDL knows them (none
    // where it knows of no frame).
    SDL_Point FrameSides() const
    {
        int top = 0, left = 0;
        if (SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr) != 0) top = left = 0;
        return SDL_Point{left, top};
    }
    struct Pad {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
    };

    static void CaptureTrampoline(void* self, Uint8* stream, int bytes)
    {
        auto* b = static_cast<SdlBackend*>(self);
        b->captureCallback_(b->captureUser_, stream, bytes / b->captureFrameBytes_);
    }

    static void AudioTrampoline(void* self, Uint8* stream, int bytes)
    {
        auto* b = static_cast<SdlBackend*>(self);
        const int frames = bytes / b->audioSampleBytes_ / (b->audioChannels_ > 0 ? b->audioChannels_ : 1);
        b->audioCallback_(b->audioUser_, stream, frames);
    }

    void Post(const InputEvent& e) { queue_.push_back(e); }

    // Output devices only: an arrival, or the removal of the one open.
    void TranslateAudioDevice(const SDL_AudioDeviceEvent& a)
    {
        if (a.iscapture) return;
        if (a.type == SDL_AUDIODEVICEADDED) NotifyAudioDevice(AudioDeviceEvent::OutputAdded);
        else if (audioDevice_ != 0 && a.which == audioDevice_) NotifyAudioDevice(AudioDeviceEvent::OpenOutputRemoved);
    }

    // The window manager's move after a border switch: the client area goes
    // back where it was (a move to that place, or a late one, ends the wait).
    void KeepClientArea(const SDL_WindowEvent& w)
    {
        if (!keepClient_.active || !window_ || w.windowID != SDL_GetWindowID(window_)) return;
        if (SDL_TICKS_PASSED(SDL_GetTicks(), keepClient_.until)) {
            keepClient_.active = false;
            return;
        }
        if (w.data1 == keepClient_.x && w.data2 == keepClient_.y) return;
        keepClient_.active = false;
        SDL_SetWindowPosition(window_, keepClient_.x, keepClient_.y);
    }

    void Translate(const SDL_Event& e)
    {
        if (e.type == SDL_AUDIODEVICEADDED || e.type == SDL_AUDIODEVICEREMOVED) return TranslateAudioDevice(e.adevice);
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_MOVED) KeepClientArea(e.window);
        std::lock_guard<std::mutex> g(lock_);
        if (SdlInput_Translate(e, translated_)) {
            for (const InputEvent& t : translated_) Post(t);
            translated_.clear();
            return;
        }
        switch (e.type) {
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            int w = 0, h = 0;
            if (window_) SDL_GetWindowSize(window_, &w, &h);
            const TouchPhase phase = e.type == SDL_FINGERDOWN ? TouchPhase::Down
                                     : e.type == SDL_FINGERUP ? TouchPhase::Up
                                                              : TouchPhase::Move;
            Post(InputEvent_Touch(phase, uint32_t(uint16_t(e.tfinger.fingerId)), int(e.tfinger.x * float(w)),
                                  int(e.tfinger.y * float(h))));
            break;
        }
        case SDL_QUIT:
            if (!window_) Post(InputEvent_Of(InputEventKind::Close));
            break;
        case SDL_CONTROLLERDEVICEADDED: OpenPad(e.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED: ClosePad(e.cdevice.which); break;
        case SDL_JOYDEVICEADDED:
            if (!SDL_IsGameController(e.jdevice.which)) OpenRawPad(e.jdevice.which);
            break;
        case SDL_JOYDEVICEREMOVED: CloseRawPad(e.jdevice.which); break;
        default: break;
        }
    }

    void OpenPad(int deviceIndex)
    {
        for (int slot = 0; slot < kGamepadSlots; ++slot) {
            if (pads_[slot].controller) continue;
            SDL_GameController* c = SDL_GameControllerOpen(deviceIndex);
            if (!c) {
                OpenRawPad(deviceIndex);
                return;
            }
            pads_[slot].controller = c;
            pads_[slot].id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            Post(InputEvent_Of(InputEventKind::Gamepad));
            return;
        }
        OpenRawPad(deviceIndex); // the standard slots are taken
    }
    void StartControllers()
    {
        if (!controllersOn_ && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) controllersOn_ = true;
    }
    // A controller beyond the standard slots is read raw.
    void OpenRawPad(int deviceIndex)
    {
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
        for (const auto& pad : rawPads_)
            if (pad.joystick && pad.id == id) return;
        // The slot freed last is taken first: a controller plugged in after
        // one was pulled out takes that one's slot.
        if (freeRawCount_ == 0) return;
        SDL_Joystick* j = SDL_JoystickOpen(deviceIndex);
        if (!j) return;
        RawPad& pad = rawPads_[freeRaw_[--freeRawCount_]];
        pad.joystick = j;
        pad.id = SDL_JoystickInstanceID(j);
        MappingGuid(j, pad.guid);
        Post(InputEvent_Of(InputEventKind::Gamepad));
    }
    void CloseRawPad(SDL_JoystickID id)
    {
        for (int slot = 0; slot < kRawPadSlots; ++slot) {
            RawPad& pad = rawPads_[slot];
            if (pad.joystick && pad.id == id) {
                SDL_JoystickClose(pad.joystick);
                pad = RawPad{};
                freeRaw_[freeRawCount_++] = slot;
                Post(InputEvent_Of(InputEventKind::Gamepad));
            }
        }
    }
    // The database's form: bus (2 bytes, low first), 0, 0, vendor, 0, 0,
    // product, then zeros. Without vendor and product, SDL's own GUID.
    static void MappingGuid(SDL_Joystick* j, uint8_t out[16])
    {
        const SDL_JoystickGUID g = SDL_JoystickGetGUID(j);
        const uint16_t vendor = SDL_JoystickGetVendor(j), product = SDL_JoystickGetProduct(j);
        if (vendor == 0 && product == 0) {
            std::memcpy(out, g.data, 16);
            return;
        }
        std::memset(out, 0, 16);
        out[0] = g.data[0];
        out[1] = g.data[1];
        out[4] = uint8_t(vendor);
        out[5] = uint8_t(vendor >> 8);
        out[8] = uint8_t(product);
        out[9] = uint8_t(product >> 8);
    }

    void ClosePad(SDL_JoystickID id)
    {
        for (auto& pad : pads_) {
            if (pad.controller && pad.id == id) {
                SDL_GameControllerClose(pad.controller);
                pad = Pad{};
                Post(InputEvent_Of(InputEventKind::Gamepad));
            }
        }
    }

    std::mutex lock_;
    std::deque<InputEvent> queue_;
    std::vector<InputEvent> translated_; // SdlInput_Translate's, reused
    SDL_Window* window_ = nullptr;
    std::string caption_;
    bool fullscreen_ = false;
    bool byManager_ = false; // the window manager holds the full screen
    SDL_Rect windowed_{};    // the window's place and size before full screen
    SDL_Point frame_{};      // its frame's left and top sides then, under a manager
    bool controllersOn_ = false;
    // The client area's place to keep after a border switch, until a time.
    struct KeepClient {
        int x = 0, y = 0;
        Uint32 until = 0;
        bool active = false;
    };
    // Long enough for a manager slowed by a busy machine; a later move is the player's.
    static constexpr Uint32 kKeepClientMs = 5000;
    KeepClient keepClient_;
    SDL_Cursor* cursors_[SDL_NUM_SYSTEM_CURSORS] = {};
    Pad pads_[kGamepadSlots];
    struct RawPad {
        SDL_Joystick* joystick = nullptr;
        SDL_JoystickID id = -1;
        uint8_t guid[16] = {};
    };
    RawPad rawPads_[kRawPadSlots];
    // The free raw slots as a stack, the lowest on top at the start.
    static_assert(kRawPadSlots == 8, "the stack below starts with every raw slot");
    int freeRaw_[kRawPadSlots] = {7, 6, 5, 4, 3, 2, 1, 0};
    int freeRawCount_ = kRawPadSlots;
    SDL_AudioDeviceID audioDevice_ = 0;
    SDL_AudioDeviceID captureDevice_ = 0;
    AudioCaptureCallback captureCallback_ = nullptr;
    void* captureUser_ = nullptr;
    int captureFrameBytes_ = 4;
    int audioChannels_ = 2;
    int audioSampleBytes_ = 4;
    AudioCallback audioCallback_ = nullptr;
    void* audioUser_ = nullptr;
};

} // namespace

std::unique_ptr<PlatformBackend> Backend_CreateSdl()
{
    auto backend = std::make_unique<SdlBackend>();
    if (!backend->Start()) {
        g_DebugConsole.Output("SDL2 start failed: %s\n", SDL_GetError());
        return nullptr;
    }
    return backend;
}

#else

std::unique_ptr<PlatformBackend> Backend_CreateSdl() { return nullptr; }

#endif
