// Script file __scr_vault_3rdparty_cipher: a buffer compressed and then XORed
// with a keystream of the seed, and back. The XOR pass runs over the buffer's
// bytes directly (buffer_get_address), which gives what a buffer_peek and
// buffer_poke per byte gives; the inflation is capped at kVaultMaxPayload.
#include <cstring>

#include "game/vault.h"

namespace
{

// The bytes of a buffer (buffer_get_address), null when it has none.
uint8_t* CipherBytes(const RValue& address)
{
    return hvl::KindOf(address) == RV_PTR ? static_cast<uint8_t*>(address.ptr) : nullptr;
}

// The inflated bytes, freed on every exit.
struct InflatedBytes {
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    InflatedBytes() = default;
    InflatedBytes(const InflatedBytes&) = delete;
    InflatedBytes& operator=(const InflatedBytes&) = delete;
    ~InflatedBytes() { MEM_FREE(bytes); }
};

// The XOR pass with the seed's own kind of number: an integer seed keeps an
// integer state, any other a double one.
void XorWithSeed(uint8_t* bytes, int64_t count, const RValue& seed)
{
    const uint32_t kind = hvl::KindOf(seed);
    if (kind == RV_INT64) Vault_XorKeystreamInt(bytes, count, seed.v64);
    else if (kind == RV_INT32) Vault_XorKeystreamInt(bytes, count, seed.v32);
    else Vault_XorKeystream(bytes, count, hvl::Num(seed));
}

} // namespace

// function __vault_3rdparty_cipher_encrypt_buffer_ext(_buffer, _offset, _size, _seed) {
//     var _out = buffer_compress(_buffer, _offset, _size);
//     var _state = _seed;
//     for (var _i = 0; _i < buffer_get_size(_out); _i++) {
//         _state ^= _state << 13; _state ^= _state >> 17; _state ^= _state << 5;
//         buffer_poke(_out, _i, buffer_u8, buffer_peek(_out, _i, buffer_u8) ^ (_state & 0xFF));
//     }
//     return _out;
// }
HVL_SCRIPT(__vault_3rdparty_cipher_encrypt_buffer_ext, _buffer, _offset, _size, _seed)
{
    hvl::Value out = HVL_CALL(buffer_compress, _buffer, _offset, _size);
    const int32_t n = hvl::Int(HVL_CALL(buffer_get_size, out));
    if (uint8_t* bytes = CipherBytes(HVL_CALL(buffer_get_address, out))) XorWithSeed(bytes, n, _seed);
    return hvl::Return(result, std::move(out));
}

// function __vault_3rdparty_cipher_encrypt_buffer(_buffer, _seed) {
//     return __vault_3rdparty_cipher_encrypt_buffer_ext(_buffer, 0, buffer_get_size(_buffer), _seed);
// }
HVL_SCRIPT(__vault_3rdparty_cipher_encrypt_buffer, _buffer, _seed)
{
    return hvl::Return(result, HVL_CALL_SCRIPT(__vault_3rdparty_cipher_encrypt_buffer_ext, _buffer, 0,
                                               HVL_CALL(buffer_get_size, _buffer), _seed));
}

// function __vault_3rdparty_cipher_decrypt_buffer_ext(_buffer, _offset, _size, _seed) {
//     var _tmp = buffer_create(_size, buffer_fixed, 1);
//     buffer_copy(_buffer, _offset, _size, _tmp, 0);
//     (the same keystream over _tmp's bytes)
//     var _result = buffer_decompress(_tmp);     (at most 16 MiB, else -1)
//     buffer_delete(_tmp);
//     return _result;
// }
HVL_SCRIPT(__vault_3rdparty_cipher_decrypt_buffer_ext, _buffer, _offset, _size, _seed)
{
    hvl::Return(result, -1);
    hvl::Value tmp = HVL_CALL(buffer_create, _size, hvl::buffer_fixed, 1);
    HVL_CALL(buffer_copy, _buffer, _offset, _size, tmp, 0);
    // The pass covers the copy as made (its own size, whatever number was given).
    const int32_t size = hvl::Int(HVL_CALL(buffer_get_size, tmp));
    InflatedBytes inflated;
    if (uint8_t* bytes = CipherBytes(HVL_CALL(buffer_get_address, tmp))) {
        XorWithSeed(bytes, size, _seed);
        inflated.bytes = Vault_InflateCapped(bytes, size, &inflated.length);
    }
    HVL_CALL(buffer_delete, tmp);
    // buffer_decompress answers -1 for a stream of no bytes too.
    if (!inflated.bytes || inflated.length <= 0) return result;
    // The inflated bytes become a fixed buffer of alignment 1, as buffer_decompress makes it.
    hvl::Value out = HVL_CALL(buffer_create, inflated.length, hvl::buffer_fixed, 1);
    uint8_t* dest = CipherBytes(HVL_CALL(buffer_get_address, out));
    if (dest && inflated.length > 0) std::memcpy(dest, inflated.bytes, static_cast<size_t>(inflated.length));
    return hvl::Return(result, std::move(out));
}

// function __vault_3rdparty_cipher_decrypt_buffer(_buffer, _seed) {
//     return __vault_3rdparty_cipher_decrypt_buffer_ext(_buffer, 0, buffer_get_size(_buffer), _seed);
// }
HVL_SCRIPT(__vault_3rdparty_cipher_decrypt_buffer, _buffer, _seed)
{
    return hvl::Return(result, HVL_CALL_SCRIPT(__vault_3rdparty_cipher_decrypt_buffer_ext, _buffer, 0,
                                               HVL_CALL(buffer_get_size, _buffer), _seed));
}

HVL_GLOBAL_SCRIPT(__scr_vault_3rdparty_cipher)
{
    GAME_BIND_GLOBAL_FUNCTION(__vault_3rdparty_cipher_encrypt_buffer_ext);
    GAME_BIND_GLOBAL_FUNCTION(__vault_3rdparty_cipher_encrypt_buffer);
    GAME_BIND_GLOBAL_FUNCTION(__vault_3rdparty_cipher_decrypt_buffer_ext);
    GAME_BIND_GLOBAL_FUNCTION(__vault_3rdparty_cipher_decrypt_buffer);
    return result;
}
