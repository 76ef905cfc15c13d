// Contacts and Collision events of a fixture scene, the contact stack's
// merging, and the debug drawing through the recorded calls.
#include <cmath>

#include "physics/physics_test_fixture.h"

using namespace phys;

namespace {

class ContactsTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        LoadGame();
        MakeWorld();
    }
    std::vector<Seen> SeenBy(int32_t id) const
    {
        std::vector<Seen> out;
        for (const Seen& s : g_seen)
            if (s.self == id) out.push_back(s);
        return out;
    }
    int32_t BindBoxAt(CInstance* inst, float dx, float hw, float hh, float density)
    {
        const int32_t d = static_cast<int32_t>(Call("physics_fixture_create", {}).num);
        Call("physics_fixture_set_box_shape", {Num(d), Num(hw), Num(hh)});
        Call("physics_fixture_set_density", {Num(d), Num(density)});
        const int32_t id = static_cast<int32_t>(Call("physics_fixture_bind_ext", {Num(d), Num(inst->id), Num(dx), Num(0)}).num);
        Call("physics_fixture_delete", {Num(d)});
        return id;
    }
};

} // namespace

TEST_F(ContactsTest, ABoxRestingOnTheGroundHearsOfItEveryFrameWithTwoPoints)
{
    CInstance* box = Make(100, 94, BOX);
    CInstance* ground = Make(100, 110, GROUND);
    BindBox(box, 5, 5, 1);
    BindBox(ground, 50, 10, 0);
    for (int i = 0; i < 10; ++i) Step();
    g_seen.clear();
    Step();
    ASSERT_EQ(g_seen.size(), 1u); // the ground has no handler of its own
    const Seen& s = g_seen[0];
    EXPECT_EQ(s.self, box->id);
    EXPECT_EQ(s.other, ground->id);
    EXPECT_EQ(s.subtype, GROUND);
    EXPECT_EQ(s.manifolds, 1);
    EXPECT_EQ(s.points, 2);
    EXPECT_NEAR(s.y0, 100, 0.5);
    EXPECT_NEAR(std::fabs(s.x0 - 100), 5, 0.5);
    // From the box towards the ground (y grows downwards).
    EXPECT_NEAR(s.nx0, 0, 1e-4);
    EXPECT_NEAR(s.ny0, 1, 1e-4);
    // Outside a Collision event nothing is current.
    EXPECT_EQ(PhysicsContacts_PointCount(*m_world, box), 0);
}

// The other's fixture removed inside the event: the record stays the
// handler's through its own fixture, points and normal still read.
TEST_F(ContactsTest, TheRecordStaysReadableWhenTheOthersFixtureGoes)
{
    CInstance* box = Make(100, 94, BOX);
    CInstance* ground = Make(100, 110, GROUND);
    BindBox(box, 5, 5, 1);
    BindBox(ground, 50, 10, 0);
    for (int i = 0; i < 10; ++i) Step();
    g_seen.clear();
    g_dropOtherFixtureOnHit = box->id;
    Step();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].points, 2);
    EXPECT_NEAR(g_seen[0].y0, 100, 0.5);
    EXPECT_NEAR(g_seen[0].ny0, 1, 1e-4);
    EXPECT_TRUE(ground->physicsObject->fixtures.empty());
}

TEST_F(ContactsTest, ASensorReportsItsStartOnceWithoutPoints)
{
    m_world->SetGravity(0, 0);
    CInstance* box = Make(100, 100, BOX);
    CInstance* sensor = Make(104, 100, SENSOR);
    BindBox(box, 5, 5, 1);
    BindBox(sensor, 5, 5, 0, true);
    Step();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].other, sensor->id);
    EXPECT_EQ(g_seen[0].points, 0);
    EXPECT_TRUE(std::isnan(g_seen[0].x0));
    EXPECT_TRUE(std::isnan(g_seen[0].nx0));
    g_seen.clear();
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_TRUE(g_seen.empty()); // a staying overlap: nothing more
}

