// The core's keyed tables and hash functions: CHashMap, an open-addressing
// Robin Hood map with backward-shift deletion, its instantiations, and
// IdHashTable, a chained table indexed directly by dense integer ids.
//
// Nothing here locks: a table belongs to the thread its owner says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/memory.h"

struct RValue;
class VVObjectBase;

// ---- hash functions (pure) --------------------------------------------------------------

// MurmurHash3, 32-bit x86 form; tail bytes are read unsigned.
uint32_t Hash_Murmur3(const void* data, size_t length, uint32_t seed);
// MurmurHash3 with seed 0 over the text's bytes up to its terminator.
uint32_t StringHash(const char* text);
// Byte-for-byte equality of two zero-terminated texts.
bool StringEquals(const char* a, const char* b);

// key * 0x9E3779B1 + 1 in 32-bit wrap-around arithmetic.
inline uint32_t Hash_Int(int32_t key) { return 1u - static_cast<uint32_t>(key) * 0x61C8864Fu; }
inline bool Hash_IntEqual(int32_t a, int32_t b) { return a == b; }
// The high half of key * 0x9E3779B97F4A7C55 (64-bit wrap-around), plus 1.
inline uint32_t Hash_Int64(int64_t key)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C55ull) >> 32) + 1u;
}
inline bool Hash_Int64Equal(int64_t a, int64_t b) { return a == b; }

class CHashMapBase {
public:
    // (pointer >> 8) + 1, arithmetic shift, truncated to 32 bits.
    static uint32_t HashPointer(const void* p)
    {
        return static_cast<uint32_t>(static_cast<int64_t>(reinterpret_cast<intptr_t>(p)) >> 8) + 1u;
    }
    static bool ComparePointer(const void* a, const void* b) { return a == b; }

    // A key whose 31-bit hash comes out as 0 (the empty mark) is stored under
    // this value instead; lookups always compare keys, so it shares safely.
    static constexpr int32_t kSubstituteHash = 1;
};

// ---- CHashMap ----------------------------------------------------------------------------
// Invariants:
// - capacity is a power of two; mask = capacity - 1; threshold =
//   (int)(capacity * 0.6f) (both computed: the header stays 24 bytes, small
//   enough to live inside an object). The table doubles before an insertion finds
//   used > threshold or used + 1 = capacity, so at least one element is always empty;
//   a map whose traits set `kGrowPastThresholdOnly` drops the second test (below).
// - A live element stores its key's hash with bit 31 clear, never 0; an empty
//   element stores 0. No deletion markers: deletion shifts the run back.
// - Robin Hood order: along a probe run, no resident sits closer to its home
//   than the entry placed after it would, so a lookup stops early.
// Traits give `static uint32_t Hash(const K&)` and `static bool Equal(const K&, const K&)`,
// and may give `static constexpr bool kGrowPastThresholdOnly = true`: the table
// then doubles only once used > threshold, so a map of capacity 1 or 2 can be
// full. That stays sound: a lookup ends once its probe is farther out than the
// resident it meets (no resident sits farther than capacity - 1), deletion ends
// at an element at home, and the next insertion into a full map grows first
// (used = capacity > threshold for those two capacities).
template <typename K, typename V, typename Traits>
class CHashMap : public CHashMapBase {
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                  "elements live in zero-filled manager memory");

