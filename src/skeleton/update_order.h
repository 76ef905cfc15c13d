// The order a skeleton computes its bones and applies its constraints in.
//
// Each active constraint, by its order (then IK before transform before path
// constraints, then data order), comes after the bones it reads: its target
// (for a path constraint the target slot's bone and the bones that weight the
// slot's path attachments in any skin) and the constrained bones, each with
// its parents first. The bones below the constrained ones, already computed,
// are computed again after it (a two-bone IK computes its child itself). The
// bones left follow in data order (parents first).
//
// The list is built over the data's indices, so the reader can measure the
// longest one data allows (everything active) and refuse data whose list
// would pass kSkeletonMaxUpdateSteps; skeletons build theirs with the bones
// and constraints their skin activates.
//
// Invariants:
// - No update list passes kSkeletonMaxUpdateSteps: the reader refuses data
//   whose longest list would.
// - Each bone is computed after its parent in every list.
#pragma once

#include "skeleton/skeleton_data.h"

enum spUpdateKind { SP_UPDATE_BONE, SP_UPDATE_IK, SP_UPDATE_TRANSFORM, SP_UPDATE_PATH };

struct spUpdateStep {
    spUpdateKind kind;
    int index; // bone index, or the constraint's index among its kind
};

// Limits that keep a hostile file from making the build or the list unbounded.
constexpr int kSkeletonMaxUpdateSteps = 1 << 16;
constexpr int kSkeletonMaxBones = 10000;
constexpr int kSkeletonMaxConstraints = 1000;

// Working memory of one build: bonesCount bytes twice, bonesCount ints and
// one int per constraint of any kind.
struct spUpdateOrderScratch {
    unsigned char* sorted;
    unsigned char* marked;
    int* chain;
    int* constraints;
};
// Allocates the scratch for data (spUpdateOrderScratch_dispose frees it);
// false when memory fails.
bool spUpdateOrderScratch_create(spUpdateOrderScratch* self, const spSkeletonData* data);
void spUpdateOrderScratch_dispose(spUpdateOrderScratch* self);

// boneActive has a byte per bone; constraintActive a byte per constraint,
// IK ones first, then transform, then path. Writes the steps into out while
// they fit capacity and answers how many there are, stopping (and answering
// capacity + 1) once there are more than capacity.
int spUpdateOrder_build(const spSkeletonData* data, const unsigned char* boneActive, const unsigned char* constraintActive, spUpdateOrderScratch* scratch, spUpdateStep* out, int capacity);
