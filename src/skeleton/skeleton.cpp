/*
 * Builds a posable skeleton from shared skeleton data, keeps its slots, skin and constraints in
 * step, and computes the world matrices of its bones. Creation makes bones, then slots, then
 * constraints, since each stage points into earlier ones. spSkeleton_updateCache turns the current
 * skin into active flags and an ordered list of steps. spSkeleton_updateWorldTransform walks that
 * list in skeleton space and only at the end scales and moves the result to the skeleton's place.
 * Whatever changes the skin must therefore rebuild the list before the next pose. The y-down
 * switch is one global, read by that last stage.
 */
#include "skeleton/skeleton.h"

#include <cmath>
#include <cstring>

#include "skeleton/bone_math.h"
#include "skeleton/kit_internal.h"

namespace {

using namespace bone_math;

// Process-wide, as the drawing code expects: it sets it before every pose.
int g_yDown = 0;

// The rotation that turns the x axis to the direction of the first column; a
// zero column gives the direction of the second, turned back a quarter.
Matrix2 RotationOf(const Matrix2& p)
{
    float angle;
    // An unturned y axis (0, 1) points at 90 degrees, so taking 90 off the second column's angle
    // gives 0, the matching x axis direction.
    if (p.a != 0 || p.c != 0) angle = std::atan2(p.c, p.a);
    else angle = std::atan2(p.d, p.b) - 90 * kDegRad;
    const float cosine = std::cos(angle), sine = std::sin(angle);
    return {cosine, -sine, sine, cosine};
}

// Changes what a slot shows and decides whether its deform survives. Showing the same attachment
// again returns at once and keeps the deform.
void ShowAttachment(spSlot* slot, spAttachment* attachment)
{
    if (slot->attachment == attachment) return;
    // A deform belongs to the keys of one attachment: it goes with another.
    auto timelineOf = [](const spAttachment* a) -> const void* {
        // Regions and points are turned away before the cast to spVertexAttachment and count as
        // having no timeline attachment.
        if (!a || a->type == SP_ATTACHMENT_REGION || a->type == SP_ATTACHMENT_POINT) return nullptr;
        return reinterpret_cast<const spVertexAttachment*>(a)->timelineAttachment;
    };
    // Two attachments with the same timelineAttachment are driven by the same keys, so a switch
    // between them keeps the deform. Only the count is reset; the buffer stays for reuse.
    if (!attachment || timelineOf(attachment) != timelineOf(slot->attachment)) slot->deformCount = 0;
    slot->attachment = attachment;
}

// Slots are moved over before the new skin is stored, because the old skin's entries tell which
// slots were following it. A null skin leaves the shown attachments alone and changes only the
// skin and the update list.
void SetSkinNoLog(spSkeleton* self, spSkin* skin)
{
    if (skin == self->skin) return;
    if (skin) {
        if (self->skin) {
            // Slots showing an attachment of the old skin take the new skin's of the same name.
            for (spSkinEntry* entry = self->skin->entries; entry; entry = entry->next) {
                // The index is used directly on the slot array below, so entries outside this
                // skeleton's slots are passed over.
                if (entry->slotIndex < 0 || entry->slotIndex >= self->slotsCount) continue;
                spSlot* slot = self->slots[entry->slotIndex];
                // A slot that has since been given some other attachment is not following the old
                // skin and keeps what it shows.
                if (slot->attachment != entry->attachment) continue;
                // When the new skin has nothing under that name, the slot goes on showing the old
                // skin's attachment.
                if (spAttachment* replacement = spSkin_getAttachment(skin, entry->slotIndex, entry->name)) ShowAttachment(slot, replacement);
            }
        } else {
            // With no old skin to follow, slots are filled by their setup attachment names; a name
            // the new skin lacks leaves its slot unchanged.
            for (int i = 0; i < self->slotsCount; ++i) {
                spSlot* slot = self->slots[i];
                if (!slot->data->attachmentName) continue;
                if (spAttachment* attachment = spSkin_getAttachment(skin, i, slot->data->attachmentName)) ShowAttachment(slot, attachment);
            }
        }
    }
    // Stored before the rebuild, since spSkeleton_updateCache reads the skin from the skeleton to
    // decide which bones and constraints take part.
    self->skin = skin;
    spSkeleton_updateCache(self);
}

// Shared by creation and both public resets, so that the reset of many slots logs one line and not
// one per slot.
void SlotSetupNoLog(spSlot* self)
{
    self->color = self->data->color;
    // Copied by value into the slot's own colour, so tinting this skeleton does not touch the
    // shared data.
    if (self->darkColor && self->data->darkColor) *self->darkColor = *self->data->darkColor;
    // The lookup tries the current skin first and then the default skin. A slot with no setup
    // name, or a name found in neither, is emptied.
    ShowAttachment(self, self->data->attachmentName ? spSkeleton_getAttachmentForSlotIndex(self->bone->skeleton, self->data->index, self->data->attachmentName) : nullptr);
    // Needed besides ShowAttachment, which keeps the deform when the attachment is unchanged or
    // shares its timeline attachment.
    self->deformCount = 0;
}


// This and the two functions below copy the animatable values from the data. They run when a
// constraint is bound and again on each reset of the pose, so a new animatable field has to be
// added here to be reset.
void SetIkToSetup(spIkConstraint* ik)
{
    const spIkConstraintData* data = ik->data;
    ik->bendDirection = data->bendDirection;
    ik->compress = data->compress;
    ik->stretch = data->stretch;
    ik->mix = data->mix;
    ik->softness = data->softness;
}

void SetTransformToSetup(spTransformConstraint* transform)
{
    const spTransformConstraintData* data = transform->data;
    transform->mixRotate = data->mixRotate;
    transform->mixX = data->mixX;
    transform->mixY = data->mixY;
    transform->mixScaleX = data->mixScaleX;
    transform->mixScaleY = data->mixScaleY;
    transform->mixShearY = data->mixShearY;
}

// The scratch arrays are not part of the pose and are left as they are.
void SetPathToSetup(spPathConstraint* path)
{
    const spPathConstraintData* data = path->data;
    path->position = data->position;
    path->spacing = data->spacing;
    path->mixRotate = data->mixRotate;
    path->mixX = data->mixX;
    path->mixY = data->mixY;
}

// MakeConstraints picks one of the three Bind overloads by constraint type. They turn the data's
// target into this skeleton's own object by index, so the bones and slots must already exist.
void Bind(spSkeleton* skeleton, spIkConstraint* ik)
{
    ik->target = skeleton->bones[ik->data->target->index];
    SetIkToSetup(ik);
}

void Bind(spSkeleton* skeleton, spTransformConstraint* transform)
{
    transform->target = skeleton->bones[transform->data->target->index];
    SetTransformToSetup(transform);
}

void Bind(spSkeleton* skeleton, spPathConstraint* path)
{
    // A path constraint aims at a slot, not a bone, because the path is whatever attachment that
    // slot shows.
    path->target = skeleton->slots[path->data->target->index];
    SetPathToSetup(path);
}

// The skeleton's constraints of one kind, made from the data's; false when
// memory fails (those made are in the list, for disposal).
template <typename T, typename D>
bool MakeConstraints(spSkeleton* skeleton, D* const* datas, int count, T** list, int& made)
{
    for (int i = 0; i < count; ++i) {
        T* constraint = SP_NEW(T);
        if (!constraint) return false;
        // Listed before it is filled in: if the next allocation fails, spSkeleton_dispose finds it
        // through the count and frees it.
        list[made++] = constraint;
        constraint->data = datas[i];
        // The extra entry keeps the request above zero bytes for a constraint without bones.
        constraint->bones = SP_NEW_ARRAY(spBone*, datas[i]->bonesCount + 1);
        if (!constraint->bones) return false;
        // bonesCount starts at 0 in the zero-filled block and rises with each bone stored.
        for (int b = 0; b < datas[i]->bonesCount; ++b) constraint->bones[constraint->bonesCount++] = skeleton->bones[datas[i]->bones[b]->index];
        Bind(skeleton, constraint);
    }
    return true;
}

// Compares data pointers, so one function serves the three kinds of constraint: a pointer can
// match only in the list of its own kind.
bool SkinListsConstraint(const spSkin* skin, const void* data)
{
    if (!skin) return false;
    for (int i = 0; i < skin->ikConstraintsCount; ++i)
        if (skin->ikConstraints[i] == data) return true;
    for (int i = 0; i < skin->transformConstraintsCount; ++i)
        if (skin->transformConstraints[i] == data) return true;
    for (int i = 0; i < skin->pathConstraintsCount; ++i)
        if (skin->pathConstraints[i] == data) return true;
    return false;
}

template <typename T>
bool ConstraintActive(const spSkin* skin, const T* constraint, const spBone* target)
{
    // Three conditions must hold: a skin-required constraint is listed by the current skin, the
    // target takes part, and so do the constrained bones. A single inactive bone switches the
    // whole constraint off.
    if (constraint->data->skinRequired && !SkinListsConstraint(skin, constraint->data)) return false;
    if (target && !target->active) return false;
    for (int i = 0; i < constraint->bonesCount; ++i)
        if (!constraint->bones[i]->active) return false;
    return true;
}

} // namespace

