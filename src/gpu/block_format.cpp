/*
 * Turns block-compressed texels into plain RGBA8 and computes the sizes needed to store the
 * blocks. Block_Decode picks a decoder by format: BC1, BC2 and BC3 share one colour routine, after
 * which BC2 and BC3 replace the alpha bytes. BC7 instead reads a mode, endpoints and indices from
 * a single bit stream and blends them texel by texel, guided by the constant tables. No state is
 * kept between calls, and each decoder fills all 64 output bytes.
 */
#include "gpu/block_format.h"

#include <cstring>

namespace gpu {

uint32_t Format_BlockBytes(Format format)
{
    switch (format) {
    case DXGI_FORMAT_BC1_UNORM: return 8;
    case DXGI_FORMAT_BC2_UNORM:
    case DXGI_FORMAT_BC3_UNORM:
    case DXGI_FORMAT_BC7_UNORM: return 16;
    default: return 0;
    }
}

// Rounds up to whole blocks: a width of 5 in BC1 gives (5 + 3) / 4 = 2 blocks, so 16 bytes.
// Formats without blocks give 0.
uint32_t Format_BlockRowBytes(Format format, uint32_t width) { return (width + 3) / 4 * Format_BlockBytes(format); }

uint64_t Format_BlockLevelBytes(Format format, uint32_t width, uint32_t height)
{
    // Widened before multiplying, so that the size of a large level does not wrap at 32 bits.
    return uint64_t(Format_BlockRowBytes(format, width)) * ((height + 3) / 4);
}

namespace {

uint16_t BlockLoad16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void BlockRgb565(uint16_t c, int out[3])
{
    const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    // Repeats the top bits of a channel in the low bits it lacks, so both ends of the range are
    // reached: red 31 gives 248 | 7 = 255, and red 0 stays 0.
    out[0] = (r << 3) | (r >> 2);
    out[1] = (g << 2) | (g >> 4);
    out[2] = (b << 3) | (b >> 2);
}

// The colour half shared by BC1, BC2 and BC3 (fourColour: BC2 and BC3 always).
void BlockColour(const uint8_t* block, bool fourColourAlways, uint8_t out[64])
{
    const uint16_t c0 = BlockLoad16(block), c1 = BlockLoad16(block + 2);
    int pal[4][4];
    BlockRgb565(c0, pal[0]);
    BlockRgb565(c1, pal[1]);
    pal[0][3] = pal[1][3] = pal[2][3] = 255;
    pal[3][3] = 255;
    for (int ch = 0; ch < 3; ++ch) {
        // The order of the raw endpoint values selects the palette: two blends at thirds, or one
        // midpoint and black. For channel values 255 and 0 the thirds are 170 and 85, and the
        // midpoint is 127.
        if (fourColourAlways || c0 > c1) {
            pal[2][ch] = (2 * pal[0][ch] + pal[1][ch]) / 3;
            pal[3][ch] = (pal[0][ch] + 2 * pal[1][ch]) / 3;
        } else {
            pal[2][ch] = (pal[0][ch] + pal[1][ch]) / 2;
            pal[3][ch] = 0;
        }
    }
    // Index 3 of the three-colour palette is transparent as well as black. BC2 and BC3 skip this,
    // because their alpha is stored in the other half of the block.
    if (!fourColourAlways && c0 <= c1) pal[3][3] = 0;
    // Built byte by byte, so the result does not depend on the host's byte order. Texel i then
    // uses bits 2i and 2i + 1.
    const uint32_t bits = uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 |
                          uint32_t(block[7]) << 24;
    for (int i = 0; i < 16; ++i) {
        const int* p = pal[(bits >> (2 * i)) & 3];
        for (int ch = 0; ch < 4; ++ch) out[4 * i + ch] = uint8_t(p[ch]);
    }
}

// BC3's alpha half: two endpoints and 3-bit indices.
void BlockAlpha8(const uint8_t* block, uint8_t out[64])
{
    int a[8];
    a[0] = block[0];
    a[1] = block[1];
    // The endpoint order selects the ramp here too: six blends, or four blends plus exact 0 and
    // 255. With a[0] = 70 and a[1] = 0, index 2 becomes 6 * 70 / 7 = 60.
    if (a[0] > a[1]) {
        for (int i = 1; i < 7; ++i) a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
    } else {
        for (int i = 1; i < 5; ++i) a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
        a[6] = 0;
        a[7] = 255;
    }
    // The 48 index bits go into one word because 3-bit indices cross byte edges: texel 2 uses bits
    // 6 to 8.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[4 * i + 3] = uint8_t(a[(bits >> (3 * i)) & 7]);
}

// ---- BC7 ----

// Partitions: two bits per texel, texel 0 in the low bits.
constexpr uint32_t kBC7Partition2[64] = {
    0x50505050, 0x40404040, 0x54545454, 0x54505040, 0x50404000, 0x55545450, 0x55545040, 0x54504000,
    0x50400000, 0x55555450, 0x55544000, 0x54400000, 0x55555440, 0x55550000, 0x55555500, 0x55000000,
    0x55150100, 0x00004054, 0x15010000, 0x00405054, 0x00004050, 0x15050100, 0x05010000, 0x40505054,
    0x00404050, 0x05010100, 0x14141414, 0x05141450, 0x01155440, 0x00555500, 0x15014054, 0x05414150,
    0x44444444, 0x55005500, 0x11441144, 0x05055050, 0x05500550, 0x11114444, 0x41144114, 0x44111144,
    0x15055054, 0x01055040, 0x05041050, 0x05455150, 0x14414114, 0x50050550, 0x41411414, 0x00141400,
    0x00041504, 0x00105410, 0x10541000, 0x04150400, 0x50410514, 0x41051450, 0x05415014, 0x14054150,
    0x41050514, 0x41505014, 0x40011554, 0x54150140, 0x50505500, 0x00555050, 0x15151010, 0x54540404};
constexpr uint32_t kBC7Partition3[64] = {
    0xaa685050, 0x6a5a5040, 0x5a5a4200, 0x5450a0a8, 0xa5a50000, 0xa0a05050, 0x5555a0a0, 0x5a5a5050,
    0xaa550000, 0xaa555500, 0xaaaa5500, 0x90909090, 0x94949494, 0xa4a4a4a4, 0xa9a59450, 0x2a0a4250,
    0xa5945040, 0x0a425054, 0xa5a5a500, 0x55a0a0a0, 0xa8a85454, 0x6a6a4040, 0xa4a45000, 0x1a1a0500,
    0x0050a4a4, 0xaaa59090, 0x14696914, 0x69691400, 0xa08585a0, 0xaa821414, 0x50a4a450, 0x6a5a0200,
    0xa9a58000, 0x5090a0a8, 0xa8a09050, 0x24242424, 0x00aa5500, 0x24924924, 0x24499224, 0x50a50a50,
    0x500aa550, 0xaaaa4444, 0x66660000, 0xa5a0a5a0, 0x50a050a0, 0x69286928, 0x44aaaa44, 0x66666600,
    0xaa444444, 0x54a854a8, 0x95809580, 0x96969600, 0xa85454a8, 0x80959580, 0xaa141414, 0x96960000,
    0xaaaa1414, 0xa05050a0, 0xa0a5a5a0, 0x96000000, 0x40804080, 0xa9a8a9a8, 0xaaaaaa44, 0x2a4a5254};
// Anchor texel of the second subset when there are two. An anchor's index is stored one bit short
// with its top bit taken as 0, so a wrong entry would shift the indices read after it.
constexpr uint8_t kBC7Anchor2[64] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                     15, 2,  8,  2,  2,  8,  8,  15, 2,  8,  2,  2,  8,  8,  2,  2,
                                     15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6,
                                     6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15};
// Anchors of subset 1 in three-subset partitions; the next table holds those of subset 2.
constexpr uint8_t kBC7Anchor3a[64] = {3,  3,  15, 15, 8,  3,  15, 15, 8,  8,  6,  6,  6,  5,  3,  3,
                                      3,  3,  8,  15, 3,  3,  6,  10, 5,  8,  8,  6,  8,  5,  15, 15,
                                      8,  15, 3,  5,  6,  10, 8,  15, 15, 3,  15, 5,  15, 15, 15, 15,
                                      3,  15, 5,  5,  5,  8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3};
constexpr uint8_t kBC7Anchor3b[64] = {15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,
                                      15, 8,  15, 3,  15, 8,  15, 8,  3,  15, 6,  10, 15, 15, 10, 8,
                                      15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15, 3,  6,  6,  8,
                                      15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8};
// Blend weights out of 64, one table per index width. They run from 0 to 64, so the first and last
// index reproduce the endpoints exactly.
constexpr uint8_t kBC7Weights2[4] = {0, 21, 43, 64};
constexpr uint8_t kBC7Weights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t kBC7Weights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Field widths in bits. A width of 0 means that the field is absent from the stream, and a nonzero
// index2Bits means that colour and alpha have separate indices.
struct BC7Mode {
    int subsets, partitionBits, rotationBits, indexSelBits, colourBits, alphaBits, pBits, indexBits, index2Bits;
    bool sharedP; // one p-bit per subset instead of one per endpoint
};
// The fields of each mode fill the 128 bits of a block exactly. Mode 6 has 7 mode bits, 42 colour,
// 14 alpha, 2 p-bits and 63 index bits; changing a width would misplace the reads that follow.
constexpr BC7Mode kBC7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 3, 0, false}, {2, 6, 0, 0, 6, 0, 1, 3, 0, true},
    {3, 6, 0, 0, 5, 0, 0, 2, 0, false}, {2, 6, 0, 0, 7, 0, 1, 2, 0, false},
    {1, 0, 2, 1, 5, 6, 0, 2, 3, false}, {1, 0, 2, 0, 7, 8, 0, 2, 2, false},
    {1, 0, 0, 0, 7, 7, 1, 4, 0, false}, {2, 6, 0, 0, 5, 5, 1, 2, 0, false}};

