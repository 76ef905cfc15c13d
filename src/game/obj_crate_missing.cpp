// obj_crate_missing: the gate crate. It raises the courage the level needs
// and, once enough kills are counted, turns into a wooden crate.
#include "game/level.h"

using namespace zindle;

// event_inherited();
// kill_req = 0; kill_req_miniboss = 0; crate_type = obj_crate_wooden; special_surprise = -4;
HVL_EVENT(obj_crate_missing, PreCreate)
{
    HVL_CALL(event_inherited);
    hvl::Set(self, HVL_VAR("kill_req"), 0);
    hvl::Set(self, HVL_VAR("kill_req_miniboss"), 0);
    hvl::Set(self, HVL_VAR("crate_type"), Obj::obj_crate_wooden);
    hvl::Set(self, HVL_VAR("special_surprise"), kNoone);
    return result;
}

// if (obj_zindle.courageReq < 0) obj_zindle.courageReq += 2; else obj_zindle.courageReq += 1;
HVL_EVENT(obj_crate_missing, Create)
{
    const bool owed = hvl::Lt(hvl::GetOnId(Obj::obj_zindle, HVL_VAR("courageReq")), 0);
    hvl::AddToOnId(Obj::obj_zindle, HVL_VAR("courageReq"), owed ? 2 : 1);
    return result;
}

// if (obj_zindle.killscore >= kill_req && obj_zindle.killscore_miniboss >= kill_req_miniboss) {
//     instance_change(crate_type, true);
//     audio_play_sound(25, 0, 0, obj_settings.settings_vol_sfx);
//     if (special_surprise != -4) instance_create_layer(x, y, "Friend_Foe", special_surprise);
// }
HVL_EVENT(obj_crate_missing, Step, ev_step_normal)
{
    if (hvl::Ge(hvl::GetOnId(Obj::obj_zindle, HVL_VAR("killscore")), hvl::Get(self, HVL_VAR("kill_req"))) &&
        hvl::Ge(hvl::GetOnId(Obj::obj_zindle, HVL_VAR("killscore_miniboss")), hvl::Get(self, HVL_VAR("kill_req_miniboss")))) {
        HVL_CALL(instance_change, hvl::Get(self, HVL_VAR("crate_type")), true);
        HVL_CALL(audio_play_sound, Snd::crate_gate_open, 0, 0, SfxGain());
        const hvl::Value surprise = hvl::Get(self, HVL_VAR("special_surprise"));
        if (hvl::Ne(surprise, kNoone))
            HVL_CALL(instance_create_layer, hvl::Get(self, HVL_VAR("x")), hvl::Get(self, HVL_VAR("y")), HVL_STR("Friend_Foe"),
                     surprise);
    }
    return result;
}

// draw_self();
// draw_set_colour(0x2B24F2); draw_set_alpha(1); draw_set_font(fnt_crate); draw_set_halign(fa_center); draw_set_valign(fa_top);
// draw_text(x, y + 16, "" + string(kill_req));
HVL_EVENT(obj_crate_missing, Draw, ev_draw_normal)
{
    HVL_CALL(draw_self);
    HVL_CALL(draw_set_colour, kColourCrateText);
    HVL_CALL(draw_set_alpha, 1);
    HVL_CALL(draw_set_font, Fnt::crate);
    HVL_CALL(draw_set_halign, hvl::fa_center);
    HVL_CALL(draw_set_valign, hvl::fa_top);
    HVL_CALL(draw_text, hvl::Get(self, HVL_VAR("x")), hvl::Add(hvl::Get(self, HVL_VAR("y")), 16),
             hvl::Add(HVL_STR(""), HVL_CALL(string, hvl::Get(self, HVL_VAR("kill_req")))));
    return result;
}
