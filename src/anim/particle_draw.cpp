#include "anim/particle_draw.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "anim/particle_system.h"
#include "builtins/builtin_images.h"
#include "core/matrix.h"
#include "draw/skeleton_sprite.h"
#include "draw/sprite_draw.h"
#include "gfx/box_run.h"
#include "gfx/draw_helpers.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/texture_page.h"
#include "gfx/texture_page_data.h"
#include "gfx/textured_quad.h"
#include "gfx/vertex_batch.h"
#include "platform/frame_pacer.h"
#include "skeleton/skeleton_kit.h"
#include "world/colour.h"
#include "world/layer.h"
#include "world/sprites.h"

namespace
{

constexpr int32_t kBuiltinImageCount = 17;
constexpr const char* kShapeNames[kParticleShapes] = {
    "pt_shape_pixel",  "pt_shape_disk",  "pt_shape_square", "pt_shape_line",      "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring",  "pt_shape_sphere", "pt_shape_flare",     "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow"};
// The blend-factor render states a list saves and puts back.
constexpr int32_t kBlendStates[4] = {6, 7, 34, 35};

std::vector<uint8_t> s_imageBlock;
GRTexture* s_shapeTextures[kParticleShapes] = {};
TexturePageEntry* s_shapeOverrides[kParticleShapes] = {};

float Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// A fixed hash of a pixel: 0 to 1.
float Noise(int x, int y)
{
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xFF) / 255.0f;
}

// The coverage of shape s at pixel (x, y) of 64 x 64, and its brightness.
// With (dx, dy) the offset of the pixel's centre from the image's centre, in
// pixels, r its distance over 32 and a its angle:
//   0 pixel      a centred 4 x 4 block
//   1 disk       a filled circle of radius 32, one pixel of soft edge
//   2 square     every pixel
//   3 line       a horizontal bar 4 pixels high over the whole width
//   4 star       five points: r <= 0.35 + 0.65 |cos(2.5 a)|^6
//   5 circle     an outline: |r - 0.9| <= 0.06
//   6 ring       a soft ring: exp(-((r - 0.7) / 0.12)^2)
//   7 sphere     a filled circle lit towards its centre: brightness sqrt(1 - r^2)
//   8 flare      a glow: exp(-5 r)
//   9 spark      two crossed rays: exp(-24 |ny|) (1 - |nx|) and the same turned (n = d / 32)
//   10 explosion a disk ragged by noise: (1 - r) (0.6 + 0.4 noise), inside r < 1
//   11 cloud     a soft disk: (1 - r^2)^2
//   12 smoke     a thin soft disk: 0.6 (1 - r)^2 (0.7 + 0.3 noise)
//   13 snow      six arms 1.5 pixels wide at multiples of 60 degrees, out to r = 0.9
void ShapePixel(int s, int x, int y, float& alpha, float& bright)
{
    const float dx = static_cast<float>(x) + 0.5f - 32, dy = static_cast<float>(y) + 0.5f - 32;
    const float d = std::sqrt(dx * dx + dy * dy), r = d / 32;
    const float a = std::atan2(dy, dx);
    bright = 1;
    switch (s) {
    case 0: alpha = std::fabs(dx) < 2 && std::fabs(dy) < 2 ? 1 : 0; break;
    case 1: alpha = Clamp01(32 - d); break;
    case 2: alpha = 1; break;
    case 3: alpha = std::fabs(dy) < 2 ? 1 : 0; break;
    case 4: alpha = r <= 0.35f + 0.65f * std::pow(std::fabs(std::cos(2.5f * a)), 6.0f) ? 1 : 0; break;
    case 5: alpha = std::fabs(r - 0.9f) <= 0.06f ? 1 : 0; break;
    case 6: alpha = std::exp(-((r - 0.7f) / 0.12f) * ((r - 0.7f) / 0.12f)); break;
    case 7:
        alpha = r <= 1 ? 1 : 0;
        bright = r <= 1 ? std::sqrt(1 - r * r) : 0;
        break;
    case 8: alpha = std::exp(-5 * r); break;
    case 9: {
        const float nx = std::fabs(dx / 32), ny = std::fabs(dy / 32);
        alpha = Clamp01(std::fmax(std::exp(-24 * ny) * (1 - nx), std::exp(-24 * nx) * (1 - ny)));
        break;
    }
    case 10: alpha = r < 1 ? (1 - r) * (0.6f + 0.4f * Noise(x, y)) : 0; break;
    case 11: alpha = r < 1 ? (1 - r * r) * (1 - r * r) : 0; break;
    case 12: alpha = r < 1 ? 0.6f * (1 - r) * (1 - r) * (0.7f + 0.3f * Noise(x, y)) : 0; break;
    default: {
        float best = 1e9f;
        for (int k = 0; k < 3; ++k) {
            const float t = static_cast<float>(k) * 1.0471976f; // arms at k x 60 degrees (both directions)
            best = std::fmin(best, std::fabs(-std::sin(t) * dx + std::cos(t) * dy));
        }
        alpha = best <= 1.5f && r <= 0.9f ? 1 : 0;
        break;
    }
    }
}

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A "RAW " blob: magic, width, height, 0 (32-bit pixels), then RGBA rows.
std::vector<uint8_t> RawImage(int32_t side, int shape)
{
    std::vector<uint8_t> b(16 + static_cast<size_t>(side * side * 4), 0xFF);
    std::memcpy(b.data(), "RAW ", 4);
    PutU32(b, 4, static_cast<uint32_t>(side));
    PutU32(b, 8, static_cast<uint32_t>(side));
    PutU32(b, 12, 0);
    if (shape < 0) return b; // a white pixel
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            float alpha = 0, bright = 1;
            ShapePixel(shape, x, y, alpha, bright);
            uint8_t* p = &b[16 + static_cast<size_t>((y * side + x) * 4)];
            p[0] = p[1] = p[2] = static_cast<uint8_t>(std::lround(Clamp01(bright) * 255));
            p[3] = static_cast<uint8_t>(std::lround(Clamp01(alpha) * 255));
        }
    return b;
}

