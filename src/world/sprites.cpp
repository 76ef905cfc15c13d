// The sprite record, its masks, the precise tests and the table; see the header.
#include "world/sprites.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "core/maths.h"
#include "core/operators.h"
#include "core/profiler_service.h"

namespace {

constexpr float kSpritePi = 3.1415927f;
constexpr float kSpriteAngleEpsilon = 0.0001f;

// Float to int toward zero; values out of the int range give INT32_MIN, which
// no box contains.
inline int32_t SpriteTrunc(float v)
{
    return std::fabs(v) < 2147483520.0f ? static_cast<int32_t>(v) : INT32_MIN;
}
inline int32_t SpriteFloor(float v) { return SpriteTrunc(std::floor(v)); }

// Pixel-centre span of [lo, hi]: first centre and count (by the definition,
// lo a little above hi can still give the centre between). Floor and ceiling
// are taken by the offset of 32768 (exact above -32768); the range is clamped
// so that no conversion overflows.
bool SpriteSpan(float lo, float hi, float* first, int32_t* count)
{
    if (std::isnan(lo) || std::isnan(hi)) return false;
    const double l = std::clamp<double>(lo, -1e9, 1e9), h = std::clamp<double>(hi, -1e9, 1e9);
    const double f = double(int64_t(l + 32768.0)) - 32768.0;
    const double c = 32768.0 - double(int64_t(32768.0 - h));
    if (!(c > f)) return false;
    *first = float(f + 0.5);
    *count = int32_t(std::min(c - f, 1e9));
    return true;
}

// Inclusive integer range trunc(lo) .. trunc(hi), clamped.
bool SpriteIntRange(float lo, float hi, int32_t* i0, int32_t* i1)
{
    if (std::isnan(lo) || std::isnan(hi)) return false;
    *i0 = int32_t(std::clamp<double>(std::trunc(double(lo)), -1e9, 1e9));
    *i1 = int32_t(std::clamp<double>(std::trunc(double(hi)), -1e9, 1e9));
    return *i0 <= *i1;
}

bool SpriteRotated(float angle) { return !(angle >= -Math_Epsilon && angle <= Math_Epsilon); }

// One sprite placed in the room, with what every sample needs.
struct Placed {
    const CSprite* s;
    const uint8_t* mask;
    float x, y, ix, iy, c, sn, ox, oy;
    size_t rowBytes; // hoisted out of the per-sample pixel test
    bool rotated;

