// objects/obj_button_highlighted_mainmenu: the cursor of the main menu and of
// the settings room. It holds which button (or setting row) is highlighted;
// "left" and "right" move it and stop at both ends. In the settings room it
// also names the highlighted row and its value in the top right corner.
#include "game/front_end.h"

namespace
{
constexpr int32_t kHighestButton = 3;
constexpr int32_t kLabelRight = 1260, kLabelTop = 32;

// The settings rows: the label and the holder's variable each shows (row 0, "back", shows none).
struct SettingRow {
    const char* label;
    const VariableSlot* value;
};
} // namespace

// event_inherited();
// max_highlight = 3;
// menu_type = "menu";
HVL_EVENT(obj_button_highlighted_mainmenu, PreCreate)
{
    HVL_CALL(event_inherited);
    hvl::Set(self, HVL_VAR("max_highlight"), kHighestButton);
    hvl::Set(self, HVL_VAR("menu_type"), HVL_STR("menu"));
    return result;
}

// layer_sequence_create("Assets_2", room_width / 2, room_height / 2, seq_cursor);
// button_highlighted = 0;
// labeltext = "";
// if (menu_type == "settings") settings_get = obj_settings.settings_vol_music;
HVL_EVENT(obj_button_highlighted_mainmenu, Create)
{
    ZINDLE_START_SEQUENCE(zindle::Seq::cursor);
    hvl::Set(self, HVL_VAR("button_highlighted"), 0);
    hvl::Set(self, HVL_VAR("labeltext"), HVL_STR(""));
    if (hvl::Eq(hvl::Get(self, HVL_VAR("menu_type")), HVL_STR("settings")))
        hvl::Set(self, HVL_VAR("settings_get"),
                 hvl::GetOnId(zindle::Obj::obj_settings, HVL_VAR("settings_vol_music")));
    return result;
}

// if (input_check_pressed("left") || input_check_pressed("right"))
//     audio_play_sound(snd_menu_move, 0, false, obj_settings.settings_vol_sfx);
// if (input_check_pressed("left")) button_highlighted -= 1;
// if (input_check_pressed("right")) button_highlighted += 1;
// if (button_highlighted < 0) button_highlighted = 0;
// if (button_highlighted > max_highlight) button_highlighted = max_highlight;
// if (menu_type == "settings") switch (button_highlighted) {
//     case 0: labeltext = "back"; break;
//     case 1: labeltext = "music"; settings_get = obj_settings.settings_vol_music; break;
//     case 2: labeltext = "sfx"; settings_get = obj_settings.settings_vol_sfx; break;
//     case 3: labeltext = "vibrations"; settings_get = obj_settings.settings_game_vib; break;
// }
// if (input_check_pressed("roll")) window_set_fullscreen(!window_get_fullscreen());
HVL_EVENT(obj_button_highlighted_mainmenu, Step, ev_step_normal)
{
    if (ZINDLE_PRESSED("left") || ZINDLE_PRESSED("right")) ZINDLE_PLAY_SFX(zindle::Snd::menu_move);
    if (ZINDLE_PRESSED("left")) hvl::SubFrom(self, HVL_VAR("button_highlighted"), 1);
    if (ZINDLE_PRESSED("right")) hvl::AddTo(self, HVL_VAR("button_highlighted"), 1);
    if (hvl::Lt(hvl::Get(self, HVL_VAR("button_highlighted")), 0))
        hvl::Set(self, HVL_VAR("button_highlighted"), 0);
    if (hvl::Gt(hvl::Get(self, HVL_VAR("button_highlighted")), hvl::Get(self, HVL_VAR("max_highlight"))))
        hvl::Set(self, HVL_VAR("button_highlighted"), hvl::Get(self, HVL_VAR("max_highlight")));
    if (hvl::Eq(hvl::Get(self, HVL_VAR("menu_type")), HVL_STR("settings"))) {
        static const SettingRow kRows[] = {{"back", nullptr},
                                           {"music", &HVL_VAR("settings_vol_music")},
                                           {"sfx", &HVL_VAR("settings_vol_sfx")},
                                           {"vibrations", &HVL_VAR("settings_game_vib")}};
        const hvl::Value row = hvl::Get(self, HVL_VAR("button_highlighted"));
        for (int32_t i = 0; i <= kHighestButton; ++i) {
            if (hvl::Ne(row, i)) continue;
            hvl::Set(self, HVL_VAR("labeltext"), hvl::String(kRows[i].label));
            if (kRows[i].value)
                hvl::Set(self, HVL_VAR("settings_get"),
                         hvl::GetOnId(zindle::Obj::obj_settings, *kRows[i].value));
        }
    }
    if (ZINDLE_PRESSED("roll")) ZINDLE_TOGGLE_FULLSCREEN();
    return result;
}

// draw_set_alpha(1);
// draw_set_halign(fa_right);
// if (menu_type == "menu") { }
// else if (menu_type == "settings") {
//     draw_set_font(fnt_settings_label);
//     draw_set_colour(c_black);
//     if (button_highlighted > 0) draw_text(1260, 32, string(labeltext) + " | " + string(settings_get));
//     else draw_text(1260, 32, string(labeltext) + " | Press A");
// }
HVL_EVENT(obj_button_highlighted_mainmenu, Draw, ev_gui)
{
    HVL_CALL(draw_set_alpha, 1);
    HVL_CALL(draw_set_halign, hvl::fa_right);
    if (hvl::Eq(hvl::Get(self, HVL_VAR("menu_type")), HVL_STR("menu"))) return result;
    if (hvl::Eq(hvl::Get(self, HVL_VAR("menu_type")), HVL_STR("settings"))) {
        HVL_CALL(draw_set_font, zindle::Fnt::settings_label);
        HVL_CALL(draw_set_colour, hvl::c_black);
        const hvl::Value label = HVL_CALL(string, hvl::Get(self, HVL_VAR("labeltext")));
        if (hvl::Gt(hvl::Get(self, HVL_VAR("button_highlighted")), 0))
            HVL_CALL(draw_text, kLabelRight, kLabelTop,
                     hvl::Add(hvl::Add(label, HVL_STR(" | ")),
                              HVL_CALL(string, hvl::Get(self, HVL_VAR("settings_get")))));
        else
            HVL_CALL(draw_text, kLabelRight, kLabelTop, hvl::Add(label, HVL_STR(" | Press A")));
    }
    return result;
}
