// Event object lists and collision pairs built from a test data file.
#include <optional>
#include <string>
#include <vector>

#include "world/instance.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "loader_fixture.h"
#include "runner/event.h"
#include "runner/event_lists.h"
#include "runner/object_table.h"
#include "runner_test_support.h"

using namespace DataFile;

namespace
{

// Builds small data files in memory, loads them, and checks the event lists and collision pairs
// that ObjectLists_Build derives from the loaded objects. A test fills a vector whose positions
// are the object indices, passes it to LoadObjects, builds, then reads the results back through
// List and the ColPairs functions. The build must follow a successful load, and the lists are
// global state, so they are freed between tests.
ObjectDesc Obj(const char* name, int32_t parent, std::vector<EventDesc> events, bool managed = false)
{
    ObjectDesc o;
    o.name = name;
    o.parent = parent;
    o.events = std::move(events);
    o.managed = managed;
    return o;
}

class EventListsTest : public LoaderTest
{
  protected:
    void TearDown() override
    {
        ObjectLists_Free();
        LoaderTest::TearDown();
    }
    bool LoadObjects(const std::vector<std::optional<ObjectDesc>>& objects, uint64_t optionFlags = 0)
    {
        Writer w;
        Gen8Desc d;
        d.optionFlags = optionFlags;
        AddGen8(w, d);
        AddObjt(w, objects);
        return Load(w.Build());
    }
    // Copies a list into a vector so tests can compare it whole. A null from ObjectLists_Items
    // becomes an empty vector, so a missing list and an empty one look alike here.
    static std::vector<int32_t> List(int32_t type, int32_t subtype)
    {
        const int32_t* items = ObjectLists_Items(type, subtype);
        return items ? std::vector<int32_t>(items, items + ObjectLists_Count(type, subtype))
                     : std::vector<int32_t>{};
    }
};

} // namespace

TEST_F(EventListsTest, ListsHoldObjectsWithCodeInAscendingOrder)
{
    // Index 2 stays nullopt, leaving a gap in the object table that must not shift the indices
    // after it.
    std::vector<std::optional<ObjectDesc>> objects(8);
    objects[0] = Obj("obj_parent", -1, {{EVENT_ALARM, 3, 7}, {EVENT_STEP, 0, 7}});
    objects[1] = Obj("obj_child", 0, {});                                            // inherits both
    objects[3] = Obj("obj_silent", -1, {{EVENT_ALARM, 3, -1}, {EVENT_STEP, 0, -1}}); // no code
    objects[4] =
        Obj("obj_keys", -1, {{EVENT_KEYBOARD, 200, 7}, {EVENT_KEYBOARD, 65, 7}, {EVENT_DRAW, 78, 7}});
    for (int i = 5; i < 8; ++i)
        objects[i] = Obj(("obj_step" + std::to_string(i)).c_str(), -1, {{EVENT_STEP, 0, 7}});
    ASSERT_TRUE(LoadObjects(objects)) << Error();
    ObjectLists_Build();

    EXPECT_EQ(List(EVENT_ALARM, 3), (std::vector<int32_t>{0, 1, 3})) << "alarms count without code";
    EXPECT_EQ(List(EVENT_STEP, 0), (std::vector<int32_t>{0, 1, 5, 6, 7}));
    EXPECT_EQ(List(EVENT_KEYBOARD, 65), (std::vector<int32_t>{4}));
    EXPECT_TRUE(List(EVENT_KEYBOARD, 200).empty()) << "beyond the built subtypes";
    // Object 4 does have code for this draw event, yet no list is expected for it.
    EXPECT_TRUE(List(EVENT_DRAW, 78).empty());
    EXPECT_TRUE(List(99, 0).empty());
    EXPECT_TRUE(List(EVENT_STEP, -1).empty());
}

TEST_F(EventListsTest, CollisionPairs)
{
    std::vector<std::optional<ObjectDesc>> objects(6);
    objects[0] = Obj("obj_a", -1, {});
    // No option bit is set in this test; the managed object is what sets it apart from the next
    // one, where no pairs are recorded.
    objects[2] = Obj("obj_b", -1, {{EVENT_COLLISION, 5, 7}}, /*managed*/ true);
    objects[5] = Obj("obj_c", -1, {{EVENT_COLLISION, 2, 7}});
    ASSERT_TRUE(LoadObjects(objects)) << Error();
    {
        runner_test::ConsoleCapture console;
        ObjectLists_Build();
        EXPECT_TRUE(console.Has("obj_col_numb=2 physobjcount=0 resizes 0 final size 1\n")) << console.Text();
    }
    ASSERT_EQ(ColPairs_Count(), 1);
    // Objects 2 and 5 name each other, yet one pair results, with 5 in the high half: 5 * 2^32 + 2
    // = 21474836482.
    EXPECT_EQ(ColPairs_At(0), (int64_t{5} << 32) | 2);
    EXPECT_TRUE(ColPairs_Contains(2, 5));
    for (int32_t i : {2, 5})
        EXPECT_TRUE(Object_FindByIndex(i)->m_Flags & OBJECT_HAS_COLLISIONS);
    EXPECT_FALSE(Object_FindByIndex(0)->m_Flags & OBJECT_HAS_COLLISIONS);
    EXPECT_TRUE(ObjectInfo_Find(5)->flags & OBJECTINFO_HAS_COLLISIONS) << "the core's records follow";
    EXPECT_TRUE(List(EVENT_COLLISION, 5).empty());
}

TEST_F(EventListsTest, WithoutPairModeOnlyTheFlagsAreSet)
{
    std::vector<std::optional<ObjectDesc>> objects(3);
    objects[0] = Obj("obj_a", -1, {{EVENT_COLLISION, 1, 7}});
    objects[1] = Obj("obj_b", -1, {});
    ASSERT_TRUE(LoadObjects(objects)) << Error();
    ObjectLists_Build();
    EXPECT_EQ(ColPairs_Count(), 0);
    // obj_b has no events of its own; being the target of obj_a's collision event is enough to
    // flag it.
    EXPECT_TRUE(Object_FindByIndex(1)->m_Flags & OBJECT_HAS_COLLISIONS);
    ObjectLists_Free();

    // Option bit 57 turns the pair mode on.
    ASSERT_TRUE(LoadObjects(objects, uint64_t{1} << 57)) << Error();
    ObjectLists_Build();
    // One side's event suffices for a pair.
    EXPECT_EQ(ColPairs_Count(), 1);
}
