/*
 * Implements a hash map from dynamic keys to dynamic values, the functions through which other
 * subsystems and scripts use it, and the text form of secure saves. DS_KeyHash turns a key into a
 * hash, the mask picks a bucket, and entries sit there in a doubly linked chain in order of
 * arrival. Walks go bucket by bucket, so the order of a map is not the order of insertion. Nodes
 * come from a small cache per thread. Entry points that take an index hold DsLock from the lookup
 * to the last use of the map, because the pointer is good only that long.
 */
#include "builtins/ds_map.h"

#include <cstdint>
#include <cstring>

#include "builtins/argpad.h"
#include "builtins/base64.h"
#include "builtins/callback.h"
#include "builtins/ds_array.h"
#include "builtins/ds_list.h"
#include "builtins/ds_registry.h"
#include "builtins/ds_text.h"
#include "builtins/hash.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"

// ---- nodes -------------------------------------------------------------------------------

namespace {

// A thread's freed nodes, at most kMost (the rest go back at once). Plain
// data, so it stays readable while the thread's objects are destroyed.
struct NodeCache {
    // Bounds the memory an idle thread can keep back.
    static constexpr int kMost = 256;
    void* nodes[kMost];
    // Entries 0 to count - 1 are in use as a stack, so the node freed last is handed out first.
    int count;
    bool handBack; // the nodes go back when the thread ends
    bool closed;   // the thread is ending: nodes go back at once
};

// Each thread has its own cache, so taking and returning nodes needs no lock. A node made on one
// thread and freed on another joins the cache of the thread that freed it.
thread_local NodeCache t_nodes{};

// Arranges, once per thread, that its cached nodes go back when it ends.
void HandBackAtThreadEnd()
{
    struct Closer {
        ~Closer()
        {
            // Set before the cache is emptied: nodes deleted later, by other objects of the ending
            // thread, must not enter a cache that nobody will empty again.
            t_nodes.closed = true;
            while (t_nodes.count > 0) MemoryManager::Free(t_nodes.nodes[--t_nodes.count], false);
        }
    };
    // Constructed when a thread first gets here, which is what schedules its destructor for the
    // end of that thread.
    thread_local Closer s_closer;
    (void)s_closer;
}

} // namespace

// Takes a node from the thread's cache, or from the memory manager when the cache is empty. The
// size test keeps out an object of another size, which would not fit a cached block.
void* DSMapNode::operator new(size_t size)
{
    NodeCache& c = t_nodes;
    if (size == sizeof(DSMapNode) && c.count > 0) {
        void* p = c.nodes[--c.count];
        // A reused block still has the links and cells of its old entry. Append sets prev but
        // leaves next as it finds it, so a stale link would tie the chain to a foreign node.
        std::memset(p, 0, sizeof(DSMapNode));
        return p;
    }
    return MemoryManager::AllocObject(size, __FILE__, __LINE__);
}

// Gives back memory only, so Delete and FreeNodes release the key and value first. A null pointer,
// a full cache or an ending thread leads to the memory manager.
void DSMapNode::operator delete(void* p)
{
    NodeCache& c = t_nodes;
    if (p && c.count < NodeCache::kMost && !c.closed) {
        // The hand-back is arranged with the first node cached, so a thread that never frees a
        // node does not pay for it.
        if (!c.handBack) {
            c.handBack = true;
            HandBackAtThreadEnd();
        }
        c.nodes[c.count++] = p;
        return;
    }
    MemoryManager::Free(p, false);
}

// ---- hashing -----------------------------------------------------------------------------

uint32_t DS_KeyHash(const RValue* key)
{
    switch (RValue_Kind(key)) {
    case RV_NUMBER:
        return CalcCRC32(&key->val, 8);
    case RV_STRING:
        return CalcCRC32String(key->str ? key->str->m_text : nullptr);
    case RV_ARRAY:
    case RV_PTR:
    case RV_VEC3:
    case RV_OBJECT:
    case RV_VEC4:
    case RV_VEC44:
    case RV_ACCESSOR:
        // Hashes the 8 bytes in the cell itself, not any contents they may point to.
        return CalcCRC32(&key->v64, 8);
    case RV_UNDEFINED:
    case RV_UNSET:
        // One fixed hash lets undefined and unset keys share a bucket.
        return 0;
    default: {
        // The remaining kinds go through their real value, so a key that converts to 5.0 hashes
        // like the number 5.0. Marks are stripped from a copy first, so that the conversion sees
        // the bare kind. The copy holds no reference and is not freed.
        RValue plain = *key;
        plain.kind &= RV_KIND_MASK;
        const double d = RValue_AsReal(&plain);
        return CalcCRC32(&d, 8);
    }
    }
}

namespace {

bool SameKey(const DSMapNode* n, uint32_t hash, const RValue* key)
{
    // The stored hash is a cheap first test that skips most full comparisons; DS_Compare then
    // settles keys whose hashes collide.
    return n->hash == hash && DS_Compare(&n->key, key) == 0;
}

void InitStringValue(RValue* v, const char* text)
{
    v->flags = 0;
    RValue_InitString(v, text);
}

} // namespace

