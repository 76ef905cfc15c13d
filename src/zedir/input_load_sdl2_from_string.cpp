// scripts/input/__input_load_sdl2_from_string: SDL2 database lines from the environment's text.
#include "zedir/library.h"

// function __input_load_sdl2_from_string(_string) {
//     __input_trace("Loading SDL2 database from string \"", _string, "\"");
//     return __input_load_sdl2_from_string_internal(_string);
// }
// The text is the environment's (SDL_GAMECONTROLLERCONFIG): above
// kMaxEnvironmentBytes it is refused with a trace, before it is traced whole.
HVL_SCRIPT(__input_load_sdl2_from_string, _string)
{
    if (hvl::Gt(HVL_CALL(string_byte_length, HVL_CALL(string, _string)), zedir::kMaxEnvironmentBytes)) {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("SDL2 database string is larger than "),
                        zedir::kMaxEnvironmentBytes, HVL_STR(" bytes, ignored"));
        return hvl::Return(result, hvl::Bool(true));
    }
    HVL_CALL_SCRIPT(__input_trace, HVL_STR("Loading SDL2 database from string \""), _string, HVL_STR("\""));
    return hvl::Return(result, HVL_CALL_SCRIPT(__input_load_sdl2_from_string_internal, _string));
}

ZEDIR_UNIT(__input_load_sdl2_from_string);