    Placed(const CSprite* sprite, int32_t frame, float px, float py, float xscale, float yscale, float angle,
           bool rot)
        : s(sprite), mask(sprite->GetFrameMask(frame)), x(px), y(py), ix(1.0f / xscale), iy(1.0f / yscale),
          ox(float(sprite->xOrigin)), oy(float(sprite->yOrigin)), rowBytes(size_t(sprite->MaskRowBytes())),
          rotated(rot)
    {
        const float a = -angle * kSpritePi / 180.0f;
        c = std::cos(a);
        sn = std::sin(a);
    }
    float UnrotX(float X) const { return (X - x) * ix + ox; }
    float UnrotY(float Y) const { return (Y - y) * iy + oy; }
    float RotX(float X, float Y) const { return ((Y - y) * sn + (X - x) * c) * ix + ox; }
    float RotY(float X, float Y) const { return ((Y - y) * c - (X - x) * sn) * iy + oy; }
    bool InX(float lx) const { return lx >= s->bbox[0] && lx < s->bbox[2] + 1; }
    bool InY(float ly) const { return ly >= s->bbox[1] && ly < s->bbox[3] + 1; }
    // The pixel test of PointInMask, for a local point already in the half-open ranges.
    bool Pixel(float lx, float ly) const
    {
        if (!mask) return true;
        const int32_t px = SpriteTrunc(lx), py = SpriteTrunc(ly);
        if (!(float(px) >= s->bbox[0] && float(px) <= s->bbox[2] && float(py) >= s->bbox[1] && float(py) <= s->bbox[3]))
            return false;
        const int32_t d = SpriteTrunc(float(px) - s->bbox[0]), row = SpriteTrunc(float(py) - s->bbox[1]);
        return (mask[size_t(row) * rowBytes + size_t(d) / 8] >> (7 - d % 8)) & 1;
    }
};

// ---- the word path of the two-sprite tests ----
// Where neither sprite turns, whether a sample is solid in a sprite's mask
// depends on its mask column (from the room column alone) and its mask row
// (from the room row alone). When, over the room columns both sprites cover,
// each sprite's mask column steps by one bit per room column, a row of the
// overlap is one shifted run of bits in each mask: the runs are ANDed 64 bits
// at a time (a mirrored sprite's run read backwards). Columns and rows are
// worked out with the per-sample arithmetic, so the answers are the
// per-sample answers; where the columns do not step by one (scaled, or
// rounding at large coordinates) the caller samples.

// One side of the word path: a mask (null: solid) and its row length.
struct MaskSide {
    const uint8_t* mask;
    size_t rowBytes;
};

// 64 mask bits of a row from bit `bit` on (the first in the top bit); bits
// past the row's end read as clear.
uint64_t MaskBits(const uint8_t* row, size_t rowBytes, int64_t bit)
{
    const size_t k = size_t(bit) >> 3, shift = size_t(bit) & 7;
    uint64_t w = 0;
    uint8_t next = 0;
    if (k + 8 <= rowBytes) {
        std::memcpy(&w, row + k, 8);
        if (k + 8 < rowBytes) next = row[k + 8];
    } else if (k < rowBytes) {
        std::memcpy(&w, row + k, rowBytes - k);
    }
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return shift ? (w << shift) | (next >> (8 - shift)) : w;
}

// The same bits from `bit` down: bit `bit` in the top bit, bits below 0
// clear (a mirrored sprite's run).
uint64_t MaskBitsDown(const uint8_t* row, size_t rowBytes, int64_t bit)
{
    const int64_t low = bit - 63;
    uint64_t w = low >= 0 ? MaskBits(row, rowBytes, low) : MaskBits(row, rowBytes, 0) >> (-low);
    w = ((w >> 1) & 0x5555555555555555u) | ((w & 0x5555555555555555u) << 1);
    w = ((w >> 2) & 0x3333333333333333u) | ((w & 0x3333333333333333u) << 2);
    w = ((w >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((w & 0x0F0F0F0F0F0F0F0Fu) << 4);
    return __builtin_bswap64(w);
}

// The word path over nx room columns and ny room rows: colA(i) and colB(i)
// give a column's mask column or -1 outside, rowA(j) and rowB(j) a row's
// mask row or -1 (any value not -1 for a solid side). 1 a hit, 0 none, -1
// when the shared columns are not one run stepping one bit at a time (up,
// or down for a mirrored sprite).
template <typename ColA, typename ColB, typename RowA, typename RowB>
int SpriteWordScan(const MaskSide& a, const MaskSide& b, int64_t nx, int64_t ny, ColA colA, ColB colB, RowA rowA,
                   RowB rowB)
{
    int64_t first = -1, width = 0, bitA = 0, bitB = 0, stepA = 1, stepB = 1;
    for (int64_t i = 0; i < nx; ++i) {
        const int64_t ca = colA(i), cb = colB(i);
        if (ca < 0 || cb < 0) continue;
        if (first < 0) {
            first = i, bitA = ca, bitB = cb, width = 1;
            continue;
        }
        if (width == 1) stepA = ca - bitA, stepB = cb - bitB;
        if (i != first + width || (a.mask && (ca != bitA + stepA * width || (stepA != 1 && stepA != -1))) ||
            (b.mask && (cb != bitB + stepB * width || (stepB != 1 && stepB != -1))))
            return -1;
        ++width;
    }
    if (width == 0) return 0;
    auto bits = [](const uint8_t* row, size_t rowBytes, int64_t bit, int64_t step, int64_t k) {
        return step > 0 ? MaskBits(row, rowBytes, bit + k) : MaskBitsDown(row, rowBytes, bit - k);
    };
    for (int64_t j = 0; j < ny; ++j) {
        const int64_t ra = rowA(j);
        if (ra < 0) continue;
        const int64_t rb = rowB(j);
        if (rb < 0) continue;
        const uint8_t* rowOfA = a.mask ? a.mask + size_t(ra) * a.rowBytes : nullptr;
        const uint8_t* rowOfB = b.mask ? b.mask + size_t(rb) * b.rowBytes : nullptr;
        for (int64_t k = 0; k < width; k += 64) {
            const uint64_t keep = width - k >= 64 ? ~uint64_t(0) : ~(~uint64_t(0) >> (width - k));
            const uint64_t wa = rowOfA ? bits(rowOfA, a.rowBytes, bitA, stepA, k) : keep;
            const uint64_t wb = rowOfB ? bits(rowOfB, b.rowBytes, bitB, stepB, k) : keep;
            if (wa & wb & keep) return 1;
        }
    }
    return 0;
}

// ---- the sampled path of the two-sprite tests ----
// Where the word path does not apply (a sprite turned or scaled), the
// samples of a row are worked out 64 columns at a time, four lanes at once:
// each sprite's solid samples become a word (column k in bit 63 - k), and
// the row meets when the two words share a bit. A sprite's local point of a
// sample is Placed's own arithmetic (column terms once per column, row terms
// once per row), so the answers are the per-sample answers. Where a row's
// samples fall in one mask row at mask columns stepping by one (a sprite
// turned by a half or whole turn, or mirrored), its word is read from the
// mask row 64 bits at a time; otherwise sample by sample.

using SpriteF4 = float __attribute__((vector_size(16)));
using SpriteI4 = int32_t __attribute__((vector_size(16)));
constexpr int32_t kSpriteChunk = 64; // columns a pass: one word

SpriteF4 SpriteSplat(float v) { return SpriteF4{v, v, v, v}; }

// Lanes truncated toward zero (every lane inside the int range).
SpriteI4 SpriteTruncLanes(SpriteF4 v)
{
#if defined(__SSE2__)
    return std::bit_cast<SpriteI4>(_mm_cvttps_epi32(std::bit_cast<__m128>(v)));
#else
    return __builtin_convertvector(v, SpriteI4);
#endif
}

// The set lanes (-1) of a lane mask as four bits, lane 0 the highest.
uint32_t SpriteLaneBits(SpriteI4 m)
{
    return uint32_t(m[0] & 8) | uint32_t(m[1] & 4) | uint32_t(m[2] & 2) | uint32_t(m[3] & 1);
}

// Box sides out to 2^24: the lanes' truncations then stay exact (the
// samples inside a box lie within its sides).
bool SpriteLaneSafe(const CSprite* s)
{
    for (float v : s->bbox)
        if (!(std::fabs(v) <= 16777216.0f)) return false;
    return true;
}

// An axis's box tests on a local coordinate v, with the pixel test's own
// checks on trunc(v) when masked, split in two: the part that holds from
// some v on and the part that holds up to some v. Both are monotonic in v;
// together they are InX / InY and Pixel's check (within them v lies inside
// the box, where trunc(v) as a float is the pixel's float).
bool SpriteAxisLow(float v, float lo, bool masked)
{
    return v >= lo && (!masked || std::trunc(v) >= lo);
}
bool SpriteAxisHigh(float v, float hi, bool masked)
{
    return v < hi + 1 && (!masked || std::trunc(v) <= hi);
}

// The first k of 0 .. n - 1 where q holds, or n, for a q that holds from
// some k on: from a guess (0 .. n - 1), by doubling steps, then halving.
template <typename Q> int32_t SpriteFirstTrue(Q q, int32_t n, int32_t guess)
{
    int32_t no = -1, yes = n; // q(no) false (or before 0), q(yes) true (or past n - 1)
    if (q(guess)) {
        yes = guess;
        for (int32_t step = 1; yes > 0; step *= 2) {
            const int32_t k = std::max(0, yes - step);
            if (!q(k)) {
                no = k;
                break;
            }
            yes = k;
        }
    } else {
        no = guess;
        for (int32_t step = 1; no < n - 1; step *= 2) {
            const int32_t k = std::min(n - 1, no + step);
            if (q(k)) {
                yes = k;
                break;
            }
            no = k;
        }
    }
    while (yes - no > 1) {
        const int32_t mid = no + (yes - no) / 2;
        (q(mid) ? yes : no) = mid;
    }
    return yes;
}

// One sprite's side of the sampled path over a chunk of columns.
struct SpriteLanes {
    const Placed& p;
    // Rotated: (X - x) * c and (X - x) * sn per column; not: the local x in
    // colA. Eight more columns repeat the last (a span's lanes may run past).
    alignas(32) float colA[kSpriteChunk + 8];
    alignas(32) float colB[kSpriteChunk + 8];
    // The mask column and row of each sample of the row (valid lanes only).
    alignas(16) int32_t col[kSpriteChunk];
    alignas(16) int32_t row[kSpriteChunk];
    float rowA = 0, rowB = 0; // rotated: (Y - y) * sn and (Y - y) * c; not: the local y
    bool rowIn = true;        // not rotated: the row inside the box

    bool runs; // RunWord may apply: masked, whole-pixel box from 0, c and 1 / scale of size 1
    // The box's left and top whole and its sides under 2^24 apart: a
    // pixel's float less the side is then exact as integers.
    bool wholeCorner;

    explicit SpriteLanes(const Placed& placed) : p(placed)
    {
        const float* bb = p.s->bbox;
        bool whole = true;
        for (int q = 0; q < 4; ++q) whole = whole && bb[q] >= 0 && bb[q] == std::floor(bb[q]);
        runs = p.mask && whole && std::fabs(p.ix) == 1 && (!p.rotated || std::fabs(p.c) == 1);
        wholeCorner = bb[0] == std::floor(bb[0]) && bb[1] == std::floor(bb[1]) &&
                      bb[2] - bb[0] < 16777216.0f && bb[3] - bb[1] < 16777216.0f;
    }

    // Columns X0 + i0 .. + n - 1; the lanes past n are never solid.
    void Columns(float X0, int32_t i0, int32_t n)
    {
        for (int32_t k = 0; k < kSpriteChunk + 8; ++k) {
            const float X = X0 + float(i0 + std::min(k, n - 1));
            if (p.rotated) {
                colA[k] = (X - p.x) * p.c;
                colB[k] = (X - p.x) * p.sn;
            } else {
                colA[k] = p.UnrotX(X);
            }
        }
    }
    void Row(float Y)
    {
        if (p.rotated) {
            rowA = (Y - p.y) * p.sn;
            rowB = (Y - p.y) * p.c;
        } else {
            rowA = p.UnrotY(Y);
            rowIn = p.InY(rowA);
        }
    }
    // The local point of the row's sample in column k (Placed's arithmetic).
    float LocalX(int32_t k) const { return p.rotated ? (rowA + colA[k]) * p.ix + p.ox : colA[k]; }
    float LocalY(int32_t k) const { return p.rotated ? (rowB - colB[k]) * p.iy + p.oy : rowA; }
    // The mask row of a local y past the box and pixel checks, or -1.
    int32_t MaskRowOf(float ly) const
    {
        const float* bb = p.s->bbox;
        if (!(ly >= bb[1] && ly < bb[3] + 1)) return -1;
        const float fy = float(SpriteTrunc(ly));
        return fy >= bb[1] && fy <= bb[3] ? SpriteTrunc(fy - bb[1]) : -1;
    }
    // The lanes of columns k .. k + 3 inside the box and past the pixel
    // test's own box checks; their mask columns (and, unless yRow is given,
    // rows) go to col and row.
    uint32_t Lanes(int32_t k, bool yRow)
    {
        const CSprite* s = p.s;
        SpriteF4 lx, ly, a, b;
        std::memcpy(&a, colA + k, sizeof a);
        lx = p.rotated ? (SpriteSplat(rowA) + a) * SpriteSplat(p.ix) + SpriteSplat(p.ox) : a;
        const SpriteF4 l = SpriteSplat(s->bbox[0]), t = SpriteSplat(s->bbox[1]);
        const SpriteF4 r = SpriteSplat(s->bbox[2]), btm = SpriteSplat(s->bbox[3]);
        SpriteI4 in = (lx >= l) & (lx < SpriteSplat(s->bbox[2] + 1));
        if (!yRow) {
            std::memcpy(&b, colB + k, sizeof b);
            ly = p.rotated ? (SpriteSplat(rowB) - b) * SpriteSplat(p.iy) + SpriteSplat(p.oy) : SpriteSplat(rowA);
            in &= (ly >= t) & (ly < SpriteSplat(s->bbox[3] + 1));
        }
        if (!p.mask) return SpriteLaneBits(in);
        // The pixel test, on lanes moved inside the box where they fail.
        const SpriteF4 fx = __builtin_convertvector(SpriteTruncLanes(in ? lx : l), SpriteF4);
        in &= (fx >= l) & (fx <= r);
        const SpriteI4 d = in ? SpriteTruncLanes(fx - l) : SpriteI4{};
        std::memcpy(col + k, &d, sizeof d);
        if (!yRow) {
            const SpriteF4 fy = __builtin_convertvector(SpriteTruncLanes(in ? ly : t), SpriteF4);
            in &= (fy >= t) & (fy <= btm);
            const SpriteI4 rw = in ? SpriteTruncLanes(fy - t) : SpriteI4{};
            std::memcpy(row + k, &rw, sizeof rw);
        }
        return SpriteLaneBits(in);
    }
    // A row of a sprite turned by a half or whole turn (or not), unscaled,
    // with a whole-pixel box from 0 on: its local x is an exact step of one
    // per column plus the rounding of three operations (the multiplications
    // by c = -1 or 1 and by 1 / scale = -1 or 1 are exact). When the first
    // sample's local x is further from a whole number than twice the bound
    // of that rounding, every sample's local x truncates to the first's
    // plus or minus the column, and the samples inside the box are a run of
    // columns: the word is read without a per-sample step. False when the
    // row does not qualify (the caller then samples).
    bool RunWord(int32_t n, uint64_t need, float X0, int32_t i0, uint64_t* out) const
    {
        const float* bb = p.s->bbox;
        if (!runs) return false;
        const int32_t r0 = MaskRowOf(LocalY(0));
        if (r0 < 0 || (p.rotated && MaskRowOf(LocalY(n - 1)) != r0)) return false;
        const float lx0 = LocalX(0);
        const float first = X0 + float(i0), last = X0 + float(i0 + n - 1);
        const double u = 0x1p-24, span = std::max(std::fabs(double(first) - p.x), std::fabs(double(last) - p.x));
        const double delta = 4 * u * (2 * span + std::fabs(double(rowA)) + std::fabs(double(lx0)) + 66);
        const double whole = std::floor(double(lx0)), frac = double(lx0) - whole;
        if (!(frac > 2 * delta && frac < 1 - 2 * delta)) return false;
        const int64_t step = p.rotated ? (p.c * p.ix > 0 ? 1 : -1) : (p.ix > 0 ? 1 : -1);
        const int64_t base = int64_t(whole) - int64_t(bb[0]), last0 = int64_t(bb[2]) - int64_t(bb[0]);
        // The columns whose mask column lies in 0 .. last0.
        const int64_t kLo = std::max<int64_t>(0, step > 0 ? -base : base - last0);
        const int64_t kHi = std::min<int64_t>(n - 1, step > 0 ? last0 - base : base);
        if (kLo > kHi) {
            *out = 0;
            return true;
        }
        const uint64_t range = (~uint64_t(0) >> kLo) & ~(kHi >= 63 ? 0 : ~uint64_t(0) >> (kHi + 1));
        const uint8_t* mrow = p.mask + size_t(r0) * p.rowBytes;
        uint64_t bits;
        if (step < 0) bits = MaskBitsDown(mrow, p.rowBytes, base);
        else if (base >= 0) bits = MaskBits(mrow, p.rowBytes, base);
        else bits = MaskBits(mrow, p.rowBytes, 0) >> -base; // base > -64 here: kLo <= kHi < 64
        *out = bits & range & need;
        return true;
    }

    // The solid samples of the current row over n columns (column k in bit
    // 63 - k), looked at only where `need` is set.
    uint64_t Word(int32_t n, uint64_t need)
    {
        // A local y is monotonic along the row: the same mask row at both
        // ends is the mask row of every sample between them.
        const int32_t r0 = MaskRowOf(LocalY(0));
        const bool yRow = !p.rotated || (r0 >= 0 && MaskRowOf(LocalY(n - 1)) == r0);
        if (n < kSpriteChunk) need &= ~(~uint64_t(0) >> n);
        uint64_t valid = 0;
        for (int32_t k = 0; k < n; k += 4) // groups with nothing needed are skipped
            if ((need >> (60 - k)) & 15) valid |= uint64_t(Lanes(k, yRow)) << (60 - k);
        valid &= need;
        if (!p.mask || !valid) return valid;
        if (yRow) {
            const int32_t row0 = p.rotated ? r0 : MaskRowOf(rowA);
            if (row0 < 0) return 0;
            // Mask columns stepping by one from the first valid lane?
            const int32_t k0 = std::countl_zero(valid), k1 = 63 - std::countr_zero(valid);
            const int32_t step = k1 > k0 && col[k1] < col[k0] ? -1 : 1;
            const int32_t base = col[k0] - step * k0;
            SpriteI4 off{};
            for (int32_t k = 0; k < n; k += 4) {
                SpriteI4 d;
                std::memcpy(&d, col + k, sizeof d);
                const uint32_t lanes = uint32_t(valid >> (60 - k)) & 15;
                const SpriteI4 use =
                    -(SpriteI4{int32_t(lanes >> 3), int32_t(lanes >> 2), int32_t(lanes >> 1), int32_t(lanes)} & 1);
                off |= use & (d != base + step * (k + SpriteI4{0, 1, 2, 3}));
            }
            const uint8_t* mrow = p.mask + size_t(row0) * p.rowBytes;
            if (!(off[0] | off[1] | off[2] | off[3])) {
                if (step < 0) return valid & MaskBitsDown(mrow, p.rowBytes, base);
                if (base >= 0) return valid & MaskBits(mrow, p.rowBytes, base);
                return base > -64 ? valid & (MaskBits(mrow, p.rowBytes, 0) >> -base) : 0;
            }
            for (int32_t k = 0; k < kSpriteChunk; ++k) row[k] = row0;
        }
        uint64_t solid = 0;
        for (uint64_t v = valid; v; v &= v - 1) {
            const int32_t k = 63 - std::countr_zero(v);
            const uint8_t byte = p.mask[size_t(row[k]) * p.rowBytes + size_t(col[k]) / 8];
            solid |= uint64_t((byte >> (7 - col[k] % 8)) & 1) << (63 - k);
        }
        return solid;
    }

    // The columns k0 .. k1 of the current row (of n) whose samples pass the
    // box tests and the pixel test's own box checks; false when none. Along
    // a row the local x and y are monotonic in the column (each operation
    // of the per-sample arithmetic is, and with finite factors no NaN comes
    // up; see SpriteSpanSafe), and each axis's tests are one test that
    // holds from some value on and one that holds up to some value: so the
    // samples that pass are one run of columns, whose ends are searched
    // with the per-sample arithmetic itself from a straight-line guess.
    bool Span(int32_t n, int32_t* k0, int32_t* k1) const
    {
        const float* bb = p.s->bbox;
        const bool masked = p.mask != nullptr;
        int32_t lo = 0, hi = n - 1;
        auto axis = [&](auto value, float bLo, float bHi) {
            const float v0 = value(0), v1 = value(n - 1);
            const double perValue = double(n - 1) / (double(v1) - double(v0));
            auto guess = [&](float target) {
                const double g = (double(target) - double(v0)) * perValue;
                return g >= 0 ? int32_t(std::min(g + 0.5, double(n - 1))) : 0; // NaN: 0
            };
            auto low = [&](int32_t k) { return SpriteAxisLow(value(k), bLo, masked); };
            auto high = [&](int32_t k) { return SpriteAxisHigh(value(k), bHi, masked); };
            const int32_t gLow = guess(bLo), gHigh = guess(bHi + 1);
            if (v0 <= v1) {
                lo = std::max(lo, SpriteFirstTrue(low, n, gLow));
                hi = std::min(hi, SpriteFirstTrue([&](int32_t k) { return !high(k); }, n, gHigh) - 1);
            } else {
                hi = std::min(hi, SpriteFirstTrue([&](int32_t k) { return !low(k); }, n, gLow) - 1);
                lo = std::max(lo, SpriteFirstTrue(high, n, gHigh));
            }
        };
        axis([&](int32_t k) { return LocalY(k); }, bb[1], bb[3]);
        if (lo > hi) return false;
        axis([&](int32_t k) { return LocalX(k); }, bb[0], bb[2]);
        *k0 = lo, *k1 = hi;
        return lo <= hi;
    }

    // The solid samples of columns k .. k + 3 of a span ending at k1 (lane
    // 0 in bit 3; lanes past k1 clear).
    uint32_t SpanBits4(int32_t k, int32_t k1) const
    {
        const int32_t m = std::min(4, k1 - k + 1);
        const uint32_t live = (15u << (4 - m)) & 15u;
        if (!p.mask) return live;
        const float* bb = p.s->bbox;
        SpriteF4 lx, ly;
        std::memcpy(&lx, colA + k, sizeof lx);
        if (p.rotated) {
            SpriteF4 b;
            std::memcpy(&b, colB + k, sizeof b);
            lx = (SpriteSplat(rowA) + lx) * SpriteSplat(p.ix) + SpriteSplat(p.ox);
            ly = (SpriteSplat(rowB) - b) * SpriteSplat(p.iy) + SpriteSplat(p.oy);
        } else {
            ly = SpriteSplat(rowA);
        }
        const SpriteI4 on = SpriteI4{0, 1, 2, 3} < m;
        const SpriteF4 l = SpriteSplat(bb[0]), t = SpriteSplat(bb[1]);
        const SpriteF4 fx = __builtin_convertvector(SpriteTruncLanes(on ? lx : l), SpriteF4);
        const SpriteF4 fy = __builtin_convertvector(SpriteTruncLanes(on ? ly : t), SpriteF4);
        const SpriteI4 d = on ? SpriteTruncLanes(fx - l) : SpriteI4{};
        const SpriteI4 r = on ? SpriteTruncLanes(fy - t) : SpriteI4{};
        uint32_t bits = 0;
        for (int32_t i = 0; i < m; ++i) {
            const uint8_t byte = p.mask[size_t(r[i]) * p.rowBytes + size_t(d[i]) / 8];
            bits |= uint32_t((byte >> (7 - d[i] % 8)) & 1) << (3 - i);
        }
        return bits;
    }
};

// Whether a sprite's local points along a row are monotonic in the column
// (finite factors: no NaN comes up) and its mask's bit offsets fit 31 bits.
bool SpriteSpanSafe(const Placed& p)
{
    const float f[] = {p.x, p.y, p.ix, p.iy, p.c, p.sn};
    for (const float v : f)
        if (!std::isfinite(v)) return false;
    return !p.mask || size_t(p.s->MaskRows()) * p.rowBytes < (size_t(1) << 27);
}

// Whether the span k0 .. k1 of the current row has a sample solid in both
// sprites; a's solid columns are given as a word (column k in bit 63 - k)
// when wordA is not null.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
// Eight lanes with the mask bytes gathered, when the processor has AVX2.

// The solid samples of columns k .. k + 7 of a span, as lanes of 0 or 1
// (live lanes only). The mask is read a 4-byte aligned word around each
// bit: such a word never leaves the bit's page, and its other bits are
// shifted away. With bit b counted from that word's start, the word is
// b / 32 and the bit (the first of a byte the highest) b ^ 7 mod 32.
__attribute__((target("avx2"))) inline __m256i SpriteSpanCells8(const SpriteLanes& s, int32_t k, __m256i live)
{
    const Placed& p = s.p;
    const __m256i one = _mm256_set1_epi32(1);
    if (!p.mask) return _mm256_and_si256(live, one);
    const float* bb = p.s->bbox;
    __m256 lx = _mm256_loadu_ps(s.colA + k), ly;
    if (p.rotated) {
        lx = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(s.rowA), lx), _mm256_set1_ps(p.ix)),
                           _mm256_set1_ps(p.ox));
        ly = _mm256_sub_ps(_mm256_set1_ps(s.rowB), _mm256_loadu_ps(s.colB + k));
        ly = _mm256_add_ps(_mm256_mul_ps(ly, _mm256_set1_ps(p.iy)), _mm256_set1_ps(p.oy));
    } else {
        ly = _mm256_set1_ps(s.rowA);
    }
    const int32_t off = int32_t(reinterpret_cast<uintptr_t>(p.mask) & 3);
    __m256i d, r;
    if (s.wholeCorner) { // the pixel's float less a whole side: exact in integers
        d = _mm256_sub_epi32(_mm256_cvttps_epi32(lx), _mm256_set1_epi32(int32_t(bb[0]) - off * 8));
        r = _mm256_sub_epi32(_mm256_cvttps_epi32(ly), _mm256_set1_epi32(int32_t(bb[1])));
    } else {
        const __m256 fx = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(lx));
        const __m256 fy = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(ly));
        d = _mm256_add_epi32(_mm256_cvttps_epi32(_mm256_sub_ps(fx, _mm256_set1_ps(bb[0]))),
                             _mm256_set1_epi32(off * 8));
        r = _mm256_cvttps_epi32(_mm256_sub_ps(fy, _mm256_set1_ps(bb[1])));
    }
    // Dead lanes read the first bit.
    const __m256i bit = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_and_si256(r, live), _mm256_set1_epi32(int32_t(p.rowBytes * 8))),
        _mm256_and_si256(d, live));
    const __m256i words =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(p.mask - off), _mm256_srli_epi32(bit, 5), 4);
    const __m256i shift =
        _mm256_and_si256(_mm256_xor_si256(bit, _mm256_set1_epi32(7)), _mm256_set1_epi32(31));
    return _mm256_and_si256(_mm256_srlv_epi32(words, shift), _mm256_and_si256(live, one));
}

