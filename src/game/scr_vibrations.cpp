// scr_vibrations: one short rumble per play event, while vibration is on.
#include "game/global_functions.h"
#include "game/level.h"

using namespace zindle;

namespace {

// An envelope as input_vibrate_adsr takes it (player and force left to the library).
struct Envelope {
    double strength, sustainLevel, pan, attack, decay, sustain, release;
};

// if (obj_settings.settings_game_vib == true) input_vibrate_adsr(<the envelope>);
void Rumble(CInstance* self, CInstance* other, const Envelope& e)
{
    if (!hvl::Eq(hvl::GetOnId(Obj::obj_settings, HVL_VAR("settings_game_vib")), hvl::Bool(true))) return;
    HVL_CALL_EXTERN(input_vibrate_adsr, e.strength, e.sustainLevel, e.pan, e.attack, e.decay, e.sustain, e.release);
}

} // namespace

// function vib_shoot_normal() { if (obj_settings.settings_game_vib == true) input_vibrate_adsr(4, 4, 0, 0, 5, 5, 1); }
HVL_SCRIPT(vib_shoot_normal)
{
    Rumble(self, other, {4, 4, 0, 0, 5, 5, 1});
    return result;
}

// function vib_shoot_charge() { if (obj_settings.settings_game_vib == true) input_vibrate_adsr(4.5, 4.5, 0, 0, 3, 3, 1); }
HVL_SCRIPT(vib_shoot_charge)
{
    Rumble(self, other, {4.5, 4.5, 0, 0, 3, 3, 1});
    return result;
}

// function vib_shoot_blast() { if (obj_settings.settings_game_vib == true) input_vibrate_adsr(10, 10, 0, 0, 20, 20, 10); }
HVL_SCRIPT(vib_shoot_blast)
{
    Rumble(self, other, {10, 10, 0, 0, 20, 20, 10});
    return result;
}

// function vib_collision_aura() { if (obj_settings.settings_game_vib == true) input_vibrate_adsr(3, 3, 0, 0, 5, 5, 2); }
HVL_SCRIPT(vib_collision_aura)
{
    Rumble(self, other, {3, 3, 0, 0, 5, 5, 2});
    return result;
}

// function vib_collision_rogut() { if (obj_settings.settings_game_vib == true) input_vibrate_adsr(6, 6, 0, 0, 5, 5, 2); }
HVL_SCRIPT(vib_collision_rogut)
{
    Rumble(self, other, {6, 6, 0, 0, 5, 5, 2});
    return result;
}

// function vib_collision_teleporter() { if (obj_settings.settings_game_vib == true) input_vibrate_adsr(6, 6, 0, 20, 5, 5, 2); }
HVL_SCRIPT(vib_collision_teleporter)
{
    Rumble(self, other, {6, 6, 0, 20, 5, 5, 2});
    return result;
}

HVL_GLOBAL_SCRIPT(scr_vibrations)
{
    GAME_BIND_GLOBAL_FUNCTION(vib_shoot_normal);
    GAME_BIND_GLOBAL_FUNCTION(vib_shoot_charge);
    GAME_BIND_GLOBAL_FUNCTION(vib_shoot_blast);
    GAME_BIND_GLOBAL_FUNCTION(vib_collision_aura);
    GAME_BIND_GLOBAL_FUNCTION(vib_collision_rogut);
    GAME_BIND_GLOBAL_FUNCTION(vib_collision_teleporter);
    return result;
}