// Gives the part of the parent's matrix that a bone inherits under its transform mode. It covers
// axes only; the bone's position is worked out separately from the full matrix.
Matrix2 bone_math::ModeParent(spTransformMode mode, const Matrix2& p)
{
    switch (mode) {
    case SP_TRANSFORMMODE_ONLYTRANSLATION:
        return {1, 0, 0, 1};
    case SP_TRANSFORMMODE_NOROTATIONORREFLECTION: {
        // The parent's matrix with its rotation taken off (x axis along x) and
        // its y axis turned to the positive side: scale and shear remain.
        const float length = std::sqrt(p.a * p.a + p.c * p.c);
        // A parent turned by 90 degrees with scales 3 and 2 is a=0, b=-2, c=3, d=0. Its x axis has
        // length 3 and the determinant is 6, so the result is {3, 0, 0, 2}: the scales without the
        // turn.
        const float determinant = std::fabs(p.a * p.d - p.b * p.c);
        // Avoids dividing by zero when the x axis has collapsed; only the length of the y axis is
        // kept.
        if (length == 0) return {0, 0, 0, std::sqrt(p.b * p.b + p.d * p.d)};
        return {length, (p.a * p.b + p.c * p.d) / length, 0, determinant / length};
    }
    case SP_TRANSFORMMODE_NOSCALE: {
        // RotationOf yields a pure rotation, whose determinant is positive, so a reflection has to
        // be put back by hand through the second column.
        Matrix2 rotation = RotationOf(p);
        // A reflected parent reflects the bone's y axis too.
        if (p.a * p.d - p.b * p.c < 0) rotation.b = -rotation.b, rotation.d = -rotation.d;
        return rotation;
    }
    case SP_TRANSFORMMODE_NOSCALEORREFLECTION:
        return RotationOf(p);
    default:
        return p;
    }
}

