/*
 * Plays the part of a window system purely in memory: setters store window, pad, clipboard and
 * audio state under one mutex, and getters read it back. Posted events wait in a first-in,
 * first-out queue that GetEvent drains. Dialogs answer at once and leave an entry in a log.
 * Methods that change state and also post an event release the mutex first, since PostEvent takes
 * it itself. Audio has no thread here: RenderAudio pulls frames through the opened callback when
 * it is called.
 */
#include "platform/backend_headless.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"

HeadlessBackend::HeadlessBackend(bool manualClock) : manualClock_(manualClock)
{
    // One primary 1920 by 1080 display at the origin, 60 Hz, until SetDisplays replaces the list.
    displays_.push_back(DisplayInfo{0, 0, 1920, 1080, 60, true});
    // The manual clock starts at 0 and lives outside this object, so the destructor has to switch
    // it off again. A backend made without it leaves the timing alone.
    if (manualClock_) Timing_UseManualClock(true, 0);
}

HeadlessBackend::~HeadlessBackend()
{
    if (manualClock_) Timing_UseManualClock(false);
}

bool HeadlessBackend::CreateMainWindow(int width, int height, const WindowOptions& options)
{
    std::lock_guard<std::mutex> g(lock_);
    window_ = true;
    width_ = width;
    height_ = height;
    fullscreen_ = options.fullscreen;
    return true;
}

void HeadlessBackend::DestroyMainWindow()
{
    std::lock_guard<std::mutex> g(lock_);
    // Size, position and caption stay stored, so their getters still answer with the last values.
    window_ = false;
}

bool HeadlessBackend::HasWindow() const
{
    std::lock_guard<std::mutex> g(lock_);
    return window_;
}

void HeadlessBackend::SetCaption(const std::string& caption)
{
    std::lock_guard<std::mutex> g(lock_);
    caption_ = caption;
}

std::string HeadlessBackend::Caption() const
{
    std::lock_guard<std::mutex> g(lock_);
    return caption_;
}

void HeadlessBackend::GetClientSize(int& width, int& height) const
{
    std::lock_guard<std::mutex> g(lock_);
    width = width_;
    height = height_;
}

void HeadlessBackend::SetClientSize(int width, int height)
{
    std::lock_guard<std::mutex> g(lock_);
    // Stored as given: the limits of SetSizeLimits are not applied, and no size event is posted.
    width_ = width;
    height_ = height;
}

void HeadlessBackend::GetWindowPosition(int& x, int& y) const
{
    std::lock_guard<std::mutex> g(lock_);
    x = x_;
    y = y_;
}

void HeadlessBackend::SetWindowPosition(int x, int y)
{
    std::lock_guard<std::mutex> g(lock_);
    x_ = x;
    y_ = y;
}

void HeadlessBackend::SetFullscreen(bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    fullscreen_ = on;
}

bool HeadlessBackend::IsFullscreen() const
{
    std::lock_guard<std::mutex> g(lock_);
    return fullscreen_;
}

bool HeadlessBackend::HasFocus() const
{
    std::lock_guard<std::mutex> g(lock_);
    return focused_;
}

void HeadlessBackend::SetFocus(bool focused)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        // Setting the focus it already has posts nothing, so each focus event from here marks a
        // real change.
        if (focused_ == focused) return;
        focused_ = focused;
    }
    PostEvent(InputEvent_Focus(focused));
}

void HeadlessBackend::SetBordered(bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    bordered_ = on;
}

bool HeadlessBackend::IsBordered() const
{
    std::lock_guard<std::mutex> g(lock_);
    return bordered_;
}

void HeadlessBackend::Minimise()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        // A repeated call posts no second event. The stored size is left alone, which lets Restore
        // report it.
        if (minimised_) return;
        minimised_ = true;
    }
    PostEvent(InputEvent_WindowSize(WindowPhase::Minimised));
}

void HeadlessBackend::Restore()
{
    int w, h;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!minimised_) return;
        minimised_ = false;
        // Copied while locked, so the event carries a matching pair. An 800 by 600 window that was
        // minimised posts Restored with 800 and 600.
        w = width_;
        h = height_;
    }
    PostEvent(InputEvent_WindowSize(WindowPhase::Restored, w, h));
}

