// Cameras: the matrices built from a view, the follow step (borders, speeds,
// the room clamp, targets that are gone), the manager's ids, and the camera
// and view builtins with their reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/builtin.h"
#include "core/error.h"
#include "core/ibuffer.h"
#include "core/method.h"
#include "core/support.h"
#include "world/camera.h"
#include "world/camera_builtins.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/room.h"
#include "world/room_list.h"
#include "support/builtin_routine.h"

namespace
{

// Adds a current room of 2000 by 2000, two defined objects and the camera builtins to the instance
// fixture. The room belongs to the fixture and the cameras to the manager, and TearDown gives both
// up before the base class takes down the instances.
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
        // The room stops being the current one before it is deleted, so nothing can reach it
        // through the global afterwards.
        Room_SetCurrent(nullptr);
        delete room;
        CCameraManager::FreeAll();
        InstanceFixture::TearDown();
    }
    // Makes a camera at 0,0 by filling in the fields directly, with the same border and speed on
    // both axes. The target may be an instance id or an object index. A speed of -1 sets no limit
    // to a step.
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
        // Stays 0 when the call raised an error or answered with a reference; in the second case
        // the answer is in value.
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
        // Sized once up front, because ptrs holds addresses into it and a growing vector would
        // move its elements.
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
    // Writing the fields does not touch the matrices; Rebuild derives them and clears the dirty
    // mark. With the view at 100,50 and a size of 320 by 240, the centre is 100 + 160 = 260 and 50
    // + 120 = 170.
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
    // The projection maps the view's full width or height onto a range of 2, hence 2 divided by
    // the size.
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
    // In the first row the target at 1000 must stay 32 inside the right edge: x is 1000 + 32 - 320
    // = 712, and y likewise 292. A speed of 10 stops the same move after 10 on both axes. A border
    // of 200 exceeds half of 320, so the view is centred at 840. In the last row the room clamp
    // has the final word: 800 - 900 = -100.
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
    // 0 is an object index here, so the camera has to look for an active instance of it. Once the
    // instance is active again, one update gives the same 712 as the first row.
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
    // Position 10,20, size 320 by 240, angle 0 and target object 3. The speeds left out default to
    // -1, and the matrices are built at once, so the camera starts without the dirty mark.
    const double view = CameraCall("camera_create_view", {10, 20, 320, 240, 0, 3}).number;
    CCamera* c = CCameraManager::GetCamera(static_cast<int32_t>(view));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->speedX, -1);
    EXPECT_FALSE(c->IsDirty());

    // A setter that affects the matrices just marks the camera, and camera_apply rebuilds them.
    // The speed set afterwards is no part of the matrices, so it must not mark it.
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
    // An unknown id is answered with -1 and no error, unlike a wrong number of arguments.
    EXPECT_EQ(CameraCall("camera_get_view_x", {9999}).number, -1);

    // Destroying the active camera must also clear it as the active one, or later code would use a
    // camera that no longer exists.
    CCameraManager::SetActiveCamera(static_cast<int32_t>(view));
    CameraCall("camera_destroy", {view});
    EXPECT_EQ(CCameraManager::GetActiveCamera(), nullptr);
    EXPECT_EQ(CameraCall("camera_get_active", {}).number, -1);

    // View builtins fold an index outside 0 to 7 onto view 0.
    room->views[0].portX = 77;
    EXPECT_EQ(CameraCall("view_get_xport", {9}).number, 77);
    CameraCall("view_set_xport", {2, 5});
    EXPECT_EQ(room->views[2].portX, 5);

    // Channels are mixed one by one: halfway between 0 and 255 is 127.5, rounded to 0x80.
    // Colour_WithAlpha replaces the top byte, 0x12 by 0x80, and keeps the lower three.
    EXPECT_EQ(Colour_Lerp(0x0000FF, 0xFF0000, 0.5), 0x800080u);
    EXPECT_EQ(Colour_WithAlpha(0x12345678, 0x80), 0x80345678u);
}