Matrix2 bone_math::ModeParentOf(const spBone* bone)
{
    // A root bone inherits nothing, which the identity expresses.
    if (!bone->parent) return {1, 0, 0, 1};
    return ModeParent(bone->data->transformMode, WorldOf(bone->parent));
}

// Takes effect at the next spSkeleton_updateWorldTransform; matrices already computed are not
// changed.
void spBone_setYDown(int yDown)
{
    spKit_log("spBone_setYDown(%d)", yDown);
    g_yDown = yDown;
}

int spBone_isYDown() { return g_yDown; }

void spBone_setToSetupPose(spBone* self)
{
    const spBoneData* data = self->data;
    self->x = data->x;
    self->y = data->y;
    self->rotation = data->rotation;
    self->scaleX = data->scaleX;
    self->scaleY = data->scaleY;
    self->shearX = data->shearX;
    self->shearY = data->shearY;
}

void spBone_updateWorldTransform(spBone* self)
{
    spBone_updateWorldTransformWith(self, self->x, self->y, self->rotation, self->scaleX, self->scaleY, self->shearX, self->shearY);
}

// Builds the world matrix from the local values given, which need not be the bone's own: they are
// stored as the applied values, while the pose fields stay untouched. The parent's matrix must
// already be up to date and in skeleton space.
void spBone_updateWorldTransformWith(spBone* self, float x, float y, float rotation, float scaleX, float scaleY, float shearX, float shearY)
{
    self->ax = x;
    self->ay = y;
    self->arotation = rotation;
    self->ascaleX = scaleX;
    self->ascaleY = scaleY;
    self->ashearX = shearX;
    self->ashearY = shearY;
    // The applied values are the very ones the matrix is made from, so they need no recomputing
    // until a constraint changes the matrix directly.
    self->appliedValid = 1;
    const Matrix2 local = LocalMatrix(rotation, scaleX, scaleY, shearX, shearY);
    const spBone* parent = self->parent;
    if (!parent) {
        // Skeleton space: the skeleton places the pose afterwards.
        self->a = local.a, self->b = local.b, self->c = local.c, self->d = local.d;
        self->worldX = x;
        self->worldY = y;
        return;
    }
    // The position goes through the parent's full matrix whatever the transform mode, so a bone
    // that inherits no rotation or scale is still carried along by its parent.
    self->worldX = parent->a * x + parent->b * y + parent->worldX;
    self->worldY = parent->c * x + parent->d * y + parent->worldY;
    // The parent stands on the left, so the local transform is applied first and the parent's
    // after it.
    const Matrix2 world = Multiply(ModeParent(self->data->transformMode, WorldOf(parent)), local);
    self->a = world.a, self->b = world.b, self->c = world.c, self->d = world.d;
}

