// Objects from the OBJT chunk: fields, inheritance of events, collision
// widening, lookups and refused parent cycles.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

#include "world/instance.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "loader_fixture.h"
#include "runner/event.h"
#include "runner/object_table.h"

using namespace DataFile;

namespace {

using Objects = std::vector<std::optional<ObjectDesc>>;

ObjectDesc TableObj(const char* name, int32_t parent, std::vector<EventDesc> events = {})
{
    ObjectDesc o;
    if (name) o.name = name;
    o.parent = parent;
    o.events = std::move(events);
    return o;
}

class ObjectTest : public LoaderTest {
protected:
    bool LoadObjects(const Objects& objects, uint8_t version = 17)
    {
        Writer w;
        Gen8Desc d;
        d.version = version;
        AddGen8(w, d);
        AddObjt(w, objects);
        return Load(w.Build());
    }
    static CEvent* Find(int32_t object, int32_t type, int32_t subtype)
    {
        CObject* o = Object_FindByIndex(object);
        return o ? o->FindEvent(type, subtype) : nullptr;
    }
};

} // namespace

TEST_F(ObjectTest, RecordFieldsAndLookups)
{
    ObjectDesc a = TableObj("obj_a", -1, {{EVENT_CREATE, 0, 12}, {EVENT_STEP, 0, -1}, {EVENT_ALARM, 3, 4, false}});
    a.sprite = static_cast<int32_t>(0x80000005u); // marker bit on a plain index
    a.visible = false;
    a.solid = true;
    a.persistent = true;
    a.depth = -40;
    a.mask = 9;
    a.physics.enabled = 1;
    a.physics.friction = 0.75f;
    a.physics.points = {{1.0f, 2.0f}, {3.0f, 4.0f}};
    ObjectDesc b = TableObj(nullptr, -1);
    ASSERT_TRUE(LoadObjects({a, std::nullopt, b})) << Error();

    const CObject* o = Object_FindByIndex(0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->m_SpriteIndex, 5);
    EXPECT_EQ(o->m_Flags, OBJECT_CREATED | OBJECT_SOLID | OBJECT_PERSISTENT | OBJECT_COLLISIONS_BUILT);
    EXPECT_EQ(o->m_Depth, -40);
    EXPECT_EQ(o->m_MaskIndex, 9);
    EXPECT_TRUE(o->m_PhysicsEnabled);
    EXPECT_FLOAT_EQ(o->m_Friction, 0.75f);
    ASSERT_EQ(o->m_PhysicsPointCount, 2);
    EXPECT_FLOAT_EQ(o->m_PhysicsPoints[1].y, 4.0f);
    EXPECT_EQ(Find(0, EVENT_CREATE, 0)->code, 12);
    EXPECT_EQ(Find(0, EVENT_STEP, 0)->code, -1);   // an event without code
    EXPECT_EQ(Find(0, EVENT_ALARM, 3)->code, -1);  // no action record
    EXPECT_TRUE(Object_FindByIndex(0)->HasEvent(EVENT_STEP, 0));
    EXPECT_FALSE(Object_FindByIndex(0)->HasEvent(EVENT_STEP, 1));

    // Index 1 has no object but is counted; the internal object takes index 3.
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_EQ(Object_Count(), 4);
    EXPECT_EQ(Object_InternalIndex(), 3);
    EXPECT_STREQ(Object_GetName(3), "__VVInternalObject__3");
    EXPECT_STREQ(Object_GetName(1), "<undefined>");
    EXPECT_STREQ(Object_GetName(2), "");
    EXPECT_EQ(Object_FindByName("obj_a"), 0);
    EXPECT_EQ(Object_FindByName("obj_"), -1);
    ManagedVector<int32_t> ids;
    Object_CollectIds(ids);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{0, 2}));
}

TEST_F(ObjectTest, OlderPhysicsLayouts)
{
    for (uint8_t v : {5, 8}) {
        SCOPED_TRACE(int(v));
        ObjectDesc a = TableObj("a", -1, {{EVENT_CREATE, 0, 3}});
        a.physics.points = {{1.0f, 1.0f}};
        a.physics.friction = 0.9f;
        ASSERT_TRUE(LoadObjects({a}, v)) << Error();
        const CObject* o = Object_FindByIndex(0);
        EXPECT_FLOAT_EQ(o->m_Friction, 0.2f);
        EXPECT_EQ(o->m_PhysicsPointCount, v >= 6 ? 1 : 0);
        EXPECT_EQ(Find(0, EVENT_CREATE, 0)->code, 3); // the event lists were found
        RunnerFreeGame();
    }
}