TEST_F(CameraTest, ARoomsViewCameraStartsUnturnedAndACloneOfAMovedCameraIsRebuilt)
{
    CRoomView v{};
    RoomView_Reset(v);
    v.x = 100;
    v.y = 50;
    v.width = 320;
    v.height = 240;
    // The view's angle is given a value so that the test can see it being ignored: a turn of 30
    // degrees would make the first matrix entry about 0.87, not 1.
    v.angle = 30;
    CCamera* made = CCameraManager::CreateCameraFromView(&v);
    EXPECT_EQ(made->angle, 0);
    EXPECT_FLOAT_EQ(made->view[0], 1) << "no turn in the view matrix";
    EXPECT_FLOAT_EQ(made->view[12], -260);

    // Moved after its matrices were built: the clone is rebuilt before use too.
    CameraCall("camera_set_view_pos", {static_cast<double>(made->GetID()), 0, 0});
    // The clone takes over the dirty mark along with the outdated matrices. Applying it rebuilds
    // them from the moved view, whose centre is now 0 + 160.
    CCamera* clone = CCameraManager::CloneCamera(made->GetID());
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->IsDirty());
    clone->ApplyMatrices();
    EXPECT_FLOAT_EQ(clone->view[12], -160);
    EXPECT_TRUE(clone->madeForRoom);
}

namespace
{
// The native method has no state of its own to count in, so it uses this counter, which the test
// sets to 0 first.
int s_methodCalls = 0;
void CountCall(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++s_methodCalls;
    RValue_InitUndefined(&result);
}
} // namespace

TEST_F(CameraTest, AMethodScriptRunsOnlyWhileTheScriptInstanceExists)
{
    RValue method;
    method.flags = 0;
    VM_MakeNativeMethod(&method, &CountCall, "count_call");
    CCamera* c = CCameraManager::CreateCamera();
    c->SetUpdateScript(&method);
    // The test gives up its reference before the script runs, so the camera must hold one of its
    // own.
    RValue_FreeIfRef(&method);
    s_methodCalls = 0;
    // The result tells whether a script is set, not whether it ran. The method itself needs the
    // script instance, which RoomStart provides, so the counter stays at 0 until then.
    EXPECT_TRUE(c->RunScript(&c->updateScript)) << "a script was given";
    EXPECT_EQ(s_methodCalls, 0) << "no instance to run it with between rooms";
    CCameraManager::RoomStart();
    EXPECT_TRUE(c->RunScript(&c->updateScript));
    EXPECT_EQ(s_methodCalls, 1);
    CCameraManager::RoomEnd();
}

TEST_F(CameraTest, TheManagerStartsOverAndRefusesASavedIdOutsideItsList)
{
    CCameraManager::CreateCamera();
    CCameraManager::CreateCamera();
    CCameraManager::SettleAfterLoad();
    GR_CreateDefaultCamera();
    // Must forget the default camera and the search hint as well as the cameras, so that numbering
    // starts at 0 again.
    CCameraManager::FreeAll();
    EXPECT_EQ(CCameraManager::DefaultCameraId(), -1);
    EXPECT_EQ(CCameraManager::CreateCamera()->GetID(), 0) << "the hint starts at slot 0 again";

    // Capacity, then slot 0's flag and record, whose first value is the camera's id.
    IBuffer saved(0, BUFFER_GROW, 4);
    CCameraManager::Save(&saved);
    const int32_t far = 1 << 28;
    std::memcpy(saved.data + 8, &far, sizeof far);
    saved.position = 0;
    EXPECT_FALSE(CCameraManager::Load(&saved));
    EXPECT_LT(CCameraManager::Capacity(), 16) << "the list did not grow to the damaged id";
}

