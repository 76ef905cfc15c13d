#include "game/game.h"

#include "core/builtin.h"

// Each unit's global part: one reference per unit pulls the unit into the link.
#define GAME_UNIT(file) RValue& hvl_GlobalScript_##file(CInstance*, CInstance*, RValue&, int, RValue**);
GAME_UNIT(__scr_vault_macros)
GAME_UNIT(__scr_vault_init)
GAME_UNIT(scr_vault_config)
GAME_UNIT(__scr_vault_header)
GAME_UNIT(__scr_vault_3rdparty_cipher)
GAME_UNIT(__scr_vault_util)
GAME_UNIT(__scr_vault_value)
GAME_UNIT(scr_vault)
GAME_UNIT(scr_vault_manager)
GAME_UNIT(libxprocess)
#undef GAME_UNIT

void Game_Register()
{
    static ScriptFunction const kUnits[] = {
        hvl_GlobalScript___scr_vault_macros, hvl_GlobalScript___scr_vault_init,
        hvl_GlobalScript_scr_vault_config,   hvl_GlobalScript___scr_vault_header,
        hvl_GlobalScript___scr_vault_3rdparty_cipher, hvl_GlobalScript___scr_vault_util,
        hvl_GlobalScript___scr_vault_value,  hvl_GlobalScript_scr_vault,
        hvl_GlobalScript_scr_vault_manager, hvl_GlobalScript_libxprocess,
    };
    // Read through a volatile pointer so that the references stay in the link.
    ScriptFunction const* volatile units = kUnits;
    (void)units;
}
