// scripts/input/input_keyboard_check: a key held, behind the library's keyboard permission.
#include <cmath>

#include "zedir/library.h"

// function input_keyboard_check(_key) {
//     static _global = __input_global();
//     if (!_global.__keyboard_allowed) return false;
//     return (keyboard_check(_key) != 0);
// }
// The key is read as the low 32 bits of its whole part: codes 0 (no key), 1
// (any key) and 2 to 255 ask the runtime; any other is never held.
HVL_SCRIPT(input_keyboard_check, _key)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!hvl::TruthyOn(g, HVL_VAR("__keyboard_allowed"))) return hvl::Return(result, false);
    // The low 32 bits of the whole part, read unsigned (exact for any size).
    double code = std::fmod(std::trunc(hvl::Num(_key)), 4294967296.0);
    if (code < 0) code += 4294967296.0;
    if (!(code <= 255)) return hvl::Return(result, false);
    return hvl::Return(result, hvl::Truthy(HVL_CALL(keyboard_check, static_cast<int32_t>(code))));
}

ZEDIR_UNIT(input_keyboard_check);
