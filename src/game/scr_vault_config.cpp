// Script file scr_vault_config: the library's settings. Its one setting is the
// macro VAULT_CIPHER_SEED (game/vault.h), the seed of the keystream of
// VAULT_PROTECTION.ENCRYPT saves, the same for writing and reading. That mode
// is obfuscation, not protection: anyone with the program or the file can
// read and change an "enciphered" save. The global part does nothing.
#include "game/vault.h"

HVL_GLOBAL_SCRIPT(scr_vault_config)
{
    return result;
}
