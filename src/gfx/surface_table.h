// The surface table's entries (surface id -> record, a chained hash map of
// integer keys) and the test whether a surface is bound as a render target,
// now or in a saved level of the surface target stack. The surface code
// itself (creation, the stack, the builtins) is the renderer's.
//
// Invariants:
// - A key may be present more than once; lookups and removals take the
//   first entry of the key in its bucket.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>

struct SurfaceRecord {
    int32_t id = -1;
    int32_t width = 0, height = 0;
    int32_t colourTexture = -1; // texture id of its colour target; its format is the surface's
    int32_t depthTexture = -1;  // -1: none
};

void SurfaceTable_Insert(int32_t id, std::unique_ptr<SurfaceRecord> record);
// Removes the first entry of the id: ownership 1 deletes the record, 2 and
// 3 free it, any other kind hands it back (through handBack when given).
// False when the id is not there.
bool SurfaceTable_Remove(int32_t id, int32_t ownership, std::unique_ptr<SurfaceRecord>* handBack = nullptr);
SurfaceRecord* SurfaceTable_Find(int32_t id);
int32_t SurfaceTable_Count();
// Visits every record, bucket by bucket, each bucket in insertion order.
void SurfaceTable_ForEach(void (*visit)(const SurfaceRecord& record, void* user), void* user);
void SurfaceTable_Clear(); // deletes every record

// The current surface targets and the saved levels, kept by the surface code.
struct SurfaceTargets {
    int32_t colour[4] = {-1, -1, -1, -1};
    int32_t depth = -1;
};
SurfaceTargets& Surface_CurrentTargets();
void Surface_PushTargets(); // saves the current targets as a level
void Surface_PopTargets();
int32_t Surface_TargetLevels();
bool GR_Surface_IsTarget(int32_t id);