TEST_F(ObjectTest, ChildrenInheritTheNearestAncestorsEvents)
{
    // 0 <- 1 <- 2: the grandchild defines nothing, the child its own Step.
    ASSERT_TRUE(LoadObjects({TableObj("base", -1, {{EVENT_STEP, 0, 1}, {EVENT_CREATE, 0, 2}, {EVENT_DRAW, 0, 3}}),
                             TableObj("mid", 0, {{EVENT_STEP, 0, 4}}), TableObj("leaf", 1)}))
        << Error();
    EXPECT_EQ(Find(1, EVENT_STEP, 0)->code, 4);
    EXPECT_EQ(Find(1, EVENT_STEP, 0)->owner, 1);
    EXPECT_EQ(Find(1, EVENT_CREATE, 0), Find(0, EVENT_CREATE, 0)); // the same event, not a copy
    EXPECT_EQ(Find(2, EVENT_STEP, 0), Find(1, EVENT_STEP, 0));     // nearest ancestor wins
    EXPECT_EQ(Find(2, EVENT_DRAW, 0)->owner, 0);
    EXPECT_TRUE(Object_FindByIndex(2)->IsDescendantOf(0));
    EXPECT_FALSE(Object_FindByIndex(0)->IsDescendantOf(2));
}

TEST_F(ObjectTest, CollisionEventsWidenToTheChildrenOfTheirTarget)
{
    // A(0) <- B(1) <- K(2); C(3) collides with A and has its own event against K;
    // E(4) is a child of C; D(5) <- F(6), and A collides with D.
    ASSERT_TRUE(LoadObjects({TableObj("A", -1, {{EVENT_COLLISION, 5, 20}}), TableObj("B", 0), TableObj("K", 1),
                             TableObj("C", -1, {{EVENT_COLLISION, 0, 10}, {EVENT_COLLISION, 2, 11}}), TableObj("E", 3),
                             TableObj("D", -1), TableObj("F", 5)}))
        << Error();
    CEvent* withA = Find(3, EVENT_COLLISION, 0);
    ASSERT_NE(withA, nullptr);
    EXPECT_EQ(Find(3, EVENT_COLLISION, 1), withA);       // widened to B
    EXPECT_EQ(Find(3, EVENT_COLLISION, 2)->code, 11);    // its own event against K stays
    // The child of C inherits C's collisions, widened ones included.
    EXPECT_EQ(Find(4, EVENT_COLLISION, 1), withA);
    // Children of a parent that collides with D collide with D and D's children.
    CEvent* withD = Find(0, EVENT_COLLISION, 5);
    EXPECT_EQ(Find(0, EVENT_COLLISION, 6), withD);
    EXPECT_EQ(Find(2, EVENT_COLLISION, 5), withD);
    EXPECT_EQ(Find(2, EVENT_COLLISION, 6), withD);
}

TEST_F(ObjectTest, LinkedTablesHoldExactlyTheirEvents)
{
    // A(0) <- B(1) <- K(2); C(3) <- E(4); D(5) <- F(6). A has a Step and a
    // collision with D, B one with C, C one with A, E its own Step. Every
    // table, worked out by hand: own events, then the nearest ancestor's,
    // then collisions widened to the target's descendants and the parent's.
    ASSERT_TRUE(LoadObjects({TableObj("A", -1, {{EVENT_STEP, 0, 1}, {EVENT_COLLISION, 5, 2}}),
                             TableObj("B", 0, {{EVENT_COLLISION, 3, 3}}), TableObj("K", 1),
                             TableObj("C", -1, {{EVENT_COLLISION, 0, 4}}), TableObj("E", 3, {{EVENT_STEP, 0, 5}}),
                             TableObj("D", -1), TableObj("F", 5)}))
        << Error();
    using Entry = std::tuple<int32_t, int32_t, int32_t>; // type, subtype, code
    const std::vector<Entry> expected[] = {
        /* A */ {{EVENT_STEP, 0, 1}, {EVENT_COLLISION, 5, 2}, {EVENT_COLLISION, 6, 2}},
        /* B */ {{EVENT_STEP, 0, 1}, {EVENT_COLLISION, 3, 3}, {EVENT_COLLISION, 4, 3}, {EVENT_COLLISION, 5, 2},
                 {EVENT_COLLISION, 6, 2}},
        /* K */ {{EVENT_STEP, 0, 1}, {EVENT_COLLISION, 3, 3}, {EVENT_COLLISION, 4, 3}, {EVENT_COLLISION, 5, 2},
                 {EVENT_COLLISION, 6, 2}},
        /* C */ {{EVENT_COLLISION, 0, 4}, {EVENT_COLLISION, 1, 4}, {EVENT_COLLISION, 2, 4}},
        /* E */ {{EVENT_STEP, 0, 5}, {EVENT_COLLISION, 0, 4}, {EVENT_COLLISION, 1, 4}, {EVENT_COLLISION, 2, 4}},
        /* D */ {},
        /* F */ {},
        /* the internal object */ {},
    };
    for (int32_t i = 0; i < int32_t(std::size(expected)); ++i) {
        CObject* o = Object_FindByIndex(i);
        ASSERT_NE(o, nullptr) << i;
        std::vector<Entry> got;
        o->m_Events.ForEach([&](int64_t key, CEvent* e) {
            got.emplace_back(int32_t(key >> 32), int32_t(uint32_t(key)), e->code);
        });
        std::sort(got.begin(), got.end());
        std::vector<Entry> want = expected[i];
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << "object " << i;
    }
    // The shared events are the ancestors' own records, not copies.
    EXPECT_EQ(Find(2, EVENT_COLLISION, 4), Find(1, EVENT_COLLISION, 3));
    EXPECT_EQ(Find(4, EVENT_COLLISION, 2), Find(3, EVENT_COLLISION, 0));
    EXPECT_EQ(Object_FindByIndex(1)->m_pParent, Object_FindByIndex(0));
    EXPECT_EQ(Object_FindByIndex(0)->m_Children.Used(), 1);
    EXPECT_EQ(Object_FindByIndex(3)->m_pParent, nullptr);
}

