// scripts/input/__input_class_gamepad: one connected gamepad in one device
// slot: identified and mapped at discovery, read every frame through its
// mapping entries, kept through short dropouts, and driving its motors.
#include <initializer_list>

#include <utility>

#include "zedir/library.h"

namespace
{

// variable_struct_get(__mapping_hv_to_raw, _hv)
hvl::Value EntryOf(CInstance* self, CInstance* other, const RValue& constant)
{
    // Gives undefined when the constant has no entry in `__mapping_hv_to_raw`; callers must test
    // for that before they touch a member.
    return Zedir_GetByConstant(self, other, hvl::Get(self, HVL_VAR("__mapping_hv_to_raw")), constant);
}

// The readers: the entry's member, or the fallback when the constant has no entry.
hvl::Value Read(CInstance* self, CInstance* other, const RValue& constant, const VariableSlot& member,
                const RValue& fallback)
{
    // The entry is looked up once and its member taken from that result. A constant that was never
    // mapped is therefore an ordinary case that yields the fallback, not an error.
    const hvl::Value entry = EntryOf(self, other, constant);
    return hvl::IsUndefined(entry) ? hvl::Value(fallback) : hvl::GetOn(entry, member);
}

hvl::Value SetMapping(CInstance* self, CInstance* other, int32_t constant, const RValue& raw, int32_t kind,
                      const RValue& name)
{
    // Four arguments are passed and `_custom` is left out, which `__set_mapping` counts as true.
    // Each mapping made through this helper therefore turns the pad into a custom-mapped one.
    return hvl::CallMember(self, other, hvl::Self(self), HVL_VAR("__set_mapping"), constant, raw, kind, name);
}

} // namespace

// __discover = function() {
//     __mapping_hv_to_raw = {}; __mapping_array = [];
//     __button_count = gamepad_button_count(__index); __axis_count = ...; __hat_count = ...;
//     __input_gamepad_set_vid_pid(); __input_gamepad_set_description(); __input_gamepad_find_in_sdl2_database();
//     __input_gamepad_set_type(); __input_gamepad_set_blacklist(); __input_gamepad_set_mapping();
//     __virtual_set(); __led_set(); __swap_ab(); __vibration_initialize();
//     __disconnection_frame = undefined;
//     if (__global.__gamepad_motion_support) __motion = new __input_class_gamepad_motion(__index);
//     __input_trace("Gamepad ", __index, " discovered, type = \"", __simple_type, ...);
// }
HVL_METHOD(__input_class_gamepad, __discover)
{
    // Both containers start empty on each discovery and must be reset together: `__set_mapping`
    // writes to both, the readers look in the struct, and `__tick` walks the array. Resetting only
    // the struct would leave entries that are polled but can't be found.
    hvl::Set(self, HVL_VAR("__mapping_hv_to_raw"), hvl::NewStruct());
    hvl::Set(self, HVL_VAR("__mapping_array"), hvl::NewArray());
    const hvl::Value index = hvl::Get(self, HVL_VAR("__index"));
    hvl::Set(self, HVL_VAR("__button_count"), HVL_CALL(gamepad_button_count, index));
    hvl::Set(self, HVL_VAR("__axis_count"), HVL_CALL(gamepad_axis_count, index));
    hvl::Set(self, HVL_VAR("__hat_count"), HVL_CALL(gamepad_hat_count, index));
    // These scripts run before the method calls below because those depend on what is known by
    // then: `__swap_ab` reads `__simple_type` and the face button entries, and
    // `__vibration_initialize` reads `__raw_type`.
    HVL_CALL_SCRIPT(__input_gamepad_set_vid_pid);
    HVL_CALL_SCRIPT(__input_gamepad_set_description);
    HVL_CALL_SCRIPT(__input_gamepad_find_in_sdl2_database);
    HVL_CALL_SCRIPT(__input_gamepad_set_type);
    HVL_CALL_SCRIPT(__input_gamepad_set_blacklist);
    HVL_CALL_SCRIPT(__input_gamepad_set_mapping);
    // The order matters. `__virtual_set` can fill in `__steam_handle` and replace the raw and
    // simple types; `__led_set` needs the handle and the type, `__swap_ab` the simple type, and
    // `__vibration_initialize` the raw type. Running it later would let the others work from the
    // values it is about to replace.
    for (const VariableSlot* method : {&HVL_VAR("__virtual_set"), &HVL_VAR("__led_set"),
                                       &HVL_VAR("__swap_ab"), &HVL_VAR("__vibration_initialize")})
        hvl::CallMember(self, other, hvl::Self(self), *method);
    // A pad that is discovered counts as present, so an earlier dropout must not count towards the
    // five-frame limit in `__tick`.
    hvl::Set(self, HVL_VAR("__disconnection_frame"), hvl::Undefined());
    ZEDIR_CLASS_GLOBAL(g);
    // Without motion support `__motion` keeps the undefined given by the constructor, so code that
    // uses it has to check first.
    if (hvl::TruthyOn(g, HVL_VAR("__gamepad_motion_support")))
        hvl::Set(self, HVL_VAR("__motion"), HVL_NEW(__input_class_gamepad_motion, index));
    HVL_CALL_SCRIPT(
        __input_trace, HVL_STR("Gamepad "), index, HVL_STR(" discovered, type = \""),
        hvl::Get(self, HVL_VAR("__simple_type")), HVL_STR("\" ("), hvl::Get(self, HVL_VAR("__raw_type")),
        HVL_STR(", guessed="), hvl::Get(self, HVL_VAR("__guessed_type")), HVL_STR("), description = \""),
        hvl::Get(self, HVL_VAR("__description")), HVL_STR("\" (vendor="), hvl::Get(self, HVL_VAR("__vendor")),
        HVL_STR(", product="), hvl::Get(self, HVL_VAR("__product")), HVL_STR(")"));
    return result;
}

