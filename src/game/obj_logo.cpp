// objects/obj_logo: the title screen. The logo fades in; "select" starts the
// transition to the main menu, "back" ends the game, "roll" swaps full
// screen, "blast" opens the credits. The title makes the settings holder
// when none exists.
#include "game/front_end.h"

namespace
{
constexpr double kFadePerStep = 0.005;
}

// image_alpha = 0;
// layer_sequence_create("Assets_1", 320, 220, seq_title_logo);
// audio_stop_all();
// if (!instance_exists(obj_settings)) instance_create_layer(0, 0, "Instances", obj_settings);
HVL_EVENT(obj_logo, Create)
{
    hvl::Set(self, HVL_VAR("image_alpha"), 0);
    HVL_CALL(layer_sequence_create, HVL_STR("Assets_1"), 320, 220, zindle::Seq::title_logo);
    HVL_CALL(audio_stop_all);
    if (hvl::Not(HVL_CALL(instance_exists, zindle::Obj::obj_settings)))
        HVL_CALL(instance_create_layer, 0, 0, HVL_STR("Instances"), zindle::Obj::obj_settings);
    return result;
}

// if (input_check_pressed("select")) {
//     layer_sequence_create("Assets_2", room_width / 2, room_height / 2, seq_title_to_menu);
//     audio_play_sound(snd_menu_confirm, 0, false, obj_settings.settings_vol_sfx);
// }
// if (input_check_pressed("back")) game_end();
// if (input_check_pressed("roll")) window_set_fullscreen(!window_get_fullscreen());
// if (input_check_pressed("blast")) {
//     audio_play_sound(snd_menu_confirm, 0, false, obj_settings.settings_vol_sfx);
//     room_goto(rm_credits);
// }
// if (image_alpha < 1) image_alpha += 0.005;
HVL_EVENT(obj_logo, Step, ev_step_normal)
{
    if (ZINDLE_PRESSED("select")) {
        ZINDLE_START_SEQUENCE(zindle::Seq::title_to_menu);
        ZINDLE_PLAY_SFX(zindle::Snd::menu_confirm);
    }
    if (ZINDLE_PRESSED("back")) HVL_CALL(game_end);
    if (ZINDLE_PRESSED("roll")) ZINDLE_TOGGLE_FULLSCREEN();
    if (ZINDLE_PRESSED("blast")) {
        ZINDLE_PLAY_SFX(zindle::Snd::menu_confirm);
        HVL_CALL(room_goto, zindle::Room::rm_credits);
    }
    if (hvl::Lt(hvl::Get(self, HVL_VAR("image_alpha")), 1))
        hvl::AddTo(self, HVL_VAR("image_alpha"), kFadePerStep);
    return result;
}
