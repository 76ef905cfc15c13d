// scripts/input/__input_initialize: the library's one-time initialisation.
// Its start-up part runs it when the game's scripts start; __input_global
// runs it on every call too, and whichever comes first does the work.
//
// The script's body keeps the steps in order, each under its number; the
// longer ones are functions of their own below.
#include <initializer_list>

#include "zedir/library.h"

namespace
{

// G.member = value

// An array of n copies of a value: array_create(n, value).
hvl::Value Filled(CInstance* self, CInstance* other, int32_t n, const RValue& value)
{
    // One value goes into all n slots. The calls in this code pass numbers, booleans or undefined,
    // for which sharing makes no difference; objects that must differ by slot, such as players and
    // gamepad sources, are created in loops and stored over the undefined filler.
    return HVL_CALL(array_create, n, value);
}

// __input_trace("Warning! ", "\"" + _path, "\" not found in Included Files");
void TraceMissing(CInstance* self, CInstance* other, const char* path)
{
    // The quotes are joined to the path by string addition, so a path of a.csv is traced as
    // Warning! "a.csv" not found in Included Files. A missing file is only traced and the loading
    // goes on without it.
    HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! "), hvl::Add(HVL_STR("\""), hvl::String(path)),
                    HVL_STR("\" not found in Included Files"));
}

// Step 19 after the look-up table: the controller database from the game's
// file and the environment, the type tables, the blacklist, the light patterns.
RValue& LoadGamepadData(CInstance* self, CInstance* other, RValue& result, const hvl::Value& g)
{
    // Read once and used for both the controller database and the blacklist below. The flag is set
    // in step 11, so this function must run after PlatformAndDevices. The nested __input_global
    // call returns the same struct as g, because the re-entry guard stops a second initialisation.
    const bool desktop = hvl::TruthyOn(HVL_CALL_SCRIPT(__input_global), HVL_VAR("__on_desktop"));
    // if (__input_global().__on_desktop) {
    if (desktop) {
        // if (file_exists(INPUT_SDL2_DATABASE_PATH)) __input_load_sdl2_from_file(...); else (the warning)
        if (hvl::Truthy(HVL_CALL(file_exists, HVL_STR(zedir::INPUT_SDL2_DATABASE_PATH))))
            HVL_CALL_SCRIPT(__input_load_sdl2_from_file, HVL_STR(zedir::INPUT_SDL2_DATABASE_PATH));
        else
            TraceMissing(self, other, zedir::INPUT_SDL2_DATABASE_PATH);
        // var _external = environment_get_variable("SDL_GAMECONTROLLERCONFIG");
        const hvl::Value external = HVL_CALL(environment_get_variable, HVL_STR("SDL_GAMECONTROLLERCONFIG"));
        // The variable is looked at whether or not the database file was found, and its text is
        // loaded after the file's, so the two sources keep a fixed order.
        if (hvl::Ne(external, HVL_STR(""))) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("External SDL2 string found"));
            // try { __input_load_sdl2_from_string(_external); } catch(_error) { __input_trace_loud(...); }
            HVL_TRY
            {
                HVL_CALL_SCRIPT(__input_load_sdl2_from_string, external);
            }
            // A string that cannot be parsed must not end the initialisation: the error stops
            // here, is reported loudly, and the type tables, blacklist and light patterns below
            // are still set up.
            HVL_CATCH(e)
            {
                // The catch macro names the caught value; the cast marks it as deliberately
                // unused, since the message does not quote it.
                static_cast<void>(e);
                HVL_CALL_SCRIPT(__input_trace_loud,
                                HVL_STR("Error!\n\n%SDL_GAMECONTROLLERCONFIG% could not be parsed.\nYou may see "
                                        "unexpected behaviour when using gamepads.\n\nTo remove this error, clear "
                                        "%SDL_GAMECONTROLLERCONFIG%\n\nInput "),
                                HVL_STR("7.0.1"), HVL_STR("the Zedir team"), HVL_STR("2024-08-03"));
            }
            HVL_END_TRY;
        }
    } else {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Skipping loading SDL database"));
    }
    // __input_define_gamepad_types();
    HVL_CALL_SCRIPT(__input_define_gamepad_types);
    // __raw_type_dictionary = {}; if (file_exists(INPUT_CONTROLLER_TYPE_PATH)) __input_load_type_csv(...);
    hvl::SetOn(g, HVL_VAR("__raw_type_dictionary"), hvl::NewStruct());
    // Unlike the database and the blacklist, the type table is read on every platform. The empty
    // struct is stored first, so a missing file leaves a dictionary with no entries and not a
    // missing member.
    if (hvl::Truthy(HVL_CALL(file_exists, HVL_STR(zedir::INPUT_CONTROLLER_TYPE_PATH))))
        HVL_CALL_SCRIPT(__input_load_type_csv, HVL_STR(zedir::INPUT_CONTROLLER_TYPE_PATH));
    else
        TraceMissing(self, other, zedir::INPUT_CONTROLLER_TYPE_PATH);
    // __blacklist_dictionary = {}; (on desktops the blacklist file)
    hvl::SetOn(g, HVL_VAR("__blacklist_dictionary"), hvl::NewStruct());
    // Three outcomes share one chain: not a desktop gives a trace, a desktop with the file loads
    // it, and a desktop without it gives the missing-file warning. In all three the dictionary
    // already exists and is at least empty.
    if (!desktop)
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Skipping loading controller blacklist database"));
    else if (hvl::Truthy(HVL_CALL(file_exists, HVL_STR(zedir::INPUT_BLACKLIST_PATH))))
        HVL_CALL_SCRIPT(__input_load_blacklist_csv, HVL_STR(zedir::INPUT_BLACKLIST_PATH));
    else
        TraceMissing(self, other, zedir::INPUT_BLACKLIST_PATH);
    // var _dict = {}; _dict.ps5 = [...]; _dict.switch = [...]; variable_struct_set(_dict, "xbox 360", [...]);
    static constexpr const char* kPatterns[][8] = {
        {"00100", "01010", "10101", "11011"},
        {"1000", "1100", "1110", "1111", "1001", "1010", "1011", "0110"},
        {"1000", "0100", "0010", "0001"},
    };
    // Runs parallel to kPatterns: name f belongs to pattern row f, so "switch" at 1 goes with the
    // row of eight. A new family needs an entry in both tables and a higher bound in the loop
    // below, and a row longer than eight patterns needs a wider kPatterns.
    static constexpr const char* kFamilies[] = {"ps5", "switch", "xbox 360"};
    // Ends up as family name to list of patterns, each pattern being an array of booleans, one for
    // each light. It is built completely before it is stored in the state struct.
    const hvl::Value patterns = hvl::NewStruct();
    for (int32_t f = 0; f < 3; ++f) {
        const hvl::Value list = hvl::NewArray();
        // Rows with fewer than eight patterns are filled up with null pointers by the language's
        // initialisation rules, so the first null marks the end. The "ps5" row has four patterns
        // and stops at its fifth entry.
        for (const char* lights : kPatterns[f]) {
            if (lights == nullptr) break;
            const hvl::Value pattern = hvl::NewArray();
            // Walks the text up to its terminating zero and turns each '1' into true and any other
            // character into false: "00100" becomes false, false, true, false, false. The position
            // in the text is kept as the position in the array.
            for (const char* c = lights; *c; ++c)
                HVL_CALL(array_push, pattern, hvl::Bool(*c == '1'));
            HVL_CALL(array_push, list, pattern);
        }
        HVL_CALL(variable_struct_set, patterns, hvl::String(kFamilies[f]), list);
    }
    hvl::SetOn(g, HVL_VAR("__gamepad_led_pattern_dict"), patterns);
    // __ps_region_swap = false;
    hvl::SetOn(g, HVL_VAR("__ps_region_swap"), false);
    // Nothing above writes to result, and __input_initialize ignores the reference it gets back;
    // the step's outcome is entirely in the members of g.
    return result;
}

// A Steam extension call by name (its constants are read the same way, as
// functions of no argument): a missing name raises, which the caller's try catches.
hvl::Value Steam(CInstance* self, CInstance* other, const char* name)
{
    // Looks the function up by its name at run time, so the code builds and starts without the
    // extension. It passes no arguments, which is why steam_input_init, which takes one, is called
    // directly below and not through this helper.
    return hvl::CallBuiltinNamed(self, other, name);
}

