/*
 * Runs the physics builtins inside a small loaded game and keeps what they cause for the tests to
 * check: collision handlers add to g_seen, drawing requests to s_drawn. LoadGame has to come
 * before MakeWorld, which looks up the world of the room LoadGame entered, and MakeWorld before
 * Step, which uses that world. Builtins go through Call, which hands errors back as text. SetUp
 * clears both records and the collision switches, since they are globals that outlive a test.
 */
#include "physics/physics_test_fixture.h"

#include <cmath>

#include "core/compiled.h"
#include "core/event_context.h"
#include "physics/physics_args.h"
#include "core/run_flags.h"
#include "runner/startup.h"
#include "support/builtin_routine.h"
#include "world/drawing_service.h"
#include "world/world.h"
#include "world/sprite_fixture.h"

namespace {

// Google Test runs this once before the first test and owns the object, so these registrations are
// not repeated in PhysicsTest::SetUp.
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
// LoadGame finds the handler by this same string, so the two must change together.
HVL_REGISTER(hvl_Object_obj_phys_Collision, "hvl_Object_obj_phys_Collision");

namespace phys {

// The order matters: take the ids, drop the fixture, run the queries, store the record, and only
// then mark or free instances. The record holds ids and numbers, no pointers, so it stays readable
// after an instance is freed.
void NoteCollision(CInstance* self, CInstance* other)
{
    const CPhysicsWorld* world = Physics_WorldOf(Room_Current(), false);
    // Without a world the counts stay 0 and the coordinates NaN; a missing other party is recorded
    // as -1.
    Seen s{self->id, other ? other->id : -1, g_CurrentEventSubtype, 0, 0, NAN, NAN, NAN, NAN};
    if (world && self->id == g_dropOtherFixtureOnHit && other && other->physicsObject &&
        !other->physicsObject->fixtures.empty())
        const_cast<CPhysicsWorld*>(world)->RemoveFixture(other->physicsObject, other->physicsObject->fixtures[0].first);
    if (world) {
        s.points = PhysicsContacts_PointCount(*world, self);
        s.manifolds = world->currentContact ? world->currentContact->count : 0;
        // A query that answers false may have written one coordinate, so both go back to NaN.
        if (!PhysicsContacts_Point(*world, self, 0, &s.x0, &s.y0)) s.x0 = s.y0 = NAN;
        if (!PhysicsContacts_Normal(*world, self, 0, &s.nx0, &s.ny0)) s.nx0 = s.ny0 = NAN;
    }
    g_seen.push_back(s);
    if (self->id == g_destroyOnHit) Instance_MarkForDeletion(self);
    if (self->id == g_freeOtherOnHit && other) Instance_Free(other);
    if (g_markOtherOnHit && other) Instance_MarkForDeletion(other);
}

namespace {

std::vector<DrawCall> s_drawn;
uint32_t s_drawColour = 0;

// Takes at most eight floats, the size of DrawCall::v; slots not given stay 0. The colour is the
// one set at the time of the call.
void Record(DrawCall::Kind kind, bool outline, std::initializer_list<float> v)
{
    DrawCall c{kind, outline, s_drawColour, {0, 0, 0, 0, 0, 0, 0, 0}};
    int i = 0;
    for (float f : v) c.v[i++] = f;
    s_drawn.push_back(c);
}

// Builds the frame's corners about its origin, then turns and moves them. A 16 wide sprite with
// origin 8 and scale 1 drawn at x 10 spans 2 to 18. A size of 0 counts as 1, and an unknown sprite
// records nothing.
bool RecordQuad(int32_t sprite, int32_t frame, float x, float y, float xs, float ys, float angle, uint32_t colour,
                float alpha)
{
    const CSprite* s = Sprite_FromIndex(sprite);
    if (!s) return false;
    const float left = -static_cast<float>(s->xOrigin) * xs, top = -static_cast<float>(s->yOrigin) * ys;
    const float right = left + static_cast<float>(s->width > 0 ? s->width : 1) * xs;
    const float bottom = top + static_cast<float>(s->height > 0 ? s->height : 1) * ys;
    const float corners[8] = {left, top, right, top, right, bottom, left, bottom};
    // The angle is in radians: 0.05 degrees is about 0.00087 and stays upright, 0.06 is about
    // 0.00105 and turns.
    const bool turn = std::fabs(angle) >= 0.001f;
    const float c = std::cos(angle), sn = std::sin(angle);
    const float a = alpha * 255.0f;
    DrawCall call{DrawCall::SpriteQuad, false, colour & 0xFFFFFF, {0, 0, 0, 0, 0, 0, 0, 0},
                  static_cast<uint8_t>(a > 0 ? (a >= 255 ? 255 : a) : 0), sprite, frame};
    for (int k = 0; k < 4; ++k) {
        const float cx = corners[2 * k], cy = corners[2 * k + 1];
        // With y growing downward, a positive angle turns anticlockwise on screen: a quarter turn
        // takes corner (8, 0) to (0, -8).
        call.v[2 * k] = x + (turn ? c * cx + sn * cy : cx);
        call.v[2 * k + 1] = y + (turn ? -sn * cx + c * cy : cy);
    }
    s_drawn.push_back(call);
    return true;
}

DrawingService Recorder()
{
    DrawingService d = DrawingService_Defaults();
    d.drawColour = [] { return s_drawColour; };
    d.setDrawColour = [](uint32_t colour) { s_drawColour = colour & 0xFFFFFF; };
    d.line = [](float x1, float y1, float x2, float y2) { Record(DrawCall::Line, true, {x1, y1, x2, y2}); };
    d.triangle = [](float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
        Record(DrawCall::Triangle, outline, {x1, y1, x2, y2, x3, y3});
    };
    d.ellipse = [](float x1, float y1, float x2, float y2, bool outline) {
        Record(DrawCall::Ellipse, outline, {x1, y1, x2, y2});
    };
    d.spriteFrameQuad = &RecordQuad;
    return d;
}

} // namespace

// This is the live list: a reference to an element dies at the next recorded call or clear.
const std::vector<DrawCall>& DrawCalls() { return s_drawn; }
void ClearDrawCalls() { s_drawn.clear(); }
void SetDrawColour(uint32_t colour) { s_drawColour = colour; }
uint32_t DrawColour() { return s_drawColour; }

void PhysicsTest::SetUp()
{
    LoaderTest::SetUp();
    StartCompiledRuntime();
    testsupport::RegisterOnce("physics_world_create", &Physics_RegisterBuiltins);
    PhysicsJoint_ResetForTest();
    DrawingService_ReplaceForTest(Recorder());
    ClearDrawCalls();
    SetDrawColour(0);
    g_seen.clear();
    g_destroyOnHit = -1;
    g_freeOtherOnHit = -1;
    g_dropOtherFixtureOnHit = -1;
    g_markOtherOnHit = false;
}

// Worlds are freed while the instances their bodies link to still exist; the collector runs last,
// after the resets.
void PhysicsTest::TearDown()
{
    Physics_FreeAll();
    DrawingService_Reset();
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
    // All names are built before c_str() is taken from any, because growing the vector could move
    // the strings and leave dangling pointers.
    for (int32_t i = 0; i < extra; ++i) names.push_back("obj_pextra" + std::to_string(i));
    // Extra object i gets index CHILD + 1 + i, so it collides with itself: the first is 6, and
    // with 33 extras the last is 38.
    for (int32_t i = 0; i < extra; ++i) objects.push_back(object(names[static_cast<size_t>(i)].c_str(), {CHILD + 1 + i}));
    Writer w;
    AddGen8(w, Gen8Desc{});
    AddObjt(w, objects);
    // On failure this returns from LoadGame only; the test itself carries on.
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

// The value starts undefined, so a builtin that sets no result gives RV_UNDEFINED. num is filled
// for numbers and booleans and otherwise stays 0.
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
    // Matches Step's default frame rate, giving one sub-step per frame; 120 would give two.
    m_world->updateSpeed = 60;
    return m_world;
}

void PhysicsTest::Step(int32_t fps, bool anyPath)
{
    m_world->Update(fps, anyPath, m_room);
}

// Sizes are half extents: a box at y 95 with hh 5 ends at 100, just where ground at y 110 with hh
// 10 begins. The definition is deleted after binding, and the bind call's number is returned.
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

// A body without a physics object fails the test and is not counted; one whose instance does not
// point back fails too, but is counted.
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
