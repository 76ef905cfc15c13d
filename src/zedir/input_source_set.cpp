// scripts/input/input_source_set: gives a player one source (or every
// allowed source, -3), taking it from the other players unless told not to.
#include "zedir/library.h"

// The source check: a value made by __input_class_source, or the library
// error (false after it, when reports are suppressed).
bool Zedir_SourceCheck(CInstance* self, CInstance* other, const RValue& g, const RValue& _source)
{
    if (Zedir_IsSource(self, other, g, _source)) return true;
    // __source_gamepad holds one source per slot, so the array itself is no source; passing it
    // whole gets a message that asks for a single element.
    if (hvl::Eq(_source, hvl::GetOn(g, HVL_VAR("__source_gamepad"))))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Cannot use INPUT_GAMEPAD for a source\nPlease use a "
                                               "specific gamepad e.g. INPUT_GAMEPAD[1]"));
    else
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Invalid source provided ("), _source, HVL_STR(")"));
    return false;
}

// The claim check: a source may be claimed only when a default profile binds
// its kind (false after the error, when reports are suppressed).
bool Zedir_ClaimCheck(CInstance* self, CInstance* other, const RValue& g, const RValue& _source)
{
    if (hvl::Eq(_source, hvl::GetOn(g, HVL_VAR("__source_keyboard")))) {
        // One kind of binding is enough: with the keyboard flag false and the mouse flag true the
        // claim passes, and only two false flags refuse it.
        if (!hvl::TruthyOn(g, HVL_VAR("__any_keyboard_binding_defined")) &&
            !hvl::TruthyOn(g, HVL_VAR("__any_mouse_binding_defined"))) {
            HVL_CALL_SCRIPT(__input_error, HVL_STR("Cannot claim "), _source,
                            HVL_STR(", no keyboard or mouse bindings have been created in a default profile "
                                    "(see __input_config_verbs())"));
            return false;
        }
    } else if (hvl::Eq(hvl::GetOn(_source, HVL_VAR("__source")), zedir::kSourceGamepad)) {
        // Gamepads are told by their __source kind and not by identity, since each slot has a
        // source of its own; one flag answers for all the slots.
        if (!hvl::TruthyOn(g, HVL_VAR("__any_gamepad_binding_defined"))) {
            HVL_CALL_SCRIPT(__input_error, HVL_STR("Cannot claim "), _source,
                            HVL_STR(", no gamepad bindings have been created in a default profile (see "
                                    "__input_config_verbs())"));
            return false;
        }
    }
    return true;
}

// function input_source_set(_source, _player_index = 0, _auto_profile = true, _exclusive = true) { ... }
HVL_SCRIPT_ARGS(input_source_set, _source, _player_index, _auto_profile, _exclusive)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (hvl::IsUndefined(_auto_profile)) hvl::Assign(_auto_profile, hvl::ScalarValue(true));
    if (hvl::IsUndefined(_exclusive)) hvl::Assign(_exclusive, hvl::ScalarValue(true));
    // The index is checked before PlayerAt uses it, so a refused one returns before a source has
    // moved.
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    // `all` is no source struct, so it is handled ahead of Zedir_SourceCheck. The claim check is
    // passed over too: the allowed flags below pick the kinds.
    if (hvl::Eq(_source, hvl::all)) {
        // Without _exclusive nothing is cleared, not even the target's present sources;
        // input_source_mode_set calls it this way for player 0.
        if (hvl::Truthy(_exclusive)) {
            for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
                HVL_CALL_MEMBER(zedir::PlayerAt(g, i), __sources_clear);
        }
        if (hvl::TruthyOn(g, HVL_VAR("__keyboard_allowed")))
            HVL_CALL_MEMBER(player, __source_add, hvl::GetOn(g, HVL_VAR("__source_keyboard")));
        if (hvl::TruthyOn(g, HVL_VAR("__mouse_allowed")))
            HVL_CALL_MEMBER(player, __source_add, hvl::GetOn(g, HVL_VAR("__source_mouse")));
        if (hvl::TruthyOn(g, HVL_VAR("__touch_allowed")))
            HVL_CALL_MEMBER(player, __source_add, hvl::GetOn(g, HVL_VAR("__source_touch")));
        // The sources of all slots are added, with no test for a connected pad.
        if (hvl::TruthyOn(g, HVL_VAR("__gamepad_allowed")))
            for (int32_t i = 0; i < zedir::kGamepadSlots; ++i)
                HVL_CALL_MEMBER(player, __source_add,
                                hvl::GetElement(hvl::AsInstance(g), HVL_VAR("__source_gamepad"), i));
        if (hvl::Truthy(_auto_profile)) HVL_CALL_MEMBER(player, __profile_set_auto);
        return result;
    }
    // The claim check reads __source from the value, so it runs only after the source check
    // passed. Both come before the relinquish, so a refused source stays with its holders.
    if (!Zedir_SourceCheck(self, other, g, _source) || !Zedir_ClaimCheck(self, other, g, _source)) return result;
    if (hvl::Truthy(_exclusive)) HVL_CALL_SCRIPT(__input_source_relinquish, _source);
    // The target is cleared even when _exclusive is false, so this path leaves it with the one
    // source, unlike the `all` path, which may add to what it holds.
    HVL_CALL_MEMBER(player, __sources_clear);
    HVL_CALL_MEMBER(player, __source_add, _source);
    if (hvl::Truthy(_auto_profile)) HVL_CALL_MEMBER(player, __profile_set_auto);
    return result;
}

ZEDIR_UNIT(input_source_set);
