/*
 * Remembers member ids by string address in a fixed table, asking Code_Variable_MemberId only on a
 * miss. Find fills entries and Clear empties them, with s_any recording whether there is anything
 * to clear.
 */
#include "core/member_id_cache.h"

#include <cstdint>

#include "core/value.h"
#include "core/variable.h"

namespace member_id_cache {

// Direct-mapped by the holder's address: a miss replaces the entry.
constexpr uint32_t kEntries = 256;
struct Entry {
    RefString* name = nullptr;
    int32_t id = -1;
};
Entry s_entries[kEntries];
bool s_any = false;

uint32_t PlaceOf(const RefString* name)
{
    // The mask needs kEntries to be a power of two. Address 0x12340 gives 0x1234 ^ 0x12 = 0x1226,
    // hence place 0x26.
    const auto p = reinterpret_cast<uintptr_t>(name);
    return static_cast<uint32_t>((p >> 4) ^ (p >> 12)) & (kEntries - 1);
}

} // namespace member_id_cache

int32_t MemberIdCache_Find(RefString* name)
{
    if (!name) return Code_Variable_MemberId("");
    member_id_cache::Entry& e = member_id_cache::s_entries[member_id_cache::PlaceOf(name)];
    if (e.name == name) return e.id;
    const int32_t id = Code_Variable_MemberId(name->Text());
    if (id < 0) return id;
    RefString_AddRef(name);
    if (e.name) RefString_Release(e.name);
    e.name = name;
    e.id = id;
    member_id_cache::s_any = true;
    return id;
}

void MemberIdCache_Clear()
{
    if (!member_id_cache::s_any) return;
    member_id_cache::s_any = false;
    for (member_id_cache::Entry& e : member_id_cache::s_entries) {
        if (!e.name) continue;
        RefString* name = e.name;
        // Detached before the release, so the table never holds a released pointer; the stale id
        // is unreachable without a name.
        e.name = nullptr;
        RefString_Release(name);
    }
}