// Whether columns k .. k + 7 (lanes past the span dead) have a sample solid
// in both sprites; the two sprites' lookups are independent and overlap.
__attribute__((target("avx2"))) inline bool SpriteGroupMeets8(const SpriteLanes& a, const SpriteLanes& b,
                                                              int32_t k, __m256i live, const uint64_t* wordA)
{
    __m256i cells;
    if (wordA) {
        const int32_t byte = int32_t((*wordA << k) >> 56);
        if (!byte) return false;
        const __m256i bit = _mm256_setr_epi32(128, 64, 32, 16, 8, 4, 2, 1);
        const __m256i solid = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(byte), bit), bit);
        cells = _mm256_srli_epi32(_mm256_and_si256(solid, live), 31);
    } else {
        cells = SpriteSpanCells8(a, k, live);
    }
    const __m256i hit = _mm256_and_si256(cells, SpriteSpanCells8(b, k, live));
    return !_mm256_testz_si256(hit, hit);
}

// A span of eight or more ends with the group ending at k1 (columns looked
// at twice change no answer), so that every lane is live.
__attribute__((target("avx2"))) bool SpriteSpanMeetsAvx2(const SpriteLanes& a, const SpriteLanes& b,
                                                         int32_t k0, int32_t k1, const uint64_t* wordA)
{
    if (k1 - k0 < 7) {
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        return SpriteGroupMeets8(a, b, k0, _mm256_cmpgt_epi32(_mm256_set1_epi32(k1 - k0 + 1), lane), wordA);
    }
    const __m256i all = _mm256_set1_epi32(-1);
    for (int32_t k = k0; k < k1 - 7; k += 8)
        if (SpriteGroupMeets8(a, b, k, all, wordA)) return true;
    return SpriteGroupMeets8(a, b, k1 - 7, all, wordA);
}

