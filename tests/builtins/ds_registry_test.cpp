// Slot tables, reference resolution, ds_exists, the precision, marked values
// (including cycles) and the teardown of everything.
#include "ds_support_test.h"

#include <algorithm>
#include <set>
#include <vector>

#include "builtins/ds_list.h"
#include "builtins/ds_map.h"

using namespace dstest;

namespace {

using RegistryTest = DsTest;

TEST_F(RegistryTest, SlotsAreReusedFirstFreeAndTablesNeverShrink)
{
    Value a = Ds("ds_list_create", {}), b = Ds("ds_list_create", {}), c = Ds("ds_list_create", {});
    EXPECT_EQ(RValue_RefIndex(a.get()), 0);
    EXPECT_EQ(RValue_RefIndex(b.get()), 1);
    EXPECT_EQ(RValue_RefIndex(c.get()), 2);
    EXPECT_EQ(RValue_RefTag(a.get()), DS_TAG_LIST);
    Ds("ds_list_destroy", {b});
    Value d = Ds("ds_list_create", {});
    EXPECT_EQ(RValue_RefIndex(d.get()), 1);
    EXPECT_EQ(DS_Table(DS_KIND_LIST)->length, 3);

    for (int i = 0; i < 17; ++i)
        Ds("ds_stack_create", {});
    EXPECT_EQ(DS_Table(DS_KIND_STACK)->allocated, 32);
    int32_t last = 0, length = 0;
    EXPECT_EQ(DS_CountUsedStacks(&last, &length), 17);
    EXPECT_EQ(last, 16);
}

// Many creations and destructions in any order: each new index is still the
// first free slot (checked against the plain scan), while the table grows in
// few steps (it grew by 16 slots at a time, each growth a copy of the whole).
// Priorities: no other test counts on that table's length.
TEST_F(RegistryTest, ManyStructuresKeepTheSlotRuleAndGrowInFewSteps)
{
    std::vector<bool> used;
    std::vector<Value> live;
    std::set<int32_t> sizes;
    uint32_t seed = 5;
    for (int step = 0; step < 12000; ++step) {
        seed = seed * 1664525u + 1013904223u;
        if (!live.empty() && (seed >> 16) % 3 == 0) { // destroy one at random
            const size_t k = (seed >> 8) % live.size();
            used[size_t(RValue_RefIndex(live[k].get()))] = false;
            Ds("ds_priority_destroy", {live[k]});
            live.erase(live.begin() + long(k));
            continue;
        }
        const size_t want = size_t(std::find(used.begin(), used.end(), false) - used.begin());
        Value l = Ds("ds_priority_create", {});
        ASSERT_EQ(size_t(RValue_RefIndex(l.get())), want) << step;
        if (want == used.size()) used.push_back(true);
        else used[want] = true;
        live.push_back(l);
        sizes.insert(DS_Table(DS_KIND_PRIORITY)->allocated);
    }
    EXPECT_GT(DS_Table(DS_KIND_PRIORITY)->length, 3000);
    EXPECT_LT(sizes.size(), 30u);
}

TEST_F(RegistryTest, ExistsAnswersWithoutErrors)
{
    Value map = Ds("ds_map_create", {});
    Value list = Ds("ds_list_create", {});
    struct Row {
        Value ds;
        int type;
        bool want;
    } rows[] = {
        {map, 1, true},
        {map, 2, false}, // tag mismatch although list 0 lives
        {Num(0), 2, true},
        {Num(0), 7, false},
        {Num(5), 1, false},
        {Num(-1), 1, false},
        {Str("x"), 1, false},
        {Str("0"), 2, true}, // a text reads as the int32 it holds
        {Value(), 2, false},
    };
    for (Row& r : rows) {
        Value got = Ds("ds_exists", {r.ds, Num(r.type)});
        EXPECT_EQ(K(got), RV_BOOL);
        EXPECT_EQ(N(got) != 0, r.want) << "type " << r.type;
    }
    EXPECT_EQ(N(Ds("ds_exists", {map, Str("1")})), 1) << "the type read as an int32 too";
    (void)list;
}

TEST_F(RegistryTest, BadReferencesRaiseTheReaderMessages)
{
    Ds("ds_list_create", {});
    Value b = Ds("ds_list_create", {});
    Ds("ds_list_create", {});
    Ds("ds_list_destroy", {b});
    std::string err;
    Ds("ds_list_destroy", {Num(1)}, &err); // already free inside the table: nothing
    EXPECT_EQ(err, "");
    Ds("ds_list_size", {Num(1)}, &err);
    EXPECT_EQ(err, "ds_list_size argument 1 invalid reference to (ds_list) - requested 1 max is 3");
    Value map = Ds("ds_map_create", {});
    Ds("ds_list_size", {map}, &err);
    EXPECT_EQ(err, "ds_list_size argument 1 incorrect type (ds_map) expecting a ds_list");
    // The stack table keeps the length earlier tests gave it.
    const std::string max = std::to_string(DS_Table(DS_KIND_STACK)->length);
    Ds("ds_stack_destroy", {Num(0)}, &err);
    EXPECT_EQ(err, "ds_stack_destroy argument 1 invalid reference to (ds_stack) - requested 0 max is " + max);
}

TEST_F(RegistryTest, PrecisionIsAbsoluteAndUsedBySearches)
{
    Value list = Ds("ds_list_create", {});
    Ds("ds_list_add", {list, Num(1)});
    EXPECT_EQ(N(Ds("ds_list_find_index", {list, Num(1.000000001)})), 0);
    Ds("ds_set_precision", {Num(0)});
    EXPECT_EQ(N(Ds("ds_list_find_index", {list, Num(1.000000001)})), -1);
    Ds("ds_set_precision", {Num(-0.5)});
    EXPECT_EQ(DS_Precision, 0.5);
}

TEST_F(RegistryTest, SelfNamingMapIsDestroyedOnce)
{
    Value m = Ds("ds_map_create", {});
    EXPECT_EQ(N(Ds("ds_map_add_map", {m, Str("self"), m})), 1);
    Ds("ds_map_destroy", {m});
    EXPECT_EQ(N(Ds("ds_exists", {m, Num(1)})), 0);
}

TEST_F(RegistryTest, MarkedCyclesAreTornDownOnceEach)
{
    // A -> B -> C -> A through map marks, and a list in the ring naming A too.
    Value a = Ds("ds_map_create", {}), b = Ds("ds_map_create", {}), c = Ds("ds_map_create", {});
    Value l = Ds("ds_list_create", {});
    Ds("ds_map_add_map", {a, Str("next"), b});
    Ds("ds_map_add_map", {b, Str("next"), c});
    Ds("ds_map_add_map", {c, Str("next"), a});
    Ds("ds_map_add_list", {c, Str("list"), l});
    Ds("ds_list_add", {l, a});
    Ds("ds_list_mark_as_map", {l, Num(0)});

    // Clearing A keeps A (cleared) and destroys the rest of the ring.
    Ds("ds_map_clear", {a});
    EXPECT_EQ(N(Ds("ds_exists", {a, Num(1)})), 1);
    EXPECT_EQ(N(Ds("ds_map_size", {a})), 0);
    EXPECT_EQ(N(Ds("ds_exists", {b, Num(1)})), 0);
    EXPECT_EQ(N(Ds("ds_exists", {c, Num(1)})), 0);
    EXPECT_EQ(N(Ds("ds_exists", {l, Num(2)})), 0);

    // A two-map cycle destroyed from one end.
    Value x = Ds("ds_map_create", {}), y = Ds("ds_map_create", {});
    Ds("ds_map_add_map", {x, Str("y"), y});
    Ds("ds_map_add_map", {y, Str("x"), x});
    Ds("ds_map_destroy", {x});
    EXPECT_EQ(N(Ds("ds_exists", {x, Num(1)})), 0);
    EXPECT_EQ(N(Ds("ds_exists", {y, Num(1)})), 0);
}

// A marked value that does not read as an int32 raises the reader's error,
// but only once the clear or destroy has finished: the rest of the held
// values are still released and their marked structures destroyed.
TEST_F(RegistryTest, MarkedValueThatIsNoIndexReportsAfterTheTeardown)
{
    struct Row {
        const char* what;
        bool map;
        bool destroy;
    } rows[] = {
        {"ds_list_destroy", false, true},
        {"ds_list_clear", false, false},
        {"ds_map_destroy", true, true},
        {"ds_map_clear", true, false},
    };
    for (const Row& r : rows) {
        Value holder = Ds(r.map ? "ds_map_create" : "ds_list_create", {});
        Value inner = Ds("ds_list_create", {});
        if (r.map) {
            // The map builtins refuse such a value; the runner interface can store one.
            Ds("ds_map_add", {holder, Str("a"), Str("x")});
            Ds("ds_map_add_list", {holder, Str("b"), inner});
            auto* map = static_cast<CDS_Map*>(DS_Table(DS_KIND_MAP)->slots[RValue_RefIndex(holder.get())]);
            map->Find(Str("a").get())->value.kind |= DS_MARK_MAP;
        } else {
            Ds("ds_list_add", {holder, Str("x"), inner});
            Ds("ds_list_mark_as_map", {holder, Num(0)});
            Ds("ds_list_mark_as_list", {holder, Num(1)});
        }
        std::string err;
        Ds(r.what, {holder}, &err);
        EXPECT_EQ(err, "unable to convert string \"x\" to integer") << r.what;
        EXPECT_EQ(N(Ds("ds_exists", {inner, Num(2)})), 0) << r.what;
        EXPECT_EQ(N(Ds("ds_exists", {holder, Num(r.map ? 1 : 2)})), r.destroy ? 0 : 1) << r.what;
        if (!r.destroy) {
            EXPECT_EQ(N(Ds(r.map ? "ds_map_size" : "ds_list_size", {holder})), 0) << r.what;
            Ds(r.map ? "ds_map_destroy" : "ds_list_destroy", {holder});
        }
    }
}

TEST_F(RegistryTest, LongChainsOfNestedStructuresTearDownWithoutDeepRecursion)
{
    constexpr int kDepth = 50000;
    Value first = Ds("ds_list_create", {});
    Value current = first;
    for (int i = 0; i < kDepth; ++i) {
        const bool nextIsMap = i % 2 == 0;
        Value next = nextIsMap ? Ds("ds_map_create", {Num(1)}) : Ds("ds_list_create", {});
        if (RValue_RefTag(current.get()) == DS_TAG_LIST) {
            Ds("ds_list_add", {current, next});
            Ds(nextIsMap ? "ds_list_mark_as_map" : "ds_list_mark_as_list", {current, Num(0)});
        } else {
            Ds(nextIsMap ? "ds_map_add_map" : "ds_map_add_list", {current, Str("next"), next});
        }
        current = next;
    }
    EXPECT_EQ(DS_CountUsedMaps(nullptr, nullptr) + DS_CountUsedLists(nullptr, nullptr), kDepth + 1);
    Ds("ds_list_destroy", {first});
    EXPECT_EQ(DS_CountUsedMaps(nullptr, nullptr) + DS_CountUsedLists(nullptr, nullptr), 0);
}

TEST_F(RegistryTest, FreeAllEmptiesEveryTable)
{
    Ds("ds_map_create", {});
    Ds("ds_list_create", {});
    Ds("ds_grid_create", {Num(2), Num(2)});
    Ds("ds_priority_create", {});
    DS_FreeAll();
    for (int type = 1; type <= 6; ++type)
        EXPECT_EQ(N(Ds("ds_exists", {Num(0), Num(type)})), 0) << type;
    EXPECT_EQ(RValue_RefIndex(Ds("ds_queue_create", {}).get()), 0);
    EXPECT_EQ(RValue_RefIndex(Ds("ds_map_create", {}).get()), 0);
}

TEST_F(RegistryTest, ListLookupForOtherSubsystemsReports)
{
    std::string err;
    try {
        DS_GetList(4);
    } catch (const VVHVLException& e) {
        err = e.Message();
    }
    EXPECT_EQ(err, "Data structure with index does not exist.");
    EXPECT_EQ(DS_GetMap(-1), nullptr);
    EXPECT_EQ(DS_GetMap(1 << 30), nullptr);
}

TEST(RegistrationTest, EveryBuiltinIsRegisteredInFamilyOrder)
{
    Register();
    const char* order[] = {"ds_set_precision", "ds_exists", "ds_stack_create", "ds_stack_read", "ds_queue_create",
                           "ds_queue_read", "ds_list_create", "ds_list_set_pre", "ds_map_create", "ds_map_read",
                           "ds_priority_create", "ds_priority_read", "ds_grid_create", "ds_grid_sort"};
    int previous = -1;
    for (const char* name : order) {
        int id = -1;
        ASSERT_TRUE(Code_FunctionIdByName(name, &id)) << name;
        EXPECT_GT(id, previous) << name;
        previous = id;
    }
    int first = -1, last = -1;
    Code_FunctionIdByName("ds_set_precision", &first);
    Code_FunctionIdByName("ds_grid_sort", &last);
    // 137 less the four secure map builtins and ds_grid_to_mp_grid.
    EXPECT_EQ(last - first + 1, 132);
}

} // namespace