// Works backward from the world matrix to local values, for bones whose matrix was changed
// directly. Bone and parent must be in the same space, so it has to run before the skeleton's
// scale and position are applied.
void spBone_updateAppliedTransform(spBone* self)
{
    self->appliedValid = 1;
    Matrix2 local = WorldOf(self);
    if (const spBone* parent = self->parent) {
        Matrix2 inverse;
        // A flattened parent has no inverse; a zero matrix stands in, so the applied position
        // becomes 0 instead of infinite.
        if (!Invert(WorldOf(parent), inverse)) inverse = {0, 0, 0, 0};
        const float dx = self->worldX - parent->worldX, dy = self->worldY - parent->worldY;
        self->ax = inverse.a * dx + inverse.b * dy;
        self->ay = inverse.c * dx + inverse.d * dy;
        Matrix2 modeInverse;
        // The axes were built from the mode's version of the parent, not the full matrix, so they
        // need a separate inverse from the position's.
        if (!Invert(ModeParentOf(self), modeInverse)) modeInverse = {0, 0, 0, 0};
        local = Multiply(modeInverse, local);
    } else {
        self->ax = self->worldX;
        self->ay = self->worldY;
    }
    // Rotation along the x axis (no x shear), the y axis' turn beyond a
    // quarter as y shear, and a negative y scale for a reflection.
    const float scaleX = std::sqrt(local.a * local.a + local.c * local.c);
    const float scaleY = std::sqrt(local.b * local.b + local.d * local.d);
    // A negative determinant means that the axes are mirrored. The sign goes into the y scale,
    // which leaves the x axis to define the rotation.
    const float sign = local.a * local.d - local.b * local.c < 0 ? -1.0f : 1.0f;
    self->ashearX = 0;
    if (scaleX > 0) {
        self->arotation = std::atan2(local.c, local.a) * kRadDeg;
        self->ascaleX = scaleX;
        self->ascaleY = scaleY * sign;
        // The sign undoes the mirroring before the angle is taken. For a=0, b=2, c=1, d=0 the
        // determinant is -2 and the rotation 90; the y axis also gives 90, so the shear is 0 and
        // the scales are 1 and -2.
        const float yAxis = std::atan2(-sign * local.b, sign * local.d) * kRadDeg;
        self->ashearY = scaleY > 0 ? WrapDegrees(yAxis - self->arotation) : 0;
    } else {
        // With no x axis to measure, the rotation comes from the y axis. With both gone it is 0.
        self->arotation = scaleY > 0 ? std::atan2(-local.b, local.d) * kRadDeg : 0;
        self->ascaleX = 0;
        self->ascaleY = scaleY;
        self->ashearY = 0;
    }
}

// These four read the columns of the world matrix: a and c are the x axis, b and d the y axis.
// After a full update they include the skeleton's scale and the y flip. Scales are lengths and so
// never negative, even for a mirrored bone.
float spBone_getWorldRotationX(spBone* self) { return std::atan2(self->c, self->a) * kRadDeg; }
float spBone_getWorldRotationY(spBone* self) { return std::atan2(self->d, self->b) * kRadDeg; }
float spBone_getWorldScaleX(spBone* self) { return std::sqrt(self->a * self->a + self->c * self->c); }
float spBone_getWorldScaleY(spBone* self) { return std::sqrt(self->b * self->b + self->d * self->d); }

// Solves the bone's 2x2 matrix for the offset from its origin. The point must be in the same space
// as the matrix, which after spSkeleton_updateWorldTransform includes the skeleton's position.
void spBone_worldToLocal(spBone* self, float worldX, float worldY, float* localX, float* localY)
{
    const float determinant = self->a * self->d - self->b * self->c;
    const float x = worldX - self->worldX;
    const float y = worldY - self->worldY;
    // A bone flattened to a line or point cannot be inverted; the answer is the bone's own origin.
    if (determinant == 0) {
        *localX = 0;
        *localY = 0;
        return;
    }
    *localX = (x * self->d - y * self->b) / determinant;
    *localY = (y * self->a - x * self->c) / determinant;
}

// The forward direction of spBone_worldToLocal, using the matrix as it stands.
void spBone_localToWorld(spBone* self, float localX, float localY, float* worldX, float* worldY)
{
    *worldX = localX * self->a + localY * self->b + self->worldX;
    *worldY = localX * self->c + localY * self->d + self->worldY;
}

void spSlot_setAttachment(spSlot* self, spAttachment* attachment)
{
    spKit_log("spSlot_setAttachment(%s, %s)", self->data->name, attachment ? attachment->name : "null");
    ShowAttachment(self, attachment);
}

// Same effect as spSlot_setAttachment without a line in the call log.
void spSlot_setAttachmentQuietly(spSlot* self, spAttachment* attachment) { ShowAttachment(self, attachment); }

void spSlot_setToSetupPose(spSlot* self) { SlotSetupNoLog(self); }