bool SpriteHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

bool SpriteSpanMeets(const SpriteLanes& a, const SpriteLanes& b, int32_t k0, int32_t k1,
                     const uint64_t* wordA)
{
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
    if (SpriteHasAvx2()) return SpriteSpanMeetsAvx2(a, b, k0, k1, wordA);
#endif
    for (int32_t k = k0; k <= k1; k += 4) {
        const uint32_t cells = wordA ? uint32_t((*wordA << k) >> 60) & (15u << (4 - std::min(4, k1 - k + 1)))
                                     : a.SpanBits4(k, k1);
        if (cells && (cells & b.SpanBits4(k, k1))) return true;
    }
    return false;
}

// The sampled path over nx columns from X0 and ny rows from Y0.
bool SpriteSampleLanes(const Placed& a, const Placed& b, float X0, int32_t nx, float Y0, int32_t ny)
{
    SpriteLanes la(a), lb(b);
    // Whole columns: X0 + i exact (RunWord's steps of one).
    if (!(std::fabs(X0) < 4194304.0f && nx < 4194304)) la.runs = lb.runs = false;
    const bool spans = SpriteSpanSafe(a) && SpriteSpanSafe(b);
    for (int32_t i0 = 0; i0 < nx; i0 += kSpriteChunk) {
        const int32_t n = std::min(kSpriteChunk, nx - i0);
        la.Columns(X0, i0, n);
        lb.Columns(X0, i0, n);
        for (int32_t j = 0; j < ny; ++j) {
            const float Y = Y0 + float(j);
            la.Row(Y);
            if (!la.rowIn) continue;
            lb.Row(Y);
            if (!lb.rowIn) continue;
            uint64_t wa, wb;
            const bool runA = la.RunWord(n, ~uint64_t(0), X0, i0, &wa);
            if (runA && !wa) continue;
            if (runA && lb.RunWord(n, wa, X0, i0, &wb)) {
                if (wb) return true;
                continue;
            }
            if (spans) {
                // Only the columns where both sprites' samples pass their box tests.
                int32_t a0, a1, b0, b1;
                if (!la.Span(n, &a0, &a1) || !lb.Span(n, &b0, &b1)) continue;
                const int32_t k0 = std::max(a0, b0), k1 = std::min(a1, b1);
                if (k0 <= k1 && SpriteSpanMeets(la, lb, k0, k1, runA ? &wa : nullptr)) return true;
                continue;
            }
            if (!runA) wa = la.Word(n, ~uint64_t(0));
            if (!wa) continue;
            if (!lb.RunWord(n, wa, X0, i0, &wb)) wb = lb.Word(n, wa);
            if (wb) return true;
        }
    }
    return false;
}

