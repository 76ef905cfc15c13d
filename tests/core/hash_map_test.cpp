// The core's hash maps: Robin Hood insertion and backward-shift deletion,
// growth at 0.6, keys whose hash comes out as 0, colliding keys, the chained
// id table, and the hash functions' known values.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/hash_map.h"

namespace {

// Checks the hash maps from outside: tests fill a table, read it back, and compare capacity,
// count, element positions or deleter calls with numbers worked out by hand. Many keys are chosen
// by what they hash to, so a changed hash formula also breaks the tests that need a collision, a
// home index or a zero hash. Cell makes distinct pointer values that are compared but not read
// through. The chained id table holds real objects instead, whose destructors count.
RValue* Cell(intptr_t n) { return reinterpret_cast<RValue*>(n * 16); }

TEST(HashFunctions, MurmurHash3KnownVectors)
{
    struct Row {
        std::string bytes;
        uint32_t seed;
        uint32_t hash;
    };
    // The row of one zero byte needs its explicit length: built from a plain literal it would be
    // the empty text and repeat the first row.
    const Row rows[] = {
        {"", 0, 0},
        {"abc", 0, 0xB3DD93FA},
        {"hello", 0, 0x248BFA47},
        {"The quick brown fox jumps over the lazy dog", 0, 0x2E4FF723},
        {"", 1, 0x514E28B7},
        {std::string("\0", 1), 0, 0x514E28B7},
        {"\x21\x43\x65", 0, 0x7E4A8634},
        {"\xff\xff\xff\xff", 0, 0x76293B50},
        {"a", 0x9747B28C, 0x7FA09EA6},
        {"Hello, world!", 0x9747B28C, 0x24884CBA},
        {"\xe9", 0, 0x44C6D4B2},          // a tail byte read unsigned
        {"caf\xc3\xa9", 0, 0x241C0F08},   // UTF-8 tail
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Hash_Murmur3(row.bytes.data(), row.bytes.size(), row.seed), row.hash) << row.bytes;
        // StringHash takes neither seed nor length, so a text with a zero byte would be hashed as
        // far as that byte and give another value.
        if (row.seed == 0 && row.bytes.find('\0') == std::string::npos) {
            EXPECT_EQ(StringHash(row.bytes.c_str()), row.hash) << row.bytes;
        }
    }
}

TEST(HashFunctions, IntegerPointerAndEventHashes)
{
    EXPECT_EQ(Hash_Int(0), 1u);
    // Fits n * 0x9E3779B1 + 1 in 32 bits; for -1 that is 1 minus the multiplier, wrapped.
    EXPECT_EQ(Hash_Int(1), 0x9E3779B2u);
    EXPECT_EQ(Hash_Int(-1), 1u - 0x9E3779B1u);
    EXPECT_EQ(Hash_Int64(0), 1u);
    EXPECT_EQ(Hash_Int64(1), 0x9E3779BAu);
    // Shifted right by 8, plus 1: 0x123456 becomes 0x123457.
    EXPECT_EQ(CHashMapBase::HashPointer(reinterpret_cast<void*>(0x12345600)), 0x123457u);
    // Another formula for pointers: 0xC0 / 64 = 3, and 3 * 7 + 1 = 22.
    EXPECT_EQ(PointerHashTraits::Hash(reinterpret_cast<void*>(0x40 * 3)), 22u);
    EXPECT_TRUE(StringEquals("name", std::string("name").c_str()));
    EXPECT_FALSE(StringEquals("name", "names"));
}

TEST(CHashMap, GrowsWhenUsedExceedsSixTenthsAndKeepsEveryKey)
{
    PropertyMap map(8);
    EXPECT_EQ(map.GrowThreshold(), 4);
    struct Step {
        int32_t keys;     // after this many distinct keys
        int32_t capacity; // the capacity is
    };
    // The count is tested before a key goes in. At capacity 8 the threshold is 4.8 cut to 4: the
    // fifth key meets 4 used and stays, the sixth meets 5 and doubles the table. At 16 the
    // threshold is 9 and at 32 it is 19, so keys 11 and 21 double it again.
    const Step steps[] = {{5, 8}, {6, 16}, {10, 16}, {11, 32}, {20, 32}, {21, 64}};
    int32_t inserted = 0;
    for (const Step& step : steps) {
        for (; inserted < step.keys; ++inserted) map.Insert(100000 + inserted * 3, Cell(inserted + 1));
        EXPECT_EQ(map.Capacity(), step.capacity) << step.keys;
        EXPECT_EQ(map.Used(), step.keys);
        for (int32_t k = 0; k < inserted; ++k) {
            RValue** found = map.Find(100000 + k * 3);
            ASSERT_NE(found, nullptr) << k;
            EXPECT_EQ(*found, Cell(k + 1));
        }
    }
    EXPECT_EQ(map.GrowThreshold(), 38);
    // Stored keys are 3 apart, so 100001 falls between two of them.
    EXPECT_EQ(map.Find(100001), nullptr);
}

