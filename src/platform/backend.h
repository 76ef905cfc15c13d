// The platform backend: what the operating system gives the runtime's window,
// input, dialog and audio code. SDL2 with a display; headless (no window,
// events injected, optional manual clock) otherwise or when
// HOLVANE_HEADLESS=1. A headless dialog never blocks: it logs its text on the
// debug console and answers its default.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_event.h"

struct DisplayInfo {
    int x = 0, y = 0, width = 0, height = 0;
    int refreshRate = 60;
    bool primary = false;
};

struct WindowOptions {
    bool resizable = false;
    bool borderless = false;
    bool fullscreen = false;
    bool hidden = false;
    bool openGL = true; // the window carries an OpenGL surface for the renderer
};

enum class CursorKind {
    None,
    Arrow,
    Cross,
    IBeam,
    SizeNESW,
    SizeNS,
    SizeNWSE,
    SizeWE,
    UpArrow,
    Wait,
    Hand,
    No,
    AppStarting,
    Help,
    SizeAll,
};

// A pad in the four-slot layout of the standard gamepad interface.
// Controller kinds, numbered as the sub-types of the system's standard
// controller interface (any other number: a device of no known kind), and
// kPadTypeNamed for a controller of another family, which goes by its name.
constexpr uint8_t kPadTypeUnknown = 0, kPadTypeGamepad = 1, kPadTypeWheel = 2, kPadTypeArcadeStick = 3,
                  kPadTypeFlightStick = 4, kPadTypeDancePad = 5, kPadTypeGuitar = 6, kPadTypeGuitarAlternate = 7,
                  kPadTypeDrumKit = 8, kPadTypeGuitarBass = 11, kPadTypeArcadePad = 19, kPadTypeNamed = 0xFF;
struct GamepadState {
    bool connected = false;
    uint8_t type = kPadTypeNamed; // kPadType*
    uint16_t buttons = 0;         // kPad* bits
    uint8_t leftTrigger = 0, rightTrigger = 0;
    int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0; // up is positive
};
constexpr int kGamepadSlots = 4;
constexpr uint16_t kPadDpadUp = 0x0001, kPadDpadDown = 0x0002, kPadDpadLeft = 0x0004, kPadDpadRight = 0x0008,
                   kPadStart = 0x0010, kPadBack = 0x0020, kPadLeftThumb = 0x0040, kPadRightThumb = 0x0080,
                   kPadLeftShoulder = 0x0100, kPadRightShoulder = 0x0200, kPadA = 0x1000, kPadB = 0x2000,
                   kPadX = 0x4000, kPadY = 0x8000;

// A raw game controller: a device the standard layout does not cover, read as
// it reports itself. Counts are capped at the array sizes.
constexpr int kRawPadSlots = 8;
constexpr int kRawPadMaxButtons = 128, kRawPadMaxAxes = 40, kRawPadMaxHats = 8;
struct RawPadState {
    bool connected = false;
    uint8_t guid[16] = {}; // bus, vendor and product in the mapping database's form
    int buttonCount = 0, axisCount = 0, hatCount = 0;
    float buttons[kRawPadMaxButtons] = {}; // 0 or 1
    float axes[kRawPadMaxAxes] = {};       // -1 to 1
    int32_t hats[kRawPadMaxHats] = {};     // 1 up, 2 right, 4 down, 8 left
};
// The legacy joystick reading: axes 0 to 65535 (32767 centred), buttons 1 to 8 in bits 0 to 7.
struct LegacyJoystick {
    uint32_t x = 32767, y = 32767, buttons = 0;
};

enum class AudioSampleType : uint8_t { Float32, Int16, UInt8 };
constexpr int AudioSampleBytes(AudioSampleType t) { return t == AudioSampleType::Float32 ? 4 : t == AudioSampleType::Int16 ? 2 : 1; }

