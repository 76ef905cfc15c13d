// scripts/input/input_icon_empty: sets the icon of the "empty" category.
#include "zedir/library.h"

// function input_icon_empty(_icon) {
//     static _global = __input_global();
//     var _category = _global.__icons[$ "empty"];
//     if (!is_struct(_category)) { _category = new __input_class_icon_category("empty"); _global.__icons[$ "empty"] = _category; }
//     return _category.add(-3, _icon);
// }
HVL_SCRIPT(input_icon_empty, _icon)
{
    return hvl::Return(result, Zedir_SetSingleIcon(self, other, HVL_STR("empty"), _icon));
}

ZEDIR_UNIT(input_icon_empty);