TEST(CHashMap, SmallMapsNeverFillUp)
{
    // Capacity 2 holds one key; every later size keeps one element empty, so
    // lookups of absent keys (which stop at an empty element) end.
    PropertyMap map(2);
    // By 0.6 alone a second key would stay in a table of 2, as 1 used does not exceed 1; the
    // expected 4 demands earlier growth there. At 4 the threshold is 2, so the third key stays and
    // the fourth moves to 8.
    const int32_t capacities[] = {2, 4, 4, 8};
    for (int32_t n = 0; n < 4; ++n) {
        map.Insert(100000 + n, Cell(n + 1));
        EXPECT_EQ(map.Capacity(), capacities[n]) << n;
        EXPECT_LT(map.Used(), map.Capacity());
        for (int32_t k = 0; k <= n; ++k) EXPECT_NE(map.Find(100000 + k), nullptr) << k;
        EXPECT_EQ(map.Find(200000 + n), nullptr);
    }
}

// The deleter gets no context argument, so its count lives outside and is reset before use.
int g_deleted = 0;
void CountDeleted(int32_t*, PropertyMap::Element*) { ++g_deleted; }

TEST(CHashMap, ReplacingAKeyCallsTheDeleterOnceAndKeepsTheCount)
{
    g_deleted = 0;
    {
        PropertyMap map;
        map.SetDeleter(CountDeleted);
        map.Insert(7, Cell(1));
        map.Insert(8, Cell(2));
        map.Insert(7, Cell(3));
        EXPECT_EQ(g_deleted, 1);
        EXPECT_EQ(map.Used(), 2);
        EXPECT_EQ(*map.Find(7), Cell(3));
        EXPECT_TRUE(map.Delete(8));
        EXPECT_EQ(g_deleted, 2);
    }
    EXPECT_EQ(g_deleted, 3); // the last element is dropped with the table
}

// Slot ids 0, 8 and 16 share home 1 in a table of 8; id 1 has home 2.
TEST(CHashMap, RobinHoodPlacementAndBackwardShiftDeletion)
{
    PropertyMap map(8);
    map.Insert(1, Cell(1)); // home 2
    map.Insert(0, Cell(2)); // home 1
    map.Insert(8, Cell(3)); // home 1: takes index 2 from the richer id 1
    // At indexes 1 and 2 it is no farther from home than 0 and 8 are. At index 3 it is two steps
    // out and id 1 one step, so it takes that place and id 1 moves to 4.
    map.Insert(16, Cell(4));
    EXPECT_EQ(map.ElementAt(1).key, 0);
    EXPECT_EQ(map.ElementAt(2).key, 8);
    EXPECT_EQ(map.ElementAt(3).key, 16);
    EXPECT_EQ(map.ElementAt(4).key, 1);

    EXPECT_FALSE(map.Delete(24)); // absent, same home
    EXPECT_EQ(map.Used(), 4);
    // The followers move back by one, 16 to index 2 and 1 to index 3, so no gap is left that would
    // end their lookups early.
    EXPECT_TRUE(map.Delete(8));
    EXPECT_EQ(map.ElementAt(2).key, 16);
    EXPECT_EQ(map.ElementAt(3).key, 1);
    EXPECT_FALSE(map.IsLive(4));
    EXPECT_EQ(map.Used(), 3);
    const std::pair<int32_t, RValue*> left[] = {{0, Cell(2)}, {16, Cell(4)}, {1, Cell(1)}};
    for (const auto& [key, value] : left) {
        ASSERT_NE(map.Find(key), nullptr) << key;
        EXPECT_EQ(*map.Find(key), value);
    }
    EXPECT_EQ(map.Find(8), nullptr);
}

