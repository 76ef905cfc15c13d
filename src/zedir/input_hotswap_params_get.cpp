// scripts/input/input_hotswap_params_get: one record, kept, with the current callback.
#include "zedir/library.h"

// function input_hotswap_params_get() {
//     static _struct = { __callback: undefined };
//     _struct.__callback = _global.__hotswap_callback;
//     return _struct;
// }
HVL_SCRIPT(input_hotswap_params_get)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!hvl::Truthy(HVL_CALL(is_struct, hvl::Get(zedir_statics_, HVL_VAR("_struct")))))
        hvl::Set(zedir_statics_, HVL_VAR("_struct"), hvl::NewStruct(HVL_VAR("__callback"), hvl::Undefined()));
    const hvl::Value record = hvl::Get(zedir_statics_, HVL_VAR("_struct"));
    hvl::SetOn(record, HVL_VAR("__callback"), hvl::GetOn(g, HVL_VAR("__hotswap_callback")));
    return hvl::Return(result, record);
}

ZEDIR_UNIT(input_hotswap_params_get);