// What a stretched animation spreads over a particle's life: the frames of
// the sprite or, for a skeleton sprite (whose image index counts seconds),
// the length of its skeleton's first animation (0 without one).
float StretchLength(const CSprite& sprite)
{
    if (sprite.kind != 2) return static_cast<float>(sprite.frameCount);
    const CSkeletonSprite* skeleton = SkeletonSprite_Of(&sprite);
    if (!skeleton || skeleton->skeletonData->animationsCount <= 0) return 0;
    return skeleton->skeletonData->animations[0]->duration;
}

// The wiggles' wave of period 16 (a triangle from -1 to 1 and back), worked
// out once: a lookup in place of a branch that the particles' seeds make
// unpredictable.
struct Tri16Wave {
    float at[16];
    constexpr Tri16Wave() : at()
    {
        for (int32_t k = 0; k < 16; ++k) {
            float q = static_cast<float>(k) * 0.25f;
            if (q > 2) q = 4 - q;
            at[k] = q - 1;
        }
    }
};
constexpr Tri16Wave kTri16;

// The wave at a whole number (k mod 16, positive, is its low four bits).
float Tri16(int64_t k) { return kTri16.at[k & 15]; }

// Shape quads go to the device as runs of quad corners (four a quad, drawn
// as the two triangles a, b, c, c, d, a), reserved for many particles at
// once (as many as the list has left, up to kRunQuads): a reservation per
// quad cost more than the quad. The room left is given back before anything
// else draws (a blend change, a sprite or override image) and when the list
// is done, so the run holds just the quads written, in list order, as one
// reservation per quad would leave it.
class ShapeRun {
public:
    static constexpr int32_t kRunQuads = 512;
    ~ShapeRun() { Release(); }
    // Room for one quad of the texture; `left` quads at most are still to come.
    GRVertexTextured* Next(GRTexture* texture, int32_t left)
    {
        if ((texture != texture_ || at_ == end_) && !Refill(texture, left)) return nullptr;
        GRVertexTextured* v = at_;
        at_ += 4;
        return v;
    }
    float Depth() const { return depth_; }
    void Release()
    {
        if (at_ != end_) GR_BoxRun_Unreserve(static_cast<int32_t>(end_ - at_) / 4);
        at_ = end_ = nullptr;
        texture_ = nullptr;
    }

private:
    // Out of line: the particle loop keeps its values in registers.
    __attribute__((noinline)) bool Refill(GRTexture* texture, int32_t left)
    {
        Release();
        const int32_t quads = std::max(1, std::min(left, kRunQuads));
        at_ = GR_BoxRun_Reserve(texture, quads);
        if (!at_) return false;
        end_ = at_ + 4 * quads;
        texture_ = texture;
        depth_ = Draw_CurrentDepth();
        return true;
    }
    GRVertexTextured* at_ = nullptr;
    GRVertexTextured* end_ = nullptr;
    GRTexture* texture_ = nullptr;
    float depth_ = 0;
};