// __get_any_pressed = function() { (the buttons, the extended buttons, then triggers mapped as buttons) }
HVL_METHOD(__input_class_gamepad, __get_any_pressed)
{
    ZEDIR_CLASS_GLOBAL(g);
    // Asks through `__get_pressed`, so a constant without an entry counts as not pressed and the
    // lists below may name buttons this pad lacks.
    auto pressed = [&](const RValue& constant) {
        return hvl::Truthy(hvl::CallMember(self, other, hvl::Self(self), HVL_VAR("__get_pressed"), constant));
    };
    // Stick axes are left out, so moving a stick does not count as a press. The two lower triggers
    // are left out as well and get their own test further down.
    static constexpr int32_t kButtons[] = {hvl::gp_face1,     hvl::gp_face2,     hvl::gp_face3, hvl::gp_face4,
                                           hvl::gp_padu,      hvl::gp_padd,      hvl::gp_padl,  hvl::gp_padr,
                                           hvl::gp_shoulderl, hvl::gp_shoulderr, hvl::gp_start, hvl::gp_select,
                                           hvl::gp_stickl,    hvl::gp_stickr};
    for (const int32_t button : kButtons)
        if (pressed(hvl::Value(button))) return hvl::Return(result, hvl::Bool(true));
    // These constants are read from the global struct on each call, unlike the fixed ones above,
    // so they can't be part of the constexpr table.
    for (const VariableSlot* extended :
         {&HVL_VAR("__gp_guide"), &HVL_VAR("__gp_misc1"), &HVL_VAR("__gp_touchpad"), &HVL_VAR("__gp_paddle1"),
          &HVL_VAR("__gp_paddle2"), &HVL_VAR("__gp_paddle3"), &HVL_VAR("__gp_paddle4")})
        if (pressed(hvl::GetOn(g, *extended))) return hvl::Return(result, hvl::Bool(true));
    // A trigger counts only when its entry is not an axis, so an analogue pull does not register
    // here. `__is_axis` also answers false for an unmapped trigger, but then `__get_pressed` gives
    // false too and the result stays right.
    for (const int32_t trigger : {hvl::gp_shoulderlb, hvl::gp_shoulderrb})
        if (!hvl::Truthy(hvl::CallMember(self, other, hvl::Self(self), HVL_VAR("__is_axis"), trigger)) &&
            pressed(hvl::Value(trigger)))
            return hvl::Return(result, hvl::Bool(true));
    return hvl::Return(result, hvl::Bool(false));
}

// __get_held = function(_hv) { var _mapping = variable_struct_get(__mapping_hv_to_raw, _hv);
//     if (_mapping == undefined) return false; return _mapping.__held; }   (and the other four readers alike)
HVL_METHOD(__input_class_gamepad, __get_held, _hv)
{
    // An unmapped constant reads as not held. The state returned is the one left by the entry's
    // last `__tick`, so it does not change between two ticks of the pad.
    return hvl::Return(result, Read(self, other, _hv, HVL_VAR("__held"), hvl::Bool(false)));
}
HVL_METHOD(__input_class_gamepad, __get_pressed, _hv)
{
    return hvl::Return(result, Read(self, other, _hv, HVL_VAR("__press"), hvl::Bool(false)));
}
HVL_METHOD(__input_class_gamepad, __get_released, _hv)
{
    return hvl::Return(result, Read(self, other, _hv, HVL_VAR("__release"), hvl::Bool(false)));
}
HVL_METHOD(__input_class_gamepad, __get_value, _hv)
{
    // The fallback is the number 0 rather than false or undefined, so callers can do arithmetic
    // with an unmapped axis as if it were at rest.
    return hvl::Return(result, Read(self, other, _hv, HVL_VAR("__value"), hvl::Value(0)));
}
HVL_METHOD(__input_class_gamepad, __get_delta, _hv)
{
    // As with the value, a missing entry gives 0, meaning no change.
    return hvl::Return(result, Read(self, other, _hv, HVL_VAR("__value_delta"), hvl::Value(0)));
}

// __is_axis = function(_hv) { var _mapping = variable_struct_get(__mapping_hv_to_raw, _hv);
//     if (_mapping == undefined) return false; return (_mapping.__type == INPUT_MAPPING.AXIS); }
HVL_METHOD(__input_class_gamepad, __is_axis, _hv)
{
    const hvl::Value entry = EntryOf(self, other, _hv);
    // False means either "mapped as something else" or "not mapped at all"; a caller that has to
    // tell these apart can't do so with this method.
    if (hvl::IsUndefined(entry)) return hvl::Return(result, hvl::Bool(false));
    return hvl::Return(result, hvl::Bool(hvl::Eq(hvl::GetOn(entry, HVL_VAR("__type")), zedir::kMappingAxis)));
}

// __set_custom_mapping = function() {
//     __custom_mapping = true;
//     if (__global.__on_desktop) {
//         __input_trace("Gamepad ", __index, __blacklisted? " is blacklisted" : " has a custom mapping",
//                       ", clearing Holvane's native mapping string");
//         gamepad_remove_mapping(__index);
//     }
// }
HVL_METHOD(__input_class_gamepad, __set_custom_mapping)
{
    ZEDIR_CLASS_GLOBAL(g);
    // `__set_mapping` tests this flag before calling here, so setting it makes the native mapping
    // go once, at the first custom entry, and not again for each further one.
    hvl::Set(self, HVL_VAR("__custom_mapping"), true);
    // Off the desktop only the flag changes; the native mapping string is left alone there.
    if (hvl::TruthyOn(g, HVL_VAR("__on_desktop"))) {
        const hvl::Value index = hvl::Get(self, HVL_VAR("__index"));
        // The wording of the trace depends on `__blacklisted`, since a blacklisted pad takes this
        // same path.
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Gamepad "), index,
                        hvl::Truthy(hvl::Get(self, HVL_VAR("__blacklisted")))
                            ? HVL_STR(" is blacklisted")
                            : HVL_STR(" has a custom mapping"),
                        HVL_STR(", clearing Holvane's native mapping string"));
        HVL_CALL(gamepad_remove_mapping, index);
    }
    return result;
}

