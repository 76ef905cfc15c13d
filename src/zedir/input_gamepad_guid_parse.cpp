// scripts/input/__input_gamepad_guid_parse: vendor, product and identifying
// text of an SDL2 controller GUID.
#include "zedir/library.h"

// function __input_gamepad_guid_parse(_guid, _legacy, _silent) {
//     var _vendor = "", _product = "", _description = "";
//     if (_guid == "00000000000000000000000000000000") {
//         if (!_silent) __input_trace("Warning! GUID was empty");
//         return { vendor: "", product: "", description: "" };
//     }
//     if (_legacy) { _vendor = string_copy(_guid, 1, 4); _product = string_copy(_guid, 5, 4); }
//     else if (string_copy(_guid, 13, 4) != "0000") { _description = string_copy(_guid, 1, 20); }
//     else {
//         if (string_copy(_guid, 21, 4) != "0000") {
//             if (!_silent) __input_trace("Warning! GUID \"", _guid,
//                 "\" does not fit expected pattern. VID+PID cannot be extracted");
//             return { vendor: "", product: "", description: "" };
//         }
//         var _driver = string_copy(_guid, 1, 4);
//         if (_driver != "0300" && _driver != "0500" && !_silent) __input_trace("Warning! GUID \"", _guid,
//             "\" driver ID does not match expected (Found ", _driver, ", expect either 0300 or 0500)");
//         _vendor = string_copy(_guid, 9, 4); _product = string_copy(_guid, 17, 4);
//     }
//     return { vendor: _vendor, product: _product, description: _description };
// }
HVL_SCRIPT(__input_gamepad_guid_parse, _guid, _legacy, _silent)
{
    const hvl::Value empty = HVL_STR("");
    auto parsed = [&](const RValue& vendor, const RValue& product, const RValue& description) -> RValue& {
        return hvl::Return(result, hvl::NewStruct(HVL_VAR("vendor"), vendor, HVL_VAR("product"), product,
                                                  HVL_VAR("description"), description));
    };
    if (hvl::Eq(_guid, HVL_STR("00000000000000000000000000000000"))) {
        if (hvl::Not(_silent)) HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! GUID was empty"));
        return parsed(empty, empty, empty);
    }
    if (hvl::Truthy(_legacy))
        return parsed(HVL_CALL(string_copy, _guid, 1, 4), HVL_CALL(string_copy, _guid, 5, 4), empty);
    if (hvl::Ne(HVL_CALL(string_copy, _guid, 13, 4), HVL_STR("0000")))
        return parsed(empty, empty, HVL_CALL(string_copy, _guid, 1, 20));
    if (hvl::Ne(HVL_CALL(string_copy, _guid, 21, 4), HVL_STR("0000"))) {
        if (hvl::Not(_silent))
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! GUID \""), _guid,
                            HVL_STR("\" does not fit expected pattern. VID+PID cannot be extracted"));
        return parsed(empty, empty, empty);
    }
    const hvl::Value driver = HVL_CALL(string_copy, _guid, 1, 4);
    if (hvl::Ne(driver, HVL_STR("0300")) && hvl::Ne(driver, HVL_STR("0500")) && hvl::Not(_silent))
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! GUID \""), _guid,
                        HVL_STR("\" driver ID does not match expected (Found "), driver,
                        HVL_STR(", expect either 0300 or 0500)"));
    return parsed(HVL_CALL(string_copy, _guid, 9, 4), HVL_CALL(string_copy, _guid, 17, 4), empty);
}

ZEDIR_UNIT(__input_gamepad_guid_parse);