// Makes room for count floats and answers 1, or 0 with the old buffer kept. It grows to exactly
// the size asked for, not by doubling, and leaves deformCount alone.
int spSlot_ensureDeform(spSlot* self, int count)
{
    if (count <= self->deformCapacity) return 1;
    if (count < 0 || count > (1 << 26)) return 0;
    void* grown = spKit_reallocate(self->deform, sizeof(float) * static_cast<size_t>(count), __FILE__, __LINE__);
    if (!grown) return 0;
    self->deform = static_cast<float*>(grown);
    self->deformCapacity = count;
    return 1;
}

// Returns null on failure after freeing what was made. This works because blocks start zero-filled
// and the counts rise only as objects are stored, so spSkeleton_dispose can take a half-built
// skeleton. The data is referenced, not copied, and must outlive the skeleton.
spSkeleton* spSkeleton_create(spSkeletonData* data)
{
    if (!data) return nullptr;
    spSkeleton* self = SP_NEW(spSkeleton);
    if (!self) return nullptr;
    self->data = data;
    self->scaleX = self->scaleY = 1;
    self->color = {1, 1, 1, 1};
    // One entry more than needed keeps the requests above zero bytes when a count is 0.
    self->bones = SP_NEW_ARRAY(spBone*, data->bonesCount + 1);
    self->slots = SP_NEW_ARRAY(spSlot*, data->slotsCount + 1);
    self->drawOrder = SP_NEW_ARRAY(spSlot*, data->slotsCount + 1);
    self->ikConstraints = SP_NEW_ARRAY(spIkConstraint*, data->ikConstraintsCount + 1);
    self->transformConstraints = SP_NEW_ARRAY(spTransformConstraint*, data->transformConstraintsCount + 1);
    self->pathConstraints = SP_NEW_ARRAY(spPathConstraint*, data->pathConstraintsCount + 1);
    const int constraints = data->ikConstraintsCount + data->transformConstraintsCount + data->pathConstraintsCount;
    // One flag per bone, followed by one per constraint in the order IK, transform, path.
    // spSkeleton_updateCache fills it in that same order.
    self->activeFlags = SP_NEW_ARRAY(unsigned char, data->bonesCount + constraints + 1);
    if (!self->bones || !self->slots || !self->drawOrder || !self->ikConstraints || !self->transformConstraints || !self->pathConstraints || !self->activeFlags ||
        !spUpdateOrderScratch_create(&self->updateScratch, data)) {
        spSkeleton_dispose(self);
        return nullptr;
    }
    for (int i = 0; i < data->bonesCount; ++i) {
        spBone* bone = SP_NEW(spBone);
        if (!bone) {
            spSkeleton_dispose(self);
            return nullptr;
        }
        bone->data = data->bones[i];
        bone->skeleton = self;
        bone->active = 1;
        // Bone data lists parents first, so the parent already exists.
        if (bone->data->parent) bone->parent = self->bones[bone->data->parent->index];
        // Stored at the same index as in the data, which is what lets name lookups in the data be
        // used directly on this array.
        self->bones[self->bonesCount++] = bone;
        spBone_setToSetupPose(bone);
    }
    self->root = self->bonesCount ? self->bones[0] : nullptr;
    // Children are linked in a second pass, in bone order, growing the parent's list by one entry
    // at a time.
    for (int i = 0; i < self->bonesCount; ++i) {
        spBone* bone = self->bones[i];
        if (!bone->parent) continue;
        spBone* parent = bone->parent;
        void* grown = spKit_reallocate(parent->children, sizeof(spBone*) * static_cast<size_t>(parent->childrenCount + 1), __FILE__, __LINE__);
        if (!grown) {
            spSkeleton_dispose(self);
            return nullptr;
        }
        parent->children = static_cast<spBone**>(grown);
        parent->children[parent->childrenCount++] = bone;
    }
    for (int i = 0; i < data->slotsCount; ++i) {
        spSlot* slot = SP_NEW(spSlot);
        if (!slot) {
            spSkeleton_dispose(self);
            return nullptr;
        }
        slot->data = data->slots[i];
        slot->bone = self->bones[slot->data->boneData->index];
        // Stored before the dark colour is allocated, so that a failure there still frees the
        // slot.
        self->slots[self->slotsCount++] = slot;
        if (slot->data->darkColor && !(slot->darkColor = SP_NEW(spColor))) {
            spSkeleton_dispose(self);
            return nullptr;
        }
    }
    if (!MakeConstraints(self, data->ikConstraints, data->ikConstraintsCount, self->ikConstraints, self->ikConstraintsCount) ||
        !MakeConstraints(self, data->transformConstraints, data->transformConstraintsCount, self->transformConstraints, self->transformConstraintsCount) ||
        !MakeConstraints(self, data->pathConstraints, data->pathConstraintsCount, self->pathConstraints, self->pathConstraintsCount)) {
        spSkeleton_dispose(self);
        return nullptr;
    }
    // The data bounds the update list; hand-built data is measured here.
    int capacity = data->updateCacheLimit;
    if (capacity <= 0) {
        // Measures the worst case by marking bones and constraints as active and passing no output
        // list. Later rebuilds for a skin write into lists of this size.
        for (int i = 0; i < data->bonesCount + constraints; ++i) self->activeFlags[i] = 1;
        capacity = spUpdateOrder_build(data, self->activeFlags, self->activeFlags + data->bonesCount, &self->updateScratch, nullptr, kSkeletonMaxUpdateSteps);
    }
    self->updateCache = SP_NEW_ARRAY(spUpdateItem, capacity + 1);
    self->updateSteps = SP_NEW_ARRAY(spUpdateStep, capacity + 1);
    if (!self->updateCache || !self->updateSteps) {
        spSkeleton_dispose(self);
        return nullptr;
    }
    self->updateCacheCapacity = capacity;
    // Runs this late because the attachment lookup goes from the slot through its bone to the
    // skeleton. No skin is set yet, so attachments come from the default skin.
    for (int i = 0; i < self->slotsCount; ++i) SlotSetupNoLog(self->slots[i]);
    for (int i = 0; i < self->slotsCount; ++i) self->drawOrder[i] = self->slots[i];
    spSkeleton_updateCache(self);
    return self;
}