// ---- the map -----------------------------------------------------------------------------

CDS_Map::CDS_Map(int32_t buckets)
{
    // A count below 1 has no valid mask, and a huge one would only waste memory.
    if (buckets < 1)
        buckets = kDefaultBuckets;
    if (buckets > kMaxBuckets)
        buckets = kMaxBuckets;
    // hash & m_mask can never exceed m_mask, so it is always a valid bucket. With 8 buckets the
    // mask is 7, and hash 29 lands in bucket 29 & 7 = 5. The array is not resized as entries are
    // added, so chains get longer as the map fills.
    m_mask = buckets - 1;
    // The buckets are made with the first entry: an empty map (an event's
    // map of nothing, each object of a JSON text) costs no bucket array.
}

CDS_Map::~CDS_Map()
{
    DsReportGate gate; // a destructor cannot pass a report on
    // Has to precede the freeing of the bucket array, through which Clear reaches the nodes.
    Clear();
    MEM_FREE(m_buckets);
    DS_ProxyDetach(m_proxy);
}

DSMapNode* CDS_Map::Find(const RValue* key) const
{
    // The key is hashed first, also for an empty map: a key that cannot be
    // hashed reports whatever the map holds.
    const uint32_t hash = DS_KeyHash(key);
    // An empty map may not have a bucket array yet, so the count is tested before m_buckets is
    // read.
    if (m_count == 0)
        return nullptr;
    for (DSMapNode* n = m_buckets[hash & static_cast<uint32_t>(m_mask)].first; n; n = n->next)
        if (SameKey(n, hash, key))
            return n;
    return nullptr;
}

// Adds an entry without looking for an existing one and without telling the collector; both are
// left to the caller. The hash must be DS_KeyHash of the key, or Find will search the wrong
// bucket.
void CDS_Map::Append(uint32_t hash, const RValue* key, const RValue* value)
{
    auto* node = new DSMapNode;
    node->hash = hash;
    DS_CopyIn(&node->key, key);
    DS_CopyIn(&node->value, value);
    // Made at the first entry. The bucket is read right below, so the code depends on the
    // allocation being zero-filled.
    if (!m_buckets)
        m_buckets = static_cast<Bucket*>(MEM_ALLOC(sizeof(Bucket) * (static_cast<uint64_t>(m_mask) + 1)));
    Bucket& b = m_buckets[hash & static_cast<uint32_t>(m_mask)];
    // Linked in at the tail, which keeps a chain in order of arrival. With duplicate keys Find
    // therefore returns the oldest.
    node->prev = b.last;
    if (b.last)
        b.last->next = node;
    else
        b.first = node;
    b.last = node;
    ++m_count;
}

// Takes the node out of its chain but does not free it. The bucket is found from the stored hash,
// so the node must belong to this map.
void CDS_Map::Unlink(DSMapNode* node)
{
    Bucket& b = m_buckets[node->hash & static_cast<uint32_t>(m_mask)];
    if (node->prev)
        node->prev->next = node->next;
    else
        b.first = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        b.last = node->prev;
    --m_count;
}

// Stores only a new key: an existing entry keeps its value and the answer is false.
bool CDS_Map::Add(const RValue* key, const RValue* value)
{
    if (Find(key))
        return false;
    DS_ProxyNeed(m_proxy, DS_KIND_MAP, this, key);
    DS_ProxyNeed(m_proxy, DS_KIND_MAP, this, value);
    Append(DS_KeyHash(key), key, value);
    DS_Stored(m_proxy, key);
    DS_Stored(m_proxy, value);
    return true;
}

void CDS_Map::AppendRaw(const RValue* key, const RValue* value)
{
    AppendRaw(key, DS_KeyHash(key), value);
}

// Skips the search for an existing key, so the caller must know that the key is new or accept a
// second entry. The caller's hash is used unchecked.
void CDS_Map::AppendRaw(const RValue* key, uint32_t keyHash, const RValue* value)
{
    DS_ProxyNeed(m_proxy, DS_KIND_MAP, this, key);
    DS_ProxyNeed(m_proxy, DS_KIND_MAP, this, value);
    Append(keyHash, key, value);
    DS_Stored(m_proxy, key);
    DS_Stored(m_proxy, value);
}

