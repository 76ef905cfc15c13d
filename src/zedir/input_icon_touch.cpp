// scripts/input/input_icon_touch: sets the icon of the "virtual button" category.
#include "zedir/library.h"

// function input_icon_touch(_icon) {
//     static _global = __input_global();
//     var _category = _global.__icons[$ "virtual button"];
//     if (!is_struct(_category)) { _category = new __input_class_icon_category("virtual button"); _global.__icons[$ "virtual button"] = _category; }
//     return _category.add(-3, _icon);
// }
HVL_SCRIPT(input_icon_touch, _icon)
{
    return hvl::Return(result, Zedir_SetSingleIcon(self, other, HVL_STR("virtual button"), _icon));
}

ZEDIR_UNIT(input_icon_touch);