struct AudioFormat {
    int sampleRate = 48000;
    int channels = 2;
    int framesPerBuffer = 1024;
    // The sample type is always the one asked for (the backend converts); the
    // rate and, unless fixedChannels, the channel count may differ from it.
    AudioSampleType sampleType = AudioSampleType::Float32;
    bool fixedChannels = true;
};
// Fills frames * channels interleaved samples of the opened sample type. Runs
// on the audio thread.
using AudioCallback = void (*)(void* user, void* out, int frames);
// Receives frames * channels captured samples of the opened sample type. Runs
// on the capture thread.
using AudioCaptureCallback = void (*)(void* user, const void* in, int frames);

// Audio device events a backend can tell: an output device arrived, or the
// output device it has open went away.
// They go to the platform callbacks' audioDeviceChanged, on the thread that
// reads the messages (the main thread).
enum class AudioDeviceEvent : uint8_t { OutputAdded, OpenOutputRemoved };

// Default answers of the dialogs (used as they are when headless).
constexpr int kMessageBoxOk = 1;
constexpr int kErrorDialogAbort = 1;
constexpr int kErrorDialogIgnore = 0;

// What a dialog asks: kind, caption, prompt (or message), default text (the
// user name of a login), password (login only).
enum class DialogKind { Text, Question, Message, Login };
struct DialogAsk {
    DialogKind kind = DialogKind::Message;
    std::string caption;
    std::string prompt;
    std::string text;
    std::string password;
};
// ok: OK or Yes pressed; text: the entered text (the user name); password: login only.
struct DialogReply {
    bool ok = false;
    std::string text;
    std::string password;
};

class PlatformBackend {
public:
    virtual ~PlatformBackend() = default;
    virtual const char* Name() const = 0;
    virtual bool IsHeadless() const = 0;

