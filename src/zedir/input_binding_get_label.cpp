// scripts/input/__input_binding_get_label: the fixed English label of a
// binding's input, computed when the binding is set, never per frame.
#include "zedir/library.h"

namespace
{

// One fixed input code and its label. Both tables of this type are searched from the top and the
// first match wins. input_binding_get_icon uses a binding's label as the key into the icon
// dictionaries and shows it as text when no icon is found, so rewording a label also changes which
// icon is found.
struct Label {
    int32_t code;
    const char* text;
};
// The fixed gamepad constants, tried in this order.
constexpr Label kGamepad[] = {
    {hvl::gp_face1, "gamepad face south"},
    {hvl::gp_face2, "gamepad face east"},
    {hvl::gp_face3, "gamepad face west"},
    {hvl::gp_face4, "gamepad face north"},
    {hvl::gp_shoulderl, "gamepad shoulder l"},
    {hvl::gp_shoulderr, "gamepad shoulder r"},
    {hvl::gp_shoulderlb, "gamepad trigger l"},
    {hvl::gp_shoulderrb, "gamepad trigger r"},
    {hvl::gp_start, "gamepad start"},
    {hvl::gp_stickl, "gamepad thumbstick l click"},
    {hvl::gp_stickr, "gamepad thumbstick r click"},
    {hvl::gp_padu, "gamepad dpad up"},
    {hvl::gp_padd, "gamepad dpad down"},
    {hvl::gp_padl, "gamepad dpad left"},
    {hvl::gp_padr, "gamepad dpad right"},
};
// The extended ones, read from the global state (their numbers depend on the runtime).
struct Extended {
    // A reference to the member's slot, not its value: the number is read from the global state
    // only when the search reaches this entry.
    const VariableSlot& member;
    const char* text;
};
// The stick axes: negative half, positive half.
struct Axis {
    // One code covers both halves of the axis; the half is picked by the separate _axis_negative
    // argument.
    int32_t code;
    const char* negative;
    const char* positive;
};
// On the vertical axes the negative half is up: gp_axislv with a true _axis_negative gives
// "gamepad thumbstick l up", with false "gamepad thumbstick l down".
constexpr Axis kAxes[] = {
    {hvl::gp_axislh, "gamepad thumbstick l left", "gamepad thumbstick l right"},
    {hvl::gp_axislv, "gamepad thumbstick l up", "gamepad thumbstick l down"},
    {hvl::gp_axisrh, "gamepad thumbstick r left", "gamepad thumbstick r right"},
    {hvl::gp_axisrv, "gamepad thumbstick r up", "gamepad thumbstick r down"},
};
// Middle is 3 and right is 2, so the codes don't follow the order of the rows.
constexpr Label kMouse[] = {{1, "mouse button left"},
                            {3, "mouse button middle"},
                            {2, "mouse button right"},
                            {4, "mouse button back"},
                            {5, "mouse button forward"}};

} // namespace

// function __input_binding_get_label(_type, _value, _axis_negative) {
//     switch (_type) { case "key": return __input_key_get_name(_value); case "mouse button": ... }
// }
HVL_SCRIPT(__input_binding_get_label, _type, _value, _axis_negative)
{
    // A type that is not a string, such as the undefined one of an empty binding, ends here, so
    // the comparisons below only meet strings.
    if (hvl::KindOf(_type) != RV_STRING) return hvl::Return(result, HVL_STR("binding unknown"));
    const hvl::Value type = _type;
    if (hvl::Eq(type, HVL_STR("key")))
        return hvl::Return(result, HVL_CALL_SCRIPT(__input_key_get_name, _value));
    if (hvl::Eq(type, HVL_STR("mouse button"))) {
        // A value of 2 passes the first two rows and gives "mouse button right"; 6 matches none
        // and falls to the unknown label.
        for (const Label& l : kMouse)
            if (hvl::Eq(_value, l.code)) return hvl::Return(result, hvl::String(l.text));
        return hvl::Return(result, HVL_STR("mouse button unknown"));
    }
    // For the wheel and virtual button types _value plays no part; the label repeats the type's
    // own text.
    if (hvl::Eq(type, HVL_STR("mouse wheel up"))) return hvl::Return(result, HVL_STR("mouse wheel up"));
    if (hvl::Eq(type, HVL_STR("mouse wheel down"))) return hvl::Return(result, HVL_STR("mouse wheel down"));
    if (hvl::Eq(type, HVL_STR("virtual button"))) return hvl::Return(result, HVL_STR("virtual button"));
    // Both gamepad types share the search below, so the code alone decides the label: a trigger
    // gets its trigger label whether bound as a button or an axis.
    if (!hvl::Eq(type, HVL_STR("gamepad button")) && !hvl::Eq(type, HVL_STR("gamepad axis")))
        return hvl::Return(result, HVL_STR("binding unknown"));
    // Must come before the searches, so that an undefined value is never compared with the global
    // members.
    if (hvl::IsUndefined(_value)) return hvl::Return(result, HVL_STR("gamepad input unknown"));
    for (const Label& l : kGamepad)
        if (hvl::Eq(_value, l.code)) return hvl::Return(result, hvl::String(l.text));
    // Fetched only after the fixed constants have missed.
    const hvl::Value g = HVL_CALL_SCRIPT(__input_global);
    const Extended extended[] = {{HVL_VAR("__gp_guide"), "gamepad guide"},
                                 {HVL_VAR("__gp_misc1"), "gamepad misc 1"},
                                 {HVL_VAR("__gp_touchpad"), "gamepad touchpad click"},
                                 {HVL_VAR("__gp_paddle1"), "gamepad paddle 1"},
                                 {HVL_VAR("__gp_paddle2"), "gamepad paddle 2"},
                                 {HVL_VAR("__gp_paddle3"), "gamepad paddle 3"},
                                 {HVL_VAR("__gp_paddle4"), "gamepad paddle 4"}};
    // These come before the axes and gp_select, so a member holding the same number as one of
    // those takes the label.
    for (const Extended& e : extended)
        if (hvl::Eq(_value, hvl::GetOn(g, e.member))) return hvl::Return(result, hvl::String(e.text));
    for (const Axis& a : kAxes)
        if (hvl::Eq(_value, a.code))
            return hvl::Return(result, hvl::String(hvl::Truthy(_axis_negative) ? a.negative : a.positive));
    if (hvl::Eq(_value, hvl::gp_select)) return hvl::Return(result, HVL_STR("gamepad select"));
    return hvl::Return(result, HVL_STR("gamepad input unknown"));
}

// function __input_axis_is_directional(_axis) { return (_axis == gp_padu) || ... || (_axis == gp_axisrv); }
HVL_SCRIPT(__input_axis_is_directional, _axis)
{
    // The d-pad buttons count as directional along with the stick axes; the triggers,
    // gp_shoulderlb and gp_shoulderrb, do not.
    const int32_t directional[] = {hvl::gp_padu,   hvl::gp_padd,   hvl::gp_padl,   hvl::gp_padr,
                                   hvl::gp_axislh, hvl::gp_axislv, hvl::gp_axisrh, hvl::gp_axisrv};
    // Any number kind compares by value (an int64 constant from a save too).
    const uint32_t kind = hvl::KindOf(_axis);
    if (kind != RV_NUMBER && kind != RV_INT32 && kind != RV_INT64) return hvl::Return(result, false);
    for (const int32_t code : directional)
        if (hvl::Eq(_axis, code)) return hvl::Return(result, true);
    return hvl::Return(result, false);
}

ZEDIR_UNIT(__input_binding_get_label, __input_axis_is_directional);