// The mask column (or row) of an unrotated sample by Placed's arithmetic:
// lv the local coordinate, lo and hi the box's sides; -1 outside.
int64_t PlacedMaskIndex(float lv, float lo, float hi, bool masked)
{
    if (!(lv >= lo && lv < hi + 1)) return -1;
    if (!masked) return 0;
    const int32_t pv = SpriteTrunc(lv);
    if (!(float(pv) >= lo && float(pv) <= hi)) return -1;
    return SpriteTrunc(float(pv) - lo);
}

// The same for PointInMask's arithmetic on an integer pixel.
int64_t PointMaskIndex(int32_t pv, float lo, float hi, bool masked)
{
    if (!masked) return 0;
    const float fv = float(pv);
    if (!(fv >= lo && fv <= hi)) return -1;
    return SpriteTrunc(fv - lo);
}

// The local point of a sample through the division form of the rotation,
// floored, truncated and tested (the point, line and ellipse tests).
bool SpriteDividedSample(const CSprite* s, const uint8_t* mask, float dx, float dy, float xscale, float yscale,
                         float c, float sn)
{
    const float lx = (dy * sn + dx * c) / xscale + float(s->xOrigin);
    const float ly = (dy * c - dx * sn) / yscale + float(s->yOrigin);
    return s->PointInMask(SpriteFloor(lx), SpriteFloor(ly), mask);
}

void SpriteTrig(float angle, float* c, float* sn)
{
    const float a = -angle * kSpritePi / 180.0f;
    *c = std::cos(a);
    *sn = std::sin(a);
}

} // namespace

// ---- the record ----

void CSprite::Clear()
{
    tpes.clear();
    runtime.reset();
    nineSliceCache.reset();
    nineSliceData.reset();
    vectorData.reset();
    skeleton.reset();
    sequence = nullptr;
    sequenceHold.reset();
    nineSlice = SpriteNineSlice{};
    FreeMasks();
    bboxMode = 0;
    bbox[0] = bbox[1] = bbox[2] = bbox[3] = 0;
    frameCount = 0;
    width = height = 1;
    xOrigin = yOrigin = 0;
    index = 0;
    kind = 0;
    name = nullptr;
    collisionKind = 1;
    transparent = true;
    smooth = false;
    preload = true;
}

int32_t CSprite::MaskRowBytes() const
{
    const float w = bbox[2] - bbox[0] + 1;
    return w >= 1 && w < 1e8f ? (int32_t(w) + 7) / 8 : 0;
}

int32_t CSprite::MaskRows() const
{
    const float h = bbox[3] - bbox[1] + 1;
    return h >= 1 && h < 1e8f ? int32_t(h) : 0;
}

bool CSprite::MaskFitsBox() const
{
    // A reversed box has no layout and meets nothing; a box too large for one
    // gets no mask (its box alone decides) rather than one its readers overrun.
    const bool reversed = !(bbox[2] >= bbox[0] && bbox[3] >= bbox[1]);
    return reversed || (MaskRows() > 0 && MaskRowBytes() > 0);
}

const uint8_t* CSprite::GetFrameMask(int32_t frame) const
{
    if (masksBuilt && maskCount > 0 && int32_t(masks.size()) >= maskCount)
        return masks[size_t(separateMasks ? Maths_WrapFrame(frame, maskCount) : 0)].bits.get();
    if (storedMasks && storedMaskCount > 0) {
        const int32_t k = separateMasks ? Maths_WrapFrame(frame, storedMaskCount) : 0;
        return storedMasks + size_t(MaskRows()) * size_t(k) * size_t(MaskRowBytes());
    }
    return nullptr;
}

int32_t CSprite::GetFrameTPE(int32_t frame) const
{
    if ((kind != 0 && kind != 2) || frameCount <= 0 || tpes.empty()) return -1;
    const int32_t n = int32_t(std::min<size_t>(tpes.size(), size_t(frameCount)));
    return tpes[size_t(Maths_WrapFrame(frame, n))];
}

void CSprite::ComputeRadius()
{
    // In 64 bits: a size and an origin from the file may be far apart.
    const double ox = xOrigin, oy = yOrigin, rx = double(int64_t(width) - xOrigin),
                 by = double(int64_t(height) - yOrigin);
    const double d[4] = {ox * ox + oy * oy, rx * rx + oy * oy, ox * ox + by * by, rx * rx + by * by};
    float r = 0;
    for (double v : d) r = std::max(r, std::ceil(std::sqrt(float(v))));
    radius = r < 2147483520.0f ? int32_t(r) : INT32_MAX;
}

namespace {

// One axis of the nine-slice box mapping: frame coordinate v of a frame of
// size n with slices a (leading) and b (trailing) stretched to E. An empty
// centre (the slices cover the frame) stretches nothing: G is 0.
float NineSliceMap(float v, float n, float a, float b, float E)
{
    float F, G;
    if (a > E) F = E, G = 0;
    else F = a, G = E < b + a ? 0 : E - (b + a);
    if (v <= a) return v;
    if (v >= n - b) return v - (n - b) + G + F;
    const float centre = n - b - a;
    return centre > 0 ? (v - a) / centre * G + F : F;
}

} // namespace

void CSprite::GetScaledBBox(float xscale, float yscale, bool compatibility, float out[4]) const
{
    const float ax = std::fabs(xscale), ay = std::fabs(yscale);
    const float L = bbox[0], T = bbox[1], R = bbox[2] + 1, B = bbox[3] + 1;
    float l, t, r, b;
    if (!nineSlice.enabled) {
        l = (L - float(xOrigin)) * ax, t = (T - float(yOrigin)) * ay;
        r = (R - float(xOrigin)) * ax, b = (B - float(yOrigin)) * ay;
    } else {
        const float E = float(width) * ax, I = float(height) * ay;
        const float w = float(width), h = float(height);
        const float sl = float(nineSlice.left), sr = float(nineSlice.right);
        const float st = float(nineSlice.top), sb = float(nineSlice.bottom);
        l = std::min(NineSliceMap(L, w, sl, sr, E), E) - float(xOrigin) * ax;
        r = std::min(NineSliceMap(R, w, sl, sr, E), E) - float(xOrigin) * ax;
        t = std::min(NineSliceMap(T, h, st, sb, I), I) - float(yOrigin) * ay;
        b = std::min(NineSliceMap(B, h, st, sb, I), I) - float(yOrigin) * ay;
    }
    if (xscale < 0) l = -l, r = -r;
    if (yscale < 0) t = -t, b = -b;
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    const float e = compatibility ? 1.0f : 0.0f;
    out[0] = l, out[1] = t, out[2] = r - e, out[3] = b - e;
}

void CSprite::FreeMasks()
{
    if (masksBuilt) masks.clear();
    maskCount = 0;
    masksBuilt = false;
}

