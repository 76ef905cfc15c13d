// Skin objects; see skeleton_skin.h.
#include "draw/skeleton_skin.h"

#include "core/gc.h"
#include "core/value.h"
#include "skeleton/skeleton_kit.h"

// Wraps a kit skin as a script object and counts its showings: the first Use has the object
// container keep the object, the last Unuse lets it go, and DisposeSkin releases the skin if
// owned.
CSkeletonSkin::CSkeletonSkin(spSkin* s, bool own) : VVObjectBase(0, RV_UNSET), skin(s), owned(own)
{
    Register(OBJKIND_SKELETON_SKIN);
}

CSkeletonSkin::~CSkeletonSkin() { DisposeSkin(); }

void CSkeletonSkin::DisposeSkin()
{
    if (owned && skin) spSkin_dispose(skin);
    // Cleared so the destructor, running after PreFree, does not dispose of it twice.
    skin = nullptr;
}

void CSkeletonSkin::PreFree()
{
    VVObjectBase::PreFree();
    DisposeSkin();
}

void CSkeletonSkin::Use()
{
    if (useCount++ == 0) GCObjectContainer_Keep(this);
}

void CSkeletonSkin::Unuse()
{
    if (useCount > 0 && --useCount == 0) GCObjectContainer_Remove(this);
}

CSkeletonSkin* SkeletonSkin_Of(const RValue* value)
{
    if (RValue_Kind(value) != RV_OBJECT || !value->obj || value->obj->OBJECT_KIND != OBJKIND_SKELETON_SKIN)
        return nullptr;
    return static_cast<CSkeletonSkin*>(value->obj);
}
