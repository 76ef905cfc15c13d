// scripts/input/__input_class_icon_category: one icon category, binding label
// to icon, and the registry lookup the public icon functions share.
#include "zedir/library.h"

// static add = function(_label, _icon) {
//     static _a = __input_binding_get_label("gamepad button", gp_face1, false);
//     static _b = __input_binding_get_label("gamepad button", gp_face2, false);
//     if (__swap_ab) { if (_label == _a) _label = _b; else if (_label == _b) _label = _a; }
//     variable_struct_set(__dictionary, _label, _icon);
//     return self;
// }
HVL_METHOD(__input_class_icon_category, add, _label, _icon)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("_a"), HVL_CALL_SCRIPT(__input_binding_get_label, HVL_STR("gamepad button"), hvl::gp_face1, false));
        hvl::Set(st, HVL_VAR("_b"), HVL_CALL_SCRIPT(__input_binding_get_label, HVL_STR("gamepad button"), hvl::gp_face2, false));
    }
    hvl::Value label = hvl::Value(_label);
    if (hvl::Truthy(hvl::Get(self, HVL_VAR("__swap_ab")))) {
        const hvl::Value a = hvl::Get(st, HVL_VAR("_a"));
        const hvl::Value b = hvl::Get(st, HVL_VAR("_b"));
        if (hvl::Eq(label, a))
            label = b;
        else if (hvl::Eq(label, b))
            label = a;
    }
    HVL_CALL(variable_struct_set, hvl::Get(self, HVL_VAR("__dictionary")), label, _icon);
    return hvl::Return(result, hvl::Self(self));
}

// function __input_class_icon_category(_name) constructor {
//     static add = function(_label, _icon) { ... };
//     __name = _name;
//     __dictionary = {};
//     __swap_ab = __input_gamepad_type_swap_ab(_name);
// }
// The pad's own A/B swap asks the same test, so icons and buttons agree.
HVL_CONSTRUCTOR(__input_class_icon_category, _name)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        HVL_SET_METHOD(st, __input_class_icon_category, add);
    }
    hvl::Set(self, HVL_VAR("__name"), _name);
    hvl::Set(self, HVL_VAR("__dictionary"), hvl::NewStruct());
    hvl::Set(self, HVL_VAR("__swap_ab"), HVL_CALL_SCRIPT(__input_gamepad_type_swap_ab, _name));
    return result;
}

ZEDIR_UNIT(__input_class_icon_category);

// var _category = variable_struct_get(_global.__icons, _name);
// if (!is_struct(_category)) { _category = new __input_class_icon_category(_name);
//     variable_struct_set(_global.__icons, string(_name), _category); }
// return _category;
hvl::Value Zedir_IconCategory(CInstance* self, CInstance* other, const RValue& g, const RValue& name)
{
    const hvl::Value icons = hvl::GetOn(g, HVL_VAR("__icons"));
    hvl::Value category = HVL_STRUCT_GET(icons, name);
    if (!hvl::Truthy(HVL_CALL(is_struct, category))) {
        category = HVL_NEW(__input_class_icon_category, name);
        HVL_CALL(variable_struct_set, icons, HVL_CALL(string, name), category);
    }
    return category;
}

// The icon of a single-icon category ("empty", "not a binding", "virtual
// button"), its own name when it or its icon is missing:
// var _category = _global.__icons[$ _name];
// if (!is_struct(_category)) return _name;
// return _category.__dictionary[$ "-3"] ?? _name;
hvl::Value Zedir_SingleIcon(CInstance* self, CInstance* other, const RValue& g, const RValue& name)
{
    const hvl::Value category = HVL_STRUCT_GET(hvl::GetOn(g, HVL_VAR("__icons")), name);
    if (!hvl::Truthy(HVL_CALL(is_struct, category))) return hvl::Value(name);
    const hvl::Value icon = HVL_STRUCT_GET(hvl::GetOn(category, HVL_VAR("__dictionary")), HVL_STR("-3"));
    return hvl::IsUndefined(icon) ? hvl::Value(name) : icon;
}

// The three single-icon functions: the category made or found, its icon set.
// (input_icon_empty and the others: the category found or made, then .add(-3, _icon))
hvl::Value Zedir_SetSingleIcon(CInstance* self, CInstance* other, const RValue& name, const RValue& icon)
{
    const hvl::Value g = HVL_CALL_SCRIPT(__input_global);
    const hvl::Value category = Zedir_IconCategory(self, other, g, name);
    return HVL_CALL_MEMBER(category, add, hvl::Value(hvl::all), icon);
}
