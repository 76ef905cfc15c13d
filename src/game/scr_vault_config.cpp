// Script file scr_vault_config: the library's settings.
//
// vault_cipher_seed seeds the keystream of VAULT_PROTECTION.ENCRYPT saves. It
// must be a finite number, the same for writing and reading. That mode is
// obfuscation, not protection: anyone with the program or the file can read
// and change an "enciphered" save.
#include "game/vault.h"

// global.vault_cipher_seed = 48271;
HVL_GLOBAL_SCRIPT(scr_vault_config)
{
    hvl::SetGlobal(HVL_GLOBAL("vault_cipher_seed"), 48271.0);
    return result;
}
