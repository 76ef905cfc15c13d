// scripts/input/__input_gamepad_set_type: a gamepad's raw type, simple type and whether the raw type was guessed.
#include <initializer_list>
#include <string>

#include "zedir/library.h"

namespace
{

// __input_string_contains(_description, ...) over the lower-case description.
bool HasAny(const std::string& text, std::initializer_list<const char*> needles)
{
    // Matching is case-sensitive and by plain substring, so needles must be lower-case and short
    // ones also match inside longer words. One hit is enough, and an empty list gives false.
    for (const char* needle : needles)
        if (text.find(needle) != std::string::npos) return true;
    return false;
}

// Stage 1's description rules, in order; the 8BitDo rule has its own rows.
const char* GuessRawType(const std::string& d)
{
    // The first rule that matches returns, so the order of the rows is part of the logic. A text
    // with both "neogeo" and "8bitdo" gets CommunityNeoGeo because this row comes first.
    if (HasAny(d, {"neogeo"})) return "CommunityNeoGeo";
    if (HasAny(d, {"8bitdo"})) {
        // The "zero 2" test cancels the whole row, not just the "zero" needle. "8bitdo zero 2"
        // contains "zero" but is turned away here, matches none of the rows below and ends as
        // Community8BitDo.
        if (HasAny(d, {"xbox", "ultimate", "zero", "2c"}) && !HasAny(d, {"zero 2"})) return "CommunityLikeXBox";
        // The leading space ties the model number to the start of a word: "8bitdo m30" matches,
        // while "8bitdo sn30" does not and falls through to Community8BitDo.
        if (HasAny(d, {" s30", " m30"})) return "CommunitySaturn";
        if (HasAny(d, {" p30"})) return "CommunityPSX";
        if (HasAny(d, {" n64"})) return "CommunityN64";
        // This block returns in every case, so a text with "8bitdo" never reaches the general
        // rules below, such as "snes" or "xbox".
        return "Community8BitDo";
    }
    if (HasAny(d, {"snes"})) return "CommunitySNES";
    if (HasAny(d, {"retroid", "odin", "sfc"})) return "CommunitySuperFamicom";
    if (HasAny(d, {"saturn"})) return "CommunitySaturn";
    if (HasAny(d, {"stadia"})) return "CommunityStadia";
    if (HasAny(d, {"luna", "amazon game"})) return "CommunityLuna";
    if (HasAny(d, {"ouya"})) return "CommunityOuya";
    if (HasAny(d, {"steam"})) return "SteamController";
    // Must stay above the "playstation" row, which would otherwise claim "backbone one
    // playstation" as CommunityPSX.
    if (HasAny(d, {"ps5", "dualsense", "backbone one playstation"})) return "PS5Controller";
    // "dualshock 4" has to be tried before the bare "dualshock" of the next row, or those pads
    // would be typed CommunityPSX.
    if (HasAny(d, {"ps4", "dualshock 4", "sony interactive entertainment wireless controller"})) return "CommunityPS4";
    if (HasAny(d, {"playstation", "ps1", "ps2", "ps3", "dualshock"})) return "CommunityPSX";
    // "wired fight pad pro for nintendo switch" also contains "for nintendo switch", so this row
    // must precede the Switch row to yield CommunityGameCube.
    if (HasAny(d, {"gamecube", "wired fight pad pro for nintendo", "core (plus) wired"})) return "CommunityGameCube";
    if (HasAny(d, {"for switch", "for nintendo switch", "switch controller", "switch pro", "lic pro", "mobapad", "wii"}))
        return "CommunityLikeSwitch";
    if (HasAny(d, {"joy-con (l/r)"})) return "SwitchJoyConPair";
    // The closing bracket is part of the needle, so "joy-con (l/r)" does not match here or in the
    // right-hand row.
    if (HasAny(d, {"joy-con (l)", "left joy-con"})) return "SwitchJoyConLeft";
    if (HasAny(d, {"joy-con (r)", "right joy-con"})) return "SwitchJoyConRight";
    if (HasAny(d, {"xbox elite", "xbox wireless", "xbox one", "xbox bluetooth"})) return "CommunityXBoxOne";
    if (HasAny(d, {"xbox 360", "xbox360", "logitech gamepad f"})) return "CommunityXBox360";
    // Catches what the two narrower Xbox rows left over; placed above them it would hide both.
    if (HasAny(d, {"xbox"})) return "CommunityLikeXBox";
    if (HasAny(d, {"nimbus", "horipad ultimate", "mfi"})) return "AppleController";
    // Tested before the flight stick rule, so "hotas throttle" becomes SDLThrottle even though it
    // also contains "hotas".
    if (HasAny(d, {"throttle", "flight quadrant"})) return "SDLThrottle";
    // A specific word decides alone, while the vaguer words need a partner from the second list.
    // "flight stick" lacks "flightstick" but passes through "flight" plus "stick".
    if (HasAny(d, {"flightstick", "hotas"}) ||
        (HasAny(d, {"flight", "sim", "eclipse"}) && HasAny(d, {"stick", "yoke", "rudder"})))
        return "SDLFlightstick";
    // "wheel" alone is not enough; it needs one of the four companion words, as in "racing wheel".
    if (HasAny(d, {"driving force", "momo force", "openffboard"}) ||
        (HasAny(d, {"wheel"}) && HasAny(d, {"racing", "steering", "base", "feedback"})))
        return "SDLWheel";
    return "Unknown";
}

// Stage 2: music, dance and skateboard controllers guessed from their descriptions.
const char* GuessedSuffix(const std::string& d)
{
    // The result is appended to the raw type, so "xbox 360 drum" gives CommunityXBox360Drumkit.
    // Here too the first match wins.
    if (HasAny(d, {"drum"})) return "Drumkit";
    if (HasAny(d, {"guitar", " fender "})) return "Guitar";
    if (HasAny(d, {"skateboard"})) return "Skateboard";
    if (HasAny(d, {"ddr", "dance"}) && !HasAny(d, {"hyperkin"})) return "Dancepad";
    // An empty suffix leaves the guessed raw type as it was.
    return "";
}

std::string TextOf(CInstance* self, CInstance* other, const RValue& v)
{
    // The converted value is kept in a local so that its text still exists while it is copied into
    // the returned std::string.
    const hvl::Value s = HVL_CALL(string, v);
    return RValue_GetText(&s);
}

// Two-port adapters show as two devices: the runtime's GUID of the next or the previous device holds both texts.
bool NeighbourCarries(CInstance* self, CInstance* other, const RValue& index, const char* a, const char* b)
{
    for (const int32_t step : {1, -1}) {
        // Tries index + 1 first, then index - 1.
        const std::string guid = TextOf(self, other, HVL_CALL(gamepad_get_guid, hvl::Add(index, step)));
        // The two halves are searched separately because a GUID need not hold them side by side:
        // in "03000000d620000011a7000000020000", "d620" and "11a7" have "0000" between them. Both
        // must occur in the same neighbour's GUID, but their position and order are not checked.
        if (guid.find(a) != std::string::npos && guid.find(b) != std::string::npos) return true;
    }
    return false;
}

} // namespace