// Stores the value whether or not the key exists. With out given, it receives the previous value
// of an existing key, or the new value when the key was not there.
void CDS_Map::Set(const RValue* key, const RValue* value, RValue* out)
{
    const uint32_t k = RValue_Kind(key);
    // A refused key leaves the map, the proxy and out untouched.
    if (k > 15 || k == RV_VEC3 || k == RV_VEC4 || k == RV_VEC44 || k == RV_ACCESSOR || k == RV_NULL ||
        k == RV_ITERATOR) {
        Runtime_ReportError("Illegal key type for ds_map");
        return;
    }
    DS_ProxyNeed(m_proxy, DS_KIND_MAP, this, key);
    DS_ProxyNeed(m_proxy, DS_KIND_MAP, this, value);
    // The barrier covers both cells whichever branch stores them.
    struct Stored {
        // Held by reference, so the destructor uses the proxy the map has at that moment.
        DS_GCProxy*& proxy;
        const RValue* key;
        const RValue* value;
        // Runs on both ways out of Set, after the cells have been written.
        ~Stored()
        {
            DS_Stored(proxy, key);
            DS_Stored(proxy, value);
        }
    } stored{m_proxy, key, value};
    DSMapNode* n = Find(key);
    if (n) {
        // Copied before the assignment below replaces the value.
        if (out)
            DS_CopyIn(out, &n->value);
        // The key cell is replaced as well, since keys that compare equal need not be of the same
        // kind. The node stays in its bucket because Find matched the hash too.
        RValue_Assign(&n->key, key);
        RValue_Assign(&n->value, value);
        return;
    }
    if (out)
        DS_CopyIn(out, value);
    Append(DS_KeyHash(key), key, value);
}

// Adds the pair when the key is missing, but answers true only when an existing value was
// replaced.
bool CDS_Map::Replace(const RValue* key, const RValue* value)
{
    DSMapNode* n = Find(key);
    if (!n) {
        Add(key, value);
        return false;
    }
    // Only the value needs this here, as the existing key cell stays in place.
    DS_ProxyNeed(m_proxy, DS_KIND_MAP, this, value);
    RValue_Assign(&n->value, value);
    DS_Stored(m_proxy, &n->value);
    return true;
}

// Removes one entry; a missing key is ignored. A nested list or map that the value is marked for
// is not destroyed, unlike in Clear.
void CDS_Map::Delete(const RValue* key)
{
    DSMapNode* n = Find(key);
    if (!n)
        return;
    // Unlinked first, so the map is already whole when the key and value are released.
    Unlink(n);
    RValue_Free(&n->key);
    RValue_Free(&n->value);
    delete n;
}

// Frees all entries but keeps the bucket array for reuse. Clear passes true, which also destroys
// nested structures; Assign passes false, which leaves them alive.
void CDS_Map::FreeNodes(bool destroyMarked)
{
    // Also covers a map whose bucket array was never made.
    if (m_count == 0)
        return;
    for (int32_t b = 0; b <= m_mask; ++b) {
        DSMapNode* n = m_buckets[b].first;
        while (n) {
            // Read ahead, because the node's memory is gone after the delete.
            DSMapNode* next = n->next;
            // Comes before the value is freed, since the mark and the index are read from it.
            if (destroyMarked)
                DS_DestroyMarked(&n->value);
            RValue_Free(&n->key);
            RValue_Free(&n->value);
            delete n;
            n = next;
        }
        m_buckets[b].first = m_buckets[b].last = nullptr;
    }
    m_count = 0;
}

// Destroys nested structures, releases all entries and drops the proxy. The lock is taken here
// although F_Clear already holds it, so DsLock has to nest.
void CDS_Map::Clear()
{
    DsLock lock;
    DsReportGate gate;
    {
        // Flags this map as being torn down while nested structures are destroyed, as one of them
        // may lead back to it.
        DsTeardownScope visiting(m_visit);
        FreeNodes(true);
    }
    DS_ProxyDetach(m_proxy);
    // Held reports go out only now, when the map is empty and consistent.
    gate.Release();
}

// Replaces the contents with copies of the source's entries; a null source just empties the map.
// The map keeps its own bucket count.
void CDS_Map::Assign(const CDS_Map* source)
{
    // Copying a map onto itself would free the entries it is about to read.
    if (source == this)
        return;
    FreeNodes(false);
    if (!source)
        return;
    if (!m_proxy && source->m_proxy)
        m_proxy = DS_ProxyMake(DS_KIND_MAP, this);
    // Each entry is placed anew for this map's mask: hash 12 sits in bucket 12 of 16 but in bucket
    // 4 of 8. The two maps can therefore list the same keys in different orders. No search for
    // duplicates is made, as this map was just emptied.
    source->ForEach([&](const DSMapNode* n) { Append(DS_KeyHash(&n->key), &n->key, &n->value); });
    DS_StoredBulk(m_proxy);
}

// Returns the start of the first chain that has entries, which is where a walk with FindNext
// begins.
DSMapNode* CDS_Map::FindFirst() const
{
    if (m_count == 0)
        return nullptr;
    for (int32_t b = 0; b <= m_mask; ++b)
        if (m_buckets[b].first)
            return m_buckets[b].first;
    return nullptr;
}

DSMapNode* CDS_Map::FindLast() const
{
    if (m_count == 0)
        return nullptr;
    // Goes backwards and takes chain tails, so it gives the very entry at which FindNext runs out.
    for (int32_t b = m_mask; b >= 0; --b)
        if (m_buckets[b].last)
            return m_buckets[b].last;
    return nullptr;
}