TEST(CHashMap, ManyKeysSurviveMixedInsertAndDelete)
{
    IntHashMap<int32_t> map;
    // The set is the reference for what the map must hold and for what Delete must return.
    std::set<int32_t> live;
    for (int32_t i = 0; i < 3000; ++i) {
        // Spreads the keys over -2500 to 2502, so negative ones are hashed too.
        const int32_t key = (i * 7919) % 5003 - 2500;
        if (i % 3 == 2) {
            EXPECT_EQ(map.Delete(key), live.erase(key) == 1);
        } else {
            map.Insert(key, key * 2);
            live.insert(key);
        }
    }
    EXPECT_EQ(map.Used(), static_cast<int32_t>(live.size()));
    // Runs past both ends of the key range, so absent keys are looked up as well.
    for (int32_t key = -2600; key < 2600; ++key) {
        const int32_t* v = map.Find(key);
        ASSERT_EQ(v != nullptr, live.count(key) == 1) << key;
        if (v != nullptr) {
            EXPECT_EQ(*v, key * 2);
        }
    }
    int32_t visited = 0;
    map.ForEach([&](int32_t key, int32_t value) {
        ++visited;
        EXPECT_EQ(value, key * 2);
    });
    EXPECT_EQ(visited, map.Used());
}

// Keys whose 31-bit hash is 0 (the empty mark) are kept under a substitute
// and still told apart from the keys whose hash is the substitute.
TEST(CHashMap, KeysWhoseHashIsZeroAreNotLost)
{
    {
        PropertyMap map;
        // Slot ids hash to id + 1: 0x7FFFFFFF gives 0x80000000, whose low 31 bits are 0. With the
        // substitute 1 the three keys share one hash, and comparing keys is what separates them.
        const int32_t keys[] = {-1, 0x7FFFFFFF, 0}; // hashes 0, 0 (after the mask) and 1
        for (int32_t k : keys) EXPECT_EQ(PropertyMap::HashOf(k), PropertyMap::kSubstituteHash);
        for (int32_t i = 0; i < 3; ++i) map.Insert(keys[i], Cell(i + 1));
        EXPECT_EQ(map.Used(), 3);
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(*map.Find(keys[i]), Cell(i + 1));
        EXPECT_TRUE(map.Delete(-1));
        EXPECT_EQ(map.Find(-1), nullptr);
        EXPECT_EQ(*map.Find(0x7FFFFFFF), Cell(2));
        EXPECT_EQ(*map.Find(0), Cell(3));
    }
    {
        const int32_t zeroKey = 1903481007;
        // Guards the chosen key: if the formula changes, the test stops here instead of passing
        // without a zero hash.
        ASSERT_EQ(Hash_Int(zeroKey) & 0x7FFFFFFF, 0u);
        IntHashMap<int32_t> map;
        map.Insert(zeroKey, 11);
        map.Insert(0, 12); // Hash_Int(0) is the substitute
        EXPECT_EQ(*map.Find(zeroKey), 11);
        EXPECT_EQ(*map.Find(0), 12);
    }
    {
        NameIdMap map;
        map.Insert("", 5); // StringHash("") is 0
        map.Insert("x", 6);
        ASSERT_NE(map.Find(""), nullptr);
        EXPECT_EQ(*map.Find(""), 5);
        EXPECT_EQ(*map.Find("x"), 6);
    }
    {
        // 0x1249249240 / 64 = 0x49249249; times 7 plus 1 is 0x200000000, whose low 32 bits are 0.
        auto* zeroPtr = reinterpret_cast<VVObjectBase*>(0x1249249240);
        ASSERT_EQ(PointerHashTraits::Hash(zeroPtr) & 0x7FFFFFFF, 0u);
        PointerHashMap map(16);
        map.Insert(zeroPtr, zeroPtr);
        EXPECT_TRUE(map.Contains(zeroPtr));
        // Shifted right by 8 this is 0x7FFFFFFF; plus 1 it is 0x80000000, which the mask turns
        // into 0.
        const void* zeroKey = reinterpret_cast<void*>(0x7FFFFFFF00);
        ASSERT_EQ(CHashMapBase::HashPointer(zeroKey) & 0x7FFFFFFF, 0u);
        PointerKeyMap<int32_t> byPointer;
        byPointer.Insert(zeroKey, 3);
        EXPECT_EQ(*byPointer.Find(zeroKey), 3);
    }
}

