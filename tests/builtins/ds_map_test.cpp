// ds_map: keys, navigation, marks, arrays, the fill functions used from
// other threads, and the secure text.
#include "ds_support_test.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "builtins/ds_map.h"
#include "core/array.h"
#include "core/memory.h"

using namespace dstest;

namespace {

using MapTest = DsTest;

TEST_F(MapTest, AddSetReplaceAndTheirAnswers)
{
    Value m = Ds("ds_map_create", {});
    EXPECT_EQ(N(Ds("ds_map_add", {m, Str("k"), Num(1)})), 1);
    // An add to a key already present answers 0 and keeps the old value, which the find that
    // follows shows as 1.
    EXPECT_EQ(N(Ds("ds_map_add", {m, Str("k"), Num(2)})), 0);
    EXPECT_EQ(N(Ds("ds_map_find_value", {m, Str("k")})), 1);
    Ds("ds_map_set", {m, Str("k"), Num(3)});
    EXPECT_EQ(N(Ds("ds_map_find_value", {m, Str("k")})), 3);
    // The 0 here means the key was absent, yet the pair was still stored: the second call finds it
    // and answers 1.
    EXPECT_EQ(N(Ds("ds_map_replace", {m, Str("new"), Num(4)})), 0);
    EXPECT_EQ(N(Ds("ds_map_replace", {m, Str("new"), Num(5)})), 1);
    // With no former value to give, the post form answers the new one (6); the second call stores
    // 7 but answers the 6 it replaced.
    EXPECT_EQ(N(Ds("ds_map_set_post", {m, Str("post"), Num(6)})), 6);
    EXPECT_EQ(N(Ds("ds_map_set_post", {m, Str("post"), Num(7)})), 6);
    EXPECT_EQ(N(Ds("ds_map_set_pre", {m, Str("post"), Num(8)})), 8);
    EXPECT_EQ(N(Ds("ds_map_size", {m})), 3);
    EXPECT_EQ(K(Ds("ds_map_find_value", {m, Str("absent")})), RV_UNDEFINED);
    EXPECT_EQ(K(Ds("ds_map_is_map", {m, Str("absent")})), RV_UNDEFINED);
    std::string err;
    Value vec;
    vec.get()->kind = RV_VEC3;
    Ds("ds_map_set", {m, vec, Num(1)}, &err);
    EXPECT_EQ(err, "Illegal key type for ds_map");
}

// An empty map costs its object and nothing more (an event's map of nothing,
// each object of a JSON text): its buckets come with the first entry, and
// every walk of an empty map ends before them.
TEST_F(MapTest, AnEmptyMapIsSmallAndItsWalksTouchNoBuckets)
{
    constexpr int kMaps = 1000;
    const int64_t before = MemoryManager::GetHeapTotals().bytesInUse;
    std::vector<CDS_Map*> maps;
    for (int i = 0; i < kMaps; ++i) maps.push_back(new CDS_Map());
    // The average spreads costs shared by the maps over 1000 of them; the 64 bytes above the
    // object's own size leave room for what the allocator adds to a block.
    const int64_t each = (MemoryManager::GetHeapTotals().bytesInUse - before) / kMaps;
    EXPECT_LE(each, int64_t(sizeof(CDS_Map)) + 64);
    Value key = Str("k");
    for (CDS_Map* m : maps) {
        EXPECT_EQ(m->Find(key.get()), nullptr);
        EXPECT_EQ(m->FindFirst(), nullptr);
        EXPECT_EQ(m->FindLast(), nullptr);
        EXPECT_EQ(m->FindNext(key.get()), nullptr);
        EXPECT_EQ(m->FindPrevious(key.get()), nullptr);
        m->Delete(key.get());
        m->Clear();
        m->Assign(maps[0]);
        EXPECT_EQ(m->Size(), 0);
    }
    // The first entry makes the buckets; a cleared map keeps them and works on.
    EXPECT_TRUE(maps[1]->Add(key.get(), Num(1).get()));
    EXPECT_EQ(maps[1]->FindFirst(), maps[1]->Find(key.get()));
    maps[1]->Clear();
    EXPECT_EQ(maps[1]->FindFirst(), nullptr);
    EXPECT_TRUE(maps[1]->Add(key.get(), Num(2).get()));
    // maps[2] has had no entry so far, so this assignment has to give it buckets before it can
    // take one.
    maps[2]->Assign(maps[1]);
    EXPECT_EQ(maps[2]->Size(), 1);
    // These maps came from new and not from the slot table, so the test must delete them itself.
    for (CDS_Map* m : maps) delete m;
}

TEST_F(MapTest, NumericKindsShareKeysButSignedZerosDoNot)
{
    Value m = Ds("ds_map_create", {});
    Ds("ds_map_add", {m, Num(5), Str("five")});
    // The real, int32 and int64 forms of 5 must hash alike and compare equal, or these finds would
    // miss the entry.
    EXPECT_EQ(T(Ds("ds_map_find_value", {m, I32(5)})), "five");
    EXPECT_EQ(T(Ds("ds_map_find_value", {m, callbyname::I64(5)})), "five");
    Ds("ds_map_set", {m, I32(5), Str("int")});
    // The set replaced the stored key along with the value, so the first key now answers as int32
    // though it was added as a real.
    EXPECT_EQ(K(Ds("ds_map_find_first", {m})), RV_INT32);
    Ds("ds_map_add", {m, Num(0.0), Num(1)});
    // The answer 1 means -0.0 became an entry of its own, although C++ compares 0.0 and -0.0 as
    // equal.
    EXPECT_EQ(N(Ds("ds_map_add", {m, Num(-0.0), Num(2)})), 1);
}

TEST_F(MapTest, NavigationFollowsBucketOrder)
{
    Value m = Ds("ds_map_create", {Num(1)}); // one bucket: insertion order
    Ds("ds_map_add", {m, Str("k1"), Num(1)});
    Ds("ds_map_add", {m, Str("k2"), Num(2)});
    EXPECT_EQ(T(Ds("ds_map_find_first", {m})), "k1");
    EXPECT_EQ(T(Ds("ds_map_find_next", {m, Str("k1")})), "k2");
    EXPECT_EQ(T(Ds("ds_map_find_last", {m})), "k2");
    EXPECT_EQ(T(Ds("ds_map_find_previous", {m, Str("k2")})), "k1");
    EXPECT_EQ(K(Ds("ds_map_find_previous", {m, Str("k1")})), RV_UNDEFINED);
    EXPECT_EQ(K(Ds("ds_map_find_next", {m, Str("k2")})), RV_UNDEFINED);
    EXPECT_EQ(K(Ds("ds_map_find_next", {m, Str("zz")})), RV_UNDEFINED);
}

TEST_F(MapTest, FreedNodesServeTheNextMapsWithoutTheirOldLinks)
{
    // One bucket: every node links to the next, so a reused node that kept
    // its old link would show a key past the last one.
    for (const char* how : {"clear", "destroy"}) {
        Value m = Ds("ds_map_create", {Num(1)});
        for (const char* k : {"a", "b", "c", "d", "e"}) Ds("ds_map_add", {m, Str(k), Num(1)});
        // Clear gives back the five nodes while the map lives on; destroy gives them back with the
        // map, so a new one must be made to use them.
        if (std::strcmp(how, "clear") == 0) {
            Ds("ds_map_clear", {m});
        } else {
            Ds("ds_map_destroy", {m});
            m = Ds("ds_map_create", {Num(1)});
        }
        Ds("ds_map_add", {m, Str("x"), Num(2)});
        Ds("ds_map_add", {m, Str("y"), Num(3)});
        EXPECT_EQ(N(Ds("ds_map_size", {m})), 2) << how;
        EXPECT_EQ(T(Ds("ds_map_find_first", {m})), "x") << how;
        EXPECT_EQ(T(Ds("ds_map_find_next", {m, Str("x")})), "y") << how;
        EXPECT_EQ(K(Ds("ds_map_find_next", {m, Str("y")})), RV_UNDEFINED) << how;
        EXPECT_EQ(K(Ds("ds_map_find_previous", {m, Str("x")})), RV_UNDEFINED) << how;
        EXPECT_EQ(N(Ds("ds_map_find_value", {m, Str("y")})), 3) << how;
        Ds("ds_map_destroy", {m});
    }
}

TEST_F(MapTest, InvalidBucketCountsGetAValidTable)
{
    for (double n : {0.0, -3.0, 1e9}) {
        Value m = Ds("ds_map_create", {Num(n)});
        CDS_Map* map = DS_GetMap(RValue_RefIndex(m.get()));
        ASSERT_NE(map, nullptr);
        const int32_t buckets = map->BucketCount();
        EXPECT_GT(buckets, 0);
        // A power of two shares no bit with the number below it: 16 & 15 is 0, but 12 & 11 is 8.
        // Zero would pass too, hence the check above.
        EXPECT_EQ(buckets & (buckets - 1), 0) << n;
        for (int i = 0; i < 50; ++i)
            Ds("ds_map_add", {m, Num(i), Num(i)});
        EXPECT_EQ(N(Ds("ds_map_size", {m})), 50);
        EXPECT_EQ(N(Ds("ds_map_find_value", {m, Num(49)})), 49);
    }
}

TEST_F(MapTest, CopyOntoItselfChangesNothing)
{
    Value m = Ds("ds_map_create", {});
    Ds("ds_map_add", {m, Str("s"), Str("text")});
    Ds("ds_map_copy", {m, m});
    EXPECT_EQ(T(Ds("ds_map_find_value", {m, Str("s")})), "text");
    Value n = Ds("ds_map_create", {Num(4)});
    Ds("ds_map_copy", {n, m});
    EXPECT_EQ(T(Ds("ds_map_find_value", {n, Str("s")})), "text");
}

TEST_F(MapTest, MarksOwnNestedStructures)
{
    Value m = Ds("ds_map_create", {}), inner = Ds("ds_map_create", {}), list = Ds("ds_list_create", {});
    Ds("ds_map_add_map", {m, Str("inner"), inner});
    Ds("ds_map_add_list", {m, Str("list"), list});
    EXPECT_EQ(N(Ds("ds_map_is_map", {m, Str("inner")})), 1);
    EXPECT_EQ(N(Ds("ds_map_is_list", {m, Str("inner")})), 0);
    EXPECT_EQ(N(Ds("ds_map_is_list", {m, Str("list")})), 1);
    Value found = Ds("ds_map_find_value", {m, Str("inner")});
    EXPECT_EQ(K(found) & 0xFF000000u, 0u);
    std::string err;
    // ds_map_replace_map refuses the map itself as a value, while ds_map_add_map accepts it.
    Ds("ds_map_replace_map", {m, Str("self"), m}, &err);
    EXPECT_EQ(err, "Unable to use same map for replace");
    Ds("ds_map_replace_list", {m, Str("l"), Num(9)}, &err);
    EXPECT_EQ(err, "Invalid list index for value");
    Ds("ds_map_replace_map", {m, Str("x"), Num(9)}, &err);
    EXPECT_EQ(err, "Invalid map index for value");

    // Deleting one entry only lets go of its nested map, while destroying the holder also destroys
    // what its remaining marked entries name: list goes, inner stays.
    Ds("ds_map_delete", {m, Str("inner")});
    // The second argument of ds_exists is the kind of structure: 1 for a map, 2 for a list.
    EXPECT_EQ(N(Ds("ds_exists", {inner, Num(1)})), 1);
    Ds("ds_map_destroy", {m});
    EXPECT_EQ(N(Ds("ds_exists", {list, Num(2)})), 0);
    EXPECT_EQ(N(Ds("ds_exists", {inner, Num(1)})), 1);
}

TEST_F(MapTest, KeysAndValuesToArrays)
{
    Value m = Ds("ds_map_create", {Num(1)});
    Value empty = Ds("ds_map_keys_to_array", {m});
    ASSERT_EQ(RValue_Kind(empty.get()), RV_ARRAY);
    EXPECT_EQ(empty.get()->arr->length, 0);
    Ds("ds_map_add", {m, Str("a"), Num(1)});
    Ds("ds_map_add", {m, Str("b"), Num(2)});
    Value arr;
    RValue_NewArray(arr.get(), 3);
    Value got = Ds("ds_map_values_to_array", {m, arr});
    ASSERT_EQ(RValue_Kind(got.get()), RV_ARRAY);
    // Values go after the items the array already has: 3 + 2 gives 5, with the map's values at
    // positions 3 and 4 in insertion order, as there is one bucket.
    ASSERT_EQ(got.get()->arr->length, 5);
    EXPECT_EQ(got.get()->arr->items[3].val, 1);
    EXPECT_EQ(got.get()->arr->items[4].val, 2);
    std::string err;
    Ds("ds_map_keys_to_array", {m, Num(3)}, &err);
    EXPECT_EQ(err, "expected array got number\n");
}

TEST_F(MapTest, BuildAndPutFunctions)
{
    // A triple's number counts only when its text is null, so url stores the text and not the 0.
    const DSMapTriple triples[] = {{"status", 200, nullptr}, {"url", 0, "http://x"}, {"status", 404, nullptr}};
    const int32_t index = DS_MapBuild(3, triples);
    Value ref = Ref(DS_TAG_MAP, index);
    // status comes twice in the triples, and the first one wins: 200 is kept and 404 ignored.
    EXPECT_EQ(N(Ds("ds_map_find_value", {ref, Str("status")})), 200);
    EXPECT_EQ(T(Ds("ds_map_find_value", {ref, Str("url")})), "http://x");
    EXPECT_TRUE(Support_MapPutBool(index, "ok", 1));
    EXPECT_EQ(K(Ds("ds_map_find_value", {ref, Str("ok")})), RV_BOOL);
    EXPECT_TRUE(Function_MapPutInt64(index, "big", int64_t(1) << 40));
    // 2 to the power 40 does not fit in an int32, so the v64 field is read directly to show that
    // all 64 bits were kept.
    EXPECT_EQ(Ds("ds_map_find_value", {ref, Str("big")}).get()->v64, int64_t(1) << 40);
    // Bad indices and keys are refused, never followed.
    EXPECT_FALSE(Support_MapPutNumber(index + 100, "k", 1));
    EXPECT_FALSE(Support_MapPutNumber(index, nullptr, 1));
    EXPECT_FALSE(Function_MapPutText(-5, "k", "v"));
    EXPECT_FALSE(Function_MapPutNumber(1 << 30, "k", 1));
    DS_MapDestroy(index);
    DS_MapDestroy(index);
    EXPECT_FALSE(Function_MapPutNumber(index, "k", 1));
    // The extension entries print a bad index and change nothing.
    ConsoleCapture console;
    DS_ExtMapClear(index);
    DS_ExtListClear(1 << 20);
    DS_ExtListAddInt64(-3, 7);
    // The whole console text is compared, so each of the three calls must print exactly one line,
    // for a freed, a too large and a negative index.
    EXPECT_EQ(console.Text(), "Data structure with index " + std::to_string(index) +
                                  ", does not exist\nData structure with index 1048576, does not exist\n"
                                  "Data structure with index -3, does not exist\n");
}

// A key is hashed before anything else: one that cannot be hashed (null)
// reports the real reader's error also on an empty map.
TEST_F(MapTest, AnUnhashableKeyReportsOnAnEmptyMapToo)
{
    Value m = Ds("ds_map_create", {});
    Value null;
    null.get()->kind = RV_NULL;
    for (const char* name : {"ds_map_find_value", "ds_map_exists", "ds_map_find_next"}) {
        std::string err;
        Ds(name, {m, null}, &err);
        EXPECT_EQ(err, "REAL argument incorrect type null") << name;
    }
}

TEST_F(MapTest, EventMapsFilledFromFourThreadsReadOnMainThread)
{
    constexpr int kThreads = 4, kMaps = 50, kKeys = 20;
    // Each thread writes only to its own vector, and the main thread reads them after the joins,
    // so they need no lock.
    std::vector<int32_t> built[kThreads];
    std::vector<std::thread> threads;
    std::atomic<int> finished{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &built, &finished] {
            for (int m = 0; m < kMaps; ++m) {
                // The id names thread and map: map 7 of thread 2 gets 2007, and kMaps below 1000
                // keeps the ids apart.
                const DSMapTriple head[] = {{"id", double(t * 1000 + m), nullptr}};
                const int32_t index = DS_MapBuild(1, head);
                for (int k = 0; k < kKeys; ++k) {
                    char key[32];
                    std::snprintf(key, sizeof key, "k%d", k);
                    Function_MapPutNumber(index, key, k);
                    Function_MapPutText(index, "thread", t % 2 ? "odd" : "even");
                }
                built[t].push_back(index);
            }
            ++finished;
        });
    }
    // The main thread reads through the locked builtins while the maps fill.
    while (finished.load() < kThreads) {
        int32_t length = 0;
        DS_CountUsedMaps(nullptr, &length);
        for (int32_t i = 0; i < length; ++i) {
            // length covers free slots too, so each index is tested first; no map is destroyed
            // before the joins, so one that exists cannot vanish before its size is read.
            if (N(Ds("ds_exists", {Num(i), Num(1)})) != 0) {
                // A size of at least 1 means a map must not be visible before DS_MapBuild has put
                // its id in.
                EXPECT_GE(N(Ds("ds_map_size", {Num(i)})), 1);
            }
        }
    }
    for (std::thread& th : threads)
        th.join();
    int32_t last = 0, length = 0;
    EXPECT_EQ(DS_CountUsedMaps(&last, &length), kThreads * kMaps);
    for (int t = 0; t < kThreads; ++t) {
        for (int m = 0; m < kMaps; ++m) {
            Value ref = Ref(DS_TAG_MAP, built[t][m]);
            EXPECT_EQ(N(Ds("ds_map_find_value", {ref, Str("id")})), t * 1000 + m);
            // The 22 entries are the id, k0 to k19 and thread, which is put twenty times but is
            // one key.
            EXPECT_EQ(N(Ds("ds_map_size", {ref})), kKeys + 2);
            EXPECT_EQ(T(Ds("ds_map_find_value", {ref, Str("thread")})), t % 2 ? "odd" : "even");
            DS_MapDestroy(built[t][m]);
        }
    }
    EXPECT_EQ(DS_CountUsedMaps(nullptr, nullptr), 0);
}

