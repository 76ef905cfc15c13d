// objects/obj_settings: the settings holder. Every step it copies the two
// settings saves into the three variables every other object reads.
//
// A settings file may hold any number, and a volume reaches the mixer as a
// gain: the holder copies each volume clamped to [0, 1], a volume that is not
// a finite number as its default, and a vibration flag that is neither a
// boolean nor a number as true. The file itself is left as it is.
#include <algorithm>
#include <cmath>

#include "game/front_end.h"
#include "game/vault.h"

HVL_DECLARE_SCRIPT(fun_settings_sound);
HVL_DECLARE_SCRIPT(fun_settings_gameplay);

namespace
{

using zindle::kDefaultMusic;
using zindle::kDefaultSfx;

hvl::Value Volume(const RValue& saved, double fallback)
{
    if (hvl::KindOf(saved) != RV_NUMBER) return hvl::Value(fallback);
    const double v = hvl::Num(saved);
    if (!std::isfinite(v)) return hvl::Value(fallback);
    return hvl::Value(std::clamp(v, 0.0, 1.0));
}

hvl::Value Flag(const RValue& saved)
{
    if (hvl::KindOf(saved) == RV_BOOL) return hvl::Value(saved);
    if (hvl::KindOf(saved) == RV_NUMBER) return hvl::Bool(hvl::Num(saved) >= 1);
    return hvl::Bool(true);
}

} // namespace

// var _sound = vault_get(fun_settings_sound);
// var _gameplay = vault_get(fun_settings_gameplay);
// settings_vol_music = _sound.get("volume_music");
// settings_vol_sfx = _sound.get("volume_sfx");
// settings_game_vib = _gameplay.get("vibrations");
HVL_EVENT(obj_settings, Step, ev_step_normal)
{
    const hvl::Value sound = HVL_CALL_SCRIPT(vault_get, hvl::GetGlobal(HVL_GLOBAL("fun_settings_sound")));
    const hvl::Value gameplay =
        HVL_CALL_SCRIPT(vault_get, hvl::GetGlobal(HVL_GLOBAL("fun_settings_gameplay")));
    hvl::Set(self, HVL_VAR("settings_vol_music"),
             Volume(HVL_CALL_MEMBER(sound, get, HVL_STR("volume_music")), kDefaultMusic));
    hvl::Set(self, HVL_VAR("settings_vol_sfx"),
             Volume(HVL_CALL_MEMBER(sound, get, HVL_STR("volume_sfx")), kDefaultSfx));
    hvl::Set(self, HVL_VAR("settings_game_vib"), Flag(HVL_CALL_MEMBER(gameplay, get, HVL_STR("vibrations"))));
    return result;
}