bool HeadlessBackend::IsMinimised() const
{
    std::lock_guard<std::mutex> g(lock_);
    return minimised_;
}

void HeadlessBackend::Raise()
{
    std::lock_guard<std::mutex> g(lock_);
    ++raised_;
}

void HeadlessBackend::TakeFocus()
{
    std::lock_guard<std::mutex> g(lock_);
    // Only counts the request; focused_ changes, and a focus event is posted, through SetFocus.
    ++focusTaken_;
}

int HeadlessBackend::FocusTakenCount() const
{
    std::lock_guard<std::mutex> g(lock_);
    return focusTaken_;
}

int HeadlessBackend::RaiseCount() const
{
    std::lock_guard<std::mutex> g(lock_);
    return raised_;
}

void HeadlessBackend::SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    std::lock_guard<std::mutex> g(lock_);
    limits_[0] = minWidth;
    limits_[1] = minHeight;
    limits_[2] = maxWidth;
    limits_[3] = maxHeight;
}

void HeadlessBackend::GetSizeLimits(int out[4]) const
{
    std::lock_guard<std::mutex> g(lock_);
    for (int i = 0; i < 4; ++i) out[i] = limits_[i];
}

void HeadlessBackend::GetScreenMousePosition(int& x, int& y) const
{
    std::lock_guard<std::mutex> g(lock_);
    // The window position plus the pointer's client position: a window at (100, 50) with the
    // pointer at (20, 30) gives (120, 80). The border adds nothing.
    x = x_ + mouseX_;
    y = y_ + mouseY_;
}

bool HeadlessBackend::GetEvent(InputEvent& out)
{
    std::lock_guard<std::mutex> g(lock_);
    if (queue_.empty()) return false;
    out = queue_.front();
    queue_.pop_front();
    // The pointer moves when its event is read, not when it is posted, so the position agrees with
    // the events the caller has already taken.
    if (out.kind == InputEventKind::Motion) {
        mouseX_ = out.x;
        mouseY_ = out.y;
    }
    return true;
}

bool HeadlessBackend::WaitEvent(int64_t timeoutMicroseconds)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        // A pending event answers without waiting. The lock is released before the sleep, as
        // otherwise a PostEvent from another thread would be held up for the whole timeout.
        if (!queue_.empty()) return true;
    }
    return PlatformBackend::WaitEvent(timeoutMicroseconds);
}

void HeadlessBackend::PostEvent(const InputEvent& event)
{
    std::lock_guard<std::mutex> g(lock_);
    queue_.push_back(event);
}

int HeadlessBackend::DisplayCount() const
{
    std::lock_guard<std::mutex> g(lock_);
    return int(displays_.size());
}

DisplayInfo HeadlessBackend::Display(int index) const
{
    std::lock_guard<std::mutex> g(lock_);
    // A bad index gets the default DisplayInfo: zero size, 60 Hz, not primary.
    if (index < 0 || index >= int(displays_.size())) return DisplayInfo{};
    return displays_[size_t(index)];
}

void HeadlessBackend::SetDisplays(std::vector<DisplayInfo> displays)
{
    std::lock_guard<std::mutex> g(lock_);
    displays_ = std::move(displays);
}

void HeadlessBackend::SetCursor(CursorKind kind)
{
    std::lock_guard<std::mutex> g(lock_);
    cursor_ = kind;
}

CursorKind HeadlessBackend::Cursor() const
{
    std::lock_guard<std::mutex> g(lock_);
    return cursor_;
}

// Queued like a move by the user, so the stored position changes once GetEvent delivers it.
void HeadlessBackend::SetMousePosition(int x, int y) { PostEvent(InputEvent_Motion(x, y)); }

std::string HeadlessBackend::GetClipboardText()
{
    std::lock_guard<std::mutex> g(lock_);
    return clipboard_;
}

void HeadlessBackend::SetClipboardText(const std::string& text)
{
    std::lock_guard<std::mutex> g(lock_);
    clipboard_ = text;
}

void HeadlessBackend::Log(const std::string& text)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        dialogLog_.push_back(text);
    }
    // Ends the console line once: "Lost" gains a newline, while text already ending in one does
    // not. The text goes in as an argument, so a percent sign inside it is not read as a format.
    const bool newline = !text.empty() && text.back() == '\n';
    g_DebugConsole.Output(newline ? "%s" : "%s\n", text.c_str());
}

