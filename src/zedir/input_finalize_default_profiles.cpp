// scripts/input/__input_finalize_default_profiles: the game's verb table
// checked once at start and made into the default profiles of every player.
#include "zedir/library.h"

namespace
{

} // namespace

// Works in two passes over the profiles. The first checks each definition, gathers the verb names
// and puts the bindings on the default player; the second needs the complete verb list and gives
// every player the same profiles and verbs. The strict binding check is on from step 4 until after
// the reset in step 10, so every binding is set under it. The error calls need no return after
// them, because __input_error raises a script error and does not come back.
void Zedir_FinalizeDefaultProfiles(CInstance* self, CInstance* other, const RValue& g, const RValue& configuration)
{
    // The same global state as g, in the form that the length and element reads by variable name
    // take.
    CInstance* const global = hvl::AsInstance(g);
    const hvl::Value defaultPlayer = hvl::GetOn(g, HVL_VAR("__default_player"));
    // 2.
    hvl::SetOn(g, HVL_VAR("__default_profile_dict"), configuration);
    const hvl::Value config = hvl::GetOn(g, HVL_VAR("__default_profile_dict"));
    // 3.
    if (!hvl::Truthy(HVL_CALL(is_struct, config)))
        HVL_CALL_SCRIPT(
            __input_error, HVL_STR("__input_config_verbs() must contain a struct (was "),
            HVL_CALL(typeof, config),
            HVL_STR(
                ")\nDocumentation on __input_config_verbs() can be found offline in __input_config_verbs()"
                "\nOnline documentation can be found at https://zedir.example/docs"));
    // This has to follow the struct test above, since counting names makes sense only for a
    // struct. A struct with no members gives 0 and stops here.
    if (hvl::Le(HVL_CALL(variable_struct_names_count, config), 0))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("__input_config_verbs() must contain at least one profile"));
    // 4.
    hvl::SetOn(g, HVL_VAR("__strict_binding_check"), true);
    // 5.
    hvl::SetOn(g, HVL_VAR("__profile_array"), HVL_CALL(variable_struct_get_names, config));
    // The name array is complete at once, while this struct starts empty and gains a profile only
    // after its definition has passed the struct test in the loop.
    hvl::SetOn(g, HVL_VAR("__profile_dict"), hvl::NewStruct());
    // 6.
    const int32_t profileCount = hvl::Length(global, HVL_VAR("__profile_array"));
    for (int32_t p = 0; p < profileCount; ++p) {
        const hvl::Value profile = hvl::GetElement(global, HVL_VAR("__profile_array"), p);
        const hvl::Value definition = HVL_STRUCT_GET(config, profile);
        // Tested before the definition's member names are read as verbs further down.
        if (!hvl::Truthy(HVL_CALL(is_struct, definition)))
            HVL_CALL_SCRIPT(__input_error, HVL_STR("Profile \""), profile,
                            HVL_STR("\" definition must be a struct (was "), HVL_CALL(typeof, definition),
                            HVL_STR(")"));
        HVL_CALL(variable_struct_set, hvl::GetOn(g, HVL_VAR("__profile_dict")), profile, definition);
        // The order on the default player is profile, then verb, then binding, since each is
        // placed under the one before it.
        HVL_CALL_MEMBER(defaultPlayer, __profile_ensure, profile);
        const hvl::Value verbs = HVL_CALL(variable_struct_get_names, definition);
        for (int32_t v = 0; v < hvl::Length(verbs); ++v) {
            const hvl::Value verb = hvl::Index(verbs, v);
            // The struct acts as the set of known names and the array as the list to walk, so both
            // must be updated together. A verb shared by profiles is added once: profiles with up,
            // down and up, fire give three basic verbs, not four.
            if (!hvl::Truthy(
                    HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__basic_verb_dict")), verb))) {
                HVL_CALL(array_push, hvl::GetOn(g, HVL_VAR("__basic_verb_array")), verb);
                HVL_CALL(variable_struct_set, hvl::GetOn(g, HVL_VAR("__basic_verb_dict")), verb, true);
                HVL_CALL(array_push, hvl::GetOn(g, HVL_VAR("__all_verb_array")), verb);
                HVL_CALL(variable_struct_set, hvl::GetOn(g, HVL_VAR("__all_verb_dict")), verb, true);
            }
            hvl::Value alternates = HVL_STRUCT_GET(definition, verb);
            // A verb may hold one binding or an array of them. A lone binding becomes an array of
            // one, so the loop below handles both forms.
            if (!hvl::Truthy(HVL_CALL(is_array, alternates))) alternates = hvl::NewArray(alternates);
            const int32_t count = hvl::Length(alternates);
            // A count equal to the maximum passes; only a larger one is an error.
            if (count > static_cast<int32_t>(zedir::INPUT_MAX_ALTERNATE_BINDINGS))
                HVL_CALL_SCRIPT(
                    __input_error, HVL_STR("Verb \""), verb, HVL_STR("\" for default profile \""), profile,
                    HVL_STR("\" has too many alternate bindings ("), count, HVL_STR(" versus max "),
                    zedir::INPUT_MAX_ALTERNATE_BINDINGS,
                    HVL_STR(")\nPlease increase INPUT_MAX_ALTERNATE_BINDINGS if you'd like to use more "
                            "alternate bindings"));
            // Done outside the alternates loop, so a verb given an empty array still exists in the
            // profile, with no binding set.
            HVL_CALL_MEMBER(defaultPlayer, __verb_ensure, profile, verb);
            for (int32_t a = 0; a < count; ++a) {
                hvl::Value binding = hvl::Index(alternates, a);
                // An undefined element keeps its place as an empty binding. In an array of key,
                // undefined, button, the button is still alternate 2 and does not move down to 1.
                if (hvl::IsUndefined(binding)) {
                    binding = HVL_CALL_SCRIPT(input_binding_empty);
                } else if (!hvl::Truthy(HVL_CALL_SCRIPT(input_value_is_binding, binding))) {
                    HVL_CALL_SCRIPT(
                        __input_error, HVL_STR("Binding for profile \""), profile, HVL_STR("\", verb \""),
                        verb, HVL_STR("\", alternate "), a,
                        HVL_STR(" is not a binding\nPlease use one of the input_binding_*() functions to "
                                "create bindings"));
                } else {
                    // These flags are only ever turned on here, so one binding of a kind in any
                    // profile is enough. Zedir_DebugScanSource skips keyboard and gamepad sources
                    // while their flag is off. Empty bindings made above do not reach this branch
                    // and so raise no flag.
                    const hvl::Value kind = HVL_CALL_MEMBER(binding, __get_source_type);
                    if (hvl::Eq(kind, zedir::kSourceKeyboard))
                        hvl::SetOn(g, HVL_VAR("__any_keyboard_binding_defined"), true);
                    else if (hvl::Eq(kind, zedir::kSourceMouse))
                        hvl::SetOn(g, HVL_VAR("__any_mouse_binding_defined"), true);
                    else if (hvl::Eq(kind, zedir::kSourceGamepad))
                        hvl::SetOn(g, HVL_VAR("__any_gamepad_binding_defined"), true);
                    else if (hvl::Eq(kind, zedir::kSourceTouch))
                        hvl::SetOn(g, HVL_VAR("__any_touch_binding_defined"), true);
                }
                HVL_CALL_MEMBER(defaultPlayer, __binding_set, profile, verb, a, binding);
            }
        }
    }
    // 7. automatic profiles
    struct Auto {
        const char* device;
        const char* profile;
    };
    // Pairs the device wording used in the warning with the profile name that is looked up.
    const Auto autos[] = {{"keyboard", zedir::INPUT_AUTO_PROFILE_FOR_KEYBOARD},
                          {"mouse", zedir::INPUT_AUTO_PROFILE_FOR_MOUSE},
                          {"gamepad", zedir::INPUT_AUTO_PROFILE_FOR_GAMEPAD},
                          {"mixed", zedir::INPUT_AUTO_PROFILE_FOR_MIXED},
                          {"multidevice", zedir::INPUT_AUTO_PROFILE_FOR_MULTIDEVICE}};
    // A missing automatic profile is only traced and startup goes on, unlike the errors above. The
    // lookup relies on the profile struct having been filled by the first pass.
    for (const Auto& a : autos)
        if (!hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__profile_dict")),
                                  hvl::String(a.profile))))
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Default profile for "), hvl::String(a.device),
                            HVL_STR(" \""), hvl::String(a.profile),
                            HVL_STR("\" has not been defined in __input_config_verbs()"));
    // 8. cursor verbs
    hvl::SetOn(g, HVL_VAR("__cursor_verbs_valid"), true);
    // The same pair type is reused: device holds the direction for the message and profile holds
    // the verb name.
    const Auto cursor[] = {{"up", zedir::INPUT_CURSOR_VERB_UP},
                           {"down", zedir::INPUT_CURSOR_VERB_DOWN},
                           {"left", zedir::INPUT_CURSOR_VERB_LEFT},
                           {"right", zedir::INPUT_CURSOR_VERB_RIGHT}};
    // Looks in the verbs gathered from all profiles, so a verb defined in just one of them counts
    // as present.
    for (const Auto& c : cursor) {
        if (!hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__basic_verb_dict")),
                                  hvl::String(c.profile)))) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Default cursor "), hvl::String(c.device),
                            HVL_STR(" verb \""), hvl::String(c.profile),
                            HVL_STR("\" has not been defined for any profile"));
            // One missing direction out of the four clears the flag for the whole set, and the
            // loop goes on so that each missing verb gets its own warning.
            hvl::SetOn(g, HVL_VAR("__cursor_verbs_valid"), false);
        }
    }
    // 9. every player gets every profile and every basic verb
    for (int32_t p = 0; p < profileCount; ++p) {
        const hvl::Value profile = hvl::GetElement(global, HVL_VAR("__profile_array"), p);
        const hvl::Value definition = HVL_STRUCT_GET(config, profile);
        // Every player must have the profile before the verb loop below adds verbs to it.
        for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
            HVL_CALL_MEMBER(hvl::GetElement(global, HVL_VAR("__players"), i), __profile_ensure, profile);
        // This list joins the verbs of all profiles, so it cannot be walked until the first pass
        // has ended. With profiles of up, down and up, fire, the first is found to lack fire and
        // the second to lack down.
        for (int32_t v = 0; v < hvl::Length(global, HVL_VAR("__basic_verb_array")); ++v) {
            const hvl::Value verb = hvl::GetElement(global, HVL_VAR("__basic_verb_array"), v);
            if (!hvl::Truthy(HVL_CALL(variable_struct_exists, definition, verb))) {
                HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Default profile \""), profile,
                                HVL_STR("\" does not include a definition for basic verb \""), verb,
                                HVL_STR("\""));
                // The default player already has the verbs that the definition names, from the
                // first pass, so only the absent ones are added. No binding is set for them here.
                HVL_CALL_MEMBER(defaultPlayer, __verb_ensure, profile, verb);
            }
            // Runs for defined and absent verbs alike, so all players end up with the same verbs
            // in every profile.
            for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
                HVL_CALL_MEMBER(hvl::GetElement(global, HVL_VAR("__players"), i), __verb_ensure, profile,
                                verb);
        }
    }
    // 10.
    HVL_CALL_SCRIPT(input_system_reset);
    // 11.
    hvl::SetOn(g, HVL_VAR("__strict_binding_check"), false);
}

// function __input_finalize_default_profiles() { ... }
HVL_SCRIPT(__input_finalize_default_profiles)
{
    ZEDIR_STATIC_GLOBAL(g);
    // The verb table is whatever __input_config_verbs returns; it is passed on unchecked, because
    // the function makes the struct and empty tests itself.
    Zedir_FinalizeDefaultProfiles(self, other, g, HVL_CALL_SCRIPT(__input_config_verbs));
    return result;
}

ZEDIR_UNIT(__input_finalize_default_profiles);
