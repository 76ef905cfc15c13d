/*
 * Connects script calls to the gamepad slots and the mapping database. A handler converts its
 * arguments, finds the slot through Gamepad_Slot or hands the pad number to a gamepad call, and
 * writes the answer into the result value. Handlers that differ only in a field or a button state
 * share one template. No state is kept here: device settings live in the slot objects and mapping
 * text goes to the database. Registration binds the script names to the handlers and fills the
 * database, which has to happen before slots exist because devices keep plain pointers into it.
 */
#include "io/gamepad_builtins.h"

#include <string>

#include "builtins/argpad.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "io/gamepad.h"
#include "io/gamepad_mapping.h"
#include "platform/console.h"

namespace {

void PadReal(RValue& result, double d) { RValue_AssignReal(&result, d); }

// The slot named by argument 0, or null for a bad index.
GamepadDevice* PadArg(RValue* args) { return Gamepad_Slot(Arg_GetInt32(args, 0)); }

void F_PadIsSupported(RValue& r, CInstance*, CInstance*, int, RValue*) { PadReal(r, 1); }
// Counts slots, not plugged-in pads, so a script looping over the result still has to ask which of
// them are connected.
void F_PadDeviceCount(RValue& r, CInstance*, CInstance*, int, RValue*) { PadReal(r, Gamepad_SlotCount()); }

void F_PadIsConnected(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    GamepadDevice* d = PadArg(a.get());
    PadReal(r, d && d->connected ? 1 : 0);
}

void F_PadDescription(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    GamepadDevice* d = PadArg(a.get());
    RValue_SetString(&r, d ? d->description : "");
}

void F_PadGuid(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    GamepadDevice* d = PadArg(a.get());
    // Three answers are possible: the out-of-range text for a bad index, "none" for a slot whose
    // GUID text is empty, else the GUID text itself.
    RValue_SetString(&r, !d ? "device index out of range" : d->guidText.empty() ? "none" : d->guidText.c_str());
}

// The button threshold and the axis dead zone: a real from 0 to 1 per slot.
template <float GamepadDevice::*Field>
void F_PadGetUnit(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    GamepadDevice* d = PadArg(a.get());
    PadReal(r, d ? d->*Field : 0.0);
}

// These are named arrays because a string literal cannot be a template argument; an object with
// static storage can, and F_PadSetUnit takes its message that way.
constexpr char kThresholdRange[] = "Button threshold is outside the accepted range";
constexpr char kDeadzoneRange[] = "Axis dead zone is outside the accepted range";

template <float GamepadDevice::*Field, const char* RangeError>
void F_PadSetUnit(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    GamepadDevice* d = PadArg(a.get());
    const double v = Arg_GetReal(a.get(), 1);
    // Tested before the range, so a bad pad index stays silent even when the value is out of range
    // too.
    if (!d) return;
    if (v < 0.0 || v > 1.0) {
        Runtime_ReportErrorText(RangeError);
        return;
    }
    d->*Field = float(v);
}

// Serves the button, axis and hat counts. Unlike the threshold and dead zone, which any existing
// slot answers, a count is given only while the pad is connected and is 0 otherwise.
template <int32_t GamepadDevice::*Count>
void F_PadCount(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    GamepadDevice* d = PadArg(a.get());
    PadReal(r, d && d->connected ? d->*Count : 0);
}

// The state is a template argument, so held, pressed and released become three separate functions
// with the plain builtin signature, each of which can be registered by itself.
template <GamepadButtonState State>
void F_PadButtonCheck(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    PadReal(r, Gamepad_ButtonState(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1), State) ? 1 : 0);
}

void F_PadButtonValue(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    PadReal(r, Gamepad_ButtonValueOf(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1)));
}

void F_PadAxisValue(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    PadReal(r, Gamepad_AxisValueOf(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1)));
}

void F_PadHatValue(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    GamepadDevice* d = PadArg(a.get());
    const int32_t hat = Arg_GetInt32(a.get(), 1);
    PadReal(r, d ? d->HatValue(hat) : 0);
}

void F_PadRemoveMapping(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (GamepadDevice* d = PadArg(a.get())) d->ClearMapping();
}

void F_PadTestMapping(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    GamepadDevice* d = PadArg(a.get());
    // The text is converted before the slot is tested, so argument 1 is read even when the pad
    // index is bad and the text goes unused.
    const char* text = Arg_GetString(a.get(), 1);
    if (d) d->SetMapping(text);
}

void F_PadGetMapping(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    GamepadDevice* d = PadArg(a.get());
    if (!d) {
        RValue_SetString(&r, "device index out of range");
        return;
    }
    // Mapping() prefers the device's own mapping, as set by gamepad_test_mapping, and falls back
    // to the one attached from the database.
    const GamepadMapping* m = d->Mapping();
    // The string made by ToString is a temporary that lives until the end of this statement, so
    // its c_str() must not be kept in a variable for later use.
    RValue_SetString(&r, m ? m->ToString().c_str() : "no mapping");
}

void F_PadSetVibration(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    GamepadDevice* d = PadArg(a.get());
    const double left = Arg_GetReal(a.get(), 1), right = Arg_GetReal(a.get(), 2);
    if (d) d->SetVibration(float(left), float(right));
}

