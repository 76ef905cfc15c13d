// objects/obj_settings_button: a row of the settings screen (back, music,
// sfx, vibrations). The highlighted row changes its setting with "up" and
// "down": the holder's variable, then its save, written at once, then the
// move sound at the effects volume the change left. "select" on the back row
// returns to the main menu.
#include "game/front_end.h"
#include "game/vault.h"

HVL_DECLARE_SCRIPT(fun_settings_sound);
HVL_DECLARE_SCRIPT(fun_settings_gameplay);

namespace
{

using namespace zindle;

constexpr double kVolumeStep = 0.1;

enum Row : int32_t { back = 0, music = 1, sfx = 2, vibrations = 3 };

// var _save = vault_get(fun_settings_sound);
// obj_settings.<variable> += <change>;
// if (obj_settings.<variable> > 1) obj_settings.<variable> = 1;      (on "up")
// if (obj_settings.<variable> < 0) obj_settings.<variable> = 0;      (on "down")
// _save.set(<name>, obj_settings.<variable>);
// _save.save();
// audio_play_sound(snd_menu_move, 0, false, obj_settings.settings_vol_sfx);
void ChangeVolume(CInstance* self, CInstance* other, const VariableSlot& variable, const RValue& name,
                  double change)
{
    const hvl::Value save = HVL_CALL_SCRIPT(vault_get, hvl::GetGlobal(HVL_GLOBAL("fun_settings_sound")));
    hvl::AddToOnId(Obj::obj_settings, variable, change);
    if (change > 0 && hvl::Gt(hvl::GetOnId(Obj::obj_settings, variable), 1))
        hvl::SetOnId(Obj::obj_settings, variable, 1);
    if (change < 0 && hvl::Lt(hvl::GetOnId(Obj::obj_settings, variable), 0))
        hvl::SetOnId(Obj::obj_settings, variable, 0);
    HVL_CALL_MEMBER(save, set, name, hvl::GetOnId(Obj::obj_settings, variable));
    HVL_CALL_MEMBER(save, save);
    ZINDLE_PLAY_SFX(Snd::menu_move);
}

// var _save = vault_get(fun_settings_gameplay);
// if (obj_settings.settings_game_vib == true) obj_settings.settings_game_vib = false;
// else obj_settings.settings_game_vib = true;
// _save.set("vibrations", obj_settings.settings_game_vib);
// _save.save();
// audio_play_sound(snd_menu_move, 0, false, obj_settings.settings_vol_sfx);
void ToggleVibrations(CInstance* self, CInstance* other)
{
    const hvl::Value save = HVL_CALL_SCRIPT(vault_get, hvl::GetGlobal(HVL_GLOBAL("fun_settings_gameplay")));
    hvl::SetOnId(
        Obj::obj_settings, HVL_VAR("settings_game_vib"),
        hvl::Bool(!hvl::Eq(hvl::GetOnId(Obj::obj_settings, HVL_VAR("settings_game_vib")), hvl::Bool(true))));
    HVL_CALL_MEMBER(save, set, HVL_STR("vibrations"),
                    hvl::GetOnId(Obj::obj_settings, HVL_VAR("settings_game_vib")));
    HVL_CALL_MEMBER(save, save);
    ZINDLE_PLAY_SFX(Snd::menu_move);
}

// switch (image_index) {
//     case 1: <change the music volume>; break;
//     case 2: <change the effects volume>; break;
//     case 3: <toggle vibrations>; break;
// }
void ChangeSetting(CInstance* self, CInstance* other, double change)
{
    const hvl::Value row = hvl::Get(self, HVL_VAR("image_index"));
    if (hvl::Eq(row, Row::music))
        ChangeVolume(self, other, HVL_VAR("settings_vol_music"), HVL_STR("volume_music"), change);
    else if (hvl::Eq(row, Row::sfx))
        ChangeVolume(self, other, HVL_VAR("settings_vol_sfx"), HVL_STR("volume_sfx"), change);
    else if (hvl::Eq(row, Row::vibrations))
        ToggleVibrations(self, other);
}

} // namespace

// event_inherited();
// settings_icon_number = 0;
// highlight_number = 0;
HVL_EVENT(obj_settings_button, PreCreate)
{
    HVL_CALL(event_inherited);
    hvl::Set(self, HVL_VAR("settings_icon_number"), Row::back);
    hvl::Set(self, HVL_VAR("highlight_number"), Row::back);
    return result;
}

// if (input_check_pressed("select") && image_index == 0 && sprite_index == spr_settings_row_highlighted) {
//     audio_play_sound(snd_menu_confirm, 0, false, obj_settings.settings_vol_sfx);
//     room_goto(rm_menu_home);
// }
// image_index = settings_icon_number;
// if (obj_button_highlighted_mainmenu.button_highlighted == highlight_number)
//     sprite_index = spr_settings_row_highlighted;
// if (obj_button_highlighted_mainmenu.button_highlighted != highlight_number)
//     sprite_index = spr_settings_row;
// if (input_check_pressed("up") && sprite_index == spr_settings_row_highlighted)
//     <change the setting, up>;
// if (input_check_pressed("down") && sprite_index == spr_settings_row_highlighted)
//     <change the setting, down>;
HVL_EVENT(obj_settings_button, Step, ev_step_normal)
{
    const auto highlighted = [&] {
        return hvl::Eq(hvl::Get(self, HVL_VAR("sprite_index")), Spr::settings_row_highlighted);
    };
    // The frame and sprite the previous step left: the back row, highlighted.
    if (ZINDLE_PRESSED("select") && hvl::Eq(hvl::Get(self, HVL_VAR("image_index")), Row::back) &&
        highlighted()) {
        ZINDLE_PLAY_SFX(Snd::menu_confirm);
        HVL_CALL(room_goto, Room::rm_menu_home);
    }
    hvl::Set(self, HVL_VAR("image_index"), hvl::Get(self, HVL_VAR("settings_icon_number")));
    const hvl::Value cursor =
        hvl::GetOnId(Obj::obj_button_highlighted_mainmenu, HVL_VAR("button_highlighted"));
    if (hvl::Eq(cursor, hvl::Get(self, HVL_VAR("highlight_number"))))
        hvl::Set(self, HVL_VAR("sprite_index"), Spr::settings_row_highlighted);
    if (hvl::Ne(cursor, hvl::Get(self, HVL_VAR("highlight_number"))))
        hvl::Set(self, HVL_VAR("sprite_index"), Spr::settings_row);
    if (ZINDLE_PRESSED("up") && highlighted()) ChangeSetting(self, other, kVolumeStep);
    if (ZINDLE_PRESSED("down") && highlighted()) ChangeSetting(self, other, -kVolumeStep);
    return result;
}
