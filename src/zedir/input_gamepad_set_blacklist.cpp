// scripts/input/__input_gamepad_set_blacklist: whether a device must not be used as a gamepad.
#include "zedir/library.h"

namespace
{

// __input_trace(...); __blacklisted = true;
template <class... Parts>
void Blacklist(CInstance* self, CInstance* other, const Parts&... parts)
{
    // The parts are passed on as separate arguments, so callers can mix text and values without
    // joining them first.
    HVL_CALL_SCRIPT(__input_trace, parts...);
    // Only the flag is set here; the caller has to return by itself, or later checks could trace a
    // second reason for the same device.
    hvl::Set(self, HVL_VAR("__blacklisted"), true);
}

} // namespace

// function __input_gamepad_set_blacklist() {
//     static _global = __input_global();
//     if (!_global.__on_desktop) return;
//     if ((__vendor != "") && (__product != "") && (string_copy(__guid, 29, 2) == "68")) return;
//     if ((__axis_count == 0) && (__button_count == 0) && (__hat_count == 0)) { (trace, blacklist); return; }
//     if (__input_string_contains(__raw_type, "Wheel", "Flightstick", ...)) { (trace, blacklist); return; }
//     var _description = string_replace_all(string_lower(gamepad_get_description(__index)), " ", "");
//     (the Switch Pro Controller over USB and the wrongly configured PS3 controller)
//     var _os = _global.__blacklist_dictionary[$ "windows"]; (this platform's rows: by GUID, by VID+PID,
//     by description)
// }
HVL_SCRIPT(__input_gamepad_set_blacklist)
{
    ZEDIR_STATIC_GLOBAL(g);
    // Away from desktop the script leaves __blacklisted as it was; it never writes false.
    if (!hvl::TruthyOn(g, HVL_VAR("__on_desktop"))) return result;
    const hvl::Value vendor = hvl::Get(self, HVL_VAR("__vendor")), product = hvl::Get(self, HVL_VAR("__product"));
    const hvl::Value guid = hvl::Get(self, HVL_VAR("__guid")), index = hvl::Get(self, HVL_VAR("__index"));
    // string_copy counts from 1, so this reads the 29th and 30th characters, the two hex digits of
    // the GUID's fifteenth byte. A device with both ids and "68" there skips every check below,
    // the platform's lists included, so this test has to stay ahead of them.
    if (hvl::Ne(vendor, HVL_STR("")) && hvl::Ne(product, HVL_STR("")) &&
        hvl::Eq(HVL_CALL(string_copy, guid, 29, 2), HVL_STR("68")))
        return result;
    const hvl::Value axes = hvl::Get(self, HVL_VAR("__axis_count")), buttons = hvl::Get(self, HVL_VAR("__button_count"));
    // All three counts must be zero: a device with nothing but a hat passes on to the next checks.
    if (hvl::Eq(axes, 0) && hvl::Eq(buttons, 0) && hvl::Eq(hvl::Get(self, HVL_VAR("__hat_count")), 0)) {
        Blacklist(self, other, HVL_STR("Warning! Controller "), index, HVL_STR(" (VID+PID \""), hvl::Add(vendor, product),
                  HVL_STR("\") __blacklisted: no button or axis"));
        return result;
    }
    // This judges the library's own __raw_type, not the device's description, so that type must be
    // settled before this script runs.
    if (hvl::Truthy(HVL_CALL_SCRIPT(__input_string_contains, hvl::Get(self, HVL_VAR("__raw_type")), HVL_STR("Wheel"),
                                    HVL_STR("Flightstick"), HVL_STR("Throttle"), HVL_STR("Guitar"), HVL_STR("Drumkit"),
                                    HVL_STR("Dancepad"), HVL_STR("Skateboard")))) {
        Blacklist(self, other, HVL_STR("Warning! Device "), index, HVL_STR(" is blacklisted (Not a gamepad)"));
        return result;
    }
    // Lower case without spaces, so "Wireless Gamepad" becomes "wirelessgamepad". Pieces in the
    // "description contains" list must be written the same way, or the search at the end cannot
    // find them.
    const hvl::Value description = HVL_CALL(
        string_replace_all, HVL_CALL(string_lower, HVL_CALL(gamepad_get_description, index)), HVL_STR(" "), HVL_STR(""));
    // The ids keep the GUID's byte order, low byte first: "7e05" is vendor 0x057e and "0920" is
    // product 0x2009. The button count decides the rest: 21 buttons pass, 22 are refused.
    if (hvl::Eq(vendor, HVL_STR("7e05")) && hvl::Eq(product, HVL_STR("0920")) && hvl::Gt(buttons, 21)) {
        Blacklist(self, other, HVL_STR("Warning! Controller "), index,
                  HVL_STR(" is blacklisted (Switch Pro Controller over USB)"));
        return result;
    }
    // Only two exact shapes are refused, 4 axes with 19 buttons or 8 axes with none. The same ids
    // with 4 axes and 17 buttons go on to the platform's lists.
    if (hvl::Eq(vendor, HVL_STR("4c05")) && hvl::Eq(product, HVL_STR("6802")) &&
        ((hvl::Eq(axes, 4) && hvl::Eq(buttons, 19)) || (hvl::Eq(axes, 8) && hvl::Eq(buttons, 0)))) {
        Blacklist(self, other, HVL_STR("Warning! Controller "), index,
                  HVL_STR(" is blacklisted (Incorrectly configured PS3 controller)"));
        return result;
    }
    const hvl::Value os = HVL_STRUCT_GET(hvl::GetOn(g, HVL_VAR("__blacklist_dictionary")),
                                   HVL_STR(zedir::kBlacklistPlatform));
    // A platform without an entry in the dictionary has nothing more to check.
    if (!hvl::Truthy(HVL_CALL(is_struct, os))) return result;
    const hvl::Value byGuid = HVL_STRUCT_GET(os, HVL_STR("guid"));
    // Each of the three lists is optional, so its type is tested before it is searched.
    if (hvl::Truthy(HVL_CALL(is_struct, byGuid)) && hvl::Truthy(HVL_CALL(variable_struct_exists, byGuid, guid))) {
        Blacklist(self, other, HVL_STR("Warning! Controller is blacklisted (found by GUID \""), guid, HVL_STR("\")"));
        return result;
    }
    const hvl::Value byIds = HVL_STRUCT_GET(os, HVL_STR("vid+pid"));
    // The key is the two ids joined without a separator, vendor first: "4c05" and "6802" look up
    // "4c056802".
    if (hvl::Truthy(HVL_CALL(is_struct, byIds)) &&
        hvl::Truthy(HVL_CALL(variable_struct_exists, byIds,
                             hvl::Add(HVL_CALL(string, vendor), HVL_CALL(string, product))))) {
        Blacklist(self, other, HVL_STR("Warning! Controller is blacklisted (found by VID+PID \""), vendor, product,
                  HVL_STR("\")"));
        return result;
    }
    const hvl::Value banned = HVL_STRUCT_GET(os, HVL_STR("description contains"));
    if (!hvl::Truthy(HVL_CALL(is_array, banned))) return result;
    for (int32_t i = 0; i < hvl::Length(banned); ++i) {
        const hvl::Value piece = hvl::Index(banned, i);
        // string_pos returns a position counted from 1, and 0 when the piece is absent, so a match
        // at the very start still counts.
        if (hvl::Gt(HVL_CALL(string_pos, piece, description), 0)) {
            Blacklist(self, other, HVL_STR("Warning! Controller is blacklisted (banned substring \""), piece,
                      HVL_STR("\" found in description)"));
            // The first matching piece settles it, so only one reason is traced.
            return result;
        }
    }
    return result;
}

ZEDIR_UNIT(__input_gamepad_set_blacklist);