// Finds the key by walking the map from its start and returns the entry after it, or null for the
// last key or an unknown one. Each step costs a walk, so stepping through a whole map this way
// takes quadratic time.
DSMapNode* CDS_Map::FindNext(const RValue* key) const
{
    // Hashed before the empty test, so that a key that cannot be hashed is reported for an empty
    // map too.
    const uint32_t hash = DS_KeyHash(key);
    if (m_count == 0)
        return nullptr;
    bool found = false;
    DSMapNode* answer = nullptr;
    for (int32_t b = 0; b <= m_mask && !answer; ++b) {
        for (DSMapNode* n = m_buckets[b].first; n; n = n->next) {
            // found carries over from one bucket to the next. With A and B in bucket 2 and C in
            // bucket 5, the key after B is C. The break leaves only the inner loop; the answer
            // test in the outer loop ends the search.
            if (found) {
                answer = n;
                break;
            }
            if (SameKey(n, hash, key))
                found = true;
        }
    }
    return answer;
}

// Remembers the last entry passed until the key turns up. Null can mean that the key is the first
// one or that it is not in the map.
DSMapNode* CDS_Map::FindPrevious(const RValue* key) const
{
    if (m_count == 0)
        return nullptr;
    DSMapNode* previous = nullptr;
    for (int32_t b = 0; b <= m_mask; ++b) {
        for (DSMapNode* n = m_buckets[b].first; n; n = n->next) {
            if (DS_Compare(&n->key, key) == 0)
                return previous;
            previous = n;
        }
    }
    return nullptr;
}

// A text takes precedence over the number, which counts only when text is null. As with Add, an
// existing key keeps its value.
bool CDS_Map::AddPair(const char* key, double number, const char* text)
{
    HeldValue k, v;
    InitStringValue(k.get(), key);
    if (text)
        InitStringValue(v.get(), text);
    else
        RValue_InitReal(v.get(), number);
    return Add(k.get(), v.get());
}

// ---- functions for other subsystems ------------------------------------------------------

namespace {

// The live map at index, for callers that hold DsMutex.
CDS_Map* LiveMap(int32_t index)
{
    DSSlotTable* t = DS_Table(DS_KIND_MAP);
    if (index < 0 || index >= t->length)
        return nullptr;
    // The slot may be empty, so the result can be null for an index within range too.
    return static_cast<CDS_Map*>(t->slots[index]);
}

// The counterpart of LiveMap for lists, under the same rule: DsMutex must be held while the
// pointer is in use.
CDS_List* LiveList(int32_t index)
{
    DSSlotTable* t = DS_Table(DS_KIND_LIST);
    if (index < 0 || index >= t->length)
        return nullptr;
    return static_cast<CDS_List*>(t->slots[index]);
}

// False has three causes: a null key, no live map at the index, or a key that already exists.
// Callers that need to tell them apart must look again.
bool PutKeyValue(int32_t index, const char* key, const RValue* value)
{
    if (!key)
        return false;
    DsLock lock;
    CDS_Map* map = LiveMap(index);
    if (!map)
        return false;
    HeldValue k;
    InitStringValue(k.get(), key);
    return map->Add(k.get(), value);
}

} // namespace

// Builds a map from an array of triples and returns its index, which DS_MapDestroy takes to remove
// it. Null triples give an empty map, and of two triples with the same key the first one wins.
int32_t DS_MapBuild(int32_t count, const DSMapTriple* triples)
{
    // No other thread can see the map until it is stored.
    auto* map = new CDS_Map();
    for (int32_t i = 0; triples && i < count; ++i)
        if (triples[i].key)
            map->AddPair(triples[i].key, triples[i].number, triples[i].text);
    // Taken only for publishing, so that filling the map does not hold up other threads.
    DsLock lock;
    const int32_t index = DS_MapAllocSlot();
    DS_Table(DS_KIND_MAP)->slots[index] = map;
    return index;
}

void DS_MapDestroy(int32_t index)
{
    DsLock lock;
    DS_DestroySlot(DS_KIND_MAP, index);
}

bool Support_MapPutNumber(int32_t index, const char* key, double value)
{
    if (!key)
        return false;
    DsLock lock;
    CDS_Map* map = LiveMap(index);
    if (!map)
        return false;
    // The answer of AddPair is dropped: true here means that the map exists, even when the key was
    // already there and kept its old value. Function_MapPutNumber answers false in that case.
    map->AddPair(key, value, nullptr);
    return true;
}

bool Support_MapPutBool(int32_t index, const char* key, uint8_t flag)
{
    if (!key)
        return false;
    DsLock lock;
    CDS_Map* map = LiveMap(index);
    if (!map)
        return false;
    HeldValue k, v;
    InitStringValue(k.get(), key);
    RValue_InitBool(v.get(), flag ? 1 : 0);
    map->Add(k.get(), v.get());
    return true;
}