// __set_mapping = function(_hv, _raw, _type, _sdl_name, _custom = true) {
//     if (_custom && !__custom_mapping) __set_custom_mapping();
//     var _mapping = new __input_class_gamepad_mapping(_hv, _raw, _type, _sdl_name);
//     variable_struct_set(__mapping_hv_to_raw, _hv, _mapping); array_push(__mapping_array, _mapping);
//     return _mapping;
// }
HVL_METHOD(__input_class_gamepad, __set_mapping, _hv, _raw, _type, _sdl_name, _custom)
{
    // An omitted `_custom` arrives as undefined and stands for the default of true. Only an
    // explicit false value adds an entry without marking the pad as custom-mapped.
    const bool custom = hvl::IsUndefined(_custom) || hvl::Truthy(_custom);
    // Done before the entry is made, so the native mapping is already cleared when the first
    // custom entry is stored.
    if (custom && !hvl::Truthy(hvl::Get(self, HVL_VAR("__custom_mapping"))))
        hvl::CallMember(self, other, hvl::Self(self), HVL_VAR("__set_custom_mapping"));
    hvl::Value entry = HVL_NEW(__input_class_gamepad_mapping, _hv, _raw, _type, _sdl_name);
    // The struct holds one entry per constant and a second call for the same constant replaces it,
    // while the array grows by one on each call. After a remap the readers see the new entry; the
    // earlier one is still in the array and still gets its tick.
    HVL_CALL(variable_struct_set, hvl::Get(self, HVL_VAR("__mapping_hv_to_raw")), _hv, entry);
    HVL_CALL(array_push, hvl::Get(self, HVL_VAR("__mapping_array")), entry);
    // The entry is returned so that callers can set members that have no parameter here, such as
    // `__hat_mask` or `__extended_range`. This, and reading through the struct what is ticked
    // through the array, relies on all of them referring to the same entry.
    return hvl::Return(result, std::move(entry));
}

// __set_face_button_mapping = function() { __set_mapping(gp_face1, 0, INPUT_MAPPING.BUTTON, "a"); ... }
HVL_METHOD(__input_class_gamepad, __set_face_button_mapping)
{
    // Raw buttons 0 to 3 are taken in the order a, b, x, y. A pad that numbers them differently
    // needs its own calls, or `__swap_ab` when only the first two are exchanged.
    SetMapping(self, other, hvl::gp_face1, hvl::Value(0), zedir::kMappingButton, HVL_STR("a"));
    SetMapping(self, other, hvl::gp_face2, hvl::Value(1), zedir::kMappingButton, HVL_STR("b"));
    SetMapping(self, other, hvl::gp_face3, hvl::Value(2), zedir::kMappingButton, HVL_STR("x"));
    SetMapping(self, other, hvl::gp_face4, hvl::Value(3), zedir::kMappingButton, HVL_STR("y"));
    return result;
}

// __set_dpad_and_thumbstick_mapping = function() { __set_dpad_hat_mapping(); __set_thumbstick_axis_mapping(); }
HVL_METHOD(__input_class_gamepad, __set_dpad_and_thumbstick_mapping)
{
    hvl::CallMember(self, other, hvl::Self(self), HVL_VAR("__set_dpad_hat_mapping"));
    // Called without an argument, so `_left_only` is undefined, counts as false, and both sticks
    // are mapped.
    hvl::CallMember(self, other, hvl::Self(self), HVL_VAR("__set_thumbstick_axis_mapping"));
    return result;
}

// __set_dpad_hat_mapping = function() {
//     var _mapping = __set_mapping(gp_padu, 0, INPUT_MAPPING.HAT, "dpup"); _mapping.__hat_mask = 1; ... }
HVL_METHOD(__input_class_gamepad, __set_dpad_hat_mapping)
{
    // All four directions share raw hat 0 and differ only in their mask, one bit each, so a
    // diagonal can be told apart: up and right together are 1 + 2 = 3.
    static constexpr struct {
        int32_t constant, mask;
    } kHat[] = {{hvl::gp_padu, 1}, {hvl::gp_padr, 2}, {hvl::gp_padd, 4}, {hvl::gp_padl, 8}};
    // Matched to `kHat` by position, so both tables must keep the same order and the length of
    // four that the loop uses.
    const char* const names[] = {"dpup", "dpright", "dpdown", "dpleft"};
    // `__set_mapping` has no parameter for the mask, so it is written to the returned entry. Until
    // then the entry is incomplete; it has to be set before the pad's next tick.
    for (int32_t i = 0; i < 4; ++i)
        hvl::SetOn(SetMapping(self, other, kHat[i].constant, hvl::Value(0), zedir::kMappingHat,
                              hvl::String(names[i])),
                   HVL_VAR("__hat_mask"), kHat[i].mask);
    return result;
}

// __set_thumbstick_axis_mapping = function(_left_only = false) {
//     __set_mapping(gp_axislh, 0, INPUT_MAPPING.AXIS, "leftx"); __set_mapping(gp_axislv, 1, ..., "lefty");
//     if (!_left_only) { __set_mapping(gp_axisrh, 2, ..., "rightx"); __set_mapping(gp_axisrv, 3, ..., "righty"); }
// }
HVL_METHOD(__input_class_gamepad, __set_thumbstick_axis_mapping, _left_only)
{
    SetMapping(self, other, hvl::gp_axislh, hvl::Value(0), zedir::kMappingAxis, HVL_STR("leftx"));
    SetMapping(self, other, hvl::gp_axislv, hvl::Value(1), zedir::kMappingAxis, HVL_STR("lefty"));
    // An omitted argument counts as false and maps the right stick too. Pass true when axes 2 and
    // 3 carry something other than the right stick.
    if (!hvl::Truthy(_left_only)) {
        SetMapping(self, other, hvl::gp_axisrh, hvl::Value(2), zedir::kMappingAxis, HVL_STR("rightx"));
        SetMapping(self, other, hvl::gp_axisrv, hvl::Value(3), zedir::kMappingAxis, HVL_STR("righty"));
    }
    return result;
}

