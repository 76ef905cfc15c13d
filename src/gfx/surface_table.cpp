/*
 * Maps surface ids to their records through 64 hash buckets and tracks which surfaces are bound as
 * render targets. Both live in one static state but do not affect each other: removing or clearing
 * records leaves the targets alone. Surface_PushTargets copies the current targets to the saved
 * list, Surface_PopTargets brings the last copy back, and GR_Surface_IsTarget searches both.
 */
#include "gfx/surface_table.h"

#include <memory>
#include <vector>

namespace {

constexpr uint32_t kSurfaceBuckets = 64; // a power of two: the mask is buckets - 1

struct SurfaceNode {
    int32_t key;
    std::unique_ptr<SurfaceRecord> owned; // held until removal decides its fate
};

struct SurfaceTableState {
    std::vector<SurfaceNode> buckets[kSurfaceBuckets];
    int32_t count = 0;
    SurfaceTargets current;
    std::vector<SurfaceTargets> saved;
};
SurfaceTableState& SurfaceState()
{
    static SurfaceTableState state;
    return state;
}

// The unsigned cast keeps the index in 0..63 for a negative id too: 70 goes to bucket 6 and -1 to
// bucket 63.
std::vector<SurfaceNode>& SurfaceBucket(int32_t id) { return SurfaceState().buckets[uint32_t(id) & (kSurfaceBuckets - 1)]; }

bool TargetsHold(const SurfaceTargets& t, int32_t id)
{
    if (t.depth == id) return true;
    for (int32_t c : t.colour)
        if (c == id) return true;
    return false;
}

} // namespace

void SurfaceTable_Insert(int32_t id, std::unique_ptr<SurfaceRecord> record)
{
    // There is no search for an existing key: a duplicate is appended and counted, and stays
    // hidden behind the older entry until that one is removed.
    SurfaceBucket(id).push_back(SurfaceNode{id, std::move(record)});
    ++SurfaceState().count;
}

bool SurfaceTable_Remove(int32_t id, int32_t ownership, std::unique_ptr<SurfaceRecord>* handBack)
{
    auto& bucket = SurfaceBucket(id);
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (it->key != id) continue;
        // Kind 1 deletes the record and kinds 2 and 3 free it (one and the
        // same here); any other kind hands it back to its owner.
        if (ownership != 1 && ownership != 2 && ownership != 3 && handBack) *handBack = std::move(it->owned);
        // Erasing destroys a record that was not moved out above, including one of another kind
        // when no handBack was given.
        bucket.erase(it);
        --SurfaceState().count;
        return true;
    }
    return false;
}

SurfaceRecord* SurfaceTable_Find(int32_t id)
{
    for (SurfaceNode& n : SurfaceBucket(id))
        if (n.key == id) return n.owned.get();
    return nullptr;
}

int32_t SurfaceTable_Count() { return SurfaceState().count; }

void SurfaceTable_ForEach(void (*visit)(const SurfaceRecord& record, void* user), void* user)
{
    // The visitor must not insert or remove entries, as that can invalidate the iterators of these
    // loops.
    for (const auto& bucket : SurfaceState().buckets)
        for (const SurfaceNode& n : bucket)
            if (n.owned) visit(*n.owned, user);
}

void SurfaceTable_Clear()
{
    for (auto& b : SurfaceState().buckets) b.clear();
    SurfaceState().count = 0;
}

SurfaceTargets& Surface_CurrentTargets() { return SurfaceState().current; }
void Surface_PushTargets() { SurfaceState().saved.push_back(SurfaceState().current); }

void Surface_PopTargets()
{
    if (SurfaceState().saved.empty()) return;
    SurfaceState().current = SurfaceState().saved.back();
    SurfaceState().saved.pop_back();
}

int32_t Surface_TargetLevels() { return int32_t(SurfaceState().saved.size()); }

bool GR_Surface_IsTarget(int32_t id)
{
    // Unset slots hold -1, so without this test -1 would count as bound.
    if (id < 0) return false; // no surface has a negative id
    if (TargetsHold(SurfaceState().current, id)) return true;
    for (auto it = SurfaceState().saved.rbegin(); it != SurfaceState().saved.rend(); ++it)
        if (TargetsHold(*it, id)) return true;
    return false;
}