TEST_F(ObjectTest, MarkTrackedReachesDescendants)
{
    ASSERT_TRUE(LoadObjects({TableObj("A", -1), TableObj("B", 0), TableObj("C", 1), TableObj("other", -1)})) << Error();
    Object_FindByIndex(0)->MarkTracked();
    for (int i : {0, 1, 2}) EXPECT_TRUE(Object_FindByIndex(i)->m_Flags & OBJECT_TRACKED);
    EXPECT_FALSE(Object_FindByIndex(3)->m_Flags & OBJECT_TRACKED);
}

TEST_F(ObjectTest, ParentCyclesAreRefused)
{
    const Objects cases[] = {
        {TableObj("self", 0)},
        {TableObj("a", 2), TableObj("b", 0), TableObj("c", 1)},
        {TableObj("root", -1), TableObj("x", 2), TableObj("y", 1), TableObj("z", 1)}, // a cycle below a clean tree
    };
    for (const Objects& objects : cases) {
        EXPECT_FALSE(LoadObjects(objects));
        EXPECT_NE(Error().find("its own ancestor"), std::string::npos) << Error();
        EXPECT_EQ(Object_FindByIndex(0), nullptr); // nothing half-linked is left
        RunnerFreeGame();
    }
}

// A root and its children, each child with a collision event against the
// root: every child's table takes a key for every child, the square of the
// count. Within the budget the widened events answer as ever; past it the
// file is refused at once, naming the object that passed it.
TEST_F(ObjectTest, EventTablesPastTheirBudgetRefuseTheFile)
{
    auto children = [](int32_t count) {
        Objects objects{TableObj("root", -1)};
        for (int32_t i = 1; i < count; ++i) objects.push_back(TableObj("child", 0, {{EVENT_COLLISION, 0, i}}));
        return objects;
    };
    const struct {
        int32_t count;
        bool loads;
    } rows[] = {{300, true}, {1000, false}, {10000, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.count);
        ASSERT_EQ(LoadObjects(children(r.count)), r.loads) << Error();
        if (r.loads) {
            for (int32_t i : {1, 150, r.count - 1})
                for (int32_t other : {0, 1, 77, r.count - 1}) {
                    const CEvent* e = Find(i, EVENT_COLLISION, other);
                    ASSERT_NE(e, nullptr) << i << " against " << other;
                    EXPECT_EQ(e->code, i);
                }
        } else {
            EXPECT_NE(Error().find("OBJT chunk: object child ("), std::string::npos) << Error();
            EXPECT_NE(Error().find("takes the event tables past 262144 entries"), std::string::npos) << Error();
            EXPECT_EQ(Object_FindByIndex(0), nullptr) << "nothing half-linked is left";
        }
        RunnerFreeGame();
    }
    // Loaded from a file, what start-up tells the user names it beside the refusal.
    Writer w;
    AddGen8(w, Gen8Desc{.version = 17});
    AddObjt(w, children(1000));
    const Image image = w.Build();
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("hv_objects_" + std::to_string(::getpid()) + ".win");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes.data()), std::streamsize(image.bytes.size()));
    LoadGame_ClearError();
    ASSERT_NE(RunnerLoadGame_FromPath(path.c_str()), nullptr);
    EXPECT_TRUE(LoadGame_HeaderPass(GameData_Block(), GameData_Size()));
    EXPECT_FALSE(LoadGame_ChunkPass(GameData_Block(), GameData_Size()));
    const std::string problem = LoadGame_FileProblem();
    EXPECT_EQ(problem.rfind("the data file \"" + path.string() + "\" is damaged or made for another build: OBJT chunk: "
                            "object child (",
                            0),
              0u)
        << problem;
    EXPECT_NE(problem.find("takes the event tables past 262144 entries"), std::string::npos) << problem;
    RunnerFreeGame();
    std::filesystem::remove(path);
}

TEST_F(ObjectTest, PreparePrintsTheCount)
{
    ASSERT_TRUE(LoadObjects({TableObj("a", -1)})) << Error();
    EXPECT_TRUE(Object_Prepare());
}
