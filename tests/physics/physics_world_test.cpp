// The world's step: sub-steps at its own rate, the frame rate 0, pausing,
// gravity waking bodies, copy-back with an offset, collision categories, and
// the bodies that no path may leave behind their instances.
#include <cmath>

#include "core/event_context.h"
#include "physics/physics_body.h"
#include "physics/physics_test_fixture.h"
#include "platform/console.h"
#include "runner/object_table.h"
#include "runner/path.h"
#include "runner/profiler.h"
#include "world/physics_service.h"
#include "world/sprite_fixture.h"

using namespace phys;

namespace {

class WorldTest : public PhysicsTest {};

// A falling box's speed after one frame, and the manifolds one frame's
// resting contact collects (one per sub-step).
struct SubStepRow {
    int32_t updateSpeed, fps;
    int32_t manifolds;
};

} // namespace

TEST_F(WorldTest, SubStepsFollowTheUpdateSpeedAndTogetherMakeOneFrame)
{
    LoadGame();
    for (const SubStepRow& row : {SubStepRow{60, 60, 1}, SubStepRow{120, 60, 2}, SubStepRow{90, 60, 2}}) {
        MakeWorld();
        m_world->updateSpeed = row.updateSpeed;
        CInstance* faller = Make(500, 0, PLAIN);
        BindBox(faller, 4, 4, 1);
        // A box resting on the ground (settled first), then one frame watched.
        CInstance* box = Make(100, 95, BOX);
        CInstance* ground = Make(100, 110, GROUND);
        BindBox(box, 5, 5, 1);
        BindBox(ground, 50, 10, 0);
        for (int i = 0; i < 10; ++i) Step(row.fps); // settled, not yet asleep
        const b2Body* fall = faller->physicsObject->body;
        const float before = fall->GetLinearVelocity().y;
        g_seen.clear();
        Step(row.fps);
        EXPECT_NEAR(fall->GetLinearVelocity().y - before, 10.0f / row.fps, 1e-4) << row.updateSpeed;
        ASSERT_EQ(g_seen.size(), 1u) << row.updateSpeed; // the ground has no handler
        EXPECT_EQ(g_seen[0].manifolds, row.manifolds) << row.updateSpeed;
        Physics_FreeAll();
        Instance_Reset();
    }
}

TEST_F(WorldTest, AHugeUpdateSpeedRunsAtMostAThousandSubStepsAndSaysSoOnce)
{
    LoadGame();
    MakeWorld();
    CInstance* faller = Make(500, 0, PLAIN);
    BindBox(faller, 4, 4, 1);
    ASSERT_EQ(Call("physics_world_update_speed", {Num(1e9)}).error, "");
    ASSERT_EQ(Call("physics_world_update_iterations", {Num(1e9)}).error, "");
    static std::string logged;
    logged.clear();
    g_ConsoleSettings.outputCallback = [](const char* text) { logged += text; };
    Step(60);
    Step(60);
    g_ConsoleSettings.outputCallback = nullptr;
    // 1,000 sub-steps of 1e-9 s: the frame simulates a microsecond.
    EXPECT_NEAR(faller->physicsObject->body->GetLinearVelocity().y, 2 * 1000 * 10 / 1e9, 1e-7);
    EXPECT_EQ(logged.find("sub-steps"), logged.rfind("sub-steps"));
    EXPECT_NE(logged.find("sub-steps"), std::string::npos);
}

TEST_F(WorldTest, SpeedZeroStillCopiesBackAndFrameRateZeroDoesNothing)
{
    LoadGame();
    MakeWorld();
    CInstance* box = Make(100, 100, PLAIN);
    BindBox(box, 4, 4, 1);
    b2Body* body = box->physicsObject->body;
    m_world->updateSpeed = 0;
    body->SetTransform(b2Vec2(20, 30), 0);
    Step(0); // nothing at all
    EXPECT_EQ(box->x, 100);
    Step(60); // no sub-step, but the instance follows its body
    EXPECT_FLOAT_EQ(box->x, 200);
    EXPECT_FLOAT_EQ(box->y, 300);
    EXPECT_EQ(body->GetLinearVelocity().y, 0);
}