public:
    HV_MEMORY_MANAGED;

    struct Element {
        V value;
        K key;
        int32_t hash; // 0: empty
    };
    // Called with the old element when it is replaced, deleted or dropped.
    using Deleter = void (*)(K* key, Element* element);

    explicit CHashMap(int32_t capacity = 8) { Init(capacity); }
    ~CHashMap() { Release(); }
    CHashMap(const CHashMap&) = delete;
    CHashMap& operator=(const CHashMap&) = delete;
    CHashMap(CHashMap&& other) { Steal(other); }
    CHashMap& operator=(CHashMap&& other)
    {
        if (this != &other) {
            Release();
            Steal(other);
        }
        return *this;
    }

    // The stored form of the key's hash: 31 bits, never 0.
    static int32_t HashOf(const K& key)
    {
        const int32_t h = static_cast<int32_t>(Traits::Hash(key) & 0x7FFFFFFFu);
        return h != 0 ? h : kSubstituteHash;
    }

    static constexpr bool GrowsPastThresholdOnly()
    {
        if constexpr (requires { Traits::kGrowPastThresholdOnly; }) return Traits::kGrowPastThresholdOnly;
        else return false;
    }

    // Adds the key or replaces its value (the deleter sees the old element).
    void Insert(const K& key, const V& value)
    {
        // The second test only matters for capacities below 4, whose threshold
        // would let the table fill up.
        if (m_used > GrowThreshold() || (!GrowsPastThresholdOnly() && m_used + 1 >= m_capacity)) Grow();
        ++m_used;
        Place(HashOf(key), key, value, true);
    }

    // Index of the key's element, or -1.
    int32_t FindIndex(const K& key) const { return FindIndexHashed(key, HashOf(key)); }
    // The same with the key's stored hash (HashOf) already at hand: one hash
    // serves lookups in several tables of one type.
    int32_t FindIndexHashed(const K& key, int32_t h) const
    {
        int32_t i = h & Mask();
        for (int32_t d = 0;; ++d) {
            const Element& e = m_elements[i];
            if (e.hash == 0) return -1;
            if (e.hash == h && Traits::Equal(e.key, key)) return i;
            if (Distance(i, e.hash) < d) return -1;
            i = (i + 1) & Mask();
        }
    }
    V* Find(const K& key)
    {
        const int32_t i = FindIndex(key);
        return i < 0 ? nullptr : &m_elements[i].value;
    }
    const V* Find(const K& key) const
    {
        const int32_t i = FindIndex(key);
        return i < 0 ? nullptr : &m_elements[i].value;
    }
    const V* FindHashed(const K& key, int32_t h) const
    {
        const int32_t i = FindIndexHashed(key, h);
        return i < 0 ? nullptr : &m_elements[i].value;
    }
    bool Contains(const K& key) const { return FindIndex(key) >= 0; }
    // The key's home element only (no probe), or null: the inline first test
    // of lookups whose misses take a slower path anyway.
    __attribute__((always_inline)) V* FindAtHome(const K& key)
    {
        const int32_t h = HashOf(key);
        Element& home = m_elements[h & Mask()];
        return home.hash == h && Traits::Equal(home.key, key) ? &home.value : nullptr;
    }
    // Find with the key at its home element tested first, inline: most keys
    // of a sparse table sit there.
    __attribute__((always_inline)) V* FindHomeFirst(const K& key)
    {
        const int32_t h = HashOf(key);
        Element& home = m_elements[h & Mask()];
        if (home.hash == h && Traits::Equal(home.key, key)) return &home.value;
        if (home.hash == 0) return nullptr;
        return Find(key);
    }

    // Removes the key if present; answers whether it was.
    bool Delete(const K& key)
    {
        int32_t i = FindIndex(key);
        if (i < 0) return false;
        if (m_deleter != nullptr) m_deleter(&m_elements[i].key, &m_elements[i]);
        // Backward shift: pull each following displaced element one place back.
        for (int32_t j = (i + 1) & Mask(); m_elements[j].hash != 0 && Distance(j, m_elements[j].hash) != 0;
             j = (j + 1) & Mask()) {
            m_elements[i] = m_elements[j];
            i = j;
        }
        std::memset(static_cast<void*>(&m_elements[i]), 0, sizeof(Element));
        --m_used;
        return true;
    }

    // Moves every live element, in table order, into a fresh array of
    // `capacity` elements (a power of two above the live count: the caller's
    // to choose) and frees the old one; growth and shrinking both use it. The
    // elements are moved, not dropped: the deleter is not called.
    void Rebuild(int32_t capacity)
    {
        Element* old = m_elements;
        const int32_t oldCapacity = m_capacity;
        const int32_t used = m_used;
        AllocateEntries(capacity);
        for (int32_t i = 0; i < oldCapacity; ++i)
            if (old[i].hash != 0) Place(old[i].hash, old[i].key, old[i].value, false);
        m_used = used;
        MEM_FREE(old);
    }

    // Drops every element (the deleter sees each); the capacity stays.
    void Clear()
    {
        DropAll();
        std::memset(static_cast<void*>(m_elements), 0, sizeof(Element) * static_cast<size_t>(m_capacity));
        m_used = 0;
    }

    void SetDeleter(Deleter deleter) { m_deleter = deleter; }
    int32_t Capacity() const { return m_capacity; }
    int32_t Used() const { return m_used; }
    int32_t Mask() const { return m_capacity - 1; }
    int32_t GrowThreshold() const { return ThresholdOf(m_capacity); }
    static int32_t ThresholdOf(int32_t capacity) { return static_cast<int32_t>(static_cast<float>(capacity) * 0.6f); }
    // The smallest capacity, from `least` up by doubling, that takes `entries`
    // inserts into an empty map without growing.
    static int32_t CapacityFor(int32_t entries, int32_t least)
    {
        int32_t capacity = least;
        while (capacity < (1 << 30) && (entries >= capacity || entries - 1 > ThresholdOf(capacity)))
            capacity <<= 1;
        return capacity;
    }

    // Iteration in table order (which changes on growth): elements 0 to
    // capacity - 1 whose hash is non-zero.
    bool IsLive(int32_t i) const { return m_elements[i].hash != 0; }
    Element& ElementAt(int32_t i) { return m_elements[i]; }
    const Element& ElementAt(int32_t i) const { return m_elements[i]; }
    template <typename F>
    void ForEach(F&& f)
    {
        for (int32_t i = 0; i < m_capacity; ++i)
            if (m_elements[i].hash != 0) f(m_elements[i].key, m_elements[i].value);
    }