// Frees what the skeleton owns and accepts null or a half-built skeleton. Skeleton data, skins and
// attachments are not owned and stay.
void spSkeleton_dispose(spSkeleton* self)
{
    if (!self) return;
    for (int i = 0; i < self->bonesCount; ++i) {
        // Inner blocks go first, as their pointers are read from the bone freed on the next line.
        SP_FREE(self->bones[i]->children);
        SP_FREE(self->bones[i]);
    }
    for (int i = 0; i < self->slotsCount; ++i) {
        SP_FREE(self->slots[i]->darkColor);
        SP_FREE(self->slots[i]->deform);
        SP_FREE(self->slots[i]);
    }
    for (int i = 0; i < self->ikConstraintsCount; ++i) {
        SP_FREE(self->ikConstraints[i]->bones);
        SP_FREE(self->ikConstraints[i]);
    }
    for (int i = 0; i < self->transformConstraintsCount; ++i) {
        SP_FREE(self->transformConstraints[i]->bones);
        SP_FREE(self->transformConstraints[i]);
    }
    for (int i = 0; i < self->pathConstraintsCount; ++i) {
        // Path constraints alone among the three kinds have scratch arrays to free.
        spPathConstraint_disposeScratch(self->pathConstraints[i]);
        SP_FREE(self->pathConstraints[i]->bones);
        SP_FREE(self->pathConstraints[i]);
    }
    SP_FREE(self->bones);
    SP_FREE(self->slots);
    SP_FREE(self->drawOrder);
    SP_FREE(self->ikConstraints);
    SP_FREE(self->transformConstraints);
    SP_FREE(self->pathConstraints);
    SP_FREE(self->updateCache);
    SP_FREE(self->updateSteps);
    SP_FREE(self->activeFlags);
    spUpdateOrderScratch_dispose(&self->updateScratch);
    SP_FREE(self);
}