// This and the two functions below answer true only when the entry was really added.
bool Function_MapPutText(int32_t index, const char* key, const char* text)
{
    HeldValue v;
    InitStringValue(v.get(), text);
    return PutKeyValue(index, key, v.get());
}

bool Function_MapPutNumber(int32_t index, const char* key, double value)
{
    HeldValue v;
    RValue_InitReal(v.get(), value);
    return PutKeyValue(index, key, v.get());
}

bool Function_MapPutInt64(int32_t index, const char* key, int64_t value)
{
    HeldValue v;
    RValue_InitInt64(v.get(), value);
    return PutKeyValue(index, key, v.get());
}

bool DS_MapPutValue(int32_t index, const RValue* key, const RValue* value)
{
    DsLock lock;
    CDS_Map* map = LiveMap(index);
    if (!map) {
        VM_DebugPrint("Data structure with index %d, does not exist\n", index);
        return false;
    }
    return map->Add(key, value);
}

void DS_ExtMapAddValue(int32_t index, const char* key, const RValue* value)
{
    // PutKeyValue also fails for an existing key, so the map is looked up again and the message is
    // printed only when it is the map that is missing.
    if (!PutKeyValue(index, key, value) && !DS_GetMap(index))
        VM_DebugPrint("Data structure with index %d, does not exist\n", index);
}

int32_t DS_ExtListCreate()
{
    DsLock lock;
    const int32_t index = DS_ListAllocSlot();
    DS_Table(DS_KIND_LIST)->slots[index] = new CDS_List();
    return index;
}

void DS_ExtMapAddList(int32_t mapIndex, const char* key, int32_t listIndex)
{
    DsLock lock;
    CDS_Map* map = LiveMap(mapIndex);
    if (!map || !key || !LiveList(listIndex)) {
        // Names the list if the map was found, otherwise the map.
        VM_DebugPrint("Data structure with index %d, does not exist\n", map ? listIndex : mapIndex);
        return;
    }
    HeldValue k, v;
    InitStringValue(k.get(), key);
    // A nested list is stored as its index, a real number, plus a mark in the kind word. The mark
    // makes Clear of this map destroy the list as well.
    RValue_InitReal(v.get(), listIndex);
    v.get()->kind |= DS_MARK_LIST;
    map->Add(k.get(), v.get());
}

// Appends the map's index as a real number and marks it, so that clearing the list also destroys
// the map.
void DS_ExtListAddMap(int32_t listIndex, int32_t mapIndex)
{
    DsLock lock;
    CDS_List* list = LiveList(listIndex);
    if (!list) {
        VM_DebugPrint("Data structure with index %d, does not exist\n", listIndex);
        return;
    }
    HeldValue v;
    RValue_InitReal(v.get(), mapIndex);
    list->Add(v.get());
    list->GetItem(list->Size() - 1)->kind |= DS_MARK_MAP;
}

void DS_ExtMapClear(int32_t mapIndex)
{
    DsLock lock;
    // Empties the map and destroys nested structures, but its slot and index stay valid.
    if (CDS_Map* map = LiveMap(mapIndex))
        map->Clear();
    else
        VM_DebugPrint("Data structure with index %d, does not exist\n", mapIndex);
}

void DS_ExtListClear(int32_t listIndex)
{
    DsLock lock;
    if (CDS_List* list = LiveList(listIndex))
        list->Clear();
    else
        VM_DebugPrint("Data structure with index %d, does not exist\n", listIndex);
}

void DS_ExtListAddInt64(int32_t listIndex, int64_t value)
{
    // Extensions call this from their own threads too: take the lock like the other entries.
    DsLock lock;
    CDS_List* list = LiveList(listIndex);
    if (!list) {
        VM_DebugPrint("Data structure with index %d, does not exist\n", listIndex);
        return;
    }
    HeldValue v;
    RValue_InitInt64(v.get(), value);
    list->Add(v.get());
}

// ---- secure save text ---------------------------------------------------------------------
// The "secure" form only obfuscates: the prefix ties a file to the machine that
// wrote it and the Base64 hides the JSON from casual reading, but anyone with
// the file and the machine identifier can read or forge it. It is no protection
// of the data and must not be described as one.

void DS_MakeSecureKey(const char* machineId, char* out)
{
    static const char* const kSalts[2] = {"#ds-secure-1#", "#ds-secure-2#"};
    const char* id = machineId ? machineId : "";
    for (int half = 0; half < 2; ++half) {
        SHA1Context ctx;
        SHA1_Reset(ctx);
        SHA1_Input(ctx, kSalts[half], std::strlen(kSalts[half]));
        SHA1_Input(ctx, id, std::strlen(id));
        SHA1_Result(ctx);
        // A SHA-1 digest has 20 bytes and so 40 hex digits: the first half fills positions 0 to
        // 39, the second 40 to 79.
        SHA1_Hex(ctx, out + half * 40);
    }
    out[kSecureKeyLength] = '\0';
}