// Step 23: whether Steam Input runs (through the "Steamworks" extension, by
// name), the Steam Deck, Wine, Switch labels, and the keyboard and pointer kinds.
RValue& DetectSteamAndPlatform(CInstance* self, CInstance* other, RValue& result, const hvl::Value& g)
{
    // __steam_switch_labels = false; __using_steamworks = false; __on_steam_deck = false; __on_wine = false;
    hvl::SetOn(g, HVL_VAR("__steam_switch_labels"), false);
    // The defaults are stored before any probing, so these members exist with a usable value when
    // the extension is absent or a call raises halfway. Later readers can test them without asking
    // whether Steam was ever reached.
    hvl::SetOn(g, HVL_VAR("__using_steamworks"), false);
    // Found in up to three ways below: the Steam call, then the SteamDeck variable, then the name
    // of the video adapter. At the end of the function a true value also makes the pointer type
    // "touch", even though the platform counts as a desktop.
    hvl::SetOn(g, HVL_VAR("__on_steam_deck"), false);
    hvl::SetOn(g, HVL_VAR("__on_wine"), false);
    // __steam_handles = []; __steam_type_to_raw = {}; __steam_type_to_name = {}; __steam_trigger_mode = {};
    hvl::SetOn(g, HVL_VAR("__steam_handles"), hvl::NewArray());
    // This struct, the name struct and the trigger modes stay empty unless __using_steamworks
    // turns out true, because the code that fills them sits behind that flag.
    hvl::SetOn(g, HVL_VAR("__steam_type_to_raw"), hvl::NewStruct());
    hvl::SetOn(g, HVL_VAR("__steam_type_to_name"), hvl::NewStruct());
    hvl::SetOn(g, HVL_VAR("__steam_trigger_mode"), hvl::NewStruct());
    // if (extension_exists("Steamworks")) {
    if (hvl::Truthy(HVL_CALL(extension_exists, HVL_STR("Steamworks")))) {
        // try { __using_steamworks = steam_input_init(true); __on_steam_deck = steam_utils_is_...(); }
        // catch(_error) { __input_trace("Steamworks extension unavailable"); }
        HVL_TRY
        {
            hvl::SetOn(g, HVL_VAR("__using_steamworks"),
                       hvl::CallBuiltinNamed(self, other, "steam_input_init", true));
            hvl::SetOn(g, HVL_VAR("__on_steam_deck"),
                       Steam(self, other, "steam_utils_is_steam_running_on_steam_deck"));
        }
        // The two results are stored one at a time, so a raise in the second call keeps the first:
        // __using_steamworks may be true while __on_steam_deck is still false. In that case the
        // environment and adapter checks below get their turn.
        HVL_CATCH(e)
        {
            static_cast<void>(e);
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Steamworks extension unavailable"));
        }
        HVL_END_TRY;
        // if (__using_steamworks && (string(steam_get_app_id()) == "480")) __input_trace_loud(...);
        // (after the block, so a Steam Deck query that raised still leaves the check;
        // an application id that cannot be read is traced like the calls above)
        if (hvl::TruthyOn(g, HVL_VAR("__using_steamworks"))) {
            // The application ID is turned into text before it is compared, so a number 480 and
            // the text "480" both match. The loud message does not switch Steam off;
            // __using_steamworks keeps its value and the tables below are still filled.
            HVL_TRY
            {
                if (hvl::Eq(HVL_CALL(string, Steam(self, other, "steam_get_app_id")), HVL_STR("480")))
                    HVL_CALL_SCRIPT(__input_trace_loud,
                                    HVL_STR("Error!\nSteamworks extension incorrectly configured (Application ID "
                                            "480).\nYou may see unexpected behaviour when using gamepads.\n\nTo "
                                            "remove this error, set Application ID.\n\nInput "),
                                    HVL_STR("7.0.1"), HVL_STR("the Zedir team"), HVL_STR("2024-08-03"));
            }
            HVL_CATCH(e)
            {
                static_cast<void>(e);
                HVL_CALL_SCRIPT(__input_trace, HVL_STR("Steamworks extension unavailable"));
            }
            HVL_END_TRY;
        }
    }
    // if (!__on_steam_deck) {
    if (!hvl::TruthyOn(g, HVL_VAR("__on_steam_deck"))) {
        // var _deck = environment_get_variable("SteamDeck");
        const hvl::Value deck = HVL_CALL(environment_get_variable, HVL_STR("SteamDeck"));
        // if (_deck != "") __on_steam_deck = (_deck == "1");
        if (hvl::Ne(deck, HVL_STR(""))) {
            // Once the variable holds text it decides alone: "1" gives true, while "0" or anything
            // else gives false, and the adapter name is not consulted.
            hvl::SetOn(g, HVL_VAR("__on_steam_deck"), hvl::Eq(deck, HVL_STR("1")));
        } else {
            // var _info = os_get_info(); if (ds_exists(_info, ds_type_map)) { ... ds_map_destroy(_info); }
            const hvl::Value info = HVL_CALL(os_get_info);
            // The lookup and the destroy both depend on this test, so a platform whose answer is
            // not a map skips them and leaves the flag false.
            if (hvl::Truthy(HVL_CALL(ds_exists, info, hvl::ds_type_map))) {
                const hvl::Value adapter =
                    HVL_CALL(ds_map_find_value, info, HVL_STR("video_adapter_description"));
                // The undefined test must stay first: a map without this key yields undefined, and
                // the short circuit keeps that from reaching the string search.
                if (!hvl::IsUndefined(adapter) &&
                    hvl::Truthy(HVL_CALL_SCRIPT(__input_string_contains, adapter, HVL_STR("AMD Custom GPU 0"))))
                    hvl::SetOn(g, HVL_VAR("__on_steam_deck"), true);
                // Maps are not garbage collected, so the one obtained from os_get_info has to be
                // destroyed here, after the last lookup in it and whether or not the adapter
                // matched.
                HVL_CALL(ds_map_destroy, info);
            }
        }
    }
    // var _labels = environment_get_variable("SDL_GAMECONTROLLER_USE_BUTTON_LABELS");
    const hvl::Value labels = HVL_CALL(environment_get_variable, HVL_STR("SDL_GAMECONTROLLER_USE_BUTTON_LABELS"));
    // __steam_switch_labels = (_labels != "")? (_labels == "1") : __on_steam_deck;
    hvl::SetOn(g, HVL_VAR("__steam_switch_labels"),
               hvl::Ne(labels, HVL_STR("")) ? hvl::Value(hvl::Bool(hvl::Eq(labels, HVL_STR("1"))))
                                            : hvl::GetOn(g, HVL_VAR("__on_steam_deck")));
    // if (__using_steamworks) { __on_wine = ...; (the Steam type tables and trigger modes) }
    if (hvl::TruthyOn(g, HVL_VAR("__using_steamworks"))) {
        // Stored outside the try below, so a Steam constant that raises does not undo it. It is
        // examined only with Steamworks in use; without it the flag keeps its default of false,
        // whatever the system is.
        hvl::SetOn(g, HVL_VAR("__on_wine"),
                   hvl::Ne(HVL_CALL(environment_get_variable, HVL_STR("WINEDLLPATH")), HVL_STR("")));
        // One try covers both tables. The first constant that raises abandons everything after it,
        // while types already registered stay, so the type tables may be partly filled and the
        // trigger modes empty.
        HVL_TRY
        {
            const bool switchLabels = hvl::TruthyOn(g, HVL_VAR("__steam_switch_labels"));
            struct SteamType {
                // The name of a Steam constant, not its value. The value is fetched through
                // Steam() while the loop runs, so a name the extension lacks raises there.
                const char* constant;
                // The raw type registered for the constant, unless the Switch label rule replaces
                // it.
                const char* raw;
                const char* name;
                // Marks the three rows whose raw type becomes "XBox360Controller" when Switch
                // labels are on. A single Joy-Con then registers with that raw type but keeps its
                // own name, "Joy-Con"; with the labels off it registers as "SwitchJoyConSingle".
                bool switchFamily;
            };
            static constexpr SteamType kTypes[] = {
                {"steam_input_type_xbox_360_controller", "XBox360Controller", "Xbox 360 Controller", false},
                {"steam_input_type_xbox_one_controller", "XBoxOneController", "Xbox One Controller", false},
                {"steam_input_type_ps3_controller", "PS3Controller", "PS3 Controller", false},
                {"steam_input_type_ps4_controller", "PS4Controller", "PS4 Controller", false},
                {"steam_input_type_ps5_controller", "PS5Controller", "PS5 Controller", false},
                {"steam_input_type_steam_controller", "SteamController", "Steam Controller", false},
                {"steam_input_type_steam_deck_controller", "SteamControllerNeptune", "Steam Deck Controller",
                 false},
                {"steam_input_type_mobile_touch", "MobileTouch", "Steam Link", false},
                {"steam_input_type_switch_pro_controller", "SwitchProController", "Switch Pro Controller", true},
                {"steam_input_type_switch_joycon_single", "SwitchJoyConSingle", "Joy-Con", true},
                {"steam_input_type_switch_joycon_pair", "SwitchJoyConPair", "Joy-Con Pair", true},
            };
            for (const SteamType& t : kTypes)
                HVL_CALL_SCRIPT(__input_steam_type_set, Steam(self, other, t.constant),
                                hvl::String(t.switchFamily && switchLabels ? "XBox360Controller" : t.raw),
                                hvl::String(t.name));
            HVL_CALL_SCRIPT(__input_steam_type_set, HVL_STR("unknown"), HVL_STR("UnknownNonSteamController"),
                            HVL_STR("Controller"));
            // __steam_trigger_mode[$ "0"] = steam_input_sce_pad_trigger_effect_mode_off; ... "3"
            const char* const modes[] = {"steam_input_sce_pad_trigger_effect_mode_off",
                                         "steam_input_sce_pad_trigger_effect_mode_feedback",
                                         "steam_input_sce_pad_trigger_effect_mode_weapon",
                                         "steam_input_sce_pad_trigger_effect_mode_vibration"};
            for (int32_t i = 0; i < 4; ++i)
                HVL_CALL(variable_struct_set, hvl::GetOn(g, HVL_VAR("__steam_trigger_mode")),
                         HVL_CALL(string, i), Steam(self, other, modes[i]));
        }
        // The same trace as for a failed start, but __using_steamworks is not cleared: Steam was
        // started, and only the tables may be incomplete.
        HVL_CATCH(e)
        {
            static_cast<void>(e);
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Steamworks extension unavailable"));
        }
        HVL_END_TRY;
    }
    // __keyboard_type = __on_mobile? "virtual" : "keyboard";
    hvl::SetOn(g, HVL_VAR("__keyboard_type"),
               hvl::TruthyOn(g, HVL_VAR("__on_mobile")) ? HVL_STR("virtual") : HVL_STR("keyboard"));
    // __pointer_type = (__on_steam_deck || __on_mobile || __touch_allowed)? "touch" : "mouse";
    hvl::SetOn(g, HVL_VAR("__pointer_type"),
               (hvl::TruthyOn(g, HVL_VAR("__on_steam_deck")) || hvl::TruthyOn(g, HVL_VAR("__on_mobile")) ||
                hvl::TruthyOn(g, HVL_VAR("__touch_allowed")))
                   ? HVL_STR("touch")
                   : HVL_STR("mouse"));
    // __gamepad_motion_support = bool(__using_steamworks);
    hvl::SetOn(g, HVL_VAR("__gamepad_motion_support"), hvl::TruthyOn(g, HVL_VAR("__using_steamworks")));
    return result;
}

