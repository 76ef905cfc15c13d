/*
 * Describes pixel and vertex formats: their size, what they may be used for, and the conversion
 * between stored bytes and four floats in red, green, blue, alpha order. Loading fills absent
 * components with 0 and alpha or w with 1, and storing drops the components a format lacks. The
 * predicates and the conversion switches must agree, since device creation admits formats by the
 * predicates. Nothing here keeps state, and an unlisted format is harmless: size 0, default values
 * on load, no write on store.
 */
#include "gpu/format.h"

#include <cstring>

namespace gpu {

// Zero means no size per texel, which callers use as the test for an unsupported format, so a new
// format must be added here before textures can use it.
uint32_t Format_Bytes(Format format)
{
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return 16;
    case DXGI_FORMAT_R32G32B32_FLOAT: return 12;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R32G32_FLOAT: return 8;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R24G8_TYPELESS:
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    case DXGI_FORMAT_R24_UNORM_X8_TYPELESS: return 4;
    case DXGI_FORMAT_R8G8_UNORM:
    case DXGI_FORMAT_R16_FLOAT:
    case DXGI_FORMAT_B4G4R4A4_UNORM: return 2;
    case DXGI_FORMAT_R8_UNORM: return 1;
    default: return 0;
    }
}

// R24G8_TYPELESS counts as depth so that one texture can serve as a depth target and also be
// sampled through an R24_UNORM_X8_TYPELESS view.
bool Format_IsDepth(Format format)
{
    return format == DXGI_FORMAT_D24_UNORM_S8_UINT || format == DXGI_FORMAT_R24G8_TYPELESS;
}

// These are the formats Format_Store can write; one added here without a case there would be
// accepted as a target and keep its old bytes.
bool Format_IsRenderable(Format format)
{
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R8G8_UNORM:
    case DXGI_FORMAT_R16_FLOAT:
    case DXGI_FORMAT_R8_UNORM:
    case DXGI_FORMAT_B4G4R4A4_UNORM: return true;
    default: return false;
    }
}

bool Format_IsSampleable(Format format)
{
    return Format_IsRenderable(format) || format == DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
}

// Must match the cases of Format_LoadVertex: CreateInputLayout rejects whatever is refused here.
bool Format_IsVertexElement(Format format)
{
    return format == DXGI_FORMAT_R32G32B32A32_FLOAT || format == DXGI_FORMAT_R32G32B32_FLOAT ||
           format == DXGI_FORMAT_R32G32_FLOAT || format == DXGI_FORMAT_R32_FLOAT ||
           format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM;
}

// Widens exactly, since every half has a float equal to it. The exponent bias moves from 15 to
// 127: 0x3C00 has exponent 15, which becomes 127, giving 1.0.
float Pixel_HalfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else { // subnormal: normalise
            // Subnormals have no implicit leading 1, so the mantissa shifts up until bit 10 is
            // set, and each shift lowers the exponent. 0x0001 takes 10 shifts, from 113 to 103,
            // which is 2^-24.
            exponent = 127 - 15 + 1;
            while ((mantissa & 0x400) == 0) {
                mantissa <<= 1;
                --exponent;
            }
            bits = sign | (exponent << 23) | ((mantissa & 0x3FF) << 13);
        }
    } else if (exponent == 31) {
        // Infinity and NaN: a zero mantissa stays infinity, and a NaN keeps its payload bits.
        bits = sign | 0x7F800000 | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Rounds to nearest, ties to even, by comparing the bits shifted out with half a unit.
uint16_t Pixel_HalfFromFloat(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
    const int32_t exponent = int32_t((bits >> 23) & 0xFF);
    uint32_t mantissa = bits & 0x7FFFFF;
    // A NaN must keep a nonzero mantissa or it would turn into infinity, so one fixed bit is set
    // and the payload is dropped.
    if (exponent == 255) return uint16_t(sign | 0x7C00 | (mantissa ? 0x200 : 0));
    const int32_t e = exponent - 127 + 15;
    if (e >= 31) return uint16_t(sign | 0x7C00);
    if (e <= 0) {
        // Below 2^-25, under half the smallest subnormal, so the result is a zero that keeps its
        // sign. Float zeros and subnormals end here too.
        if (e < -10) return sign;
        // Makes the implicit leading 1 explicit, because a subnormal half has to store it. For
        // 2^-15, e is 0 and the shift 14, giving 0x200.
        mantissa |= 0x800000;
        const uint32_t shift = uint32_t(14 - e);
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1);
        const uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1))) ++half;
        return uint16_t(sign | half);
    }
    uint32_t half = (uint32_t(e) << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1FFF;
    // 65520 shows the carry: 0x7BFF with a tie of 0x1000 is odd, so it rounds up to 0x7C00,
    // infinity.
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half; // may carry into the exponent: still right
    return uint16_t(sign | half);
}