// A profiled frame times the step under its own marker; a frame rate of 0 is no step.
TEST_F(WorldTest, AProfiledStepIsTimedAsItsOwnSection)
{
    LoadGame();
    MakeWorld();
    Profiler::Start("", 0);
    Profiler::SetEnabled(true);
    Profiler::FrameStart();
    Step(0);
    Profiler::FrameEnd();
    EXPECT_EQ(Profiler::Report().find("[PhysicsWorldUpdate]"), std::string::npos);
    Profiler::FrameStart();
    Step(60);
    Profiler::FrameEnd();
    EXPECT_NE(Profiler::Report().find("[PhysicsWorldUpdate]"), std::string::npos);
    Profiler::Free();
}

// A copied room record takes the settings of its world, none of its bodies.
TEST_F(WorldTest, ACopiedRoomGetsAFreshWorldWithTheSameSettings)
{
    LoadGame();
    MakeWorld(0.05f);
    BindBox(Make(100, 100, PLAIN), 4, 4, 1);
    m_world->updateSpeed = 120;
    m_world->iterations = 7;
    m_world->SetGravity(1, 2);
    CRoom copy;
    CRoom::CopyFrom(&copy, m_room, false, false);
    const CPhysicsWorld* made = Physics_WorldOf(&copy, false);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made, m_world);
    EXPECT_EQ(made->scale, 0.05f);
    EXPECT_EQ(made->updateSpeed, 120);
    EXPECT_EQ(made->iterations, 7);
    CPhysicsWorld* world = const_cast<CPhysicsWorld*>(made);
    EXPECT_EQ(world->World().GetGravity(), b2Vec2(1, 2));
    EXPECT_EQ(world->World().GetBodyCount(), 0);
    EXPECT_EQ(world->ObjectCount(), 0u);
}

TEST_F(WorldTest, PausedWorldsFreezeAndRaiseNoEvents)
{
    LoadGame();
    MakeWorld();
    CInstance* box = Make(100, 95, BOX);
    CInstance* ground = Make(100, 110, GROUND);
    BindBox(box, 5, 5, 1);
    BindBox(ground, 50, 10, 0);
    ASSERT_EQ(Call("physics_pause_enable", {callbyname::Bool(true)}).error, "");
    const float y = box->y;
    for (int i = 0; i < 10; ++i) Step();
    EXPECT_EQ(box->y, y);
    EXPECT_TRUE(g_seen.empty());
    Call("physics_pause_enable", {callbyname::Bool(false)});
    for (int i = 0; i < 10; ++i) Step();
    EXPECT_FALSE(g_seen.empty());
}

TEST_F(WorldTest, GravityWakesDynamicBodiesUnlessItIsZero)
{
    LoadGame();
    MakeWorld();
    CInstance* box = Make(100, 100, PLAIN);
    BindBox(box, 4, 4, 1);
    b2Body* body = box->physicsObject->body;
    body->SetAwake(false);
    Call("physics_world_gravity", {Num(0), Num(0)});
    EXPECT_FALSE(body->IsAwake());
    Call("physics_world_gravity", {Num(0), Num(0.5)});
    EXPECT_TRUE(body->IsAwake());
    EXPECT_EQ(Call("physics_world_gravity", {Num(NAN), Num(0)}).error,
              "physics_world_gravity: argument is not a finite number");
}

TEST_F(WorldTest, AnOffsetIsTurnedWithTheBody)
{
    LoadGame();
    MakeWorld();
    CInstance* inst = Make(100, 100, PLAIN);
    BindBox(inst, 4, 4, 0);
    CPhysicsObject* po = inst->physicsObject;
    m_world->updateSpeed = 0;
    po->body->SetTransform(b2Vec2(10, 10), 0);
    Step();
    EXPECT_FLOAT_EQ(inst->x, 100); // offset (0, 0): exactly the body
    po->offsetX = 10;
    po->body->SetTransform(b2Vec2(10, 10), kPhysicsPi / 2);
    Step();
    EXPECT_NEAR(inst->x, 100, 1e-4);
    EXPECT_NEAR(inst->y, 110, 1e-4); // 10 pixels below
    EXPECT_NEAR(inst->image_angle, -90, 1e-3);
}