// __tick = function(_connected) {
//     if (_connected) { __disconnection_frame = undefined; (the XInput trigger range; the Stadia test) }
//     else if (__disconnection_frame == undefined) __disconnection_frame = __global.__frame;
//     var _deadzone = gamepad_get_axis_deadzone(__index); if (_deadzone != 0) gamepad_set_axis_deadzone(__index, 0);
//     var _active = (_connected && (current_time > __scan_start_time));
//     var _i = 0; repeat(array_length(__mapping_array)) { __mapping_array[_i].__tick(__index, _active); ++_i; }
//     if (_deadzone != 0) gamepad_set_axis_deadzone(__index, _deadzone);
//     if (!_connected && (__global.__frame - __disconnection_frame >= 5)) return false;
//     if (__vibration_support) { (send the strengths received, or 0 and 0) __vibration_received_this_frame = false; }
//     return true;
// }
HVL_METHOD(__input_class_gamepad, __tick, _connected)
{
    // Returns false once the pad has been gone long enough to be given up, and true otherwise. The
    // steps are ordered: settle the connection state and late mapping changes, poll the entries
    // with the deadzone off, then drive the motors.
    ZEDIR_CLASS_GLOBAL(g);
    const hvl::Value i = hvl::Get(self, HVL_VAR("__index"));
    const bool connected = hvl::Truthy(_connected);
    if (connected) {
        // Coming back within the limit wipes the dropout, so separate short dropouts don't add up:
        // a pad lost at frame 100 and back at 103 starts a new count the next time it is lost.
        hvl::Set(self, HVL_VAR("__disconnection_frame"), hvl::Undefined());
        // The constructor sets the range to 1, so this step does nothing unless the range has been
        // lowered elsewhere, and it ends for good once the range is back at 1.
        if (hvl::Lt(hvl::Get(self, HVL_VAR("__xinput_trigger_range")), 1)) {
            // Takes the stronger of the two triggers, so a pull on either one is enough to show
            // the range and the result applies to both.
            const hvl::Value v = HVL_CALL(max, HVL_CALL(gamepad_axis_value, i, zedir::kTriggerAxisLeft),
                                           HVL_CALL(gamepad_axis_value, i, zedir::kTriggerAxisRight));
            // The range only ever grows here, in at most two steps. From 0.5, a reading of 0.7
            // sets it to 0.99609375; after that only a larger reading gets past this test, and it
            // sets 1.0.
            if (hvl::Gt(v, hvl::Get(self, HVL_VAR("__xinput_trigger_range")))) {
                const bool full = hvl::Gt(v, 0.99609375);
                HVL_CALL_SCRIPT(__input_trace,
                                full ? HVL_STR("Fully extending XInput trigger scale for gamepad ")
                                     : HVL_STR("Partially extending XInput trigger scale for gamepad "),
                                i);
                hvl::Set(self, HVL_VAR("__xinput_trigger_range"), full ? 1.0 : 0.99609375);
                // The scale is the inverse of the range, so a reading at the top of the range
                // comes out as 1: for 0.99609375 the scale is about 1.0039, and for 1.0 it is
                // exactly 1.
                const hvl::Value scale = hvl::Div(1, hvl::Get(self, HVL_VAR("__xinput_trigger_range")));
                for (const int32_t trigger : {hvl::gp_shoulderlb, hvl::gp_shoulderrb}) {
                    const hvl::Value entry = EntryOf(self, other, hvl::Value(trigger));
                    // A pad may have either trigger unmapped, and then there is no entry to scale.
                    if (!hvl::IsUndefined(entry)) hvl::SetOn(entry, HVL_VAR("__scale"), scale);
                }
            }
        }
        // While the test is pending, any difference between axes 1 and 2 or between axes 4 and 5
        // is taken as proof of analogue triggers. If both pairs read equal, the current mapping
        // stays and the test is repeated next frame.
        if (hvl::Truthy(hvl::Get(self, HVL_VAR("__stadia_trigger_test"))) &&
            (hvl::Ne(HVL_CALL(gamepad_axis_value, i, 1), HVL_CALL(gamepad_axis_value, i, 2)) ||
             hvl::Ne(HVL_CALL(gamepad_axis_value, i, 4), HVL_CALL(gamepad_axis_value, i, 5)))) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Setting Stadia controller to analogue trigger mapping for gamepad "),
                            i);
            // Cleared so that the remap happens once. Left set, it would run on each frame where
            // the axes differ and add four more entries to `__mapping_array` every time.
            hvl::Set(self, HVL_VAR("__stadia_trigger_test"), false);
            SetMapping(self, other, hvl::gp_axisrh, hvl::Value(2), zedir::kMappingAxis, HVL_STR("rightx"));
            SetMapping(self, other, hvl::gp_axisrv, hvl::Value(3), zedir::kMappingAxis, HVL_STR("righty"));
            // The right trigger is raw axis 4 and the left one raw axis 5, the reverse of the
            // usual left-then-right order of the stick axes.
            hvl::SetOn(SetMapping(self, other, hvl::gp_shoulderrb, hvl::Value(4), zedir::kMappingAxis,
                                  HVL_STR("righttrigger")),
                       HVL_VAR("__extended_range"), true);
            hvl::SetOn(SetMapping(self, other, hvl::gp_shoulderlb, hvl::Value(5), zedir::kMappingAxis,
                                  HVL_STR("lefttrigger")),
                       HVL_VAR("__extended_range"), true);
        }
    } else if (hvl::IsUndefined(hvl::Get(self, HVL_VAR("__disconnection_frame")))) {
        // Only the first missing frame is stored. Storing it on each one would keep the difference
        // below at 0, and the pad would never be given up.
        hvl::Set(self, HVL_VAR("__disconnection_frame"), hvl::GetOn(g, HVL_VAR("__frame")));
    }
    // The deadzone is set to 0 while the entries are polled, so they read the axes unfiltered, and
    // is put back afterwards. A deadzone that is already 0 needs neither call.
    const hvl::Value deadzone = HVL_CALL(gamepad_get_axis_deadzone, i);
    if (hvl::Ne(deadzone, 0)) HVL_CALL(gamepad_set_axis_deadzone, i, 0);
    // Entries stay inactive until `current_time` has passed the scan start set by the constructor,
    // which keeps the readings of a pad that has just appeared from counting as input.
    const bool active = connected && hvl::Gt(hvl::Get(self, HVL_VAR("current_time")),
                                             hvl::Get(self, HVL_VAR("__scan_start_time")));
    // The length is taken after the remap above, so entries added in this frame are ticked in this
    // frame.
    const int32_t n = hvl::Length(hvl::Get(self, HVL_VAR("__mapping_array")));
    // Entries are ticked even when the pad is gone or still waiting, with false as the second
    // argument, so they learn that their input doesn't count instead of simply being skipped.
    for (int32_t k = 0; k < n; ++k)
        HVL_CALL_MEMBER(hvl::GetElement(self, HVL_VAR("__mapping_array"), k), __tick, i, hvl::Bool(active));
    // Must stay ahead of the early return below, or a pad given up in this frame would leave its
    // slot with a deadzone of 0.
    if (hvl::Ne(deadzone, 0)) HVL_CALL(gamepad_set_axis_deadzone, i, deadzone);
    // Lost at frame 100, the pad still returns true for frames 100 to 104 and false from 105 on.
    // `__disconnection_frame` is a number here because the branch above has set it for any pad
    // that isn't connected.
    if (!connected &&
        hvl::Ge(hvl::Sub(hvl::GetOn(g, HVL_VAR("__frame")), hvl::Get(self, HVL_VAR("__disconnection_frame"))),
                5))
        return hvl::Return(result, hvl::Bool(false));
    if (hvl::Truthy(hvl::Get(self, HVL_VAR("__vibration_support")))) {
        // Strengths are sent only when `__vibration_set` was called since the last tick, the pad
        // is connected and the game has focus. In any other case 0 and 0 go out, so rumble stops
        // by itself when nobody renews it.
        if (connected && hvl::Truthy(hvl::Get(self, HVL_VAR("__vibration_received_this_frame"))) &&
            hvl::Truthy(HVL_CALL_SCRIPT(input_game_has_focus))) {
            // The scale is applied on sending, while the stored strengths stay as given: with a
            // scale of 0.4, a strength of 0.5 goes out as 0.2.
            const hvl::Value scale = hvl::Get(self, HVL_VAR("__vibration_scale"));
            HVL_CALL(gamepad_set_vibration, i, hvl::Mul(scale, hvl::Get(self, HVL_VAR("__vibration_left"))),
                     hvl::Mul(scale, hvl::Get(self, HVL_VAR("__vibration_right"))));
        } else {
            HVL_CALL(gamepad_set_vibration, i, 0, 0);
        }
        // Cleared even when the strengths were not sent, so a request made while the game had no
        // focus is not played later.
        hvl::Set(self, HVL_VAR("__vibration_received_this_frame"), false);
    }
    return hvl::Return(result, hvl::Bool(true));
}