#if defined(__SSE2__)
// The four vertices of corners 1, 2, 3, 4, given the corners' x, y and
// colours a lane each: transposed into (colour, x, y, z) per corner, they
// and the texture coordinates around them make the 96 bytes in six 16-byte
// stores (a vertex is 24 bytes: u, v, colour, x, y, z).
void StoreQuad(GRVertexTextured* v, __m128 x, __m128 y, __m128 colours, __m128 z)
{
    const __m128 t0 = _mm_unpacklo_ps(colours, x), t1 = _mm_unpacklo_ps(y, z);
    const __m128 t2 = _mm_unpackhi_ps(colours, x), t3 = _mm_unpackhi_ps(y, z);
    const __m128 c0 = _mm_movelh_ps(t0, t1), c1 = _mm_movehl_ps(t1, t0);
    const __m128 c2 = _mm_movelh_ps(t2, t3), c3 = _mm_movehl_ps(t3, t2);
    // Texture coordinates: (0, 0) then (1, 0); (1, 1) then (0, 1).
    const __m128 uvA = _mm_setr_ps(0, 0, 1, 0), uvB = _mm_setr_ps(1, 1, 0, 1);
    const __m128 out[6] = {_mm_movelh_ps(uvA, c0), _mm_movehl_ps(uvA, c0), c1,
                           _mm_movelh_ps(uvB, c2), _mm_movehl_ps(uvB, c2), c3};
    char* bytes = reinterpret_cast<char*>(v);
    for (int k = 0; k < 6; ++k) _mm_storeu_ps(reinterpret_cast<float*>(bytes + 16 * k), out[k]);
}

// The corner colours a lane each, loaded once per colour.
struct QuadColours {
    __m128 lanes = _mm_setzero_ps();
    void Set(const uint32_t corners[4]) { lanes = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(corners))); }
};

// The corners are worked out four lanes at once with the scalar order of
// operations ((X + dx cos) + dy sin, (Y - dx sin) + dy cos), so every lane
// holds the bits one corner at a time would.
// A turned quad, out of line: the trigonometry's call would make the
// particle loop keep its values on the stack.
__attribute__((noinline)) void StoreTurnedQuad(GRVertexTextured* v, __m128 X, __m128 Y, __m128 dx, __m128 dy,
                                               float angle, __m128 colours, __m128 z)
{
    const float th = angle * 0.017453292f;
    const __m128 c = _mm_set1_ps(std::cos(th)), s = _mm_set1_ps(std::sin(th));
    const __m128 x = _mm_add_ps(_mm_add_ps(X, _mm_mul_ps(dx, c)), _mm_mul_ps(dy, s));
    const __m128 y = _mm_add_ps(_mm_sub_ps(Y, _mm_mul_ps(dx, s)), _mm_mul_ps(dy, c));
    StoreQuad(v, x, y, colours, z);
}