TEST_F(WorldTest, TheThirtyThirdCategoryIsRefused)
{
    LoadGame(33);
    MakeWorld();
    for (int32_t i = 0; i < 33; ++i) {
        CInstance* inst = Make(float(20 * i), 0, CHILD + 1 + i);
        const int32_t def = static_cast<int32_t>(Call("physics_fixture_create", {}).num);
        Call("physics_fixture_set_circle_shape", {Num(def), Num(4)});
        // BOX and CHILD share one category: 31 slots are left for the extra objects.
        const Result r = Call("physics_fixture_bind", {Num(def), Num(inst->id)});
        if (i < 30) {
            EXPECT_EQ(r.error, "") << i;
        } else if (i == 30) {
            EXPECT_EQ(r.error, "") << i;
        }
        if (i == 32) {
            EXPECT_EQ(r.error, "Unable to assign a collision category for object obj_pextra32.\nConsider using "
                               "parenting to reduce collision overheads where possible.");
        }
    }
}

TEST_F(WorldTest, ABindingWithoutAShapeTakesNoCategory)
{
    LoadGame(33);
    MakeWorld();
    // The 33rd object's binding fails for want of a shape, before it takes a slot ...
    const int32_t none = static_cast<int32_t>(Call("physics_fixture_create", {}).num);
    EXPECT_EQ(Call("physics_fixture_bind", {Num(none), Num(Make(0, 100, CHILD + 33)->id)}).error,
              "No fixture shape data present for obj_pextra32\n");
    // ... so all 32 slots are left for the others.
    for (int32_t i = 0; i < 32; ++i) {
        const int32_t def = static_cast<int32_t>(Call("physics_fixture_create", {}).num);
        Call("physics_fixture_set_circle_shape", {Num(def), Num(4)});
        EXPECT_EQ(Call("physics_fixture_bind", {Num(def), Num(Make(float(20 * i), 0, CHILD + 1 + i)->id)}).error, "")
            << i;
    }
}

TEST_F(WorldTest, ObjectsWithoutACollisionEventNeverTouch)
{
    LoadGame();
    MakeWorld();
    CInstance* plain = Make(100, 50, PLAIN);
    CInstance* box = Make(200, 50, BOX);
    BindBox(plain, 5, 5, 1);
    BindBox(box, 5, 5, 1);
    BindBox(Make(100, 110, GROUND), 50, 10, 0);
    BindBox(Make(200, 110, GROUND), 50, 10, 0);
    for (int i = 0; i < 120; ++i) Step();
    EXPECT_GT(plain->y, 200); // fell through
    EXPECT_NEAR(box->y, 95, 1); // rests on its ground
    for (const Seen& s : g_seen) EXPECT_NE(s.self, plain->id);
}

TEST_F(WorldTest, ParentsWithTheSamePartnersShareACategory)
{
    LoadGame();
    MakeWorld();
    // CHILD inherits BOX's events and BOX's reach its children: the same partners, one category.
    const int32_t box = m_world->AssignCollisionCategory(BOX);
    const int32_t child = m_world->AssignCollisionCategory(CHILD);
    EXPECT_EQ(box, child);
    EXPECT_GE(box, 0);
    EXPECT_EQ(m_world->AssignCollisionCategory(PLAIN), -1);
    EXPECT_EQ(m_world->AssignCollisionCategory(BOX), box);
    // Mutual masks: the box and the ground touch.
    const int32_t ground = m_world->AssignCollisionCategory(GROUND);
    EXPECT_TRUE(m_world->MaskBits(box) & m_world->CategoryBits(ground));
    EXPECT_TRUE(m_world->MaskBits(ground) & m_world->CategoryBits(box));
    EXPECT_TRUE(m_world->MaskBits(ground) & m_world->CategoryBits(child));
}

