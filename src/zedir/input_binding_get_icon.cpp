// scripts/input/input_binding_get_icon: the icon of a binding for a player:
// its category's, else the platform fallback category's, else its label (a
// gamepad label found nowhere is traced on every call).
#include "zedir/library.h"

namespace
{

// The platform's fallback category: 16 "psx", 14 "ps4", 22 "ps5", 21 "switch", else "xbox one".
const RValue& FallbackCategoryName(double osType)
{
    if (osType == 16) return HVL_STR("psx");
    if (osType == 14) return HVL_STR("ps4");
    if (osType == 22) return HVL_STR("ps5");
    if (osType == 21) return HVL_STR("switch");
    return HVL_STR("xbox one");
}

} // namespace

// function input_binding_get_icon(_binding, _player_index = 0) {
//     static _global = __input_global();
//     static _fallback_category_name = "xbox one";
//     static _fallback_icon_struct = undefined;
//     __INPUT_VERIFY_PLAYER_INDEX
//     if (_fallback_icon_struct == undefined) {
//         _fallback_category_name = (the category of os_type);
//         var _category = _global.__icons[$ _fallback_category_name];
//         if (is_struct(_category)) _fallback_icon_struct = _category.__dictionary;
//         else { __input_trace("Warning! \"", _fallback_category_name, "\" icon data not found"); _fallback_icon_struct = {}; }
//     }
//     if (!input_value_is_binding(_binding)) return (the "not a binding" icon);
//     var _type = _binding.__type; var _label = _binding.__label;
//     if ((_type == undefined) || (_label == undefined)) return (the "empty" icon);
//     if (_type == "virtual button") return (the "virtual button" icon);
//     var _category_name;
//     switch (_type) {
//         case "key": case "mouse button": case "mouse wheel up": case "mouse wheel down":
//             _category_name = "keyboard and mouse"; break;
//         case "gamepad button": case "gamepad axis":
//             _category_name = _global.__players[_player_index].__gamepad_type_override
//                              ?? input_player_get_gamepad_type(_player_index, _binding); break;
//         default: __input_error("\"", _type, "\" unsupported");
//     }
//     var _category = _global.__icons[$ _category_name];
//     var _dictionary = is_struct(_category) ? _category.__dictionary : _fallback_icon_struct;
//     var _icon = _dictionary[$ _label];
//     if (_category_name == "keyboard and mouse") return _icon ?? _label;
//     if (_icon == undefined) {
//         _icon = _fallback_icon_struct[$ _label];
//         if (_icon == undefined) {
//             __input_trace("Warning! Could not find valid icon for \"", _label, "\" using \"", _fallback_category_name, "\"");
//             _icon = _label;
//         }
//     }
//     return _icon;
// }
HVL_SCRIPT_ARGS(input_binding_get_icon, _binding, _player_index)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("_global"), HVL_CALL_SCRIPT(__input_global));
        hvl::Set(st, HVL_VAR("_fallback_category_name"), HVL_STR("xbox one"));
        hvl::Set(st, HVL_VAR("_fallback_icon_struct"), hvl::Undefined());
    }
    const hvl::Value g = hvl::Get(st, HVL_VAR("_global"));
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;

    if (hvl::IsUndefined(hvl::Get(st, HVL_VAR("_fallback_icon_struct")))) {
        const RValue& name = FallbackCategoryName(hvl::Num(hvl::Get(self, HVL_VAR("os_type"))));
        hvl::Set(st, HVL_VAR("_fallback_category_name"), name);
        const hvl::Value category = HVL_STRUCT_GET(hvl::GetOn(g, HVL_VAR("__icons")), name);
        if (hvl::Truthy(HVL_CALL(is_struct, category))) {
            hvl::Set(st, HVL_VAR("_fallback_icon_struct"), hvl::GetOn(category, HVL_VAR("__dictionary")));
        } else {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! \""), name, HVL_STR("\" icon data not found"));
            hvl::Set(st, HVL_VAR("_fallback_icon_struct"), hvl::NewStruct());
        }
    }

    if (!hvl::Truthy(HVL_CALL_SCRIPT(input_value_is_binding, _binding)))
        return hvl::Return(result, Zedir_SingleIcon(self, other, g, HVL_STR("not a binding")));
    const hvl::Value type = hvl::GetOn(_binding, HVL_VAR("__type"));
    const hvl::Value label = hvl::GetOn(_binding, HVL_VAR("__label"));
    if (hvl::IsUndefined(type) || hvl::IsUndefined(label))
        return hvl::Return(result, Zedir_SingleIcon(self, other, g, HVL_STR("empty")));
    if (hvl::Eq(type, HVL_STR("virtual button")))
        return hvl::Return(result, Zedir_SingleIcon(self, other, g, HVL_STR("virtual button")));

    hvl::Value categoryName;
    const bool keyboardAndMouse = hvl::Eq(type, HVL_STR("key")) || hvl::Eq(type, HVL_STR("mouse button")) ||
                                  hvl::Eq(type, HVL_STR("mouse wheel up")) || hvl::Eq(type, HVL_STR("mouse wheel down"));
    if (keyboardAndMouse) {
        categoryName = HVL_STR("keyboard and mouse");
    } else if (hvl::Eq(type, HVL_STR("gamepad button")) || hvl::Eq(type, HVL_STR("gamepad axis"))) {
        categoryName = hvl::GetOn(zedir::PlayerAt(g, hvl::Int(_player_index)), HVL_VAR("__gamepad_type_override"));
        if (hvl::IsUndefined(categoryName))
            categoryName = HVL_CALL_SCRIPT(input_player_get_gamepad_type, _player_index, _binding);
    } else {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("\""), type, HVL_STR("\" unsupported"));
        return result;
    }

    const hvl::Value fallback = hvl::Get(st, HVL_VAR("_fallback_icon_struct"));
    const hvl::Value category = HVL_STRUCT_GET(hvl::GetOn(g, HVL_VAR("__icons")), categoryName);
    const hvl::Value dictionary = hvl::Truthy(HVL_CALL(is_struct, category)) ? hvl::GetOn(category, HVL_VAR("__dictionary")) : fallback;
    hvl::Value icon = HVL_STRUCT_GET(dictionary, label);
    if (keyboardAndMouse) return hvl::Return(result, hvl::IsUndefined(icon) ? label : icon);
    if (hvl::IsUndefined(icon)) {
        icon = HVL_STRUCT_GET(fallback, label);
        if (hvl::IsUndefined(icon)) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Could not find valid icon for \""), label,
                            HVL_STR("\" using \""), hvl::Get(st, HVL_VAR("_fallback_category_name")), HVL_STR("\""));
            icon = label;
        }
    }
    return hvl::Return(result, icon);
}

ZEDIR_UNIT(input_binding_get_icon);
