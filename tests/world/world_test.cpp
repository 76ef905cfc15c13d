// The core reaches instances only through what the world installs: without
// it `with`, instance-id targets and object names see nothing; installed, they
// see the world's instances.
#include <gtest/gtest.h>

#include "core/instance_service.h"
#include "core/script_call.h"
#include "core/support.h"
#include "core/variable.h"
#include "world/instance.h"
#include "world/world.h"

namespace {

class WorldTest : public coretest::InstanceFixture {
protected:
    void TearDown() override
    {
        World_Install();
        coretest::InstanceFixture::TearDown();
    }
    // How many instances `with (target)` visits.
    static int32_t WithCount(int32_t target)
    {
        RValue t{};
        RValue_InitReal(&t, target);
        CInstance* self = nullptr;
        CInstance* other = nullptr;
        WithIterator it;
        const int32_t n = VM_WithBegin(&it, self, other, &t);
        VM_WithEnd(&it, self, other);
        return n;
    }
};

TEST_F(WorldTest, TheCoreSeesInstancesOnlyThroughTheInstalledWorld)
{
    ObjectInfo_Define(3, -1, "obj_probe");
    CInstance* inst = Instance_Create(0, 0, 3);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(WithCount(-3), 1);
    EXPECT_EQ(WithCount(3), 1);
    EXPECT_EQ(WithCount(inst->id), 1);
    EXPECT_STREQ(Object_GetName(3), "obj_probe");

    InstanceService_Reset();
    EXPECT_EQ(WithCount(-3), 0);
    EXPECT_EQ(WithCount(3), 0);
    EXPECT_EQ(WithCount(inst->id), 0);
    EXPECT_STREQ(Object_GetName(3), "<undefined>");

    World_Install();
    EXPECT_EQ(WithCount(-3), 1);
}

} // namespace
