// ds_map: a chained hash map from dynamic values to dynamic values, and the
// functions through which the rest of the runtime (often on other threads)
// builds the maps that carry asynchronous events.
//
// Invariants:
// - The bucket count is fixed for the map's life (a power of two unless the
//   script asked for another positive count); a key's bucket is hash & mask.
//   The bucket array is made with the first entry and kept from then on:
//   while the count is 0 nothing looks at it (it may not exist).
// - Bucket order (buckets ascending, insertion order within one) is the one
//   iteration order: navigation, arrays, text, copies, clear and marking.
// - The map owns one reference to every key and value it holds.
// - Maps are touched only under DsMutex.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "core/value.h"

class DS_GCProxy;
class CInstance;

struct DSMapNode {
    // Freed nodes wait in a small list of their thread for the next ones (an
    // event's map is made and freed every frame); beyond it they go back to
    // the memory manager.
    static void* operator new(size_t size);
    static void operator delete(void* p);
    DSMapNode* prev;
    DSMapNode* next;
    uint32_t hash;
    RValue key;
    RValue value;
};

class CDS_Map {
public:
    HV_MEMORY_MANAGED;
    static constexpr int32_t kDefaultBuckets = 256;
    // Largest bucket count a script may ask for.
    static constexpr int32_t kMaxBuckets = 1 << 20;

    explicit CDS_Map(int32_t buckets = kDefaultBuckets);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    DSMapNode* Find(const RValue* key) const;
    // False, changing nothing, when the key is present.
    bool Add(const RValue* key, const RValue* value);
    // Checks the key kind (reports); out (optional, holding nothing) gets the old value or value.
    void Set(const RValue* key, const RValue* value, RValue* out);
    // True when an existing value was replaced; false when the key was added.
    bool Replace(const RValue* key, const RValue* value);
    void Delete(const RValue* key);
    // Destroys marked values, releases everything, drops the proxy.
    void Clear();
    // This map := a copy of source (a map copied onto itself is unchanged).
    void Assign(const CDS_Map* source);
    DSMapNode* FindFirst() const;
    DSMapNode* FindLast() const;
    DSMapNode* FindNext(const RValue* key) const;
    DSMapNode* FindPrevious(const RValue* key) const;
    int32_t Size() const { return m_count; }
    int32_t BucketCount() const { return m_mask + 1; }
    // Appends without looking for an equal key (colon-form text).
    void AppendRaw(const RValue* key, const RValue* value);
    // The same with the key's DS_KeyHash already known (keys made once and reused).
    void AppendRaw(const RValue* key, uint32_t keyHash, const RValue* value);
    // Key text -> text (non-null) or number.
    bool AddPair(const char* key, double number, const char* text);

    // Every node in bucket order.
    template <typename F>
    void ForEach(F&& f) const
    {
        if (m_count == 0)
            return;
        for (int32_t b = 0; b <= m_mask; ++b)
            for (DSMapNode* n = m_buckets[b].first; n; n = n->next)
                f(n);
    }

    uint32_t m_visit = 0; // teardown visited flag (DsTeardownScope)
    DS_GCProxy* m_proxy = nullptr;

private:
    struct Bucket {
        DSMapNode* first;
        DSMapNode* last;
    };
    void Append(uint32_t hash, const RValue* key, const RValue* value);
    void Unlink(DSMapNode* node);
    void FreeNodes(bool destroyMarked);

    Bucket* m_buckets = nullptr;
    int32_t m_mask = 0;
    int32_t m_count = 0;
};

// The key hash: CRC-32 register over the bytes the key's kind selects.
uint32_t DS_KeyHash(const RValue* key);

// ---- functions for other subsystems and extensions ------------------------------------
// Builds a default map from count triples; the first of a repeated key wins. Index.
struct DSMapTriple {
    const char* key;
    double number;
    const char* text; // null: the number is the value
};
int32_t DS_MapBuild(int32_t count, const DSMapTriple* triples);
void DS_MapDestroy(int32_t index);
bool Support_MapPutNumber(int32_t index, const char* key, double value);
bool Support_MapPutBool(int32_t index, const char* key, uint8_t flag);
bool Function_MapPutText(int32_t index, const char* key, const char* text);
bool Function_MapPutNumber(int32_t index, const char* key, double value);
bool Function_MapPutInt64(int32_t index, const char* key, int64_t value);
bool DS_MapPutValue(int32_t index, const RValue* key, const RValue* value);
void DS_ExtMapAddValue(int32_t index, const char* key, const RValue* value);
int32_t DS_ExtListCreate();
void DS_ExtMapAddList(int32_t mapIndex, const char* key, int32_t listIndex);
void DS_ExtListAddMap(int32_t listIndex, int32_t mapIndex);
void DS_ExtMapClear(int32_t mapIndex);
void DS_ExtListClear(int32_t listIndex);
void DS_ExtListAddInt64(int32_t listIndex, int64_t value);

// ---- secure save text (obfuscation only, see ds_map.cpp) --------------------------------
constexpr int kSecureKeyLength = 80;
// The 80 lower-case hex digits derived from the machine identifier; out holds 81 bytes.
void DS_MakeSecureKey(const char* machineId, char* out);
// key + Base64 of json and its terminator; MEM_FREE the answer.
char* DS_SecureEncode(const char* machineId, const char* json);
// The json of a secure text (key checked); null when it does not match. MEM_FREE the answer.
char* DS_SecureDecode(const char* machineId, const char* text, int64_t length);

// Registers the ds_map builtins (in the family's order).
void DS_MapRegister();