// Steps 20 and 21: the keyboard layout the player's system implies (its
// language and region against the AZERTY and QWERTZ tables, QWERTY
// otherwise), then the display names of the keys that have no character of their own.
void KeyboardLocaleAndNames(CInstance* self, CInstance* other, const hvl::Value& g)
{
    // __keyboard_locale = "QWERTY"; var _locale = os_get_language() + "-" + os_get_region();
    // switch (_locale) { case "ar-DZ": ... __keyboard_locale = "AZERTY"; break; case "cs-CZ": ... = "QWERTZ"; }
    hvl::SetOn(g, HVL_VAR("__keyboard_locale"), HVL_STR("QWERTY"));
    // Language and region are joined with a hyphen and must equal a table entry exactly. "fr" with
    // "BE" gives "fr-BE" and AZERTY, "fr" with "CH" gives "fr-CH" and QWERTZ, and "fr" with "CA"
    // is in neither table, so QWERTY stays.
    const hvl::Value locale =
        hvl::Add(hvl::Add(HVL_CALL(os_get_language), HVL_STR("-")), HVL_CALL(os_get_region));
    // The entry "mg-" ends in the hyphen because the joined text always contains it, so it matches
    // the language mg when the region part is empty.
    static constexpr const char* kAzerty[] = {"ar-DZ", "ar-MA", "ar-TN", "br-FR", "co-FR", "ff-SN",
                                              "fr-BE", "fr-CD", "fr-CI", "fr-CM", "fr-FR", "fr-HT",
                                              "fr-MA", "fr-MC", "fr-ML", "fr-RE", "nl-BE", "oc-FR",
                                              "wo-SN", "tzm-DZ", "mg-", "gsw-FR"};
    static constexpr const char* kQwertz[] = {"cs-CZ", "de-AT", "de-CH", "de-DE", "de-LI", "de-LU", "fr-CH",
                                              "fr-LU", "sq-AL", "hr-BA", "hr-HR", "hu-HU", "lb-LU", "rm-CH",
                                              "sk-SK", "sl-SI", "dsb-DE", "sr-BA", "hsb-DE"};
    // Shared by both loops. They do not break at a match but skip the remaining comparisons, and
    // since AZERTY is searched first, a code entered in both tables would count as AZERTY.
    bool found = false;
    for (const char* code : kAzerty)
        if (!found && hvl::Eq(locale, hvl::String(code))) {
            hvl::SetOn(g, HVL_VAR("__keyboard_locale"), HVL_STR("AZERTY"));
            found = true;
        }
    for (const char* code : kQwertz)
        if (!found && hvl::Eq(locale, hvl::String(code))) {
            hvl::SetOn(g, HVL_VAR("__keyboard_locale"), HVL_STR("QWERTZ"));
            found = true;
        }
    // __input_key_name_set(192, "`"); ... (94 names)
    struct Name {
        // The key code the name is registered for, as the first argument of __input_key_name_set.
        int32_t key;
        const char* name;
    };
    // Display text for keys by code. The "enter" row must stay in this table: the line feed key
    // gets its name afterwards by reading entry "13" back from __key_name_dict, which this table
    // fills.
    static constexpr Name kNames[] = {
        {hvl::key::grave, "`"}, {hvl::key::minus, "-"}, {hvl::key::equals, "="}, {hvl::key::semicolon, ";"},
        {hvl::key::apostrophe, "'"}, {hvl::key::comma, ","}, {hvl::key::period, "."},
        {hvl::key::right_bracket, "]"}, {hvl::key::left_bracket, "["}, {hvl::key::slash, "/"},
        {hvl::key::backslash, "\\"},
        {hvl::key::scroll_lock, "scroll lock"}, {hvl::key::caps_lock, "caps lock"}, {hvl::key::num_lock, "num lock"},
        {hvl::key::left_meta, "left meta"}, {hvl::key::right_meta, "right meta"},
        {hvl::key::clear, "clear"}, {hvl::key::menu, "menu"}, {hvl::vk_printscreen, "print screen"},
        {hvl::vk_pause, "pause break"},
        {hvl::vk_escape, "escape"}, {hvl::vk_backspace, "backspace"}, {hvl::vk_space, "space"}, {hvl::vk_enter, "enter"},
        {hvl::vk_up, "arrow up"}, {hvl::vk_down, "arrow down"}, {hvl::vk_left, "arrow left"}, {hvl::vk_right, "arrow right"},
        {hvl::vk_tab, "tab"}, {hvl::vk_ralt, "right alt"}, {hvl::vk_lalt, "left alt"}, {hvl::vk_alt, "alt"},
        {hvl::vk_rshift, "right shift"}, {hvl::vk_lshift, "left shift"}, {hvl::vk_shift, "shift"},
        {hvl::vk_rcontrol, "right ctrl"}, {hvl::vk_lcontrol, "left ctrl"}, {hvl::vk_control, "ctrl"},
        {hvl::vk_f1, "f1"}, {hvl::vk_f2, "f2"}, {hvl::vk_f3, "f3"}, {hvl::vk_f4, "f4"}, {hvl::vk_f5, "f5"},
        {hvl::vk_f6, "f6"}, {hvl::vk_f7, "f7"}, {hvl::vk_f8, "f8"}, {hvl::vk_f9, "f9"}, {hvl::vk_f10, "f10"},
        {hvl::vk_f11, "f11"}, {hvl::vk_f12, "f12"},
        {hvl::vk_divide, "numpad /"}, {hvl::vk_multiply, "numpad *"}, {hvl::vk_subtract, "numpad -"},
        {hvl::vk_add, "numpad +"}, {hvl::vk_decimal, "numpad ."},
        {hvl::vk_numpad0, "numpad 0"}, {hvl::vk_numpad1, "numpad 1"}, {hvl::vk_numpad2, "numpad 2"},
        {hvl::vk_numpad3, "numpad 3"}, {hvl::vk_numpad4, "numpad 4"}, {hvl::vk_numpad5, "numpad 5"},
        {hvl::vk_numpad6, "numpad 6"}, {hvl::vk_numpad7, "numpad 7"}, {hvl::vk_numpad8, "numpad 8"},
        {hvl::vk_numpad9, "numpad 9"},
        {hvl::vk_delete, "delete"}, {hvl::vk_insert, "insert"}, {hvl::vk_home, "home"}, {hvl::vk_pageup, "page up"},
        {hvl::vk_pagedown, "page down"}, {hvl::vk_end, "end"},
    };
    // Needs __key_name_dict from step 13, and has to finish before the line feed name is copied
    // from it.
    for (const Name& n : kNames)
        HVL_CALL_SCRIPT(__input_key_name_set, n.key, hvl::String(n.name));
    // __input_key_name_set(10, _global.__key_name_dict[$ "13"]);
    HVL_CALL_SCRIPT(__input_key_name_set, hvl::key::line_feed,
                    HVL_STRUCT_GET(hvl::GetOn(g, HVL_VAR("__key_name_dict")), HVL_STR("13"))); // vk_enter's name
    // for (var _i = 13; _i <= 32; ++_i) __input_key_name_set(_i + 111, "f" + string(_i));
    for (int32_t i = 13; i <= 32; ++i)
        HVL_CALL_SCRIPT(__input_key_name_set, hvl::vk_f1 + (i - 1), hvl::Add(HVL_STR("f"), HVL_CALL(string, i)));
    // This key is called "<" on every layout, whereas the name of oem_8 below depends on the
    // layout chosen above. The loop just before counts from f1, so f13 lands at vk_f1 + 12, which
    // is 124 with the 13 + 111 of the script.
    HVL_CALL_SCRIPT(__input_key_name_set, hvl::key::oem_102, HVL_STR("<"));
    // switch (__keyboard_locale) { case "QWERTY": "`"; case "AZERTY": "!"; case "QWERTZ": "$"; }
    const hvl::Value layout = hvl::GetOn(g, HVL_VAR("__keyboard_locale"));
    // The layout was set above to one of exactly three texts, so one of these three tests holds
    // and the key gets one name. On QWERTY that name is the same backtick already given to the
    // grave key, so a name does not identify a single key.
    if (hvl::Eq(layout, HVL_STR("QWERTY"))) HVL_CALL_SCRIPT(__input_key_name_set, hvl::key::oem_8, HVL_STR("`"));
    if (hvl::Eq(layout, HVL_STR("AZERTY"))) HVL_CALL_SCRIPT(__input_key_name_set, hvl::key::oem_8, HVL_STR("!"));
    if (hvl::Eq(layout, HVL_STR("QWERTZ"))) HVL_CALL_SCRIPT(__input_key_name_set, hvl::key::oem_8, HVL_STR("$"));
}