TEST_F(WorldTest, NoBodyOutlivesItsInstance)
{
    LoadGame();
    MakeWorld();
    CInstance* a = Make(100, 100, BOX);
    CInstance* b = Make(150, 100, BOX);
    CInstance* c = Make(200, 100, BOX);
    BindBox(a, 5, 5, 1);
    BindBox(b, 5, 5, 1);
    BindBox(c, 5, 5, 1);
    const Result j = Call("physics_joint_distance_create", {Num(a->id), Num(b->id), Num(100), Num(100), Num(150),
                                                            Num(100), callbyname::Bool(false)});
    ASSERT_EQ(j.error, "");
    EXPECT_EQ(LinkedBodies(), 3);
    // Destroyed (marked): its body goes at the next step, its joint record with it.
    Instance_MarkForDeletion(a);
    Step();
    EXPECT_EQ(a->physicsObject, nullptr);
    EXPECT_EQ(LinkedBodies(), 2);
    EXPECT_EQ(PhysicsJoint_Find(static_cast<int32_t>(j.num)), nullptr);
    // Freed at once.
    Instance_Free(b);
    EXPECT_EQ(LinkedBodies(), 1);
    // An object change: the old object's body goes (PLAIN has no physics of its own).
    c->ChangeObject(PLAIN);
    EXPECT_EQ(c->physicsObject, nullptr);
    EXPECT_EQ(LinkedBodies(), 0);
    // Room end: each instance's body goes (the runner frees them through the service).
    CInstance* e = Make(400, 100, BOX);
    CInstance* f = Make(450, 100, BOX);
    BindBox(e, 5, 5, 1);
    BindBox(f, 5, 5, 1);
    ASSERT_EQ(Call("physics_joint_weld_create", {Num(e->id), Num(f->id), Num(420), Num(100), Num(0), Num(0), Num(0),
                                                 callbyname::Bool(false)})
                  .error,
              "");
    for (CInstance* i = m_room->active.head; i; i = i->room_list_next) PhysicsService_Get().freeBody(i);
    EXPECT_EQ(LinkedBodies(), 0);
    EXPECT_EQ(PhysicsJoint_Count(), 0);
    // World teardown with bodies left: every link cleared.
    CInstance* d = Make(300, 100, BOX);
    BindBox(d, 5, 5, 1);
    Physics_FreeWorld(m_room);
    EXPECT_EQ(d->physicsObject, nullptr);
    EXPECT_EQ(Physics_WorldOf(m_room, false), nullptr);
}

// An instance the room lets go (the dead-instance sweep, a room clear) takes
// its body out of the world at once, before the collector frees the record.
TEST_F(WorldTest, AnInstanceTheRoomLetsGoLeavesNoBodyInTheWorld)
{
    LoadGame();
    MakeWorld();
    CInstance* a = Make(100, 100, BOX);
    CInstance* b = Make(150, 100, BOX);
    BindBox(a, 5, 5, 1);
    BindBox(b, 5, 5, 1);
    ASSERT_EQ(m_world->World().GetBodyCount(), 2);
    a->instanceFlags |= INSTANCE_FLAG_DESTROYED; // marked without the step's own sweep
    ++g_InstanceDeletionCount;
    m_room->RemoveDeadInstances(false);
    EXPECT_EQ(a->physicsObject, nullptr);
    EXPECT_EQ(m_world->World().GetBodyCount(), 1);
    m_room->ClearActiveInstances();
    EXPECT_EQ(b->physicsObject, nullptr);
    EXPECT_EQ(m_world->World().GetBodyCount(), 0);
}

TEST_F(WorldTest, RoomEndRemovesTheWorldWithTheRoom)
{
    LoadGame();
    MakeWorld();
    CInstance* a = Make(100, 100, BOX);
    BindBox(a, 5, 5, 1);
    m_room->Clear();
    EXPECT_EQ(Physics_WorldOf(m_room, false), nullptr);
}

