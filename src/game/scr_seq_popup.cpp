// Script file scr_seq_popup: the moment functions of the title's and the main
// menu's transition sequences, called by their moment keys by name.
#include "game/front_end.h"
#include "game/global_functions.h"

// function seq_nextroom_Moment() { room_goto_next(); }
HVL_SCRIPT(seq_nextroom_Moment)
{
    HVL_CALL(room_goto_next);
    return result;
}

// function seq_play_Moment() { room_goto(rm_lvl_test); }
HVL_SCRIPT(seq_play_Moment)
{
    HVL_CALL(room_goto, zindle::Room::rm_lvl_test);
    return result;
}

// function seq_settings_Moment() { room_goto(rm_settings); }
HVL_SCRIPT(seq_settings_Moment)
{
    HVL_CALL(room_goto, zindle::Room::rm_settings);
    return result;
}

HVL_GLOBAL_SCRIPT(scr_seq_popup)
{
    GAME_BIND_GLOBAL_FUNCTION(seq_nextroom_Moment);
    GAME_BIND_GLOBAL_FUNCTION(seq_play_Moment);
    GAME_BIND_GLOBAL_FUNCTION(seq_settings_Moment);
    return result;
}