void CSprite::BuildMasksFromPixels(const uint32_t* const* frames, bool separate, int32_t shape, uint32_t tolerance)
{
    FreeMasks();
    masks.clear();
    if (kind != 0 || shape == 1 || frameCount <= 0 || width <= 0 || height <= 0 || !MaskFitsBox()) return;
    const int32_t rows = MaskRows(), rowBytes = MaskRowBytes();
    const size_t size = size_t(rows) * size_t(rowBytes);
    const int32_t L = SpriteTrunc(bbox[0]), T = SpriteTrunc(bbox[1]);
    const int64_t pixels = int64_t(width) * height;
    auto build = [&](uint8_t* m, const uint32_t* px) {
        std::memset(m, 0, size);
        if (!px) return; // a frame without a bitmap gets a clear mask, whatever the shape
        if (shape == 0) {
            for (int32_t r = 0; r < rows; ++r)
                for (int32_t k = 0; k < rowBytes; ++k) {
                    const int64_t at = int64_t(L) + int64_t(r + T) * width + 8 * int64_t(k);
                    uint8_t byte = 0;
                    for (int32_t bit = 0; bit < 8; ++bit)
                        if (at + bit >= 0 && at + bit < pixels && (px[at + bit] & 0xFF000000u) > tolerance)
                            byte |= uint8_t(0x80u >> bit);
                    m[size_t(r) * size_t(rowBytes) + size_t(k)] = byte;
                }
            return;
        }
        if (shape != 2 && shape != 3) return;
        const float mx = (bbox[2] + bbox[0]) / 2, hx = mx - bbox[0] + 0.5f;
        const float my = (bbox[3] + bbox[1]) / 2, hy = my - bbox[1] + 0.5f;
        for (int32_t y = T; y <= SpriteTrunc(bbox[3]); ++y)
            for (int32_t x = L; x <= SpriteTrunc(bbox[2]); ++x) {
                const float u = (float(x) - mx) / hx, v = (float(y) - my) / hy;
                if (!(shape == 2 ? u * u + v * v < 1 : std::fabs(u) + std::fabs(v) < 1)) continue;
                const size_t at = size_t(y - T) * size_t(rowBytes) + size_t(x - L) / 8;
                if (at < size) m[at] |= uint8_t(0x80u >> ((x - L) % 8));
            }
    };
    masks.resize(size_t(frameCount));
    for (int32_t f = 0; f < frameCount; ++f) {
        SpriteMask& m = masks[size_t(f)];
        m.size = int32_t(size);
        m.bits = std::make_unique<uint8_t[]>(size ? size : 1);
        build(m.bits.get(), frames ? frames[f] : nullptr);
        if (!separate && f > 0)
            for (size_t i = 0; i < size; ++i) m.bits[i] |= masks[0].bits[i];
    }
    maskCount = frameCount;
    masksBuilt = true;
}

void CSprite::DecodeStoredMasks(const uint8_t* const* streams, const uint32_t* sizes, int32_t count)
{
    if (!streams || !sizes) return;
    FreeMasks();
    masks.clear();
    if (collisionKind != 1 || count <= 0 || !MaskFitsBox()) return;
    const size_t size = size_t(MaskRows()) * size_t(MaskRowBytes());
    masks.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        SpriteMask& m = masks[size_t(i)];
        m.size = int32_t(size);
        m.bits = std::make_unique<uint8_t[]>(size ? size : 1);
        std::memset(m.bits.get(), 0, size ? size : 1);
        const uint8_t* in = streams[i];
        const size_t total = size * 8;
        size_t bit = 0;
        for (uint32_t k = 0; in && k < sizes[i] && bit < total; ++k) {
            const bool on = (in[k] & 0x80) != 0;
            const size_t run = std::min<size_t>(size_t(in[k] & 0x7F) + 1, total - bit);
            if (on)
                for (size_t j = 0; j < run; ++j) m.bits[(bit + j) / 8] |= uint8_t(0x80u >> ((bit + j) % 8));
            bit += run;
        }
    }
    maskCount = count;
    masksBuilt = true;
}

bool CSprite::PointInMask(int32_t px, int32_t py, const uint8_t* mask) const
{
    if (!mask) return true;
    const float fx = float(px), fy = float(py);
    if (!(fx >= bbox[0] && fx <= bbox[2] && fy >= bbox[1] && fy <= bbox[3])) return false;
    const int32_t d = SpriteTrunc(fx - bbox[0]), row = SpriteTrunc(fy - bbox[1]);
    const uint8_t byte = mask[size_t(row) * size_t(MaskRowBytes()) + size_t(d) / 8];
    return (byte >> (7 - (d % 8))) & 1;
}

// ---- two sprites ----

bool CSprite::PreciseCollision(const SpritePose& p1, const CSprite* other, const SpritePose& p2, bool byPixel) const
{
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_PRECISE_COLLISION);
    // A sprite without frames has no mask: its box is solid, as any maskless sprite's.
    if (!other || p1.xscale == 0 || p1.yscale == 0 || p2.xscale == 0 || p2.yscale == 0) return false;
    float X0, Y0;
    int32_t nx, ny;
    if (!SpriteSpan(std::max(p1.box.left, p2.box.left), std::min(p1.box.right, p2.box.right), &X0, &nx) ||
        !SpriteSpan(std::max(p1.box.top, p2.box.top), std::min(p1.box.bottom, p2.box.bottom), &Y0, &ny))
        return false;
    const Placed a(this, p1.frame, p1.x, p1.y, p1.xscale, p1.yscale, p1.angle, SpriteRotated(p1.angle));
    const Placed b(other, p2.frame, p2.x, p2.y, p2.xscale, p2.yscale, p2.angle, SpriteRotated(p2.angle));
    if (!byPixel && !a.rotated && !b.rotated) {
        const float* ba = bbox;
        const float* bb = other->bbox;
        const int words = SpriteWordScan(
            MaskSide{a.mask, a.rowBytes}, MaskSide{b.mask, b.rowBytes}, nx, ny,
            [&](int64_t i) { return PlacedMaskIndex(a.UnrotX(X0 + float(i)), ba[0], ba[2], a.mask); },
            [&](int64_t i) { return PlacedMaskIndex(b.UnrotX(X0 + float(i)), bb[0], bb[2], b.mask); },
            [&](int64_t j) { return PlacedMaskIndex(a.UnrotY(Y0 + float(j)), ba[1], ba[3], a.mask); },
            [&](int64_t j) { return PlacedMaskIndex(b.UnrotY(Y0 + float(j)), bb[1], bb[3], b.mask); });
        if (words >= 0) return words == 1;
    }
    if (!byPixel && SpriteLaneSafe(this) && SpriteLaneSafe(other)) return SpriteSampleLanes(a, b, X0, nx, Y0, ny);
    // Local coordinates are computed per sample column from the position, not
    // accumulated, so that long spans carry no rounding drift.
    for (int32_t i = 0; i < nx; ++i) {
        const float X = X0 + float(i);
        const float ax = a.UnrotX(X), bx = b.UnrotX(X);
        if ((!a.rotated && !a.InX(ax)) || (!b.rotated && !b.InX(bx))) continue;
        for (int32_t j = 0; j < ny; ++j) {
            const float Y = Y0 + float(j);
            const float alx = a.rotated ? a.RotX(X, Y) : ax, aly = a.rotated ? a.RotY(X, Y) : a.UnrotY(Y);
            if (!a.InX(alx) || !a.InY(aly) || !a.Pixel(alx, aly)) continue;
            const float blx = b.rotated ? b.RotX(X, Y) : bx, bly = b.rotated ? b.RotY(X, Y) : b.UnrotY(Y);
            if (!b.InX(blx) || !b.InY(bly) || !b.Pixel(blx, bly)) continue;
            return true;
        }
    }
    return false;
}