TEST_F(ContactsTest, TwoFixturePairsGiveTwoPairsOfEventsWithOppositeNormals)
{
    CInstance* top = Make(100, 94, BOX);
    CInstance* floor = Make(100, 110, BOX);
    BindBoxAt(top, -6, 3, 5, 1);
    BindBoxAt(top, 6, 3, 5, 1);
    BindBox(floor, 50, 10, 0);
    for (int i = 0; i < 10; ++i) Step();
    g_seen.clear();
    Step();
    const std::vector<Seen> fromTop = SeenBy(top->id), fromFloor = SeenBy(floor->id);
    ASSERT_EQ(fromTop.size(), 2u);
    ASSERT_EQ(fromFloor.size(), 2u);
    // Events come in pairs: the record's first instance, then its second.
    ASSERT_EQ(g_seen.size(), 4u);
    for (size_t i = 0; i < 4; i += 2) {
        EXPECT_EQ(g_seen[i].self, g_seen[i + 1].other);
        EXPECT_NEAR(g_seen[i].nx0, -g_seen[i + 1].nx0, 1e-6);
        EXPECT_NEAR(g_seen[i].ny0, -g_seen[i + 1].ny0, 1e-6);
        EXPECT_EQ(g_seen[i].points, 2);
        EXPECT_EQ(g_seen[i].x0, g_seen[i + 1].x0); // the same points for both
    }
    for (const Seen& s : fromTop) EXPECT_NEAR(s.ny0, 1, 1e-4);
    for (const Seen& s : fromFloor) EXPECT_NEAR(s.ny0, -1, 1e-4);
}

TEST_F(ContactsTest, TheStackMergesByFixturePairAndKeepsEightManifolds)
{
    // Twelve sub-steps a frame on a resting contact: eight manifolds kept, a warning for each other.
    CInstance* box = Make(100, 94, BOX);
    BindBox(box, 5, 5, 1);
    BindBox(Make(100, 110, GROUND), 50, 10, 0);
    for (int i = 0; i < 10; ++i) Step();
    m_world->updateSpeed = 720;
    static int warnings;
    warnings = 0;
    g_ConsoleSettings.outputCallback = [](const char* text) {
        warnings += std::string(text) == "WARNING: Too many manifolds in collision\n";
    };
    g_seen.clear();
    Step();
    g_ConsoleSettings.outputCallback = nullptr;
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].manifolds, 8);
    EXPECT_EQ(g_seen[0].points, 16);
    EXPECT_EQ(warnings, 4);
}

TEST_F(ContactsTest, AManifoldsPointCountIsUsedOnlyUpToTwo)
{
    PhysicsContactRecord r;
    r.count = 2;
    r.manifolds[0].pointCount = 1;
    r.manifolds[1].pointCount = 1000; // damaged: never read past its two points
    EXPECT_EQ(r.TotalPoints(), 3);
}

// ---- debug drawing -----------------------------------------------------------------------------------

TEST_F(ContactsTest, DebugFlagsMapToBox2DsAndASolidQuadIsTwoTriangles)
{
    EXPECT_EQ(PhysicsDebug_MapFlags(0x4 | 0x8), uint32_t(b2Draw::e_centerOfMassBit | b2Draw::e_aabbBit));
    EXPECT_EQ(PhysicsDebug_MapFlags(0x10 | 0x20), 0u);
    EXPECT_EQ(PhysicsDebug_MapFlags(0x1 | 0x2 | 0x40), uint32_t(b2Draw::e_shapeBit | b2Draw::e_jointBit | b2Draw::e_pairBit));
    BindBox(Make(100, 100, GROUND), 10, 5, 0);
    ClearDrawCalls();
    SetDrawColour(0x123456);
    ASSERT_EQ(Call("physics_world_draw_debug", {Num(0x1)}).error, "");
    EXPECT_EQ(DrawColour(), 0x123456u); // Box2D's colours only for its own calls
    const std::vector<DrawCall>& calls = DrawCalls();
    ASSERT_EQ(calls.size(), 2u);
    // Box2D's static colour (0.5, 0.9, 0.5), each component x 256.
    const uint32_t colour = 128 | 230 << 8 | 128 << 16;
    for (const DrawCall& c : calls) {
        EXPECT_EQ(c.kind, DrawCall::Triangle);
        EXPECT_FALSE(c.outline);
        EXPECT_EQ(c.colour, colour);
    }
    // (0, 1, 2) and (0, 2, 3): both start at the same corner; the second's first edge is the first's last.
    EXPECT_EQ(calls[0].v[0], calls[1].v[0]);
    EXPECT_EQ(calls[0].v[1], calls[1].v[1]);
    EXPECT_EQ(calls[0].v[4], calls[1].v[2]);
    EXPECT_EQ(calls[0].v[5], calls[1].v[3]);
    // Room pixels: the box spans 90..110 and 95..105.
    for (int i = 0; i < 6; i += 2) {
        EXPECT_NEAR(std::fabs(calls[0].v[i] - 100), 10, 1e-3);
        EXPECT_NEAR(std::fabs(calls[0].v[i + 1] - 100), 5, 1e-3);
    }
    ClearDrawCalls();
    Call("physics_world_draw_debug", {Num(0x10 | 0x20)});
    EXPECT_TRUE(DrawCalls().empty());
}

