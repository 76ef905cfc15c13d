#include "physics/physics_test_fixture.h"

#include <cmath>

#include "core/compiled.h"
#include "core/event_context.h"
#include "physics/physics_args.h"
#include "core/run_flags.h"
#include "runner/startup.h"
#include "world/world.h"
#include "world/sprite_fixture.h"

namespace {

class PhysicsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        World_Install();
        Runner_Register();
        Physics_Register();
    }
};

::testing::Environment* const g_physicsEnvironment = ::testing::AddGlobalTestEnvironment(new PhysicsEnvironment);

} // namespace

// One handler for every Collision event of the test game.
HVL_FUNCTION(hvl_Object_obj_phys_Collision)
{
    HVL_FRAME("hvl_Object_obj_phys_Collision", 0);
    phys::NoteCollision(self, other);
    return result;
}
HVL_REGISTER(hvl_Object_obj_phys_Collision, "hvl_Object_obj_phys_Collision");

namespace phys {

void NoteCollision(CInstance* self, CInstance* other)
{
    const CPhysicsWorld* world = Physics_WorldOf(Run_CurrentRoom(), false);
    Seen s{self->id, other ? other->id : -1, g_CurrentEventSubtype, 0, 0, NAN, NAN, NAN, NAN};
    if (world) {
        s.points = PhysicsContacts_PointCount(*world, self);
        s.manifolds = world->currentContact ? world->currentContact->count : 0;
        if (!PhysicsContacts_Point(*world, self, 0, &s.x0, &s.y0)) s.x0 = s.y0 = NAN;
        if (!PhysicsContacts_Normal(*world, self, 0, &s.nx0, &s.ny0)) s.nx0 = s.ny0 = NAN;
    }
    g_seen.push_back(s);
    if (self->id == g_destroyOnHit) Instance_MarkForDeletion(self);
    if (self->id == g_freeOtherOnHit && other) Instance_Free(other);
}

void PhysicsTest::SetUp()
{
    LoaderTest::SetUp();
    StartCompiledRuntime();
    int id = -1;
    if (!Code_FunctionIdByName("physics_world_create", &id)) Physics_RegisterBuiltins();
    PhysicsJoint_ResetForTest();
    PhysicsDraw_Clear();
    g_seen.clear();
    g_destroyOnHit = -1;
    g_freeOtherOnHit = -1;
}

void PhysicsTest::TearDown()
{
    Physics_FreeAll();
    PhysicsJoint_ResetForTest();
    Instance_Reset();
    Room_StandInReset();
    Sprite_FreeAll();
    g_bSuppressErrors = g_bErrorPending = g_bErrorOccurred = false;
    LoaderTest::TearDown();
    g_pCompiledCode = nullptr;
    GC_CollectAll();
}

void PhysicsTest::LoadGame(int32_t extra)
{
    using namespace DataFile;
    const int32_t code = hvl::CodeIndexOf("hvl_Object_obj_phys_Collision");
    auto object = [&](const char* name, std::vector<int32_t> collidesWith) {
        ObjectDesc o;
        o.name = name;
        for (int32_t with : collidesWith) o.events.push_back({EVENT_COLLISION, with, code});
        return o;
    };
    std::vector<std::optional<ObjectDesc>> objects = {
        object("obj_pbox", {BOX, GROUND, SENSOR, BALL}), object("obj_pground", {}), object("obj_psensor", {}),
        object("obj_pplain", {}), object("obj_pball", {}), object("obj_pchild", {GROUND})};
    objects[CHILD]->parent = BOX;
    static std::vector<std::string> names;
    names.clear();
    for (int32_t i = 0; i < extra; ++i) names.push_back("obj_pextra" + std::to_string(i));
    for (int32_t i = 0; i < extra; ++i) objects.push_back(object(names[static_cast<size_t>(i)].c_str(), {CHILD + 1 + i}));
    Writer w;
    AddGen8(w, Gen8Desc{});
    AddObjt(w, objects);
    ASSERT_TRUE(Load(w.Build())) << Error();
    CreateColPairs();
    m_room = Room_StandInEnter(640, 480);
    g_NewRoomRequest = -1;
    TestSprite_Define(0, 16, 16, 8, 8, 1);
}

CInstance* PhysicsTest::Make(float x, float y, int32_t object, float angle)
{
    CInstance* inst = Instance_Create(x, y, object);
    inst->sprite_index = 0;
    inst->SetImageAngle(angle);
    return inst;
}

Result PhysicsTest::Call(const char* name, std::vector<Value> args, CInstance* self, CInstance* other)
{
    Result out;
    out.value.flags = 0;
    RValue_InitUndefined(&out.value);
    bool raised = false;
    callbyname::CallInto(name, args, out.value, &raised, &out.error, self, other);
    out.kind = RValue_Kind(&out.value);
    if (out.kind == RV_NUMBER || out.kind == RV_BOOL) out.num = out.value.val;
    return out;
}

CPhysicsWorld* PhysicsTest::MakeWorld(float scale)
{
    EXPECT_EQ(Call("physics_world_create", {Num(scale)}).error, "");
    m_world = Physics_WorldOf(m_room, false);
    EXPECT_NE(m_world, nullptr);
    m_world->updateSpeed = 60;
    return m_world;
}

void PhysicsTest::Step(int32_t fps, bool anyPath)
{
    m_world->Update(fps, anyPath, m_room);
}

int32_t PhysicsTest::BindBox(CInstance* inst, float hw, float hh, float density, bool sensor)
{
    const int32_t def = static_cast<int32_t>(Call("physics_fixture_create", {}).num);
    Call("physics_fixture_set_box_shape", {Num(def), Num(hw), Num(hh)});
    Call("physics_fixture_set_density", {Num(def), Num(density)});
    if (sensor) Call("physics_fixture_set_sensor", {Num(def), callbyname::Bool(true)});
    const Result r = Call("physics_fixture_bind", {Num(def), Num(inst->id)});
    EXPECT_EQ(r.error, "");
    Call("physics_fixture_delete", {Num(def)});
    return static_cast<int32_t>(r.num);
}

int32_t PhysicsTest::LinkedBodies() const
{
    int32_t n = 0;
    for (b2Body* b = m_world->World().GetBodyList(); b; b = b->GetNext()) {
        const CPhysicsObject* po = PhysicsObject_OfBody(b);
        EXPECT_NE(po, nullptr);
        if (!po) continue;
        EXPECT_TRUE(po->instance && po->instance->physicsObject == po);
        ++n;
    }
    return n;
}

} // namespace phys
