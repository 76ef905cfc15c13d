// Skin objects: a skin made at run time by combining skins of a skeleton's
// data (skeleton_skin_create), held by scripts as a struct value and shown
// by skeleton instances (skeleton_skin_set).
//
// Invariants:
// - While useCount is above 0 (skeleton instances show the skin) the object
//   is kept by the object container, so the collector never frees a skin a
//   skeleton still shows.
// - An owned skin is disposed of once, when the object is freed; its
//   attachments are counted, so the skeleton data may go first.
// - Main thread only.
#pragma once

#include <cstdint>

#include "core/object.h"

struct spSkin;

constexpr int32_t OBJKIND_SKELETON_SKIN = 23;

class CSkeletonSkin : public VVObjectBase {
public:
    // A registered object wrapping the skin; owned: disposed of with the object.
    CSkeletonSkin(spSkin* skin, bool owned);
    ~CSkeletonSkin() override;
    CSkeletonSkin(const CSkeletonSkin&) = delete;
    CSkeletonSkin& operator=(const CSkeletonSkin&) = delete;
    void PreFree() override;

    // A skeleton starts or stops showing the skin.
    void Use();
    void Unuse();

    spSkin* skin = nullptr;
    bool owned = false;
    int32_t useCount = 0;

private:
    void DisposeSkin();
};

// The skin object a value holds, or null when it holds anything else.
CSkeletonSkin* SkeletonSkin_Of(const RValue* value);
