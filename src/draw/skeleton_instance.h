// Skeleton instances: one animated skeleton made from a skeleton sprite's
// data (the kit's skeleton, animation state and bounds) plus the bookkeeping
// that ties its animation time to an instance's image index: tracks and
// mixing, frames and time, the update that advances and poses, the world
// transform with the rotated bounds, the copy, the events to scripts
// (Animation Event 59 with `event_data`, Animation Update 58); skins, custom
// attachments, slot colours and bones (skeleton_attachments.cpp); bounds
// queries and collision tests (skeleton_draw.cpp).
//
// Invariants:
// - An instance points into its sprite's skeleton data and is freed before it.
// - The skeleton is never rotated: the angle is applied to the bounds here
//   and to the vertices when drawing.
// - An event's `event_data` map lives only for the event's call.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "draw/skeleton_sprite.h"
#include "world/sprites.h"

class CInstance;
class CDS_List;
class CSkeletonSkin;
struct spAnimation;
struct spAnimationState;
struct spAnimationStateData;
struct spAtlas;
struct spAttachment;
struct spSkeleton;
struct spSkeletonBounds;
struct spSkeletonData;
struct spTrackEntry;

class CSkeletonInstance : public SkeletonCollider {
public:
    // A zeroed record, then Init with the sprite's data when it has any.
    explicit CSkeletonInstance(const CSkeletonSprite* sprite);
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;
    ~CSkeletonInstance() override { Free(); }

    float frame = 0;
    int32_t direction = 0;
    bool drawCollision = false;
    bool dirty = false;
    float angle = 0;
    std::vector<spAttachment*> customAttachments;
    std::vector<spAtlas*> customAtlases; // one per custom attachment
    std::vector<std::unique_ptr<SkeletonPageTexture>> customPages; // their pages' records (borrowed textures)
    spSkeleton* skeleton = nullptr;
    spSkeletonBounds* bounds = nullptr;
    spAnimation* currentAnimation = nullptr;
    spAnimationState* state = nullptr;
    spAnimationStateData* stateData = nullptr;
    spSkeletonData* skeletonData = nullptr;
    CSkeletonSkin* skinObject = nullptr; // the skin object shown, or null

    void Init(spSkeletonData* data);
    // Makes this fresh record a copy of source and poses it.
    void Copy(const CSkeletonInstance& source);
    // A fresh record made a copy of this one (a copied instance's skeleton).
    std::unique_ptr<SkeletonCollider> Clone() const override;
    void Free();

    // ---- tracks ----
    bool SetAnimation(const char* name, bool loop, CInstance* inst);
    bool SetAnimationExt(const char* name, int32_t track, bool loop, CInstance* inst);
    void ClearTrack(int32_t track, bool reset, float duration);
    void SetMix(const char* from, const char* to, float duration);
    const char* GetAnimationName(int32_t track) const;
    bool IsFinished(int32_t track) const;
    bool IsLooping(int32_t track) const;

    // ---- frames and time ----
    float GetAnimationFrames(const CSprite* sprite, int32_t track) const;
    float GetFramePosition(int32_t track) const;
    void SetFramePosition(int32_t track, float frame);
    double GetDuration(const char* name) const;
    int32_t GetFrames(const char* name) const;
    // Frames (game frame rate) of the named event's keys; empty after its warning.
    std::vector<float> GetEventFrames(const char* animation, const char* event) const;

    // ---- posing ----
    bool Update(float frame, float x, float y, float xscale, float yscale, float angle, CInstance* inst,
                const CSprite* sprite);
    bool UpdateFromInstance(CInstance* inst);
    void UpdateWorld();

    // ---- skins, attachments, slots and bones (skeleton_attachments.cpp) ----
    void SetSkin(const char* name);
    void SetSkinObject(CSkeletonSkin* object);
    // A new skin object combining the data's skins of those names, in order
    // (a missing name is reported and skipped); shown by no skeleton yet.
    CSkeletonSkin* CreateSkin(const char* name, const char* const* skins, int32_t count) const;
    const char* GetSkinName() const;
    void ResetSlots();
    // Custom region attachment over a page texture; false after the script
    // error of a duplicate name without replace.
    bool CreateCustomAttachment(const char* name, const char* pageName, int32_t textureId, int32_t width,
                                int32_t height, float u, float v, float u2, float v2, float x, float y,
                                float xscale, float yscale, float rotation, const float colour[4], bool replace);
    bool CreateAttachmentFromSprite(const char* name, const CSprite* sprite, int32_t frame, float x, float y,
                                    float xscale, float yscale, float rotation, uint32_t colour, float alpha,
                                    bool replace);
    bool DestroyCustomAttachment(const char* name);
    void ReplaceAttachmentOnSlots(spAttachment* from, spAttachment* to);
    const char* HasAttachment(const char* slot, const char* name, bool customOnly) const;
    void SetAttachment(const char* slot, const char* name, bool customOnly);
    const char* GetAttachment(const char* slot) const;
    double GetSlotColour(const char* slot) const;
    double GetSlotAlpha(const char* slot) const;
    void SetSlotColour(const char* slot, uint32_t colour);
    void SetSlotAlpha(const char* slot, float alpha);
    void ListSlotState(CDS_List* list) const;
    bool GetBoneData(const char* bone, int32_t map) const;
    bool SetBoneData(const char* bone, int32_t map);
    bool GetBoneState(const CInstance* inst, const char* bone, int32_t map) const;
    bool SetBoneState(const CInstance* inst, const char* bone, int32_t map);