// Step 5: what the runtime offers, each probe in a try statement.
RValue& DetectRuntimeFeatures(CInstance* self, CInstance* other, RValue& result, const hvl::Value& g)
{
    // 5.1 if (is_undefined(infinity)) __input_error("Error!\nHV constant 'infinity' is undefined. ...");
    ZEDIR_STEP("5.1 infinity");
    // Checked before everything else because steps 8 and 11 subtract this value from 0 to get
    // their "long ago" times. It is read by name as a variable, so a runtime without it shows up
    // as undefined.
    if (hvl::Truthy(HVL_CALL(is_undefined, hvl::Get(self, HVL_VAR("infinity")))))
        HVL_CALL_SCRIPT(
            __input_error,
            HVL_STR("Error!\nHV constant 'infinity' is undefined. Please file a bug with VuvoGames."));
    // 5.2 try { _extended = array_equals(string_split("alpha\nbeta\ngamma", "\n", true), ["alpha", "beta",
    ZEDIR_STEP("5.2 extended strings");
    // "gamma"]); } catch (_error) { _extended = false; }
    hvl::Value extended = hvl::Bool(false);
    // A function the runtime does not offer raises, and one that behaves differently gives another
    // array; either way extended is false and the single test below reports it. The expected split
    // of the sample at its two line breaks is the three words alpha, beta and gamma.
    HVL_TRY
    {
        extended =
            HVL_CALL(array_equals, HVL_CALL(string_split, HVL_STR("alpha\nbeta\ngamma"), HVL_STR("\n"), true),
                     hvl::NewArray(HVL_STR("alpha"), HVL_STR("beta"), HVL_STR("gamma")));
    }
    HVL_CATCH(e)
    {
        extended = false;
    }
    HVL_END_TRY;
    if (!hvl::Truthy(extended))
        HVL_CALL_SCRIPT(
            __input_error,
            HVL_STR("Error!\nHV extended string functions are unavailable. Please update Holvane."));
    // 5.3 try { __use_is_instanceof = is_instanceof(input_binding_empty(), __input_class_binding); } catch
    ZEDIR_STEP("5.3 is_instanceof");
    // (_error) { __use_is_instanceof = false; }
    hvl::SetOn(g, HVL_VAR("__use_is_instanceof"), false);
    // The probe runs when the state struct holds little more than the debug log name. If
    // input_binding_empty needed a member from a later step and raised, the flag would end up
    // false and the legacy comparisons would be used.
    HVL_TRY
    {
        hvl::SetOn(g, HVL_VAR("__use_is_instanceof"),
                   HVL_CALL(is_instanceof, HVL_CALL_SCRIPT(input_binding_empty),
                            hvl::Value(HVL_SCRIPT_ID(__input_class_binding))));
    }
    // Puts the flag back to the value stored before the probe, so a raise at any point leaves a
    // definite answer.
    HVL_CATCH(e)
    {
        hvl::SetOn(g, HVL_VAR("__use_is_instanceof"), false);
    }
    HVL_END_TRY;
    HVL_CALL_SCRIPT(__input_trace, hvl::TruthyOn(g, HVL_VAR("__use_is_instanceof"))
                                       ? HVL_STR("Using is_instanceof() for comparisons")
                                       : HVL_STR("is_instanceof() unavailable, using legacy comparisons"));
    // 5.4 __use_gp_extended = false; try { __use_gp_extended = is_numeric(gp_guide) && ... } catch (_error)
    ZEDIR_STEP("5.4 extended gamepad constants");
    // {}
    hvl::SetOn(g, HVL_VAR("__use_gp_extended"), false);
    // The flag is true only if all seven codes are numeric. The assignment inside the condition
    // stops the loop at the first that is not, leaving all false, so a partial set counts as no
    // support.
    HVL_TRY
    {
        const int32_t extendedCodes[] = {hvl::gp_guide,   hvl::gp_misc1,   hvl::gp_paddle1, hvl::gp_paddle2,
                                         hvl::gp_paddle3, hvl::gp_paddle4, hvl::gp_touchpad};
        bool all = true;
        for (const int32_t code : extendedCodes)
            if (!(all = hvl::Truthy(HVL_CALL(is_numeric, code)))) break;
        hvl::SetOn(g, HVL_VAR("__use_gp_extended"), all);
    }
    HVL_CATCH(e)
    {
        hvl::SetOn(g, HVL_VAR("__use_gp_extended"), false);
    }
    HVL_END_TRY;
    // One decision serves all seven members, so native codes and substitutes are never mixed. The
    // substitutes run without gaps from 32889 to 32895.
    const bool gpExtended = hvl::TruthyOn(g, HVL_VAR("__use_gp_extended"));
    // These members, not the native constants, are what GamepadLookUpTables reads in step 19 for
    // "guide", "misc1" and the others, so they must be set before that step.
    hvl::SetOn(g, HVL_VAR("__gp_guide"), gpExtended ? hvl::gp_guide : 32889);
    hvl::SetOn(g, HVL_VAR("__gp_misc1"), gpExtended ? hvl::gp_misc1 : 32890);
    hvl::SetOn(g, HVL_VAR("__gp_touchpad"), gpExtended ? hvl::gp_touchpad : 32891);
    hvl::SetOn(g, HVL_VAR("__gp_paddle1"), gpExtended ? hvl::gp_paddle1 : 32892);
    hvl::SetOn(g, HVL_VAR("__gp_paddle2"), gpExtended ? hvl::gp_paddle2 : 32893);
    hvl::SetOn(g, HVL_VAR("__gp_paddle3"), gpExtended ? hvl::gp_paddle3 : 32894);
    hvl::SetOn(g, HVL_VAR("__gp_paddle4"), gpExtended ? hvl::gp_paddle4 : 32895);
    HVL_CALL_SCRIPT(__input_trace, gpExtended ? HVL_STR("Using native extended gamepad values")
                                              : HVL_STR("Native extended gamepad values unavailable"));
    // 5.5 try { __use_debug_overlay_status = is_bool(is_debug_overlay_open()); } catch (_error) { ... =
    ZEDIR_STEP("5.5 debug overlay status");
    // false; }
    hvl::SetOn(g, HVL_VAR("__use_debug_overlay_status"), false);
    // Tests the type of the answer, not the answer itself: a closed overlay returns false, which
    // is still a boolean, so the flag becomes true. It records that the status can be asked for,
    // not that the overlay is open.
    HVL_TRY
    {
        hvl::SetOn(g, HVL_VAR("__use_debug_overlay_status"),
                   HVL_CALL(is_bool, hvl::CallBuiltinNamed(self, other, "is_debug_overlay_open")));
    }
    HVL_CATCH(e)
    {
        hvl::SetOn(g, HVL_VAR("__use_debug_overlay_status"), false);
    }
    HVL_END_TRY;
    HVL_CALL_SCRIPT(__input_trace, hvl::TruthyOn(g, HVL_VAR("__use_debug_overlay_status"))
                                       ? HVL_STR("Using debug overlay status to block input")
                                       : HVL_STR("Debug overlay status is unavailable"));
    // 5.6 try { ref_create({x: 32}, "x"); __allow_gamepad_tester = true; } catch (_error) {
    ZEDIR_STEP("5.6 gamepad tester");
    // __allow_gamepad_tester = false; }
    hvl::SetOn(g, HVL_VAR("__allow_gamepad_tester"), false);
    // The reference it creates is thrown away; what counts is whether the call raises. The flag is
    // set on the line after it, which is reached only if it did not.
    HVL_TRY
    {
        hvl::CallBuiltinNamed(self, other, "ref_create", hvl::NewStruct(HVL_VAR("x"), 32), HVL_STR("x"));
        hvl::SetOn(g, HVL_VAR("__allow_gamepad_tester"), true);
    }
    HVL_CATCH(e)
    {
        hvl::SetOn(g, HVL_VAR("__allow_gamepad_tester"), false);
    }
    HVL_END_TRY;
    // __gamepad_tester_data is made by the tester's init only: without the
    // tester the struct has no such member, and its readers ask the flag first.
    if (hvl::TruthyOn(g, HVL_VAR("__allow_gamepad_tester"))) {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Allowing native gamepad tester"));
        // __input_gamepad_tester_init();
        HVL_CALL_SCRIPT(__input_gamepad_tester_init);
    } else {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Native gamepad tester is unavailable"));
    }
    // 5.7
    ZEDIR_STEP("5.7 gamepad enumeration");
    // No probe is made for this one: the flag is false whatever the runtime offers.
    hvl::SetOn(g, HVL_VAR("__allow_gamepad_enumerate"), false);
    return result;
}

