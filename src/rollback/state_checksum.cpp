#include "rollback/state_checksum.h"

namespace
{

// The sums are unsigned so they wrap; the fold's shift is arithmetic, on the
// signed reading of the same bits.
uint32_t Fold(uint32_t sum)
{
    return (sum & 0xFFFFu) + static_cast<uint32_t>(static_cast<int32_t>(sum) >> 16);
}

} // namespace

uint32_t StateChecksum(const uint8_t* data, int32_t size)
{
    uint32_t a = 0xFFFF;
    uint32_t b = 0xFFFF;
    if (!data || size < 0) size = 0;
    const uint8_t* p = data;
    int32_t words = size / 2;
    while (words > 0) {
        const int32_t block = words < 360 ? words : 360;
        words -= block;
        for (int32_t i = 0; i < block; ++i, p += 2) {
            const int16_t word = static_cast<int16_t>(p[0] | (p[1] << 8));
            a += static_cast<uint32_t>(static_cast<int32_t>(word));
            b += a;
        }
        a = Fold(a);
        b = Fold(b);
    }
    if (size & 1) {
        a += *p;
        b += a;
    }
    return ((b & 0xFFFF0000u) + (b << 16)) | Fold(a);
}
