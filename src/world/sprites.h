// The sprite table as the world reads it: each sprite's size, origin,
// frames, collision bounds and per-frame masks, and the mask tests in room
// space. A stand-in until the sprite subsystem lands (sprites, rendering and
// drawing): its loader fills this table from the data file and replaces the
// StandIn definitions; it lives in the world because instances' bounding
// boxes and collisions read it.
//
// Invariant: main thread only.
#pragma once

#include <cstdint>

struct CSprite {
    int32_t width, height, xorigin, yorigin, frames;
    float bboxLeft, bboxTop, bboxRight, bboxBottom; // inclusive pixel bounds of the mask
    int32_t collisionKind;                          // 0 rectangle, 1 precise, 2 rotated rectangle
    float playbackSpeed;                            // frames per game frame or per second
    int32_t speedType;                              // SPRITE_SPEED_*
    // Per-frame mask bits, rows of (width + 7) / 8 bytes, frame after frame;
    // null: every pixel inside the bounding rectangle is set. Owned by the table.
    uint8_t* masks;

    // Mask tests in room space (the sprite placed at x, y with scales and angle;
    // frames wrap). A pixel counts when its centre lies in the shape.
    static bool MaskBitAt(const CSprite* s, int32_t frame, int32_t px, int32_t py);
    static bool PointInMask(const CSprite* s, int32_t frame, float x, float y, float sx, float sy, float angle,
                            float px, float py);
    static bool RectangleMask(const CSprite* s, int32_t frame, float x, float y, float sx, float sy, float angle,
                              float x1, float y1, float x2, float y2);
    static bool LineMask(const CSprite* s, int32_t frame, float x, float y, float sx, float sy, float angle, float x1,
                         float y1, float x2, float y2);
    static bool EllipseMask(const CSprite* s, int32_t frame, float x, float y, float sx, float sy, float angle,
                            float x1, float y1, float x2, float y2);
    static bool CollisionMaskMask(const CSprite* s1, int32_t frame1, float x1, float y1, float sx1, float sy1,
                                  float angle1, const CSprite* s2, int32_t frame2, float x2, float y2, float sx2,
                                  float sy2, float angle2);
};
constexpr int32_t SPRITE_SPEED_PER_SECOND = 0;
constexpr int32_t SPRITE_SPEED_PER_GAME_FRAME = 1;
// The sprite with this index, or null.
CSprite* Sprite_FromIndex(int32_t index);
bool Sprite_Exists(int32_t index);
int32_t Sprite_Count();
// Defines (or redefines) a sprite: tests and the later loader. Its mask is the
// whole frame, a plain rectangle; it plays one frame per game frame.
void Sprite_StandInDefine(int32_t index, int32_t width, int32_t height, int32_t xorigin, int32_t yorigin,
                          int32_t frames);
void Sprite_StandInReset();
// Sets the collision kind and (bits not null) the masks of every frame:
// frames * height rows of (width + 7) / 8 bytes, copied.
void Sprite_StandInSetCollision(int32_t index, int32_t collisionKind, const uint8_t* bits);
