// scripts/input/input_game_has_focus: game input is allowed and the runtime
// is not in its pause event.
#include "zedir/library.h"

// function input_game_has_focus() { return (_global.__game_input_allowed && !os_is_paused()); }
HVL_SCRIPT(input_game_has_focus)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!hvl::TruthyOn(g, HVL_VAR("__game_input_allowed"))) return hvl::Return(result, false);
    return hvl::Return(result, !hvl::Truthy(HVL_CALL(os_is_paused)));
}

ZEDIR_UNIT(input_game_has_focus);