// Forward-only reader, low bit of each byte first. It does not check for the end of the block, so
// callers rely on the widths in kBC7Modes.
struct BC7Bits {
    const uint8_t* block;
    int at = 0;
    uint32_t Take(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++at) v |= uint32_t((block[at >> 3] >> (at & 7)) & 1) << i;
        return v;
    }
};

// Fixed-point blend in which the 32 rounds to nearest: 0 and 255 at weight 21 give (5355 + 32) >>
// 6 = 84.
int BC7Interpolate(int a, int b, int weight) { return (a * (64 - weight) + b * weight + 32) >> 6; }

const uint8_t* BC7Weights(int bits) { return bits == 2 ? kBC7Weights2 : bits == 3 ? kBC7Weights3 : kBC7Weights4; }

} // namespace

int Block_BC7Subset(int subsets, int partition, int texel)
{
    partition &= 63;
    if (subsets == 2) return int((kBC7Partition2[partition] >> (2 * texel)) & 3);
    if (subsets == 3) return int((kBC7Partition3[partition] >> (2 * texel)) & 3);
    return 0;
}

int Block_BC7Anchor(int subsets, int partition, int subset)
{
    partition &= 63;
    if (subset == 0) return 0;
    if (subsets == 2) return kBC7Anchor2[partition];
    return subset == 1 ? kBC7Anchor3a[partition] : kBC7Anchor3b[partition];
}