// function __input_gamepad_set_type() {
//     static _global = __input_global();
//     var _key = __vendor + __product;
//     if (__xinput == true) { __raw_type = "CommunityLikeXBox"; __guessed_type = true; }
//     else if (variable_struct_exists(_global.__raw_type_dictionary, _key)) {
//         __raw_type = _global.__raw_type_dictionary[$ _key]; __guessed_type = false;
//     } else {
//         __guessed_type = true; (the warning, then the description rules and the suffixes)
//     }
//     switch(_key) { (the known devices, each with its conditions) }
//     if (variable_struct_exists(_global.__simple_type_lookup, __raw_type))
//         __simple_type = _global.__simple_type_lookup[$ __raw_type];
//     else { __simple_type = "unknown"; __input_trace("Warning! Raw type \"", ...); }
// }
HVL_SCRIPT(__input_gamepad_set_type)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value key = hvl::Add(hvl::Get(self, HVL_VAR("__vendor")), hvl::Get(self, HVL_VAR("__product")));
    const hvl::Value dictionary = hvl::GetOn(g, HVL_VAR("__raw_type_dictionary"));
    // Stage 1
    if (hvl::Eq(hvl::Get(self, HVL_VAR("__xinput")), true)) {
        hvl::Set(self, HVL_VAR("__raw_type"), HVL_STR("CommunityLikeXBox"));
        hvl::Set(self, HVL_VAR("__guessed_type"), true);
    } else if (hvl::Truthy(HVL_CALL(variable_struct_exists, dictionary, key))) {
        hvl::Set(self, HVL_VAR("__raw_type"), HVL_STRUCT_GET(dictionary, key));
        hvl::Set(self, HVL_VAR("__guessed_type"), false);
    } else {
        hvl::Set(self, HVL_VAR("__guessed_type"), true);
        const hvl::Value description = hvl::Get(self, HVL_VAR("__description"));
        if (hvl::Eq(key, HVL_STR("")))
            HVL_CALL_SCRIPT(__input_trace,
                            HVL_STR("Warning! VID+PID not found. Guessing controller type based on description = \""),
                            description, HVL_STR("\""));
        else
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! VID+PID \""), key,
                            HVL_STR("\" not found in raw type database. Guessing controller type based on description "
                                    "= \""),
                            description, HVL_STR("\""));
        // Lower-cased to suit the needles in HasAny. Only this copy changes; __description keeps
        // its capitals, which Stage 3 compares.
        const std::string d = TextOf(self, other, HVL_CALL(string_lower, description));
        // Stage 2
        const std::string raw = std::string(GuessRawType(d)) + GuessedSuffix(d);
        hvl::Set(self, HVL_VAR("__raw_type"), hvl::String(raw.c_str()));
    }
    // Stage 3
    const std::string k = TextOf(self, other, key);
    const hvl::Value index = hvl::Get(self, HVL_VAR("__index"));
    const int32_t buttons = hvl::Int(hvl::Get(self, HVL_VAR("__button_count")));
    const int32_t axes = hvl::Int(hvl::Get(self, HVL_VAR("__axis_count")));
    const int32_t hats = hvl::Int(hvl::Get(self, HVL_VAR("__hat_count")));
    struct Override {
        // A null prefix means no trace message, and a null description keeps the present
        // __description. raw is always written, so it must not be null.
        const char *prefix, *suffix, *description, *raw;
        bool guessed;
    };
    // Stays null when no device matches or its conditions fail, and the Stage 1 result then
    // stands.
    const Override* chosen = nullptr;
    static constexpr Override kGameCube = {"Overridding controller ", " type to GameCube", "GameCube",
                                           "CommunityGameCube", false};
    static constexpr Override kMfi = {"Overriding controller ", " type to MFi", "MFi Extended", "AppleController",
                                      false};
    static constexpr Override kNeoGeoMini = {"Overriding controller ", " type to NeoGeo Mini", "NeoGeo Mini",
                                             "CommunityNeoGeoMini", false};
    static constexpr Override kSaturnSwitch = {"Overriding controller ", " type to Switch", "Saturn Wireless Pro",
                                               "CommunityLikeSwitch", false};
    static constexpr Override kN64 = {"Overriding controller ", " type to N64", "N64", "CommunityN64", false};
    static constexpr Override kAnnePro = {"Overriding controller ", " type to Anne Pro 2", "Anne Pro 2",
                                          "CommunityAnnePro", false};
    static constexpr Override kN64Adapter = {"Overriding controller ", " type to N64", "N64 Adapter", "CommunityN64",
                                             false};
    static constexpr Override kGameCubeAdapter = {nullptr, nullptr, nullptr, "CommunityGameCube", false};
    // The one override that leaves __guessed_type true.
    static constexpr Override kWirelessSwitch = {"Overridding controller ", " type to Switch", nullptr,
                                                 "CommunityLikeSwitch", true};
    if (k == "3412adbe") {
        if (buttons == 12 && axes == 6 && hats == 0) chosen = &kGameCube;
    } else if (k == "0d000000") {
        if (buttons == 15 && axes == 4 && hats == 0) chosen = &kMfi;
    } else if (k == "63257505") {
        // One key covers several devices, told apart by their counts: 17 buttons without a hat, or
        // 13 buttons with one. Any other combination keeps the earlier type.
        if (buttons == 17 && hats == 0) {
            chosen = &kNeoGeoMini;
        } else if (buttons == 13 && hats == 1) {
            // Asks the runtime for the description instead of reading __description. The first two
            // texts must match exactly, including the trailing space in "USB ", while the third
            // may appear anywhere.
            const std::string runtime = TextOf(self, other, HVL_CALL(gamepad_get_description, index));
            if (runtime == "USB " || runtime == "SWITCH CO.,LTD. Retro-bit Controller")
                chosen = &kSaturnSwitch;
            else if (runtime.find("Controller (Dinput)") != std::string::npos)
                chosen = &kN64;
        }
    } else if (k == "d90493a2") {
        chosen = &kAnnePro;
    } else if (k == "8f0e1330") {
        // The counts are checked first, so the neighbours' GUIDs are fetched only for a device of
        // the right shape.
        if (buttons == 25 && axes == 6 && hats == 0 && NeighbourCarries(self, other, index, "8f0e", "1330"))
            chosen = &kN64Adapter;
    } else if (k == "d62010a7") {
        if (hats == 0 && NeighbourCarries(self, other, index, "d620", "10a7")) chosen = &kN64Adapter;
    } else if (k == "d62011a7") {
        // Compares the whole GUID, so a device with the same key but any other GUID is left alone.
        if (hvl::Eq(hvl::Get(self, HVL_VAR("__guid")), HVL_STR("03000000d620000011a7000000020000")))
            chosen = &kGameCubeAdapter;
    } else if (k == "00000000") {
        if (hvl::Eq(hvl::Get(self, HVL_VAR("__description")), HVL_STR("Wireless Gamepad")) && buttons == 16 &&
            axes == 4 && hats == 1)
            chosen = &kWirelessSwitch;
    }
    if (chosen != nullptr) {
        if (chosen->prefix != nullptr)
            HVL_CALL_SCRIPT(__input_trace, hvl::String(chosen->prefix), index, hvl::String(chosen->suffix));
        if (chosen->description != nullptr)
            hvl::Set(self, HVL_VAR("__description"), hvl::String(chosen->description));
        // Must be stored before Stage 4, which reads __raw_type back from the instance to find the
        // simple type.
        hvl::Set(self, HVL_VAR("__raw_type"), hvl::String(chosen->raw));
        hvl::Set(self, HVL_VAR("__guessed_type"), chosen->guessed);
    }
    // Stage 4
    const hvl::Value lookup = hvl::GetOn(g, HVL_VAR("__simple_type_lookup"));
    const hvl::Value raw = hvl::Get(self, HVL_VAR("__raw_type"));
    // The raw type is looked up whole, suffix included. "CommunityXBox360Guitar" needs its own
    // entry; one for "CommunityXBox360" does not serve it.
    if (hvl::Truthy(HVL_CALL(variable_struct_exists, lookup, raw))) {
        hvl::Set(self, HVL_VAR("__simple_type"), HVL_STRUCT_GET(lookup, raw));
    } else {
        // Only the simple type falls back; __raw_type keeps the name that was not found.
        hvl::Set(self, HVL_VAR("__simple_type"), HVL_STR("unknown"));
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Raw type \""), raw,
                        HVL_STR("\" not found in lookup table, setting simple type to \""), HVL_STR("unknown"),
                        HVL_STR("\""));
    }
    return result;
}

ZEDIR_UNIT(__input_gamepad_set_type);
