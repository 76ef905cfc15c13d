// Instances of loaded objects: the object's settings reach new instances,
// parents follow the loaded table, and freeing the objects drops the records.
#include "core/gc.h"
#include "world/instance.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "loader_fixture.h"
#include "platform/main_thread.h"
#include "runner/object_table.h"

using namespace DataFile;

namespace
{

class RunnerInstanceTest : public LoaderTest
{
  protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
    }
    void TearDown() override
    {
        // Instances are reset before the base fixture tears down, and the collection runs after
        // both.
        Instance_Reset();
        LoaderTest::TearDown();
        GC_CollectAll();
    }
};

} // namespace

TEST_F(RunnerInstanceTest, NewInstancesTakeTheirObjectsSettings)
{
    ObjectDesc wall;
    wall.name = "obj_wall";
    wall.solid = true;
    wall.visible = false;
    wall.persistent = true;
    wall.depth = -40;
    wall.mask = 9;
    wall.managed = true;
    ObjectDesc brick;
    brick.name = "obj_brick";
    // Parents are given by index in the order passed to AddObjt, so 0 is the wall and the brick
    // itself is 1.
    brick.parent = 0;
    Writer w;
    AddGen8(w, Gen8Desc{});
    AddObjt(w, {wall, brick});
    ASSERT_TRUE(Load(w.Build())) << Error();

    CInstance* a = Instance_Create(1, 2, 0);
    // Each wall setting has to arrive as its own flag bit; depth and mask are copied to fields.
    const uint32_t f = a->instanceFlags;
    EXPECT_TRUE(f & INSTANCE_FLAG_SOLID);
    EXPECT_FALSE(f & INSTANCE_FLAG_VISIBLE);
    EXPECT_TRUE(f & INSTANCE_FLAG_PERSISTENT);
    EXPECT_TRUE(f & INSTANCE_FLAG_MANAGED);
    EXPECT_EQ(a->depth, -40.0f);
    EXPECT_EQ(a->mask_index, 9);
    EXPECT_EQ(a->x, 1.0f);
    EXPECT_EQ(a->ystart, 2.0f);

    CInstance* b = Instance_Create(0, 0, 1);
    // The wall is invisible but its child is not: a parent makes the brick count as a wall without
    // handing down its settings.
    EXPECT_TRUE(b->instanceFlags & INSTANCE_FLAG_VISIBLE);
    EXPECT_TRUE(Instance_IsOfObject(b, 0)) << "parents come from the loaded table";
    // The relation runs one way, from child to parent.
    EXPECT_FALSE(Instance_IsOfObject(a, 1));
    EXPECT_STREQ(Object_GetName(1), "obj_brick");

    // Freeing the objects drops the records; instances keep no pointer into them.
    Object_Free();
    // Both instances are still alive here, so their links must have been cleared rather than left
    // pointing at freed records.
    EXPECT_EQ(a->object, nullptr);
    EXPECT_EQ(b->objectNode, nullptr);
    EXPECT_STREQ(Object_GetName(1), "<undefined>");
}
