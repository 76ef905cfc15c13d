// scripts/input/input_icons_gamepad: the icon category of a gamepad type.
#include "zedir/library.h"

// function input_icons_gamepad(_category) {
//     if (_category == "not a binding") __input_error("Please use input_icon_not_a_binding() to define \"not a binding\" fallback icon");
//     if (_category == "empty") __input_error("Please use input_icon_empty() to define empty binding fallback icon");
//     if (_category == "keyboard") __input_error("Please use input_icons_keyboard() to define keyboard icons");
//     (the category of that name, found or made as input_icon_empty makes its own)
// }
HVL_SCRIPT(input_icons_gamepad, _category)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::Eq(_category, HVL_STR("not a binding")))
        HVL_CALL_SCRIPT(__input_error,
                        HVL_STR("Please use input_icon_not_a_binding() to define \"not a binding\" fallback icon"));
    if (hvl::Eq(_category, HVL_STR("empty")))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Please use input_icon_empty() to define empty binding fallback icon"));
    if (hvl::Eq(_category, HVL_STR("keyboard")))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Please use input_icons_keyboard() to define keyboard icons"));
    return hvl::Return(result, Zedir_IconCategory(self, other, g, _category));
}

ZEDIR_UNIT(input_icons_gamepad);