// Decides which bones and constraints take part under the current skin, then rebuilds the ordered
// list that spSkeleton_updateWorldTransform walks. Bone flags are settled first, because the
// constraints are judged by them.
void spSkeleton_updateCache(spSkeleton* self)
{
    const spSkeletonData* data = self->data;
    // Bones a skin requires take part while the skin lists them (with their
    // parents); a bone below one that does not take part does not either.
    for (int i = 0; i < self->bonesCount; ++i) self->bones[i]->active = !self->bones[i]->data->skinRequired;
    if (self->skin)
        for (int i = 0; i < self->skin->bonesCount; ++i)
            for (const spBoneData* bone = self->skin->bones[i]; bone; bone = bone->parent) self->bones[bone->index]->active = 1;
    for (int i = 0; i < self->bonesCount; ++i) {
        spBone* bone = self->bones[i];
        // One forward pass is enough because parents come before their children: an inactive bone
        // is already marked when its children are reached, and so on down the branch.
        if (bone->parent && !bone->parent->active) bone->active = 0;
        self->activeFlags[i] = static_cast<unsigned char>(bone->active);
    }
    // This offset must match the layout chosen in spSkeleton_create, where bone flags come first.
    unsigned char* constraintActive = self->activeFlags + self->bonesCount;
    int at = 0;
    for (int i = 0; i < self->ikConstraintsCount; ++i) {
        spIkConstraint* ik = self->ikConstraints[i];
        constraintActive[at++] = static_cast<unsigned char>(ik->active = ConstraintActive(self->skin, ik, ik->target));
    }
    for (int i = 0; i < self->transformConstraintsCount; ++i) {
        spTransformConstraint* transform = self->transformConstraints[i];
        constraintActive[at++] = static_cast<unsigned char>(transform->active = ConstraintActive(self->skin, transform, transform->target));
    }
    for (int i = 0; i < self->pathConstraintsCount; ++i) {
        spPathConstraint* path = self->pathConstraints[i];
        // The target is a slot, so the bone carrying it is the one that has to be active.
        constraintActive[at++] = static_cast<unsigned char>(path->active = ConstraintActive(self->skin, path, path->target->bone));
    }
    int count = spUpdateOrder_build(data, self->activeFlags, constraintActive, &self->updateScratch, self->updateSteps, self->updateCacheCapacity);
    // Keeps the loop within the steps array and the cache, which have the same capacity.
    if (count > self->updateCacheCapacity) count = self->updateCacheCapacity;
    for (int i = 0; i < count; ++i) {
        const spUpdateStep step = self->updateSteps[i];
        void* item = nullptr;
        switch (step.kind) {
        case SP_UPDATE_BONE: item = self->bones[step.index]; break;
        case SP_UPDATE_IK: item = self->ikConstraints[step.index]; break;
        case SP_UPDATE_TRANSFORM: item = self->transformConstraints[step.index]; break;
        case SP_UPDATE_PATH: item = self->pathConstraints[step.index]; break;
        }
        // Steps hold an index; the cache holds the object itself, so walking it needs no lookup
        // per step.
        self->updateCache[i] = {step.kind, item};
    }
    self->updateCacheCount = count;
}

// Computes the pose from the current local values in three stages: the cached steps in skeleton
// space, then outdated applied values, then the placement. The placement changes the matrices in
// place, so it relies on the steps having rebuilt them in this same update.
void spSkeleton_updateWorldTransform(spSkeleton* self)
{
    spKit_log("spSkeleton_updateWorldTransform()");
    for (int i = 0; i < self->updateCacheCount; ++i) {
        const spUpdateItem& step = self->updateCache[i];
        switch (step.kind) {
        case SP_UPDATE_BONE: spBone_updateWorldTransform(static_cast<spBone*>(step.item)); break;
        case SP_UPDATE_IK: spIkConstraint_update(static_cast<spIkConstraint*>(step.item)); break;
        case SP_UPDATE_TRANSFORM: spTransformConstraint_update(static_cast<spTransformConstraint*>(step.item)); break;
        case SP_UPDATE_PATH: spPathConstraint_update(static_cast<spPathConstraint*>(step.item)); break;
        }
    }
    // The pose is placed: scaled (y flipped for y-down) and moved to the
    // skeleton's position. Applied values stay in skeleton space.
    const float sx = self->scaleX;
    // Negating the y scale flips the second row of the matrices and the y positions, which turns
    // the whole pose over.
    const float sy = g_yDown ? -self->scaleY : self->scaleY;
    // A separate pass from the placement below: the applied values are worked out against the
    // parent's matrix, and in a single loop the parent would already be scaled and moved while its
    // child was not.
    for (int i = 0; i < self->bonesCount; ++i) {
        spBone* bone = self->bones[i];
        if (!bone->active) continue;
        if (!bone->appliedValid) spBone_updateAppliedTransform(bone);
    }
    for (int i = 0; i < self->bonesCount; ++i) {
        spBone* bone = self->bones[i];
        if (!bone->active) continue;
        bone->a *= sx;
        bone->b *= sx;
        bone->c *= sy;
        bone->d *= sy;
        // Scaled before the position is added, so the skeleton's scale does not move its own
        // origin.
        bone->worldX = bone->worldX * sx + self->x;
        bone->worldY = bone->worldY * sy + self->y;
    }
}

// Resets local values and constraint settings only; world matrices change at the next
// spSkeleton_updateWorldTransform.
void spSkeleton_setBonesToSetupPose(spSkeleton* self)
{
    for (int i = 0; i < self->bonesCount; ++i) spBone_setToSetupPose(self->bones[i]);
    for (int i = 0; i < self->ikConstraintsCount; ++i) SetIkToSetup(self->ikConstraints[i]);
    for (int i = 0; i < self->transformConstraintsCount; ++i) SetTransformToSetup(self->transformConstraints[i]);
    for (int i = 0; i < self->pathConstraintsCount; ++i) SetPathToSetup(self->pathConstraints[i]);
}