// Returns the key prefix followed by the Base64 of the JSON, in a block that the caller must free.
// A null or empty text is written as an empty object.
char* DS_SecureEncode(const char* machineId, const char* json)
{
    if (!json || !*json)
        json = "{ }";
    const int64_t length = static_cast<int64_t>(std::strlen(json));
    // The terminator is encoded too, as the loaders expect.
    const int64_t encodedSize = Base64_EncodedLength(length + 1) + 1;
    // For the default text of 3 characters, 4 bytes are encoded; standard Base64 turns these into
    // 8 characters, and one more byte ends the string.
    auto* out = static_cast<char*>(MEM_ALLOC(static_cast<uint64_t>(kSecureKeyLength + encodedSize)));
    // Must come before the encoding: it puts a terminator right behind the prefix, which the first
    // Base64 character then overwrites.
    DS_MakeSecureKey(machineId, out);
    Base64_Encode(json, length + 1, out + kSecureKeyLength, encodedSize);
    return out;
}

// Undoes DS_SecureEncode and returns the JSON in a block that the caller must free. The answer is
// null when the text is missing, shorter than the prefix, or starts with the prefix of another
// machine id.
char* DS_SecureDecode(const char* machineId, const char* text, int64_t length)
{
    if (!text || length < kSecureKeyLength)
        return nullptr;
    char key[kSecureKeyLength + 1];
    DS_MakeSecureKey(machineId, key);
    if (std::memcmp(key, text, kSecureKeyLength) != 0)
        return nullptr;
    const int64_t n = length - kSecureKeyLength;
    // The input comes with a length and may lack a terminator, so the Base64 part is copied into a
    // block with one byte to spare.
    auto* body = static_cast<char*>(MEM_ALLOC(static_cast<uint64_t>(n + 1)));
    std::memcpy(body, text + kSecureKeyLength, static_cast<size_t>(n));
    // Four characters decode to three bytes, with 4 bytes of room on top: 8 characters give at
    // most 6 bytes and a size of 10. Multiplying before dividing avoids rounding down too early.
    const int64_t size = 3 * n / 4 + 4;
    auto* json = static_cast<char*>(MEM_ALLOC(static_cast<uint64_t>(size)));
    Base64_Decode(body, size, json, true);
    MEM_FREE(body);
    return json;
}

// ---- builtins -----------------------------------------------------------------------------

namespace {

CDS_Map* ArgMap(const RValue* args, int index) { return DS_Arg<CDS_Map>(args, index, DS_KIND_MAP); }

void F_Create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    DsLock lock;
    // The bucket count is optional, and the constructor brings odd values into range: 0 or a
    // negative number gives the default.
    const int32_t buckets = argc >= 1 ? Arg_GetInt32(args, 0) : CDS_Map::kDefaultBuckets;
    DSSlotTable* t = DS_Table(DS_KIND_MAP);
    const int32_t index = DS_AllocSlot(*t);
    t->slots[index] = new CDS_Map(buckets);
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, DS_TAG_MAP, index);
}

void F_Destroy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    DsLock lock;
    DSSlotTable* t = DS_Table(DS_KIND_MAP);
    const int32_t index = Arg_GetRef(a.get(), 0, DS_TAG_MAP, t->length, nullptr, false);
    DS_DestroySlot(DS_KIND_MAP, index);
}

void F_Clear(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    DsLock lock;
    if (CDS_Map* map = ArgMap(a.get(), 0))
        map->Clear();
}

void F_Copy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    // Covers both lookups and the copy, so neither map can go away in between.
    DsLock lock;
    CDS_Map* dest = ArgMap(a.get(), 0);
    if (!dest)
        return;
    if (CDS_Map* src = ArgMap(a.get(), 1))
        dest->Assign(src);
}

void F_Size(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    DsLock lock;
    if (CDS_Map* map = ArgMap(a.get(), 0))
        RValue_AssignReal(&result, map->Size());
}

void F_Empty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    DsLock lock;
    if (CDS_Map* map = ArgMap(a.get(), 0))
        RValue_AssignReal(&result, map->Size() == 0 ? 1.0 : 0.0);
}

void F_Add(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    DsLock lock;
    // Answers 1 for a new key and 0 for one that exists. Without a live map the result is not
    // touched.
    if (CDS_Map* map = ArgMap(a.get(), 0))
        RValue_AssignReal(&result, map->Add(&a.get()[1], &a.get()[2]) ? 1.0 : 0.0);
}

void F_Set(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    DsLock lock;
    if (CDS_Map* map = ArgMap(a.get(), 0))
        map->Set(&a.get()[1], &a.get()[2], nullptr);
}

void F_SetPre(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    DsLock lock;
    if (CDS_Map* map = ArgMap(a.get(), 0)) {
        // Answers with the new value, taken before Set runs.
        RValue_Assign(&result, &a.get()[2]);
        map->Set(&a.get()[1], &a.get()[2], nullptr);
    }
}

