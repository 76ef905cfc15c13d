// scripts/input/__input_gamepad_find_in_sdl2_database: a gamepad's SDL2 definition, by GUID, by the
// GUID's identifying text, or by vendor and product.
#include "zedir/library.h"

// function __input_gamepad_find_in_sdl2_database() {
//     static _global = __input_global();
//     if (!_global.__on_desktop || __xinput) return;
//     var _database = _global.__sdl2_database;
//     var _definition = _database.by_guid[$ __guid];
//     if (_definition != undefined) { __sdl2_definition = _definition; __description = _definition[1]; return; }
//     var _list = _database.by_description[$ string_copy(__guid, 1, 20)];
//     if (!is_array(_list)) _list = _database.by_vendor_product[$ __vendor + __product];
//     if (is_array(_list)) { __sdl2_definition = _list[0]; __description = _list[0][1]; return; }
//     __input_trace("Warning! No SDL definition found for ", __guid, " (vendor=", __vendor, ", product=", __product, ")");
//     __sdl2_definition = undefined;
// }
// The standard slots (below kStandardSlots) keep the runtime's layout, as XInput
// slots do, and are not looked up. Every filed definition has a name (the
// parser refuses a GUID alone).
HVL_SCRIPT(__input_gamepad_find_in_sdl2_database)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!hvl::TruthyOn(g, HVL_VAR("__on_desktop")) || hvl::Truthy(hvl::Get(self, HVL_VAR("__xinput"))) ||
        hvl::Lt(hvl::Get(self, HVL_VAR("__index")), zedir::kStandardSlots))
        return result;
    const hvl::Value database = hvl::GetOn(g, HVL_VAR("__sdl2_database"));
    const hvl::Value guid = hvl::Get(self, HVL_VAR("__guid"));
    const hvl::Value byGuid = hvl::GetOn(database, HVL_VAR("by_guid"));
    if (hvl::Truthy(HVL_CALL(variable_struct_exists, byGuid, guid))) {
        const hvl::Value definition = HVL_STRUCT_GET(byGuid, guid);
        hvl::Set(self, HVL_VAR("__sdl2_definition"), definition);
        hvl::Set(self, HVL_VAR("__description"), hvl::Index(definition, 1));
        return result;
    }
    hvl::Value list = HVL_STRUCT_GET(hvl::GetOn(database, HVL_VAR("by_description")),
                               HVL_CALL(string_copy, guid, 1, 20));
    if (!hvl::Truthy(HVL_CALL(is_array, list)))
        list = HVL_STRUCT_GET(hvl::GetOn(database, HVL_VAR("by_vendor_product")),
                        hvl::Add(hvl::Get(self, HVL_VAR("__vendor")), hvl::Get(self, HVL_VAR("__product"))));
    if (hvl::Truthy(HVL_CALL(is_array, list))) {
        const hvl::Value definition = hvl::Index(list, 0);
        hvl::Set(self, HVL_VAR("__sdl2_definition"), definition);
        hvl::Set(self, HVL_VAR("__description"), hvl::Index(definition, 1));
        return result;
    }
    HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! No SDL definition found for "), guid, HVL_STR(" (vendor="),
                    hvl::Get(self, HVL_VAR("__vendor")), HVL_STR(", product="), hvl::Get(self, HVL_VAR("__product")),
                    HVL_STR(")"));
    hvl::Set(self, HVL_VAR("__sdl2_definition"), hvl::Undefined());
    return result;
}

ZEDIR_UNIT(__input_gamepad_find_in_sdl2_database);