    // The main window (one at a time).
    virtual bool CreateMainWindow(int width, int height, const WindowOptions& options) = 0;
    virtual void DestroyMainWindow() = 0;
    virtual bool HasWindow() const = 0;
    virtual void* NativeWindow() const = 0; // the backend's window object, or null
    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string Caption() const = 0;
    virtual void GetClientSize(int& width, int& height) const = 0;
    virtual void SetClientSize(int width, int height) = 0;
    virtual void GetWindowPosition(int& x, int& y) const = 0;
    virtual void SetWindowPosition(int x, int y) = 0;
    virtual void SetFullscreen(bool on) = 0;
    virtual bool IsFullscreen() const = 0;
    virtual bool HasFocus() const = 0;
    // The window's frame (title bar and border) on or off; the client area stays put.
    virtual void SetBordered(bool on) = 0;
    virtual bool IsBordered() const = 0;
    virtual void Minimise() = 0;
    virtual void Restore() = 0;
    virtual bool IsMinimised() const = 0;
    // Shows the window and raises it above other programs' windows.
    virtual void Raise() = 0;
    // Gives the window the keyboard focus (the start of a game).
    virtual void TakeFocus() = 0;
    // Client-size limits the user's resizing keeps to (0 or less: none).
    virtual void SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) = 0;
    // The pointer's position on the screen as the system reports it.
    virtual void GetScreenMousePosition(int& x, int& y) const = 0;

    // The window's and the devices' events (platform/input_event.h), oldest
    // first. GetEvent answers false when none is pending.
    virtual bool GetEvent(InputEvent& out) = 0;
    virtual void PostEvent(const InputEvent& event) = 0;
    // Blocks until an event is pending or about the given time (µs) has
    // passed; the system's timer may add up to a millisecond. Answers whether
    // an event is pending. By default the time simply passes.
    virtual bool WaitEvent(int64_t timeoutMicroseconds);
    void PostQuit() { PostEvent(InputEvent_Of(InputEventKind::Quit)); }

    // Displays attached to the desktop, in enumeration order.
    virtual int DisplayCount() const = 0;
    virtual DisplayInfo Display(int index) const = 0;

    virtual void SetCursor(CursorKind kind) = 0;
    virtual void SetMousePosition(int x, int y) = 0; // client coordinates

    virtual std::string GetClipboardText() = 0;
    virtual void SetClipboardText(const std::string& text) = 0;

    // Top-most message box with one OK button; answers kMessageBoxOk.
    virtual int MessageBox(const std::string& text, const std::string& caption) = 0;
    // An open-file picker; nothing when cancelled or not available.
    virtual std::optional<std::string> OpenFileDialog(const std::string& filterName,
                                                      const std::string& pattern) = 0;
    // The script error dialog: kErrorDialogAbort or kErrorDialogIgnore (only
    // offered when ignoreAllowed). Copy puts the text on the clipboard.
    virtual int ErrorDialog(const std::string& text, bool ignoreAllowed) = 0;
    // A dialog that asks the player (text query, question, message, login).
    // Answers at once with the player's reply; a backend that cannot show the
    // kind answers cancel (the default). Never blocks when headless.
    virtual DialogReply AskDialog(const DialogAsk& ask);

    virtual bool GetGamepad(int slot, GamepadState& state) = 0;
    virtual void SetGamepadVibration(int slot, uint16_t left, uint16_t right) = 0;
    virtual std::string GamepadName(int slot) = 0;
    // Raw slots 0 to kRawPadSlots - 1; a device keeps its slot while attached.
    // False (state.connected false, counts 0) for an empty slot.
    virtual bool GetRawPad(int slot, RawPadState& state)
    {
        (void)slot;
        state.connected = false;
        state.buttonCount = state.axisCount = state.hatCount = 0;
        return false;
    }
    virtual std::string RawPadName(int slot)
    {
        (void)slot;
        return std::string();
    }
    // The system's own controller mappings, one a line ("" when it has none).
    virtual std::string BuiltinGamepadMappings() { return std::string(); }
    // Joystick n (0 or 1) of the system's device order; false when absent.
    virtual bool GetLegacyJoystick(int n, LegacyJoystick& out)
    {
        (void)n;
        out = LegacyJoystick{};
        return false;
    }

    // Audio output through the callback; obtained (when given) receives the
    // format actually opened.
    virtual bool OpenAudio(const AudioFormat& wanted, AudioCallback callback, void* user,
                           AudioFormat* obtained) = 0;
    virtual void CloseAudio() = 0;
    virtual void PauseAudio(bool paused) = 0;

    // Audio capture (one device at a time): the capture devices' names, and
    // the device of an index opened paused with its packets going to the
    // callback in the format asked (the backend converts). None by default.
    virtual std::vector<std::string> CaptureDeviceNames() { return {}; }
    virtual bool OpenAudioCapture(int, const AudioFormat&, AudioCaptureCallback, void*, AudioFormat*) { return false; }
    virtual void CloseAudioCapture() {}
    virtual void PauseAudioCapture(bool) {}

protected:
    // Hands a device event to the platform callbacks' audioDeviceChanged.
    static void NotifyAudioDevice(AudioDeviceEvent event);
};

enum class BackendChoice { Auto, Headless, Sdl };

// True when HOLVANE_HEADLESS=1 or no display is reachable.
bool Backend_WantsHeadless();
// Makes the process backend (replacing any earlier one). Auto picks SDL2 when
// a display is available and headless is not asked for; an SDL2 start that
// fails falls back to headless. Answers the backend now in use.
PlatformBackend& Backend_Init(BackendChoice choice = BackendChoice::Auto);
// The process backend; made on first use with BackendChoice::Auto.
PlatformBackend& Platform_Backend();
// Whether a backend is in use (without making one).
bool Backend_Started();
// Takes ownership of a backend made elsewhere (tests); answers it.
PlatformBackend& Backend_Install(std::unique_ptr<PlatformBackend> backend);
void Backend_Shutdown();