private:
    // A fresh zero-filled array of `capacity` elements (a power of two):
    // mask, used count 0 and grow threshold follow it. The previous array is
    // not freed: the caller holds it (Rebuild).
    void AllocateEntries(int32_t capacity)
    {
        m_capacity = capacity;
        m_used = 0;
        m_elements = static_cast<Element*>(MEM_ALLOC(sizeof(Element) * static_cast<size_t>(capacity)));
    }

    int32_t Distance(int32_t i, int32_t hash) const { return (m_capacity + i - (hash & Mask())) & Mask(); }

    void Init(int32_t capacity)
    {
        int32_t cap = 1;
        while (cap < capacity && cap < (1 << 30)) cap <<= 1;
        m_deleter = nullptr;
        AllocateEntries(cap);
    }

    void Place(int32_t h, K key, V value, bool mayExist)
    {
        int32_t i = h & Mask();
        int32_t d = 0;
        for (;;) {
            Element& e = m_elements[i];
            if (e.hash == 0) {
                e.value = value;
                e.key = key;
                e.hash = h;
                return;
            }
            const int32_t r = Distance(i, e.hash);
            if (r < d) {
                // The poorer entry takes the place; carry the resident on.
                const Element resident = e;
                e.value = value;
                e.key = key;
                e.hash = h;
                value = resident.value;
                key = resident.key;
                h = resident.hash;
                d = r + 1;
                mayExist = false; // keys are unique: the carried one is not elsewhere
            } else if (mayExist && r == d && e.hash == h && Traits::Equal(e.key, key)) {
                if (m_deleter != nullptr) m_deleter(&e.key, &e);
                e.value = value;
                e.key = key;
                --m_used;
                return;
            } else {
                ++d;
            }
            i = (i + 1) & Mask();
        }
    }

    void Grow()
    {
        if (m_capacity >= (1 << 30)) return;
        Rebuild(m_capacity * 2);
    }

    void DropAll()
    {
        if (m_deleter == nullptr || m_elements == nullptr) return;
        for (int32_t i = 0; i < m_capacity; ++i)
            if (m_elements[i].hash != 0) m_deleter(&m_elements[i].key, &m_elements[i]);
    }

    void Release()
    {
        DropAll();
        MEM_FREE(m_elements);
        m_elements = nullptr;
    }

    void Steal(CHashMap& other)
    {
        m_capacity = other.m_capacity;
        m_used = other.m_used;
        m_elements = other.m_elements;
        m_deleter = other.m_deleter;
        other.m_elements = nullptr;
        other.m_deleter = nullptr;
        other.Init(8);
    }

    int32_t m_capacity;
    int32_t m_used;
    Element* m_elements;
    Deleter m_deleter;
};

// ---- instantiations ----------------------------------------------------------------------

// Member slot ids: (key + 1), one-to-one on slot ids.
struct PropertyMapTraits {
    static uint32_t Hash(int32_t key) { return static_cast<uint32_t>(key) + 1u; }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};
// Object pointers: ((pointer >> 6) * 7) + 1 in 32-bit arithmetic.
struct PointerHashTraits {
    static uint32_t Hash(const void* p)
    {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) >> 6) * 7u + 1u;
    }
    static bool Equal(const void* a, const void* b) { return a == b; }
};
// Names kept by pointer (not copied): StringHash, then the texts compared.
struct NameIdTraits {
    static uint32_t Hash(const char* name) { return StringHash(name); }
    static bool Equal(const char* a, const char* b) { return StringEquals(a, b); }
};
struct IntKeyTraits {
    static uint32_t Hash(int32_t key) { return Hash_Int(key); }
    static bool Equal(int32_t a, int32_t b) { return Hash_IntEqual(a, b); }
};
struct PointerKeyTraits {
    static uint32_t Hash(const void* p) { return CHashMapBase::HashPointer(p); }
    static bool Equal(const void* a, const void* b) { return CHashMapBase::ComparePointer(a, b); }
};
// Event keys: event type * 2^32 + subtype.
struct EventKeyTraits {
    static uint32_t Hash(int64_t key) { return Hash_Int64(key); }
    static bool Equal(int64_t a, int64_t b) { return Hash_Int64Equal(a, b); }
};