int HeadlessBackend::MessageBox(const std::string& text, const std::string& /*caption*/)
{
    Log(text);
    return kMessageBoxOk;
}

std::optional<std::string> HeadlessBackend::OpenFileDialog(const std::string& filterName, const std::string&)
{
    // No picker shows: kept in the dialog log only (the caller says what was not found).
    std::lock_guard<std::mutex> g(lock_);
    dialogLog_.push_back(filterName);
    return std::nullopt;
}

int HeadlessBackend::ErrorDialog(const std::string& text, bool /*ignoreAllowed*/)
{
    Log(text);
    // Abort is the answer even when ignoring is allowed; queued replies serve AskDialog alone.
    return kErrorDialogAbort;
}

DialogReply HeadlessBackend::AskDialog(const DialogAsk& ask)
{
    // Comes before the lock because Log takes the same mutex. Only the prompt is recorded, not the
    // caption or the default text.
    Log(ask.prompt);
    std::lock_guard<std::mutex> g(lock_);
    if (dialogReplies_.empty()) return {}; // nobody to answer: cancel, never wait
    // Replies are used up in the order they were queued, whatever kind of dialog asks, so a test
    // must queue them in the order its dialogs appear.
    DialogReply reply = std::move(dialogReplies_.front());
    dialogReplies_.pop_front();
    return reply;
}

void HeadlessBackend::QueueDialogReply(const DialogReply& reply)
{
    std::lock_guard<std::mutex> g(lock_);
    dialogReplies_.push_back(reply);
}

std::vector<std::string> HeadlessBackend::DialogLog() const
{
    std::lock_guard<std::mutex> g(lock_);
    return dialogLog_;
}

bool HeadlessBackend::GetGamepad(int slot, GamepadState& state)
{
    std::lock_guard<std::mutex> g(lock_);
    if (slot < 0 || slot >= kGamepadSlots) {
        state = GamepadState{};
        return false;
    }
    state = pads_[slot].state;
    return state.connected;
}

void HeadlessBackend::SetGamepad(int slot, const GamepadState& state, const std::string& name)
{
    if (slot < 0 || slot >= kGamepadSlots) return;
    bool changed;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Has to be read before the next line overwrites the old state. Only connecting or
        // disconnecting posts an event; button and stick changes are seen by polling GetGamepad.
        changed = pads_[slot].state.connected != state.connected;
        pads_[slot].state = state;
        pads_[slot].name = state.connected ? name : std::string();
    }
    if (changed) PostEvent(InputEvent_Of(InputEventKind::Gamepad));
}

void HeadlessBackend::SetGamepadVibration(int slot, uint16_t left, uint16_t right)
{
    std::lock_guard<std::mutex> g(lock_);
    if (slot < 0 || slot >= kGamepadSlots) return;
    // Kept whether or not a pad is connected, and SetGamepad does not reset it.
    pads_[slot].left = left;
    pads_[slot].right = right;
}

void HeadlessBackend::GetGamepadVibration(int slot, uint16_t& left, uint16_t& right) const
{
    std::lock_guard<std::mutex> g(lock_);
    // Zeroed first, so a bad slot reads as no vibration.
    left = right = 0;
    if (slot < 0 || slot >= kGamepadSlots) return;
    left = pads_[slot].left;
    right = pads_[slot].right;
}

bool HeadlessBackend::GetRawPad(int slot, RawPadState& state)
{
    std::lock_guard<std::mutex> g(lock_);
    if (slot < 0 || slot >= kRawPadSlots || !rawPads_[slot].state.connected) {
        // Only the flag and the counts are reset. The arrays keep what the caller had in them, so
        // entries are meaningful only below the counts.
        state.connected = false;
        state.buttonCount = state.axisCount = state.hatCount = 0;
        return false;
    }
    state = rawPads_[slot].state;
    return true;
}

std::string HeadlessBackend::RawPadName(int slot)
{
    std::lock_guard<std::mutex> g(lock_);
    if (slot < 0 || slot >= kRawPadSlots) return std::string();
    return rawPads_[slot].name;
}