// __swap_ab = function() {
//     if (__input_gamepad_type_swap_ab(__simple_type) && is_struct(__mapping_hv_to_raw[$ "32769"])
//         && is_struct(__mapping_hv_to_raw[$ "32770"])) {
//         var _a = __mapping_hv_to_raw[$ "32769"].__raw;
//         __set_mapping(gp_face1, __mapping_hv_to_raw[$ "32770"].__raw, INPUT_MAPPING.BUTTON, "a");
//         __set_mapping(gp_face2, _a, INPUT_MAPPING.BUTTON, "b");
//     }
// }
HVL_METHOD(__input_class_gamepad, __swap_ab)
{
    // Depends on `__simple_type` as it stands after `__virtual_set`, so a type learned through
    // Steam also decides whether the buttons are swapped.
    if (!hvl::Truthy(HVL_CALL_SCRIPT(__input_gamepad_type_swap_ab, hvl::Get(self, HVL_VAR("__simple_type")))))
        return result;
    const hvl::Value a = EntryOf(self, other, hvl::Value(hvl::gp_face1));
    const hvl::Value b = EntryOf(self, other, hvl::Value(hvl::gp_face2));
    // Both buttons must be mapped. With just one there is nothing to exchange, so the mapping is
    // left as it is.
    if (!hvl::Truthy(HVL_CALL(is_struct, a)) || !hvl::Truthy(HVL_CALL(is_struct, b))) return result;
    // Both raw numbers come from the entries fetched above. Looking `gp_face2`'s partner up again
    // after the first call would find the new entry and give both buttons the same number. With
    // raw 0 and 1, `gp_face1` ends up with 1 and `gp_face2` with 0.
    const hvl::Value rawA = hvl::GetOn(a, HVL_VAR("__raw"));
    SetMapping(self, other, hvl::gp_face1, hvl::GetOn(b, HVL_VAR("__raw")), zedir::kMappingButton,
               HVL_STR("a"));
    // Running this method again on the same entries would swap them back; `__discover` avoids that
    // by rebuilding the entries first.
    SetMapping(self, other, hvl::gp_face2, rawA, zedir::kMappingButton, HVL_STR("b"));
    return result;
}