bool CSprite::PreciseCollisionCompat(const SpritePose& p1, const CSprite* other, const SpritePose& p2,
                                     bool byPixel) const
{
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_PRECISE_COLLISION);
    if (!other || MeetsNothing() || other->MeetsNothing()) return false;
    if (p1.xscale == 0 || p1.yscale == 0 || p2.xscale == 0 || p2.yscale == 0) return false;
    int32_t i0, i1, j0, j1;
    if (!SpriteIntRange(std::max(p1.box.left, p2.box.left), std::min(p1.box.right, p2.box.right), &i0, &i1) ||
        !SpriteIntRange(std::max(p1.box.top, p2.box.top), std::min(p1.box.bottom, p2.box.bottom), &j0, &j1))
        return false;
    const float lo = float(1.0 - Math_Epsilon), hi = float(1.0 + Math_Epsilon);
    auto unit = [&](float v) { return v >= lo && v <= hi; };
    const bool unscaled = unit(p1.xscale) && unit(p1.yscale) && unit(p2.xscale) && unit(p2.yscale);
    const bool rotated = SpriteRotated(p1.angle) || SpriteRotated(p2.angle);
    const CSprite* s[2] = {this, other};
    const SpritePose* p[2] = {&p1, &p2};
    const uint8_t* m[2] = {GetFrameMask(p1.frame), other->GetFrameMask(p2.frame)};
    // The word path over the integer samples, given each sprite's local
    // pixel of a room column (localX) and of a room row (localY).
    auto words = [&](auto localX, auto localY) {
        auto col = [&](int k) {
            return [&, k](int64_t i) {
                return PointMaskIndex(localX(k, int32_t(i0 + i)), s[k]->bbox[0], s[k]->bbox[2], m[k]);
            };
        };
        auto row = [&](int k) {
            return [&, k](int64_t j) {
                return PointMaskIndex(localY(k, int32_t(j0 + j)), s[k]->bbox[1], s[k]->bbox[3], m[k]);
            };
        };
        return SpriteWordScan(MaskSide{m[0], size_t(MaskRowBytes())}, MaskSide{m[1], size_t(other->MaskRowBytes())},
                              int64_t(i1) - i0 + 1, int64_t(j1) - j0 + 1, col(0), col(1), row(0), row(1));
    };
    if (unscaled && !rotated) {
        int32_t X[2], Y[2];
        for (int k = 0; k < 2; ++k) {
            X[k] = SpriteTrunc(std::nearbyint(p[k]->x)) - s[k]->xOrigin;
            Y[k] = SpriteTrunc(std::nearbyint(p[k]->y)) - s[k]->yOrigin;
        }
        if (!byPixel) {
            const int hit = words([&](int k, int32_t i) { return int32_t(int64_t(i) - X[k]); },
                                  [&](int k, int32_t j) { return int32_t(int64_t(j) - Y[k]); });
            if (hit >= 0) return hit == 1;
        }
        for (int32_t i = i0; i <= i1; ++i)
            for (int32_t j = j0; j <= j1; ++j)
                if (s[0]->PointInMask(int32_t(int64_t(i) - X[0]), int32_t(int64_t(j) - Y[0]), m[0]) &&
                    s[1]->PointInMask(int32_t(int64_t(i) - X[1]), int32_t(int64_t(j) - Y[1]), m[1]))
                    return true;
        return false;
    }
    // Mirrored axes sample from one pixel lower.
    float x[2], y[2], c[2], sn[2], ix[2], iy[2];
    for (int k = 0; k < 2; ++k) {
        x[k] = p[k]->xscale < 0 ? p[k]->x - 1 : p[k]->x;
        y[k] = p[k]->yscale < 0 ? p[k]->y - 1 : p[k]->y;
        SpriteTrig(p[k]->angle, &c[k], &sn[k]);
        ix[k] = 1.0f / p[k]->xscale, iy[k] = 1.0f / p[k]->yscale;
    }
    if (!byPixel && !rotated) {
        const int hit = words(
            [&](int k, int32_t i) { return SpriteTrunc((float(i) - x[k]) * ix[k] + float(s[k]->xOrigin)); },
            [&](int k, int32_t j) { return SpriteTrunc((float(j) - y[k]) * iy[k] + float(s[k]->yOrigin)); });
        if (hit >= 0) return hit == 1;
    }
    // Turned: the frame test and the pixel test together are the default
    // mode's box and pixel tests when the box lies in the frame (or a sprite
    // without a mask fills its frame), so the sampled path of that mode
    // answers, on the whole-number samples.
    auto sampled = [&](int k) {
        const CSprite* sk = s[k];
        const float* bb = sk->bbox;
        const bool full = bb[0] == 0 && bb[1] == 0 && bb[2] == float(sk->width - 1) && bb[3] == float(sk->height - 1);
        return SpriteLaneSafe(sk) && bb[0] >= 0 && bb[1] >= 0 && bb[2] <= float(sk->width - 1) &&
               bb[3] <= float(sk->height - 1) && (m[k] || full);
    };
    auto whole = [](int32_t lo, int32_t hi) { return lo > -4194304 && hi < 4194304; };
    if (!byPixel && rotated && sampled(0) && sampled(1) && whole(i0, i1) && whole(j0, j1)) {
        const Placed a(this, p1.frame, x[0], y[0], p1.xscale, p1.yscale, p1.angle, true);
        const Placed b(other, p2.frame, x[1], y[1], p2.xscale, p2.yscale, p2.angle, true);
        return SpriteSampleLanes(a, b, float(i0), i1 - i0 + 1, float(j0), j1 - j0 + 1);
    }
    for (int32_t i = i0; i <= i1; ++i)
        for (int32_t j = j0; j <= j1; ++j) {
            bool hit = true;
            for (int k = 0; hit && k < 2; ++k) {
                const float dx = float(i) - x[k], dy = float(j) - y[k];
                if (rotated) {
                    const float lx = (dy * sn[k] + dx * c[k]) * ix[k] + float(s[k]->xOrigin);
                    const float ly = (dy * c[k] - dx * sn[k]) * iy[k] + float(s[k]->yOrigin);
                    hit = lx >= 0 && lx < float(s[k]->width) && ly >= 0 && ly < float(s[k]->height) &&
                          s[k]->PointInMask(SpriteTrunc(lx), SpriteTrunc(ly), m[k]);
                } else {
                    hit = s[k]->PointInMask(SpriteTrunc(dx * ix[k] + float(s[k]->xOrigin)),
                                            SpriteTrunc(dy * iy[k] + float(s[k]->yOrigin)), m[k]);
                }
            }
            if (hit) return true;
        }
    return false;
}

// ---- points ----

bool CSprite::PrecisePoint(int32_t frame, float x, float y, float xscale, float yscale, float angle, float px,
                           float py) const
{
    if (MeetsNothing()) return false;
    const float dx = px - x, dy = py - y;
    float lx, ly;
    if (std::fabs(angle) < kSpriteAngleEpsilon) {
        lx = dx / xscale + float(xOrigin);
        ly = dy / yscale;
    } else {
        float c, sn;
        SpriteTrig(angle, &c, &sn);
        lx = (dy * sn + dx * c) / xscale + float(xOrigin);
        ly = (dy * c - dx * sn) / yscale;
    }
    return PointInMask(SpriteFloor(lx), SpriteFloor(float(yOrigin) + ly), GetFrameMask(frame));
}

bool CSprite::PrecisePointCompat(int32_t frame, int32_t x, int32_t y, int32_t px, int32_t py, float xscale,
                                 float yscale, float angle) const
{
    return PrecisePoint(frame, float(x) - 0.5f, float(y) - 0.5f, xscale, yscale, angle, float(px), float(py));
}

// ---- rectangles ----

bool CSprite::PreciseRectangle(const SpritePose& p, float l, float t, float r, float b) const
{
    const uint8_t* mask = GetFrameMask(p.frame);
    if (!mask) return true;
    if (MeetsNothing()) return false;
    float X0, Y0;
    int32_t nx, ny;
    if (!SpriteSpan(std::max(p.box.left, l), std::min(p.box.right, r), &X0, &nx) ||
        !SpriteSpan(std::max(p.box.top, t), std::min(p.box.bottom, b), &Y0, &ny))
        return false;
    const Placed a(this, p.frame, p.x, p.y, p.xscale, p.yscale, p.angle, SpriteRotated(p.angle));
    for (int32_t i = 0; i < nx; ++i) {
        const float X = X0 + float(i);
        if (!(X >= l && X <= r)) continue;
        const float ux = a.UnrotX(X);
        if (!a.rotated && !a.InX(ux)) continue;
        for (int32_t j = 0; j < ny; ++j) {
            const float Y = Y0 + float(j);
            if (!(Y >= t && Y <= b)) continue;
            const float lx = a.rotated ? a.RotX(X, Y) : ux, ly = a.rotated ? a.RotY(X, Y) : a.UnrotY(Y);
            if (a.InX(lx) && a.InY(ly) && a.Pixel(lx, ly)) return true;
        }
    }
    return false;
}

bool CSprite::PreciseRectangleCompat(const SpritePose& p, float l, float t, float r, float b) const
{
    const uint8_t* mask = GetFrameMask(p.frame);
    if (!mask) return true;
    if (MeetsNothing()) return false;
    int32_t i0, i1, j0, j1;
    if (!SpriteIntRange(std::max(p.box.left, l), std::min(p.box.right, r), &i0, &i1) ||
        !SpriteIntRange(std::max(p.box.top, t), std::min(p.box.bottom, b), &j0, &j1))
        return false;
    const float x = p.x - 0.5f, y = p.y - 0.5f;
    const bool plain = p.xscale == 1 && p.yscale == 1 && std::fabs(p.angle) < kSpriteAngleEpsilon;
    float c, sn;
    SpriteTrig(p.angle, &c, &sn);
    for (int32_t i = i0; i <= i1; ++i)
        for (int32_t j = j0; j <= j1; ++j) {
            const float dx = float(i) - x, dy = float(j) - y;
            const bool hit = plain ? PointInMask(SpriteTrunc(dx + float(xOrigin)), SpriteTrunc(dy + float(yOrigin)),
                                                 mask)
                                   : SpriteDividedSample(this, mask, dx, dy, p.xscale, p.yscale, c, sn);
            if (hit) return true;
        }
    return false;
}

