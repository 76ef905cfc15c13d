// CRC-32, MD5 and SHA-1: the only implementations the runtime uses (value and
// map-key hashing, secure saves, buffer and network checks).
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC table is fixed at build time; this stays for the start-up callers
// and does nothing.
void InitCRC32Table();
// Reflected CRC-32 (polynomial 0xEDB88320) started from 0xFFFFFFFF, answered
// WITHOUT the final inversion: the bitwise complement of the usual CRC-32.
uint32_t CalcCRC32(const void* bytes, size_t count);
// The same over a zero-terminated text; 0xFFFFFFFF for a null text.
uint32_t CalcCRC32String(const char* text);

// Streaming MD5. The digest is valid after MD5_Final.
struct MD5Context {
    uint32_t bits[2];   // message length in bits, low half first
    uint32_t state[4];  // A, B, C, D
    uint8_t block[64];
    uint8_t digest[16];
};
void MD5_Init(MD5Context& ctx);
void MD5_Update(MD5Context& ctx, const void* bytes, size_t count);
void MD5_Final(MD5Context& ctx);

// Streaming SHA-1. After SHA1_Result the five hash words are the digest.
// corrupted: the length overflowed or input came after the digest.
struct SHA1Context {
    uint32_t hash[5];
    uint32_t lengthLow;   // message length in bits, low half
    uint32_t lengthHigh;
    int blockIndex;       // bytes held in block, 0..63
    uint8_t block[64];
    bool computed;
    bool corrupted;
};
void SHA1_Reset(SHA1Context& ctx);
void SHA1_Input(SHA1Context& ctx, const void* bytes, size_t count);
// Pads and finishes; answers false (and no digest) for a corrupted context.
bool SHA1_Result(SHA1Context& ctx);

// Lower-case hex of a finished context: 32 digits for MD5, 40 for SHA-1
// (each hash word most significant byte first). out must hold digits + 1.
void MD5_Hex(const MD5Context& ctx, char* out);
void SHA1_Hex(const SHA1Context& ctx, char* out);

struct RValue;
class CInstance;

// Text hashing builtins: lower-case hex digests of a string's UTF-8 bytes, or
// of its characters as little-endian 16-bit units (a code point above U+FFFF
// gives its low 16 bits, then the bits above: not a surrogate pair).
void F_MD5StringUTF8(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MD5StringUnicode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SHA1StringUTF8(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SHA1StringUnicode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Registers base64_encode, base64_decode and the text and file hashing
// builtins, in the platform block's order.
void Function_Hash_Init();
