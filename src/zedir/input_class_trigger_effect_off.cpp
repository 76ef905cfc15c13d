// scripts/input/__input_class_trigger_effect_off: the adaptive-trigger effect "off".
#include "zedir/library.h"

// static __steam_get_state = function(_gamepad, _trigger) { return 0; }
HVL_METHOD(__input_class_trigger_effect_off, __steam_get_state)
{
    return hvl::Return(result, 0);
}

// function __input_class_trigger_effect_off() constructor {
//     static __mode_name = "off"; static __mode = int64(0); static __steam_get_state = function(...) { ... };
//     __params = {};
// }
HVL_CONSTRUCTOR(__input_class_trigger_effect_off)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("__mode_name"), HVL_STR("off"));
        hvl::Set(st, HVL_VAR("__mode"), HVL_CALL(int64, 0));
        HVL_SET_METHOD(st, __input_class_trigger_effect_off, __steam_get_state);
    }
    const hvl::Value params = hvl::NewStruct();
    hvl::Set(self, HVL_VAR("__params"), params);
    return result;
}

ZEDIR_UNIT(__input_class_trigger_effect_off);
