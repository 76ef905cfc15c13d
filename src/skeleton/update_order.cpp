/*
 * Flattens bones and constraints into one list of steps. spUpdateOrder_build sorts the active
 * constraints and lets OrderBuild add each one after the bones it needs, then adds the bones still
 * waiting. The scratch's sorted flags drive it all: 1 means nothing to do for that bone, either
 * because it is already listed or because it is inactive. Each constraint clears the flag of the
 * active bones below it, which makes a later AddBone list them a second time.
 */
#include "skeleton/update_order.h"

#include <algorithm>

#include "skeleton/ik_constraint.h"
#include "skeleton/kit_internal.h"
#include "skeleton/path_constraint.h"
#include "skeleton/transform_constraint.h"

namespace {

struct OrderBuild {
    const spSkeletonData* data;
    const unsigned char* boneActive;
    spUpdateOrderScratch* scratch;
    spUpdateStep* out;
    int capacity;
    int count = 0;

    // Passes capacity by one at most, which tells an overflow from an exact fit. With capacity 4
    // the fourth step leaves count at 4, not full; a fifth is counted but not written, and
    // everything after it is dropped.
    bool Full() const { return count > capacity; }

    void Push(spUpdateKind kind, int index)
    {
        if (Full()) return;
        // A null out only measures the list.
        if (out && count < capacity) out[count] = {kind, index};
        ++count;
    }

    // The bone after its parents that are not computed yet, without recursion
    // (chains may be long).
    void AddBone(const spBoneData* bone)
    {
        // Constraints often share bones, so a bone already flagged costs nothing here.
        if (!bone || scratch->sorted[bone->index]) return;
        int depth = 0;
        // The climb stores the child first and the loop below pops from the end. For bone 5 under
        // 2 under 0, all waiting, chain holds 5, 2, 0 and the steps come out 0, 2, 5.
        for (const spBoneData* at = bone; at && !scratch->sorted[at->index]; at = at->parent) scratch->chain[depth++] = at->index;
        while (depth > 0) {
            const int index = scratch->chain[--depth];
            scratch->sorted[index] = 1;
            Push(SP_UPDATE_BONE, index);
        }
    }

    // Every active bone below a marked one is computed again later.
    void ResetBelowMarked()
    {
        // One forward pass reaches every depth because parents come before their children in the
        // data. Bones marked beforehand, the constrained ones, keep their sorted flag; an inactive
        // bone passes the mark on but stays flagged as done.
        for (int i = 0; i < data->bonesCount; ++i) {
            const spBoneData* bone = data->bones[i];
            if (!scratch->marked[i] && bone->parent && scratch->marked[bone->parent->index]) {
                scratch->marked[i] = 1;
                if (boneActive[i]) scratch->sorted[i] = 0;
            }
        }
    }

    void ClearMarks()
    {
        for (int i = 0; i < data->bonesCount; ++i) scratch->marked[i] = 0;
    }

    template <typename T>
    void AddConstrained(const T* constraint)
    {
        for (int i = 0; i < constraint->bonesCount; ++i) AddBone(constraint->bones[i]);
    }

    template <typename T>
    void ResetBelow(const T* constraint)
    {
        // Marks left by the previous constraint would reset bones that are not below this one.
        ClearMarks();
        for (int i = 0; i < constraint->bonesCount; ++i) scratch->marked[constraint->bones[i]->index] = 1;
        ResetBelowMarked();
    }

    void AddIk(int index)
    {
        const spIkConstraintData* ik = data->ikConstraints[index];
        AddBone(ik->target);
        AddConstrained(ik);
        Push(SP_UPDATE_IK, index);
        ResetBelow(ik);
        // A two-bone IK computes its child itself.
        if (ik->bonesCount > 1) scratch->sorted[ik->bones[ik->bonesCount - 1]->index] = 1;
    }

    void AddTransform(int index)
    {
        const spTransformConstraintData* transform = data->transformConstraints[index];
        AddBone(transform->target);
        AddConstrained(transform);
        Push(SP_UPDATE_TRANSFORM, index);
        ResetBelow(transform);
    }

