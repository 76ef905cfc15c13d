// Script file __scr_vault_init: the library's start-up line.
#include "game/vault.h"

// show_debug_message("Vault v" + VAULT_VERSION);
HVL_GLOBAL_SCRIPT(__scr_vault_init)
{
    HVL_CALL(show_debug_message, hvl::Add(HVL_STR("Vault v"), VAULT_VERSION));
    return result;
}