void F_SetPost(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    DsLock lock;
    if (CDS_Map* map = ArgMap(a.get(), 0)) {
        // Set fills out by copying in, not by assigning, so the old content of the result is
        // cleared first. The result stays undefined when Set refuses the key.
        RValue_SetUndefined(&result);
        map->Set(&a.get()[1], &a.get()[2], &result);
    }
}

// The value with its top 4 bits replaced by a mark.
void Marked(RValue* out, const RValue* in, uint32_t mark)
{
    *out = *in;
    // The low 28 bits keep the kind, and an earlier mark is replaced, not combined. This is a
    // bitwise copy that takes no reference, so PutMarked does not free it.
    out->kind = (out->kind & 0x0FFFFFFF) | mark;
}

// Adds (or replaces) key args[1] with args[2] marked as a nested structure; answers 1 when stored.
void PutMarked(RValue& result, CDS_Map* map, const RValue* args, uint32_t mark, bool replace)
{
    RValue v;
    Marked(&v, &args[2], mark);
    // When replacing, a key that had to be added gives 0, since Replace answers true only for a
    // key that was already there.
    const bool stored = replace ? map->Replace(&args[1], &v) : map->Add(&args[1], &v);
    RValue_AssignReal(&result, stored ? 1.0 : 0.0);
}

// ds_map_add_list and ds_map_add_map: key args[1] added with the list or map args[2] (of `kind`).
template <typename Nested>
void AddNested(RValue& result, int argc, RValue* args, int32_t kind, uint32_t mark)
{
    ArgPad<3> a(argc, args);
    DsLock lock;
    CDS_Map* map = ArgMap(a.get(), 0);
    // The nested structure must exist, otherwise nothing is added and the result is not touched.
    if (!map || !DS_Arg<Nested>(a.get(), 2, kind))
        return;
    PutMarked(result, map, a.get(), mark, false);
}

void F_AddList(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    AddNested<CDS_List>(result, argc, args, DS_KIND_LIST, DS_MARK_LIST);
}

void F_AddMap(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    AddNested<CDS_Map>(result, argc, args, DS_KIND_MAP, DS_MARK_MAP);
}

void F_Replace(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    DsLock lock;
    if (CDS_Map* map = ArgMap(a.get(), 0))
        RValue_AssignReal(&result, map->Replace(&a.get()[1], &a.get()[2]) ? 1.0 : 0.0);
}

// ds_map_replace_list and ds_map_replace_map: key args[1] replaced with the
// list or map args[2] (of `kind`; a map never the one it goes into), which
// must be live.
void ReplaceNested(RValue& result, int argc, RValue* args, int32_t kind, uint32_t mark, const char* invalid)
{
    ArgPad<3> a(argc, args);
    DsLock lock;
    CDS_Map* map = ArgMap(a.get(), 0);
    if (!map)
        return;
    const int32_t index = Arg_GetInt32(a.get(), 2);
    DSSlotTable* table = DS_Table(kind);
    // The range is tested before the slot is read, so any number a script passes can be looked up.
    const bool live = index >= 0 && index < table->length && table->slots[index];
    // A map marked as its own value would meet itself when it is cleared. Only this direct case is
    // caught here.
    if (kind == DS_KIND_MAP && live && table->slots[index] == map) {
        Runtime_ReportError("Unable to use same map for replace");
        return;
    }
    if (!live) {
        Runtime_ReportErrorText(invalid);
        return;
    }
    PutMarked(result, map, a.get(), mark, true);
}

void F_ReplaceList(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ReplaceNested(result, argc, args, DS_KIND_LIST, DS_MARK_LIST, "Invalid list index for value");
}

void F_ReplaceMap(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ReplaceNested(result, argc, args, DS_KIND_MAP, DS_MARK_MAP, "Invalid map index for value");
}

void F_Delete(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    DsLock lock;
    if (CDS_Map* map = ArgMap(a.get(), 0))
        map->Delete(&a.get()[1]);
}

void F_Exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    DsLock lock;
    if (CDS_Map* map = ArgMap(a.get(), 0))
        RValue_AssignReal(&result, map->Find(&a.get()[1]) ? 1.0 : 0.0);
}

template <bool Values>
void F_ToArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    DsLock lock;
    CDS_Map* map = ArgMap(a.get(), 0);
    if (!map)
        return;
    int32_t start = 0;
    if (argc >= 2) {
        if (RValue_Kind(&args[1]) != RV_ARRAY || !args[1].arr) {
            Runtime_ReportError("expected array got %s\n", RValue_KindName(&args[1]));
            return;
        }
        // With a second argument the entries are appended to the given array, which also becomes
        // the result. An array of 3 and a map of 4 give length 7, with the entries at 3 to 6.
        RValue_Assign(&result, &args[1]);
        start = DSArray_Length(&result);
        // Added in 64 bits, so the limit can be tested before the sum is narrowed.
        const int64_t total = static_cast<int64_t>(start) + map->Size();
        if (total > INT32_MAX || !DSArray_SetLength(&result, static_cast<int32_t>(total)))
            return;
    } else {
        DSArray_New(&result, map->Size());
    }
    int32_t i = start;
    // Keys and values are written in the same walk order, so the two arrays of an unchanged map
    // match position by position.
    map->ForEach([&](const DSMapNode* n) { DSArray_Store(&result, i++, Values ? &n->value : &n->key); });
}

