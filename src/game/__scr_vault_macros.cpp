// Script file __scr_vault_macros: the library's macros and enumerations
// (VAULT_VERSION and VAULT_HEADER_SIZE in game/vault.h; VAULT_PROTECTION and
// VAULT_TYPE are named constants of the kit). Its global part does nothing.
#include "game/vault.h"

HVL_GLOBAL_SCRIPT(__scr_vault_macros)
{
    return result;
}