void HeadlessBackend::SetRawPad(int slot, const RawPadState& state, const std::string& name)
{
    if (slot < 0 || slot >= kRawPadSlots) return;
    bool changed;
    {
        std::lock_guard<std::mutex> g(lock_);
        RawPad& pad = rawPads_[slot];
        changed = pad.state.connected != state.connected;
        pad.state = state;
        // The counts are clamped after the whole copy, which would otherwise overwrite them. They
        // bound reads of the fixed arrays: 200 buttons become 128, and a negative count becomes 0.
        pad.state.buttonCount = std::clamp(state.buttonCount, 0, kRawPadMaxButtons);
        pad.state.axisCount = std::clamp(state.axisCount, 0, kRawPadMaxAxes);
        pad.state.hatCount = std::clamp(state.hatCount, 0, kRawPadMaxHats);
        pad.name = state.connected ? name : std::string();
    }
    if (changed) PostEvent(InputEvent_Of(InputEventKind::Gamepad));
}

bool HeadlessBackend::GetLegacyJoystick(int n, LegacyJoystick& out)
{
    std::lock_guard<std::mutex> g(lock_);
    // An absent joystick thus reads as centred, 32767 on both axes, with no buttons down.
    out = LegacyJoystick{};
    if (n < 0 || n > 1 || !legacyPresent_[n]) return false;
    out = legacy_[n];
    return true;
}

void HeadlessBackend::SetLegacyJoystick(int n, bool present, const LegacyJoystick& reading)
{
    if (n < 0 || n > 1) return;
    bool changed;
    {
        std::lock_guard<std::mutex> g(lock_);
        changed = legacyPresent_[n] != present;
        legacyPresent_[n] = present;
        // Stored even when present is false; GetLegacyJoystick then hides it behind the centred
        // default.
        legacy_[n] = reading;
    }
    if (changed) PostEvent(InputEvent_Of(InputEventKind::Gamepad));
}

std::string HeadlessBackend::GamepadName(int slot)
{
    std::lock_guard<std::mutex> g(lock_);
    if (slot < 0 || slot >= kGamepadSlots) return std::string();
    return pads_[slot].name;
}

bool HeadlessBackend::OpenAudio(const AudioFormat& wanted, AudioCallback callback, void* user, AudioFormat* obtained)
{
    // Refused before anything is stored, so a failed call leaves an earlier opening as it was.
    if (callback == nullptr || wanted.channels <= 0 || wanted.sampleRate <= 0) return false;
    std::lock_guard<std::mutex> g(lock_);
    audioCallback_ = callback;
    audioUser_ = user;
    audioFormat_ = wanted;
    // Opens paused: RenderAudio does not reach the callback until PauseAudio(false).
    audioPaused_ = true;
    if (obtained) *obtained = wanted;
    return true;
}

void HeadlessBackend::CloseAudio()
{
    std::lock_guard<std::mutex> g(lock_);
    // The format is kept, so RenderAudio can still work out the buffer size after closing.
    audioCallback_ = nullptr;
    audioUser_ = nullptr;
}

void HeadlessBackend::PauseAudio(bool paused)
{
    std::lock_guard<std::mutex> g(lock_);
    audioPaused_ = paused;
}

bool HeadlessBackend::RenderAudio(void* out, int frames)
{
    AudioCallback callback;
    void* user;
    int channels;
    int sampleBytes;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Paused and closed both become a null callback. The values are copied out so that the
        // callback runs without the lock and may itself call methods of this backend.
        callback = audioPaused_ ? nullptr : audioCallback_;
        user = audioUser_;
        channels = audioFormat_.channels;
        sampleBytes = AudioSampleBytes(audioFormat_.sampleType);
    }
    // Checked before the buffer is touched, since a negative count turned into size_t would be
    // enormous.
    if (frames <= 0) return false;
    if (callback == nullptr) {
        std::memset(out, 0, size_t(sampleBytes) * size_t(frames) * size_t(channels > 0 ? channels : 1));
        return false;
    }
    callback(user, out, frames);
    return true;
}

void HeadlessBackend::AdvanceClock(int64_t microseconds)
{
    // Does nothing on the real clock, which cannot be pushed forward from here.
    if (manualClock_) Timing_AdvanceManualClock(microseconds);
}
