// The sprite record and the sprite table: each sprite's size, origin, frames
// (texture-page entries kept as the graphics layer's opaque entry indices),
// bounding box, collision masks, and the precise collision tests in room
// space. The table lives in the world because instances' bounding boxes,
// collisions, the builtin variables and the tilemap tests read it; the SPRT
// reader and the drawing live in `draw`.
//
// Mask layout (stored and runtime masks alike): a mask covers the bounding
// box only, trunc(B - T + 1) rows of (trunc(R - L + 1) + 7) / 8 bytes; pixel
// (x, y) is bit 7 - (d mod 8) of byte (y - T) * rowBytes + d / 8 with
// d = x - L. A set bit is solid.
//
// Invariants:
// - A sprite of zero frames or zero size meets nothing in the point tests
//   and the compatibility two-sprite test, and in the rectangle, line and
//   ellipse tests when it has a mask; without a mask those tests, and the
//   default two-sprite test, take its box as solid.
// - Frames wrap with a positive modulo (a negative image_index included).
// - Stored masks are read in place (the data file outlives the table);
//   runtime masks belong to the sprite.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One runtime collision mask.
struct SpriteMask {
    int32_t size = 0;
    std::unique_ptr<uint8_t[]> bits;
};

// Nine-slice settings as the box mapping reads them (slice sizes in pixels).
struct SpriteNineSlice {
    bool enabled = false;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t tileModes[5] = {};
};

// The instance box, in room pixels: left, top, right, bottom.
struct SpriteBox {
    float left, top, right, bottom;
};

// One placed instance for the two-sprite tests.
struct SpritePose {
    int32_t frame;
    SpriteBox box;
    float x, y, xscale, yscale, angle;
};

// Data a higher area keeps with a sprite (the frames of sprites made at run
// time, drawing caches); released with the sprite's Clear.
struct SpriteAttachment {
    virtual ~SpriteAttachment() = default;
};

class CInstance;
class CSequence;
class CSprite;

// A skeleton's pose in the room: frame, position, scales and angle (degrees).
struct SkeletonPose {
    float frame, x, y, xscale, yscale, angle;
};

// An instance's skeleton (of its sprite or its mask sprite) as the collision
// tests see it; the drawing area makes it and implements it. Every test first
// poses the skeleton, then asks its rotated bounding polygons; a skeleton
// without polygons meets nothing.
struct SkeletonCollider : SpriteAttachment {
    // The skeleton data it was made from (compared, never read).
    virtual const void* Source() const = 0;
    // The copy a copied instance keeps.
    virtual std::unique_ptr<SkeletonCollider> Clone() const = 0;
    // Frames of the animation on track 0 at the sprite's speed; 0 without one.
    virtual float AnimationFrames(const CSprite* sprite) const = 0;
    // Multiplies the skeleton's own frame position (the sprite's frame count
    // changed under an instance's image_index, which is scaled alike).
    virtual void ScaleFrame(float factor) = 0;
    // The box around the polygons (left, top, right, bottom); false without
    // any. The owner (or null) receives the skeleton's events meanwhile.
    virtual bool ComputeBounds(CInstance* owner, const SkeletonPose& pose, float out[4]) = 0;
    // Poses the skeleton; whether anything changed since the last pose.
    virtual bool PoseChanged(const SkeletonPose& pose, const CSprite* sprite) = 0;
    virtual bool ContainsPoint(const SkeletonPose& pose, float px, float py) = 0;
    virtual bool CollidesWithRectangle(const SkeletonPose& pose, float x1, float y1, float x2, float y2) = 0;
    virtual bool CollidesWithLine(const SkeletonPose& pose, float x1, float y1, float x2, float y2) = 0;
    // The ellipse inscribed in the rectangle, tested at whole pixels.
    virtual bool CollidesWithEllipse(const SkeletonPose& pose, float x1, float y1, float x2, float y2) = 0;
    virtual bool CollidesWithSkeleton(const SkeletonPose& pose, SkeletonCollider& other,
                                      const SkeletonPose& otherPose) = 0;
    // A sprite's mask placed by its pose, tested at whole pixels.
    virtual bool CollidesWithMask(const SkeletonPose& pose, const CSprite* other, const SpritePose& otherPose) = 0;
};