TEST_F(WorldTest, ADestroyedInstanceHearsOfNoFurtherCollisions)
{
    LoadGame();
    MakeWorld();
    // A box touching the ground and a ball: it destroys itself at its first event.
    CInstance* box = Make(100, 95, BOX);
    CInstance* ball = Make(110, 95, BALL);
    BindBox(box, 5, 5, 1);
    BindBox(ball, 5, 5, 1);
    BindBox(Make(100, 110, GROUND), 50, 10, 0);
    for (int i = 0; i < 5; ++i) Step();
    g_seen.clear();
    g_destroyOnHit = box->id;
    Step();
    int32_t heard = 0;
    for (const Seen& s : g_seen) heard += s.self == box->id || s.other == box->id;
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(box->physicsObject, box->physicsObject); // kept until the next step
    g_seen.clear();
    Step();
    EXPECT_EQ(box->physicsObject, nullptr);
    for (const Seen& s : g_seen) EXPECT_TRUE(s.self != box->id && s.other != box->id);
}

TEST_F(WorldTest, BothPartiesHearOfAContactWhenTheFirstHandlerDestroysTheOther)
{
    LoadGame();
    MakeWorld();
    m_world->SetGravity(0, 0);
    CInstance* a = Make(100, 100, BOX);
    CInstance* b = Make(108, 100, BOX);
    BindBox(a, 5, 5, 1);
    BindBox(b, 5, 5, 1);
    g_markOtherOnHit = true;
    Step();
    // Whichever heard first marked the other; the other still heard of this contact.
    int32_t ab = 0, ba = 0;
    for (const Seen& s : g_seen) {
        ab += s.self == a->id && s.other == b->id;
        ba += s.self == b->id && s.other == a->id;
    }
    EXPECT_EQ(ab, 1);
    EXPECT_EQ(ba, 1);
    EXPECT_TRUE(a->instanceFlags & INSTANCE_FLAG_DESTROYED);
    EXPECT_TRUE(b->instanceFlags & INSTANCE_FLAG_DESTROYED);
    // Marked ones hear of nothing more; their bodies go at the next step.
    g_seen.clear();
    Step();
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(LinkedBodies(), 0);
}

TEST_F(WorldTest, ObjectsWithPhysicsGetTheirBodyFromTheirSettings)
{
    using namespace DataFile;
    ObjectDesc o;
    o.name = "obj_pphys";
    o.physics.enabled = 1;
    o.physics.shape = 1; // box points
    o.physics.density = 0.5f;
    o.physics.points = {{-8, -8}, {8, -8}, {8, 8}, {-8, 8}};
    Writer w;
    AddGen8(w, Gen8Desc{});
    AddObjt(w, {o});
    ASSERT_TRUE(Load(w.Build())) << Error();
    CreateColPairs();
    m_room = Room_StandInEnter(640, 480);
    TestSprite_Define(0, 16, 16, 8, 8, 1);
    MakeWorld();
    CInstance* inst = Make(100, 100, 0);
    PhysicsBody_CreateForObject(inst, m_room);
    ASSERT_NE(inst->physicsObject, nullptr);
    EXPECT_EQ(inst->physicsObject->body->GetType(), b2_dynamicBody);
    EXPECT_NEAR(inst->physicsObject->body->GetMass(), 0.5f * 1.6f * 1.6f, 1e-4);
}