// __virtual_set = function() {
//     if (!__global.__using_steamworks) return;
//     var _xinput = (__xinput == true);
//     __steam_handle = steam_input_get_controller_for_gamepad_index(__index);
//     if (!_xinput || !is_numeric(__steam_handle) || (__steam_handle <= 0)) { __steam_handle = undefined; return; }
//     __steam_handle_index = steam_input_get_gamepad_index_for_controller(__steam_handle);
//     if (__steam_handle_index == -1) return;
//     var _type = steam_input_get_input_type_for_handle(__steam_handle);
//     if (!is_numeric(_type) || (_type < 0)) return;
//     (the name, raw and simple types through the Steam tables; any missing one stops)
// }
// Steam Input presents the standard slots on this platform, as it would XInput
// slots; a Steam call that raises is traced and leaves the pad as it was.
HVL_METHOD(__input_class_gamepad, __virtual_set)
{
    ZEDIR_CLASS_GLOBAL(g);
    // Without Steamworks the handle keeps the undefined from the constructor, and so `__led_set`
    // and `__color_set` have nothing to do either.
    if (!hvl::Eq(hvl::GetOn(g, HVL_VAR("__using_steamworks")), true)) return result;
    const bool xinput = hvl::Eq(hvl::Get(self, HVL_VAR("__xinput")), true) ||
                        hvl::Lt(hvl::Get(self, HVL_VAR("__index")), zedir::kStandardSlots);
    // The Steam functions are called by name and may raise. Inside, each result is checked before
    // the next call uses it: slot to handle, handle to input type, type to name and raw type, raw
    // type to simple type. The three descriptive members are written only at the end, so a missing
    // table entry can't leave them half replaced.
    HVL_TRY
    {
        hvl::Set(self, HVL_VAR("__steam_handle"),
                 hvl::CallBuiltinNamed(self, other, "steam_input_get_controller_for_gamepad_index",
                                       hvl::Get(self, HVL_VAR("__index"))));
        const hvl::Value handle = hvl::Get(self, HVL_VAR("__steam_handle"));
        if (!xinput || !hvl::Truthy(HVL_CALL(is_numeric, handle)) || hvl::Le(handle, 0)) {
            // Clears the value stored just before, since `__led_set` and `__color_set` take any
            // numeric handle as usable. The later exits keep the handle, so a pad of unknown Steam
            // type can still have its light set.
            hvl::Set(self, HVL_VAR("__steam_handle"), hvl::Undefined());
            HVL_RETURN(hvl::Undefined());
        }
        hvl::Set(self, HVL_VAR("__steam_handle_index"),
                 hvl::CallBuiltinNamed(self, other, "steam_input_get_gamepad_index_for_controller", handle));
        if (hvl::Eq(hvl::Get(self, HVL_VAR("__steam_handle_index")), -1)) HVL_RETURN(hvl::Undefined());
        const hvl::Value type = hvl::CallBuiltinNamed(self, other, "steam_input_get_input_type_for_handle", handle);
        if (!hvl::Truthy(HVL_CALL(is_numeric, type)) || hvl::Lt(type, 0)) HVL_RETURN(hvl::Undefined());
        const hvl::Value name = HVL_STRUCT_GET(hvl::GetOn(g, HVL_VAR("__steam_type_to_name")), type);
        if (hvl::IsUndefined(name)) HVL_RETURN(hvl::Undefined());
        const hvl::Value raw = HVL_STRUCT_GET(hvl::GetOn(g, HVL_VAR("__steam_type_to_raw")), type);
        if (hvl::IsUndefined(raw)) HVL_RETURN(hvl::Undefined());
        const hvl::Value simple = HVL_STRUCT_GET(hvl::GetOn(g, HVL_VAR("__simple_type_lookup")), raw);
        if (hvl::IsUndefined(simple)) HVL_RETURN(hvl::Undefined());
        hvl::Set(self, HVL_VAR("__description"), name);
        hvl::Set(self, HVL_VAR("__raw_type"), raw);
        hvl::Set(self, HVL_VAR("__simple_type"), simple);
    }
    HVL_CATCH(e)
    {
        static_cast<void>(e);
        // The failure ends here, so `__discover` carries on with its remaining steps and the pad
        // works without Steam.
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Steamworks extension unavailable"));
    }
    HVL_END_TRY;
    return result;
}

// __led_set = function() {
//     __led_pattern = undefined;
//     if (!is_numeric(__steam_handle)) return;
//     var _layout = undefined, _list = "xbox 360";
//     switch(__simple_type) { case "ps5": ...; case "switch": case "switch joycon left": case "switch joycon right": ...;
//         case "xbox 360": _layout = "radial"; break; }
//     if (_layout != undefined) __led_pattern = { __value: __index + 1,
//         __pattern: variable_struct_get(__global.__gamepad_led_pattern_dict, _list)[__index], __layout: _layout };
// }
// Only a standard slot gets a Steam handle, and every list covers those; a
// slot beyond its list would get no pattern rather than an index error.
HVL_METHOD(__input_class_gamepad, __led_set)
{
    ZEDIR_CLASS_GLOBAL(g);
    // Cleared first, so each early return below means "no pattern" and none from a previous
    // discovery survives.
    hvl::Set(self, HVL_VAR("__led_pattern"), hvl::Undefined());
    if (!hvl::Truthy(HVL_CALL(is_numeric, hvl::Get(self, HVL_VAR("__steam_handle"))))) return result;
    const hvl::Value type = hvl::Get(self, HVL_VAR("__simple_type"));
    // Stays undefined for a type that no branch names, and that is what stops the method further
    // down.
    hvl::Value layout;
    // Used unless the type is `ps5`; the switch types change only the layout and keep this list.
    hvl::Value list = HVL_STR("xbox 360");
    if (hvl::Eq(type, HVL_STR("ps5"))) {
        layout = HVL_STR("horizontal");
        list = HVL_STR("ps5");
    } else if (hvl::Eq(type, HVL_STR("switch")) || hvl::Eq(type, HVL_STR("switch joycon left")) ||
               hvl::Eq(type, HVL_STR("switch joycon right"))) {
        // The simple type doesn't settle the layout for this family, so the raw type does: a
        // Joy-Con pair is vertical and the others horizontal.
        layout = hvl::Eq(hvl::Get(self, HVL_VAR("__raw_type")), HVL_STR("SwitchJoyConPair"))
                     ? HVL_STR("vertical")
                     : HVL_STR("horizontal");
    } else if (hvl::Eq(type, HVL_STR("xbox 360"))) {
        layout = HVL_STR("radial");
    }
    if (hvl::IsUndefined(layout)) return result;
    const hvl::Value patterns = HVL_STRUCT_GET(hvl::GetOn(g, HVL_VAR("__gamepad_led_pattern_dict")), list);
    const hvl::Value index = hvl::Get(self, HVL_VAR("__index"));
    if (!hvl::Lt(index, hvl::Length(patterns))) return result;
    // The shown number counts from 1 while the list is indexed from 0: slot 0 gets value 1 with
    // the first pattern, slot 3 value 4 with the fourth.
    hvl::Set(self, HVL_VAR("__led_pattern"),
             hvl::NewStruct(HVL_VAR("__value"), hvl::Add(index, 1), HVL_VAR("__pattern"),
                            hvl::Index(patterns, hvl::Int(index)), HVL_VAR("__layout"), layout));
    return result;
}

