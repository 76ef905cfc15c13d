// scripts/input/__input_global: the library's one global state struct.
#include "zedir/library.h"

// function __input_global() {
//     static _global = {};      // InputGlobalState, made on the first call
//     __input_initialize();
//     return _global;
// }
HVL_SCRIPT(__input_global)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("_global"), hvl::NewStruct());
    }
    HVL_CALL_SCRIPT(__input_initialize);
    return hvl::Return(result, hvl::Get(st, HVL_VAR("_global")));
}

ZEDIR_UNIT(__input_global);
