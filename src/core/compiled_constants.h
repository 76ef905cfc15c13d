// The builtin constants of the scripting language, under the names scripts
// write, for compiled code: `keyboard_check(vk_left)` is
// `hvl::fn::keyboard_check(ctx, hvl::vk_left)`. Game code never writes their
// numbers. Only constants whose values the runtime defines are here; a family
// grows when a builtin that reads it lands.
//
// Values are plain int32 constants: a call argument or a comparison turns
// them into numbers (hvl::Value(int), the kit's number overloads).
#pragma once

#include <cstdint>

namespace hvl
{

// ---- keyboard: the runtime's key codes (Windows virtual-key codes) --------------------------
inline constexpr int32_t vk_nokey = 0;  // no key held
inline constexpr int32_t vk_anykey = 1; // any key held
inline constexpr int32_t vk_backspace = 8;
inline constexpr int32_t vk_tab = 9;
inline constexpr int32_t vk_enter = 13;
inline constexpr int32_t vk_shift = 16;
inline constexpr int32_t vk_control = 17;
inline constexpr int32_t vk_alt = 18;
inline constexpr int32_t vk_pause = 19;
inline constexpr int32_t vk_escape = 27;
inline constexpr int32_t vk_space = 32;
inline constexpr int32_t vk_pageup = 33;
inline constexpr int32_t vk_pagedown = 34;
inline constexpr int32_t vk_end = 35;
inline constexpr int32_t vk_home = 36;
inline constexpr int32_t vk_left = 37;
inline constexpr int32_t vk_up = 38;
inline constexpr int32_t vk_right = 39;
inline constexpr int32_t vk_down = 40;
inline constexpr int32_t vk_printscreen = 44;
inline constexpr int32_t vk_insert = 45;
inline constexpr int32_t vk_delete = 46;
inline constexpr int32_t vk_numpad0 = 96;
inline constexpr int32_t vk_numpad1 = 97;
inline constexpr int32_t vk_numpad2 = 98;
inline constexpr int32_t vk_numpad3 = 99;
inline constexpr int32_t vk_numpad4 = 100;
inline constexpr int32_t vk_numpad5 = 101;
inline constexpr int32_t vk_numpad6 = 102;
inline constexpr int32_t vk_numpad7 = 103;
inline constexpr int32_t vk_numpad8 = 104;
inline constexpr int32_t vk_numpad9 = 105;
inline constexpr int32_t vk_multiply = 106;
inline constexpr int32_t vk_add = 107;
inline constexpr int32_t vk_subtract = 109;
inline constexpr int32_t vk_decimal = 110;
inline constexpr int32_t vk_divide = 111;
inline constexpr int32_t vk_f1 = 112;
inline constexpr int32_t vk_f2 = 113;
inline constexpr int32_t vk_f3 = 114;
inline constexpr int32_t vk_f4 = 115;
inline constexpr int32_t vk_f5 = 116;
inline constexpr int32_t vk_f6 = 117;
inline constexpr int32_t vk_f7 = 118;
inline constexpr int32_t vk_f8 = 119;
inline constexpr int32_t vk_f9 = 120;
inline constexpr int32_t vk_f10 = 121;
inline constexpr int32_t vk_f11 = 122;
inline constexpr int32_t vk_f12 = 123;
inline constexpr int32_t vk_lshift = 160;
inline constexpr int32_t vk_rshift = 161;
inline constexpr int32_t vk_lcontrol = 162;
inline constexpr int32_t vk_rcontrol = 163;
inline constexpr int32_t vk_lalt = 164;
inline constexpr int32_t vk_ralt = 165;

// The runtime's key codes that the scripting language gives no constant (its
// scripts write their numbers, or ord("A") for a letter or digit): named here
// after the key on a US layout, so compiled code writes no key number.
namespace key
{
inline constexpr int32_t line_feed = 10;
inline constexpr int32_t clear = 12;
inline constexpr int32_t caps_lock = 20;
inline constexpr int32_t kana = 21; // the input method's keys, 21 to 31
inline constexpr int32_t ime_on = 22;
inline constexpr int32_t junja = 23;
inline constexpr int32_t final = 24;
inline constexpr int32_t kanji = 25;
inline constexpr int32_t ime_off = 26;
inline constexpr int32_t convert = 28;
inline constexpr int32_t nonconvert = 29;
inline constexpr int32_t accept = 30;
inline constexpr int32_t mode_change = 31;
inline constexpr int32_t digit_0 = 48; // '0' to '9': 48 to 57
inline constexpr int32_t letter_z = 90; // 'A' to 'Z': 65 to 90
inline constexpr int32_t left_meta = 91;
inline constexpr int32_t right_meta = 92;
inline constexpr int32_t menu = 93;
inline constexpr int32_t num_lock = 144;
inline constexpr int32_t scroll_lock = 145;
inline constexpr int32_t browser_back = 166; // the browser and media keys, 166 to 183
inline constexpr int32_t launch_app2 = 183;
inline constexpr int32_t semicolon = 186;
inline constexpr int32_t equals = 187;
inline constexpr int32_t comma = 188;
inline constexpr int32_t minus = 189;
inline constexpr int32_t period = 190;
inline constexpr int32_t slash = 191;
inline constexpr int32_t grave = 192;
inline constexpr int32_t left_bracket = 219;
inline constexpr int32_t backslash = 220;
inline constexpr int32_t right_bracket = 221;
inline constexpr int32_t apostrophe = 222;
inline constexpr int32_t oem_8 = 223;   // left of 1 on a UK layout, right of 0 on a French one
inline constexpr int32_t oem_102 = 226; // the extra key beside left shift ("<" on European layouts)
inline constexpr int32_t process = 229; // a key the input method takes
inline constexpr int32_t ico_clear = 230;
inline constexpr int32_t zoom = 251;
inline constexpr int32_t reserved = 255;
} // namespace key

// ---- mouse buttons ----------------------------------------------------------------------
inline constexpr int32_t mb_any = -1;
inline constexpr int32_t mb_none = 0;
inline constexpr int32_t mb_left = 1;
inline constexpr int32_t mb_right = 2;
inline constexpr int32_t mb_middle = 3;
inline constexpr int32_t mb_side1 = 4; // back
inline constexpr int32_t mb_side2 = 5; // forward

// ---- special instance targets --------------------------------------------------------------
inline constexpr int32_t all = -3; // every active instance

// ---- gamepad inputs (values up to 0x7FFF are raw device indices) --------------------------
inline constexpr int32_t gp_face1 = 32769;
inline constexpr int32_t gp_face2 = 32770;
inline constexpr int32_t gp_face3 = 32771;
inline constexpr int32_t gp_face4 = 32772;
inline constexpr int32_t gp_shoulderl = 32773;
inline constexpr int32_t gp_shoulderr = 32774;
inline constexpr int32_t gp_shoulderlb = 32775; // left trigger
inline constexpr int32_t gp_shoulderrb = 32776; // right trigger
inline constexpr int32_t gp_select = 32777;
inline constexpr int32_t gp_start = 32778;
inline constexpr int32_t gp_stickl = 32779;
inline constexpr int32_t gp_stickr = 32780;
inline constexpr int32_t gp_padu = 32781;
inline constexpr int32_t gp_padd = 32782;
inline constexpr int32_t gp_padl = 32783;
inline constexpr int32_t gp_padr = 32784;
inline constexpr int32_t gp_axislh = 32785;
inline constexpr int32_t gp_axislv = 32786;
inline constexpr int32_t gp_axisrh = 32787;
inline constexpr int32_t gp_axisrv = 32788;
// The extended inputs.
inline constexpr int32_t gp_guide = 32799;
inline constexpr int32_t gp_misc1 = 32800;
inline constexpr int32_t gp_paddle1 = 32804;
inline constexpr int32_t gp_paddle2 = 32805;
inline constexpr int32_t gp_paddle3 = 32806;
inline constexpr int32_t gp_paddle4 = 32807;
inline constexpr int32_t gp_touchpad = 32808;

// ---- event types and subtypes (event_perform, event_inherited, the event variables) ------------
inline constexpr int32_t ev_create = 0;
inline constexpr int32_t ev_destroy = 1;
inline constexpr int32_t ev_alarm = 2;
inline constexpr int32_t ev_step = 3;
inline constexpr int32_t ev_collision = 4;
inline constexpr int32_t ev_keyboard = 5;
inline constexpr int32_t ev_mouse = 6;
inline constexpr int32_t ev_other = 7;
inline constexpr int32_t ev_draw = 8;
inline constexpr int32_t ev_keypress = 9;
inline constexpr int32_t ev_keyrelease = 10;
inline constexpr int32_t ev_cleanup = 12;
inline constexpr int32_t ev_gesture = 13;
inline constexpr int32_t ev_pre_create = 14;
// Step.
inline constexpr int32_t ev_step_normal = 0;
inline constexpr int32_t ev_step_begin = 1;
inline constexpr int32_t ev_step_end = 2;
// Other.
inline constexpr int32_t ev_outside = 0;
inline constexpr int32_t ev_boundary = 1;
inline constexpr int32_t ev_game_start = 2;
inline constexpr int32_t ev_game_end = 3;
inline constexpr int32_t ev_room_start = 4;
inline constexpr int32_t ev_room_end = 5;
inline constexpr int32_t ev_no_more_lives = 6;
inline constexpr int32_t ev_animation_end = 7;
inline constexpr int32_t ev_end_of_path = 8;
inline constexpr int32_t ev_no_more_health = 9;
inline constexpr int32_t ev_user0 = 10;
inline constexpr int32_t ev_user1 = 11;
inline constexpr int32_t ev_user2 = 12;
inline constexpr int32_t ev_user3 = 13;
inline constexpr int32_t ev_user4 = 14;
inline constexpr int32_t ev_user5 = 15;
inline constexpr int32_t ev_user6 = 16;
inline constexpr int32_t ev_user7 = 17;
inline constexpr int32_t ev_user8 = 18;
inline constexpr int32_t ev_user9 = 19;
inline constexpr int32_t ev_user10 = 20;
inline constexpr int32_t ev_user11 = 21;
inline constexpr int32_t ev_user12 = 22;
inline constexpr int32_t ev_user13 = 23;
inline constexpr int32_t ev_user14 = 24;
inline constexpr int32_t ev_user15 = 25;
inline constexpr int32_t ev_close_button = 30;
inline constexpr int32_t ev_outside_view0 = 40;  // views 0 to 7: 40 to 47
inline constexpr int32_t ev_boundary_view0 = 50; // views 0 to 7: 50 to 57
inline constexpr int32_t ev_animation_update = 58;
inline constexpr int32_t ev_async_web_image_load = 60;
inline constexpr int32_t ev_async_web = 62;
inline constexpr int32_t ev_async_dialog = 63;
inline constexpr int32_t ev_async_web_cloud = 67;
inline constexpr int32_t ev_async_web_networking = 68;
inline constexpr int32_t ev_async_web_steam = 69;
inline constexpr int32_t ev_async_social = 70;
inline constexpr int32_t ev_async_push_notification = 71;
inline constexpr int32_t ev_async_save_load = 72;
inline constexpr int32_t ev_async_audio_recording = 73;
inline constexpr int32_t ev_async_audio_playback = 74;
inline constexpr int32_t ev_async_system_event = 75;
inline constexpr int32_t ev_async_audio_playback_ended = 80;
// Mouse.
inline constexpr int32_t ev_left_button = 0;
inline constexpr int32_t ev_right_button = 1;
inline constexpr int32_t ev_middle_button = 2;
inline constexpr int32_t ev_no_button = 3;
inline constexpr int32_t ev_left_press = 4;
inline constexpr int32_t ev_right_press = 5;
inline constexpr int32_t ev_middle_press = 6;
inline constexpr int32_t ev_left_release = 7;
inline constexpr int32_t ev_right_release = 8;
inline constexpr int32_t ev_middle_release = 9;
inline constexpr int32_t ev_mouse_enter = 10;
inline constexpr int32_t ev_mouse_leave = 11;
inline constexpr int32_t ev_global_left_button = 50;
inline constexpr int32_t ev_global_right_button = 51;
inline constexpr int32_t ev_global_middle_button = 52;
inline constexpr int32_t ev_global_left_press = 53;
inline constexpr int32_t ev_global_right_press = 54;
inline constexpr int32_t ev_global_middle_press = 55;
inline constexpr int32_t ev_global_left_release = 56;
inline constexpr int32_t ev_global_right_release = 57;
inline constexpr int32_t ev_global_middle_release = 58;
inline constexpr int32_t ev_mouse_wheel_up = 60;
inline constexpr int32_t ev_mouse_wheel_down = 61;
// Draw.
inline constexpr int32_t ev_draw_normal = 0;
inline constexpr int32_t ev_gui = 64;
inline constexpr int32_t ev_draw_begin = 72;
inline constexpr int32_t ev_draw_end = 73;
inline constexpr int32_t ev_gui_begin = 74;
inline constexpr int32_t ev_gui_end = 75;
inline constexpr int32_t ev_draw_pre = 76;
inline constexpr int32_t ev_draw_post = 77;
// Gesture (the global event of a gesture is its local one + 64).
inline constexpr int32_t ev_gesture_tap = 0;
inline constexpr int32_t ev_gesture_double_tap = 1;
inline constexpr int32_t ev_gesture_drag_start = 2;
inline constexpr int32_t ev_gesture_dragging = 3;
inline constexpr int32_t ev_gesture_drag_end = 4;
inline constexpr int32_t ev_gesture_flick = 5;
inline constexpr int32_t ev_gesture_pinch_start = 6;
inline constexpr int32_t ev_gesture_pinch_in = 7;
inline constexpr int32_t ev_gesture_pinch_out = 8;
inline constexpr int32_t ev_gesture_pinch_end = 9;
inline constexpr int32_t ev_gesture_rotate_start = 10;
inline constexpr int32_t ev_gesture_rotating = 11;
inline constexpr int32_t ev_gesture_rotate_end = 12;
inline constexpr int32_t ev_global_gesture_tap = 64;
inline constexpr int32_t ev_global_gesture_double_tap = 65;
inline constexpr int32_t ev_global_gesture_drag_start = 66;
inline constexpr int32_t ev_global_gesture_dragging = 67;
inline constexpr int32_t ev_global_gesture_drag_end = 68;
inline constexpr int32_t ev_global_gesture_flick = 69;
inline constexpr int32_t ev_global_gesture_pinch_start = 70;
inline constexpr int32_t ev_global_gesture_pinch_in = 71;
inline constexpr int32_t ev_global_gesture_pinch_out = 72;
inline constexpr int32_t ev_global_gesture_pinch_end = 73;
inline constexpr int32_t ev_global_gesture_rotate_start = 74;
inline constexpr int32_t ev_global_gesture_rotating = 75;
inline constexpr int32_t ev_global_gesture_rotate_end = 76;

// ---- sprites: bounding-box modes and collision kinds ----------------------------------------
inline constexpr int32_t bboxmode_automatic = 0;
inline constexpr int32_t bboxmode_fullimage = 1;
inline constexpr int32_t bboxmode_manual = 2;
inline constexpr int32_t bboxkind_rectangular = 1;
inline constexpr int32_t bboxkind_spine = 4;

// ---- blend modes (gpu_set_blendmode) --------------------------------------------------------
inline constexpr int32_t bm_normal = 0;
inline constexpr int32_t bm_add = 1;

// ---- text alignment (draw_set_halign, draw_set_valign) --------------------------------------
inline constexpr int32_t fa_left = 0;
inline constexpr int32_t fa_center = 1;
inline constexpr int32_t fa_right = 2;
inline constexpr int32_t fa_top = 0;
inline constexpr int32_t fa_middle = 1;
inline constexpr int32_t fa_bottom = 2;

// ---- buffers: kinds, data types and seek bases ------------------------------------------------
inline constexpr int32_t buffer_fixed = 0;
inline constexpr int32_t buffer_grow = 1;
inline constexpr int32_t buffer_wrap = 2;
inline constexpr int32_t buffer_fast = 3;
inline constexpr int32_t buffer_u8 = 1;
inline constexpr int32_t buffer_string = 11; // the text and a 0 byte
inline constexpr int32_t buffer_text = 13;   // the text alone
inline constexpr int32_t buffer_seek_start = 0;
inline constexpr int32_t buffer_seek_relative = 1;
inline constexpr int32_t buffer_seek_end = 2;

// ---- data structure kinds (ds_exists) ---------------------------------------------------------
inline constexpr int32_t ds_type_map = 1;

// ---- enumerations of the game's save library -------------------------------------------------
// How a Vault file's payload is stored.
namespace VAULT_PROTECTION
{
inline constexpr int32_t NONE = 0;
inline constexpr int32_t BASE64 = 1;
inline constexpr int32_t ENCRYPT = 2;
} // namespace VAULT_PROTECTION
// The type of a Vault value.
namespace VAULT_TYPE
{
inline constexpr int32_t STRING = 0;
inline constexpr int32_t REAL = 1;
inline constexpr int32_t BOOLEAN = 2;
inline constexpr int32_t STRUCT = 3;
inline constexpr int32_t ARRAY = 4;
inline constexpr int32_t BUFFER = 5;
} // namespace VAULT_TYPE

// ---- colours -----------------------------------------------------------------------------------
inline constexpr int32_t c_black = 0x000000; // blue * 65536 + green * 256 + red
inline constexpr int32_t c_white = 0xFFFFFF;

// ---- the platform this runtime reports -----------------------------------------------------
inline constexpr int32_t os_windows = 0;             // os_type
inline constexpr int32_t browser_not_a_browser = -1; // os_browser

} // namespace hvl
