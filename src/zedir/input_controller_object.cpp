// objects/input_controller_object: the library's controller, whose Begin Step
// runs the system tick once per frame before any Step event, and the watchdog
// that a time source runs every frame to keep exactly one of it alive.
#include "zedir/library.h"

using zedir::input_controller_object;

// Create:
//     if (instance_number(object_index) > 1) {
//         __input_error("More than one instance of ", object_get_name(object_index),
//                       " has been created\nPlease ensure that ", object_get_name(object_index),
//                       " is never manually created");
//         instance_destroy();
//     }
HVL_EVENT(input_controller_object, Create)
{
    const hvl::Value object = hvl::Get(self, HVL_VAR("object_index"));
    if (hvl::Gt(HVL_CALL(instance_number, object), 1)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("More than one instance of "), HVL_CALL(object_get_name, object),
                        HVL_STR(" has been created\nPlease ensure that "), HVL_CALL(object_get_name, object),
                        HVL_STR(" is never manually created"));
        HVL_CALL(instance_destroy);
    }
    return result;
}

// Begin Step: __input_system_tick();
HVL_EVENT(input_controller_object, Step, ev_step_begin)
{
    HVL_CALL_SCRIPT(__input_system_tick);
    return result;
}

// Other, Game End: __input_restart();
HVL_EVENT(input_controller_object, Other, ev_game_end)
{
    HVL_CALL_SCRIPT(__input_restart);
    return result;
}

// The watchdog (the time source's callback, made by __input_initialize):
// function() {
//     static _created = false;
//     static _controller = noone;
//     if (!instance_exists(input_controller_object)) {
//         instance_activate_object(input_controller_object);
//         if (instance_exists(input_controller_object) || instance_exists(_controller)) {
//         __input_trace("Warning! ... deactivated ..."); } else {
//             if (_created) { if (__input_restart_get()) __input_trace("... game_restart() ..."); else
//             __input_trace("... destroyed ..."); } _created = true; instance_create_depth(0, -16001, 16001,
//             input_controller_object);
//         }
//     }
//     _controller = instance_find(input_controller_object, 0);
//     if (!input_controller_object.persistent) { __input_trace(...); input_controller_object.persistent =
//     true; } if (input_controller_object.depth != 16001) { __input_trace(...); input_controller_object.depth
//     = 16001; }
// }
HVL_SCRIPT(__input_controller_watchdog)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("_created"), false);
        hvl::Set(st, HVL_VAR("_controller"), hvl::Value(-4)); // noone
    }
    if (!hvl::Truthy(HVL_CALL(instance_exists, input_controller_object))) {
        HVL_CALL(instance_activate_object, input_controller_object);
        // An activated instance joins the active list at the next flush, so
        // the object's instances do not show it yet: its own id does.
        if (hvl::Truthy(HVL_CALL(instance_exists, input_controller_object)) ||
            hvl::Truthy(HVL_CALL(instance_exists, hvl::Get(st, HVL_VAR("_controller"))))) {
            HVL_CALL_SCRIPT(
                __input_trace,
                HVL_STR("Warning! input_controller_object has been deactivated. Please ensure that "
                        "input_controller_object is never deactivated. You may need to use "
                        "instance_activate_object(input_controller_object)"));
        } else {
            if (hvl::Truthy(hvl::Get(st, HVL_VAR("_created")))) {
                if (hvl::Truthy(HVL_CALL_SCRIPT(__input_restart_get)))
                    HVL_CALL_SCRIPT(
                        __input_trace,
                        HVL_STR("Warning! Please consider an alternative method to reset game state: "
                                "avoid using \"game_restart()\""));
                else
                    HVL_CALL_SCRIPT(
                        __input_trace,
                        HVL_STR("Warning! input_controller_object has been destroyed. Please ensure that "
                                "input_controller_object is never destroyed"));
            }
            hvl::Set(st, HVL_VAR("_created"), true);
            HVL_CALL(instance_create_depth, 0, -zedir::kControllerDepth, zedir::kControllerDepth,
                     input_controller_object);
        }
    }
    hvl::Set(st, HVL_VAR("_controller"), HVL_CALL(instance_find, input_controller_object, 0));
    if (!hvl::Truthy(hvl::GetOnId(input_controller_object, HVL_VAR("persistent")))) {
        HVL_CALL_SCRIPT(__input_trace,
                        HVL_STR("Warning! input_controller_object has been set as non-persistent. "
                                "Please ensure that input_controller_object is always persistent"));
        hvl::SetOnId(input_controller_object, HVL_VAR("persistent"), true);
    }
    const hvl::Value depth = hvl::GetOnId(input_controller_object, HVL_VAR("depth"));
    if (hvl::Ne(depth, zedir::kControllerDepth)) {
        HVL_CALL_SCRIPT(
            __input_trace, HVL_STR("Warning! input_controller_object depth has been changed (expected "),
            zedir::kControllerDepth, HVL_STR(", got "), depth,
            HVL_STR(")\nPlease ensure that input_controller_object is never manually created and depth "
                    "is not manually set"));
        hvl::SetOnId(input_controller_object, HVL_VAR("depth"), zedir::kControllerDepth);
    }
    return result;
}

ZEDIR_UNIT(__input_controller_watchdog);