TEST(MapSecureTest, SecureTextIsBoundToTheMachine)
{
    char key[kSecureKeyLength + 1];
    DS_MakeSecureKey("machine-a", key);
    EXPECT_EQ(std::strlen(key), 80u);
    EXPECT_EQ(std::strspn(key, "0123456789abcdef"), 80u);

    char* text = DS_SecureEncode("machine-a", "{\"a\":1}");
    ASSERT_NE(text, nullptr);
    // The text opens with the machine's 80-character key; the decodes below refuse a different
    // machine name and a length of 40, which ends inside that key.
    EXPECT_EQ(std::strncmp(text, key, 80), 0);
    const int64_t len = static_cast<int64_t>(std::strlen(text));
    char* json = DS_SecureDecode("machine-a", text, len);
    ASSERT_NE(json, nullptr);
    EXPECT_STREQ(json, "{\"a\":1}");
    // The caller owns the texts that encode and decode return and gives them back with MEM_FREE.
    MEM_FREE(json);
    EXPECT_EQ(DS_SecureDecode("machine-b", text, len), nullptr);
    EXPECT_EQ(DS_SecureDecode("machine-a", text, 40), nullptr);
    MEM_FREE(text);
    char* empty = DS_SecureEncode("m", nullptr);
    char* back = DS_SecureDecode("m", empty, static_cast<int64_t>(std::strlen(empty)));
    // A null text is encoded as an empty object, so the decode gives { } and not a null pointer.
    EXPECT_STREQ(back, "{ }");
    MEM_FREE(back);
    MEM_FREE(empty);
}

} // namespace