namespace
{
// A builtin call with values as given (released after); the error it raised, or "".
std::string CallWith(const char* name, std::vector<RValue> values)
{
    // Owns the values it is given. The error is caught inside, so the result and the arguments are
    // released below whether the builtin returned or raised.
    int id = -1;
    if (!Code_FunctionIdByName(name, &id)) return "no builtin";
    std::vector<RValue*> ptrs;
    for (RValue& v : values) ptrs.push_back(&v);
    RValue result;
    result.flags = 0;
    RValue_InitUndefined(&result);
    std::string error;
    try {
        VM_CallBuiltin(nullptr, nullptr, result, static_cast<int>(ptrs.size()), id, ptrs.data());
    } catch (const VVHVLException& e) {
        error = e.Message();
    }
    RValue_FreeIfRef(&result);
    for (RValue& v : values) RValue_FreeIfRef(&v);
    return error;
}

RValue Number(double d)
{
    RValue v;
    v.flags = 0;
    RValue_InitReal(&v, d);
    return v;
}

// An array of `length` entries, 1 each, with entry 2 a text when `text` is given.
RValue Matrix(int32_t length, const char* text)
{
    RValue v;
    v.flags = 0;
    RValue_NewArray(&v, length);
    for (int32_t i = 0; i < length; ++i) RValue_AssignReal(v.arr->ItemAt(i), 1);
    if (text && length > 2) RValue_SetString(v.arr->ItemAt(2), text);
    return v;
}
} // namespace

TEST_F(CameraTest, MatrixArgumentsAreCheckedAsArraysOf16NumbersAndViewSettersTakeNumbers)
{
    const double cam = CameraCall("camera_create_view", {0, 0, 320, 240}).number;
    // The rows follow the checks in turn: first that the argument is an array, then that it has 16
    // entries, then that the entries read as numbers. The arrays are released by CallWith, so a
    // row is good for one call.
    const struct {
        const char* name;
        RValue array;
        const char* error;
    } rows[] = {
        {"camera_set_view_mat", Number(3), "camera_set_view_mat() - array invalid (has it been created properly?)"},
        {"camera_set_proj_mat", Number(3), "camera_set_proj_mat() - array invalid (has it been created properly?)"},
        {"camera_set_view_mat", Matrix(15, nullptr), "camera_set_view_mat() - must be 16 entries in array"},
        {"camera_set_proj_mat", Matrix(17, nullptr), "camera_set_proj_mat() - must be 16 entries in array"},
        {"camera_set_view_mat", Matrix(16, "left"),
         "camera_set_view_mat argument 3 incorrect type (string) expecting a Number (VVGF)"},
        {"camera_set_proj_mat", Matrix(16, "7"), ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CallWith(row.name, {Number(cam), row.array}), row.error) << row.name;
    EXPECT_FLOAT_EQ(CCameraManager::GetCamera(static_cast<int32_t>(cam))->proj[2], 7) << "a digit-led text reads as its number";

    // A view setter reads its value as a number: a reference of any kind gives its index.
    RValue sprite;
    sprite.flags = 0;
    RValue_InitRefTag(&sprite, REFKIND_SPRITE, 5);
    EXPECT_EQ(CallWith("view_set_surface_id", {Number(1), sprite}), "");
    EXPECT_EQ(room->views[1].surfaceId, 5);
    RValue surface;
    surface.flags = 0;
    RValue_InitRefTag(&surface, REFKIND_SURFACE, 2);
    EXPECT_EQ(CallWith("view_set_surface_id", {Number(1), surface}), "");
    EXPECT_EQ(room->views[1].surfaceId, 2);
}

TEST_F(CameraTest, CameraAndLayerScriptsRunWithAnInstanceOfTheInternalObject)
{
    // Object 9 has to be defined before the two calls below create their instances. Both must be
    // made of it and carry id 0, which sets them apart from the instances a game creates.
    ObjectInfo_Define(9, -1, "__VVInternalObject__9");
    CCameraManager::RoomStart();
    Layer_EnsureDummyInstance();
    const CInstance* standIns[] = {CCameraManager::ScriptInstance(), Layer_DummyInstance()};
    for (const CInstance* inst : standIns) {
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(inst->objectIndex, 9);
        EXPECT_EQ(inst->id, 0);
    }
    // Drops the layer's instance, and RoomEnd the camera's, so that neither outlives the object
    // set up for this test.
    Layer_DropDummyInstance();
    CCameraManager::RoomEnd();
}
