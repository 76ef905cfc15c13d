/*
 * Keeps one lazily made state that links asset keys to lists of pooled tag texts, and answers
 * changes and queries on it. Operations that take texts first turn a private copy of the array
 * into pooled pointers, after which comparing tags is comparing pointers. Searches across assets
 * walk the map's slots and hand matching keys to a callback. Loading drops the old state, pools
 * the file's texts, then feeds the asset records through the same add path that scripts use.
 */
#include "runner/tag_manager.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/hash_map.h"
#include "platform/console.h"
#include "runner/asset_registry.h"
#include "runner/data_file.h"

namespace {

using TagPool = CHashMap<const char*, const char*, NameIdTraits>;

// The map holds positions in lists, not pointers, so lists may grow freely; entries are not erased
// while the state lives, which keeps the positions right. Script texts sit in their own heap
// blocks, so pooled pointers survive growth of copies.
struct TagState {
    TagPool pool{8};
    IntHashMap<int32_t> assets{8}; // asset key -> index into lists
    std::vector<std::vector<const char*>> lists;
    std::vector<std::unique_ptr<char[]>> copies; // texts scripts added
};

std::unique_ptr<TagState> s_tags;

TagState& Tags()
{
    if (!s_tags) s_tags = std::make_unique<TagState>();
    return *s_tags;
}

// The pointer returned holds until a list is added to lists, which may move its elements.
std::vector<const char*>* ListOf(int32_t index, int32_t kind)
{
    if (index < 0 || !s_tags) return nullptr;
    const int32_t* at = s_tags->assets.Find(int32_t(TagManager_AssetKey(index, kind)));
    return at ? &s_tags->lists[size_t(*at)] : nullptr;
}

const char* Pool(const char* text, bool create)
{
    if (!text) return nullptr;
    TagState& t = Tags();
    // The lookup comes before the empty-text test, so an empty text is found if the file pooled
    // one, but is not created here.
    if (const char* const* found = t.pool.Find(text)) return *found;
    if (!create || text[0] == '\0') return nullptr;
    const size_t n = std::strlen(text) + 1;
    t.copies.push_back(std::make_unique<char[]>(n));
    char* copy = t.copies.back().get();
    std::memcpy(copy, text, n);
    t.pool.Insert(copy, copy);
    return copy;
}

// Walks the assets carrying any of the texts, in slot order, each once.
template <typename F>
void ForEachTagged(const char** texts, int32_t count, F&& f)
{
    if (!s_tags) return;
    // Copied because Intern rewrites the array in place; a negative count becomes an empty
    // request.
    std::vector<const char*> wanted(texts, texts + std::max(count, 0));
    const int32_t known = TagManager_Intern(wanted.data(), int32_t(wanted.size()), false);
    if (known == 0) return;
    IntHashMap<int32_t>& assets = s_tags->assets;
    for (int32_t i = 0; i < assets.Capacity(); ++i) {
        if (!assets.IsLive(i)) continue;
        const auto& e = assets.ElementAt(i);
        const std::vector<const char*>& list = s_tags->lists[size_t(e.value)];
        // Just the first known entries are pooled pointers; what follows is left over from
        // compacting and must not be compared.
        const bool carries = std::any_of(wanted.begin(), wanted.begin() + known, [&](const char* w) {
            return std::find(list.begin(), list.end(), w) != list.end();
        });
        // Back to unsigned before callers shift it: kind 255 makes the stored int32_t negative,
        // and >> 24 on that would give -1 instead of 255.
        if (carries) f(uint32_t(e.key));
    }
}

} // namespace

// Pointers and spans handed out earlier must not be used after this.
void TagManager_Free() { s_tags.reset(); }

int32_t TagManager_Intern(const char** texts, int32_t count, bool create)
{
    // kept does not pass i, so no unread text is overwritten. With "zz" unknown, {"a", "zz", "b"}
    // gives 2 and starts with pooled "a" and "b"; the third slot is stale.
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (const char* pooled = Pool(texts[i], create)) texts[kept++] = pooled;
    return kept;
}

bool TagManager_AddTags(int32_t index, int32_t kind, const char** texts, int32_t count)
{
    if (index < 0) return false;
    TagState& t = Tags();
    std::vector<const char*>* list = ListOf(index, kind);
    // The list is made even when nothing is given: the asset then has tags,
    // none of them yet, which asset_clear_tags and asset_has_tags answer for.
    if (!list) {
        // The size before emplace_back is the new list's position, so the map entry must be made
        // first.
        t.assets.Insert(int32_t(TagManager_AssetKey(index, kind)), int32_t(t.lists.size()));
        t.lists.emplace_back();
        list = &t.lists.back();
    }
    if (count <= 0) return false;
    std::vector<const char*> given(texts, texts + count);
    const int32_t n = TagManager_Intern(given.data(), count, true);
    bool added = false;
    // Searching again for each text also drops repeats within one call: {"a", "a"} adds one tag.
    // Lists therefore hold no duplicates, which TagManager_RemoveTags relies on.
    for (int32_t i = 0; i < n; ++i)
        if (std::find(list->begin(), list->end(), given[size_t(i)]) == list->end()) {
            list->push_back(given[size_t(i)]);
            added = true;
        }
    return added;
}

bool TagManager_HasTags(int32_t index, int32_t kind, const char** texts, int32_t count, bool all)
{
    const std::vector<const char*>* list = ListOf(index, kind);
    if (!list || count < 0) return false;
    std::vector<const char*> given(texts, texts + count);
    const int32_t n = TagManager_Intern(given.data(), count, false);
    // A text missing from the pool cannot be on a list, so asking for all fails at once.
    if (all && n < count) return false;
    // With all set, this is reached only for count 0: a request for no tags is true for an asset
    // that has a list.
    if (n == 0) return all;
    for (int32_t i = 0; i < n; ++i) {
        const bool found = std::find(list->begin(), list->end(), given[size_t(i)]) != list->end();
        // The first result that differs from all settles it: a missing tag makes "all" false, a
        // found one makes "any" true. If none differs, the answer is all itself.
        if (found != all) return found;
    }
    return all;
}