namespace {
// Copies through memcpy because texel and vertex addresses need not be aligned for a float.
float ReadFloat(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
void WriteFloat(uint8_t* p, float f) { std::memcpy(p, &f, 4); }
// Puts the low byte first whatever the host's byte order; Write16 is the exact inverse.
uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void Write16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
uint8_t Unorm4_FromFloat(float x)
{
    // Written so that NaN fails the comparison and becomes 0; the conversion to an integer below
    // needs a value in range.
    x = x > 0.0f ? x : 0.0f;
    x = x < 1.0f ? x : 1.0f;
    // Adding 0.5 rounds to nearest: 0.5 becomes 8.0 and stores 8, while 1.0 stores 15.
    return uint8_t(int32_t(x * 15.0f + 0.5f));
}
} // namespace

void Format_Load(Format format, const uint8_t* t, float out[4])
{
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        for (int i = 0; i < 4; ++i) out[i] = ReadFloat(t + 4 * i);
        break;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
        for (int i = 0; i < 4; ++i) out[i] = Pixel_HalfToFloat(Read16(t + 2 * i));
        break;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        for (int i = 0; i < 4; ++i) out[i] = float(t[i]) * kInv255;
        break;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
        out[0] = float(t[2]) * kInv255;
        out[1] = float(t[1]) * kInv255;
        out[2] = float(t[0]) * kInv255;
        out[3] = float(t[3]) * kInv255;
        break;
    case DXGI_FORMAT_R32_FLOAT: out[0] = ReadFloat(t); break;
    case DXGI_FORMAT_R8G8_UNORM:
        out[0] = float(t[0]) * kInv255;
        out[1] = float(t[1]) * kInv255;
        break;
    case DXGI_FORMAT_R16_FLOAT: out[0] = Pixel_HalfToFloat(Read16(t)); break;
    case DXGI_FORMAT_R8_UNORM: out[0] = float(t[0]) * kInv255; break;
    case DXGI_FORMAT_B4G4R4A4_UNORM: {
        // Blue sits in the lowest four bits and alpha in the highest: 0xF800 reads as red 8/15,
        // green and blue 0, alpha 1.
        const uint16_t v = Read16(t);
        out[2] = float(v & 15) / 15.0f;
        out[1] = float((v >> 4) & 15) / 15.0f;
        out[0] = float((v >> 8) & 15) / 15.0f;
        out[3] = float((v >> 12) & 15) / 15.0f;
        break;
    }
    case DXGI_FORMAT_R24_UNORM_X8_TYPELESS:
    case DXGI_FORMAT_R24G8_TYPELESS:
    case DXGI_FORMAT_D24_UNORM_S8_UINT: {
        // Depth is the low 24 bits; the fourth byte holds stencil or padding and is left out.
        // 0xFFFFFF maps to exactly 1.0.
        const uint32_t v = uint32_t(t[0]) | (uint32_t(t[1]) << 8) | (uint32_t(t[2]) << 16);
        out[0] = float(double(v) / 16777215.0);
        break;
    }
    default: break;
    }
}

