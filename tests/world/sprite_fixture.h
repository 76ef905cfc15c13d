// Sprites for tests and benchmarks that need an instance's size and mask
// without a data file: a full-image box, optionally per-frame masks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "world/sprites.h"

// A sprite of the size and origin with a full-image box, colliding by box,
// playing one frame per game frame.
inline CSprite* TestSprite_Define(int32_t index, int32_t width, int32_t height, int32_t xorigin, int32_t yorigin,
                                  int32_t frames)
{
    auto s = std::make_unique<CSprite>();
    s->width = width, s->height = height, s->xOrigin = xorigin, s->yOrigin = yorigin, s->frameCount = frames;
    s->bbox[0] = 0, s->bbox[1] = 0, s->bbox[2] = float(width - 1), s->bbox[3] = float(height - 1);
    s->collisionKind = 0;
    s->playbackSpeed = 1.0f;
    s->playbackSpeedType = SPRITE_SPEED_PER_GAME_FRAME;
    s->ComputeRadius();
    CSprite* raw = s.get();
    char name[32];
    std::snprintf(name, sizeof name, "spr_test%d", index);
    Sprite_SetSlot(index, std::move(s), name);
    return raw;
}

// The collision kind and (bits not null) one mask per frame given as
// frames * height rows of (width + 7) / 8 bytes: with the full-image box
// that is the mask layout itself.
inline void TestSprite_SetCollision(int32_t index, int32_t collisionKind, const uint8_t* bits)
{
    CSprite* s = Sprite_FromIndex(index);
    if (!s) return;
    s->collisionKind = collisionKind;
    s->FreeMasks();
    s->masks.clear();
    if (!bits || s->MeetsNothing()) return;
    const size_t size = size_t(s->MaskRows()) * size_t(s->MaskRowBytes());
    s->masks.resize(size_t(s->frameCount));
    for (int32_t f = 0; f < s->frameCount; ++f) {
        s->masks[size_t(f)].size = int32_t(size);
        s->masks[size_t(f)].bits = std::make_unique<uint8_t[]>(size);
        std::memcpy(s->masks[size_t(f)].bits.get(), bits + size * size_t(f), size);
    }
    s->maskCount = s->frameCount;
    s->masksBuilt = true;
    s->separateMasks = true;
}

// The mask pixel of a frame as every test reads it: inside the frame and
// the box, and set (a sprite without masks is solid in its box).
inline bool TestSprite_Bit(const CSprite* s, int32_t frame, int32_t px, int32_t py)
{
    if (!s || s->MeetsNothing() || px < 0 || py < 0 || px >= s->width || py >= s->height) return false;
    if (px < s->bbox[0] || px > s->bbox[2] || py < s->bbox[1] || py > s->bbox[3]) return false;
    return s->PointInMask(px, py, s->GetFrameMask(frame));
}
