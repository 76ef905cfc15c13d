// Asset tags: the pool of known tag texts, each asset's list of tags, the
// TAGS chunk that fills them, and the operations behind the tag builtins.
//
// Invariants:
// - An asset is named by its key, kind << 24 | (index & 0xFFFFFF); the map
//   compares whole keys, so assets whose keys hash alike keep their own tags.
// - Tags are compared by the identity of their one copy in the pool; a text
//   from the data file stays where it stands, a text added by a script is
//   copied and lives for the run.
// - The TAGS reader checks every count, record offset and text against the
//   chunk (texts must end inside the file) before use, and bounds the tags of
//   all records together by the chunk's size; damage fails the load with the
//   chunk's name and leaves no tags.
// - Without a TAGS chunk no asset has tags until a script adds some.
// - Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class ChunkReader;

constexpr int32_t kTagsVersion = 1;

inline uint32_t TagManager_AssetKey(int32_t index, int32_t kind)
{
    return uint32_t(kind) << 24 | (uint32_t(index) & 0xFFFFFFu);
}

// Reads the chunk into the pool and the asset map. Another version prints
// "unknown TAGS_VERSION:%d expected:%d" and leaves both empty (true).
bool TAGS_Load(ChunkReader& chunk);
// Forgets every tag and list (the chunk pass and the game's release).
void TagManager_Free();

// Replaces the texts in place by their pooled copies, dropping unknown ones
// (or, with create, pooling a copy of each unknown non-empty text); the
// number kept.
int32_t TagManager_Intern(const char** texts, int32_t count, bool create);
// Makes the asset's list when it has none (also for no texts); true when
// at least one tag was added.
bool TagManager_AddTags(int32_t index, int32_t kind, const char** texts, int32_t count);
// With all: every text is a tag of the asset; else: at least one is.
bool TagManager_HasTags(int32_t index, int32_t kind, const char** texts, int32_t count, bool all);
// The asset's tags (pooled texts), empty when it has none.
std::span<const char* const> TagManager_GetTags(int32_t index, int32_t kind);
// False when the asset has no list; otherwise the list empties.
bool TagManager_ClearTags(int32_t index, int32_t kind);
// Removes each known tag found, the list's last moved into its place; true
// when any was removed.
bool TagManager_RemoveTags(int32_t index, int32_t kind, const char** texts, int32_t count);
// The names of the existing assets that carry any of the tags, in the map's
// slot order, each asset once.
std::vector<const char*> TagManager_GetAssets(const char** texts, int32_t count);
// The keys of the assets of `kind` (-1 any) that carry any of the tags,
// in the map's slot order, each once; existence is not checked.
std::vector<uint32_t> TagManager_GetAssetIds(const char** texts, int32_t count, int32_t kind);