void ShapeQuad(GRVertexTextured* v, float z, float px, float py, float hx, float hy, float angle,
               const QuadColours& colours)
{
    // The centre's x and y at once: truncated to whole pixels where their
    // magnitude is below 2^31 (a NaN's is not), else kept.
    const __m128 p = _mm_unpacklo_ps(_mm_set_ss(px), _mm_set_ss(py));
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), p);
    const __m128 small = _mm_cmplt_ps(magnitude, _mm_set1_ps(2147483648.0f));
    const __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(p));
    const __m128 centre = _mm_or_ps(_mm_and_ps(small, whole), _mm_andnot_ps(small, p));
    const __m128 X = _mm_shuffle_ps(centre, centre, 0x00), Y = _mm_shuffle_ps(centre, centre, 0x55);
    const __m128 dx = _mm_setr_ps(-hx, hx, hx, -hx), dy = _mm_setr_ps(-hy, -hy, hy, hy);
    // An unturned quad needs no trigonometry.
    if (std::fabs(angle) >= 0.0001f) [[unlikely]]
        StoreTurnedQuad(v, X, Y, dx, dy, angle, colours.lanes, _mm_set1_ps(z));
    else
        StoreQuad(v, _mm_add_ps(X, dx), _mm_add_ps(Y, dy), colours.lanes, _mm_set1_ps(z));
}
#else
// Truncation that cannot overflow (the quad's centre).
float WholeCentre(float v) { return std::fabs(v) < 2147483648.0f ? static_cast<float>(static_cast<int32_t>(v)) : v; }

struct QuadColours {
    uint32_t lanes[4] = {};
    void Set(const uint32_t corners[4]) { std::memcpy(lanes, corners, sizeof lanes); }
};

void ShapeQuad(GRVertexTextured* v, float z, float px, float py, float hx, float hy, float angle,
               const QuadColours& colours)
{
    const float X = WholeCentre(px), Y = WholeCentre(py);
    const float off[4][2] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
    float cx[4], cy[4];
    const bool turned = std::fabs(angle) >= 0.0001f;
    // An unturned quad needs no trigonometry (its corners never read it).
    float c = 1, s = 0;
    if (turned) {
        const float th = angle * 0.017453292f;
        c = std::cos(th);
        s = std::sin(th);
    }
    for (int k = 0; k < 4; ++k) {
        cx[k] = turned ? X + off[k][0] * c + off[k][1] * s : X + off[k][0];
        cy[k] = turned ? Y - off[k][0] * s + off[k][1] * c : Y + off[k][1];
    }
    static constexpr float kUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) v[k] = GRVertexTextured{kUV[k][0], kUV[k][1], colours.lanes[k], cx[k], cy[k], z};
}
#endif

// What a particle of a type is drawn from, worked out when the list reaches
// a particle of another type: a sprite, an override image, a shape texture
// (none of the three: nothing), or the end of the list's drawing (a sprite
// without frames, a shape outside the table).
struct TypeSource {
    const CParticleType* type = nullptr;
    const CSprite* sprite = nullptr;
    TexturePageEntry* image = nullptr;
    GRTexture* texture = nullptr;
    bool stops = false;
    void Set(const CParticleType* t)
    {
        type = t;
        sprite = Sprite_FromIndex(t->sprite);
        image = nullptr;
        texture = nullptr;
        if (sprite) {
            stops = sprite->frameCount <= 0;
        } else {
            stops = t->shape < 0 || t->shape >= kParticleShapes;
            if (!stops) {
                image = s_shapeOverrides[t->shape];
                texture = s_shapeTextures[t->shape];
            }
        }
    }
};

// The colour and alpha of a particle drawn by a system with a blend colour
// and alpha: neighbours mostly share (born together) a colour and alpha, so
// the work is redone only when they change.
class ParticleColour {
public:
    ParticleColour(const CParticleSystem& s, uint32_t colour, float alpha)
        : system_(static_cast<uint32_t>(s.colour) & 0xFFFFFF), systemAlpha_(s.alpha), colour_(colour), alpha_(alpha)
    {
    }
    void For(const CParticle& p)
    {
        const uint32_t alphaBits = std::bit_cast<uint32_t>(p.alpha);
        if (!(known_ && p.colour == lastColour_ && alphaBits == lastAlpha_)) Change(p, alphaBits);
    }
    uint32_t c = 0;
    float a = 0;
    QuadColours quad;

private:
    // Out of line, as the turned quad's corners are.
    __attribute__((noinline)) void Change(const CParticle& p, uint32_t alphaBits)
    {
        known_ = true;
        lastColour_ = p.colour;
        lastAlpha_ = alphaBits;
        c = Colour_Multiply(system_, Colour_Multiply(static_cast<uint32_t>(p.colour) & 0xFFFFFF, colour_));
        a = systemAlpha_ * p.alpha * alpha_;
        uint32_t corners[4];
        Draw_ColourCorners(c, a, corners);
        quad.Set(corners);
    }
    uint32_t system_;
    float systemAlpha_;
    uint32_t colour_;
    float alpha_;
    bool known_ = false;
    int32_t lastColour_ = 0;
    uint32_t lastAlpha_ = 0;
};

