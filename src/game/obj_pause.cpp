// obj_pause: pauses and resumes play with "menu", opens the quick-settings
// page with "roll" and leaves for the title with "back". Objects that do not
// test `pause` themselves are deactivated while paused.
#include "game/level.h"

using namespace zindle;

namespace {


// Deactivated while paused, in this order.
constexpr int32_t kPausedObjects[] = {
    Obj::obj_hud,           Obj::obj_soober,           Obj::obj_soober_roar_thing, Obj::obj_crate_missing,
    Obj::obj_crate_wooden, Obj::obj_teleporter_active, Obj::obj_teleporter_arrow,  Obj::obj_teleporter_inactive,
};

// draw_set_alpha(1); draw_set_colour(c_white); draw_set_font(fnt_hud); draw_set_halign(fa_center);
void TextStyle(CInstance* self, CInstance* other)
{
    HVL_CALL(draw_set_alpha, 1);
    HVL_CALL(draw_set_colour, hvl::c_white);
    HVL_CALL(draw_set_font, Fnt::hud);
    HVL_CALL(draw_set_halign, hvl::fa_center);
}

} // namespace

// pause = 0;
// pause_screen = 0;
HVL_EVENT(obj_pause, Create)
{
    hvl::Set(self, HVL_VAR("pause"), 0);
    hvl::Set(self, HVL_VAR("pause_screen"), 0);
    return result;
}

// if (pause_screen == 0) {
//     if (input_check_pressed("roll") && pause == 1) { audio_play_sound(21, 0, 0, obj_settings.settings_vol_sfx); pause_screen = 1; }
//     if (input_check_pressed("menu")) {
//         if (pause == 0) {
//             pause = 1;
//             instance_deactivate_object(obj_hud); ... (obj_teleporter_inactive);
//             audio_play_sound(17, 0, 0, obj_settings.settings_vol_sfx);
//         } else {
//             pause = 0; pause_screen = 0;
//             audio_play_sound(16, 0, 0, obj_settings.settings_vol_sfx);
//             instance_activate_all();
//         }
//     }
//     if (input_check_pressed("back") && pause == 1) room_goto(rm_title);
// } else if (pause_screen == 1) {
//     if (input_check_pressed("menu") && pause == 1) { audio_play_sound(21, 0, 0, obj_settings.settings_vol_sfx); pause_screen = 0; }
// }
// Resuming also leaves the quick-settings page: "roll" and "menu" in one
// frame would otherwise leave the game running on that page, where no verb
// of this object acts.
HVL_EVENT(obj_pause, Step, ev_step_end)
{
    if (hvl::Eq(hvl::Get(self, HVL_VAR("pause_screen")), 0)) {
        if (Pressed(self, other, HVL_STR("roll")) && hvl::Eq(hvl::Get(self, HVL_VAR("pause")), 1)) {
            HVL_CALL(audio_play_sound, Snd::menu_confirm, 0, 0, SfxGain());
            hvl::Set(self, HVL_VAR("pause_screen"), 1);
        }
        if (Pressed(self, other, HVL_STR("menu"))) {
            if (hvl::Eq(hvl::Get(self, HVL_VAR("pause")), 0)) {
                hvl::Set(self, HVL_VAR("pause"), 1);
                for (int32_t object : kPausedObjects) HVL_CALL(instance_deactivate_object, object);
                HVL_CALL(audio_play_sound, Snd::pause_opened, 0, 0, SfxGain());
            } else {
                hvl::Set(self, HVL_VAR("pause"), 0);
                hvl::Set(self, HVL_VAR("pause_screen"), 0);
                HVL_CALL(audio_play_sound, Snd::pause_closed, 0, 0, SfxGain());
                HVL_CALL(instance_activate_all);
            }
        }
        if (Pressed(self, other, HVL_STR("back")) && hvl::Eq(hvl::Get(self, HVL_VAR("pause")), 1))
            HVL_CALL(room_goto, Room::rm_title);
    } else if (hvl::Eq(hvl::Get(self, HVL_VAR("pause_screen")), 1)) {
        if (Pressed(self, other, HVL_STR("menu")) && hvl::Eq(hvl::Get(self, HVL_VAR("pause")), 1)) {
            HVL_CALL(audio_play_sound, Snd::menu_confirm, 0, 0, SfxGain());
            hvl::Set(self, HVL_VAR("pause_screen"), 0);
        }
    }
    return result;
}

// if (pause == 1) {
//     draw_set_alpha(0.7); draw_rectangle_colour(0, 0, 1280, 640, c, c, c, c, false); draw_set_alpha(1);
//     <text style>
//     if (pause_screen == 0) {
//         draw_text(640, 128, "PAUSED"); draw_text(640, 256, "Press X for quick settings");
//         draw_text(640, 320, "Press B to go back to main menu"); draw_text(640, 384, "Press select again to go back to the game");
//     } else if (pause_screen == 1) {
//         draw_text(640, 128, "QUICK SETTINGS"); draw_text(640, 256, "Press select again to go back to the pause menu");
//         draw_text(640, 320, "Coming soon");
//     }
// }
HVL_EVENT(obj_pause, Draw, ev_gui)
{
    if (!hvl::Eq(hvl::Get(self, HVL_VAR("pause")), 1)) return result;
    HVL_CALL(draw_set_alpha, 0.7);
    const int32_t c = kColourPauseBackdrop;
    HVL_CALL(draw_rectangle_colour, 0, 0, kWindowWidth, kWindowHeight, c, c, c, c, false);
    HVL_CALL(draw_set_alpha, 1);
    TextStyle(self, other);
    if (hvl::Eq(hvl::Get(self, HVL_VAR("pause_screen")), 0)) {
        HVL_CALL(draw_text, 640, 128, HVL_STR("PAUSED"));
        HVL_CALL(draw_text, 640, 256, HVL_STR("Press X for quick settings"));
        HVL_CALL(draw_text, 640, 320, HVL_STR("Press B to go back to main menu"));
        HVL_CALL(draw_text, 640, 384, HVL_STR("Press select again to go back to the game"));
    } else if (hvl::Eq(hvl::Get(self, HVL_VAR("pause_screen")), 1)) {
        HVL_CALL(draw_text, 640, 128, HVL_STR("QUICK SETTINGS"));
        HVL_CALL(draw_text, 640, 256, HVL_STR("Press select again to go back to the pause menu"));
        HVL_CALL(draw_text, 640, 320, HVL_STR("Coming soon"));
    }
    return result;
}