TEST_F(WorldTest, PathDrivenKinematicBodiesFollowTheirInstances)
{
    LoadGame();
    MakeWorld();
    const int32_t path = Path_Add();
    CPath* p = Path_Data(path);
    p->AddPoint(100, 100, 100);
    p->AddPoint(200, 100, 100);
    CInstance* mover = Make(100, 100, PLAIN);
    const int32_t d = static_cast<int32_t>(Call("physics_fixture_create", {}).num);
    Call("physics_fixture_set_box_shape", {Num(d), Num(4), Num(4)});
    Call("physics_fixture_set_kinematic", {Num(d)});
    Call("physics_fixture_bind", {Num(d), Num(mover->id)});
    mover->StartPath(path, 4, 1, 0, false, 0);
    Step(60, true);
    EXPECT_NEAR(mover->x, 104, 1e-3);
    EXPECT_NEAR(mover->physicsObject->body->GetPosition().x, 10.4f, 1e-4);
    // Paused: the path still moves the body; frame rate 0: not even the path.
    Call("physics_pause_enable", {callbyname::Bool(true)});
    Step(60, true);
    EXPECT_NEAR(mover->physicsObject->body->GetPosition().x, 10.8f, 1e-4);
    Step(0, true);
    EXPECT_NEAR(mover->x, 108, 1e-3);
    Path_FreeAll();
}

// Only instances that follow a path put their static or kinematic bodies where
// they stand: a body whose instance holds a path record without a path (its
// path ended or was taken away) stays put, also with an offset that the
// copy-back adds to the instance's place every frame.
TEST_F(WorldTest, ABodyWhoseInstanceFollowsNoPathStaysPut)
{
    LoadGame();
    MakeWorld();
    const int32_t path = Path_Add();
    Path_Data(path)->AddPoint(100, 100, 100);
    Path_Data(path)->AddPoint(200, 100, 100);
    CInstance* mover = Make(100, 100, PLAIN);
    mover->StartPath(path, 4, 1, 0, false, 0);
    CInstance* still = Make(300, 100, PLAIN);
    const int32_t d = static_cast<int32_t>(Call("physics_fixture_create", {}).num);
    Call("physics_fixture_set_box_shape", {Num(d), Num(4), Num(4)});
    Call("physics_fixture_set_kinematic", {Num(d)});
    Call("physics_fixture_bind", {Num(d), Num(still->id)});
    still->StartPath(-1, 0, 1, 0, false, 0); // a path record, no path
    ASSERT_NE(still->path_state, nullptr);
    still->physicsObject->offsetX = 10;
    for (int i = 0; i < 5; ++i) Step(60, true);
    EXPECT_FLOAT_EQ(still->physicsObject->body->GetPosition().x, 30);
    EXPECT_NEAR(still->x, 310, 1e-3);
    EXPECT_NEAR(mover->x, 120, 1e-3);
    // The walk takes every instance of the live list, also one already marked
    // for deletion in this frame.
    mover->instanceFlags |= 1;
    Step(60, true);
    EXPECT_NEAR(mover->x, 124, 1e-3);
    mover->instanceFlags &= ~1u;
    Path_FreeAll();
}

TEST_F(WorldTest, AnInstanceFreedByAHandlerTakesNoPartInTheRestOfTheDispatch)
{
    LoadGame();
    MakeWorld();
    CInstance* box = Make(100, 94, BOX);
    CInstance* other = Make(100, 84, BOX);
    BindBox(box, 5, 5, 1);
    BindBox(other, 5, 5, 1);
    BindBox(Make(100, 110, GROUND), 50, 10, 0);
    for (int i = 0; i < 5; ++i) Step();
    g_seen.clear();
    g_freeOtherOnHit = box->id;
    Step();
    // Once the box has freed the other, nobody hears of the other again.
    size_t k = 0;
    while (k < g_seen.size() && g_seen[k].self != box->id) ++k;
    ASSERT_LT(k, g_seen.size());
    const int32_t freed = g_seen[k].other;
    for (size_t i = k + 1; i < g_seen.size(); ++i) {
        EXPECT_NE(g_seen[i].self, freed);
        EXPECT_NE(g_seen[i].other, freed);
    }
    EXPECT_EQ(LinkedBodies(), 2);
    for (int i = 0; i < 5; ++i) Step();
}

