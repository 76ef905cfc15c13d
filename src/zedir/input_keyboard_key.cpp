// scripts/input/__input_keyboard_key: the key held now (0 for none).
#include "zedir/library.h"

// function __input_keyboard_key() {
//     if (!_global.__keyboard_allowed || !keyboard_check(vk_anykey)) return 0;
//     var _key = keyboard_key; return (_key == vk_anykey) ? 0 : _key;
// }
HVL_SCRIPT(__input_keyboard_key)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!hvl::TruthyOn(g, HVL_VAR("__keyboard_allowed"))) return hvl::Return(result, 0);
    if (!hvl::Truthy(HVL_CALL(keyboard_check, hvl::vk_anykey))) return hvl::Return(result, 0);
    const hvl::Value key = hvl::Get(self, HVL_VAR("keyboard_key"));
    if (hvl::Eq(key, hvl::vk_anykey)) return hvl::Return(result, 0);
    return hvl::Return(result, key);
}

ZEDIR_UNIT(__input_keyboard_key);
