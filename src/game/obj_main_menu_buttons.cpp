// objects/obj_button_play, obj_button_extras, obj_button_settings,
// obj_button_exit: the main menu's four buttons, one shape of Step for all
// four. Each reads the cursor's highlight when its own Step runs.
#include "game/front_end.h"

namespace
{

using namespace zindle;

struct Button {
    int32_t index;
    int32_t highlighted, normal; // sprites
    int32_t sequence;            // started by "select"; -1: "select" ends the game
    bool blastPlays;             // "blast" goes straight into play
};

constexpr Button kPlay{0, Spr::button_play_highlighted, Spr::button_play, Seq::menu_play, true};
constexpr Button kExtras{1, Spr::button_extras_highlighted, Spr::button_extras, Seq::menu_extras, true};
constexpr Button kSettings{2, Spr::button_settings_highlighted, Spr::button_settings, Seq::menu_settings,
                           false};
constexpr Button kExit{3, Spr::button_exit_highlighted, Spr::button_exit, -1, false};

// if (input_check_pressed("select") && obj_button_highlighted_mainmenu.button_highlighted == i) {
//     layer_sequence_create("Assets_2", room_width / 2, room_height / 2, <sequence>);
//     audio_play_sound(snd_menu_confirm, 0, false, obj_settings.settings_vol_sfx);
// }                                           (obj_button_exit: game_end(); and no sound)
// if (input_check_pressed("blast") && obj_button_highlighted_mainmenu.button_highlighted == i)
//     room_goto(rm_lvl_test);                 (obj_button_play and obj_button_extras only)
// if (obj_button_highlighted_mainmenu.button_highlighted == i) sprite_index = <highlighted>;
// if (obj_button_highlighted_mainmenu.button_highlighted != i) sprite_index = <normal>;
RValue& ButtonStep(CInstance* self, CInstance* other, RValue& result, const Button& b)
{
    const auto highlight = [] {
        return hvl::GetOnId(Obj::obj_button_highlighted_mainmenu, HVL_VAR("button_highlighted"));
    };
    if (ZINDLE_PRESSED("select") && hvl::Eq(highlight(), b.index)) {
        if (b.sequence < 0) {
            HVL_CALL(game_end);
        } else {
            ZINDLE_START_SEQUENCE(b.sequence);
            ZINDLE_PLAY_SFX(Snd::menu_confirm);
        }
    }
    if (b.blastPlays && ZINDLE_PRESSED("blast") && hvl::Eq(highlight(), b.index))
        HVL_CALL(room_goto, Room::rm_lvl_test);
    if (hvl::Eq(highlight(), b.index)) hvl::Set(self, HVL_VAR("sprite_index"), b.highlighted);
    if (hvl::Ne(highlight(), b.index)) hvl::Set(self, HVL_VAR("sprite_index"), b.normal);
    return result;
}

} // namespace

HVL_EVENT(obj_button_play, Step, ev_step_normal)
{
    return ButtonStep(self, other, result, kPlay);
}
HVL_EVENT(obj_button_extras, Step, ev_step_normal)
{
    return ButtonStep(self, other, result, kExtras);
}
HVL_EVENT(obj_button_settings, Step, ev_step_normal)
{
    return ButtonStep(self, other, result, kSettings);
}
HVL_EVENT(obj_button_exit, Step, ev_step_normal)
{
    return ButtonStep(self, other, result, kExit);
}