// ---- lines ----

bool CSprite::PreciseLine(const SpritePose& p, float x1, float y1, float x2, float y2) const
{
    const uint8_t* mask = GetFrameMask(p.frame);
    if (!mask) return true;
    if (MeetsNothing()) return false;
    if (x1 == x2 && y1 == y2) {
        const float tx = std::trunc(p.x), ty = std::trunc(p.y);
        return PrecisePoint(p.frame, tx, ty, p.xscale, p.yscale, p.angle, x1, y1);
    }
    float c, sn;
    SpriteTrig(p.angle, &c, &sn);
    const bool byX = std::fabs(x2 - x1) >= std::fabs(y2 - y1);
    if (byX ? x1 > x2 : y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
    const float from = byX ? std::max(p.box.left, x1) : std::max(p.box.top, y1);
    const float to = byX ? std::min(p.box.right, x2) : std::min(p.box.bottom, y2);
    // Steps of one; a start so large that a step changes nothing ends the walk.
    for (float v = from; v <= to && v + 1 != v; v += 1) {
        const float X = byX ? v : x1 + (v - y1) * (x2 - x1) / (y2 - y1);
        const float Y = byX ? y1 + (v - x1) * (y2 - y1) / (x2 - x1) : v;
        if (SpriteDividedSample(this, mask, X - p.x, Y - p.y, p.xscale, p.yscale, c, sn)) return true;
    }
    return false;
}

bool CSprite::PreciseLineCompat(const SpritePose& p, float x1, float y1, float x2, float y2) const
{
    const uint8_t* mask = GetFrameMask(p.frame);
    if (!mask) return true;
    if (MeetsNothing()) return false;
    if (x1 == x2 || y1 == y2) return PreciseRectangleCompat(p, x1, std::min(y1, y2), x2, std::max(y1, y2));
    float c, sn;
    SpriteTrig(p.angle, &c, &sn);
    const bool byY = std::fabs(x2 - x1) < std::fabs(y2 - y1);
    if (byY ? y1 > y2 : x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
    int32_t k0, k1;
    if (!(byY ? SpriteIntRange(std::max(p.box.top, y1), std::min(p.box.bottom, y2), &k0, &k1)
              : SpriteIntRange(std::max(p.box.left, x1), std::min(p.box.right, x2), &k0, &k1)))
        return false;
    const float x = p.x - 0.5f, y = p.y - 0.5f;
    for (int32_t k = k0; k <= k1; ++k) {
        const float v = float(k);
        const float X = byY ? x1 + (v - y1) * (x2 - x1) / (y2 - y1) : v;
        const float Y = byY ? v : y1 + (v - x1) * (y2 - y1) / (x2 - x1);
        if (SpriteDividedSample(this, mask, X - x, Y - y, p.xscale, p.yscale, c, sn)) return true;
    }
    return false;
}

// ---- ellipses ----

bool CSprite::PreciseEllipse(const SpritePose& p, float l, float t, float r, float b) const
{
    const uint8_t* mask = GetFrameMask(p.frame);
    if (!mask) return true;
    if (MeetsNothing()) return false;
    const float cx = (r + l) / 2, cy = (b + t) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    int32_t i0, i1, j0, j1;
    if (!SpriteIntRange(std::max(p.box.left, l), std::min(p.box.right, r), &i0, &i1) ||
        !SpriteIntRange(std::max(p.box.top, t), std::min(p.box.bottom, b), &j0, &j1))
        return false;
    const bool plain = p.xscale == 1 && p.yscale == 1 && std::fabs(p.angle) < kSpriteAngleEpsilon;
    const int32_t X = SpriteTrunc(p.x), Y = SpriteTrunc(p.y);
    float c, sn;
    SpriteTrig(p.angle, &c, &sn);
    for (int32_t i = i0; i <= i1; ++i)
        for (int32_t j = j0; j <= j1; ++j) {
            const float u = (float(i) - cx) / rx, v = (float(j) - cy) / ry;
            if (!(u * u + v * v <= 1)) continue;
            const bool hit = plain ? PointInMask(int32_t(int64_t(xOrigin) - X + i), int32_t(int64_t(yOrigin) + j - Y),
                                                 mask)
                                   : SpriteDividedSample(this, mask, float(i) - (p.x - 0.5f),
                                                         float(j) - (p.y - 0.5f), p.xscale, p.yscale, c, sn);
            if (hit) return true;
        }
    return false;
}

// ---- the table ----

namespace {

struct SpriteTable {
    std::vector<std::unique_ptr<CSprite>> sprites;
    std::vector<std::unique_ptr<std::string>> names; // stable texts: sprites point at them
    std::unordered_map<std::string, int32_t> byName;
};

SpriteTable& Table()
{
    static SpriteTable t;
    return t;
}

void SpriteUnname(int32_t index)
{
    SpriteTable& t = Table();
    std::unique_ptr<std::string>& name = t.names[size_t(index)];
    if (!name) return;
    auto it = t.byName.find(*name);
    if (it != t.byName.end() && it->second == index) t.byName.erase(it);
    name.reset();
}

} // namespace

void Sprite_Init() { Sprite_FreeAll(); }

void Sprite_FreeAll()
{
    SpriteTable& t = Table();
    t.sprites.clear();
    t.names.clear();
    t.byName.clear();
}

CSprite* Sprite_FromIndex(int32_t index)
{
    const SpriteTable& t = Table();
    return index >= 0 && size_t(index) < t.sprites.size() ? t.sprites[size_t(index)].get() : nullptr;
}

const SkeletonSource* Sprite_SkeletonSource(const CSprite* sprite)
{
    if (!sprite || sprite->kind != 2 || !sprite->skeleton) return nullptr;
    return sprite->skeleton->IsValid() ? sprite->skeleton.get() : nullptr;
}

bool Sprite_Exists(int32_t index) { return Sprite_FromIndex(index) != nullptr; }
int32_t Sprite_SlotCount() { return int32_t(Table().sprites.size()); }
int32_t Sprite_Count()
{
    const auto& sprites = Table().sprites;
    return int32_t(std::count_if(sprites.begin(), sprites.end(), [](const auto& s) { return s != nullptr; }));
}

const char* Sprite_GetName(int32_t index)
{
    return Sprite_Exists(index) && Table().names[size_t(index)] ? Table().names[size_t(index)]->c_str() : "<undefined>";
}

int32_t Sprite_FindByName(const char* name)
{
    if (!name) return -1;
    const SpriteTable& t = Table();
    auto it = t.byName.find(name);
    return it == t.byName.end() ? -1 : it->second;
}

void Sprite_SetSlot(int32_t index, std::unique_ptr<CSprite> sprite, const char* name)
{
    if (index < 0) return;
    SpriteTable& t = Table();
    if (size_t(index) >= t.sprites.size()) {
        t.sprites.resize(size_t(index) + 1);
        t.names.resize(size_t(index) + 1);
    }
    SpriteUnname(index);
    t.sprites[size_t(index)] = std::move(sprite);
    CSprite* s = t.sprites[size_t(index)].get();
    if (!s) return;
    t.names[size_t(index)] = std::make_unique<std::string>(name ? name : "");
    t.byName[*t.names[size_t(index)]] = index;
    s->index = index;
    s->name = t.names[size_t(index)]->c_str();
}

void Sprite_SetMadeSlot(int32_t index, std::unique_ptr<CSprite> sprite)
{
    char name[32];
    std::snprintf(name, sizeof name, "__newsprite%d", index);
    Sprite_SetSlot(index, std::move(sprite), name);
}

int32_t Sprite_AddMade(std::unique_ptr<CSprite> sprite)
{
    const int32_t index = Sprite_SlotCount();
    Sprite_SetMadeSlot(index, std::move(sprite));
    return index;
}

int32_t Sprite_AddEmpty() { return Sprite_AddMade(std::make_unique<CSprite>()); }

bool Sprite_Delete(int32_t index)
{
    if (!Sprite_Exists(index)) return false;
    SpriteUnname(index);
    Table().sprites[size_t(index)].reset();
    return true;
}