    void AddPath(int index)
    {
        const spPathConstraintData* path = data->pathConstraints[index];
        const spSlotData* slot = path->target;
        AddBone(slot->boneData);
        // Weighted path attachments of the slot read the bones that weight them.
        for (int s = 0; s < data->skinsCount; ++s)
            for (const spSkinEntry* entry = data->skins[s]->entries; entry; entry = entry->next) {
                // The type test must come before the cast, since only a path attachment is read as
                // vertices here.
                if (entry->slotIndex != slot->index || entry->attachment->type != SP_ATTACHMENT_PATH) continue;
                const auto* vertices = reinterpret_cast<const spVertexAttachment*>(entry->attachment);
                // The array is a series of runs, a count followed by that many bone indices: 2, 0,
                // 3, 1, 5 names bones 0 and 3, then bone 5. The inner bound stops a run that
                // claims more entries than are left.
                for (int b = 0; b < vertices->bonesCount;) {
                    const int n = vertices->bones[b++];
                    for (int i = 0; i < n && b < vertices->bonesCount; ++i, ++b)
                        if (vertices->bones[b] >= 0 && vertices->bones[b] < data->bonesCount) AddBone(data->bones[vertices->bones[b]]);
                }
            }
        AddConstrained(path);
        Push(SP_UPDATE_PATH, index);
        ResetBelow(path);
    }
};

// Takes the flat numbering of constraints, IK first, then transform, then path. With 2 IK and 3
// transform constraints, 4 is transform 2 and 5 is path 0.
int ConstraintOrder(const spSkeletonData* data, int at)
{
    if (at < data->ikConstraintsCount) return data->ikConstraints[at]->order;
    at -= data->ikConstraintsCount;
    if (at < data->transformConstraintsCount) return data->transformConstraints[at]->order;
    return data->pathConstraints[at - data->transformConstraintsCount]->order;
}

} // namespace

// The extra element in each array keeps the request above zero for data without bones or
// constraints. On failure the arrays already made are freed again.
bool spUpdateOrderScratch_create(spUpdateOrderScratch* self, const spSkeletonData* data)
{
    const int constraints = data->ikConstraintsCount + data->transformConstraintsCount + data->pathConstraintsCount;
    self->sorted = SP_NEW_ARRAY(unsigned char, data->bonesCount + 1);
    self->marked = SP_NEW_ARRAY(unsigned char, data->bonesCount + 1);
    self->chain = SP_NEW_ARRAY(int, data->bonesCount + 1);
    self->constraints = SP_NEW_ARRAY(int, constraints + 1);
    if (self->sorted && self->marked && self->chain && self->constraints) return true;
    spUpdateOrderScratch_dispose(self);
    return false;
}

void spUpdateOrderScratch_dispose(spUpdateOrderScratch* self)
{
    SP_FREE(self->sorted);
    SP_FREE(self->marked);
    SP_FREE(self->chain);
    SP_FREE(self->constraints);
    *self = {};
}

// Sets up sorted and marked afresh, so one scratch can serve many builds over the same data.
int spUpdateOrder_build(const spSkeletonData* data, const unsigned char* boneActive, const unsigned char* constraintActive, spUpdateOrderScratch* scratch, spUpdateStep* out, int capacity)
{
    OrderBuild build{data, boneActive, scratch, out, capacity};
    for (int i = 0; i < data->bonesCount; ++i) {
        // An inactive bone starts as done, so AddBone never lists it.
        scratch->sorted[i] = boneActive[i] ? 0 : 1;
        scratch->marked[i] = 0;
    }
    const int constraints = data->ikConstraintsCount + data->transformConstraintsCount + data->pathConstraintsCount;
    int active = 0;
    for (int i = 0; i < constraints; ++i)
        if (constraintActive[i]) scratch->constraints[active++] = i;
    // A total order (order, then kind, then index): no temporary buffer needed.
    std::sort(scratch->constraints, scratch->constraints + active, [data](int left, int right) {
        // At equal order the flat index decides, which puts IK before transform before path.
        const int a = ConstraintOrder(data, left), b = ConstraintOrder(data, right);
        return a != b ? a < b : left < right;
    });
    for (int i = 0; i < active && !build.Full(); ++i) {
        int at = scratch->constraints[i];
        if (at < data->ikConstraintsCount) {
            build.AddIk(at);
            continue;
        }
        at -= data->ikConstraintsCount;
        if (at < data->transformConstraintsCount) build.AddTransform(at);
        else build.AddPath(at - data->transformConstraintsCount);
    }
    // Picks up the bones no constraint asked for and those reset by the constraints and not listed
    // again since.
    for (int i = 0; i < data->bonesCount && !build.Full(); ++i) build.AddBone(data->bones[i]);
    return build.count;
}
