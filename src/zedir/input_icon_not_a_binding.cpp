// scripts/input/input_icon_not_a_binding: sets the icon of the "not a binding" category.
#include "zedir/library.h"

// function input_icon_not_a_binding(_icon) {
//     static _global = __input_global();
//     var _category = _global.__icons[$ "not a binding"];
//     if (!is_struct(_category)) { _category = new __input_class_icon_category("not a binding"); _global.__icons[$ "not a binding"] = _category; }
//     return _category.add(-3, _icon);
// }
HVL_SCRIPT(input_icon_not_a_binding, _icon)
{
    return hvl::Return(result, Zedir_SetSingleIcon(self, other, HVL_STR("not a binding"), _icon));
}

ZEDIR_UNIT(input_icon_not_a_binding);