// Does nothing and leaves the result untouched; the name stays registered so that scripts calling
// it still resolve.
void F_PadEnumerate(RValue&, CInstance*, CInstance*, int, RValue*) {}

void F_PadAddMappingString(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // The success flag is dropped here, so a script learns nothing from the result; the file
    // variant below answers the number of mappings added.
    GamepadMapping_AddText(Arg_GetString(a.get(), 0));
}

void F_PadAddMappingFile(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    PadReal(r, GamepadMapping_LoadFile(Arg_GetString(a.get(), 0)));
}

void F_PadHardwareMappings(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(&r, GamepadMapping_DatabaseText().c_str());
}

// Both arguments are converted and discarded; no device is touched. Registered under both
// spellings of the name.
void F_PadSetColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    (void)Arg_GetInt32(a.get(), 0);
    (void)Arg_GetInt32(a.get(), 1);
}

// No device has options here: the name is reported and nothing changes.
const char* PadOptionName(const RValue* v) { return RValue_Kind(v) == RV_STRING ? Arg_GetString(v, 0) : ""; }

// Answers false in every case. The console line appears for any existing slot, connected or not,
// and shows an empty name when the option is not a string.
void F_PadSetOption(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    const int32_t pad = Arg_GetInt32(a.get(), 0);
    RValue_AssignBool(&r, false);
    if (Gamepad_Slot(pad)) g_DebugConsole.Output("Failed to set option '%s' for gamepad %d.\n", PadOptionName(a.get() + 1), pad);
}

// Answers undefined in every case, set before the slot is looked at, so a bad index gives the same
// result without the console line.
void F_PadGetOption(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const int32_t pad = Arg_GetInt32(a.get(), 0);
    RValue_SetUndefined(&r);
    if (Gamepad_Slot(pad)) g_DebugConsole.Output("Could not get option '%s' for gamepad %d.\n", PadOptionName(a.get() + 1), pad);
}

} // namespace

void Gamepad_RegisterBuiltins()
{
    Code_Function_Add("gamepad_is_supported", F_PadIsSupported, 0);
    Code_Function_Add("gamepad_get_device_count", F_PadDeviceCount, 0);
    Code_Function_Add("gamepad_is_connected", F_PadIsConnected, 1);
    Code_Function_Add("gamepad_get_description", F_PadDescription, 1);
    Code_Function_Add("gamepad_get_button_threshold", F_PadGetUnit<&GamepadDevice::buttonThreshold>, 1);
    Code_Function_Add("gamepad_set_button_threshold", (F_PadSetUnit<&GamepadDevice::buttonThreshold, kThresholdRange>), 2);
    Code_Function_Add("gamepad_get_axis_deadzone", F_PadGetUnit<&GamepadDevice::axisDeadzone>, 1);
    Code_Function_Add("gamepad_set_axis_deadzone", (F_PadSetUnit<&GamepadDevice::axisDeadzone, kDeadzoneRange>), 2);
    Code_Function_Add("gamepad_button_count", F_PadCount<&GamepadDevice::buttonCount>, 1);
    Code_Function_Add("gamepad_button_check", F_PadButtonCheck<GamepadButtonState::Held>, 2);
    Code_Function_Add("gamepad_button_check_pressed", F_PadButtonCheck<GamepadButtonState::Pressed>, 2);
    Code_Function_Add("gamepad_button_check_released", F_PadButtonCheck<GamepadButtonState::Released>, 2);
    Code_Function_Add("gamepad_button_value", F_PadButtonValue, 2);
    Code_Function_Add("gamepad_axis_count", F_PadCount<&GamepadDevice::axisCount>, 1);
    Code_Function_Add("gamepad_axis_value", F_PadAxisValue, 2);
    Code_Function_Add("gamepad_hat_value", F_PadHatValue, 2);
    Code_Function_Add("gamepad_hat_count", F_PadCount<&GamepadDevice::hatCount>, 1);
    Code_Function_Add("gamepad_remove_mapping", F_PadRemoveMapping, 1);
    Code_Function_Add("gamepad_test_mapping", F_PadTestMapping, 2);
    Code_Function_Add("gamepad_get_mapping", F_PadGetMapping, 1);
    Code_Function_Add("gamepad_get_guid", F_PadGuid, 1);
    Code_Function_Add("gamepad_set_vibration", F_PadSetVibration, 3);
    Code_Function_Add("gamepad_enumerate", F_PadEnumerate, 0);
    Code_Function_Add("gamepad_add_hardware_mapping_from_string", F_PadAddMappingString, 1);
    Code_Function_Add("gamepad_add_hardware_mapping_from_file", F_PadAddMappingFile, 1);
    Code_Function_Add("gamepad_get_hardware_mappings", F_PadHardwareMappings, 0);
    Code_Function_Add("gamepad_set_color", F_PadSetColour, 2);
    Code_Function_Add("gamepad_set_colour", F_PadSetColour, 2);
    Code_Function_Add("gamepad_set_option", F_PadSetOption, 3);
    Code_Function_Add("gamepad_get_option", F_PadGetOption, 2);

    // Devices point into the database: it is built afresh only while no slot exists.
    if (Gamepad_SlotCount() == 0) {
        // Emptied first so that registering again while there are no slots reloads the defaults
        // instead of stacking a second copy on top of the first.
        GamepadMapping_ClearDatabase();
        GamepadMapping_LoadDefaults();
    }
}
