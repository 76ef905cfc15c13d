// rm_lvl_1_1: the per-instance settings of the level's placed instances (run
// after each instance's variable definitions, before its Create).
#include "game/level.h"

// spawn_timer_min = 220;
// spawn_timer_max = 250;
HVL_CODE(hvl_RoomCC_rm_lvl_1_1_0_PreCreate)
{
    hvl::Set(self, HVL_VAR("spawn_timer_min"), 220);
    hvl::Set(self, HVL_VAR("spawn_timer_max"), 250);
    return result;
}

// countdown = true;
HVL_CODE(hvl_RoomCC_rm_lvl_1_1_1_PreCreate)
{
    hvl::Set(self, HVL_VAR("countdown"), true);
    return result;
}

// kill_req = 3;
HVL_CODE(hvl_RoomCC_rm_lvl_1_1_2_PreCreate)
{
    hvl::Set(self, HVL_VAR("kill_req"), 3);
    return result;
}
