// scripts/input/__input_class_gamepad_motion: one pad's accelerometer and gyroscope, read through Steam Input
// at most once per library frame.
#include "zedir/library.h"

// static __clear = function() { __accel_x = 0; __accel_y = -1; __accel_z = 0; __gyro_x = 0; __gyro_y = 0; __gyro_z = 0; }
HVL_METHOD(__input_class_gamepad_motion, __clear)
{
    hvl::Set(self, HVL_VAR("__accel_x"), 0);
    hvl::Set(self, HVL_VAR("__accel_y"), -1);
    hvl::Set(self, HVL_VAR("__accel_z"), 0);
    hvl::Set(self, HVL_VAR("__gyro_x"), 0);
    hvl::Set(self, HVL_VAR("__gyro_y"), 0);
    hvl::Set(self, HVL_VAR("__gyro_z"), 0);
    return result;
}

// static __get_data = function() {
//     __motion_data.acceleration_x = __accel_x; ... __motion_data.angular_velocity_z = __gyro_z;
//     return __motion_data;
// }
HVL_METHOD(__input_class_gamepad_motion, __get_data)
{
    const hvl::Value data = hvl::Get(self, HVL_VAR("__motion_data"));
    hvl::SetOn(data, HVL_VAR("acceleration_x"), hvl::Get(self, HVL_VAR("__accel_x")));
    hvl::SetOn(data, HVL_VAR("acceleration_y"), hvl::Get(self, HVL_VAR("__accel_y")));
    hvl::SetOn(data, HVL_VAR("acceleration_z"), hvl::Get(self, HVL_VAR("__accel_z")));
    hvl::SetOn(data, HVL_VAR("angular_velocity_x"), hvl::Get(self, HVL_VAR("__gyro_x")));
    hvl::SetOn(data, HVL_VAR("angular_velocity_y"), hvl::Get(self, HVL_VAR("__gyro_y")));
    hvl::SetOn(data, HVL_VAR("angular_velocity_z"), hvl::Get(self, HVL_VAR("__gyro_z")));
    return hvl::Return(result, data);
}

// static __tick = function() {
//     var _blocked = (__global.__cleared || !__global.__game_input_allowed);
//     if (!_blocked && (__global.__frame <= __motion_frame)) return __get_data();
//     __clear();
//     if (_blocked) return __get_data();
//     __motion_frame = __global.__frame;
//     (the Steam Input reading; undefined when it gives no data)
//     return __get_data();
// }
// A Steam call that raises is traced and counts as no data: undefined, the
// members holding the rest values.
HVL_METHOD(__input_class_gamepad_motion, __tick)
{
    ZEDIR_CLASS_GLOBAL(g);
    const hvl::Value me = hvl::Self(self);
    const bool blocked =
        hvl::TruthyOn(g, HVL_VAR("__cleared")) || !hvl::TruthyOn(g, HVL_VAR("__game_input_allowed"));
    if (!blocked && hvl::Le(hvl::GetOn(g, HVL_VAR("__frame")), hvl::Get(self, HVL_VAR("__motion_frame"))))
        return hvl::Return(result, HVL_CALL_MEMBER(me, __get_data));
    HVL_CALL_MEMBER(me, __clear);
    if (blocked) return hvl::Return(result, HVL_CALL_MEMBER(me, __get_data));
    hvl::Set(self, HVL_VAR("__motion_frame"), hvl::GetOn(g, HVL_VAR("__frame")));
    const hvl::Value gamepad = zedir::GamepadAt(g, hvl::Get(self, HVL_VAR("__index")));
    const hvl::Value handle = hvl::IsUndefined(gamepad) ? hvl::Undefined() : hvl::GetOn(gamepad, HVL_VAR("__steam_handle"));
    if (!hvl::Truthy(HVL_CALL(is_numeric, handle))) return hvl::Return(result, HVL_CALL_MEMBER(me, __get_data));
    hvl::Value data;
    HVL_TRY
    {
        data = hvl::CallBuiltinNamed(self, other, "steam_input_get_motion_data", handle);
    }
    HVL_CATCH(e)
    {
        static_cast<void>(e);
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Steamworks extension unavailable"));
    }
    HVL_END_TRY;
    if (!hvl::Truthy(HVL_CALL(is_struct, data))) return result;
    auto field = [&](const char* name) {
        return HVL_STRUCT_GET(data, hvl::String(name));
    };
    hvl::Set(self, HVL_VAR("__accel_x"), hvl::Div(field("pos_accel_x"), 16384));
    hvl::Set(self, HVL_VAR("__accel_y"), hvl::Div(hvl::Sub(0, field("pos_accel_y")), 16384));
    hvl::Set(self, HVL_VAR("__accel_z"), hvl::Div(hvl::Sub(0, field("pos_accel_z")), 16384));
    const hvl::Value type = hvl::GetOn(gamepad, HVL_VAR("__simple_type"));
    const double scale = hvl::Eq(type, HVL_STR("switch")) || hvl::Eq(type, HVL_STR("xbox 360")) || hvl::Eq(type, HVL_STR("ps4"))
                             ? 2949.12 * 2
                             : 2949.12;
    hvl::Set(self, HVL_VAR("__gyro_x"), hvl::Div(field("rot_vel_x"), scale));
    hvl::Set(self, HVL_VAR("__gyro_y"), hvl::Div(hvl::Sub(0, field("rot_vel_z")), scale));
    hvl::Set(self, HVL_VAR("__gyro_z"), hvl::Div(hvl::Sub(0, field("rot_vel_y")), scale));
    return hvl::Return(result, HVL_CALL_MEMBER(me, __get_data));
}

// function __input_class_gamepad_motion(_index) constructor {
//     static __global = __input_global(); static __motion_data = {}; (the methods)
//     __motion_frame = -infinity; __index = _index;
//     __clear();
// }
HVL_CONSTRUCTOR(__input_class_gamepad_motion, _index)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("__global"), HVL_CALL_SCRIPT(__input_global));
        hvl::Set(st, HVL_VAR("__motion_data"), hvl::NewStruct());
        HVL_SET_METHOD(st, __input_class_gamepad_motion, __tick);
        HVL_SET_METHOD(st, __input_class_gamepad_motion, __clear);
        HVL_SET_METHOD(st, __input_class_gamepad_motion, __get_data);
    }
    hvl::Set(self, HVL_VAR("__motion_frame"), hvl::Sub(0, hvl::Get(self, HVL_VAR("infinity"))));
    hvl::Set(self, HVL_VAR("__index"), _index);
    HVL_CALL_MEMBER(hvl::Self(self), __clear);
    return result;
}

ZEDIR_UNIT(__input_class_gamepad_motion);