TEST_F(ContactsTest, BodyDrawingMarksRevoluteAnchorsAndPulleyLines)
{
    m_world->SetGravity(0, 0);
    CInstance* a = Make(100, 100, PLAIN);
    CInstance* b = Make(200, 100, PLAIN);
    BindBox(a, 5, 5, 1);
    BindBox(b, 5, 5, 1);
    ASSERT_EQ(Call("physics_joint_revolute_create",
                   {Num(a->id), Num(b->id), Num(150), Num(120), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)})
                  .error,
              "");
    SetDrawColour(0x00FF00);
    ClearDrawCalls();
    Call("physics_draw_debug", {}, a);
    const std::vector<DrawCall>& calls = DrawCalls();
    ASSERT_EQ(calls.size(), 6u); // four sides of the box, then the X
    const DrawCall& x1 = calls[4];
    const DrawCall& x2 = calls[5];
    EXPECT_NEAR(x1.v[0], 148, 1e-3);
    EXPECT_NEAR(x1.v[1], 118, 1e-3);
    EXPECT_NEAR(x1.v[2], 152, 1e-3);
    EXPECT_NEAR(x1.v[3], 122, 1e-3);
    EXPECT_NEAR(x2.v[1], 122, 1e-3);
    EXPECT_NEAR(x2.v[3], 118, 1e-3);
    EXPECT_EQ(x1.colour, 0x00FF00u);

    CInstance* c = Make(300, 200, PLAIN);
    CInstance* d = Make(400, 200, PLAIN);
    BindBox(c, 5, 5, 1);
    BindBox(d, 5, 5, 1);
    ASSERT_EQ(Call("physics_joint_pulley_create", {Num(c->id), Num(d->id), Num(300), Num(100), Num(400), Num(100),
                                                   Num(0), Num(0), Num(0), Num(0), Num(1), Num(0)})
                  .error,
              "");
    ClearDrawCalls();
    Call("physics_draw_debug", {}, d);
    ASSERT_EQ(DrawCalls().size(), 6u);
    const DrawCall& own = DrawCalls()[4];
    const DrawCall& across = DrawCalls()[5];
    EXPECT_NEAR(own.v[0], 400, 1e-3); // d's anchor up to its own ground anchor
    EXPECT_NEAR(own.v[1], 200, 1e-3);
    EXPECT_NEAR(own.v[3], 100, 1e-3);
    EXPECT_NEAR(across.v[0], 300, 1e-3);
    EXPECT_NEAR(across.v[2], 400, 1e-3);

    // A distance joint is a line between its anchors; a rope draws nothing.
    CInstance* e = Make(100, 300, PLAIN);
    CInstance* f = Make(200, 300, PLAIN);
    CInstance* g = Make(300, 300, PLAIN);
    for (CInstance* i : {e, f, g}) BindBox(i, 5, 5, 1);
    ASSERT_EQ(Call("physics_joint_distance_create",
                   {Num(e->id), Num(f->id), Num(100), Num(300), Num(200), Num(300), Num(0)})
                  .error,
              "");
    ASSERT_EQ(Call("physics_joint_rope_create",
                   {Num(f->id), Num(g->id), Num(200), Num(300), Num(300), Num(300), Num(150), Num(0)})
                  .error,
              "");
    ClearDrawCalls();
    Call("physics_draw_debug", {}, e);
    ASSERT_EQ(DrawCalls().size(), 5u);
    EXPECT_NEAR(DrawCalls()[4].v[0], 100, 1e-3);
    EXPECT_NEAR(DrawCalls()[4].v[2], 200, 1e-3);
    ClearDrawCalls();
    Call("physics_draw_debug", {}, g);
    EXPECT_EQ(DrawCalls().size(), 4u) << "the box alone";
}
