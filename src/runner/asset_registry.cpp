/*
 * Gives every asset kind the same four operations (find, exists, name, collect) through a table
 * indexed by kind, so lookups need no knowledge of the kind's own store. The table starts with the
 * kinds built in here, and Asset_RegisterKind replaces entries. The public lookups go through it,
 * and Asset_InstallService offers name and find to the asset service, turning reference tags into
 * kinds.
 */
#include "runner/asset_registry.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "builtins/asset_service.h"
#include "core/builtin.h"
#include "core/instance_service.h"
#include "core/managed_vector.h"
#include "core/script_table.h"
#include "core/value.h"
#include "runner/object_table.h"
#include "runner/path.h"
#include "world/background.h"
#include "world/room_list.h"
#include "world/sprites.h"
#include "world/timeline.h"

namespace {

// A kind nobody registered: no asset.
constexpr AssetKindTable kAbsent{
    .find = [](const char*) { return int32_t{-1}; },
    .exists = [](int32_t) { return false; },
    .name = [](int32_t) -> const char* { return nullptr; },
    .collect = [](std::vector<int32_t>&) {},
};

// Adapts a lister that fills a ManagedVector to the std::vector the table's collect takes; ids are
// appended after what out already holds.
template <void (*List)(ManagedVector<int32_t>&)>
void CollectFrom(std::vector<int32_t>& out)
{
    ManagedVector<int32_t> ids;
    List(ids);
    out.insert(out.end(), ids.begin(), ids.end());
}

// For stores with gaps: with 4 slots and slot 2 empty, it appends 0, 1 and 3.
template <int32_t (*Count)(), bool (*Exists)(int32_t)>
void CollectSlots(std::vector<int32_t>& out)
{
    for (int32_t i = 0, n = Count(); i < n; ++i)
        if (Exists(i)) out.push_back(i);
}

void CollectScripts(std::vector<int32_t>& out)
{
    // Every entry of the script table, empty ones included.
    for (int32_t i = 0, n = Script_Count(); i < n; ++i) out.push_back(FUNCTION_ID_SCRIPT_BASE + i);
}

int32_t CountPaths() { return Path_Number(); }

// The runner's own kinds and the world's below it.
std::array<AssetKindTable, ASSET_KIND_COUNT> RunnerKinds()
{
    std::array<AssetKindTable, ASSET_KIND_COUNT> k;
    k.fill(kAbsent);
    k[ASSET_OBJECT] = {&Object_FindByName, &Object_Exists, &Object_GetName, &CollectFrom<Object_CollectIds>};
    k[ASSET_SPRITE] = {&Sprite_FindByName, &Sprite_Exists, &Sprite_GetName,
                       &CollectSlots<Sprite_SlotCount, Sprite_Exists>};
    k[ASSET_ROOM] = {&Room_Find, &Room_Exists, &Room_Name, &CollectFrom<Room_ListIndices>};
    k[ASSET_PATH] = {&Path_FindByName, &Path_Exists, &Path_Name, &CollectSlots<CountPaths, Path_Exists>};
    // Negative ids are turned away before Script_Exists sees them.
    k[ASSET_SCRIPT] = {&Script_FindByName, [](int32_t i) { return i >= 0 && Script_Exists(i); }, &Script_GetName,
                       &CollectScripts};
    k[ASSET_TIMELINE] = {&TimeLine_Find, &TimeLine_Exists, &TimeLine_Name,
                         &CollectSlots<TimeLine_Count, TimeLine_Exists>};
    k[ASSET_TILESET] = {&Background_Find, &Background_Exists, &Background_Name,
                        &CollectSlots<Background_Count, Background_Exists>};
    return k;
}

// Filled during static initialization. Register further kinds after that, since the order against
// another file's initializers isn't guaranteed.
std::array<AssetKindTable, ASSET_KIND_COUNT> s_kinds = RunnerKinds();

// Also guards the array index. ASSET_TILEMAP is within range but refused, so its entry stays the
// absent one.
bool KnownKind(int32_t kind) { return kind >= 0 && kind < ASSET_KIND_COUNT && kind != ASSET_TILEMAP; }

} // namespace

void Asset_RegisterKind(int32_t kind, const AssetKindTable& table)
{
    // All four functions are required because the lookups call them without a null check.
    if (!KnownKind(kind) || !table.find || !table.exists || !table.name || !table.collect) {
        std::fprintf(stderr, "Asset_RegisterKind: kind %d refused\n", kind);
        return;
    }
    s_kinds[size_t(kind)] = table;
}

int32_t Asset_FindByName(const char* name, int32_t* kind)
{
    // The order decides when kinds share a name: an object wins over a sprite, and a script over a
    // room. It differs from asset_get_index, which asks rooms before scripts.
    static constexpr int32_t kOrder[] = {ASSET_OBJECT, ASSET_SPRITE,   ASSET_SOUND,    ASSET_TILESET,
                                         ASSET_PATH,   ASSET_FONT,     ASSET_TIMELINE, ASSET_SCRIPT,
                                         ASSET_ROOM,   ASSET_SHADER,   ASSET_SEQUENCE, ASSET_ANIMCURVE,
                                         ASSET_PARTICLE_SYSTEM};
    if (!name) return -1;
    for (int32_t k : kOrder) {
        const int32_t index = s_kinds[size_t(k)].find(name);
        // kind is written only on a hit, so callers must pass a valid pointer and not read it
        // after -1.
        if (index >= 0) {
            *kind = k;
            return index;
        }
    }
    return -1;
}

const char* Asset_GetName(int32_t index, int32_t kind)
{
    if (!KnownKind(kind)) return nullptr;
    const AssetKindTable& t = s_kinds[size_t(kind)];
    // Existence is asked first, so a missing asset gives null and not some placeholder text from
    // the name function.
    return t.exists(index) ? t.name(index) : nullptr;
}

bool Asset_GetReferenceByName(const char* name, RValue* out)
{
    // Set before the search, so out holds the real -1 when nothing is found.
    RValue_InitReal(out, -1);
    int32_t kind = -1;
    const int32_t index = Asset_FindByName(name, &kind);
    if (index < 0) return false;
    // The kind travels in the tag as an offset from kAssetRefTagBase; the service functions below
    // subtract it again.
    RValue_InitRefTag(out, kAssetRefTagBase + uint32_t(kind), index);
    return true;
}

std::vector<int32_t> Asset_CollectIds(int32_t kind)
{
    std::vector<int32_t> ids;
    // An unknown kind gives an empty list.
    if (KnownKind(kind)) s_kinds[size_t(kind)].collect(ids);
    return ids;
}

void Asset_InstallService()
{
    AssetService_Install(AssetService{
        .name = [](uint32_t tag, int32_t index) { return Asset_GetName(index, int32_t(tag - kAssetRefTagBase)); },
        .find =
            [](uint32_t tag, const char* name) {
                // A tag one below the base comes out as kind -1, which KnownKind refuses, so
                // foreign tags don't index the table.
                const int32_t kind = int32_t(tag - kAssetRefTagBase);
                return KnownKind(kind) ? s_kinds[size_t(kind)].find(name) : int32_t{-1};
            },
    });
}
