// The maps of sequence objects: evaluation paths (equality, hash, copies of
// the sequence stack) as keys of the core's map, which compares whole keys.
#include <vector>

#include "anim/sequence_map.h"
#include "anim/sequence_object.h"
#include "anim_fixture.h"

namespace
{

// Turns a chosen number into a pointer so that hashes can be worked out by hand. The result points
// at no object and must not be dereferenced.
VVObjectBase* Fake(uintptr_t bits)
{
    return reinterpret_cast<VVObjectBase*>(bits);
}

// Pushes the objects, copies the stack and pops as many as it pushed, so the shared stack returns
// to its earlier depth. The caller owns the copy: it goes to EvalPath_Free or to a map that owns
// its keys.
EvalPath PathOf(const std::vector<VVObjectBase*>& objects)
{
    for (VVObjectBase* o : objects)
        SequenceStack_Push(o);
    EvalPath p = SequenceStack_Copy();
    for (size_t i = 0; i < objects.size(); ++i)
        SequenceStack_Pop();
    return p;
}

TEST(EvalPathTest, EqualityAndHashFollowTheEntriesInOrder)
{
    EvalPath ab = PathOf({Fake(0x1000), Fake(0x2000)});
    EvalPath ab2 = PathOf({Fake(0x1000), Fake(0x2000)});
    EvalPath ba = PathOf({Fake(0x2000), Fake(0x1000)});
    EXPECT_TRUE(EvalPath_Equal(ab, ab2));
    EXPECT_FALSE(EvalPath_Equal(ab, ba));
    EXPECT_EQ(EvalPath_Hash(ab), EvalPath_Hash(ab2));
    // The entry at index i is mixed with s = 7 + i, which makes the order count. The left shift is
    // 31 - s, not 32 - s, so a standard 32-bit rotate would give other values.
    const auto rot = [](uint32_t v, uint32_t s) { return (v << (31 - s)) | (v >> s); };
    // The left shifts push both single bits out of 32 bits, leaving 0x20 ^ 0x20 = 0. The reversed
    // path gives 0x40 ^ 0x10 = 0x50.
    EXPECT_EQ(EvalPath_Hash(ab), rot(0x1000, 7) ^ rot(0x2000, 8));
    EXPECT_EQ(EvalPath_Hash(ba), rot(0x2000, 7) ^ rot(0x1000, 8));
    EvalPath one = PathOf({Fake(256)});
    EXPECT_EQ(EvalPath_Hash(one), 2u) << "shifted left by 24 nothing is left; right by 7 gives 2";
    EvalPath empty = PathOf({});
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(EvalPath_Hash(empty), 0u);
    for (EvalPath* p : {&ab, &ab2, &ba, &one, &empty})
        EvalPath_Free(*p);
    SequenceStack_Pop(); // below the bottom: nothing
    EXPECT_EQ(SequenceStack_Depth(), 0);
}

TEST(EvalPathTest, PathKeyedMapsTellPathsWithOneHashApart)
{
    SequenceSoundMap sounds(8);
    // From here the inserted paths belong to the map, so the test frees only its two probes.
    EvalPathMap_OwnKeys(sounds);
    // Two entries whose hashes are both 0: the empty-slot mark must not hide them.
    EvalPath zeroA = PathOf({});
    // 0x80000001 ^ 0x40000000 = 0xC0000001, while the empty path hashes to 0.
    EvalPath zeroB = PathOf({Fake(0x80), Fake(0x80)}); // rot(0x80,7) ^ rot(0x80,8) = 1 ^ ... differs
    EvalPath same1 = PathOf({Fake(0x10000)});
    // Both paths hash to 0x10000 >> 7 = 0x200, so only the comparison of whole keys can separate
    // them.
    EvalPath same2 = PathOf({Fake(0x10000), Fake(0), Fake(0)});
    ASSERT_EQ(EvalPath_Hash(same1), EvalPath_Hash(same2)) << "zero entries add nothing to the hash";
    sounds.Insert(zeroA, {1, 1, -1});
    sounds.Insert(zeroB, {2, 1, -1});
    sounds.Insert(same1, {3, -1, 4});
    sounds.Insert(same2, {5, 1, 6});
    EXPECT_EQ(sounds.Used(), 4);
    EvalPath probe = PathOf({Fake(0x10000), Fake(0), Fake(0)});
    ASSERT_NE(sounds.Find(probe), nullptr);
    EXPECT_EQ(sounds.Find(probe)->soundId, 5);
    EvalPath probeEmpty = PathOf({});
    ASSERT_NE(sounds.Find(probeEmpty), nullptr);
    EXPECT_EQ(sounds.Find(probeEmpty)->soundId, 1);
    // Removes the stored key equal to the probe; the probe itself stays the test's to free. same1
    // has the same hash and must survive.
    EXPECT_TRUE(sounds.Delete(probe));
    EXPECT_EQ(sounds.Find(same1)->emitterId, 4);
    EvalPath_Free(probe);
    EvalPath_Free(probeEmpty);
    // The map frees the stored keys (the sanitizer run sees a leak otherwise).
}

TEST(SequenceMapTest, IntegerKeysWhoseHashIsZeroAreFound)
{
    // Hash_Int(k) = 1 - k * 0x61C8864F: k = inverse(0x61C8864F) gives a hash of 0.
    uint32_t inverse = 1;
    // Newton's iteration for the inverse modulo 2^32. The start value 1 is right in the lowest
    // bit, and each step doubles the correct bits: 2, 4, 8, 16, 32. Fewer than five steps would
    // fall short.
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - 0x61C8864Fu * inverse;
    const auto zeroKey = static_cast<int32_t>(inverse);
    ASSERT_EQ(Hash_Int(zeroKey) & 0x7FFFFFFFu, 0u);
    IntHashMap<int32_t> map(8);
    map.Insert(zeroKey, 11);
    map.Insert(3, 33);
    ASSERT_NE(map.Find(zeroKey), nullptr);
    EXPECT_EQ(*map.Find(zeroKey), 11);
    EXPECT_EQ(*map.Find(3), 33);
    EXPECT_EQ(map.Find(4), nullptr);
}

TEST(SequenceMapTest, AChannelMapMadeWithOneSlotGrowsAndKeepsTheLaterKey)
{
    IntHashMap<int32_t> channels(1);
    int released = 0;
    // The lambda captures nothing, so it reaches the local counter through a static pointer.
    static int* s_released = nullptr;
    s_released = &released;
    channels.SetDeleter([](int32_t*, IntHashMap<int32_t>::Element*) { ++*s_released; });
    channels.Insert(0, 1);
    channels.Insert(0, 2);
    EXPECT_EQ(channels.Used(), 1);
    EXPECT_EQ(released, 1) << "the replaced entry is released once";
    EXPECT_EQ(*channels.Find(0), 2);
    for (int32_t c = 1; c < 20; ++c)
        channels.Insert(c, c);
    EXPECT_EQ(channels.Used(), 20);
    for (int32_t c = 1; c < 20; c += 2)
        channels.Delete(c);
    for (int32_t c = 0; c < 20; c += 2)
        EXPECT_NE(channels.Find(c), nullptr) << c;
    s_released = nullptr;
    // The map is declared before the counter and so is destroyed after it. Without its deleter, it
    // cannot count through the pointer just set to null.
    channels.SetDeleter(nullptr);
}

// Multiples of 16 stand in for key addresses. Callers start at n = 1, since 0 would give a null
// pointer.
CTrackKeyBase* FakeKey(uintptr_t n)
{
    return reinterpret_cast<CTrackKeyBase*>(n * 16);
}

TEST(SequenceMapTest, AKeyframeChannelMapGrowsOnlyPastItsThreshold)
{
    // Made with one slot: the first key fills it, the second doubles it, and
    // from then on each insertion that finds more than 0.6 of the slots used.
    KeyChannelMap channels(1);
    // The used count is checked before the new key goes in. With 8 slots the limit is 4.8: the
    // fifth key finds 4 used and fits, the sixth finds 5 and doubles the table to 16.
    const int32_t capacities[] = {1, 2, 4, 8, 8, 16};
    for (int32_t n = 0; n < 6; ++n) {
        channels.Insert(n, FakeKey(n + 1));
        EXPECT_EQ(channels.Capacity(), capacities[n]) << n + 1 << " keys";
        for (int32_t c = 0; c <= n; ++c) {
            ASSERT_NE(channels.Find(c), nullptr) << c;
            EXPECT_EQ(*channels.Find(c), FakeKey(c + 1));
        }
        // With one key in one slot, or two in two, no empty slot is left to stop a search, so the
        // lookup must end by itself.
        for (int32_t absent = 100; absent < 104; ++absent)
            EXPECT_EQ(channels.Find(absent), nullptr) << "a lookup in a full map ends";
    }
}

TEST(SequenceMapTest, AFullTwoSlotChannelMapKeepsItsSlotOrderAndDeletes)
{
    KeyChannelMap channels(1);
    channels.Insert(0, FakeKey(1)); // home 1 in two slots
    channels.Insert(1, FakeKey(2)); // home 0 in two slots
    ASSERT_EQ(channels.Capacity(), 2);
    EXPECT_EQ(channels.Used(), 2);
    // ElementAt goes by slot, not by insertion: channel 1 went in second but its home is slot 0.
    EXPECT_EQ(channels.ElementAt(0).key, 1) << "slot order: channel 1 first";
    EXPECT_EQ(channels.ElementAt(1).key, 0);
    EXPECT_TRUE(channels.Delete(0));
    EXPECT_FALSE(channels.Delete(0));
    ASSERT_NE(channels.Find(1), nullptr);
    EXPECT_EQ(channels.Used(), 1);
    channels.Insert(0, FakeKey(3));
    EXPECT_EQ(channels.Capacity(), 2) << "one key is not above the threshold of 1";
    EXPECT_EQ(*channels.Find(0), FakeKey(3));
    // This insertion finds two keys used, above the threshold of 1, so two slots become four.
    channels.Insert(2, FakeKey(4));
    EXPECT_EQ(channels.Capacity(), 4);
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_NE(channels.Find(c), nullptr) << c;
}

} // namespace
