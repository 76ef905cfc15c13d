// The input library's public scripts, as the game's compiled code calls them:
//
//   if (hvl::Truthy(hvl::Call(hvl_Script_input_check, self, other, HVL_STR("shoot")))) ...
//
// Each is also bound in the global scope under its name when the game's
// scripts start, for calls by name, method values and script_execute.
//
// Invariants:
// - Every script here is also the method bound in the global scope under its
//   own name, so a call through hvl::Call and a call by name reach the same
//   routine.
#pragma once

#include "core/compiled.h"

// Verb checks: (verb or array of verbs [or -3], player = 0, buffer = 0) -> bool.
HVL_DECLARE_SCRIPT(input_check);
HVL_DECLARE_SCRIPT(input_check_pressed);
HVL_DECLARE_SCRIPT(input_check_released);
HVL_DECLARE_SCRIPT(input_check_double);
HVL_DECLARE_SCRIPT(input_check_double_pressed);
HVL_DECLARE_SCRIPT(input_check_double_released);
HVL_DECLARE_SCRIPT(input_check_long);
HVL_DECLARE_SCRIPT(input_check_long_pressed);
HVL_DECLARE_SCRIPT(input_check_long_released);
HVL_DECLARE_SCRIPT(input_check_quick_pressed);
// Consumption: (verb or -3, player or -3).
HVL_DECLARE_SCRIPT(input_verb_consume);
// Values: (verb or array, player = 0); held times (verb, player = 0); momentary input blanked; virtual buttons.
HVL_DECLARE_SCRIPT(input_value);
HVL_DECLARE_SCRIPT(input_max_value);
HVL_DECLARE_SCRIPT(input_is_analogue);
HVL_DECLARE_SCRIPT(input_held_time);
HVL_DECLARE_SCRIPT(input_held_time_released);
HVL_DECLARE_SCRIPT(input_clear_momentary);
HVL_DECLARE_SCRIPT(input_is_virtual);
// Repeat (verb, player = 0, delay = 10, predelay = 30), opposing (negative, positive, player = 0,
// most recent = false[, delay, predelay]) -> -1, 0 or 1, the most recent press of a list (-3: every basic verb).
HVL_DECLARE_SCRIPT(input_check_repeat);
HVL_DECLARE_SCRIPT(input_check_opposing);
HVL_DECLARE_SCRIPT(input_check_opposing_pressed);
HVL_DECLARE_SCRIPT(input_check_opposing_repeat);
HVL_DECLARE_SCRIPT(input_check_press_most_recent);
// Verb groups: a verb's group, the groups, a group's verbs, (group, state, player = 0, exclusive = false),
// (group, player = 0); a value pushed into a verb for one reading (verb, value, player = 0, analogue = true).
HVL_DECLARE_SCRIPT(input_verb_get_group);
HVL_DECLARE_SCRIPT(input_verb_groups_get);
HVL_DECLARE_SCRIPT(input_verb_group_get_verbs);
HVL_DECLARE_SCRIPT(input_verb_group_active);
HVL_DECLARE_SCRIPT(input_verb_group_is_active);
HVL_DECLARE_SCRIPT(input_verb_set);
// Accessibility: the toggle and cooldown options, globally and per verb (verb or array, state).
HVL_DECLARE_SCRIPT(input_accessibility_global_toggle_get);
HVL_DECLARE_SCRIPT(input_accessibility_global_toggle_set);
HVL_DECLARE_SCRIPT(input_accessibility_global_cooldown_get);
HVL_DECLARE_SCRIPT(input_accessibility_global_cooldown_set);
HVL_DECLARE_SCRIPT(input_accessibility_verb_toggle_get);
HVL_DECLARE_SCRIPT(input_accessibility_verb_toggle_set);
HVL_DECLARE_SCRIPT(input_accessibility_verb_cooldown_get);
HVL_DECLARE_SCRIPT(input_accessibility_verb_cooldown_set);
// Chords (name, time window = INPUT_CHORD_DEFAULT_TIME, basic verbs...) and combos (name, phase timeout = 20,
// directional = true) -> the definition, whose press/release/press_or_release/hold/charge/ignore chain; a
// player's combo state (name, player = 0); the direction parameters shared by every combo.
HVL_DECLARE_SCRIPT(input_chord_create);
HVL_DECLARE_SCRIPT(input_combo_create);
HVL_DECLARE_SCRIPT(input_combo_get_phase);
HVL_DECLARE_SCRIPT(input_combo_get_new_phase);
HVL_DECLARE_SCRIPT(input_combo_get_direction);
HVL_DECLARE_SCRIPT(input_combo_get_charge);
HVL_DECLARE_SCRIPT(input_combo_get_phase_count);
HVL_DECLARE_SCRIPT(input_combo_reset);
HVL_DECLARE_SCRIPT(input_combo_params_set_side_on);
HVL_DECLARE_SCRIPT(input_combo_params_set_top_down);
HVL_DECLARE_SCRIPT(input_combo_params_reset);
HVL_DECLARE_SCRIPT(input_combo_params_get);
// Focus.
HVL_DECLARE_SCRIPT(input_game_has_focus);
HVL_DECLARE_SCRIPT(input_window_has_focus);
// Bindings.
HVL_DECLARE_SCRIPT(input_binding_empty);
HVL_DECLARE_SCRIPT(input_binding_key);
HVL_DECLARE_SCRIPT(input_binding_mouse_button);
HVL_DECLARE_SCRIPT(input_binding_gamepad_button);
HVL_DECLARE_SCRIPT(input_binding_gamepad_axis);
HVL_DECLARE_SCRIPT(input_binding_virtual_button);
HVL_DECLARE_SCRIPT(input_value_is_binding);
HVL_DECLARE_SCRIPT(input_binding_get_name);
HVL_DECLARE_SCRIPT(input_binding_mouse_wheel_up);
HVL_DECLARE_SCRIPT(input_binding_mouse_wheel_down);
HVL_DECLARE_SCRIPT(input_binding_get_source_type);
// A binding's own gamepad slot (taken where it reads as connected) and thresholds (finite, min < max, or either undefined).
HVL_DECLARE_SCRIPT(input_binding_gamepad_get);
HVL_DECLARE_SCRIPT(input_binding_gamepad_set);
HVL_DECLARE_SCRIPT(input_binding_threshold_get);
HVL_DECLARE_SCRIPT(input_binding_threshold_set);
// Bindings in a player's profiles: (verb, [binding,] player = 0, alternate = 0, profile = current).
HVL_DECLARE_SCRIPT(input_binding_get);
HVL_DECLARE_SCRIPT(input_binding_set);
HVL_DECLARE_SCRIPT(input_binding_remove);
HVL_DECLARE_SCRIPT(input_binding_swap);
HVL_DECLARE_SCRIPT(input_binding_set_safe);
HVL_DECLARE_SCRIPT(input_binding_test_collisions);
HVL_DECLARE_SCRIPT(input_binding_get_verbs);
HVL_DECLARE_SCRIPT(input_binding_is_valid);
// The rebinding scan: start (success, failure = undefined, player = 0), abort, query, parameters.
HVL_DECLARE_SCRIPT(input_binding_scan_start);
HVL_DECLARE_SCRIPT(input_binding_scan_abort);
HVL_DECLARE_SCRIPT(input_binding_scan_in_progress);
HVL_DECLARE_SCRIPT(input_binding_scan_time_remaining);
HVL_DECLARE_SCRIPT(input_binding_scan_params_set);
HVL_DECLARE_SCRIPT(input_binding_scan_params_get);
HVL_DECLARE_SCRIPT(input_binding_scan_params_clear);
// Sources.
HVL_DECLARE_SCRIPT(input_source_set);
HVL_DECLARE_SCRIPT(input_source_is_available);
HVL_DECLARE_SCRIPT(input_source_mode_set);
HVL_DECLARE_SCRIPT(input_source_mode_get);
HVL_DECLARE_SCRIPT(input_source_add);
HVL_DECLARE_SCRIPT(input_source_share);
HVL_DECLARE_SCRIPT(input_source_clear);
HVL_DECLARE_SCRIPT(input_source_using);
HVL_DECLARE_SCRIPT(input_source_get_array);
HVL_DECLARE_SCRIPT(input_source_detect_input);
HVL_DECLARE_SCRIPT(input_source_detect_new);
// Joining in the join source mode: (min, max, leave verb, abort callback, drop down = true).
HVL_DECLARE_SCRIPT(input_join_params_set);
HVL_DECLARE_SCRIPT(input_join_params_get);
HVL_DECLARE_SCRIPT(input_join_is_finished);
// A player's status: active, ghost, connected, its sources; the players' connection changes.
HVL_DECLARE_SCRIPT(input_player_active_get);
HVL_DECLARE_SCRIPT(input_player_active_set);
HVL_DECLARE_SCRIPT(input_player_ghost_get);
HVL_DECLARE_SCRIPT(input_player_ghost_set);
HVL_DECLARE_SCRIPT(input_player_connected);
HVL_DECLARE_SCRIPT(input_player_connected_count);
HVL_DECLARE_SCRIPT(input_player_disconnect);
HVL_DECLARE_SCRIPT(input_player_using_gamepad);
HVL_DECLARE_SCRIPT(input_player_using_keyboard);
HVL_DECLARE_SCRIPT(input_player_using_mouse);
HVL_DECLARE_SCRIPT(input_player_using_touch);
HVL_DECLARE_SCRIPT(input_players_get_status);
HVL_DECLARE_SCRIPT(input_players_using_source);
HVL_DECLARE_SCRIPT(input_player_swap);
// Profiles: (name, player = 0); export (name, player = 0, text = true, pretty = false); copy and verify.
HVL_DECLARE_SCRIPT(input_profile_create);
HVL_DECLARE_SCRIPT(input_profile_destroy);
HVL_DECLARE_SCRIPT(input_profile_exists);
HVL_DECLARE_SCRIPT(input_profile_get_array);
HVL_DECLARE_SCRIPT(input_profile_get);
HVL_DECLARE_SCRIPT(input_profile_set);
HVL_DECLARE_SCRIPT(input_profile_auto);
HVL_DECLARE_SCRIPT(input_profile_reset_bindings);
HVL_DECLARE_SCRIPT(input_profile_export);
HVL_DECLARE_SCRIPT(input_profile_import);
HVL_DECLARE_SCRIPT(input_profile_copy);
HVL_DECLARE_SCRIPT(input_profile_verify);
// A player's settings and the whole configuration: export (text = true, pretty = false), import, verify, copy.
HVL_DECLARE_SCRIPT(input_player_export);
HVL_DECLARE_SCRIPT(input_player_import);
HVL_DECLARE_SCRIPT(input_player_verify);
HVL_DECLARE_SCRIPT(input_player_copy);
HVL_DECLARE_SCRIPT(input_system_export);
HVL_DECLARE_SCRIPT(input_system_import);
HVL_DECLARE_SCRIPT(input_system_verify);
// Players and the system.
HVL_DECLARE_SCRIPT(input_player_reset);
HVL_DECLARE_SCRIPT(input_system_reset);
// Devices and keys.
HVL_DECLARE_SCRIPT(input_mouse_check);
// The mouse: buttons, wheel, the pointer per coordinate space (0 room, 1 GUI, 2 window), capture.
HVL_DECLARE_SCRIPT(input_mouse_check_pressed);
HVL_DECLARE_SCRIPT(input_mouse_check_released);
HVL_DECLARE_SCRIPT(input_mouse_wheel_up);
HVL_DECLARE_SCRIPT(input_mouse_wheel_down);
HVL_DECLARE_SCRIPT(input_mouse_moved);
HVL_DECLARE_SCRIPT(input_mouse_x);
HVL_DECLARE_SCRIPT(input_mouse_y);
HVL_DECLARE_SCRIPT(input_mouse_dx);
HVL_DECLARE_SCRIPT(input_mouse_dy);
HVL_DECLARE_SCRIPT(input_mouse_in_bounds);
HVL_DECLARE_SCRIPT(input_mouse_coord_space_get);
HVL_DECLARE_SCRIPT(input_mouse_coord_space_set);
HVL_DECLARE_SCRIPT(input_mouse_capture_get);
HVL_DECLARE_SCRIPT(input_mouse_capture_set);
HVL_DECLARE_SCRIPT(input_ignore_key_add);
HVL_DECLARE_SCRIPT(input_ignore_key_remove);
// Gamepads: (slot index, engine constant) and the slot's descriptions.
HVL_DECLARE_SCRIPT(input_gamepad_check);
HVL_DECLARE_SCRIPT(input_gamepad_check_pressed);
HVL_DECLARE_SCRIPT(input_gamepad_check_released);
HVL_DECLARE_SCRIPT(input_gamepad_delta);
HVL_DECLARE_SCRIPT(input_gamepad_value);
HVL_DECLARE_SCRIPT(input_gamepad_is_axis);
HVL_DECLARE_SCRIPT(input_gamepad_get_description);
HVL_DECLARE_SCRIPT(input_gamepad_get_type);
HVL_DECLARE_SCRIPT(input_gamepad_get_map);
HVL_DECLARE_SCRIPT(input_gamepad_map_contains);
HVL_DECLARE_SCRIPT(input_gamepad_is_connected);
HVL_DECLARE_SCRIPT(input_gamepad_is_any_connected);
HVL_DECLARE_SCRIPT(input_gamepad_constant_get_name);
HVL_DECLARE_SCRIPT(input_gamepads_get_status);
// Vibration: (..., player = 0, force = false); the pause and strength of a player.
HVL_DECLARE_SCRIPT(input_vibrate_adsr);
HVL_DECLARE_SCRIPT(input_vibrate_constant);
HVL_DECLARE_SCRIPT(input_vibrate_pulse);
HVL_DECLARE_SCRIPT(input_vibrate_curve);
HVL_DECLARE_SCRIPT(input_vibrate_stop);
HVL_DECLARE_SCRIPT(input_vibrate_get_pause);
HVL_DECLARE_SCRIPT(input_vibrate_set_pause);
HVL_DECLARE_SCRIPT(input_vibrate_get_strength);
HVL_DECLARE_SCRIPT(input_vibrate_set_strength);
// A player's gamepad: (player = 0, binding = undefined) -> slot or simple type; the type override.
HVL_DECLARE_SCRIPT(input_player_get_gamepad);
HVL_DECLARE_SCRIPT(input_player_get_gamepad_type);
HVL_DECLARE_SCRIPT(input_player_gamepad_type_override_get);
HVL_DECLARE_SCRIPT(input_player_gamepad_type_override_set);
HVL_DECLARE_SCRIPT(input_player_get_invalid_gamepad_bindings);
// Trigger effects: (trigger, ..., player = 0); the pause and strength (player or -3); a trigger's state.
HVL_DECLARE_SCRIPT(input_trigger_effect_off);
HVL_DECLARE_SCRIPT(input_trigger_effect_feedback);
HVL_DECLARE_SCRIPT(input_trigger_effect_weapon);
HVL_DECLARE_SCRIPT(input_trigger_effect_vibration);
HVL_DECLARE_SCRIPT(input_trigger_effect_get_pause);
HVL_DECLARE_SCRIPT(input_trigger_effect_set_pause);
HVL_DECLARE_SCRIPT(input_trigger_effect_get_strength);
HVL_DECLARE_SCRIPT(input_trigger_effect_set_strength);
HVL_DECLARE_SCRIPT(input_trigger_effect_get_state);
// A player's light-bar colour, (colour,) player = 0; a slot's indicator lights.
HVL_DECLARE_SCRIPT(input_color_get);
HVL_DECLARE_SCRIPT(input_color_set);
HVL_DECLARE_SCRIPT(input_color_reset);
HVL_DECLARE_SCRIPT(input_led_pattern_get);
// A player's motion reading: (player = 0) -> the six values, or undefined.
HVL_DECLARE_SCRIPT(input_motion_data_get);
// A player's thresholds of one gamepad axis: (axis, [min, max,] player = 0).
HVL_DECLARE_SCRIPT(input_axis_threshold_get);
HVL_DECLARE_SCRIPT(input_axis_threshold_set);
// Four verbs of a player as one vector: (left, right, up, down, player = 0, most recent = false) -> {x, y}.
HVL_DECLARE_SCRIPT(input_xy);
// Its readings: (left, right, up, down, player = 0, most recent = false); input_direction takes a default
// direction first; input_radial_sector (..., start = 0, end = 360, min = 0, max = 1, player = 0); a stick's flick.
HVL_DECLARE_SCRIPT(input_x);
HVL_DECLARE_SCRIPT(input_y);
HVL_DECLARE_SCRIPT(input_direction);
HVL_DECLARE_SCRIPT(input_distance);
HVL_DECLARE_SCRIPT(input_radial_sector);
HVL_DECLARE_SCRIPT(input_check_quick_pressed_2d);
// The keyboard behind the library's gates; the on-screen keyboard through Steam Input.
HVL_DECLARE_SCRIPT(input_keyboard_check);
HVL_DECLARE_SCRIPT(input_keyboard_check_pressed);
HVL_DECLARE_SCRIPT(input_keyboard_check_released);
HVL_DECLARE_SCRIPT(input_keyboard_virtual_show);
HVL_DECLARE_SCRIPT(input_keyboard_virtual_hide);
// A player's cursor: its position, speed, limits, anchor, glide, space, inversion and drivers.
HVL_DECLARE_SCRIPT(input_cursor_coord_space_get);
HVL_DECLARE_SCRIPT(input_cursor_coord_space_set);
HVL_DECLARE_SCRIPT(input_cursor_dx);
HVL_DECLARE_SCRIPT(input_cursor_dy);
HVL_DECLARE_SCRIPT(input_cursor_elastic_get);
HVL_DECLARE_SCRIPT(input_cursor_elastic_remove);
HVL_DECLARE_SCRIPT(input_cursor_elastic_set);
HVL_DECLARE_SCRIPT(input_cursor_inverted_get);
HVL_DECLARE_SCRIPT(input_cursor_inverted_set);
HVL_DECLARE_SCRIPT(input_cursor_gyro_enabled_get);
HVL_DECLARE_SCRIPT(input_cursor_gyro_enabled_set);
HVL_DECLARE_SCRIPT(input_cursor_gyro_params_get);
HVL_DECLARE_SCRIPT(input_cursor_gyro_params_set);
HVL_DECLARE_SCRIPT(input_cursor_limit_aabb);
HVL_DECLARE_SCRIPT(input_cursor_limit_boundary);
HVL_DECLARE_SCRIPT(input_cursor_limit_circle);
HVL_DECLARE_SCRIPT(input_cursor_limit_get);
HVL_DECLARE_SCRIPT(input_cursor_limit_remove);
HVL_DECLARE_SCRIPT(input_cursor_mouse_enabled_get);
HVL_DECLARE_SCRIPT(input_cursor_mouse_enabled_set);
HVL_DECLARE_SCRIPT(input_cursor_set);
HVL_DECLARE_SCRIPT(input_cursor_speed_get);
HVL_DECLARE_SCRIPT(input_cursor_speed_set);
HVL_DECLARE_SCRIPT(input_cursor_translate);
HVL_DECLARE_SCRIPT(input_cursor_x);
HVL_DECLARE_SCRIPT(input_cursor_y);
// Virtual buttons: a new one (configured by chaining its methods), all drawn, all but the background destroyed.
HVL_DECLARE_SCRIPT(input_virtual_create);
HVL_DECLARE_SCRIPT(input_virtual_debug_draw);
HVL_DECLARE_SCRIPT(input_virtual_destroy_all);
// Hotswap.
HVL_DECLARE_SCRIPT(input_hotswap_params_set);
HVL_DECLARE_SCRIPT(input_hotswap_params_get);
// Icons: the categories (single icons, keyboard and mouse, a gamepad type) and
// the icon of a binding (binding, player = 0) or of a verb's binding (verb,
// player = 0, alternate = 0, profile = undefined).
HVL_DECLARE_SCRIPT(input_icon_empty);
HVL_DECLARE_SCRIPT(input_icon_not_a_binding);
HVL_DECLARE_SCRIPT(input_icon_touch);
HVL_DECLARE_SCRIPT(input_icons_keyboard_and_mouse);
HVL_DECLARE_SCRIPT(input_icons_gamepad);
HVL_DECLARE_SCRIPT(input_icons);
HVL_DECLARE_SCRIPT(input_binding_get_icon);
HVL_DECLARE_SCRIPT(input_verb_get_icon);
// Debug scans: a new binding per active input (ignore, allow, sources) or on a player's sources (player = 0).
HVL_DECLARE_SCRIPT(input_debug_all_input);
HVL_DECLARE_SCRIPT(input_debug_player_input);
// The gamepad tester in the debug overlay: open or close (state), whether open.
HVL_DECLARE_SCRIPT(input_gamepad_tester_set);
HVL_DECLARE_SCRIPT(input_gamepad_tester_get);
