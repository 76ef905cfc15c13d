// scripts/input/__input_define_gamepad_types: raw controller types to the ten simple types.
#include "zedir/library.h"

// function __input_define_gamepad_types() {
//     static _global = __input_global();
//     _global.__simple_type_lookup = {
//         XBoxOneController: "xbox one", CommunityXBoxOne: "xbox one", ... (the rows below, in order)
//     };
// }
HVL_SCRIPT(__input_define_gamepad_types)
{
    ZEDIR_STATIC_GLOBAL(g);
    // The left string becomes the member name in the lookup and the right one its value, so a left
    // string must appear once: a repeated one would overwrite the earlier row when the table is
    // filled. Member names are case-sensitive, which is why both Unknown and unknown have a row.
    // Several raw types may share one simple type.
    static constexpr const char* kRows[][2] = {
        {"XBoxOneController", "xbox one"},
        {"CommunityXBoxOne", "xbox one"},
        {"SteamControllerNeptune", "xbox one"},
        {"CommunityLuna", "xbox one"},
        {"CommunityStadia", "xbox one"},
        {"AppleController", "xbox one"},
        {"XBox360Controller", "xbox 360"},
        {"CommunityXBox360", "xbox 360"},
        {"CommunityDreamcast", "xbox 360"},
        {"SteamController", "xbox 360"},
        {"MobileTouch", "xbox 360"},
        {"CommunityLikeXBox", "xbox one"},
        {"PS5Controller", "ps5"},
        {"CommunityPS5", "ps5"},
        {"PS4Controller", "ps4"},
        {"XInputPS4Controller", "ps4"},
        {"CommunityPS4", "ps4"},
        {"PS3Controller", "psx"},
        {"CommunityPSX", "psx"},
        {"SwitchHandheld", "switch"},
        {"SwitchJoyConPair", "switch"},
        {"SwitchProController", "switch"},
        {"XInputSwitchController", "switch"},
        {"SwitchInputOnlyController", "switch"},
        {"CommunityLikeSwitch", "switch"},
        {"Community8BitDo", "switch"},
        {"HIDWiiClassic", "switch"},
        {"CommunitySNES", "switch"},
        {"CommunitySuperFamicom", "switch"},
        {"SwitchJoyConLeft", "switch joycon left"},
        {"SwitchJoyConSingle", "switch joycon left"},
        {"HIDJoyConLeft", "switch joycon left"},
        {"SwitchJoyConRight", "switch joycon right"},
        {"HIDJoyConRight", "switch joycon right"},
        {"CommunityGameCube", "gamecube"},
        {"Unknown", "unknown"},
        {"unknown", "unknown"},
        {"SteamControllerV2", "unknown"},
        {"UnknownNonSteamController", "unknown"},
        {"CommunityUnknown", "unknown"},
        {"CommunitySteam", "unknown"},
    };
    // A new struct is filled on each run, so a second call replaces the whole table and keeps
    // nothing from the one before.
    const hvl::Value table = hvl::NewStruct();
    // For the row CommunityLuna, this sets the member CommunityLuna to "xbox one".
    for (const auto& row : kRows)
        HVL_CALL(variable_struct_set, table, hvl::String(row[0]), hvl::String(row[1]));
    // The table is stored only once all rows are in it, so g does not hold a half-filled lookup. A
    // raw type without a row has no member here at all; it does not fall back to "unknown" by
    // itself.
    hvl::SetOn(g, HVL_VAR("__simple_type_lookup"), table);
    return result;
}

ZEDIR_UNIT(__input_define_gamepad_types);