// Steps 8 and 9: the clock, focus, accessibility and pointer state.
void ClockFocusAndPointer(CInstance* self, CInstance* other, const hvl::Value& g)
{
    // 8. clock and focus
    ZEDIR_STEP("8 clock and focus");
    // The library clock starts at 0, so __input_get_previous_time answers -1 until the frame count
    // first moves on.
    hvl::SetOn(g, HVL_VAR("__frame"), 0);
    // Both times start from the runtime's current time, so a difference taken before the first
    // update is close to zero and not the whole time since the program began.
    hvl::SetOn(g, HVL_VAR("__current_time"), hvl::Get(self, HVL_VAR("current_time")));
    hvl::SetOn(g, HVL_VAR("__previous_current_time"), hvl::Get(self, HVL_VAR("current_time")));
    // Stands for "never happened". Any ordinary time minus this value is infinite, so a test for
    // enough time having passed succeeds at once, with no special case for the first use.
    const hvl::Value minusInfinity = hvl::Sub(0, hvl::Get(self, HVL_VAR("infinity")));
    hvl::SetOn(g, HVL_VAR("__restart_time"), minusInfinity);
    hvl::SetOn(g, HVL_VAR("__enumeration_time"), minusInfinity);
    // While this is true, input_held_time_released answers -1 even for a verb that was just let
    // go.
    hvl::SetOn(g, HVL_VAR("__cleared"), false);
    hvl::SetOn(g, HVL_VAR("__window_focus"), true);
    hvl::SetOn(g, HVL_VAR("__overlay_focus"), false);
    // The hotswap tick returns without changing player 0's source whenever this is false, so it
    // starts true to let input through from the first frame.
    hvl::SetOn(g, HVL_VAR("__game_input_allowed"), true);
    hvl::SetOn(g, HVL_VAR("__use_native_focus"), 1);

    // 9. accessibility and pointer
    ZEDIR_STEP("9 accessibility and pointer");
    hvl::SetOn(g, HVL_VAR("__toggle_momentary_dict"), hvl::NewStruct());
    hvl::SetOn(g, HVL_VAR("__toggle_momentary_state"), false);
    hvl::SetOn(g, HVL_VAR("__cooldown_dict"), hvl::NewStruct());
    hvl::SetOn(g, HVL_VAR("__cooldown_state"), false);
    hvl::SetOn(g, HVL_VAR("__tap_presses"), 0);
    hvl::SetOn(g, HVL_VAR("__tap_releases"), 0);
    hvl::SetOn(g, HVL_VAR("__tap_click"), false);
    // The device number the hotswap scan passes when it asks for touch and mouse button presses.
    hvl::SetOn(g, HVL_VAR("__pointer_index"), 0);
    hvl::SetOn(g, HVL_VAR("__pointer_index_previous"), 0);
    hvl::SetOn(g, HVL_VAR("__pointer_pressed"), false);
    hvl::SetOn(g, HVL_VAR("__pointer_released"), false);
    // Undefined and not 0, because 0 is a real pointer index, the one __pointer_index starts with.
    hvl::SetOn(g, HVL_VAR("__pointer_pressed_index"), hvl::Undefined());
    hvl::SetOn(g, HVL_VAR("__pointer_coord_space"), HVL_CALL(int64, 0));
    // One entry for each touch point, and as many in the buffer below, so an index means the same
    // touch point in both. The -1 lies below 0, the lowest value the frame clock takes.
    hvl::SetOn(g, HVL_VAR("__pointer_held_time"),
               Filled(self, other, static_cast<int32_t>(zedir::INPUT_MAX_TOUCHPOINTS), hvl::Value(-1)));
    hvl::SetOn(g, HVL_VAR("__pointer_held_buffer"),
               Filled(self, other, static_cast<int32_t>(zedir::INPUT_MAX_TOUCHPOINTS), hvl::Bool(false)));
    hvl::SetOn(g, HVL_VAR("__pointer_x"), Filled(self, other, 3, hvl::Value(0)));
    hvl::SetOn(g, HVL_VAR("__pointer_y"), Filled(self, other, 3, hvl::Value(0)));
    hvl::SetOn(g, HVL_VAR("__pointer_dx"), Filled(self, other, 3, hvl::Value(0)));
    hvl::SetOn(g, HVL_VAR("__pointer_dy"), Filled(self, other, 3, hvl::Value(0)));
    hvl::SetOn(g, HVL_VAR("__pointer_moved"), false);
    hvl::SetOn(g, HVL_VAR("__mouse_capture"), false);
    hvl::SetOn(g, HVL_VAR("__mouse_capture_blocked"), false);
    hvl::SetOn(g, HVL_VAR("__mouse_capture_sensitivity"), 1);
    hvl::SetOn(g, HVL_VAR("__mouse_capture_frame"), 0);
}