// __color_set = function(_color) {
//     if (!__global.__using_steamworks) return;
//     var _flags = steam_input_led_flag_set_color;
//     if (_color == undefined) { _color = 0; _flags = steam_input_led_flag_restore_user_default; }
//     if (is_numeric(__steam_handle)) steam_input_set_led_color(__steam_handle, _color, _flags);
// }
HVL_METHOD(__input_class_gamepad, __color_set, _color)
{
    ZEDIR_CLASS_GLOBAL(g);
    if (!hvl::Eq(hvl::GetOn(g, HVL_VAR("__using_steamworks")), true)) return result;
    // The colour is sent at once, not held for `__tick`, and isn't stored on the pad. A pad
    // without a numeric handle is passed over without a trace.
    HVL_TRY
    {
        hvl::Value color = _color;
        hvl::Value flags = hvl::CallBuiltinNamed(self, other, "steam_input_led_flag_set_color");
        if (hvl::IsUndefined(color)) {
            // An undefined colour asks for the user's default. The call still takes a colour
            // argument, so 0 fills that place while the flag carries the request.
            color = 0;
            flags = hvl::CallBuiltinNamed(self, other, "steam_input_led_flag_restore_user_default");
        }
        const hvl::Value handle = hvl::Get(self, HVL_VAR("__steam_handle"));
        if (hvl::Truthy(HVL_CALL(is_numeric, handle)))
            hvl::CallBuiltinNamed(self, other, "steam_input_set_led_color", handle, color, flags);
    }
    HVL_CATCH(e)
    {
        static_cast<void>(e);
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Steamworks extension unavailable"));
    }
    HVL_END_TRY;
    return result;
}

// __vibration_initialize = function() {
//     __vibration_support = (__global.__vibration_allowed && __xinput);
//     if (__vibration_support) {
//         __vibration_scale = __input_string_contains(__raw_type, "JoyCon", "SwitchHandheld")? 0.4 : 1;
//         gamepad_set_vibration(__index, 0, 0);
//     }
// }
// The pads with motors on this platform are the standard slots (the runtime's
// SDL game controllers with rumble), where the script has XInput slots.
HVL_METHOD(__input_class_gamepad, __vibration_initialize)
{
    ZEDIR_CLASS_GLOBAL(g);
    const hvl::Value index = hvl::Get(self, HVL_VAR("__index"));
    // Both conditions must hold: vibration allowed globally and a slot below `kStandardSlots`.
    // Otherwise `__tick` skips its motor step for this pad altogether.
    const bool support =
        hvl::TruthyOn(g, HVL_VAR("__vibration_allowed")) && hvl::Lt(index, zedir::kStandardSlots);
    hvl::Set(self, HVL_VAR("__vibration_support"), support);
    if (support) {
        // Matches on parts of the raw type, so any type containing `JoyCon`, such as
        // `SwitchJoyConPair`, gets 0.4. `__tick` multiplies both motor strengths by this value.
        hvl::Set(self, HVL_VAR("__vibration_scale"),
                 hvl::Truthy(HVL_CALL_SCRIPT(__input_string_contains, hvl::Get(self, HVL_VAR("__raw_type")),
                                             HVL_STR("JoyCon"), HVL_STR("SwitchHandheld")))
                     ? 0.4
                     : 1.0);
        // Stops any rumble still running in this slot before the first tick.
        HVL_CALL(gamepad_set_vibration, index, 0, 0);
    }
    return result;
}

// __vibration_set = function(_left, _right) {
//     __vibration_left = _left; __vibration_right = _right; __vibration_received_this_frame = true;
// }
HVL_METHOD(__input_class_gamepad, __vibration_set, _left, _right)
{
    // Only stores the request; `__tick` sends it. Of several calls between two ticks the last one
    // wins, and a lasting rumble has to be requested again for each tick.
    hvl::Set(self, HVL_VAR("__vibration_left"), _left);
    hvl::Set(self, HVL_VAR("__vibration_right"), _right);
    hvl::Set(self, HVL_VAR("__vibration_received_this_frame"), true);
    return result;
}

// __trigger_effect_apply = function(_trigger, _effect, _strength) {
//     var _trigger_index = 1;
//     if (_trigger == gp_shoulderlb) _trigger_index = 0;
//     else if (_trigger != gp_shoulderrb) { __input_error("Value ", _trigger, " not a gamepad trigger"); return false; }
//     if (__global.__using_steamworks)
//         return __input_steam_apply_trigger_effect(__steam_handle, _effect, _trigger_index, _strength);
//     return false;
// }
HVL_METHOD(__input_class_gamepad, __trigger_effect_apply, _trigger, _effect, _strength)
{
    ZEDIR_CLASS_GLOBAL(g);
    // The Steam call takes the trigger as 0 for left and 1 for right. Starting at 1 means only the
    // left trigger and invalid values need a branch.
    int32_t index = 1;
    if (hvl::Eq(_trigger, hvl::gp_shoulderlb))
        index = 0;
    else if (!hvl::Eq(_trigger, hvl::gp_shoulderrb)) {
        // Any constant other than the two lower triggers is reported and refused, even when
        // Steamworks isn't in use.
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Value "), _trigger, HVL_STR(" not a gamepad trigger"));
        return hvl::Return(result, false);
    }
    // The handle is passed as it stands, which is undefined for a pad that `__virtual_set` found
    // no controller for.
    if (hvl::Eq(hvl::GetOn(g, HVL_VAR("__using_steamworks")), true))
        return hvl::Return(result, HVL_CALL_SCRIPT(__input_steam_apply_trigger_effect,
                                                   hvl::Get(self, HVL_VAR("__steam_handle")), _effect, index,
                                                   _strength));
    // Without Steamworks no effect can be applied, and false tells the caller so.
    return hvl::Return(result, false);
}