// The particles' wiggles: w1 (the angle's) and w2 (the sizes').
float AngleWiggle(const CParticle& p) { return Tri16(static_cast<int64_t>(p.age) + 2 * static_cast<int64_t>(p.seed)); }
float SizeWiggle(const CParticle& p) { return Tri16(static_cast<int64_t>(p.age) + p.seed); }

// Draws the particles from i on while they have life and the type of the
// first (a shape texture's), as quads in the run; the index it stopped at.
// The list's most common case, kept apart so that its loop holds only what a
// quad needs.
// Without wiggles (all three zero) a wiggle's term is a zero of either sign,
// which leaves the quad as it is: the angle is only tested against 0.0001
// and turned by, and a size's zero sign is lost in the corner's sum with a
// whole centre (never -0). So the loop leaves them out.
template <bool Wiggles>
int32_t DrawShapeStretchOf(CParticle* slots, int32_t i, int32_t end, int32_t step, const CParticleType& t,
                           GRTexture* texture, float ox, float oy, ParticleColour& colour, ShapeRun& run)
{
    const int32_t type = slots[i].type;
    const bool relative = t.angRelative;
    const float angWiggle = t.angWiggle, xsizeWiggle = t.xsizeWiggle, ysizeWiggle = t.ysizeWiggle;
    const float xscale = t.xscale, yscale = t.yscale;
    // The records (two or three lines each) are read once a draw: asked for
    // 16 particles ahead, and as not to be kept, so that they wait less and
    // push out less of the run's corners, which the device reads next.
    // (Addresses past the list are only prefetched, never read.)
    const intptr_t ahead = intptr_t(16 * sizeof(CParticle)) * step;
    for (; i != end; i += step) {
        const CParticle& p = slots[i];
        const uintptr_t next = reinterpret_cast<uintptr_t>(&p) + uintptr_t(ahead);
        __builtin_prefetch(reinterpret_cast<const void*>(next), 0, 0);
        __builtin_prefetch(reinterpret_cast<const void*>(next + 64), 0, 0);
        if (p.life <= 0 || p.type != type) break;
        float angle = p.angle + (relative ? p.direction : 0), xs = p.xsize, ys = p.ysize;
        if constexpr (Wiggles) {
            const float w1 = AngleWiggle(p), w2 = SizeWiggle(p);
            angle = angle + w1 * angWiggle;
            xs = xs + w2 * xsizeWiggle, ys = ys + w2 * ysizeWiggle;
        }
        colour.For(p);
        if (GRVertexTextured* v = run.Next(texture, (end - i) * step))
            ShapeQuad(v, run.Depth(), p.x + ox, p.y + oy, 32 * xs * xscale, 32 * ys * yscale, angle, colour.quad);
    }
    return i;
}

int32_t DrawShapeStretch(CParticle* slots, int32_t i, int32_t end, int32_t step, const CParticleType& t,
                         GRTexture* texture, float ox, float oy, ParticleColour& colour, ShapeRun& run)
{
    if (t.angWiggle == 0 && t.xsizeWiggle == 0 && t.ysizeWiggle == 0)
        return DrawShapeStretchOf<false>(slots, i, end, step, t, texture, ox, oy, colour, run);
    return DrawShapeStretchOf<true>(slots, i, end, step, t, texture, ox, oy, colour, run);
}

