// Script file scr_settings_config: the game's two settings saves, one for
// sound and one for gameplay, each the single registered Vault of its class
// (no file prefix), stored plain.
#include "game/vault.h"

// function fun_settings_sound() : Vault("settings_sound") constructor {
//     add_value("volume_music", VAULT_TYPE.REAL, 0.7);
//     add_value("volume_sfx", VAULT_TYPE.REAL, 0.8);
// }
HVL_CONSTRUCTOR_EXTENDS(fun_settings_sound, Vault, (HVL_STR("settings_sound"), hvl::Undefined()))
{
    HVL_CALL_MEMBER(hvl::Self(self), add_value, HVL_STR("volume_music"), hvl::VAULT_TYPE::REAL, 0.7);
    HVL_CALL_MEMBER(hvl::Self(self), add_value, HVL_STR("volume_sfx"), hvl::VAULT_TYPE::REAL, 0.8);
    return result;
}

// function fun_settings_gameplay() : Vault("settings_gameplay") constructor {
//     add_value("vibrations", VAULT_TYPE.BOOLEAN, true);
// }
HVL_CONSTRUCTOR_EXTENDS(fun_settings_gameplay, Vault, (HVL_STR("settings_gameplay"), hvl::Undefined()))
{
    HVL_CALL_MEMBER(hvl::Self(self), add_value, HVL_STR("vibrations"), hvl::VAULT_TYPE::BOOLEAN, true);
    return result;
}

HVL_GLOBAL_SCRIPT(scr_settings_config)
{
    GAME_BIND_GLOBAL_FUNCTION(fun_settings_sound);
    GAME_BIND_GLOBAL_FUNCTION(fun_settings_gameplay);
    return result;
}
