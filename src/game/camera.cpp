#include "game/camera.h"

namespace zindle {

namespace {

// follow.x / follow.y: an object reads its instance, an instance id the instance.
hvl::Value Of(const hvl::Value& follow, const VariableSlot& slot) { return hvl::GetOnId(hvl::Int(follow), slot); }

} // namespace

void CameraStart(CInstance* self, const hvl::Value& target)
{
    hvl::Set(self, HVL_VAR("camWidth"), 640);
    hvl::Set(self, HVL_VAR("camHeight"), 320);
    hvl::Set(self, HVL_VAR("follow"), target);
    // The variable definitions' -4 names nothing: reading through it would be
    // the runtime's error, so such a camera keeps its own position.
    if (hvl::Ne(target, kNoone)) {
        hvl::Set(self, HVL_VAR("x"), Of(target, HVL_VAR("x")));
        hvl::Set(self, HVL_VAR("y"), Of(target, HVL_VAR("y")));
    }
    hvl::Set(self, HVL_VAR("xTo"), hvl::Get(self, HVL_VAR("x")));
    hvl::Set(self, HVL_VAR("yTo"), hvl::Get(self, HVL_VAR("y")));
}

void CameraStep(CInstance* self, CInstance* other)
{
    const hvl::Value follow = hvl::Get(self, HVL_VAR("follow"));
    if (hvl::Ne(follow, kNoone)) {
        hvl::Set(self, HVL_VAR("xTo"), Of(follow, HVL_VAR("x")));
        hvl::Set(self, HVL_VAR("yTo"), Of(follow, HVL_VAR("y")));
    }
    hvl::AddTo(self, HVL_VAR("x"), hvl::Div(hvl::Sub(hvl::Get(self, HVL_VAR("xTo")), hvl::Get(self, HVL_VAR("x"))), 5));
    hvl::AddTo(self, HVL_VAR("y"), hvl::Div(hvl::Sub(hvl::Get(self, HVL_VAR("yTo")), hvl::Get(self, HVL_VAR("y"))), 5));
    // view_camera[0], read through the builtin that answers the same element.
    HVL_CALL(camera_set_view_pos, HVL_CALL(view_get_camera, 0),
             hvl::Sub(hvl::Get(self, HVL_VAR("x")), hvl::Mul(hvl::Get(self, HVL_VAR("camWidth")), 0.5)),
             hvl::Sub(hvl::Get(self, HVL_VAR("y")), hvl::Mul(hvl::Get(self, HVL_VAR("camHeight")), 0.5)));
}

} // namespace zindle
