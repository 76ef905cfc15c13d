// Cameras: the matrices built from a view, the follow step (borders, speeds,
// the room clamp, targets that are gone), the manager's ids, and the camera
// and view builtins with their reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builtin.h"
#include "core/error.h"
#include "core/support.h"
#include "world/camera.h"
#include "world/camera_builtins.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"
#include "support/builtin_routine.h"

namespace
{

class CameraTest : public coretest::InstanceFixture
{
  protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        ObjectInfo_Define(0, -1, "obj_a");
        ObjectInfo_Define(3, -1, "obj_d");
        testsupport::RegisterOnce("camera_create", &CameraBuiltins_Register);
        room = new CRoom();
        room->width = room->height = 2000;
        Room_SetCurrent(room);
    }
    void TearDown() override
    {
        Room_SetCurrent(nullptr);
        delete room;
        CCameraManager::FreeAll();
        InstanceFixture::TearDown();
    }
    static CCamera* Following(int32_t target, float width, float height, float border, float speed)
    {
        CCamera* c = CCameraManager::CreateCamera();
        c->viewWidth = width;
        c->viewHeight = height;
        c->borderX = c->borderY = border;
        c->speedX = c->speedY = speed;
        c->target = target;
        c->Rebuild();
        return c;
    }

    // A builtin call: its result as a number (-1 for none), or the error it raised.
    struct Outcome {
        double number = 0;
        RValue value{};
        std::string error;
    };
    static Outcome CameraCall(const char* name, std::vector<double> args)
    {
        Outcome o;
        int id = -1;
        if (!Code_FunctionIdByName(name, &id)) {
            ADD_FAILURE() << "no builtin " << name;
            return o;
        }
        std::vector<RValue> values(args.size());
        std::vector<RValue*> ptrs;
        for (size_t i = 0; i < args.size(); ++i) {
            values[i].flags = 0;
            RValue_InitReal(&values[i], args[i]);
            ptrs.push_back(&values[i]);
        }
        o.value.flags = 0;
        RValue_InitUndefined(&o.value);
        try {
            VM_CallBuiltin(nullptr, nullptr, o.value, static_cast<int>(ptrs.size()), id, ptrs.data());
            if (RValue_Kind(&o.value) != RV_REF) o.number = RValue_AsReal(&o.value);
        } catch (const VVHVLException& e) {
            o.error = e.Message();
        }
        return o;
    }

    CRoom* room = nullptr;
};

} // namespace

TEST_F(CameraTest, MatricesComeFromTheViewRectangle)
{
    CCamera* c = CCameraManager::CreateCamera();
    c->viewX = 100;
    c->viewY = 50;
    c->viewWidth = 320;
    c->viewHeight = 240;
    c->Rebuild();
    // Looking from (260, 170, -16000): the view matrix moves the centre to the origin.
    EXPECT_FLOAT_EQ(c->view[12], -260);
    EXPECT_FLOAT_EQ(c->view[13], -170);
    EXPECT_FLOAT_EQ(c->view[14], 16000);
    EXPECT_FLOAT_EQ(c->proj[0], 2.0f / 320);
    EXPECT_FLOAT_EQ(c->proj[5], 2.0f / 240);
    EXPECT_FLOAT_EQ(c->proj[10], 1.0f / 32000);
    EXPECT_TRUE(c->Is2D());
    EXPECT_FALSE(c->IsDirty());
    EXPECT_EQ(CCameraManager::GetCamera(-1), nullptr);
}

TEST_F(CameraTest, TheFollowStepKeepsTheTargetInsideTheBorders)
{
    CInstance* target = Instance_Create(1000, 500, 0);
    struct Row {
        const char* what;
        float width, border, speed;
        int32_t roomWidth;
        float x, y; // after one update
    } rows[] = {
        {"borders", 320, 32, -1, 2000, 1000 + 32 - 320, 500 + 32 - 240},
        {"speed 10", 320, 32, 10, 2000, 10, 10},
        {"a border past half the width centres", 320, 200, -1, 2000, 1000 - 160, 500 - 120},
        {"a view wider than its room ends at a negative x", 900, 32, -1, 800, 800 - 900, 500 + 32 - 240},
    };
    for (const Row& row : rows) {
        room->width = row.roomWidth;
        CCamera* c = Following(target->id, row.width, 240, row.border, row.speed);
        c->Update();
        EXPECT_EQ(c->viewX, row.x) << row.what;
        EXPECT_EQ(c->viewY, row.y) << row.what;
        CCameraManager::DestroyCamera(c->GetID());
    }
    // Following the object: all its instances deactivated leaves the view alone.
    room->width = 2000;
    CCamera* byObject = Following(0, 320, 240, 32, -1);
    target->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
    byObject->Update();
    EXPECT_EQ(byObject->viewX, 0);
    target->instanceFlags &= ~INSTANCE_FLAG_DEACTIVATED;
    byObject->Update();
    EXPECT_EQ(byObject->viewX, 712);
}

TEST_F(CameraTest, BuiltinsActOnCamerasByIdAndReportTheirMisuse)
{
    const double first = CameraCall("camera_create", {}).number;
    const double second = CameraCall("camera_create", {}).number;
    EXPECT_NE(first, second);
    EXPECT_EQ(CameraCall("camera_create", {1}).error, "camera_create() - doesn't take any arguments");
    const double view = CameraCall("camera_create_view", {10, 20, 320, 240, 0, 3}).number;
    CCamera* c = CCameraManager::GetCamera(static_cast<int32_t>(view));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->speedX, -1);
    EXPECT_FALSE(c->IsDirty());

    CameraCall("camera_set_view_pos", {view, 100, 50});
    EXPECT_TRUE(c->IsDirty());
    CameraCall("camera_apply", {view});
    EXPECT_FALSE(c->IsDirty());
    EXPECT_FLOAT_EQ(c->view[12], -260);
    CameraCall("camera_set_view_speed", {view, 4, 4});
    EXPECT_FALSE(c->IsDirty());

    // A target answers as an instance reference, for object indices too.
    const Outcome target = CameraCall("camera_get_view_target", {view});
    ASSERT_EQ(RValue_Kind(&target.value), RV_REF);
    EXPECT_EQ(RValue_RefTag(&target.value), 0x4000001u);
    EXPECT_EQ(RValue_RefIndex(&target.value), 3);

    EXPECT_EQ(CameraCall("camera_copy_transforms", {view, view}).error,
              "camera_copy_transforms() - source and destination cameras are the same");
    EXPECT_EQ(CameraCall("camera_get_view_x", {view, 1}).error, "camera_get_view_x() - wrong number of arguments");
    EXPECT_EQ(CameraCall("camera_get_view_x", {9999}).number, -1);

    CCameraManager::SetActiveCamera(static_cast<int32_t>(view));
    CameraCall("camera_destroy", {view});
    EXPECT_EQ(CCameraManager::GetActiveCamera(), nullptr);
    EXPECT_EQ(CameraCall("camera_get_active", {}).number, -1);

    // View builtins fold an index outside 0 to 7 onto view 0.
    room->views[0].portX = 77;
    EXPECT_EQ(CameraCall("view_get_xport", {9}).number, 77);
    CameraCall("view_set_xport", {2, 5});
    EXPECT_EQ(room->views[2].portX, 5);

    EXPECT_EQ(Colour_Lerp(0x0000FF, 0xFF0000, 0.5), 0x800080u);
    EXPECT_EQ(Colour_WithAlpha(0x12345678, 0x80), 0x80345678u);
}
