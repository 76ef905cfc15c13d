// scripts/input/__input_system_tick: the library's per-frame update, run by
// the controller's Begin Step. Steps whose parts come later (pointer, Steam
// Input, gamepad connections, status reports, the gamepad tester) keep their
// places as named steps.
#include "zedir/library.h"

// function __input_system_tick() { ... }
HVL_SCRIPT(__input_system_tick)
{
    ZEDIR_STATIC_GLOBAL(g);
    // 1. clock
    hvl::IncOn(g, HVL_VAR("__frame"));
    hvl::SetOn(g, HVL_VAR("__previous_current_time"), hvl::GetOn(g, HVL_VAR("__current_time")));
    hvl::SetOn(g, HVL_VAR("__current_time"), hvl::Get(self, HVL_VAR("current_time")));
    // 2.
    hvl::SetOn(g, HVL_VAR("__cleared"), false);
    // 3. window focus
    if (hvl::Truthy(hvl::GetOn(g, HVL_VAR("__on_desktop")))) {
        if (hvl::Truthy(HVL_CALL(os_is_paused))) {
            hvl::SetOn(g, HVL_VAR("__window_focus"), false);
            HVL_CALL(io_clear);
            // __input_gamepad_stop_trigger_effects(all);   (with the gamepads)
        } else if (hvl::Truthy(hvl::GetOn(g, HVL_VAR("__window_focus")))) {
            if (hvl::Truthy(hvl::GetOn(g, HVL_VAR("__window_focus_block_mouse")))) {
                hvl::SetOn(g, HVL_VAR("__window_focus_block_mouse"), false);
                if (hvl::Ne(HVL_CALL_SCRIPT(__input_mouse_button), 0))
                    hvl::SetOn(g, HVL_VAR("__window_focus_block_mouse"), true);
            }
        } else if (hvl::Ne(hvl::Get(self, HVL_VAR("keyboard_key")), 0) ||
                   hvl::Ne(hvl::Get(self, HVL_VAR("mouse_button")), 0) ||
                   (hvl::Truthy(hvl::GetOn(g, HVL_VAR("__use_native_focus"))) &&
                    hvl::Truthy(HVL_CALL(window_has_focus)))) {
            hvl::SetOn(g, HVL_VAR("__window_focus"), true);
            hvl::SetOn(g, HVL_VAR("__window_focus_frame"), hvl::GetOn(g, HVL_VAR("__frame")));
            hvl::SetOn(g, HVL_VAR("__window_focus_block_mouse"), true);
            if (hvl::Truthy(hvl::GetOn(g, HVL_VAR("__mouse_capture"))))
                hvl::SetOn(g, HVL_VAR("__mouse_capture_frame"), hvl::GetOn(g, HVL_VAR("__frame")));
            // __input_player_apply_trigger_effects(all);   (with the gamepads)
        } else if (!hvl::Truthy(hvl::GetOn(g, HVL_VAR("__use_native_focus"))) &&
                   !hvl::Truthy(HVL_CALL(window_has_focus))) {
            hvl::SetOn(g, HVL_VAR("__use_native_focus"), true);
        }
    }
    // 4. game input
    const bool oldAllowed = hvl::Truthy(hvl::GetOn(g, HVL_VAR("__game_input_allowed")));
    hvl::SetOn(g, HVL_VAR("__game_input_allowed"), hvl::GetOn(g, HVL_VAR("__window_focus")));
    hvl::SetOn(g, HVL_VAR("__overlay_focus"), false);
    // (a Steam call that raises is traced, never raised out of the tick)
    if (hvl::Truthy(hvl::GetOn(g, HVL_VAR("__using_steamworks")))) {
        HVL_TRY
        {
            if (hvl::Truthy(hvl::CallBuiltinNamed(self, other, "steam_is_overlay_activated"))) {
                hvl::SetOn(g, HVL_VAR("__overlay_focus"), true);
                hvl::SetOn(g, HVL_VAR("__game_input_allowed"), false);
            }
        }
        HVL_CATCH(e)
        {
            static_cast<void>(e);
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Steamworks extension unavailable"));
        }
        HVL_END_TRY;
    }
    if (hvl::Truthy(hvl::GetOn(g, HVL_VAR("__use_debug_overlay_status"))) &&
        hvl::Truthy(hvl::CallBuiltinNamed(self, other, "is_debug_overlay_open"))) {
        hvl::SetOn(g, HVL_VAR("__overlay_focus"), true);
        const hvl::Value tester = hvl::GetOn(g, HVL_VAR("__gamepad_tester_data"));
        if (hvl::Truthy(HVL_CALL(is_struct, tester)) &&
            hvl::Truthy(hvl::GetOn(tester, HVL_VAR("__block_input"))))
            hvl::SetOn(g, HVL_VAR("__game_input_allowed"), false);
    }
    // 5. virtual keyboard
    const bool allowed = hvl::Truthy(hvl::GetOn(g, HVL_VAR("__game_input_allowed")));
    if (allowed != oldAllowed) {
        if (allowed)
            HVL_CALL(keyboard_virtual_hide);
        else
            HVL_CALL(keyboard_virtual_show, 0, 0, 0, false);
    }
    // 6. restart grace period
    if (hvl::Lt(hvl::Sub(hvl::GetOn(g, HVL_VAR("__current_time")), hvl::GetOn(g, HVL_VAR("__restart_time"))),
                1000))
        HVL_CALL_SCRIPT(__input_clear_all);
    // 7. pointer (deltas, capture, motion, taps: with the pointer)
    // 8. stuck-key fix-ups
    if (hvl::Truthy(hvl::GetOn(g, HVL_VAR("__keyboard_allowed"))) &&
        hvl::Truthy(HVL_CALL(keyboard_check, hvl::vk_anykey))) {
        if (hvl::Truthy(HVL_CALL(keyboard_check, hvl::vk_alt)) &&
            hvl::Truthy(HVL_CALL(keyboard_check_pressed, hvl::vk_space))) {
            HVL_CALL(keyboard_key_release, hvl::vk_alt);
            HVL_CALL(keyboard_key_release, hvl::vk_space);
            HVL_CALL(keyboard_key_release, hvl::vk_lalt);
            HVL_CALL(keyboard_key_release, hvl::vk_ralt);
        }
        if (hvl::Truthy(HVL_CALL(keyboard_check, 230)) && !hvl::Truthy(HVL_CALL(keyboard_check_pressed, 230)))
            HVL_CALL(keyboard_key_release, 230);
    }
    // 9. Steam Input and 10. gamepad connections (with the gamepads)
    // 11. virtual buttons: the array is empty until the virtual buttons come
    // 12. players
    for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
        HVL_CALL_MEMBER(hvl::GetElement(hvl::AsInstance(g), HVL_VAR("__players"), i), __tick);
    // 13. status reports (with the gamepads)
    // 14. source mode
    const hvl::Value mode = hvl::GetOn(g, HVL_VAR("__source_mode"));
    if (hvl::Eq(mode, zedir::kModeJoin)) {
        // __input_multiplayer_assignment_tick();   (with joining)
    } else if (hvl::Eq(mode, zedir::kModeHotswap)) {
        HVL_CALL_SCRIPT(__input_hotswap_tick);
    }
    // 15. gamepad tester (with the tester)
    return result;
}

HVL_GLOBAL_SCRIPT(__input_system_tick)
{
    ZEDIR_BIND(__input_system_tick);
    return result;
}
