// obj_hud_kill: removes every heads-up display, then itself, in its first Step.
#include "game/level.h"

using namespace zindle;

// instance_destroy(obj_hud, true);
// instance_destroy(id, true);
HVL_EVENT(obj_hud_kill, Step, ev_step_normal)
{
    HVL_CALL(instance_destroy, Obj::obj_hud, true);
    HVL_CALL(instance_destroy, hvl::Get(self, HVL_VAR("id")), true);
    return result;
}