// function __input_class_gamepad(_index) constructor {
//     static __global = __input_global(); (the methods)
//     __index = _index; __description = gamepad_get_description(_index); __guid = gamepad_get_guid(_index);
//     ... (the members, in order)
//     __connection_time = current_time; __scan_start_time = __connection_time + 250;
//     __disconnection_frame = undefined;
//     __discover();
// }
HVL_CONSTRUCTOR(__input_class_gamepad, _index)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        // The methods and `__global` go on the statics rather than on each pad. They have to be in
        // place before the constructor's last step, which calls `__discover` by name.
        hvl::Set(st, HVL_VAR("__global"), HVL_CALL_SCRIPT(__input_global));
        HVL_SET_METHOD(st, __input_class_gamepad, __discover);
        HVL_SET_METHOD(st, __input_class_gamepad, __get_any_pressed);
        HVL_SET_METHOD(st, __input_class_gamepad, __get_held);
        HVL_SET_METHOD(st, __input_class_gamepad, __get_pressed);
        HVL_SET_METHOD(st, __input_class_gamepad, __get_released);
        HVL_SET_METHOD(st, __input_class_gamepad, __get_value);
        HVL_SET_METHOD(st, __input_class_gamepad, __get_delta);
        HVL_SET_METHOD(st, __input_class_gamepad, __is_axis);
        HVL_SET_METHOD(st, __input_class_gamepad, __set_custom_mapping);
        HVL_SET_METHOD(st, __input_class_gamepad, __set_mapping);
        HVL_SET_METHOD(st, __input_class_gamepad, __set_face_button_mapping);
        HVL_SET_METHOD(st, __input_class_gamepad, __set_dpad_and_thumbstick_mapping);
        HVL_SET_METHOD(st, __input_class_gamepad, __set_dpad_hat_mapping);
        HVL_SET_METHOD(st, __input_class_gamepad, __set_thumbstick_axis_mapping);
        HVL_SET_METHOD(st, __input_class_gamepad, __tick);
        HVL_SET_METHOD(st, __input_class_gamepad, __swap_ab);
        HVL_SET_METHOD(st, __input_class_gamepad, __virtual_set);
        HVL_SET_METHOD(st, __input_class_gamepad, __led_set);
        HVL_SET_METHOD(st, __input_class_gamepad, __color_set);
        HVL_SET_METHOD(st, __input_class_gamepad, __vibration_initialize);
        HVL_SET_METHOD(st, __input_class_gamepad, __vibration_set);
        HVL_SET_METHOD(st, __input_class_gamepad, __trigger_effect_apply);
    }
    // Set first because the slot number is what discovery and nearly every runtime call here start
    // from.
    hvl::Set(self, HVL_VAR("__index"), _index);
    hvl::Set(self, HVL_VAR("__description"), HVL_CALL(gamepad_get_description, _index));
    hvl::Set(self, HVL_VAR("__guid"), HVL_CALL(gamepad_get_guid, _index));
    // The members from here on get neutral values, so that code run during discovery finds each of
    // them present even if no step fills it in.
    hvl::Set(self, HVL_VAR("__xinput"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__raw_type"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__simple_type"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__sdl2_definition"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__guessed_type"), false);
    hvl::Set(self, HVL_VAR("__blacklisted"), false);
    hvl::Set(self, HVL_VAR("__vendor"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__product"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__button_count"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__axis_count"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__hat_count"), hvl::Undefined());
    // Read before `__discover`, whose mapping steps may remove the native mapping through
    // `__set_custom_mapping`; afterwards the original string could no longer be fetched.
    hvl::Set(self, HVL_VAR("__mapping"), HVL_CALL(gamepad_get_mapping, _index));
    hvl::Set(self, HVL_VAR("__custom_mapping"), false);
    // A range of 1 keeps the trigger range step in `__tick` switched off until something lowers
    // it.
    hvl::Set(self, HVL_VAR("__xinput_trigger_range"), 1);
    hvl::Set(self, HVL_VAR("__stadia_trigger_test"), false);
    hvl::Set(self, HVL_VAR("__steam_handle_index"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__steam_handle"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__vibration_support"), false);
    hvl::Set(self, HVL_VAR("__vibration_scale"), 1);
    hvl::Set(self, HVL_VAR("__vibration_left"), 0);
    hvl::Set(self, HVL_VAR("__vibration_right"), 0);
    hvl::Set(self, HVL_VAR("__vibration_received_this_frame"), false);
    hvl::Set(self, HVL_VAR("__led_pattern"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__motion"), hvl::Undefined());
    hvl::Set(self, HVL_VAR("__mapping_hv_to_raw"), hvl::NewStruct());
    hvl::Set(self, HVL_VAR("__mapping_array"), hvl::NewArray());
    hvl::Set(self, HVL_VAR("__connection_time"), hvl::Get(self, HVL_VAR("current_time")));
    // Gives the pad a settling time of 250 units of `current_time`: connected at 1000, the scan
    // start is 1250, and since `__tick` tests for strictly greater, input counts from 1251.
    hvl::Set(self, HVL_VAR("__scan_start_time"), hvl::Add(hvl::Get(self, HVL_VAR("__connection_time")), 250));
    hvl::Set(self, HVL_VAR("__disconnection_frame"), hvl::Undefined());
    // Has to come last. Discovery reads `__index` and overwrites many of the members above, so a
    // default assigned after it would wipe out what it found.
    hvl::CallMember(self, other, hvl::Self(self), HVL_VAR("__discover"));
    return result;
}

ZEDIR_UNIT(__input_class_gamepad);
