// The Vault's passes over buffer bytes: the cipher's keystream and the
// inflation of an enciphered payload under the library's own cap.
#include <cmath>

#include "core/ibuffer.h"
#include "game/vault.h"

int64_t Vault_StateBits(double state)
{
    // A C++ cast of a double outside the int64 range is undefined: the range
    // is checked first. Outside it (and NaN) the view is the most negative
    // integer, as the runtime's XOR on a number gives it; -2^63 itself is
    // that integer anyway.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (!(state > -kTwo63 && state < kTwo63)) return INT64_MIN;
    return static_cast<int64_t>(state);
}

uint8_t Vault_KeystreamStep(double& state)
{
    // state ^= state << 13; state ^= state >> 17; state ^= state << 5;
    // each on the integer view of the state left by the round before, and
    // stored back as a double (the low bits lost there belong to the stream).
    int64_t s = Vault_StateBits(state);
    state = static_cast<double>(s ^ static_cast<int64_t>(static_cast<uint64_t>(s) << 13));
    s = Vault_StateBits(state);
    state = static_cast<double>(s ^ (s >> 17));
    s = Vault_StateBits(state);
    state = static_cast<double>(s ^ static_cast<int64_t>(static_cast<uint64_t>(s) << 5));
    return static_cast<uint8_t>(static_cast<uint64_t>(Vault_StateBits(state)) & 0xFF);
}

void Vault_XorKeystream(uint8_t* bytes, int64_t count, double seed)
{
    double state = seed;
    for (int64_t i = 0; i < count; ++i) bytes[i] ^= Vault_KeystreamStep(state);
}

uint8_t Vault_KeystreamStepInt(int64_t& state)
{
    state ^= static_cast<int64_t>(static_cast<uint64_t>(state) << 13);
    state ^= state >> 17;
    state ^= static_cast<int64_t>(static_cast<uint64_t>(state) << 5);
    return static_cast<uint8_t>(static_cast<uint64_t>(state) & 0xFF);
}

void Vault_XorKeystreamInt(uint8_t* bytes, int64_t count, int64_t seed)
{
    int64_t state = seed;
    for (int64_t i = 0; i < count; ++i) bytes[i] ^= Vault_KeystreamStepInt(state);
}

uint8_t* Vault_InflateCapped(const uint8_t* bytes, int32_t count, int32_t* length)
{
    *length = 0;
    if (!bytes || count <= 0) return nullptr;
    // A view over the caller's bytes (not owned): the core's inflation stops
    // at the cap before it allocates past it.
    IBuffer view(const_cast<uint8_t*>(bytes), count, BUFFER_FIXED, 1, false);
    view.usedSize = count;
    return view.Decompress(length, kVaultMaxPayload);
}
