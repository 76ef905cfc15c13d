// The string hash behind the name maps: MurmurHash3 in its 32-bit x86 form.
#include "core/hash_map.h"

namespace {

// r must be 1 to 31, since a shift by 32 is undefined; the callers pass 13 and 15.
inline uint32_t Rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

} // namespace

uint32_t Hash_Murmur3(const void* data, size_t length, uint32_t seed)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    constexpr uint32_t c1 = 0xCC9E2D51u;
    constexpr uint32_t c2 = 0x1B873593u;
    uint32_t h = seed;

    const size_t blocks = length / 4;
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k;
        // Copied because data may be unaligned for a 32-bit read.
        std::memcpy(&k, bytes + i * 4, sizeof k); // little-endian blocks
        k *= c1;
        k = Rotl32(k, 15);
        k *= c2;
        h ^= k;
        h = Rotl32(h, 13);
        h = h * 5u + 0xE6546B64u;
    }

    const unsigned char* tail = bytes + blocks * 4;
    uint32_t k = 0;
    // With length 7, one block is mixed above and bytes 4, 5 and 6 fill bits 0-7, 8-15 and 16-23
    // of k.
    switch (length & 3) {
    case 3:
        k ^= uint32_t{tail[2]} << 16;
        [[fallthrough]];
    case 2:
        k ^= uint32_t{tail[1]} << 8;
        [[fallthrough]];
    case 1:
        k ^= uint32_t{tail[0]};
        k *= c1;
        k = Rotl32(k, 15);
        k *= c2;
        h ^= k;
        break;
    default:
        break;
    }

    // Separates inputs that differ only in trailing zero bytes, which leave k at 0.
    h ^= static_cast<uint32_t>(length);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// Empty text hashes to 0, which CHashMap::HashOf stores as 1.
uint32_t StringHash(const char* text) { return Hash_Murmur3(text, std::strlen(text), 0); }

bool StringEquals(const char* a, const char* b) { return a == b || std::strcmp(a, b) == 0; }