void ListDraw(const CParticleSystem& s, CParticleEmitter& e, uint32_t colour, float alpha)
{
    const int32_t count = e.particles.count;
    if (count == 0) return;
    const float ox = s.globalSpace ? 0 : s.x, oy = s.globalSpace ? 0 : s.y;
    uint32_t saved[4];
    for (int i = 0; i < 4; ++i) saved[i] = g_RenderStateManager.GetRenderState(kBlendStates[i]);
    bool additive = false;
    const int32_t first = s.oldtonew ? 0 : count - 1, end = s.oldtonew ? count : -1, step = s.oldtonew ? 1 : -1;
    // The type lookups are redone only where a neighbour's type differs.
    int32_t typeId = -1;
    TypeSource source;
    ParticleColour tint(s, colour, alpha);
    ShapeRun run;
    CParticle* const slots = e.particles.slots.data();
    for (int32_t i = first; i != end;) {
        CParticle& p = slots[i];
        if (p.life <= 0) break;
        if (p.type != typeId || !source.type) {
            typeId = p.type;
            const CParticleType* type = ParticleType_Get(p.type);
            source.type = type;
            if (!type) {
                i += step;
                continue;
            }
            source.Set(type);
        }
        if (source.stops) break;
        const CParticleType& t = *source.type;
        if (t.additive != additive) {
            run.Release();
            if (t.additive) GR_SetBlendModePreset(1);
            else for (int k = 0; k < 4; ++k) g_RenderStateManager.SetRenderState(kBlendStates[k], saved[k]);
            additive = t.additive;
        }
        if (!source.sprite && !source.image) {
            if (source.texture) {
                i = DrawShapeStretch(slots, i, end, step, t, source.texture, ox, oy, tint, run);
                continue;
            }
            i += step;
            continue;
        }
        if (source.sprite && t.animate) {
            if (t.stretch) {
                p.imageIndex = static_cast<float>(p.age) * StretchLength(*source.sprite) / static_cast<float>(p.life) +
                               static_cast<float>(p.startFrame);
            } else {
                const double rate = source.sprite->kind == 2 ? FramePacer::GetFPS() : 1.0;
                if (rate > 0) p.imageIndex += static_cast<float>(1.0 / rate);
            }
        }
        const float w1 = AngleWiggle(p), w2 = SizeWiggle(p);
        const float angle = p.angle + (t.angRelative ? p.direction : 0) + w1 * t.angWiggle;
        const float xs = p.xsize + w2 * t.xsizeWiggle, ys = p.ysize + w2 * t.ysizeWiggle;
        tint.For(p);
        const float x = p.x + ox, y = p.y + oy;
        run.Release();
        if (source.sprite) SpriteDraw_Ext(source.sprite, p.imageIndex, x, y, xs * t.xscale, ys * t.yscale, angle, tint.c, tint.a);
        else GR_TPE_Draw(source.image, 32, 32, x, y, xs * t.xscale, ys * t.yscale, angle * 0.017453292f, tint.c, tint.a);
        i += step;
    }
    run.Release();
    if (additive)
        for (int k = 0; k < 4; ++k) g_RenderStateManager.SetRenderState(kBlendStates[k], saved[k]);
}

} // namespace

void Particle_RegisterBuiltinImages()
{
    if (!s_imageBlock.empty()) return;
    std::vector<std::vector<uint8_t>> images;
    for (int32_t n = 0; n < kBuiltinImageCount; ++n) {
        const bool shape = n >= 1 && n <= kParticleShapes;
        images.push_back(RawImage(shape ? kParticleShapeSide : 1, shape ? n - 1 : -1));
    }
    size_t at = 4 + 8 * images.size();
    s_imageBlock.assign(at, 0);
    PutU32(s_imageBlock, 0, kBuiltinImageCount);
    for (size_t n = 0; n < images.size(); ++n) {
        PutU32(s_imageBlock, 4 + 8 * n, static_cast<uint32_t>(images[n].size()));
        PutU32(s_imageBlock, 8 + 8 * n, static_cast<uint32_t>(at));
        s_imageBlock.insert(s_imageBlock.end(), images[n].begin(), images[n].end());
        at += images[n].size();
    }
    BuiltinImages_Register(s_imageBlock.data(), s_imageBlock.size());
}

GRTexture* LoadBuiltinImage(int32_t n)
{
    if (n < 0 || n >= BuiltinImages_Count()) return nullptr;
    uint32_t size = 0;
    const uint8_t* blob = BuiltinImages_Image(n, &size);
    return blob ? TexturePageData_Decode(blob, size, false, nullptr) : nullptr;
}

