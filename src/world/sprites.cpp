// The sprite table's stand-in and the mask tests; see the header.
#include "world/sprites.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/hash_map.h"
#include "core/memory.h"

namespace {

IntHashMap<CSprite*>* s_sprites = nullptr;
int32_t s_spriteCount = 0;

} // namespace

CSprite* Sprite_FromIndex(int32_t index)
{
    if (!s_sprites || index < 0) return nullptr;
    CSprite** found = s_sprites->Find(index);
    return found ? *found : nullptr;
}

bool Sprite_Exists(int32_t index) { return Sprite_FromIndex(index) != nullptr; }
int32_t Sprite_Count() { return s_spriteCount; }

void Sprite_StandInDefine(int32_t index, int32_t width, int32_t height, int32_t xorigin, int32_t yorigin,
                          int32_t frames)
{
    if (index < 0) return;
    if (!s_sprites) s_sprites = new IntHashMap<CSprite*>(8);
    CSprite* s = Sprite_FromIndex(index);
    if (!s) {
        s = static_cast<CSprite*>(MEM_ALLOC(sizeof(CSprite)));
        s->masks = nullptr;
        s_sprites->Insert(index, s);
    }
    if (s->masks) MEM_FREE(s->masks);
    *s = CSprite{width,
                 height,
                 xorigin,
                 yorigin,
                 frames,
                 0.0f,
                 0.0f,
                 static_cast<float>(width - 1),
                 static_cast<float>(height - 1),
                 0,
                 1.0f,
                 SPRITE_SPEED_PER_GAME_FRAME,
                 nullptr};
    if (index >= s_spriteCount) s_spriteCount = index + 1;
}

void Sprite_StandInReset()
{
    if (!s_sprites) return;
    s_sprites->ForEach([](const int32_t&, CSprite* s) {
        if (s->masks) MEM_FREE(s->masks);
        MEM_FREE(s);
    });
    delete s_sprites;
    s_sprites = nullptr;
    s_spriteCount = 0;
}

void Sprite_StandInSetCollision(int32_t index, int32_t collisionKind, const uint8_t* bits)
{
    CSprite* s = Sprite_FromIndex(index);
    if (!s) return;
    s->collisionKind = collisionKind;
    if (s->masks) MEM_FREE(s->masks);
    s->masks = nullptr;
    if (!bits || s->width <= 0 || s->height <= 0 || s->frames <= 0) return;
    const size_t size = static_cast<size_t>((s->width + 7) / 8) * s->height * s->frames;
    s->masks = static_cast<uint8_t*>(MEM_ALLOC(size));
    std::memcpy(s->masks, bits, size);
}

// ---- sprite mask tests (stand-in: pixel centres sampled in the sprite's own space) -------------

namespace {

constexpr float kSpriteMaskPi = 3.1415927f;

// The placement of a sprite frame in room space.
struct SpriteMaskPlacement {
    const CSprite* sprite;
    int32_t frame;
    float x, y, sx, sy, c, s;
};

bool SpriteMask_Place(SpriteMaskPlacement* p, const CSprite* s, int32_t frame, float x, float y, float sx, float sy,
                      float angle)
{
    if (!s || s->frames <= 0 || s->width <= 0 || s->height <= 0 || sx == 0 || sy == 0) return false;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(sx) || !std::isfinite(sy) ||
        !std::isfinite(angle))
        return false;
    frame %= s->frames;
    if (frame < 0) frame += s->frames;
    const float theta = -angle * kSpriteMaskPi / 180.0f;
    *p = SpriteMaskPlacement{s, frame, x, y, sx, sy, std::cos(theta), std::sin(theta)};
    return true;
}

// The room position of the local point (u, v) given in pixels of the frame.
void SpriteMask_ToRoom(const SpriteMaskPlacement& p, float u, float v, float* rx, float* ry)
{
    const float lu = p.sx * (u - static_cast<float>(p.sprite->xorigin));
    const float lv = p.sy * (v - static_cast<float>(p.sprite->yorigin));
    *rx = p.x + p.c * lu - p.s * lv;
    *ry = p.y + p.s * lu + p.c * lv;
}

void SpriteMask_ToLocal(const SpriteMaskPlacement& p, float rx, float ry, float* u, float* v)
{
    const float dx = rx - p.x, dy = ry - p.y;
    *u = (p.c * dx + p.s * dy) / p.sx + static_cast<float>(p.sprite->xorigin);
    *v = (-p.s * dx + p.c * dy) / p.sy + static_cast<float>(p.sprite->yorigin);
}

// Visits every set pixel of the frame (bounded by the frame size) until the visitor says true.
template <class F> bool SpriteMask_AnyPixel(const SpriteMaskPlacement& p, F&& visit)
{
    const CSprite* s = p.sprite;
    const int32_t c0 = std::max(0, static_cast<int32_t>(std::fmax(0.0f, std::fmin(s->bboxLeft, 1e9f))));
    const int32_t r0 = std::max(0, static_cast<int32_t>(std::fmax(0.0f, std::fmin(s->bboxTop, 1e9f))));
    const int32_t c1 = std::min(s->width - 1, static_cast<int32_t>(std::fmax(-1.0f, std::fmin(s->bboxRight, 1e9f))));
    const int32_t r1 =
        std::min(s->height - 1, static_cast<int32_t>(std::fmax(-1.0f, std::fmin(s->bboxBottom, 1e9f))));
    for (int32_t row = r0; row <= r1; ++row)
        for (int32_t col = c0; col <= c1; ++col)
            if (CSprite::MaskBitAt(s, p.frame, col, row) && visit(col, row)) return true;
    return false;
}

} // namespace

