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
SurfaceTableState& ST()
{
    static SurfaceTableState state;
    return state;
}

std::vector<SurfaceNode>& SurfaceBucket(int32_t id) { return ST().buckets[uint32_t(id) & (kSurfaceBuckets - 1)]; }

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
    SurfaceBucket(id).push_back(SurfaceNode{id, std::move(record)});
    ++ST().count;
}

bool SurfaceTable_Remove(int32_t id, int32_t ownership, std::unique_ptr<SurfaceRecord>* handBack)
{
    auto& bucket = SurfaceBucket(id);
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (it->key != id) continue;
        // Kind 1 deletes the record; any other kind hands it back to its owner.
        if (ownership != 1 && handBack) *handBack = std::move(it->owned);
        bucket.erase(it);
        --ST().count;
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

int32_t SurfaceTable_Count() { return ST().count; }

void SurfaceTable_Clear()
{
    for (auto& b : ST().buckets) b.clear();
    ST().count = 0;
}

SurfaceTargets& Surface_CurrentTargets() { return ST().current; }
void Surface_PushTargets() { ST().saved.push_back(ST().current); }

void Surface_PopTargets()
{
    if (ST().saved.empty()) return;
    ST().current = ST().saved.back();
    ST().saved.pop_back();
}

int32_t Surface_TargetLevels() { return int32_t(ST().saved.size()); }

bool GR_Surface_IsTarget(int32_t id)
{
    if (id < 0) return false; // no surface has a negative id
    if (TargetsHold(ST().current, id)) return true;
    for (auto it = ST().saved.rbegin(); it != ST().saved.rend(); ++it)
        if (TargetsHold(*it, id)) return true;
    return false;
}