// Members of a script object: slot id -> member cell (first capacity 8).
using PropertyMap = CHashMap<int32_t, RValue*, PropertyMapTraits>;
// The collector's remembered sets (first capacity 16) and object container (8).
using PointerHashMap = CHashMap<VVObjectBase*, VVObjectBase*, PointerHashTraits>;
// Names to 32-bit ids (first capacity 8).
using NameIdMap = CHashMap<const char*, int32_t, NameIdTraits>;
template <typename V>
using IntHashMap = CHashMap<int32_t, V, IntKeyTraits>;
template <typename V>
using PointerKeyMap = CHashMap<const void*, V, PointerKeyTraits>;
template <typename V>
using EventHashMap = CHashMap<int64_t, V, EventKeyTraits>;

// ---- IdHashTable -------------------------------------------------------------------------
// Invariants: a node sits in bucket key & mask (the key is not hashed, which
// suits dense ids); each bucket's first and last node bound a doubly linked
// list; count is the number of nodes. Duplicate keys are the caller's to avoid.
template <typename T>
class IdHashTable {
public:
    HV_MEMORY_MANAGED;

    struct Node {
        Node* prev;
        Node* next;
        int32_t key;
        T* value;
    };

    // bucketCount: a power of two (512 by default).
    explicit IdHashTable(int32_t bucketCount = 512)
    {
        int32_t n = 1;
        while (n < bucketCount && n < (1 << 30)) n <<= 1;
        m_mask = n - 1;
        m_buckets = static_cast<Bucket*>(MEM_ALLOC(sizeof(Bucket) * static_cast<size_t>(n)));
    }
    // Frees the nodes; the values stay their owners'.
    ~IdHashTable()
    {
        for (int32_t b = 0; b <= m_mask; ++b) {
            for (Node* n = m_buckets[b].first; n != nullptr;) {
                Node* next = n->next;
                MEM_FREE(n);
                n = next;
            }
        }
        MEM_FREE(m_buckets);
    }
    IdHashTable(const IdHashTable&) = delete;
    IdHashTable& operator=(const IdHashTable&) = delete;

    // Appends a node at the tail of the key's bucket.
    void Insert(int32_t key, T* value)
    {
        auto* node = static_cast<Node*>(MEM_ALLOC(sizeof(Node)));
        node->key = key;
        node->value = value;
        Bucket& b = m_buckets[key & m_mask];
        node->prev = b.last;
        if (b.last != nullptr) b.last->next = node;
        else b.first = node;
        b.last = node;
        ++m_count;
    }

    Node* FindNode(int32_t key) const
    {
        for (Node* n = m_buckets[key & m_mask].first; n != nullptr; n = n->next)
            if (n->key == key) return n;
        return nullptr;
    }
    T* Find(int32_t key) const
    {
        Node* n = FindNode(key);
        return n != nullptr ? n->value : nullptr;
    }

    // Unlinks and frees the node (not its value).
    void Delete(Node* node)
    {
        Bucket& b = m_buckets[node->key & m_mask];
        if (node->prev != nullptr) node->prev->next = node->next;
        else b.first = node->next;
        if (node->next != nullptr) node->next->prev = node->prev;
        else b.last = node->prev;
        MEM_FREE(node);
        --m_count;
    }
    bool Delete(int32_t key)
    {
        Node* n = FindNode(key);
        if (n == nullptr) return false;
        Delete(n);
        return true;
    }

    // Deletes every value through its (virtual) destructor and frees every node.
    void ClearAndDelete()
    {
        for (int32_t b = 0; b <= m_mask; ++b) {
            Node* n = m_buckets[b].first;
            m_buckets[b].first = m_buckets[b].last = nullptr;
            while (n != nullptr) {
                Node* next = n->next;
                delete n->value;
                MEM_FREE(n);
                n = next;
            }
        }
        m_count = 0;
    }

    int32_t Count() const { return m_count; }
    int32_t Mask() const { return m_mask; }
    // f(key, value) for every node, bucket by bucket.
    template <typename F>
    void ForEach(F&& f) const
    {
        for (int32_t b = 0; b <= m_mask; ++b)
            for (Node* n = m_buckets[b].first; n != nullptr; n = n->next) f(n->key, n->value);
    }

private:
    struct Bucket {
        Node* first;
        Node* last;
    };
    Bucket* m_buckets = nullptr;
    int32_t m_mask = 0;
    int32_t m_count = 0;
};

template <typename T>
void IdHashTable_ClearAndDelete(IdHashTable<T>& table)
{
    table.ClearAndDelete();
}
