// The Vault save library's script units (one source file each, named after
// the script file): what one unit calls in another, the library's macros,
// and the two passes over a buffer's bytes that run natively (the keystream
// and the capped inflation of an enciphered payload).
//
// Invariants:
// - A Vault file is a 64-byte header region and the payload; the payload
//   decodes to at most kVaultMaxPayload bytes, anything larger is damage.
// - The keystream depends only on the seed and the byte's offset.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "core/compiled.h"
#include "game/global_functions.h"

// #macro VAULT_VERSION "1.4.0"
#define VAULT_VERSION HVL_STR("1.4.0")
// #macro VAULT_HEADER_SIZE 64
inline constexpr int32_t VAULT_HEADER_SIZE = 64;
// #macro VAULT_CIPHER_SEED 48271      (scr_vault_config: the keystream's seed for
// VAULT_PROTECTION.ENCRYPT, the same for writing and reading)
inline constexpr double VAULT_CIPHER_SEED = 48271.0;
// The largest payload text a load accepts (decoded or inflated).
inline constexpr int64_t kVaultMaxPayload = int64_t(16) << 20;

// ---- native passes over buffer bytes --------------------------------------------------------------

// The integer view of a double state: truncation toward zero, and 2^63 or
// more in magnitude (or NaN) the most negative 64-bit integer.
int64_t Vault_StateBits(double state);
// One keystream step on the state (three shift-and-XOR rounds, the state a
// double throughout); answers the key byte.
uint8_t Vault_KeystreamStep(double& state);
// XORs count bytes with the keystream of seed, from its first step.
void Vault_XorKeystream(uint8_t* bytes, int64_t count, double seed);
// The same for a 64-bit integer seed: the state stays an integer (the
// runtime's XOR keeps a number's kind), so no low bits are lost.
uint8_t Vault_KeystreamStepInt(int64_t& state);
void Vault_XorKeystreamInt(uint8_t* bytes, int64_t count, int64_t seed);
// Inflates count bytes (a zlib stream) into a new memory-manager block of
// *length bytes; null when the stream is damaged or would pass kVaultMaxPayload.
uint8_t* Vault_InflateCapped(const uint8_t* bytes, int32_t count, int32_t* length);

// ---- the units' functions ----------------------------------------------------------------------

// __scr_vault_util
HVL_DECLARE_SCRIPT(__vault_print);
HVL_DECLARE_SCRIPT(__vault_get_save_directory);
HVL_DECLARE_SCRIPT(__vault_ds_list_to_array);
HVL_DECLARE_SCRIPT(__vault_string_to_buffer);
HVL_DECLARE_SCRIPT(__vault_encrypt);
HVL_DECLARE_SCRIPT(__vault_decrypt);
// __scr_vault_3rdparty_cipher
HVL_DECLARE_SCRIPT(__vault_3rdparty_cipher_encrypt_buffer_ext);
HVL_DECLARE_SCRIPT(__vault_3rdparty_cipher_encrypt_buffer);
HVL_DECLARE_SCRIPT(__vault_3rdparty_cipher_decrypt_buffer_ext);
HVL_DECLARE_SCRIPT(__vault_3rdparty_cipher_decrypt_buffer);
// __scr_vault_header, __scr_vault_value, scr_vault, scr_vault_manager
HVL_DECLARE_SCRIPT(__vault_class_header);
HVL_DECLARE_SCRIPT(__vault_class_value);
HVL_DECLARE_SCRIPT(Vault);
HVL_DECLARE_SCRIPT(VaultManager);
HVL_DECLARE_SCRIPT(vault_get);
HVL_DECLARE_SCRIPT(vault_remove);
HVL_DECLARE_SCRIPT(vault_get_all);
HVL_DECLARE_SCRIPT(vault_save_all);
