// scripts/input/input_system_verify: whether a record would import; the
// configuration is left as it was.
#include "zedir/library.h"

// function input_system_verify(_json, _return_error = false) {
//     var _backup = input_system_export(false);
//     var _error = undefined;
//     try { input_system_import(_json); }
//     catch (_error) { __input_trace("input_system_verify() failed with the following error: ", _error); }
//     input_system_import(_backup);
//     return _return_error? _error : (_error == undefined);
// }
// An import checks the whole record before it applies any of it, so the
// check alone answers: nothing is imported and nothing needs restoring.
HVL_SCRIPT_ARGS(input_system_verify, _json, _return_error)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_return_error)) hvl::Assign(_return_error, hvl::ScalarValue(false));
    hvl::Value error;
    HVL_TRY
    {
        Zedir_SystemChecked(self, other, g, _json);
    }
    HVL_CATCH(e)
    {
        error = e;
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("input_system_verify() failed with the following error: "), e);
    }
    HVL_END_TRY;
    if (hvl::Truthy(_return_error)) return hvl::Return(result, error);
    return hvl::Return(result, hvl::IsUndefined(error));
}

ZEDIR_UNIT(input_system_verify);