void Particle_ReleaseShapeTextures()
{
    for (GRTexture*& t : s_shapeTextures) {
        if (t) GR_Texture_Release(t);
        t = nullptr;
    }
}

void Particle_CreateShapeTextures()
{
    Particle_ReleaseShapeTextures();
    for (int32_t s = 0; s < kParticleShapes; ++s) s_shapeTextures[s] = LoadBuiltinImage(s + 1);
}

GRTexture* Particle_ShapeTexture(int32_t shape)
{
    return shape >= 0 && shape < kParticleShapes ? s_shapeTextures[shape] : nullptr;
}

void Particle_BindShapeImages()
{
    for (int32_t s = 0; s < kParticleShapes; ++s) s_shapeOverrides[s] = EmbeddedImage_Find(kShapeNames[s], true);
}

TexturePageEntry* Particle_ShapeImage(int32_t shape)
{
    return shape >= 0 && shape < kParticleShapes ? s_shapeOverrides[shape] : nullptr;
}

void Particle_ForgetShapeImages()
{
    for (TexturePageEntry*& image : s_shapeOverrides) image = nullptr;
}

void ParticleSystem_Draw(int32_t system, uint32_t colour, float alpha)
{
    CParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return;
    float saved[16];
    if (s->globalSpace) {
        GR_Matrix_Get(MATRIX_WORLD, saved);
        float identity[16];
        Matrix_Identity(identity);
        GR_Matrix_Set(MATRIX_WORLD, identity);
        Graphics_MarkViewsChanged();
    }
    for (const auto& e : s->emitters)
        if (e->enabled) ListDraw(*s, *e, colour, alpha);
    if (s->globalSpace) {
        GR_Matrix_Set(MATRIX_WORLD, saved);
        Graphics_MarkViewsChanged();
    }
}

namespace
{

// T (by minus the position) x scale x rotation, then the translation row moved by (tx, ty).
void PlacementMatrix(float* out, const CParticleSystem& s, float xscale, float yscale, float angle, float tx, float ty)
{
    float t[16], sc[16], r[16], ts[16];
    Matrix_Identity(t);
    t[12] = -s.x;
    t[13] = -s.y;
    Matrix_Identity(sc);
    sc[0] = xscale;
    sc[5] = yscale;
    Matrix_BuildRotationZ(r, angle);
    Matrix_Multiply(ts, t, sc);
    Matrix_Multiply(out, ts, r);
    out[12] += tx;
    out[13] += ty;
}

void DrawWith(int32_t system, const float* m, uint32_t colour, float alpha)
{
    float saved[16];
    GR_Matrix_Get(MATRIX_WORLD, saved);
    GR_Matrix_Set(MATRIX_WORLD, m);
    Graphics_MarkViewsChanged();
    ParticleSystem_SetTransform(system, m);
    ParticleSystem_Draw(system, colour, alpha);
    GR_Matrix_Set(MATRIX_WORLD, saved);
    Graphics_MarkViewsChanged();
}

} // namespace

void ParticleSystem_DrawIt(int32_t system)
{
    const CParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return;
    float world[16], m[16], combined[16];
    GR_Matrix_Get(MATRIX_WORLD, world);
    PlacementMatrix(m, *s, 1, 1, s->angle, s->x, s->y);
    Matrix_Multiply(combined, m, world);
    DrawWith(system, combined, 0xFFFFFF, 1.0f);
}

void Particle_DrawElement(const float[4], CLayer*, CLayerElement* element)
{
    if (!element || element->kind != LAYER_ELEMENT_PARTICLE_SYSTEM) return;
    const auto* p = static_cast<const CParticleSystemElement*>(element);
    const CParticleSystem* s = ParticleSystem_Get(p->systemId);
    if (!s || !s->automaticDraw) return;
    float m[16];
    PlacementMatrix(m, *s, p->xscale, p->yscale, s->angle + p->angle, s->x + p->x, s->y + p->y);
    DrawWith(p->systemId, m, p->blend & 0xFFFFFF, p->alpha);
}