// Step 11: which devices this platform allows.
void PlatformAndDevices(CInstance* self, CInstance* other, const hvl::Value& g)
{
    // Worked out again because the value in ClockFocusAndPointer is local to that function.
    const hvl::Value minusInfinity = hvl::Sub(0, hvl::Get(self, HVL_VAR("infinity")));
    // The platform is fixed here and not detected. With desktop 1 and mobile 0, the rules below
    // reduce to the INPUT_PC_ settings for gamepad, keyboard and mouse, and touch comes out false.
    hvl::SetOn(g, HVL_VAR("__on_desktop"), 1);
    hvl::SetOn(g, HVL_VAR("__on_mobile"), 0);
    hvl::SetOn(g, HVL_VAR("__strict_binding_check"), false);
    // The hotswap scan tests this flag before it looks at the keyboard and the gamepad flag before
    // it looks at gamepads, so neither device can take over player 0 until a binding for it is
    // defined.
    hvl::SetOn(g, HVL_VAR("__any_keyboard_binding_defined"), false);
    hvl::SetOn(g, HVL_VAR("__any_mouse_binding_defined"), false);
    hvl::SetOn(g, HVL_VAR("__any_touch_binding_defined"), false);
    hvl::SetOn(g, HVL_VAR("__any_gamepad_binding_defined"), false);
    // Reads back the two flags stored just above, so those lines must stay ahead of it. The nested
    // __input_global call ends at the re-entry guard and returns the struct that g already refers
    // to.
    const bool desktop = hvl::TruthyOn(HVL_CALL_SCRIPT(__input_global), HVL_VAR("__on_desktop"));
    const bool mobile = hvl::TruthyOn(HVL_CALL_SCRIPT(__input_global), HVL_VAR("__on_mobile"));
    hvl::SetOn(g, HVL_VAR("__gamepad_allowed"),
               (desktop && zedir::INPUT_PC_GAMEPAD) || (mobile && zedir::INPUT_MOBILE_GAMEPAD));
    hvl::SetOn(g, HVL_VAR("__keyboard_allowed"), desktop && zedir::INPUT_PC_KEYBOARD);
    hvl::SetOn(g, HVL_VAR("__mouse_allowed"),
               (desktop && zedir::INPUT_PC_MOUSE) || (mobile && zedir::INPUT_MOBILE_MOUSE));
    hvl::SetOn(g, HVL_VAR("__touch_allowed"), mobile);
    hvl::SetOn(g, HVL_VAR("__vibration_allowed"), false);
    // Vibration follows the gamepad permission: false is stored first and replaced only when
    // gamepads are allowed.
    if (hvl::TruthyOn(g, HVL_VAR("__gamepad_allowed"))) hvl::SetOn(g, HVL_VAR("__vibration_allowed"), 1);
    // Mouse wins when both are allowed, as on a mobile platform with INPUT_MOBILE_MOUSE on. The
    // hotswap scan depends on this, since its touch branch returns before the mouse is looked at;
    // with both flags true the mouse could never be chosen. Step 23 reads the corrected touch flag
    // as well.
    if (hvl::TruthyOn(g, HVL_VAR("__mouse_allowed")) &&
        hvl::TruthyOn(g, HVL_VAR("__touch_allowed")))
        hvl::SetOn(g, HVL_VAR("__touch_allowed"), false);
    hvl::SetOn(g, HVL_VAR("__window_focus_block_mouse"), false);
    // Makes the hotswap scan's rule of at least 2 frames since the window gained focus hold from
    // the start: at frame 0 the difference is infinite.
    hvl::SetOn(g, HVL_VAR("__window_focus_frame"), minusInfinity);
    hvl::SetOn(g, HVL_VAR("__cursor_verbs_valid"), false);
}

// Steps 12 to 18: the verb, key and type registries, the virtual buttons,
// the status records, the players, the source mode and the gamepad slots.
void RegistriesAndPlayers(CInstance* self, CInstance* other, const hvl::Value& g)
{
    // 12. verb registries
    ZEDIR_STEP("12 verb registries");
    hvl::SetOn(g, HVL_VAR("__all_verb_dict"), hvl::NewStruct());
    hvl::SetOn(g, HVL_VAR("__all_verb_array"), hvl::NewArray());
    hvl::SetOn(g, HVL_VAR("__basic_verb_dict"), hvl::NewStruct());
    hvl::SetOn(g, HVL_VAR("__basic_verb_array"), hvl::NewArray());
    hvl::SetOn(g, HVL_VAR("__chord_verb_dict"), hvl::NewStruct());
    hvl::SetOn(g, HVL_VAR("__chord_verb_array"), hvl::NewArray());
    hvl::SetOn(g, HVL_VAR("__combo_verb_dict"), hvl::NewStruct());
    hvl::SetOn(g, HVL_VAR("__combo_verb_array"), hvl::NewArray());

    // 13. key and type registries
    ZEDIR_STEP("13 key and type registries");
    // Must exist before step 21, which fills it and reads entry "13" back. The ignore struct on
    // the next line is needed in the same way by step 22, where input_ignore_key_add looks for a
    // key before adding it.
    hvl::SetOn(g, HVL_VAR("__key_name_dict"), hvl::NewStruct());
    hvl::SetOn(g, HVL_VAR("__ignore_key_dict"), hvl::NewStruct());
    hvl::SetOn(g, HVL_VAR("__ignore_gamepad_types"), hvl::NewStruct());

    // 14. virtual buttons: __virtual_array = []; __virtual_background = input_virtual_create().__set_as_background();
    //     __virtual_order_dirty = false; __touch_player = undefined;
    ZEDIR_STEP("14 virtual buttons");
    // In place before the background button is created on the next line, so that
    // input_virtual_create finds the array should it use it. The member then keeps whatever
    // __set_as_background returns for that button.
    hvl::SetOn(g, HVL_VAR("__virtual_array"), hvl::NewArray());
    hvl::SetOn(g, HVL_VAR("__virtual_background"),
               HVL_CALL_MEMBER(HVL_CALL_SCRIPT(input_virtual_create), __set_as_background));
    hvl::SetOn(g, HVL_VAR("__virtual_order_dirty"), false);
    hvl::SetOn(g, HVL_VAR("__touch_player"), hvl::Undefined());

    // 15. status records
    ZEDIR_STEP("15 status records");
    // Each status record gets its own two arrays for new connections and disconnections, so player
    // changes and gamepad changes cannot end up in the same list. The __players array has one
    // entry for each possible player.
    hvl::SetOn(g, HVL_VAR("__players_status"),
               hvl::NewStruct(
                   HVL_VAR("__any_changed"), false, HVL_VAR("__new_connections"), hvl::NewArray(),
                   HVL_VAR("__new_disconnections"), hvl::NewArray(), HVL_VAR("__players"),
                   Filled(self, other, static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS), HVL_CALL(int64, 0))));
    // input_gamepads_get_status hands out this very struct, so a caller may hold on to it.
    // Updating its members keeps such a reference current; storing a new struct here later would
    // leave the caller with the old one.
    hvl::SetOn(g, HVL_VAR("__gamepads_status"),
               hvl::NewStruct(HVL_VAR("__any_changed"), false, HVL_VAR("__new_connections"), hvl::NewArray(),
                              HVL_VAR("__new_disconnections"), hvl::NewArray(), HVL_VAR("__gamepads"),
                              Filled(self, other, zedir::kGamepadSlots, HVL_CALL(int64, 0))));

    // 16. players
    ZEDIR_STEP("16 players");
    // A player object of its own, outside __players, so it is not one of the numbered players and
    // is given no index here.
    hvl::SetOn(g, HVL_VAR("__default_player"), HVL_NEW(__input_class_player));
    // Filled with undefined first and then slot by slot, because filling with one player object
    // would make every slot refer to the same player.
    hvl::SetOn(g, HVL_VAR("__players"),
               Filled(self, other, static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS), hvl::Undefined()));
    // Each pass creates a player, stores it, and only then gives it its number, so the constructor
    // cannot rely on __index. Afterwards the number equals the position in the array; the hotswap
    // code counts on position 0 for player 0.
    for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i) {
        const hvl::Value player = HVL_NEW(__input_class_player);
        hvl::SetElement(hvl::AsInstance(g), HVL_VAR("__players"), i, player);
        hvl::SetOn(player, HVL_VAR("__index"), i);
    }

    // 17. source mode and options
    ZEDIR_STEP("17 source mode and options");
    // Stays undefined until step 28 sets the mode through input_source_mode_set, while the
    // previous mode already reads as hotswap.
    hvl::SetOn(g, HVL_VAR("__source_mode"), hvl::Undefined());
    hvl::SetOn(g, HVL_VAR("__previous_source_mode"), HVL_CALL(int64, zedir::kModeHotswap));
    // Undefined means no callback. input_hotswap_params_set replaces it later, and
    // input_hotswap_params_get copies it into the record it returns.
    hvl::SetOn(g, HVL_VAR("__hotswap_callback"), hvl::Undefined());
    hvl::SetOn(g, HVL_VAR("__join_player_min"), 1);
    hvl::SetOn(g, HVL_VAR("__join_player_max"), zedir::INPUT_MAX_PLAYERS);
    hvl::SetOn(g, HVL_VAR("__join_leave_verb"), HVL_STR("cancel"));
    hvl::SetOn(g, HVL_VAR("__join_abort_callback"), hvl::Undefined());
    hvl::SetOn(g, HVL_VAR("__join_drop_down"), true);

    // 18. gamepad slots
    ZEDIR_STEP("18 gamepad slots");
    // The three arrays here, the status record's __gamepads and __source_gamepad in step 26 all
    // have kGamepadSlots entries, and slot i is the same device in each. An undefined entry means
    // there is no gamepad object, which the hotswap scan checks before calling one.
    hvl::SetOn(g, HVL_VAR("__gamepads"), Filled(self, other, zedir::kGamepadSlots, hvl::Undefined()));
    hvl::SetOn(g, HVL_VAR("__gamepad_connections_native"),
               Filled(self, other, zedir::kGamepadSlots, hvl::Bool(false)));
    hvl::SetOn(g, HVL_VAR("__gamepad_connections_internal"),
               Filled(self, other, zedir::kGamepadSlots, hvl::Bool(false)));
}

