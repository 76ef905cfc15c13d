// rm_lvl_test: the per-instance settings of the level's placed instances (run
// after each instance's variable definitions, before its Create).
#include "game/level.h"

// spawn_timer_min = 140;
// spawn_timer_max = 220;
HVL_CODE(hvl_RoomCC_rm_lvl_test_0_PreCreate)
{
    hvl::Set(self, HVL_VAR("spawn_timer_min"), 140);
    hvl::Set(self, HVL_VAR("spawn_timer_max"), 220);
    return result;
}

// countdown = true;
HVL_CODE(hvl_RoomCC_rm_lvl_test_1_PreCreate)
{
    hvl::Set(self, HVL_VAR("countdown"), true);
    return result;
}

// kill_req = 5;
HVL_CODE(hvl_RoomCC_rm_lvl_test_2_PreCreate)
{
    hvl::Set(self, HVL_VAR("kill_req"), 5);
    return result;
}