void spSkeleton_setSlotsToSetupPose(spSkeleton* self)
{
    spKit_log("spSkeleton_setSlotsToSetupPose()");
    // Puts the draw order back to slot order, undoing any reordering by animation.
    for (int i = 0; i < self->slotsCount; ++i) self->drawOrder[i] = self->slots[i];
    for (int i = 0; i < self->slotsCount; ++i) SlotSetupNoLog(self->slots[i]);
}

void spSkeleton_setToSetupPose(spSkeleton* self)
{
    spSkeleton_setBonesToSetupPose(self);
    spSkeleton_setSlotsToSetupPose(self);
}

spBone* spSkeleton_findBone(const spSkeleton* self, const char* boneName)
{
    const int at = spSkeleton_findBoneIndex(self, boneName);
    // The index found in the data fits the skeleton's own array, as both have the same order. The
    // slot lookup below works alike.
    return at < 0 ? nullptr : self->bones[at];
}

int spSkeleton_findBoneIndex(const spSkeleton* self, const char* boneName)
{
    return spSkeletonData_findBoneIndex(self->data, boneName);
}

spSlot* spSkeleton_findSlot(const spSkeleton* self, const char* slotName)
{
    const int at = spSkeleton_findSlotIndex(self, slotName);
    return at < 0 ? nullptr : self->slots[at];
}

int spSkeleton_findSlotIndex(const spSkeleton* self, const char* slotName)
{
    return spSkeletonData_findSlotIndex(self->data, slotName);
}

namespace {

template <typename T>
T* FindConstraint(T* const* items, int count, const char* name)
{
    // A null name finds nothing, since strcmp must not be given null. Otherwise the first
    // constraint with an equal name is returned.
    if (!name) return nullptr;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(items[i]->data->name, name) == 0) return items[i];
    return nullptr;
}

} // namespace

spIkConstraint* spSkeleton_findIkConstraint(const spSkeleton* self, const char* constraintName) { return FindConstraint(self->ikConstraints, self->ikConstraintsCount, constraintName); }
spTransformConstraint* spSkeleton_findTransformConstraint(const spSkeleton* self, const char* constraintName) { return FindConstraint(self->transformConstraints, self->transformConstraintsCount, constraintName); }
spPathConstraint* spSkeleton_findPathConstraint(const spSkeleton* self, const char* constraintName) { return FindConstraint(self->pathConstraints, self->pathConstraintsCount, constraintName); }

void spSkeleton_setSkin(spSkeleton* self, spSkin* skin)
{
    spKit_log("spSkeleton_setSkin(%s)", skin ? skin->name : "null");
    SetSkinNoLog(self, skin);
}

int spSkeleton_setSkinByName(spSkeleton* self, const char* skinName)
{
    spKit_log("spSkeleton_setSkinByName(%s)", skinName ? skinName : "null");
    // A null name takes the skin off and counts as success. An unknown name answers 0 and keeps
    // the current skin.
    if (!skinName) {
        SetSkinNoLog(self, nullptr);
        return 1;
    }
    spSkin* skin = spSkeletonData_findSkin(self->data, skinName);
    if (!skin) return 0;
    // Uses the form without a log line, so that one call from outside leaves one line.
    SetSkinNoLog(self, skin);
    return 1;
}

spAttachment* spSkeleton_getAttachmentForSlotName(const spSkeleton* self, const char* slotName, const char* attachmentName)
{
    // An unknown slot name gives a negative index, which the next function answers with null.
    return spSkeleton_getAttachmentForSlotIndex(self, spSkeleton_findSlotIndex(self, slotName), attachmentName);
}

spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* self, int slotIndex, const char* attachmentName)
{
    if (slotIndex < 0 || !attachmentName) return nullptr;
    // The current skin overrides the default skin by name; what it lacks is taken from the default
    // skin.
    if (self->skin)
        if (spAttachment* attachment = spSkin_getAttachment(self->skin, slotIndex, attachmentName)) return attachment;
    if (self->data->defaultSkin) return spSkin_getAttachment(self->data->defaultSkin, slotIndex, attachmentName);
    return nullptr;
}

int spSkeleton_setAttachment(spSkeleton* self, const char* slotName, const char* attachmentName)
{
    const int at = spSkeleton_findSlotIndex(self, slotName);
    if (at < 0) return 0;
    spAttachment* attachment = nullptr;
    // A null name empties the slot. A name that is not found returns before anything changes, so a
    // failed call leaves the old attachment showing.
    if (attachmentName && !(attachment = spSkeleton_getAttachmentForSlotIndex(self, at, attachmentName))) return 0;
    spSlot_setAttachment(self->slots[at], attachment);
    return 1;
}

// Only adds to the skeleton's clock; no bone is moved and no matrix recomputed.
void spSkeleton_update(spSkeleton* self, float deltaTime) { self->time += deltaTime; }
