/*
 * Keeps a table of controller slots, refreshes it on each poll and answers button, axis and hat
 * queries from the current and the previous reading. The first kStandardPadSlots slots take the
 * backend's standard pads; the later ones take raw controllers, whose inputs go through a mapping
 * when there is one. Updating a device shifts its current reading into the previous one, and the
 * pressed and released queries compare the two. Connection changes are posted as async events. The
 * legacy joystick functions work apart from the slots and turn positions and buttons straight into
 * input events.
 */
#include "io/gamepad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "builtins/ds_map.h"
#include "io/input_events.h"
#include "platform/backend.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/shared_block.h"
#include "runner/async_events.h"
#include "runner/event.h"
#include "runner/event_lists.h"
#include "runner/game_header.h"

namespace {

// Apart from the slots and the joystick fields, this is scratch space for one pad at a time: the
// next raw pad polled overwrites it, so nothing may keep a pointer into it.
struct GamepadTable {
    std::vector<std::unique_ptr<GamepadDevice>> slots;
    RawPadState raw;                                   // the backend's reading, reused every frame
    // Mapped values come first and the raw buttons that the mapping does not name follow, so there
    // must be room for both full sets.
    float buttons[kMappedPadButtons + kRawPadMaxButtons]; // a mapped pad's layout
    float axes[kMappedPadAxes + kRawPadMaxAxes];
    // Used for buttons and then for axes, hence the larger of the two sizes.
    uint8_t named[kRawPadMaxButtons > kRawPadMaxAxes ? kRawPadMaxButtons : kRawPadMaxAxes];
    // Legacy joysticks: -1 undecided, 0 no object listens, 1 some do.
    int32_t joystickListeners = -1;
    uint32_t joystickPresence = 0x10000; // bit 0, 1 present; bit 16 query pending
};
GamepadTable s_pads;

// The input numbers of a mapped pad's first buttons and axes, in order.
constexpr int32_t kMappedButtonInputs[kMappedPadButtons] = {0,  1,  2,  3,  4,  5,  6,  7,  28, 9,  10, 11, 12, 13,
                                                            14, 15, 8,  29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
constexpr int32_t kMappedAxisInputs[kMappedPadAxes] = {16, 19, 22, 25};

// Reads a code as a button index or, with bit 0x1000, as half an axis: 0x2000 picks the negative
// half and 0x4000 is ignored. With axis 1 at -0.8 and a deadzone of 0.2, code 0x3001 gives 0.8 and
// 0x1001 gives 0. Codes out of range give 0.
float PadAmountFrom(const std::vector<float>& buttons, const std::vector<float>& axes, int32_t code, float deadzone)
{
    if (code < 0) return 0.0f;
    if (code & 0x1000) {
        int32_t axis = code & ~0x1000 & ~0x4000;
        const bool negative = (axis & 0x2000) != 0;
        axis &= ~0x2000;
        if (axis >= static_cast<int32_t>(axes.size())) return 0.0f;
        const float v = axes[size_t(axis)];
        if (negative) return v < -deadzone ? std::fabs(v) : 0.0f;
        return v > deadzone ? v : 0.0f;
    }
    return code < static_cast<int32_t>(buttons.size()) ? buttons[size_t(code)] : 0.0f;
}

void PostPadEvent(bool connected, int32_t slot)
{
    const DSMapTriple map[] = {{"event_type", 0, connected ? "gamepad discovered" : "gamepad lost"},
                               {"pad_index", double(slot), nullptr}};
    CreateAsyncEventContext(DS_MapBuild(2, map), EVENT_OTHER_ASYNC_SYSTEM);
}

// The game's option that lets the standard pads be read at all.
constexpr uint64_t kOptionStandardPads = 4;

// A standard pad's description by its kind of controller.
const char* StandardPadDescription(uint8_t type)
{
    switch (type) {
    case kPadTypeGamepad: return "XInput STANDARD GAMEPAD";
    case kPadTypeWheel: return "XInput WHEEL";
    case kPadTypeArcadeStick: return "XInput ARCADE STICK";
    case kPadTypeFlightStick: return "XInput FLIGHT STICK";
    case kPadTypeDancePad: return "XInput DANCE PAD";
    case kPadTypeGuitar: case kPadTypeGuitarAlternate: case kPadTypeGuitarBass: return "XInput GUITAR";
    case kPadTypeDrumKit: return "XInput DRUM KIT";
    case kPadTypeArcadePad: return "XInput ARCADE PAD";
    default: return "XInput device";
    }
}

void PollStandardPad(GamepadDevice& d, PlatformBackend& backend)
{
    GamepadState s;
    if (!backend.GetGamepad(d.slot, s) || !s.connected) {
        if (d.connected) d.SetDescription("");
        // Runs on each poll of an absent pad; SetConnected posts its event only when the flag
        // changes.
        d.SetConnected(false);
        return;
    }
    // The description is chosen once, on connection, and later polls leave it alone.
    if (!d.connected) {
        d.SetConnected(true);
        if (s.type == kPadTypeNamed) d.SetDescription(backend.GamepadName(d.slot).c_str());
        else d.SetDescription(StandardPadDescription(s.type));
    }
    float buttons[kStandardPadButtons];
    for (int32_t j = 0; j < kStandardPadButtons; ++j) buttons[j] = (s.buttons >> j) & 1 ? 1.0f : 0.0f;
    // Places 10 and 11 carry the triggers' analog amount instead of a bit: a trigger at 51 gives
    // 0.2.
    buttons[10] = float(s.leftTrigger) / 255.0f;
    buttons[11] = float(s.rightTrigger) / 255.0f;
    // Maps -32768 to -1 and 32767 to 1. The range has no exact middle, so a stick at 0 reads about
    // 0.000015.
    const auto axis = [](int16_t v) { return float(((double(v) + 32768.0) / 65535.0 - 0.5) * 2.0); };
    const float axes[kStandardPadAxes] = {axis(s.thumbLX), axis(s.thumbLY), axis(s.thumbRX), axis(s.thumbRY)};
    d.Update(buttons, axes);
    // SetVibration keeps the strengths within 0 to 1, so the products fit 16 bits; 0.5 is sent as
    // 32767.
    backend.SetGamepadVibration(d.slot, uint16_t(d.leftMotor * 65535.0f), uint16_t(d.rightMotor * 65535.0f));
}

// Builds the layout scripts see for a mapped pad: the fixed mapped places first, then each raw
// input the mapping leaves unused. A pad with 12 raw buttons, 10 of them named, ends with
// kMappedPadButtons + 2 buttons.
void ReadMappedPad(GamepadDevice& d, const GamepadMapping& m, const RawPadState& r)
{
    GamepadTable& t = s_pads;
    for (int32_t i = 0; i < kMappedPadButtons; ++i)
        t.buttons[i] = getMappedPadValueForMappingInput(m, kMappedButtonInputs[i], r.axes, r.axisCount, r.buttons,
                                                        r.buttonCount, r.hats, r.hatCount);
    for (int32_t i = 0; i < kMappedPadAxes; ++i)
        t.axes[i] = getMappedPadValueForMappingInput(m, kMappedAxisInputs[i], r.axes, r.axisCount, r.buttons,
                                                     r.buttonCount, r.hats, r.hatCount);
    int32_t buttons = kMappedPadButtons, axes = kMappedPadAxes;
    // Marks the raw buttons that the mapping uses, so that they are not listed a second time.
    GamepadMapping_MarkButtons(m, t.named, r.buttonCount);
    for (int32_t i = 0; i < r.buttonCount; ++i)
        if (!t.named[i]) t.buttons[buttons++] = r.buttons[i];
    // The button marks are no longer needed, so the same array now serves the axes.
    GamepadMapping_MarkAxes(m, t.named, r.axisCount);
    for (int32_t i = 0; i < r.axisCount; ++i)
        if (!t.named[i]) t.axes[axes++] = r.axes[i];
    // Must come before Update, which copies as many values as the device's counts say. A mapped
    // pad reports no hats of its own.
    d.Resize(buttons, axes, 0);
    d.Update(t.buttons, t.axes);
}

void PollRawPad(GamepadDevice& d, PlatformBackend& backend)
{
    RawPadState& r = s_pads.raw;
    // The backend numbers raw controllers from 0, while their slots start after the standard ones.
    if (!backend.GetRawPad(d.slot - kStandardPadSlots, r) || !r.connected) {
        if (d.connected) d.SetDescription("");
        d.SetConnected(false);
        return;
    }
    // These counts drive loops over fixed arrays here and in ReadMappedPad, so they are bounded
    // before use.
    r.buttonCount = std::clamp(r.buttonCount, 0, kRawPadMaxButtons);
    r.axisCount = std::clamp(r.axisCount, 0, kRawPadMaxAxes);
    r.hatCount = std::clamp(r.hatCount, 0, kRawPadMaxHats);
    // Comparing the GUID also catches one controller replaced by another between two polls.
    if (!d.connected || std::memcmp(d.guidBytes, r.guid, sizeof r.guid) != 0) {
        // A controller new to this slot: its mapping and its name.
        d.SetGUID(r.guid);
        const GamepadMapping* m = d.Mapping();
        d.SetDescription(m ? m->name.c_str() : backend.RawPadName(d.slot - kStandardPadSlots).c_str());
    }
    // Looked up on each poll, since SetMapping or ClearMapping may have changed it after the
    // controller arrived.
    if (const GamepadMapping* m = d.Mapping()) {
        ReadMappedPad(d, *m, r);
    } else {
        d.Resize(r.buttonCount, r.axisCount, r.hatCount);
        d.UpdateWithHats(r.buttons, r.axes, r.hats);
    }
    // Comes last, so that the discovery event is posted with the name and the first reading
    // already in place.
    d.SetConnected(true);
}

void QueryLegacyJoysticks()
{
    PlatformBackend& backend = Platform_Backend();
    LegacyJoystick j;
    // Assigns the whole word, which also clears the pending bit; two joysticks present give 3.
    s_pads.joystickPresence = (backend.GetLegacyJoystick(0, j) ? 1u : 0u) | (backend.GetLegacyJoystick(1, j) ? 2u : 0u);
}

} // namespace

GamepadDevice::GamepadDevice(int32_t buttons, int32_t axes, int32_t hats)
    : buttonCount(buttons), axisCount(axes), hatCount(hats)
{
    // Room for the largest layout, so that later resizes never allocate.
    const size_t maxButtons = kMappedPadButtons + kRawPadMaxButtons, maxAxes = kMappedPadAxes + kRawPadMaxAxes;
    for (auto* v : {&previousButtons, &currentButtons}) v->reserve(maxButtons), v->assign(size_t(buttons), 0.0f);
    for (auto* v : {&previousAxes, &currentAxes}) v->reserve(maxAxes), v->assign(size_t(axes), 0.0f);
    for (auto* v : {&previousHats, &currentHats}) v->reserve(kRawPadMaxHats), v->assign(size_t(hats), 0);
}

// Posts an event only on a real change. Disconnecting clears both readings, so with a threshold
// above 0 a button held at that moment does not show up as released.
void GamepadDevice::SetConnected(bool flag)
{
    const bool changed = connected != flag;
    connected = flag;
    if (changed) PostPadEvent(flag, slot);
    if (!flag) {
        std::fill(previousButtons.begin(), previousButtons.end(), 0.0f);
        std::fill(currentButtons.begin(), currentButtons.end(), 0.0f);
        std::fill(previousAxes.begin(), previousAxes.end(), 0.0f);
        std::fill(currentAxes.begin(), currentAxes.end(), 0.0f);
        std::fill(previousHats.begin(), previousHats.end(), 0);
        std::fill(currentHats.begin(), currentHats.end(), 0);
    }
}

void GamepadDevice::SetGUID(const uint8_t guid[16])
{
    // A mapping set by hand belonged to the earlier controller, so a new GUID drops it and goes
    // back to the database.
    ownMapping_.reset();
    std::memcpy(guidBytes, guid, sizeof guidBytes);
    // Two characters for each of the 16 bytes, and the terminator.
    char text[33];
    GamepadMapping_GuidText(guid, text);
    guidText = text;
    dbMapping_ = GamepadMapping_Find(guid);
    if (dbMapping_ == nullptr) g_DebugConsole.Output("No gamepad mapping found for GUID %s\n", text);
}

void GamepadDevice::SetDescription(const char* text)
{
    if (text == nullptr || std::strncmp(text, description, sizeof description) == 0) return;
    // strncpy writes no terminator when the text fills the space, so the last byte is set by hand;
    // longer text is cut.
    std::strncpy(description, text, sizeof description - 1);
    description[sizeof description - 1] = '\0';
}

// Drops the database mapping as well, so null text leaves the device with no mapping.
void GamepadDevice::SetMapping(const char* text)
{
    ClearMapping();
    if (text != nullptr) ownMapping_ = GamepadMapping_Parse(text, std::strlen(text));
}

void GamepadDevice::ClearMapping()
{
    ownMapping_.reset();
    dbMapping_ = nullptr;
}

// Shifts the current reading into the previous one, then copies the new values. The arrays must
// hold at least buttonCount and axisCount values. A null array keeps the current values, so both
// readings become equal and no press or release shows.
void GamepadDevice::Update(const float* buttons, const float* axes)
{
    previousButtons = currentButtons;
    previousAxes = currentAxes;
    if (buttons) std::copy(buttons, buttons + buttonCount, currentButtons.begin());
    if (axes) std::copy(axes, axes + axisCount, currentAxes.begin());
}

void GamepadDevice::UpdateWithHats(const float* buttons, const float* axes, const int32_t* hats)
{
    Update(buttons, axes);
    // Update leaves the hats alone, so they are shifted here.
    previousHats = currentHats;
    if (hats) std::copy(hats, hats + hatCount, currentHats.begin());
}

void GamepadDevice::Resize(int32_t buttons, int32_t axes, int32_t hats)
{
    // Shrinking a vector keeps its capacity, so the constructor's reserve remains the upper limit
    // here.
    buttons = std::clamp(buttons, 0, int32_t(currentButtons.capacity()));
    axes = std::clamp(axes, 0, int32_t(currentAxes.capacity()));
    hats = std::clamp(hats, 0, int32_t(currentHats.capacity()));
    // Both readings change size together, which keeps them comparable place by place. New places
    // start at 0, so a button already down in a new place counts as pressed after the next Update.
    if (buttons != buttonCount) {
        previousButtons.resize(size_t(buttons), 0.0f);
        currentButtons.resize(size_t(buttons), 0.0f);
        buttonCount = buttons;
    }
    if (axes != axisCount) {
        previousAxes.resize(size_t(axes), 0.0f);
        currentAxes.resize(size_t(axes), 0.0f);
        axisCount = axes;
    }
    if (hats != hatCount) {
        previousHats.resize(size_t(hats), 0);
        currentHats.resize(size_t(hats), 0);
        hatCount = hats;
    }
}

// A NaN strength stops its motor: the clamp would keep it, and the poll's
// conversion to the motor's 16-bit level has no value for it.
void GamepadDevice::SetVibration(float left, float right)
{
    leftMotor = std::isnan(left) ? 0.0f : std::clamp(left, 0.0f, 1.0f);
    rightMotor = std::isnan(right) ? 0.0f : std::clamp(right, 0.0f, 1.0f);
}

float GamepadDevice::Amount(int32_t code, bool previous) const
{
    return previous ? PadAmountFrom(previousButtons, previousAxes, code, axisDeadzone)
                    : PadAmountFrom(currentButtons, currentAxes, code, axisDeadzone);
}

// The sign test matters when the threshold is 0: Amount answers 0 for a negative code, which would
// otherwise count as down.
bool GamepadDevice::ButtonDown(int32_t code) const { return code >= 0 && Amount(code, false) >= buttonThreshold; }
bool GamepadDevice::ButtonPressed(int32_t code) const
{
    // True only for the poll in which the amount crosses the threshold: with 0.5, a change from
    // 0.2 to 0.7 is a press, and staying at 0.7 is not.
    return code >= 0 && Amount(code, false) >= buttonThreshold && Amount(code, true) < buttonThreshold;
}
bool GamepadDevice::ButtonReleased(int32_t code) const
{
    return code >= 0 && Amount(code, false) < buttonThreshold && Amount(code, true) >= buttonThreshold;
}
float GamepadDevice::ButtonValue(int32_t code) const { return Amount(code, false); }

// Here bit 0x1000 makes the code name a button, the reverse of its meaning in PadAmountFrom, and
// 0x8000 flips the sign of an axis.
float GamepadDevice::AxisValue(int32_t code) const
{
    if (code < 0) return 0.0f;
    if (code & 0x1000) {
        const int32_t b = code & ~0x1000;
        return b < buttonCount ? currentButtons[size_t(b)] : 0.0f;
    }
    const float sign = (code & 0x8000) ? -1.0f : 1.0f;
    const int32_t a = code & ~0x8000;
    if (a >= axisCount) return 0.0f;
    const float v = currentAxes[size_t(a)];
    const float d = axisDeadzone;
    float r = v;
    // Rescales what lies beyond the deadzone so that the value grows from 0 at its edge to 1 at
    // full tilt: with 0.2, an axis at 0.6 gives 0.4 / 0.8 = 0.5. A deadzone of 1 or more takes its
    // own branch, which avoids dividing by zero.
    if (d > 0.0f) {
        if (d > std::fabs(v)) r = 0.0f;
        else if (d >= 1.0f) r = v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f;
        else r = (v > 0.0f ? 1.0f : -1.0f) * (std::fabs(v) - d) / (1.0f - d);
    }
    return r * sign;
}

int32_t GamepadDevice::HatValue(int32_t index) const
{
    return index >= 0 && index < hatCount ? currentHats[size_t(index)] : 0;
}

void Gamepad_Init()
{
    // Gamepad_CreateSlots appends, so the old slots must go first when this is called again.
    Gamepad_Shutdown();
    Gamepad_CreateSlots(g_CommandLine.noDirectInput ? 0 : kRawPadSlots);
    s_pads.joystickPresence = 0x10000;
}

// The table must be empty on entry: each device takes its loop index as its slot number, and
// Gamepad_Slot looks devices up by position.
void Gamepad_CreateSlots(int32_t rawSlots)
{
    const int32_t count = kStandardPadSlots + std::clamp(rawSlots, 0, kRawPadSlots);
    g_DebugConsole.Output("Attempting to set gamepadcount to %d\n", count);
    for (int32_t i = 0; i < count; ++i) {
        // Raw slots start at the largest raw size; the first poll that finds a controller resizes
        // them to what it has.
        auto d = i < kStandardPadSlots ? std::make_unique<GamepadDevice>(kStandardPadButtons, kStandardPadAxes, 0)
                                       : std::make_unique<GamepadDevice>(kRawPadMaxButtons, kRawPadMaxAxes, 0);
        d->slot = i;
        s_pads.slots.push_back(std::move(d));
    }
}

void Gamepad_Poll()
{
    PlatformBackend& backend = Platform_Backend();
    // The standard pads only when the game asks for them, and not while the
    // window is in the background (they keep their last state).
    const bool standard =
        (g_GameHeader.optionFlags & kOptionStandardPads) != 0 && SharedRunnerBlock_Get().windowActive != 0;
    // The raw controllers first, then the standard pads: a frame that sees
    // both change reports the raw slots' events first.
    for (auto& d : s_pads.slots)
        if (d->slot >= kStandardPadSlots) PollRawPad(*d, backend);
    // Vibration is sent from PollStandardPad, so changes of strength also wait while these pads
    // are skipped.
    if (!standard) return;
    for (auto& d : s_pads.slots)
        if (d->slot < kStandardPadSlots) PollStandardPad(*d, backend);
}

void Gamepad_DeviceChanged()
{
    // While the listeners are still undecided nothing is asked here: the pending bit makes
    // Joystick_Events ask when it needs to.
    if (s_pads.joystickListeners > 0) QueryLegacyJoysticks();
}

void Gamepad_AnnounceConnected()
{
    // Posts the event directly, since SetConnected would stay silent for a pad whose flag is
    // already set.
    for (auto& d : s_pads.slots)
        if (d->connected) PostPadEvent(true, d->slot);
}

void Gamepad_Shutdown()
{
    g_DebugConsole.Output("Attempting to set gamepadcount to %d\n", 0);
    s_pads.slots.clear();
}

int32_t Gamepad_SlotCount() { return static_cast<int32_t>(s_pads.slots.size()); }

// The table keeps ownership, so the pointer is good only until Gamepad_Shutdown. An index out of
// range gives null, which the query functions turn into false or 0.
GamepadDevice* Gamepad_Slot(int32_t index)
{
    return index >= 0 && index < Gamepad_SlotCount() ? s_pads.slots[size_t(index)].get() : nullptr;
}

// Turns a script constant into a button code for the given slot. Values up to 0x7FFF pass
// unchanged, which lets the axis codes of PadAmountFrom through. A result of -1 reads as not
// pressed, with a value of 0.
int32_t GamepadButtonToIndex(int32_t pad, int32_t constant)
{
    if (constant <= 0x7FFF) return constant;
    const bool standard = pad >= 0 && pad < kStandardPadSlots;
    if (constant >= GP_FACE1 && constant <= GP_PADR) {
        // Standard pads keep their buttons in the backend's bit order, so they need this table;
        // raw slots use the constant's own offset. GP_FACE1 becomes 12 on a standard pad and 0 on
        // a raw one.
        static const int32_t kStandard[] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
        const int32_t i = constant - GP_FACE1;
        return standard ? kStandard[i] : i;
    }
    // On raw slots these follow the 16 places above, so GP_GUIDE is 16; standard pads do not have
    // them.
    if (constant >= GP_GUIDE && constant <= GP_MISC6) return standard ? -1 : 16 + (constant - GP_GUIDE);
    return standard ? -1 : constant;
}

bool Gamepad_ButtonState(int32_t pad, int32_t constant, GamepadButtonState state)
{
    const GamepadDevice* d = Gamepad_Slot(pad);
    if (!d) return false;
    const int32_t index = GamepadButtonToIndex(pad, constant);
    switch (state) {
    case GamepadButtonState::Pressed: return d->ButtonPressed(index);
    case GamepadButtonState::Released: return d->ButtonReleased(index);
    default: return d->ButtonDown(index);
    }
}

double Gamepad_ButtonValueOf(int32_t pad, int32_t constant)
{
    const GamepadDevice* d = Gamepad_Slot(pad);
    return d ? d->ButtonValue(GamepadButtonToIndex(pad, constant)) : 0.0;
}

double Gamepad_AxisValueOf(int32_t pad, int32_t constant)
{
    const GamepadDevice* d = Gamepad_Slot(pad);
    return d ? d->AxisValue(Gamepad_MapAxisCode(pad, constant)) : 0.0;
}

int32_t Gamepad_MapAxisCode(int32_t pad, int32_t constant)
{
    if (constant <= 0x7FFF) return constant;
    const bool standard = pad >= 0 && pad < kStandardPadSlots;
    switch (constant) {
    case GP_AXISLH: return 0;
    // Bit 0x8000 makes AxisValue negate the reading, so a standard pad's vertical axis at 0.5 is
    // reported as -0.5. Raw slots are not flipped.
    case GP_AXISLV: return standard ? 0x8001 : 1;
    case GP_AXISRH: return 2;
    case GP_AXISRV: return standard ? 0x8003 : 3;
    default: return standard ? 0 : constant;
    }
}

// Makes the next Joystick_Events count the listeners and look for joysticks again; without it, an
// earlier answer of no listeners would stand.
void Joystick_Reset()
{
    s_pads.joystickListeners = -1;
    s_pads.joystickPresence = 0x10000;
}

void Joystick_Events()
{
    if (g_CommandLine.noDirectInput) return;
    // Counted once and kept until Joystick_Reset, so calls in a game without listeners end early.
    if (s_pads.joystickListeners < 0) {
        int32_t sum = 0;
        // Covers what the loop below can send: 16 to 28 for the first joystick and 31 to 43 for
        // the second. The four numbers left out are never sent.
        for (int32_t sub = 16; sub <= 43; ++sub)
            if (sub != 20 && sub != 29 && sub != 30 && sub != 35) sum += ObjectLists_Count(EVENT_MOUSE, sub);
        s_pads.joystickListeners = sum > 0 ? 1 : 0;
    }
    if (s_pads.joystickListeners == 0) return;
    if (s_pads.joystickPresence & 0x10000) QueryLegacyJoysticks();
    if ((s_pads.joystickPresence & 3) == 0) return;
    PlatformBackend& backend = Platform_Backend();
    for (int32_t n = 0; n < 2; ++n) {
        LegacyJoystick j;
        // A joystick that gives no reading is skipped, but its presence bit stays until the next
        // query.
        if (!(s_pads.joystickPresence & (1u << n)) || !backend.GetLegacyJoystick(n, j)) continue;
        const int32_t base = n == 0 ? 16 : 31;
        // Positions from 20000 to 44000 count as centred and send nothing. Beyond them the event
        // is sent on each call for as long as the stick is held, and a diagonal sends two.
        if (j.x < 20000) Input_SendJoystickEvent(base);
        if (j.x > 44000) Input_SendJoystickEvent(base + 1);
        if (j.y < 20000) Input_SendJoystickEvent(base + 2);
        if (j.y > 44000) Input_SendJoystickEvent(base + 3);
        // Button 1 sends base + 5, which is 21 for the first joystick and 36 for the second.
        for (int32_t b = 1; b <= 8; ++b)
            if (j.buttons & (1u << (b - 1))) Input_SendJoystickEvent(base + 4 + b);
    }
}