// The skeleton data of a skeleton sprite (its `skeleton`) as the world sees it.
struct SkeletonSource : SpriteAttachment {
    virtual bool IsValid() const = 0;
    virtual const void* Source() const = 0;
    virtual std::unique_ptr<SkeletonCollider> NewSkeleton() const = 0;
    // The length in game frames of the animation a new skeleton of this data
    // plays (its default animation on track 0), 0 without one.
    virtual float AnimationFrames(const CSprite* sprite) const = 0;
};

class CSprite {
public:
    CSprite() { Clear(); }
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // Releases owned data and restores the reset defaults (speed, stored
    // masks, radius and the data-file flag survive, as the fill sets them).
    void Clear();

    // Runtime masks.
    int32_t maskCount = 0;
    std::vector<SpriteMask> masks;
    // Texture-page entries, one per frame: the graphics layer's entry index
    // (an opaque handle here), -1 for none.
    std::vector<int32_t> tpes;
    const uint8_t* storedMasks = nullptr; // in place in the data file
    const char* name = nullptr;           // the table's text
    SpriteNineSlice nineSlice;
    // Run-time frames (pixels, owned textures and entries) of a sprite made
    // or changed while the game runs; null for data-file frames.
    std::unique_ptr<SpriteAttachment> runtime;
    // The nine-slice geometry cache of the drawing (drawing a const sprite fills it).
    mutable std::unique_ptr<SpriteAttachment> nineSliceCache;
    // The script-visible settings struct installed on the sprite (it keeps
    // `nineSlice` current), or null.
    std::unique_ptr<SpriteAttachment> nineSliceData;
    // The shapes, frames and fills of a vector sprite (kinds 1 and 3), or null.
    std::unique_ptr<SpriteAttachment> vectorData;
    // The skeleton data of a skeleton sprite (kind 2), or null.
    std::unique_ptr<SkeletonSource> skeleton;
    // The sequence embedded in the sprite's record (its frames, speed and
    // message keys), or null; the sequence subsystem reads it (the world only
    // hands it on) and its hold keeps it alive while the sprite has it.
    CSequence* sequence = nullptr;
    std::unique_ptr<SpriteAttachment> sequenceHold;
    int32_t bboxMode = 0;                 // 0 automatic, 1 full image, 2 manual
    float bbox[4] = {};                   // left, top, right, bottom; inclusive
    int32_t frameCount = 0;
    int32_t width = 1, height = 1;
    int32_t xOrigin = 0, yOrigin = 0;
    int32_t radius = 0;
    int32_t index = 0;
    int32_t storedMaskCount = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0; // SPRITE_SPEED_*
    int32_t kind = 0;              // 0 bitmap, 1 vector, 2 skeleton, 3 second vector format
    bool fromGameData = false;
    int32_t collisionKind = 1; // 0 box, 1 mask, 2 rotated box, 3 skeleton
    bool masksBuilt = false;
    bool transparent = true, smooth = false, preload = true;
    bool separateMasks = true;

    // Bytes of one mask row and rows of one mask for the current box (0
    // for a box that is empty or reversed).
    int32_t MaskRowBytes() const;
    int32_t MaskRows() const;
    // Whether the box has a mask layout (a reversed box counts: it meets nothing).
    bool MaskFitsBox() const;
    // The mask of a frame (positive modulo), or null: no mask, the box is solid.
    const uint8_t* GetFrameMask(int32_t frame) const;
    // The frame's texture-page entry index, or -1.
    int32_t GetFrameTPE(int32_t frame) const;
    void ComputeRadius();
    // The unrotated box relative to the position (left, top, right, bottom).
    void GetScaledBBox(float xscale, float yscale, bool compatibility, float out[4]) const;
    void FreeMasks();
    // Masks from frame pixels (0xAARRGGBB words, `width` x `height` each; a
    // null frame gets a clear mask): shape 0 precise (alpha above the
    // tolerance, in the alpha byte), 1 none, 2 ellipse, 3 diamond, other
    // numbers clear. Shared masks (separate false) OR every mask with mask 0.
    void BuildMasksFromPixels(const uint32_t* const* frames, bool separate, int32_t shape, uint32_t tolerance);
    // Masks from run-length streams (bit 7 the value, bits 0-6 the length - 1);
    // each stream is read only as far as its mask needs and its length.
    void DecodeStoredMasks(const uint8_t* const* streams, const uint32_t* sizes, int32_t count);

