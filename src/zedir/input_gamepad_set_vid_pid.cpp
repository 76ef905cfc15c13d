// scripts/input/__input_gamepad_set_vid_pid: a gamepad's vendor and product ids, and whether it is an XInput slot.
#include "zedir/library.h"

// function __input_gamepad_set_vid_pid() {
//     var _legacy = __input_string_contains(__guid, "000000000000504944564944");
//     var _result = __input_gamepad_guid_parse(__guid, _legacy, false);
//     __vendor = _result.vendor; __product = _result.product;
//     __xinput = (__index < 4) && (gamepad_get_description(__index) == "XInput STANDARD GAMEPAD");
// }
// (This platform's runtime describes a standard slot's Xbox controller by its
// XInput kind and other families by their device names.)
HVL_SCRIPT(__input_gamepad_set_vid_pid)
{
    const hvl::Value guid = hvl::Get(self, HVL_VAR("__guid"));
    const hvl::Value legacy = HVL_CALL_SCRIPT(__input_string_contains, guid, HVL_STR("000000000000504944564944"));
    const hvl::Value parsed = HVL_CALL_SCRIPT(__input_gamepad_guid_parse, guid, legacy, false);
    hvl::Set(self, HVL_VAR("__vendor"), hvl::GetOn(parsed, HVL_VAR("vendor")));
    hvl::Set(self, HVL_VAR("__product"), hvl::GetOn(parsed, HVL_VAR("product")));
    const hvl::Value index = hvl::Get(self, HVL_VAR("__index"));
    hvl::Set(self, HVL_VAR("__xinput"),
             hvl::Lt(index, zedir::kStandardSlots) &&
                 hvl::Eq(HVL_CALL(gamepad_get_description, index), HVL_STR("XInput STANDARD GAMEPAD")));
    return result;
}

ZEDIR_UNIT(__input_gamepad_set_vid_pid);