void Block_DecodeBC1(const uint8_t* block, uint8_t out[64]) { BlockColour(block, false, out); }

void Block_DecodeBC2(const uint8_t* block, uint8_t out[64])
{
    // Colour has to come first: BlockColour writes 255 into the alpha bytes, which the loop then
    // replaces.
    BlockColour(block + 8, true, out);
    for (int i = 0; i < 16; ++i) {
        // Even texels use the low half of a byte and odd ones the high half. Multiplying by 17
        // spreads 0 to 15 over 0 to 255.
        const int a = (block[i / 2] >> (4 * (i & 1))) & 15;
        out[4 * i + 3] = uint8_t(a * 17);
    }
}

void Block_DecodeBC3(const uint8_t* block, uint8_t out[64])
{
    BlockColour(block + 8, true, out);
    BlockAlpha8(block, out);
}

void Block_DecodeBC7(const uint8_t* block, uint8_t out[64])
{
    // The mode is the number of zero bits before the first set bit, so it takes mode + 1 bits. A
    // first byte of 0x40 is mode 6, and reading goes on at bit 7.
    int mode = 0;
    while (mode < 8 && !(block[0] & (1 << mode))) ++mode;
    if (mode == 8) { // reserved
        std::memset(out, 0, 64);
        return;
    }
    const BC7Mode& m = kBC7Modes[mode];
    BC7Bits bits{block, mode + 1};
    const int partition = int(bits.Take(m.partitionBits));
    const int rotation = int(bits.Take(m.rotationBits));
    const int indexSel = int(bits.Take(m.indexSelBits));
    const int endpoints = m.subsets * 2;
    int ep[6][4] = {};
    // Endpoints are stored by channel: the reds of all endpoints, then the greens, the blues and
    // last the alphas. The loop nesting must follow that order.
    for (int ch = 0; ch < 3; ++ch)
        for (int e = 0; e < endpoints; ++e) ep[e][ch] = int(bits.Take(m.colourBits));
    for (int e = 0; e < endpoints; ++e) ep[e][3] = m.alphaBits ? int(bits.Take(m.alphaBits)) : 255;
    int colourBits = m.colourBits, alphaBits = m.alphaBits;
    if (m.pBits) {
        int p[6];
        if (m.sharedP) {
            for (int s = 0; s < m.subsets; ++s) p[2 * s] = p[2 * s + 1] = int(bits.Take(1));
        } else {
            for (int e = 0; e < endpoints; ++e) p[e] = int(bits.Take(1));
        }
        // The p-bit becomes the new lowest bit of the endpoint's channels, which is why the widths
        // grow by one afterwards.
        for (int e = 0; e < endpoints; ++e) {
            for (int ch = 0; ch < 3; ++ch) ep[e][ch] = (ep[e][ch] << 1) | p[e];
            if (m.alphaBits) ep[e][3] = (ep[e][3] << 1) | p[e];
        }
        ++colourBits;
        if (m.alphaBits) ++alphaBits;
    }
    for (int e = 0; e < endpoints; ++e) {
        // Widens to 8 bits by repeating the top bits: 31 in 5 bits gives 248 | (31 >> 2) = 255.
        // Widths must lie between 4 and 8, or a shift count would be negative.
        for (int ch = 0; ch < 3; ++ch) ep[e][ch] = (ep[e][ch] << (8 - colourBits)) | (ep[e][ch] >> (2 * colourBits - 8));
        if (m.alphaBits) ep[e][3] = (ep[e][3] << (8 - alphaBits)) | (ep[e][3] >> (2 * alphaBits - 8));
    }
    int index[16], index2[16] = {};
    for (int i = 0; i < 16; ++i) {
        const int subset = Block_BC7Subset(m.subsets, partition, i);
        const bool anchor = i == Block_BC7Anchor(m.subsets, partition, subset);
        index[i] = int(bits.Take(m.indexBits - (anchor ? 1 : 0)));
    }
    // The second index set follows the whole first set. Modes that have it use one subset, so
    // texel 0 is its sole anchor.
    if (m.index2Bits)
        for (int i = 0; i < 16; ++i) index2[i] = int(bits.Take(m.index2Bits - (i == 0 ? 1 : 0)));
    for (int i = 0; i < 16; ++i) {
        const int s = Block_BC7Subset(m.subsets, partition, i);
        const int* a = ep[2 * s];
        const int* b = ep[2 * s + 1];
        int c[4];
        if (m.index2Bits) {
            // indexSel swaps the roles of the two sets. In mode 4 it gives colour the 3-bit
            // indices and alpha the 2-bit ones.
            const int colourIndexBits = indexSel ? m.index2Bits : m.indexBits;
            const int alphaIndexBits = indexSel ? m.indexBits : m.index2Bits;
            const int ci = indexSel ? index2[i] : index[i];
            const int ai = indexSel ? index[i] : index2[i];
            for (int ch = 0; ch < 3; ++ch) c[ch] = BC7Interpolate(a[ch], b[ch], BC7Weights(colourIndexBits)[ci]);
            c[3] = BC7Interpolate(a[3], b[3], BC7Weights(alphaIndexBits)[ai]);
        } else {
            for (int ch = 0; ch < 4; ++ch) c[ch] = BC7Interpolate(a[ch], b[ch], BC7Weights(m.indexBits)[index[i]]);
        }
        // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It is applied after
        // blending, since the endpoints are stored in the rotated layout.
        if (rotation) {
            const int swapWith = rotation - 1;
            const int t = c[3];
            c[3] = c[swapWith];
            c[swapWith] = t;
        }
        for (int ch = 0; ch < 4; ++ch) out[4 * i + ch] = uint8_t(c[ch]);
    }
}

void Block_Decode(Format format, const uint8_t* block, uint8_t out[64])
{
    switch (format) {
    case DXGI_FORMAT_BC1_UNORM: Block_DecodeBC1(block, out); break;
    case DXGI_FORMAT_BC2_UNORM: Block_DecodeBC2(block, out); break;
    case DXGI_FORMAT_BC3_UNORM: Block_DecodeBC3(block, out); break;
    case DXGI_FORMAT_BC7_UNORM: Block_DecodeBC7(block, out); break;
    default: std::memset(out, 0, 64); break;
    }
}

} // namespace gpu