bool CSprite::MaskBitAt(const CSprite* s, int32_t frame, int32_t px, int32_t py)
{
    if (!s || px < 0 || py < 0 || px >= s->width || py >= s->height) return false;
    if (px < s->bboxLeft || px > s->bboxRight || py < s->bboxTop || py > s->bboxBottom) return false;
    if (!s->masks) return true;
    if (s->frames <= 0) return false;
    frame %= s->frames;
    if (frame < 0) frame += s->frames;
    const size_t stride = static_cast<size_t>((s->width + 7) / 8);
    const uint8_t* row = s->masks + (static_cast<size_t>(frame) * s->height + py) * stride;
    return (row[px >> 3] >> (7 - (px & 7))) & 1;
}

bool CSprite::PointInMask(const CSprite* s, int32_t frame, float x, float y, float sx, float sy, float angle, float px,
                          float py)
{
    SpriteMaskPlacement p;
    if (!SpriteMask_Place(&p, s, frame, x, y, sx, sy, angle)) return false;
    float u, v;
    SpriteMask_ToLocal(p, px, py, &u, &v);
    if (!(u >= 0 && v >= 0 && u < static_cast<float>(s->width) && v < static_cast<float>(s->height))) return false;
    return MaskBitAt(s, p.frame, static_cast<int32_t>(u), static_cast<int32_t>(v));
}

bool CSprite::RectangleMask(const CSprite* s, int32_t frame, float x, float y, float sx, float sy, float angle,
                            float x1, float y1, float x2, float y2)
{
    SpriteMaskPlacement p;
    if (!SpriteMask_Place(&p, s, frame, x, y, sx, sy, angle)) return false;
    const float l = std::fmin(x1, x2), r = std::fmax(x1, x2), t = std::fmin(y1, y2), b = std::fmax(y1, y2);
    return SpriteMask_AnyPixel(p, [&](int32_t col, int32_t row) {
        float rx, ry;
        SpriteMask_ToRoom(p, col + 0.5f, row + 0.5f, &rx, &ry);
        return rx >= l && rx <= r && ry >= t && ry <= b;
    });
}

bool CSprite::EllipseMask(const CSprite* s, int32_t frame, float x, float y, float sx, float sy, float angle,
                          float x1, float y1, float x2, float y2)
{
    SpriteMaskPlacement p;
    if (!SpriteMask_Place(&p, s, frame, x, y, sx, sy, angle)) return false;
    const double cx = (static_cast<double>(x1) + x2) / 2, cy = (static_cast<double>(y1) + y2) / 2;
    const double rx = std::fabs(static_cast<double>(x2) - x1) / 2, ry = std::fabs(static_cast<double>(y2) - y1) / 2;
    if (rx == 0 || ry == 0) return RectangleMask(s, frame, x, y, sx, sy, angle, x1, y1, x2, y2);
    return SpriteMask_AnyPixel(p, [&](int32_t col, int32_t row) {
        float px, py;
        SpriteMask_ToRoom(p, col + 0.5f, row + 0.5f, &px, &py);
        const double dx = (px - cx) / rx, dy = (py - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    });
}

bool CSprite::LineMask(const CSprite* s, int32_t frame, float x, float y, float sx, float sy, float angle, float x1,
                       float y1, float x2, float y2)
{
    SpriteMaskPlacement p;
    if (!SpriteMask_Place(&p, s, frame, x, y, sx, sy, angle)) return false;
    float u1, v1, u2, v2;
    SpriteMask_ToLocal(p, x1, y1, &u1, &v1);
    SpriteMask_ToLocal(p, x2, y2, &u2, &v2);
    // A pixel counts when the segment passes through its cell (clipped against it).
    return SpriteMask_AnyPixel(p, [&](int32_t col, int32_t row) {
        float t0 = 0, t1 = 1;
        const float du = u2 - u1, dv = v2 - v1;
        const float q[4] = {u1 - col, col + 1 - u1, v1 - row, row + 1 - v1};
        const float d[4] = {-du, du, -dv, dv};
        for (int k = 0; k < 4; ++k) {
            if (d[k] == 0) {
                if (q[k] < 0) return false;
                continue;
            }
            const float t = q[k] / d[k];
            if (d[k] < 0) t0 = std::fmax(t0, t);
            else t1 = std::fmin(t1, t);
            if (t0 > t1) return false;
        }
        return true;
    });
}

bool CSprite::CollisionMaskMask(const CSprite* s1, int32_t frame1, float x1, float y1, float sx1, float sy1,
                                float angle1, const CSprite* s2, int32_t frame2, float x2, float y2, float sx2,
                                float sy2, float angle2)
{
    SpriteMaskPlacement p;
    if (!SpriteMask_Place(&p, s1, frame1, x1, y1, sx1, sy1, angle1)) return false;
    return SpriteMask_AnyPixel(p, [&](int32_t col, int32_t row) {
        float rx, ry;
        SpriteMask_ToRoom(p, col + 0.5f, row + 0.5f, &rx, &ry);
        return PointInMask(s2, frame2, x2, y2, sx2, sy2, angle2, rx, ry);
    });
}