    // The pixel test: inside the box and the bit set; true with a null mask.
    bool PointInMask(int32_t px, int32_t py, const uint8_t* mask) const;

    // The precise tests; frames wrap, the callers have checked the boxes.
    // Two unrotated sprites whose samples step one mask column per room
    // column (up, or down when mirrored) are tested 64 mask bits at a time;
    // byPixel takes every sample one by one instead (the same answers, the
    // word path's reference).
    bool PreciseCollision(const SpritePose& self, const CSprite* other, const SpritePose& pose,
                          bool byPixel = false) const;
    bool PreciseCollisionCompat(const SpritePose& self, const CSprite* other, const SpritePose& pose,
                                bool byPixel = false) const;
    bool PrecisePoint(int32_t frame, float x, float y, float xscale, float yscale, float angle, float px,
                      float py) const;
    bool PrecisePointCompat(int32_t frame, int32_t x, int32_t y, int32_t px, int32_t py, float xscale, float yscale,
                            float angle) const;
    bool PreciseRectangle(const SpritePose& self, float l, float t, float r, float b) const;
    bool PreciseRectangleCompat(const SpritePose& self, float l, float t, float r, float b) const;
    bool PreciseLine(const SpritePose& self, float x1, float y1, float x2, float y2) const;
    bool PreciseLineCompat(const SpritePose& self, float x1, float y1, float x2, float y2) const;
    bool PreciseEllipse(const SpritePose& self, float l, float t, float r, float b) const;

    // No frames or no size: the point tests (and the masked ones) meet nothing.
    bool MeetsNothing() const { return frameCount <= 0 || width <= 0 || height <= 0; }
};
constexpr int32_t SPRITE_SPEED_PER_SECOND = 0;
constexpr int32_t SPRITE_SPEED_PER_GAME_FRAME = 1;
// The sprite kind of skeleton-animated sprites (CSprite::kind).
constexpr int32_t SPRITE_KIND_SKELETON = 2;

// ---- the table ----
// Empties the table (sprites and names).
void Sprite_Init();
void Sprite_FreeAll();
// The sprite with this index, or null (outside the table, empty slot).
CSprite* Sprite_FromIndex(int32_t index);
bool Sprite_Exists(int32_t index);
// The valid skeleton data of a skeleton sprite (kind 2), else null.
const SkeletonSource* Sprite_SkeletonSource(const CSprite* sprite);
// Number of slots (indices stay valid for the run).
int32_t Sprite_SlotCount();
// Number of slots that hold a sprite (deleted and empty slots not counted).
int32_t Sprite_Count();
// The slot's name, or "<undefined>".
const char* Sprite_GetName(int32_t index);
// The index of the sprite with this name (texts compared), or -1.
int32_t Sprite_FindByName(const char* name);
// Puts a sprite into slot index (the table grows to it) under a name; the
// sprite's index and name are set. Null empties the slot.
void Sprite_SetSlot(int32_t index, std::unique_ptr<CSprite> sprite, const char* name);
// Sprites made at run time are named "__newsprite<index>", not after the
// file they came from: into slot index, or appended (its index).
void Sprite_SetMadeSlot(int32_t index, std::unique_ptr<CSprite> sprite);
int32_t Sprite_AddMade(std::unique_ptr<CSprite> sprite);
// Appends an empty sprite so named; its index.
int32_t Sprite_AddEmpty();
bool Sprite_Delete(int32_t index);