    // ---- bounds and collisions (skeleton_draw.cpp) ----
    bool GetBoundingBox(float out[4], float frame, float x, float y, float xscale, float yscale, float angle);
    bool GetBoundsBox(float out[4]);
    int32_t GetBoundsCount();
    bool GetBoundsPolygon(int32_t index, std::string& name, std::vector<float>& coordinates);
    bool CollidePoint(float frame, float x, float y, float xscale, float yscale, float angle, float px, float py);
    bool CollideLine(float frame, float x, float y, float xscale, float yscale, float angle, float x1, float y1,
                     float x2, float y2);
    bool CollideRectangle(float frame, float x, float y, float xscale, float yscale, float angle, float x1, float y1,
                          float x2, float y2);
    bool CollideSkeleton(float frame, float x, float y, float xscale, float yscale, float angle,
                         CSkeletonInstance& other, float oframe, float ox, float oy, float oxscale, float oyscale,
                         float oangle);
    // The ellipse inscribed in (x1, y1)-(x2, y2): whole pixels of its box
    // and the bounds box, inside the ellipse and a polygon.
    bool CollideEllipse(float frame, float x, float y, float xscale, float yscale, float angle, float x1, float y1,
                        float x2, float y2);
    // Whole pixels of the bounds box and the other's box that are solid in
    // the other sprite's mask (placed by its pose) and inside a polygon.
    bool CollideMask(float frame, float x, float y, float xscale, float yscale, float angle, const CSprite* other,
                     const SpritePose& otherPose);

    // ---- the world's collision skeleton (skeleton_draw.cpp) ----
    const void* Source() const override { return skeletonData; }
    float AnimationFrames(const CSprite* sprite) const override { return GetAnimationFrames(sprite, 0); }
    void ScaleFrame(float factor) override { frame *= factor; }
    bool ComputeBounds(CInstance* owner, const SkeletonPose& pose, float out[4]) override;
    bool PoseChanged(const SkeletonPose& pose, const CSprite* sprite) override;
    bool ContainsPoint(const SkeletonPose& pose, float px, float py) override;
    bool CollidesWithRectangle(const SkeletonPose& pose, float x1, float y1, float x2, float y2) override;
    bool CollidesWithLine(const SkeletonPose& pose, float x1, float y1, float x2, float y2) override;
    bool CollidesWithEllipse(const SkeletonPose& pose, float x1, float y1, float x2, float y2) override;
    bool CollidesWithSkeleton(const SkeletonPose& pose, SkeletonCollider& other,
                              const SkeletonPose& otherPose) override;
    bool CollidesWithMask(const SkeletonPose& pose, const CSprite* other, const SpritePose& otherPose) override;

    // Takes a shown skin object off the skeleton and lets go of it.
    void ReleaseSkinObject();

private:
    spTrackEntry* Track(int32_t track) const;
};

// Seconds per animation frame of a sprite (its own speed unless counted in
// game frames), of the game's frame rate without a sprite.
double Skeleton_SecondsPerFrame(const CSprite* sprite);

// The instance whose skeleton is being drawn or brought up to date (events
// go to it), or null; set around a use and restored after it.
CInstance* Skeleton_OwnerInstance();
class SkeletonOwnerScope {
public:
    explicit SkeletonOwnerScope(CInstance* inst);
    ~SkeletonOwnerScope();
    SkeletonOwnerScope(const SkeletonOwnerScope&) = delete;
    SkeletonOwnerScope& operator=(const SkeletonOwnerScope&) = delete;

private:
    CInstance* previous_;
};

// The instance's sprite skeleton, made on first need; null (and any old one
// freed) when its sprite is not a valid skeleton sprite.
CSkeletonInstance* Skeleton_OfInstance(CInstance* inst);

// The setup pose's visual bounds (min x, min y, max x, max y) of a
// temporary skeleton (default skin, first animation set, not applied);
// false when no attachment contributes under any skin.
bool SkeletonInstance_SetupBounds(const CSkeletonSprite* sprite, float out[4]);
