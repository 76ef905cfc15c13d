// The headless backend: no window and no devices. Tests inject events, pads
// and clipboard text, pull audio, and (with the manual clock) move time.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/backend.h"

class HeadlessBackend : public PlatformBackend {
public:
    // manualClock: the runtime clock stops at 0 and moves only through
    // AdvanceClock and pumping sleeps; the real clock comes back on destruction.
    explicit HeadlessBackend(bool manualClock);
    ~HeadlessBackend() override;

    const char* Name() const override { return "headless"; }
    bool IsHeadless() const override { return true; }

    bool CreateMainWindow(int width, int height, const WindowOptions& options) override;
    void DestroyMainWindow() override;
    bool HasWindow() const override;
    void* NativeWindow() const override { return nullptr; }
    void SetCaption(const std::string& caption) override;
    std::string Caption() const override;
    void GetClientSize(int& width, int& height) const override;
    void SetClientSize(int width, int height) override;
    void GetWindowPosition(int& x, int& y) const override;
    void SetWindowPosition(int x, int y) override;
    void SetFullscreen(bool on) override;
    bool IsFullscreen() const override;
    bool HasFocus() const override;
    void SetBordered(bool on) override;
    bool IsBordered() const override;
    void Minimise() override;
    void Restore() override;
    bool IsMinimised() const override;
    void Raise() override;
    void TakeFocus() override;
    void SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) override;
    void GetScreenMousePosition(int& x, int& y) const override;

    bool GetEvent(InputEvent& out) override;
    void PostEvent(const InputEvent& event) override;
    bool WaitEvent(int64_t timeoutMicroseconds) override;

    int DisplayCount() const override;
    DisplayInfo Display(int index) const override;
    void SetCursor(CursorKind kind) override;
    void SetMousePosition(int x, int y) override;
    std::string GetClipboardText() override;
    void SetClipboardText(const std::string& text) override;

    int MessageBox(const std::string& text, const std::string& caption) override;
    std::optional<std::string> OpenFileDialog(const std::string& filterName, const std::string& pattern) override;
    int ErrorDialog(const std::string& text, bool ignoreAllowed) override;
    // The next scripted reply, or cancel when none is queued.
    DialogReply AskDialog(const DialogAsk& ask) override;

    bool GetGamepad(int slot, GamepadState& state) override;
    void SetGamepadVibration(int slot, uint16_t left, uint16_t right) override;
    std::string GamepadName(int slot) override;
    bool GetRawPad(int slot, RawPadState& state) override;
    std::string RawPadName(int slot) override;
    bool GetLegacyJoystick(int n, LegacyJoystick& out) override;

    bool OpenAudio(const AudioFormat& wanted, AudioCallback callback, void* user, AudioFormat* obtained) override;
    void CloseAudio() override;
    void PauseAudio(bool paused) override;

    // Test controls.
    void Inject(const InputEvent& event) { PostEvent(event); }
    void SetDisplays(std::vector<DisplayInfo> displays);
    // The focus moves as on a system whose window lost or took it: one focus event.
    void SetFocus(bool focused);
    // The limits the window code set (min width, min height, max width, max height).
    void GetSizeLimits(int out[4]) const;
    int RaiseCount() const;
    // How often the program gave the window the keyboard focus (the focus
    // itself stays as the test sets it).
    int FocusTakenCount() const;
    // A connected pad posts a gamepad event, as does a removed one.
    void SetGamepad(int slot, const GamepadState& state, const std::string& name = "Headless Pad");
    void GetGamepadVibration(int slot, uint16_t& left, uint16_t& right) const;
    // Scripted raw pads and legacy joysticks (the gamepad event follows
    // a change of connection, as on a real system).
    void SetRawPad(int slot, const RawPadState& state, const std::string& name = "Headless Raw Pad");
    void SetLegacyJoystick(int n, bool present, const LegacyJoystick& reading = LegacyJoystick{});
    CursorKind Cursor() const;
    // Calls the audio callback for frames frames (nothing while closed or
    // paused: silence); answers whether it ran.
    bool RenderAudio(void* out, int frames);
    void AdvanceClock(int64_t microseconds);
    // Texts the dialogs were given, oldest first.
    std::vector<std::string> DialogLog() const;
    // Replies the next dialogs that ask the player give, oldest first.
    void QueueDialogReply(const DialogReply& reply);

private:
    struct Pad {
        GamepadState state;
        std::string name;
        uint16_t left = 0, right = 0;
    };
    void Log(const std::string& text);

    mutable std::mutex lock_;
    bool manualClock_;
    std::deque<InputEvent> queue_;
    bool window_ = false;
    std::string caption_;
    int width_ = 0, height_ = 0, x_ = 0, y_ = 0;
    bool fullscreen_ = false;
    bool focused_ = true;
    bool bordered_ = true;
    bool minimised_ = false;
    int raised_ = 0;
    int focusTaken_ = 0;
    int limits_[4] = {0, 0, 0, 0};
    int mouseX_ = 0, mouseY_ = 0; // the last pointer position posted, in client pixels
    std::vector<DisplayInfo> displays_;
    CursorKind cursor_ = CursorKind::Arrow;
    std::string clipboard_;
    Pad pads_[kGamepadSlots];
    struct RawPad {
        RawPadState state;
        std::string name;
    };
    RawPad rawPads_[kRawPadSlots];
    bool legacyPresent_[2] = {false, false};
    LegacyJoystick legacy_[2];
    AudioCallback audioCallback_ = nullptr;
    void* audioUser_ = nullptr;
    AudioFormat audioFormat_;
    bool audioPaused_ = true;
    std::vector<std::string> dialogLog_;
    std::deque<DialogReply> dialogReplies_;
};
