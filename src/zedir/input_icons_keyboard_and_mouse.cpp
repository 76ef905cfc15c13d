// scripts/input/input_icons_keyboard_and_mouse: the "keyboard and mouse" icon category.
#include "zedir/library.h"

// function input_icons_keyboard_and_mouse() {
//     (the category "keyboard and mouse", found or made as input_icon_empty makes its own)
// }
HVL_SCRIPT(input_icons_keyboard_and_mouse)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(result, Zedir_IconCategory(self, other, g, HVL_STR("keyboard and mouse")));
}

ZEDIR_UNIT(input_icons_keyboard_and_mouse);
