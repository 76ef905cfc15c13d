// scripts/input/input_players_get_status: the players' connection changes of
// this frame (the system tick's own struct, rewritten every frame).
#include "zedir/library.h"

// function input_players_get_status() { return _global.__players_status; }
HVL_SCRIPT(input_players_get_status)
{
    ZEDIR_STATIC_GLOBAL(g);
    return hvl::Return(result, hvl::GetOn(g, HVL_VAR("__players_status")));
}

ZEDIR_UNIT(input_players_get_status);
