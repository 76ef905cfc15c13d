// objects/obj_warning_controller: the controller notice. It stays at least
// 120 steps; from the step that brings cooldown to 120 on, "select" moves on.
#include "game/front_end.h"

namespace
{
constexpr int32_t kNoticeSteps = 120;
}

// cooldown = 0;
HVL_EVENT(obj_warning_controller, Create)
{
    hvl::Set(self, HVL_VAR("cooldown"), 0);
    return result;
}

// cooldown += 1;
// if (cooldown >= 120 && input_check_pressed("select")) room_goto_next();
HVL_EVENT(obj_warning_controller, Step, ev_step_normal)
{
    hvl::AddTo(self, HVL_VAR("cooldown"), 1);
    if (hvl::Ge(hvl::Get(self, HVL_VAR("cooldown")), kNoticeSteps) && ZINDLE_PRESSED("select"))
        HVL_CALL(room_goto_next);
    return result;
}
