// Gamepad slots: 0 to 3 hold standard-layout pads (the system's game
// controllers read in that layout), 4 to 11 raw controllers read as they
// report themselves and translated by the mapping database when it knows
// them. Polled once per frame inside the input poll; a change of connection
// posts the System event "gamepad discovered" or "gamepad lost". The standard
// pads are read only when the game's option bit 2 allows it and not while the
// window is in the background (they keep their last state); one of the
// standard family is described by its kind ("XInput STANDARD GAMEPAD", ...),
// any other by its name. Also the legacy joystick pass: two joysticks
// reported as Mouse event subtypes.
//
// Invariants:
// - A slot's device object lives from Gamepad_Init to Gamepad_Shutdown; the
//   state arrays are sized once for the largest layout, so a steady frame
//   allocates nothing.
// - Every reader checks its code against the array it reads; an empty slot
//   reads zeros and false.
// - A vanished device is seen at the next poll: its slot is emptied and the
//   "gamepad lost" event is posted once (only a change of the flag posts).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/gamepad_mapping.h"
#include "core/input_service.h"

constexpr int32_t kStandardPadSlots = 4;
constexpr int32_t kStandardPadButtons = 16, kStandardPadAxes = 4;
constexpr int32_t kMappedPadButtons = 28, kMappedPadAxes = 4;
constexpr int32_t kGamepadDescriptionMax = 512;

// Script constants of buttons and axes.
enum : int32_t {
    GP_FACE1 = 32769,
    GP_SHOULDERLB = 32775,
    GP_PADR = 32784,
    GP_AXISLH = 32785,
    GP_AXISLV = 32786,
    GP_AXISRH = 32787,
    GP_AXISRV = 32788,
    GP_GUIDE = 32799,
    GP_MISC6 = 32810,
};

class GamepadDevice {
public:
    GamepadDevice(int32_t buttons, int32_t axes, int32_t hats);

    bool connected = false;
    int32_t buttonCount = 0, axisCount = 0, hatCount = 0;
    std::vector<float> previousButtons, currentButtons, currentAxes, previousAxes;
    std::vector<int32_t> currentHats, previousHats;
    float buttonThreshold = 0.5f;
    float axisDeadzone = 0.0f;
    float leftMotor = 0.0f, rightMotor = 0.0f;
    std::string guidText; // "" when none
    char description[kGamepadDescriptionMax] = {};

    // Posts the connection event when the flag changes; a false flag zeroes the state.
    void SetConnected(bool flag);
    // Stores the GUID text and attaches the database's mapping for it.
    void SetGUID(const uint8_t guid[16]);
    void SetDescription(const char* text);
    // The text parsed as one mapping replaces the device's (none when it does not parse).
    void SetMapping(const char* text);
    void ClearMapping();
    const GamepadMapping* Mapping() const { return ownMapping_ ? ownMapping_.get() : dbMapping_; }
    // previous := current, then the new values (null leaves current as it was).
    void Update(const float* buttons, const float* axes);
    void UpdateWithHats(const float* buttons, const float* axes, const int32_t* hats);
    // New counts within the arrays' capacity; new elements start at 0.
    void Resize(int32_t buttons, int32_t axes, int32_t hats);
    void SetVibration(float left, float right);

    bool ButtonDown(int32_t code) const;
    bool ButtonPressed(int32_t code) const;
    bool ButtonReleased(int32_t code) const;
    float ButtonValue(int32_t code) const;
    float AxisValue(int32_t code) const;
    int32_t HatValue(int32_t index) const;

    int32_t slot = -1;
    uint8_t guidBytes[16] = {};

private:
    float Amount(int32_t code, bool previous) const;
    const GamepadMapping* dbMapping_ = nullptr;
    std::unique_ptr<GamepadMapping> ownMapping_;
};

// Start-up: the slots (12, or 4 with -nodirectinput), all disconnected.
void Gamepad_Init();
// Appends the four standard slots and rawSlots raw ones (at most 8), all
// disconnected.
void Gamepad_CreateSlots(int32_t rawSlots);
// Per frame from the input poll: reads every slot from the backend.
void Gamepad_Poll();
// On the device-change notification: the legacy joysticks are queried again.
void Gamepad_DeviceChanged();
// "gamepad discovered" again for every connected slot (game restart).
void Gamepad_AnnounceConnected();
void Gamepad_Shutdown();
int32_t Gamepad_SlotCount();
// The slot's device, or null for a bad index.
GamepadDevice* Gamepad_Slot(int32_t index);
int32_t GamepadButtonToIndex(int32_t pad, int32_t constant);
// A slot's button, trigger and axis by the runtime's gamepad constants, as the
// gamepad builtins read them (false or 0 for a slot that does not exist).
bool Gamepad_ButtonState(int32_t pad, int32_t constant, GamepadButtonState state);
double Gamepad_ButtonValueOf(int32_t pad, int32_t constant);
double Gamepad_AxisValueOf(int32_t pad, int32_t constant);
int32_t Gamepad_MapAxisCode(int32_t pad, int32_t constant);
// The legacy joystick pass (Mouse event subtypes 16 to 43).
void Joystick_Events();
// Forgets the legacy pass's first-run decision (a new game's event lists).
void Joystick_Reset();