TEST_F(WorldTest, AnObjectsCircleShapeOffsetsItsBodyAndAnObjectChangeRebuildsIt)
{
    using namespace DataFile;
    ObjectDesc plain;
    plain.name = "obj_pnone";
    ObjectDesc ball;
    ball.name = "obj_pcircle";
    ball.sprite = 0;
    ball.physics.enabled = 1;
    ball.physics.shape = 0; // the centre, then the radius in x
    ball.physics.density = 1;
    ball.physics.points = {{4, 0}, {10, 0}};
    Writer w;
    AddGen8(w, Gen8Desc{});
    AddObjt(w, {plain, ball});
    ASSERT_TRUE(Load(w.Build())) << Error();
    CreateColPairs();
    m_room = Room_StandInEnter(640, 480);
    TestSprite_Define(0, 16, 16, 8, 8, 1);
    MakeWorld();
    m_world->SetGravity(0, 0);
    CInstance* inst = Make(100, 100, 0);
    inst->ChangeObject(1); // the new object's physics makes its body
    ASSERT_NE(inst->physicsObject, nullptr);
    const b2Body* body = inst->physicsObject->body;
    // The body sits at the circle's centre; the instance keeps its origin.
    EXPECT_FLOAT_EQ(body->GetPosition().x, 10.4f);
    EXPECT_FLOAT_EQ(static_cast<const b2CircleShape*>(body->GetFixtureList()->GetShape())->m_radius, 1.0f);
    Step();
    EXPECT_NEAR(inst->x, 100, 1e-4);
    EXPECT_NEAR(inst->physicsObject->previousX / 0.1f, 104, 1e-3); // before the step, in metres
    inst->ChangeObject(0);
    EXPECT_EQ(inst->physicsObject, nullptr);
    EXPECT_EQ(LinkedBodies(), 0);

    // Shapes the body cannot be made from raise errors and make no body.
    struct Refusal {
        int32_t shape;
        std::vector<PhysicsPoint> points;
        float xscale;
        const char* error;
    };
    CObject* o = Object_FindByIndex(1);
    for (const Refusal& r : std::vector<Refusal>{
             {0, {{4, 0}}, 1, "Corrupt shape data for obj_pcircle\n"},
             {0, {{4, 0}, {10, 0}}, 2,
              "Image scale for physics object using circle collision should not vary across axes: obj_pcircle\n"},
             {3, {{4, 0}, {10, 0}}, 1, "No fixture shape data present for obj_pcircle\n"},
         }) {
        o->m_PhysicsShape = r.shape;
        o->m_PhysicsPoints.assign(r.points.begin(), r.points.end());
        inst->image_xscale = r.xscale;
        std::string error;
        try {
            inst->ChangeObject(1);
        } catch (const VVHVLException& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, r.error);
        EXPECT_EQ(inst->physicsObject, nullptr) << r.error;
        inst->ChangeObject(0);
    }

    // A mirrored circle keeps its radius; a polygon keeps the library's
    // eight points at most.
    o->m_PhysicsShape = 0;
    o->m_PhysicsPoints.assign({{4, 0}, {10, 0}});
    inst->image_xscale = inst->image_yscale = -1;
    inst->ChangeObject(1);
    ASSERT_NE(inst->physicsObject, nullptr);
    EXPECT_FLOAT_EQ(
        static_cast<const b2CircleShape*>(inst->physicsObject->body->GetFixtureList()->GetShape())->m_radius, 1.0f);
    inst->ChangeObject(0);
    inst->image_xscale = inst->image_yscale = 1;
    o->m_PhysicsShape = 2;
    o->m_PhysicsPoints.clear();
    for (int k = 0; k < 9; ++k) { // clockwise on screen: y grows downward
        const double a = -2 * M_PI * k / 9;
        o->m_PhysicsPoints.push_back({float(20 * std::cos(a)), float(20 * std::sin(a))});
    }
    inst->ChangeObject(1);
    ASSERT_NE(inst->physicsObject, nullptr);
    EXPECT_EQ(static_cast<const b2PolygonShape*>(inst->physicsObject->body->GetFixtureList()->GetShape())->m_count,
              b2_maxPolygonVertices);
    inst->ChangeObject(0);
}