// Step 19's first part: the controller database's empty tables and the SDL2
// element names.
void GamepadLookUpTables(CInstance* self, CInstance* other, const hvl::Value& g)
{
    // __sdl2_database = { by_guid: {}, by_vendor_product: {}, by_description: {} };
    hvl::SetOn(g, HVL_VAR("__sdl2_database"),
               hvl::NewStruct(HVL_VAR("by_guid"), hvl::NewStruct(), HVL_VAR("by_vendor_product"),
                              hvl::NewStruct(), HVL_VAR("by_description"), hvl::NewStruct()));
    // __sdl2_look_up_table = { a: gp_face1, b: gp_face2, x: gp_face3, y: gp_face4, dpup: gp_padu, ...,
    //                          back: gp_select, guide: __gp_guide, ..., paddle4: __gp_paddle4 };
    {
        // Maps the element names of the SDL2 mapping text to gamepad codes: "a" gives gp_face1 and
        // "dpup" gives gp_padu. It is stored in the state struct once all the entries are in.
        const hvl::Value table = hvl::NewStruct();
        struct Element {
            const char* name;
            int32_t code;
        };
        // These codes are known when the program is built, so the table can be constant. The seven
        // extended elements are kept apart because their codes were chosen at run time in step
        // 5.4.
        static constexpr Element standard[] = {
            {"a", hvl::gp_face1},           {"b", hvl::gp_face2},           {"x", hvl::gp_face3},
            {"y", hvl::gp_face4},           {"dpup", hvl::gp_padu},         {"dpdown", hvl::gp_padd},
            {"dpleft", hvl::gp_padl},       {"dpright", hvl::gp_padr},      {"leftx", hvl::gp_axislh},
            {"lefty", hvl::gp_axislv},      {"rightx", hvl::gp_axisrh},     {"righty", hvl::gp_axisrv},
            {"leftshoulder", hvl::gp_shoulderl}, {"rightshoulder", hvl::gp_shoulderr},
            {"lefttrigger", hvl::gp_shoulderlb}, {"righttrigger", hvl::gp_shoulderrb},
            {"leftstick", hvl::gp_stickl},  {"rightstick", hvl::gp_stickr}, {"start", hvl::gp_start},
            {"back", hvl::gp_select},
        };
        for (const Element& e : standard)
            HVL_CALL(variable_struct_set, table, hvl::String(e.name), e.code);
        // The second column is the name of a state member, not a code. The loop reads that member,
        // so "guide" yields the native code when step 5.4 found the extended set and 32889
        // otherwise.
        const char* const extended[][2] = {{"guide", "__gp_guide"},       {"misc1", "__gp_misc1"},
                                           {"touchpad", "__gp_touchpad"}, {"paddle1", "__gp_paddle1"},
                                           {"paddle2", "__gp_paddle2"},   {"paddle3", "__gp_paddle3"},
                                           {"paddle4", "__gp_paddle4"}};
        for (const auto& row : extended)
            HVL_CALL(variable_struct_set, table, hvl::String(row[0]),
                     HVL_STRUCT_GET(g, hvl::String(row[1])));
        hvl::SetOn(g, HVL_VAR("__sdl2_look_up_table"), table);
    }
}

// Step 22: the keys the library ignores.
void IgnoreKeys(CInstance* self, CInstance* other)
{
    // Twenty single keys. Each code has to be a whole number from 2 to 255, as
    // input_ignore_key_add reports an error for anything else and adds nothing. A key can be
    // ignored and still have a display name, as num lock and scroll lock do.
    const int32_t ignored[] = {hvl::vk_alt,          hvl::vk_ralt,        hvl::vk_lalt,        hvl::key::left_meta,
                               hvl::key::right_meta, hvl::key::reserved,  hvl::key::ico_clear, hvl::key::num_lock,
                               hvl::key::scroll_lock, hvl::key::kana,     hvl::key::ime_on,    hvl::key::junja,
                               hvl::key::final,      hvl::key::kanji,     hvl::key::ime_off,   hvl::key::convert,
                               hvl::key::nonconvert, hvl::key::accept,    hvl::key::mode_change, hvl::key::process};
    for (const int32_t key : ignored)
        HVL_CALL_SCRIPT(input_ignore_key_add, key);
    // Ignores every code from the first to the last, both included, so it relies on the browser,
    // media and launch keys being numbered without a gap. These are 18 codes, which with the 20
    // above and zoom below make 39.
    for (int32_t key = hvl::key::browser_back; key <= hvl::key::launch_app2; ++key)
        HVL_CALL_SCRIPT(input_ignore_key_add, key);
    HVL_CALL_SCRIPT(input_ignore_key_add, hvl::key::zoom);
}

// Steps 25 and 26: profiles, groups and the sources.
void ProfilesAndSources(CInstance* self, CInstance* other, const hvl::Value& g)
{
    // 25. profiles and groups
    ZEDIR_STEP("25 profiles and groups");
    // The three profile members start undefined and not empty, unlike the group structs below, so
    // a reader can tell "not built yet" from "built without entries".
    hvl::SetOn(g, HVL_VAR("__profile_array"), hvl::Undefined());
    hvl::SetOn(g, HVL_VAR("__profile_dict"), hvl::Undefined());
    hvl::SetOn(g, HVL_VAR("__default_profile_dict"), hvl::Undefined());
    hvl::SetOn(g, HVL_VAR("__verb_to_group_dict"), hvl::NewStruct());
    hvl::SetOn(g, HVL_VAR("__group_to_verbs_dict"), hvl::NewStruct());
    hvl::SetOn(g, HVL_VAR("__verb_group_array"), hvl::NewArray());
    // Icon categories are looked up here by name and made when first asked for, so an empty struct
    // is enough to start with.
    hvl::SetOn(g, HVL_VAR("__icons"), hvl::NewStruct());

    // 26. sources
    ZEDIR_STEP("26 sources");
    // The source kind is passed as a 64-bit integer, as it is for the touch and gamepad sources
    // below. This object must be made before the next line, which reads it back.
    hvl::SetOn(g, HVL_VAR("__source_keyboard"),
               HVL_NEW(__input_class_source, HVL_CALL(int64, zedir::kSourceKeyboard)));
    // Mouse and keyboard share one source object, so a change made through either member shows in
    // both. In the hotswap scan a key press and a mouse click therefore return the same source,
    // and switching between the two devices does not change player 0's source.
    hvl::SetOn(g, HVL_VAR("__source_mouse"),
               hvl::GetOn(HVL_CALL_SCRIPT(__input_global), HVL_VAR("__source_keyboard")));
    hvl::SetOn(g, HVL_VAR("__source_touch"),
               HVL_NEW(__input_class_source, HVL_CALL(int64, zedir::kSourceTouch)));
    // The hotswap scan takes the length of this array as the number of slots to search, so it must
    // match the gamepad arrays of step 18.
    hvl::SetOn(g, HVL_VAR("__source_gamepad"), Filled(self, other, zedir::kGamepadSlots, hvl::Undefined()));
    // Each slot gets its own source object, which is told its kind and its slot number. The
    // hotswap scan returns entry i when the gamepad in slot i asks for player 0.
    for (int32_t i = 0; i < zedir::kGamepadSlots; ++i)
        hvl::SetElement(hvl::AsInstance(g), HVL_VAR("__source_gamepad"), i,
                        HVL_NEW(__input_class_source, HVL_CALL(int64, zedir::kSourceGamepad), i));
}

} // namespace