TEST(CHashMap, CollidingKeysAreToldApartByTheKeys)
{
    // Two names with the same 31-bit hash; the found id must be each name's own.
    ASSERT_EQ(StringHash("m5999") & 0x7FFFFFFF, StringHash("m27492") & 0x7FFFFFFF);
    NameIdMap names;
    std::string first = "m5999", second = "m27492";
    names.Insert(first.c_str(), 1);
    // The second name is not stored yet; a lookup that relied on the hash alone would return 1.
    EXPECT_EQ(names.Find("m27492"), nullptr);
    names.Insert(second.c_str(), 2);
    EXPECT_EQ(names.Used(), 2);
    EXPECT_EQ(*names.Find("m5999"), 1); // found by content, not by pointer
    EXPECT_EQ(*names.Find("m27492"), 2);
    EXPECT_TRUE(names.Delete("m5999"));
    EXPECT_EQ(names.Find("m5999"), nullptr);
    EXPECT_EQ(*names.Find("m27492"), 2);

    // Slot ids that differ by 2^31 share a hash.
    PropertyMap slots;
    slots.Insert(5, Cell(1));
    slots.Insert(INT32_MIN + 5, Cell(2));
    EXPECT_EQ(*slots.Find(5), Cell(1));
    EXPECT_EQ(*slots.Find(INT32_MIN + 5), Cell(2));
}

TEST(CHashMap, EventMapAndMovedTables)
{
    EventHashMap<int32_t> events(4);
    // The first two keys share their upper half, so a comparison of upper halves alone would mix
    // them up.
    const int64_t keys[] = {(int64_t{3} << 32) | 0, (int64_t{3} << 32) | 1, (int64_t{8} << 32) | 64, 7};
    for (int i = 0; i < 4; ++i) events.Insert(keys[i], i);
    EventHashMap<int32_t> moved(std::move(events));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(*moved.Find(keys[i]), i);
    EXPECT_EQ(events.Used(), 0);
    events.Insert(keys[0], 9); // a moved-from table is empty and usable
    EXPECT_EQ(*events.Find(keys[0]), 9);
}

struct Tracked {
    HV_MEMORY_MANAGED;
    explicit Tracked(int* counter) : counter(counter) {}
    // Counting in the test's own variable shows a value destroyed twice or not at all. The counter
    // must outlive the objects.
    virtual ~Tracked() { ++*counter; }
    int* counter;
};

TEST(IdHashTable, ChainsByIdAndMaskAndDeletesValues)
{
    int destroyed = 0;
    IdHashTable<Tracked> table;
    // The bucket is id & 511: 517 and 1029 both give 5, so the failed lookup of 1029 walks a
    // filled chain, and -5 gives 507, a valid index.
    EXPECT_EQ(table.Mask(), 511);
    auto* a = new Tracked(&destroyed);
    auto* b = new Tracked(&destroyed);
    auto* c = new Tracked(&destroyed);
    table.Insert(5, a);
    table.Insert(517, b); // same bucket as 5
    table.Insert(100000, c);
    EXPECT_EQ(table.Count(), 3);
    EXPECT_EQ(table.Find(5), a);
    EXPECT_EQ(table.Find(517), b);
    EXPECT_EQ(table.Find(1029), nullptr);
    EXPECT_EQ(table.Find(-5), nullptr);

    // Unlinks the node but leaves the value alive: a is inserted again below.
    EXPECT_TRUE(table.Delete(5)); // the head of the bucket
    EXPECT_EQ(table.Find(517), b);
    EXPECT_FALSE(table.Delete(5));
    table.Insert(5, a); // now after 517
    auto* node = table.FindNode(517);
    // Deletion by node, with 517 now at the head; 5 behind it must stay reachable.
    table.Delete(node);
    EXPECT_EQ(table.Find(5), a);
    EXPECT_EQ(table.Count(), 2);
    // Without this the final clear would not reach b, and the count would end at 2.
    table.Insert(517, b);

    std::set<int32_t> keys;
    table.ForEach([&](int32_t key, Tracked*) { keys.insert(key); });
    EXPECT_EQ(keys, (std::set<int32_t>{5, 517, 100000}));

    IdHashTable_ClearAndDelete(table);
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Find(100000), nullptr);
}

} // namespace