void F_FindValue(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    DsLock lock;
    if (CDS_Map* map = ArgMap(a.get(), 0))
        if (DSMapNode* n = map->Find(&a.get()[1]))
            DS_CopyOut(&result, &n->value);
}

template <uint32_t Mark>
void F_IsMarked(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    DsLock lock;
    // Answers only for a key that exists. The mark is read from the stored value, not from the
    // structure it refers to.
    if (CDS_Map* map = ArgMap(a.get(), 0))
        if (DSMapNode* n = map->Find(&a.get()[1]))
            RValue_AssignBool(&result, (n->value.kind & Mark) != 0);
}

void AnswerKey(RValue& result, const DSMapNode* n)
{
    // Null, for the end of a walk or an unknown key, leaves the result as it was.
    if (n)
        DS_CopyOut(&result, &n->key);
}

// The key next to args[1] in the map's order (Step is FindNext or FindPrevious).
template <DSMapNode* (CDS_Map::*Step)(const RValue*) const>
void F_FindBeside(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    DsLock lock;
    if (CDS_Map* map = ArgMap(a.get(), 0))
        AnswerKey(result, (map->*Step)(&a.get()[1]));
}

// The first or last key of the map's order (End is FindFirst or FindLast).
template <DSMapNode* (CDS_Map::*End)() const>
void F_FindEnd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    DsLock lock;
    if (CDS_Map* map = ArgMap(a.get(), 0))
        AnswerKey(result, (map->*End)());
}

void F_Write(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    DsLock lock;
    if (CDS_Map* map = ArgMap(a.get(), 0))
        DS_MapWriteText(map, &result);
}

void F_Read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    DsLock lock;
    CDS_Map* map = ArgMap(a.get(), 0);
    if (!map)
        return;
    const char* text = Arg_GetString(a.get(), 1);
    if (argc >= 3)
        (void)Arg_GetInt32(args, 2); // read and not used
    DS_MapReadText(map, text);
}

} // namespace

// The two array functions take -1 because their second argument is optional. The templated
// handlers are registered once for each mark, direction or end.
void DS_MapRegister()
{
    Code_Function_Add("ds_map_create", F_Create, 0);
    Code_Function_Add("ds_map_destroy", F_Destroy, 1);
    Code_Function_Add("ds_map_clear", F_Clear, 1);
    Code_Function_Add("ds_map_copy", F_Copy, 2);
    Code_Function_Add("ds_map_size", F_Size, 1);
    Code_Function_Add("ds_map_empty", F_Empty, 1);
    Code_Function_Add("ds_map_add", F_Add, 3);
    Code_Function_Add("ds_map_set", F_Set, 3);
    Code_Function_Add("ds_map_set_pre", F_SetPre, 3);
    Code_Function_Add("ds_map_set_post", F_SetPost, 3);
    Code_Function_Add("ds_map_add_list", F_AddList, 3);
    Code_Function_Add("ds_map_add_map", F_AddMap, 3);
    Code_Function_Add("ds_map_replace", F_Replace, 3);
    Code_Function_Add("ds_map_replace_list", F_ReplaceList, 3);
    Code_Function_Add("ds_map_replace_map", F_ReplaceMap, 3);
    Code_Function_Add("ds_map_delete", F_Delete, 2);
    Code_Function_Add("ds_map_exists", F_Exists, 2);
    Code_Function_Add("ds_map_keys_to_array", F_ToArray<false>, -1);
    Code_Function_Add("ds_map_values_to_array", F_ToArray<true>, -1);
    Code_Function_Add("ds_map_find_value", F_FindValue, 2);
    Code_Function_Add("ds_map_is_map", F_IsMarked<DS_MARK_MAP>, 2);
    Code_Function_Add("ds_map_is_list", F_IsMarked<DS_MARK_LIST>, 2);
    Code_Function_Add("ds_map_find_previous", F_FindBeside<&CDS_Map::FindPrevious>, 2);
    Code_Function_Add("ds_map_find_next", F_FindBeside<&CDS_Map::FindNext>, 2);
    Code_Function_Add("ds_map_find_first", F_FindEnd<&CDS_Map::FindFirst>, 1);
    Code_Function_Add("ds_map_find_last", F_FindEnd<&CDS_Map::FindLast>, 1);
    Code_Function_Add("ds_map_write", F_Write, 1);
    Code_Function_Add("ds_map_read", F_Read, 2);
    // ds_map_secure_save, ds_map_secure_load, ds_map_secure_load_buffer and
    // ds_map_secure_save_buffer are registered by the file layer, which owns
    // the JSON codec, the save area and buffers; their text form is
    // DS_SecureEncode / DS_SecureDecode.
}
