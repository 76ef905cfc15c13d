// scripts/input/__input_config_verbs: the game's 18 verbs in its three
// default profiles.
#include <initializer_list>

#include "zedir/library.h"

namespace
{

// Each use of these shorthands is a script call of its own, so no binding result is reused between
// verbs. The surrounding namespace does not limit macros: they stay defined to the end of the
// file. The argument is a letter as text or a vk_ constant.
#define KEY(k) HVL_CALL_SCRIPT(input_binding_key, k)
#define MOUSE(b) HVL_CALL_SCRIPT(input_binding_mouse_button, b)
#define PAD(b) HVL_CALL_SCRIPT(input_binding_gamepad_button, b)
// The flag picks the half of the axis: true is the negative side, used for up and left, and false
// the positive side, used for down and right.
#define AXIS(a, negative) HVL_CALL_SCRIPT(input_binding_gamepad_axis, a, negative)
#define VIRTUAL() HVL_CALL_SCRIPT(input_binding_virtual_button)

} // namespace

// function __input_config_verbs() {
//     return {
//         keyboard_and_mouse: { up: input_binding_key("W"), ..., back: input_binding_key(vk_shift) },
//         gamepad: { up: [input_binding_gamepad_axis(gp_axislv, true),
//         input_binding_gamepad_button(gp_padu)], ... }, touch: { up: input_binding_virtual_button(), ... },
//     };
// }
HVL_SCRIPT(__input_config_verbs)
{
    // Arguments go in pairs, a name and then its value, so dropping one shifts all that follow.
    // Each verb has a single binding here, not an array. "action" and "select" share Enter, so one
    // press reaches both verbs.
    const hvl::Value keyboard = hvl::NewStruct(
        HVL_VAR("up"), KEY(HVL_STR("W")), HVL_VAR("down"), KEY(HVL_STR("S")), HVL_VAR("left"),
        KEY(HVL_STR("A")), HVL_VAR("right"), KEY(HVL_STR("D")), HVL_VAR("shoot"), MOUSE(hvl::mb_left),
        HVL_VAR("charge"), MOUSE(hvl::mb_middle), HVL_VAR("blast"), MOUSE(hvl::mb_right), HVL_VAR("action"),
        KEY(hvl::vk_enter), HVL_VAR("roll"), KEY(HVL_STR("R")), HVL_VAR("shield"), KEY(HVL_STR("E")),
        HVL_VAR("aim_up"), KEY(hvl::vk_up), HVL_VAR("aim_down"), KEY(hvl::vk_down), HVL_VAR("aim_left"),
        KEY(hvl::vk_left), HVL_VAR("aim_right"), KEY(hvl::vk_right), HVL_VAR("pause"), KEY(hvl::vk_escape),
        HVL_VAR("menu"), KEY(hvl::vk_tab), HVL_VAR("select"), KEY(hvl::vk_enter), HVL_VAR("back"),
        KEY(hvl::vk_shift));
    // Here every value is an array, even with one binding in it. The four movement verbs hold two,
    // the left stick first and then the d-pad, while aiming has the right stick alone. "action"
    // and "select" share gp_face1. "shield" comes before "roll", unlike above, which does not
    // matter for lookups by name.
    const hvl::Value gamepad = hvl::NewStruct(
        HVL_VAR("up"), hvl::NewArray(AXIS(hvl::gp_axislv, true), PAD(hvl::gp_padu)), HVL_VAR("down"),
        hvl::NewArray(AXIS(hvl::gp_axislv, false), PAD(hvl::gp_padd)), HVL_VAR("left"),
        hvl::NewArray(AXIS(hvl::gp_axislh, true), PAD(hvl::gp_padl)), HVL_VAR("right"),
        hvl::NewArray(AXIS(hvl::gp_axislh, false), PAD(hvl::gp_padr)), HVL_VAR("shoot"),
        hvl::NewArray(PAD(hvl::gp_shoulderrb)), HVL_VAR("charge"), hvl::NewArray(PAD(hvl::gp_shoulderr)),
        HVL_VAR("blast"), hvl::NewArray(PAD(hvl::gp_shoulderlb)), HVL_VAR("action"),
        hvl::NewArray(PAD(hvl::gp_face1)), HVL_VAR("shield"), hvl::NewArray(PAD(hvl::gp_shoulderl)),
        HVL_VAR("roll"), hvl::NewArray(PAD(hvl::gp_face3)), HVL_VAR("aim_up"),
        hvl::NewArray(AXIS(hvl::gp_axisrv, true)), HVL_VAR("aim_down"),
        hvl::NewArray(AXIS(hvl::gp_axisrv, false)), HVL_VAR("aim_left"),
        hvl::NewArray(AXIS(hvl::gp_axisrh, true)), HVL_VAR("aim_right"),
        hvl::NewArray(AXIS(hvl::gp_axisrh, false)), HVL_VAR("pause"), hvl::NewArray(PAD(hvl::gp_start)),
        HVL_VAR("menu"), hvl::NewArray(PAD(hvl::gp_select)), HVL_VAR("select"),
        hvl::NewArray(PAD(hvl::gp_face1)), HVL_VAR("back"), hvl::NewArray(PAD(hvl::gp_face2)));
    // Names the same 18 verbs as the other two profiles, each with a virtual button made without
    // arguments, so no position or size is given here. A verb added to one profile needs an entry
    // in the others to keep the three sets alike.
    const hvl::Value touch = hvl::NewStruct(
        HVL_VAR("up"), VIRTUAL(), HVL_VAR("down"), VIRTUAL(), HVL_VAR("left"), VIRTUAL(), HVL_VAR("right"),
        VIRTUAL(), HVL_VAR("shoot"), VIRTUAL(), HVL_VAR("charge"), VIRTUAL(), HVL_VAR("blast"), VIRTUAL(),
        HVL_VAR("action"), VIRTUAL(), HVL_VAR("shield"), VIRTUAL(), HVL_VAR("roll"), VIRTUAL(),
        HVL_VAR("aim_up"), VIRTUAL(), HVL_VAR("aim_down"), VIRTUAL(), HVL_VAR("aim_left"), VIRTUAL(),
        HVL_VAR("aim_right"), VIRTUAL(), HVL_VAR("pause"), VIRTUAL(), HVL_VAR("menu"), VIRTUAL(),
        HVL_VAR("select"), VIRTUAL(), HVL_VAR("back"), VIRTUAL());
    // The profiles are built in separate statements, so their binding calls run keyboard first,
    // then gamepad, then touch. Nothing is kept between calls: each call builds new structs.
    return hvl::Return(result, hvl::NewStruct(HVL_VAR("keyboard_and_mouse"), keyboard, HVL_VAR("gamepad"),
                                              gamepad, HVL_VAR("touch"), touch));
}

ZEDIR_UNIT(__input_config_verbs);