// The inverse of Format_Load for renderable formats, up to rounding. Depth formats have no case,
// so passing one leaves t untouched.
void Format_Store(Format format, const float in[4], uint8_t* t)
{
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        for (int i = 0; i < 4; ++i) WriteFloat(t + 4 * i, in[i]);
        break;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
        for (int i = 0; i < 4; ++i) Write16(t + 2 * i, Pixel_HalfFromFloat(in[i]));
        break;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        for (int i = 0; i < 4; ++i) t[i] = Unorm8_FromFloat(in[i]);
        break;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
        t[0] = Unorm8_FromFloat(in[2]);
        t[1] = Unorm8_FromFloat(in[1]);
        t[2] = Unorm8_FromFloat(in[0]);
        t[3] = Unorm8_FromFloat(in[3]);
        break;
    case DXGI_FORMAT_R32_FLOAT: WriteFloat(t, in[0]); break;
    case DXGI_FORMAT_R8G8_UNORM:
        t[0] = Unorm8_FromFloat(in[0]);
        t[1] = Unorm8_FromFloat(in[1]);
        break;
    case DXGI_FORMAT_R16_FLOAT: Write16(t, Pixel_HalfFromFloat(in[0])); break;
    case DXGI_FORMAT_R8_UNORM: t[0] = Unorm8_FromFloat(in[0]); break;
    case DXGI_FORMAT_B4G4R4A4_UNORM:
        // Each value is at most 15, so the shifted fields cannot overlap.
        Write16(t, uint16_t(Unorm4_FromFloat(in[2]) | (Unorm4_FromFloat(in[1]) << 4) |
                            (Unorm4_FromFloat(in[0]) << 8) | (Unorm4_FromFloat(in[3]) << 12)));
        break;
    default: break;
    }
}

void Format_LoadVertex(Format format, const uint8_t* e, float out[4])
{
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        for (int i = 0; i < 4; ++i) out[i] = ReadFloat(e + 4 * i);
        break;
    case DXGI_FORMAT_R32G32B32_FLOAT:
        for (int i = 0; i < 3; ++i) out[i] = ReadFloat(e + 4 * i);
        break;
    case DXGI_FORMAT_R32G32_FLOAT:
        for (int i = 0; i < 2; ++i) out[i] = ReadFloat(e + 4 * i);
        break;
    case DXGI_FORMAT_R32_FLOAT: out[0] = ReadFloat(e); break;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM: Format_Load(format, e, out); break;
    default: break;
    }
}

// Gives the same values as calling Format_LoadVertex per vertex, but picks the format once per
// batch. stride counts bytes and outStride counts floats: with 20 and 8, vertex 2 is read at byte
// 40 and written at float 16. Four floats are written per vertex, so an outStride below 4 would
// overwrite the previous one.
void Format_LoadVertices(Format format, const uint8_t* first, uint32_t stride, uint32_t count, float* out,
                         uint32_t outStride)
{
    // Components read as floats, the rest 0 (w 1).
    auto floats = [&](int n) {
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t* e = first + size_t(k) * stride;
            float* o = out + size_t(k) * outStride;
            o[0] = o[1] = o[2] = 0.0f;
            o[3] = 1.0f;
            for (int i = 0; i < n; ++i) o[i] = ReadFloat(e + 4 * i);
        }
    };
    // Colour bytes as Format_Load reads them, without its call per vertex
    // (the batch's every vertex has one).
    auto bytes = [&](int r, int g, int b) {
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t* e = first + size_t(k) * stride;
            float* o = out + size_t(k) * outStride;
            o[0] = float(e[r]) * kInv255;
            o[1] = float(e[g]) * kInv255;
            o[2] = float(e[b]) * kInv255;
            o[3] = float(e[3]) * kInv255;
        }
    };
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: floats(4); break;
    case DXGI_FORMAT_R32G32B32_FLOAT: floats(3); break;
    case DXGI_FORMAT_R32G32_FLOAT: floats(2); break;
    case DXGI_FORMAT_R32_FLOAT: floats(1); break;
    // The arguments are the byte positions of red, green and blue; alpha is byte 3 in both
    // layouts.
    case DXGI_FORMAT_R8G8B8A8_UNORM: bytes(0, 1, 2); break;
    case DXGI_FORMAT_B8G8R8A8_UNORM: bytes(2, 1, 0); break;
    default:
        // Formats outside the list still get defined output, 0, 0, 0, 1 for each vertex.
        for (uint32_t k = 0; k < count; ++k) Format_LoadVertex(format, first + size_t(k) * stride, out + size_t(k) * outStride);
        break;
    }
}

} // namespace gpu