// A view, not a copy: it goes stale when this asset's tags change or the state is freed.
std::span<const char* const> TagManager_GetTags(int32_t index, int32_t kind)
{
    const std::vector<const char*>* list = ListOf(index, kind);
    if (!list) return {};
    return {list->data(), list->size()};
}

bool TagManager_ClearTags(int32_t index, int32_t kind)
{
    std::vector<const char*>* list = ListOf(index, kind);
    if (!list) return false;
    list->clear();
    return true;
}

bool TagManager_RemoveTags(int32_t index, int32_t kind, const char** texts, int32_t count)
{
    std::vector<const char*>* list = ListOf(index, kind);
    if (!list || count <= 0) return false;
    std::vector<const char*> given(texts, texts + count);
    const int32_t n = TagManager_Intern(given.data(), count, false);
    bool removed = false;
    for (int32_t i = 0; i < n; ++i) {
        // One search is enough as a tag stands on a list at most once. Removing "a" from {"a",
        // "b", "c"} leaves {"c", "b"}.
        auto it = std::find(list->begin(), list->end(), given[size_t(i)]);
        if (it == list->end()) continue;
        *it = list->back();
        list->pop_back();
        removed = true;
    }
    return removed;
}

std::vector<const char*> TagManager_GetAssets(const char** texts, int32_t count)
{
    std::vector<const char*> names;
    ForEachTagged(texts, count, [&](uint32_t key) {
        // A key may outlast or precede its asset; a null name leaves it out.
        if (const char* name = Asset_GetName(int32_t(key & 0xFFFFFFu), int32_t(key >> 24))) names.push_back(name);
    });
    return names;
}

std::vector<uint32_t> TagManager_GetAssetIds(const char** texts, int32_t count, int32_t kind)
{
    std::vector<uint32_t> keys;
    ForEachTagged(texts, count, [&](uint32_t key) {
        // Kinds taken from a key run from 0 to 255, so -1 cannot clash with a real one.
        if (kind == -1 || int32_t(key >> 24) == kind) keys.push_back(key);
    });
    return keys;
}

bool TAGS_Load(ChunkReader& chunk)
{
    TagManager_Free();
    const uint64_t body = chunk.Body();
    const uint64_t end = body + chunk.Length();
    if (!chunk.BodyHas(8)) return false;
    const int32_t version = chunk.I32(body);
    if (!chunk.Ok()) return false;
    if (version != kTagsVersion) {
        g_ReleaseConsole.Output("unknown TAGS_VERSION:%d expected:%d\n", version, kTagsVersion);
        return true;
    }
    TagState& t = Tags();
    const uint32_t tagCount = chunk.U32(body + 4);
    // The 12 bytes are version, tag count and asset count. Three tags need 24 bytes and put the
    // asset count at body + 20. The 4ull keeps the product in 64 bits, so a huge count cannot wrap
    // past the check.
    if (!chunk.Ok() || !chunk.BodyHas(12 + 4ull * tagCount)) return (TagManager_Free(), false);
    for (uint32_t i = 0; i < tagCount && chunk.Ok(); ++i)
        if (const char* text = chunk.Text(chunk.U32(body + 8 + 4ull * i)); text && !t.pool.Contains(text))
            t.pool.Insert(text, text);
    const uint64_t assetsAt = body + 8 + 4ull * tagCount;
    const uint32_t assetCount = chunk.U32(assetsAt);
    if (!chunk.Ok() || !chunk.BodyHas(assetsAt - body + 4 + 4ull * assetCount)) return (TagManager_Free(), false);
    // Records shared by many assets would make far more entries than the chunk holds.
    uint64_t entriesLeft = chunk.Length() / 4;
    std::vector<const char*> texts;
    for (uint32_t a = 0; a < assetCount && chunk.Ok(); ++a) {
        const uint64_t record = chunk.U32(assetsAt + 4 + 4ull * a);
        // Offsets are on the same scale as chunk.Body(); the 8 bytes are the record's key and tag
        // count.
        if (record < body || record + 8 > end) {
            chunk.Fail("an asset record lies outside the chunk", assetsAt + 4 + 4ull * a);
            break;
        }
        const uint32_t key = chunk.U32(record);
        const uint32_t n = chunk.U32(record + 4);
        if (record + 8 + 4ull * n > end) {
            chunk.Fail("an asset's tags run past the chunk", record + 4);
            break;
        }
        if (n > entriesLeft) {
            chunk.Fail("more asset tags than the chunk can hold", record + 4);
            break;
        }
        entriesLeft -= n;
        texts.clear();
        for (uint32_t k = 0; k < n && chunk.Ok(); ++k)
            if (const char* text = chunk.Text(chunk.U32(record + 8 + 4ull * k))) texts.push_back(text);
        if (!chunk.Ok()) break;
        const int32_t index = int32_t(key & 0xFFFFFFu), kind = int32_t(key >> 24);
        // A later record for the same asset replaces the earlier one's tags instead of adding to
        // them.
        if (std::vector<const char*>* old = ListOf(index, kind)) old->clear();
        TagManager_AddTags(index, kind, texts.data(), int32_t(texts.size()));
    }
    if (chunk.Ok()) return true;
    // Drops what was read before the failure, so no half-loaded tags remain.
    TagManager_Free();
    return false;
}
