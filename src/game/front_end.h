// What the front end's screens share: the input library's verb check they
// call, and the script lines every screen repeats (an effect at the effects
// volume, a transition at the room's centre, the full-screen swap), each
// written as the one script line it is.
//
// Invariants:
// - A screen's effect plays at the effects volume read when it plays, so a
//   change in the settings applies to the next sound.
#pragma once

#include "core/compiled.h"
#include "game/assets.h"

namespace zindle {
// The settings saves' defaults: the volumes before any settings file exists.
inline constexpr double kDefaultMusic = 0.7, kDefaultSfx = 0.8;
} // namespace zindle

// The input library's public check, linked in with the game's code.
HVL_DECLARE_SCRIPT(input_check_pressed);

// input_check_pressed(verb): the default player, no buffering.
#define ZINDLE_PRESSED(verb) ::hvl::Truthy(HVL_CALL_SCRIPT(input_check_pressed, HVL_STR(verb)))

// audio_play_sound(sound, 0, false, obj_settings.settings_vol_sfx)
#define ZINDLE_PLAY_SFX(sound)                                                                               \
    HVL_CALL(audio_play_sound, sound, 0, false,                                                              \
             ::hvl::GetOnId(::zindle::Obj::obj_settings, HVL_VAR("settings_vol_sfx")))

// layer_sequence_create("Assets_2", room_width / 2, room_height / 2, sequence)
#define ZINDLE_START_SEQUENCE(sequence)                                                                      \
    HVL_CALL(layer_sequence_create, HVL_STR("Assets_2"),                                                     \
             ::hvl::Div(::hvl::Get(self, HVL_VAR("room_width")), 2),                                         \
             ::hvl::Div(::hvl::Get(self, HVL_VAR("room_height")), 2), sequence)

// window_set_fullscreen(!window_get_fullscreen())
#define ZINDLE_TOGGLE_FULLSCREEN()                                                                           \
    HVL_CALL(window_set_fullscreen, ::hvl::Not(HVL_CALL(window_get_fullscreen)))

// draw_texture_flush(); sprite_prefetch(spr_menu_backdrop); sprite_prefetch(spr_button_play);
// (the creation code of the main menu and of the settings screen)
#define ZINDLE_MENU_ROOM_PREFETCH()                                                                          \
    (HVL_CALL(draw_texture_flush), HVL_CALL(sprite_prefetch, ::zindle::Spr::menu_backdrop),                  \
     HVL_CALL(sprite_prefetch, ::zindle::Spr::button_play))