// function __input_initialize() {
//     static _initialized = false;
//     if (_initialized) return undefined;
//     _initialized = true;
//     var _global = __input_global();
//     ... (the steps below, in order)
//     return true;
// }
HVL_SCRIPT(__input_initialize)
{
    HVL_STATICS(st);
    // Must take effect once only. Storing false again on a later call would open the guard and run
    // every step a second time.
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("_initialized"), false);
    }
    // 1. re-entry guard
    if (hvl::Truthy(hvl::Get(st, HVL_VAR("_initialized")))) return result;
    // Has to be set before any step runs. Step 2 calls __input_global, which calls this script
    // again; with the flag still false the two would call each other without end. Since it is set
    // this early, a step that raises is not tried again by a later call.
    hvl::Set(st, HVL_VAR("_initialized"), true);
    ZEDIR_STEP("1 re-entry guard");
    // 2.
    ZEDIR_STEP("2 global state");
    // During the steps this returns the struct in its current, partly filled state. A script
    // called from a step sees only the members that earlier steps have stored, which is why the
    // order of the steps matters.
    const hvl::Value g = HVL_CALL_SCRIPT(__input_global);

    // 3. __debug_log = "input___" +
    ZEDIR_STEP("3 debug log");
    // string_replace_all(string_replace_all(date_datetime_string(date_current_datetime()), ":", "-"), " ",
    // "___") + ".txt";
    hvl::Value date = HVL_CALL(date_datetime_string, HVL_CALL(date_current_datetime));
    // Colons cannot be used in Windows file names, and spaces are replaced as well: a time part of
    // 10:20:30 becomes 10-20-30, and each space becomes three underscores. The prefix and the .txt
    // ending are added on the next line.
    date = HVL_CALL(string_replace_all, HVL_CALL(string_replace_all, date, HVL_STR(":"), HVL_STR("-")),
                    HVL_STR(" "), HVL_STR("___"));
    hvl::SetOn(g, HVL_VAR("__debug_log"), hvl::Add(hvl::Add(HVL_STR("input___"), date), HVL_STR(".txt")));

    // 4. __input_trace("Welcome to Zedir by the Zedir team! This is version ", __INPUT_VERSION, ", ",
    ZEDIR_STEP("4 banner");
    // __INPUT_DATE);
    HVL_CALL_SCRIPT(__input_trace,
                    HVL_STR("Welcome to Zedir, the input library by the Zedir team! This is version "),
                    HVL_STR("7.0.1"), HVL_STR(", "), HVL_STR("2024-08-03"));

    // 5. what the runtime offers: infinity, the extended strings, is_instanceof, the extended gamepad
    //    constants, the debug overlay's status, the gamepad tester, gamepad enumeration
    DetectRuntimeFeatures(self, other, result, g);

    // 6. __time_source = time_source_create(time_source_global, 1, time_source_units_frames, function()
    ZEDIR_STEP("6 controller time source");
    // {...}, [], -1);
    //    time_source_start(__time_source);
    hvl::SetOn(g, HVL_VAR("__time_source"),
               HVL_CALL(time_source_create, 0, 1, 1,
                        hvl::Method(HVL_SCRIPT_SLOT(__input_controller_watchdog),
                                    reinterpret_cast<VVObjectBase*>(self)),
                        hvl::NewArray(), -1));
    // Creating the time source does not set it going, so it has to be started separately. The
    // handle stays in the state struct, where later code can reach it.
    HVL_CALL(time_source_start, hvl::GetOn(g, HVL_VAR("__time_source")));

    // 7. local testing notice
    ZEDIR_STEP("7 local testing notice");
    // The search answers with a position counted from 1, and 0 when the text is absent, so greater
    // than 0 means found, even at the very start of the path.
    const hvl::Value path = HVL_CALL(parameter_string, 0);
    if (hvl::Gt(HVL_CALL(string_pos, HVL_STR("127.0.0.1"), path), 0) ||
        hvl::Gt(HVL_CALL(string_pos, HVL_STR("localhost"), path), 0))
        HVL_CALL(
            show_message,
            HVL_STR(
                "Due to changes in security policy, some browsers may not permit the use of gamepads when "
                "testing locally.\n \nIf you experience problems, please host the game on a remote web "
                "service such as a game portal or your own server."));

    // 8. clock and focus, 9. accessibility and pointer
    ClockFocusAndPointer(self, other, g);

    // 10. combos: __combo_params = {}; input_combo_params_reset();
    ZEDIR_STEP("10 combos");
    // The struct must be there before the reset script runs, since that script is what gives the
    // combo parameters their starting values.
    hvl::SetOn(g, HVL_VAR("__combo_params"), hvl::NewStruct());
    HVL_CALL_SCRIPT(input_combo_params_reset);

    // 11. platform and devices
    ZEDIR_STEP("11 platform and devices");
    // Has to come before steps 19 and 23: the first needs the desktop flag to decide which files
    // to load, the second needs the mobile and touch flags to name the keyboard and pointer types.
    PlatformAndDevices(self, other, g);

    // 12. verb registries ... 18. gamepad slots
    RegistriesAndPlayers(self, other, g);

    // 19. gamepad data
    ZEDIR_STEP("19 gamepad data");
    // The empty database and the element table are made before any mapping text is loaded, so the
    // loaders called by the next line have both available.
    GamepadLookUpTables(self, other, g);
    LoadGamepadData(self, other, result, g);
    // 20. keyboard locale and 21. key names
    ZEDIR_STEP("20 keyboard locale");
    ZEDIR_STEP("21 key names");
    KeyboardLocaleAndNames(self, other, g);

    // 22. ignored keys: input_ignore_key_add(vk_alt); ... (39 keys)
    ZEDIR_STEP("22 ignored keys");
    IgnoreKeys(self, other);

    // 23. Steam and platform
    ZEDIR_STEP("23 Steam and platform");
    // Comes after step 11 because it reads the touch permission in its final form, after mouse and
    // touch have been weighed against each other.
    DetectSteamAndPlatform(self, other, result, g);

    // 24. device_mouse_dbclick_enable(false);
    ZEDIR_STEP("24 device mouse double click");
    HVL_CALL(device_mouse_dbclick_enable, false);

    // 25. profiles and groups, 26. sources
    ProfilesAndSources(self, other, g);

    // 27.
    ZEDIR_STEP("27 default profiles and verb groups");
    // The verb registries, the profile and group members and the sources all exist by now, so both
    // scripts find every member that steps 12, 25 and 26 create.
    HVL_CALL_SCRIPT(__input_finalize_default_profiles);
    HVL_CALL_SCRIPT(__input_finalize_verb_groups);
    // 28. input_source_mode_set(INPUT_SOURCE_MODE.HOTSWAP);
    ZEDIR_STEP("28 hotswap source mode");
    // Left until the players, sources and default profiles are in place, since this is the step
    // that replaces the undefined source mode of step 17.
    HVL_CALL_SCRIPT(input_source_mode_set, HVL_CALL(int64, zedir::kModeHotswap));
    // 29.
    ZEDIR_STEP("29 configuration check");
    HVL_CALL_SCRIPT(__input_validate_macros);
    // 30.
    ZEDIR_STEP("30 done");
    // Only the call that did the work answers true; later calls leave at the guard with result as
    // they received it.
    return hvl::Return(result, true);
}

HVL_GLOBAL_SCRIPT(__input_initialize)
{
    // If another start-up script has already called __input_global, the work is done and this call
    // returns at the guard. The answer is not used in either case.
    HVL_CALL_SCRIPT(__input_initialize);
    ZEDIR_BIND(__input_initialize);
    return result;
}
